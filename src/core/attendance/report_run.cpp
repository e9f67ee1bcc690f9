// The report run: login, device list, the events of every taking-part device searched on a few
// connections at once and fed to the attendance table in device-list order, then the rows.

#include "core/attendance/report_run.h"

#include "core/attendance/people_count.h"
#include "core/attendance/people_view.h"
#include "core/attendance/punch_feed.h"
#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/time.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace quillmere {

namespace {

// One taking-part device and what its search gave.
struct DeviceJob {
    const PunchDevice* device = nullptr;
    bool done = false;
    std::optional<Error> error; // what the run fails with when it comes to it
    DeviceWindowRead read;
};

// The sources of the run's connections, each carrying the session.
std::vector<std::unique_ptr<PunchSource>> sessionClients(const PunchSource& session,
                                                         int connections) {
    std::vector<std::unique_ptr<PunchSource>> clients;
    clients.reserve(static_cast<std::size_t>(connections));
    for (int n = 0; n < connections; ++n) {
        clients.push_back(session.withSameSession());
    }
    return clients;
}

// Threads reading over `connections` connections: half as many again as the connections and at
// least four, as far as the processor has cores for them (never fewer than the connections).
// Each thread holds a reply and its parser's room, about 7 MB with a full page.
std::size_t readers(int connections) {
    const auto n = static_cast<std::size_t>(connections);
    const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
    return std::max(n, std::min(std::max<std::size_t>(n + (n + 1) / 2, 4), cores));
}

// Searches the devices' windows over `connections` connections on more threads (readers()):
// while one thread reads a reply, another's search goes out on the connection, so the
// connections are not idle while replies are read. Devices are taken in list order, and never
// more than the threads and the connections together beyond the last one fed (so a slow device
// holds up no thread), so only the events of the devices in that window are held at any time.
// The device next to be fed is fed page by page by the thread that reads it (the run waits for
// that device meanwhile, so nothing else touches the table), in the same order as the run feeds
// a device's held punches: a window of many pages is not held whole.
class DeviceSearches {
public:
    DeviceSearches(std::vector<DeviceJob>& jobs, int connections, const PunchSource& session,
                   const std::vector<std::int32_t>& event_types, const ReportRunRequest& request,
                   int max_pages, AttendanceTable& table, TnaKeyMap& keys)
        : table_(table), keys_(keys), jobs_(jobs), connections_(sessionClients(session, connections)),
          workers_(std::min(readers(connections), jobs.size())),
          window_(workers_ + static_cast<std::size_t>(connections)), event_types_(event_types),
          request_(request), max_pages_(max_pages),
          forward_stop_(request.stop, [this] { stop_.request_stop(); }) {
        try {
            for (std::size_t n = 0; n < workers_; ++n) {
                threads_.emplace_back([this] { work(); });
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
    void work() {
        const std::stop_token stop = stop_.get_token();
        PunchPage page; // this thread's, its room reused from device to device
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
            std::optional<Error> error;
            auto feed_when_next = [this, i](PunchBatch& batch) {
                {
                    std::lock_guard lock(mutex_);
                    if (fed_ != i) {
                        return;
                    }
                }
                feedPunches(table_, keys_, batch);
                batch.clear();
            };
            try {
                read = readDeviceWindow(
                    connections_, jobs_[i].device->id, event_types_, request_.from, request_.until,
                    stop, {jobs_[i].device->name, max_pages_, true, &page, feed_when_next});
            } catch (const std::exception& e) {
                error = Error(kindOf(e, ErrorKind::internal), e.what());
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

    AttendanceTable& table_;
    TnaKeyMap& keys_;
    std::vector<DeviceJob>& jobs_;
    SearchConnections connections_;
    const std::size_t workers_;
    const std::size_t window_;
    const std::vector<std::int32_t>& event_types_;
    const ReportRunRequest& request_;
    const int max_pages_;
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
    AttendanceList& module;
    ~TableScope() { module.releaseTable(); }
};

// The read window must be one: a start before its end (when it has one).
void checkWindow(const std::string& from, const std::string& until) {
    if (until.empty()) {
        return;
    }
    const std::optional<Moment> start = tryParseIso8601(from);
    const std::optional<Moment> end = tryParseIso8601(until);
    if (start && end && !(*start < *end)) {
        throw Error(ErrorKind::input, "The read window is empty: it starts at " + from +
                                          ", not before its end " + until);
    }
}

// "600 s", "0.25 s".
std::string secondsText(std::chrono::milliseconds span) {
    std::string text = std::to_string(span.count() / 1000);
    if (const auto ms = span.count() % 1000; ms != 0) {
        std::string fraction = std::to_string(1000 + ms).substr(1);
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text += "." + fraction;
    }
    return text + " s";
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

std::string reportDeadlineMessage(std::chrono::milliseconds allowed) {
    return "The report run did not finish within its deadline of " + secondsText(allowed) +
           " (\"report-deadline\")";
}

bool openReportSource(PunchSource& client, const ReportSettings& settings, ReportSource& source,
                      const std::stop_token& stop) {
    if (stop.stop_requested()) {
        return false;
    }
    if (!client.logIn().accepted()) {
        throw Error(ErrorKind::authentication, "Error Login");
    }
    if (stop.stop_requested()) {
        return false;
    }
    // A device list that is not ok fails the run: an empty list would pass for "nobody".
    const SourceAnswer listed = client.devices(source.devices);
    if (!listed.accepted()) {
        throw Error(ErrorKind::serverRefused, "Error getDevicesList: " + refusalText(listed));
    }
    for (const PunchDevice& device : source.devices) {
        if (settings.takesPart(device.id)) {
            source.taking_part.push_back(&device);
        }
    }
    return true;
}

ReportRunResult runReport(const ReportRunRequest& request) {
    ReportRunResult result;
    if (request.clock_types.empty()) {
        return result; // nothing is read, shown or changed
    }
    checkWindow(request.from, request.until);
    if (request.source == nullptr) {
        throw Error(ErrorKind::internal, "The report run has no source of punches");
    }
    const ReportSettings& settings = request.settings;
    const std::chrono::milliseconds allowed = request.deadline.value_or(settings.deadline);
    const auto deadline = PunchSource::DeadlineClock::now() + allowed;
    AttendanceList attendance;
    attendance.startTable();
    const TableScope table_scope{attendance};
    AttendanceTable& table = *attendance.table();

    PunchSource& client = *request.source;
    const DeadlineScope deadline_scope(client, deadline, reportDeadlineMessage(allowed));
    // A stop abandons the request under way, on this connection and on those made from it.
    const SourceStopScope stop_scope(client, request.stop);
    ReportSource source;
    try {
        if (!openReportSource(client, settings, source, request.stop)) {
            return cancelled(result);
        }
    } catch (const Error& e) {
        if (e.kind() == ErrorKind::cancelled && request.stop.stop_requested()) {
            return cancelled(result);
        }
        throw;
    }
    const std::vector<std::int32_t>& event_types = settings.event_types;
    std::vector<DeviceJob> jobs;
    for (const PunchDevice* device : source.taking_part) {
        jobs.push_back({device, false, std::nullopt, {}});
    }

    int connections = request.connections.value_or(settings.connections);
    connections = std::clamp(connections, 1, kMaxReportConnections);
    connections = std::min(connections, static_cast<int>(std::max<std::size_t>(jobs.size(), 1)));

    TnaKeyMap keys(settings);
    if (!jobs.empty()) {
        DeviceSearches searches(jobs, connections, client, event_types, request,
                                settings.max_pages, table, keys);
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            if (request.on_progress) {
                request.on_progress({static_cast<int>(i + 1), static_cast<int>(jobs.size()),
                                     jobs[i].device->id, jobs[i].device->name, result.events_read});
            }
            std::optional<DeviceJob> job = searches.take(i);
            if (!job || job->read.cancelled || request.stop.stop_requested()) {
                return cancelled(result);
            }
            if (job->error) {
                throw Error(job->error->kind(), job->error->message());
            }
            result.event_searches += job->read.searches;
            result.events_read += job->read.events;
            result.skipped += job->read.skipped;
            feedPunches(table, keys, job->read.batch);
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
    const AttendanceOrder order =
        request.by_group ? AttendanceOrder::ByGroup : AttendanceOrder::ByZone;
    result.rows =
        request.per_person ? selectPeople(table, filter, order) : selectRows(table, filter, order);
    result.inside = peopleInside(table, request.zone, order);
    result.outcome = ReportOutcome::Completed;
    return result;
}

} // namespace quillmere
