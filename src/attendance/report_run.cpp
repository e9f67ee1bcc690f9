// The report run: login, device list, the events of every taking-part device searched on a few
// connections at once and fed to the attendance table in device-list order, then the rows.

#include "attendance/report_run.h"

#include "attendance/punch_feed.h"
#include "base/error.h"
#include "bs2api/bs2api_client.h"
#include "settings/password_codec.h"
#include "settings/registry.h"
#include "settings/value_map.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace quillmere {

namespace {

// One taking-part device and what its search gave.
struct DeviceJob {
    const TDevice* device = nullptr;
    bool done = false;
    std::optional<std::string> error; // the message the run fails with when it comes to it
    DeviceWindowRead read;
};

// Searches the devices' windows on `workers` threads, each with a client of its own carrying
// the session. Devices are taken in list order, and never more than 2 x `workers` beyond the
// last one fed (so a slow device holds up no worker), so only the events of the devices in that
// window are held at any time.
class DeviceSearches {
public:
    DeviceSearches(std::vector<DeviceJob>& jobs, int workers, const TDM_BS2API& session,
                   const std::string& event_types, const ReportRunRequest& request)
        : jobs_(jobs), window_(2 * static_cast<std::size_t>(workers)), event_types_(event_types),
          request_(request), forward_stop_(request.stop, [this] { stop_.request_stop(); }) {
        try {
            for (int n = 0; n < workers; ++n) {
                threads_.emplace_back(
                    [this, client = session.withSameSession()]() mutable { work(client); });
            }
        } catch (...) {
            finish();
            throw;
        }
    }
    ~DeviceSearches() { finish(); }
    DeviceSearches(const DeviceSearches&) = delete;
    DeviceSearches& operator=(const DeviceSearches&) = delete;

    // Waits until job i is searched and hands its result over; nullopt when the run is stopped.
    std::optional<DeviceJob> take(std::size_t i) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait(lock, stop_.get_token(), [&] { return jobs_[i].done; })) {
            return std::nullopt;
        }
        return std::move(jobs_[i]);
    }

    // Job i is fed: the workers may go one device further.
    void fed(std::size_t i) {
        {
            std::lock_guard lock(mutex_);
            fed_ = i + 1;
        }
        changed_.notify_all();
    }

private:
    void work(TDM_BS2API& client) {
        const std::stop_token stop = stop_.get_token();
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mutex_);
                const bool go = changed_.wait(
                    lock, stop, [&] { return next_ >= jobs_.size() || next_ < fed_ + window_; });
                if (!go || next_ >= jobs_.size()) {
                    return;
                }
                i = next_++;
            }
            DeviceWindowRead read;
            std::optional<std::string> error;
            try {
                read = readDeviceWindow(client, jobs_[i].device->Id, event_types_, request_.from,
                                        request_.until, stop);
            } catch (const std::exception& e) {
                error = e.what();
            }
            const bool failed = error.has_value();
            {
                std::lock_guard lock(mutex_);
                jobs_[i].read = std::move(read);
                jobs_[i].error = std::move(error);
                jobs_[i].done = true;
            }
            changed_.notify_all();
            if (failed || stop.stop_requested()) {
                return; // the run ends when it comes to this device
            }
        }
    }

    void finish() noexcept {
        stop_.request_stop();
        for (std::thread& thread : threads_) {
            if (thread.joinable()) {
                thread.join();
            }
        }
        threads_.clear();
    }

    std::vector<DeviceJob>& jobs_;
    const std::size_t window_;
    const std::string& event_types_;
    const ReportRunRequest& request_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::size_t next_ = 0; // the next job to search
    std::size_t fed_ = 0;  // jobs fed so far
    std::stop_source stop_;
    std::stop_callback<std::function<void()>> forward_stop_;
    std::vector<std::thread> threads_;
};

// Releases the run's table whatever happens.
struct TableScope {
    TDMAttendanceList& module;
    ~TableScope() { module.TaulaFi(); }
};

bool takesPart(TAPIRegistry& registry, const std::string& device_id) {
    try {
        return registry.ReadBool("device_" + device_id);
    } catch (const std::exception&) {
        return false; // missing or unreadable
    }
}

ReportRunResult cancelled(ReportRunResult& result) {
    result.outcome = ReportOutcome::Cancelled;
    result.rows.clear();
    return std::move(result);
}

} // namespace

std::string reportErrorMessage(std::string_view message) {
    return std::string(kReportErrorPrefix) + std::string(message);
}

ReportRunResult runReport(const ReportRunRequest& request) {
    ReportRunResult result;
    if (request.clock_types.empty()) {
        return result; // nothing is read, shown or changed
    }
    const std::string folder =
        request.settings_folder.empty() ? settingsFolder() : request.settings_folder;
    TAPIRegistry registry(folder, request.settings_access);
    TDMAttendanceList attendance;
    attendance.TaulaIni();
    const TableScope table_scope{attendance};
    TAttendanceTable& table = *attendance.table();

    const std::string url = registry.ReadString("bs2-api-url");
    const std::string login_id = registry.ReadString("bs2-userid");
    const std::string password =
        DecodeStoredPassword(registry.ReadString("bs2-password"),
                             readStringOrDefault(registry, "bs2-password-security-string"));
    if (request.stop.stop_requested()) {
        return cancelled(result);
    }

    std::optional<TDM_BS2API> own_client;
    TDM_BS2API& client = request.client ? *request.client : own_client.emplace(request.transport);
    TResponse response;
    client.Login(response, url, login_id, password, "");
    if (!response.ok) {
        throw Error("Error Login");
    }
    if (request.stop.stop_requested()) {
        return cancelled(result);
    }
    // A device list that is not ok leaves the list empty: the run goes on with no devices.
    TDevices devices;
    client.getDevicesList(response, devices);

    std::string event_types = registry.ReadString("event_type_punches");
    std::replace(event_types.begin(), event_types.end(), '\'', '"');

    std::vector<DeviceJob> jobs;
    for (const auto& device : devices.device) {
        if (takesPart(registry, device->Id)) {
            jobs.push_back({device.get(), false, std::nullopt, {}});
        }
    }

    int connections =
        request.connections.value_or(readIntegerOrDefault(registry, "report-connections"));
    connections = std::clamp(connections, 1, kMaxReportConnections);
    connections = std::min(connections, static_cast<int>(std::max<std::size_t>(jobs.size(), 1)));

    TnaKeyMap keys([&registry](const std::string& name) { return registry.ReadString(name); });
    if (!jobs.empty()) {
        DeviceSearches searches(jobs, connections, client, event_types, request);
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            if (request.on_progress) {
                request.on_progress({static_cast<int>(i + 1), static_cast<int>(jobs.size()),
                                     jobs[i].device->Id, jobs[i].device->Name, result.events_read});
            }
            std::optional<DeviceJob> job = searches.take(i);
            if (!job || job->read.cancelled || request.stop.stop_requested()) {
                return cancelled(result);
            }
            if (job->error) {
                throw Error(*job->error);
            }
            result.event_searches += job->read.searches;
            result.events_read += job->read.events;
            feedPunches(table, keys, job->read.punches);
            ++result.devices_searched;
            job.reset(); // the device's events go before the next device is fed
            searches.fed(i);
        }
    }
    if (request.stop.stop_requested()) {
        return cancelled(result);
    }

    AttendanceFilter filter;
    filter.clock_types = request.clock_types;
    filter.zone = request.zone;
    result.key_lookups = keys.lookups();
    result.table_rows = table.size();
    result.rows = selectRows(table, filter,
                             request.by_group ? AttendanceOrder::ByGroup : AttendanceOrder::ByZone);
    result.outcome = ReportOutcome::Completed;
    return result;
}

} // namespace quillmere
