// The live session: a report run's table kept current by reading on from each device's mark.

#include "attendance/live_session.h"

#include "base/error.h"
#include "bs2api/bs2api_client.h"
#include "settings/registry.h"

#include <algorithm>
#include <exception>

namespace quillmere {

namespace {

constexpr std::string_view kDatahoraFormat = "yyyy-mm-dd hh:nn:ss";

std::string rowKey(std::string_view userid, std::string_view zone) {
    std::string key(userid);
    key.push_back('\n');
    key.append(zone);
    return key;
}

// The run's deadline on the session's client for one refresh.
struct DeadlineScope {
    TDM_BS2API& client;
    ~DeadlineScope() { client.clearDeadline(); }
};

} // namespace

LiveSession::LiveSession(LiveRequest request)
    : request_(std::move(request)), table_(std::make_unique<TAttendanceTable>()) {
    if (!request_.now) {
        request_.now = [] { return std::chrono::floor<std::chrono::milliseconds>(
                                std::chrono::system_clock::now()); };
    }
    request_.window_hours = std::max(request_.window_hours, 1);
}

LiveSession::~LiveSession() = default;

AttendanceFilter LiveSession::filter() const {
    AttendanceFilter filter;
    filter.clock_types = request_.clock_types;
    filter.zone = request_.zone;
    return filter;
}

std::vector<AttendanceRow> LiveSession::listed() const {
    return selectRows(*table_, filter(),
                      request_.by_group ? AttendanceOrder::ByGroup : AttendanceOrder::ByZone);
}

void LiveSession::open(std::stop_token stop) {
    const std::string folder =
        request_.settings_folder.empty() ? settingsFolder() : request_.settings_folder;
    auto registry = std::make_unique<TAPIRegistry>(folder, request_.settings_access);
    auto source = std::make_unique<ReportSource>();
    if (!openReportSource(*client_, *registry, *source, stop)) {
        throw Error("Cancelled");
    }
    device_ids_.clear();
    for (const TDevice* device : source->taking_part) {
        device_ids_.push_back(device->Id);
    }
    TAPIRegistry& reader = *registry;
    keys_ = std::make_unique<TnaKeyMap>(
        [&reader](const std::string& name) { return reader.ReadString(name); });
    registry_ = std::move(registry);
    source_ = std::move(source);
}

LiveRefresh LiveSession::refresh(std::stop_token stop) {
    using std::chrono::milliseconds;
    LiveRefresh answer;
    answer.at = request_.now();
    const Moment from = answer.at - std::chrono::hours(request_.window_hours);
    answer.from = formatUtc(from);
    try {
        if (!client_) {
            client_ = std::make_unique<TDM_BS2API>(request_.transport);
        }
        std::chrono::milliseconds allowed{};
        if (request_.deadline) {
            allowed = *request_.deadline;
        } else if (registry_) {
            allowed = std::chrono::seconds(positiveSetting(*registry_, "report-deadline"));
        } else {
            const std::string folder =
                request_.settings_folder.empty() ? settingsFolder() : request_.settings_folder;
            TAPIRegistry registry(folder, SettingsAccess::ReadOnly);
            allowed = std::chrono::seconds(positiveSetting(registry, "report-deadline"));
        }
        client_->setDeadline(TDM_BS2API::DeadlineClock::now() + allowed,
                             reportDeadlineMessage(allowed));
        const DeadlineScope deadline_scope{*client_};
        if (!source_) {
            open(stop);
            answer.requests += 2; // login and device list
        }

        // Read on from the oldest mark, never from before the window: the events at a mark are
        // asked for again (more may have come at that moment) and those already read dropped.
        std::string search_from = answer.from;
        if (read_once_ && !marks_.empty()) {
            Moment oldest = Moment::max();
            for (const auto& [device, mark] : marks_) {
                oldest = std::min(oldest, mark.newest);
            }
            if (oldest > from) {
                search_from = formatUtc(oldest - milliseconds(1));
            }
        }
        Marks marks = marks_;
        EventWindowOptions options;
        options.max_pages = positiveSetting(*registry_, "report-max-pages");
        const std::size_t devices = device_ids_.size();
        options.error = [devices](std::string_view detail) {
            return "Error getEvents: the live search of " + std::to_string(devices) +
                   (devices == 1 ? " device: " : " devices: ") + std::string(detail);
        };
        options.accept = [&](const TMarcatge& event, Moment when) {
            if (when <= from) {
                return false; // before the window, as a report run over it reads
            }
            if (when > answer.at) {
                // Ahead of this computer's clock (a device or server clock that is wrong): never
                // a mark, or it would hide what comes later. Read again by every refresh, which
                // records it again without changing the table.
                return true;
            }
            auto [it, first] = marks.try_emplace(event.Device.Id);
            Mark& mark = it->second;
            if (!first) {
                if (when < mark.newest) {
                    return false;
                }
                if (when == mark.newest) {
                    if (std::find(mark.ids.begin(), mark.ids.end(), event.Id) != mark.ids.end()) {
                        return false;
                    }
                    mark.ids.push_back(event.Id);
                    return true;
                }
            }
            mark.newest = when;
            mark.ids.assign(1, event.Id);
            return true;
        };
        DeviceWindowRead read;
        if (!device_ids_.empty()) {
            read = readEventWindow(*client_, device_ids_, source_->event_types, search_from, "",
                                   stop, options);
        }
        if (read.cancelled || stop.stop_requested()) {
            throw Error("Cancelled");
        }
        answer.event_searches = read.searches;
        answer.requests += read.searches;
        answer.events_read = read.punches.size();
        answer.skipped = read.skipped;

        // Everything up to the newest moment read is known of every device: a device that sent
        // nothing newer is marked there too, so that it does not hold the next search back.
        Moment newest = from;
        for (const auto& [device, mark] : marks) {
            newest = std::max(newest, mark.newest);
        }
        for (const std::string& device : device_ids_) {
            auto [it, first] = marks.try_emplace(device);
            if (first || it->second.newest < newest) {
                it->second.newest = newest;
                it->second.ids.clear();
            }
        }

        // The read succeeded: from here on nothing fails but a lack of memory.
        std::unordered_map<std::string, std::optional<std::string>> before;
        feedPunches(*table_, *keys_, read.punches,
                    [&](const ReadPunch& punch, const KeyMapping& mapping) {
                        std::string key = rowKey(punch.userid, mapping.zone);
                        if (before.contains(key)) {
                            return;
                        }
                        const AttendanceRow* row = table_->find(punch.userid, mapping.zone);
                        before.emplace(std::move(key), row ? std::optional<std::string>(row->event)
                                                           : std::nullopt);
                    });

        // A punch at the window's start or before it is not in the window (a report run asks
        // for the events strictly after it); the table's date-times are local and whole seconds.
        const std::string cutoff = formatDateTime(
            kDatahoraFormat, localParts(std::chrono::floor<std::chrono::seconds>(from)));
        const AttendanceFilter selected = filter();
        std::vector<AttendanceRow> dropped;
        for (const AttendanceRow& row : table_->rows()) {
            if (row.datahora <= cutoff) {
                dropped.push_back(row);
            }
        }
        if (!dropped.empty()) {
            auto kept = std::make_unique<TAttendanceTable>();
            for (const AttendanceRow& row : table_->rows()) {
                if (row.datahora > cutoff) {
                    kept->InsertOrUpdate(row.userid, row.name, row.group, row.datahora, row.zone,
                                         row.event);
                }
            }
            table_ = std::move(kept);
        }
        answer.dropped = dropped.size();
        for (const auto& [key, was] : before) {
            const std::size_t cut = key.find('\n');
            const AttendanceRow* row =
                table_->find(std::string_view(key).substr(0, cut),
                             std::string_view(key).substr(cut + 1));
            if (row == nullptr) {
                continue; // recorded and dropped again: its punch was older than the window
            }
            if (!was || *was != row->event) {
                if (row->event == "out") {
                    if (was && zoneWithin(row->zone, selected.zone)) {
                        answer.left.push_back(*row);
                    }
                } else if (selected.accepts(*row)) {
                    answer.arrived.push_back(*row);
                }
            }
        }
        for (AttendanceRow& row : dropped) {
            if (zoneWithin(row.zone, selected.zone)) {
                answer.left.push_back(std::move(row));
            }
        }
        const AttendanceRowLess less(request_.by_group ? AttendanceOrder::ByGroup
                                                       : AttendanceOrder::ByZone);
        std::stable_sort(answer.arrived.begin(), answer.arrived.end(), less);
        std::stable_sort(answer.left.begin(), answer.left.end(), less);

        marks_ = std::move(marks);
        read_once_ = true;
        stale_ = false;
        stale_reason_.clear();
        ++refreshes_;
        answer.ok = true;
    } catch (const std::exception& e) {
        stale_ = true;
        stale_reason_ = e.what();
        LiveRefresh failed;
        failed.error = stale_reason_;
        failed.at = answer.at;
        failed.from = std::move(answer.from);
        answer = std::move(failed);
    }
    answer.rows = listed();
    return answer;
}

} // namespace quillmere
