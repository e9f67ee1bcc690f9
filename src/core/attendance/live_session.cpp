// The live session: a report run's table kept current by reading on from each device's mark.

#include "core/attendance/live_session.h"

#include "core/attendance/people_count.h"
#include "core/attendance/people_view.h"
#include "core/base/error.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <iterator>
#include <thread>
#include <utility>

namespace quillmere {

namespace {

constexpr std::string_view kDateTimeFormat = "yyyy-mm-dd hh:nn:ss";

// Threads reading a first window over `connections` connections: half as many again as the
// connections and at least four, as far as the processor has cores for them, so that one reply is
// read while the next search goes out.
std::size_t readerThreads(std::size_t connections) {
    const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
    return std::max(connections,
                    std::min(std::max<std::size_t>(connections + (connections + 1) / 2, 4), cores));
}

// compareListText for texts whose keys are both their ASCII lower case, decided before a byte
// 0xC3 (the lead byte of a Latin-1 letter) is met: the first lower-case byte that differs, else
// the shorter first. nullopt when a 0xC3 comes first: only the keys can tell.
std::optional<int> compareLowerAscii(std::string_view a, std::string_view b) {
    constexpr unsigned char kLatin1Lead = 0xC3;
    auto lower = [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
    };
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x == kLatin1Lead || y == kLatin1Lead) {
            return std::nullopt;
        }
        if (lower(x) != lower(y)) {
            return lower(x) < lower(y) ? -1 : 1;
        }
    }
    const std::string_view rest = a.size() > common ? a.substr(common) : b.substr(common);
    if (rest.find(static_cast<char>(kLatin1Lead)) != std::string_view::npos) {
        return std::nullopt;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The punch as a late upload when the server stored it at least `late_after` after its own
// date-time (a punch without a user or a stored time is none).
std::optional<LateUpload> lateUpload(const PunchRecord& event, Moment when,
                                     const std::optional<std::chrono::minutes>& late_after) {
    if (!late_after || !event.stored || event.user_id.empty() || !event.local_wall ||
        *event.stored - when < *late_after) {
        return std::nullopt;
    }
    char date_time[40];
    const std::size_t length = writeLocalDateTime(utcParts(*event.local_wall), date_time);
    return LateUpload{std::string(event.user_id), std::string(event.device_id),
                      std::string(date_time, length), when, *event.stored};
}

std::string rowKey(std::string_view userid, std::string_view zone) {
    std::string key(userid);
    key.push_back('\n');
    key.append(zone);
    return key;
}

} // namespace

LiveSession::LiveSession(LiveRequest request)
    : request_(std::move(request)), client_(request_.source),
      table_(std::make_unique<AttendanceTable>()),
      list_(std::make_shared<std::vector<AttendanceRow>>()) {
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

std::vector<AttendanceRow> LiveSession::listAlive(const std::string& cutoff) const {
    std::vector<AttendanceRow> rows = selectRows(
        *table_, filter(), request_.by_group ? AttendanceOrder::ByGroup : AttendanceOrder::ByZone);
    std::erase_if(rows, [&](const AttendanceRow& row) { return row.date_time <= cutoff; });
    return rows;
}

bool ListedRowLess::operator()(const AttendanceRow& a, const AttendanceRow& b) const {
    using R = AttendanceRow;
    static constexpr std::array<const std::string R::*, 4> kByGroup{&R::group, &R::zone, &R::event,
                                                                    &R::name};
    static constexpr std::array<const std::string R::*, 3> kByZone{&R::zone, &R::event, &R::name};
    auto less = [&](const auto& fields) {
        for (const auto field : fields) {
            if (a.*field == b.*field) {
                continue; // the same text compares equal
            }
            const std::optional<int> quick = compareLowerAscii(a.*field, b.*field);
            if (const int c = quick ? *quick : compareListText(a.*field, b.*field)) {
                return c < 0;
            }
        }
        return false;
    };
    return by_group_ ? less(kByGroup) : less(kByZone);
}

void LiveSession::mergeList(std::vector<AttendanceRow>& list, bool take,
                            const std::vector<AttendanceRow>& unlisted,
                            std::vector<std::pair<std::size_t, AttendanceRow>> listed,
                            const ListedRowLess& less, std::vector<AttendanceRow>& merged) {
    // The rows that go, found by their keys among the rows equal to them in the list order.
    std::vector<char> gone(list.size(), 0);
    for (const AttendanceRow& row : unlisted) {
        auto [lo, hi] = std::equal_range(list.begin(), list.end(), row, less);
        for (auto it = lo; it != hi; ++it) {
            const std::size_t i = static_cast<std::size_t>(it - list.begin());
            if (!gone[i] && it->userid == row.userid && it->zone == row.zone) {
                gone[i] = 1;
                break;
            }
        }
    }
    // The rows that come, in the list order; equal ones in the order they were first recorded,
    // after the equal ones already listed (recorded before them), as selectRows orders them.
    std::sort(listed.begin(), listed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::stable_sort(listed.begin(), listed.end(),
                     [&](const auto& a, const auto& b) { return less(a.second, b.second); });
    // Each new row goes after the rows not greater than it: found by binary search, so that
    // the comparisons grow with the changes, not with the list.
    merged.clear();
    merged.reserve(list.size() + listed.size());
    std::size_t i = 0;
    auto copyUpTo = [&](std::size_t end) {
        for (; i < end; ++i) {
            if (gone[i]) {
                continue;
            }
            if (take) {
                merged.push_back(std::move(list[i]));
            } else {
                merged.push_back(list[i]);
            }
        }
    };
    for (auto& [position, row] : listed) {
        const auto at = std::upper_bound(list.begin() + static_cast<std::ptrdiff_t>(i), list.end(),
                                         row, less);
        copyUpTo(static_cast<std::size_t>(at - list.begin()));
        merged.push_back(std::move(row));
    }
    copyUpTo(list.size());
}

std::size_t LiveSession::devicePosition(const std::string& device_id) const {
    const auto it = device_position_.find(device_id);
    return it == device_position_.end() ? device_ids_.size() : it->second;
}

std::unique_ptr<PunchSource> LiveSession::sessionClient() const {
    if (!client_ || !source_ || !client_->hasSession()) {
        return nullptr;
    }
    return client_->withSameSession();
}

std::vector<AttendanceRow> LiveSession::people(const AttendanceFilter& filter,
                                               AttendanceOrder order) const {
    return selectPeople(*table_, filter, order, cutoff_);
}

std::vector<DeviceActivity> LiveSession::devices() const {
    std::vector<DeviceActivity> all;
    if (!source_) {
        return all;
    }
    for (const PunchDevice* device : source_->taking_part) {
        DeviceActivity activity{device->id, device->name, std::nullopt, stale_, {}};
        if (const auto it = last_punch_.find(device->id); it != last_punch_.end()) {
            activity.last_punch = it->second;
        }
        if (stale_) {
            activity.failure = stale_reason_;
        }
        all.push_back(std::move(activity));
    }
    return all;
}

std::vector<AttendanceRow> LiveSession::peopleInside(AttendanceOrder order) const {
    return quillmere::peopleInside(*table_, request_.zone, order, cutoff_);
}

bool LiveSession::markEvent(Mark& mark, bool first, std::int32_t id, Moment when) {
    if (!first) {
        if (when < mark.newest) {
            return false;
        }
        if (when == mark.newest) {
            if (std::find(mark.ids.begin(), mark.ids.end(), id) != mark.ids.end()) {
                return false;
            }
            mark.ids.push_back(id);
            return true;
        }
    }
    mark.newest = when;
    mark.ids.assign(1, id);
    return true;
}

bool LiveSession::watched(std::string_view device_id) const {
    return std::find(request_.watched_devices.begin(), request_.watched_devices.end(),
                     device_id) != request_.watched_devices.end();
}

DeviceWindowRead LiveSession::readFirstWindow(const std::string& from, Moment start, Moment at,
                                              const std::stop_token& stop,
                                              const EventWindowOptions& options, Marks& marks,
                                              std::size_t& punches, std::vector<LateUpload>& late,
                                              std::vector<ReadPunch>& watched_punches) {
    // What one device's window gave, handed from its reader to the feed.
    struct Job {
        DeviceWindowRead read;
        std::optional<Mark> mark;
        std::vector<LateUpload> late;
        std::vector<ReadPunch> watched;
        std::exception_ptr error;
        bool done = false;
    };
    const std::size_t devices = device_ids_.size();
    const auto connections = std::min<std::size_t>(
        devices,
        static_cast<std::size_t>(std::clamp(request_.settings.connections, 1, kMaxReportConnections)));
    std::vector<std::unique_ptr<PunchSource>> clients;
    for (std::size_t n = 0; n < connections; ++n) {
        clients.push_back(client_->withSameSession());
    }
    SearchConnections searches(std::move(clients));
    const std::size_t workers = std::min(readerThreads(connections), devices);
    // Devices read beyond the last one fed, so that a slow device holds up no reader and only the
    // punches of the devices in between are held.
    const std::size_t ahead = workers + connections;
    std::vector<Job> jobs(devices);
    std::mutex mutex;
    std::condition_variable_any changed;
    std::size_t next = 0;
    std::size_t fed = 0;
    std::stop_source stopping;
    const std::stop_callback forward(stop, [&] { stopping.request_stop(); });

    auto work = [&] {
        const std::stop_token own_stop = stopping.get_token();
        PunchPage page; // this reader's, its room reused from device to device
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mutex);
                const bool go = changed.wait(
                    lock, own_stop, [&] { return next >= devices || next < fed + ahead; });
                if (!go || next >= devices) {
                    return;
                }
                i = next++;
            }
            Job job;
            try {
                EventWindowOptions own = options;
                own.batch = true;
                own.page = &page;
                own.accept = [&](const PunchRecord& event, Moment when) {
                    if (when <= start) {
                        return false;
                    }
                    if (when > at) {
                        return true; // ahead of this computer's clock: never a mark
                    }
                    const bool first = !job.mark;
                    if (first) {
                        job.mark.emplace();
                    }
                    if (!markEvent(*job.mark, first, event.id, when)) {
                        return false;
                    }
                    if (auto found = lateUpload(event, when, request_.late_after)) {
                        job.late.push_back(std::move(*found));
                    }
                    if (watched(event.device_id)) {
                        appendPunch(event, job.watched);
                    }
                    return true;
                };
                job.read = readEventWindow(searches, {device_ids_[i]},
                                           request_.settings.event_types, from, "", own_stop, own);
            } catch (...) {
                job.error = std::current_exception();
            }
            job.done = true;
            {
                const std::lock_guard lock(mutex);
                jobs[i] = std::move(job);
            }
            changed.notify_all();
        }
    };
    std::vector<std::jthread> threads;
    // The readers stop and are joined before what they share goes, however the read ends.
    struct Finish {
        std::stop_source& stopping;
        std::condition_variable_any& changed;
        std::vector<std::jthread>& threads;
        ~Finish() {
            stopping.request_stop();
            changed.notify_all();
            threads.clear();
        }
    } finish{stopping, changed, threads};
    threads.reserve(workers);
    for (std::size_t n = 0; n < workers; ++n) {
        threads.emplace_back(work);
    }

    DeviceWindowRead read;
    for (std::size_t i = 0; i < devices; ++i) {
        Job job;
        {
            std::unique_lock lock(mutex);
            if (!changed.wait(lock, stop, [&] { return jobs[i].done; })) {
                read.cancelled = true;
                return read;
            }
            job = std::move(jobs[i]);
        }
        if (job.error) {
            std::rethrow_exception(job.error);
        }
        read.searches += job.read.searches;
        read.events += job.read.events;
        read.skipped += job.read.skipped;
        if (job.read.cancelled) {
            read.cancelled = true;
            return read;
        }
        punches += job.read.batch.size();
        feedPunches(*table_, *keys_, job.read.batch);
        std::move(job.late.begin(), job.late.end(), std::back_inserter(late));
        std::move(job.watched.begin(), job.watched.end(), std::back_inserter(watched_punches));
        if (job.mark) {
            marks.emplace(device_ids_[i], std::move(*job.mark));
        }
        {
            const std::lock_guard lock(mutex);
            fed = i + 1;
        }
        changed.notify_all();
    }
    return read;
}

void LiveSession::Notes::add(const std::string& device_id, Moment when) {
    const auto it = devices.find(device_id);
    if (it != devices.end()) {
        it->second = std::min(it->second, when);
    } else if (devices.size() < kMaxNotes) {
        devices.emplace(device_id, when);
    } else {
        all = all ? std::min(*all, when) : when;
    }
}

void LiveSession::noteEvent(std::string_view device_id, Moment when) {
    const std::lock_guard lock(notes_mutex_);
    notes_.add(std::string(device_id), when);
}

LiveSession::Notes LiveSession::takeNotes() {
    const std::lock_guard lock(notes_mutex_);
    return std::exchange(notes_, Notes{});
}

void LiveSession::giveBackNotes(const Notes& notes) {
    const std::lock_guard lock(notes_mutex_);
    for (const auto& [device, when] : notes.devices) {
        notes_.add(device, when);
    }
    if (notes.all) {
        notes_.all = notes_.all ? std::min(*notes_.all, *notes.all) : *notes.all;
    }
}

void LiveSession::lowerMarks(Marks& marks, const Notes& notes, Moment from, Moment at) {
    // From the event's moment on, with no event read there yet: the late event and any other
    // at that moment are read, and those after it again.
    const auto lower = [&](Mark& mark, Moment when) {
        if (when > from && when <= at && when < mark.newest) {
            mark.newest = when;
            mark.ids.clear();
        }
    };
    for (const auto& [device, when] : notes.devices) {
        if (const auto it = marks.find(device); it != marks.end()) {
            lower(it->second, when);
        }
    }
    if (notes.all) {
        for (auto& [device, mark] : marks) {
            lower(mark, *notes.all);
        }
    }
}

void LiveSession::open(const std::stop_token& stop) {
    auto source = std::make_unique<ReportSource>();
    if (!openReportSource(*client_, request_.settings, *source, stop)) {
        throw Error(ErrorKind::cancelled, "Cancelled");
    }
    device_ids_.clear();
    device_position_.clear();
    for (const PunchDevice* device : source->taking_part) {
        device_position_.emplace(device->id, device_ids_.size());
        device_ids_.push_back(device->id);
    }
    keys_ = std::make_unique<TnaKeyMap>(request_.settings);
    source_ = std::move(source);
}

LiveRefresh LiveSession::refresh(const std::stop_token& stop) {
    using std::chrono::milliseconds;
    LiveRefresh answer;
    answer.at = request_.now();
    const Moment from = answer.at - std::chrono::hours(request_.window_hours);
    answer.from = formatUtc(from);
    // What the stream noted since the last refresh; given back when this one fails.
    Notes notes = takeNotes();
    try {
        if (!client_) {
            throw Error(ErrorKind::internal, "The live session has no source of punches");
        }
        const std::chrono::milliseconds allowed =
            request_.deadline.value_or(request_.settings.deadline);
        const DeadlineScope deadline_scope(*client_, PunchSource::DeadlineClock::now() + allowed,
                                           reportDeadlineMessage(allowed));
        if (!source_) {
            open(stop);
            answer.requests += 2; // login and device list
        }

        // Read on from the oldest mark, never from before the window: the events at a mark are
        // asked for again (more may have come at that moment) and those already read dropped.
        // A device that uploaded an event late is read again from that event.
        Marks marks = marks_;
        lowerMarks(marks, notes, from, answer.at);
        std::string search_from = answer.from;
        if (read_once_ && !marks.empty()) {
            Moment oldest = Moment::max();
            for (const auto& [device, mark] : marks) {
                oldest = std::min(oldest, mark.newest);
            }
            if (oldest > from) {
                search_from = formatUtc(oldest - milliseconds(1));
            }
        }
        EventWindowOptions options;
        options.max_pages = request_.settings.max_pages;
        const std::size_t devices = device_ids_.size();
        options.error = [devices](std::string_view detail) {
            return "Error getEvents: the live search of " + std::to_string(devices) +
                   (devices == 1 ? " device: " : " devices: ") + std::string(detail);
        };
        const Moment at = answer.at;
        std::vector<LateUpload> late;
        auto accept = [from, at, &late, this](Marks& into, const PunchRecord& event, Moment when) {
            if (when <= from) {
                return false; // before the window, as a report run over it reads
            }
            if (when > at) {
                // Ahead of this computer's clock (a device or server clock that is wrong): never
                // a mark, or it would hide what comes later. Read again by every refresh, which
                // records it again without changing the table.
                return true;
            }
            auto [it, first] = into.try_emplace(std::string(event.device_id));
            if (!markEvent(it->second, first, event.id, when)) {
                return false;
            }
            if (auto found = lateUpload(event, when, request_.late_after)) {
                late.push_back(std::move(*found));
            }
            return true;
        };
        DeviceWindowRead read;
        // With one connection the first read is one search for all devices, as the later ones.
        const bool first_read = !read_once_ && devices > 1 && request_.settings.connections > 1;
        std::size_t fed_punches = 0; // fed by the first read
        if (first_read) {
            read = readFirstWindow(search_from, from, at, stop, options, marks, fed_punches, late,
                                   answer.punches);
        } else if (devices > 0) {
            options.accept = [&](const PunchRecord& event, Moment when) {
                return accept(marks, event, when);
            };
            read = readEventWindow(*client_, device_ids_, request_.settings.event_types,
                                   search_from, "", stop, options);
        }
        if (read.cancelled || stop.stop_requested()) {
            throw Error(ErrorKind::cancelled, "Cancelled");
        }
        answer.event_searches = read.searches;
        answer.requests += read.searches;
        answer.events_read = read.punches.size() + fed_punches;
        answer.skipped = read.skipped;

        // The newest punch of each device: a mark that holds the ids read at its moment.
        std::unordered_map<std::string, Moment> last_punch = last_punch_;
        for (const auto& [device, mark] : marks) {
            if (!mark.ids.empty()) {
                auto [it, first] = last_punch.try_emplace(device, mark.newest);
                it->second = std::max(it->second, mark.newest);
            }
        }
        for (const ReadPunch& punch : read.punches) {
            if (watched(punch.device_id)) {
                answer.punches.push_back(punch);
            }
        }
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
        // Recorded in device-list order, as a report run records them, so that of two punches
        // at the same second the same one wins.
        {
            std::vector<std::pair<std::size_t, std::size_t>> order; // (device position, index)
            order.reserve(read.punches.size());
            for (std::size_t i = 0; i < read.punches.size(); ++i) {
                order.emplace_back(devicePosition(read.punches[i].device_id), i);
            }
            if (!std::is_sorted(order.begin(), order.end())) {
                std::sort(order.begin(), order.end());
                std::vector<ReadPunch> sorted;
                sorted.reserve(read.punches.size());
                for (const auto& [position, i] : order) {
                    sorted.push_back(std::move(read.punches[i]));
                }
                read.punches = std::move(sorted);
            }
        }

        // The read succeeded: from here on nothing fails but a lack of memory.
        // A punch at the window's start or before it is not in the window (a report run asks
        // for the events strictly after it); the table's date-times are local and whole seconds.
        // Rows at or before the cutoff stay in the table until they are many, but are not listed.
        const std::string cutoff = formatDateTime(
            kDateTimeFormat, localParts(std::chrono::floor<std::chrono::seconds>(from)));
        std::unordered_map<std::string, std::optional<AttendanceRow>> before;
        feedPunches(*table_, *keys_, read.punches,
                    [&](const ReadPunch& punch, const KeyMapping& mapping) {
                        std::string key = rowKey(punch.userid, mapping.zone);
                        if (before.contains(key)) {
                            return;
                        }
                        const AttendanceRow* row = table_->find(punch.userid, mapping.zone);
                        before.emplace(std::move(key), row && row->date_time > cutoff_
                                                           ? std::optional<AttendanceRow>(*row)
                                                           : std::nullopt);
                    });
        if (first_read) {
            // The first read fed the empty table: every row is new, met in the table's order.
            for (const AttendanceRow& row : table_->rows()) {
                before.emplace(rowKey(row.userid, row.zone), std::nullopt);
            }
        }

        const AttendanceFilter selected = filter();
        const ListedRowLess less(request_.by_group ? AttendanceOrder::ByGroup : AttendanceOrder::ByZone);
        std::vector<AttendanceRow> dropped; // listed before, out of the window now
        std::size_t out_of_window = 0;
        for (const AttendanceRow& row : table_->rows()) {
            if (row.date_time <= cutoff) {
                ++out_of_window;
                if (row.date_time > cutoff_) {
                    dropped.push_back(row);
                }
            }
        }
        answer.dropped = dropped.size();
        // Rows that changed: their old listing goes, their new one comes.
        std::vector<AttendanceRow> unlisted;
        std::vector<std::pair<std::size_t, AttendanceRow>> listed_now; // (table position, row)
        for (const auto& [key, was] : before) {
            const std::size_t cut = key.find('\n');
            const AttendanceRow* row =
                table_->find(std::string_view(key).substr(0, cut),
                             std::string_view(key).substr(cut + 1));
            const bool alive = row != nullptr && row->date_time > cutoff;
            if (alive && was && *was == *row) {
                continue; // an older punch: nothing changed
            }
            if (was && selected.accepts(*was)) {
                unlisted.push_back(*was);
            }
            if (!alive) {
                continue; // its punch was older than the window
            }
            if (selected.accepts(*row)) {
                listed_now.emplace_back(static_cast<std::size_t>(row - table_->rows().data()),
                                        *row);
            }
            if (!was || was->event != row->event) {
                if (row->event == "out") {
                    if (was && zoneWithin(row->zone, selected.zone)) {
                        answer.left.push_back(*row);
                    }
                } else if (selected.accepts(*row)) {
                    answer.arrived.push_back(*row);
                }
            }
        }
        for (const AttendanceRow& row : dropped) {
            if (zoneWithin(row.zone, selected.zone)) {
                answer.left.push_back(row);
            }
            if (selected.accepts(row)) {
                unlisted.push_back(row);
            }
        }
        std::stable_sort(answer.arrived.begin(), answer.arrived.end(), less);
        std::stable_sort(answer.left.begin(), answer.left.end(), less);

        if (!unlisted.empty() || !listed_now.empty()) {
            if (unlisted.size() + listed_now.size() > list_->size() / 4) {
                list_ = std::make_shared<std::vector<AttendanceRow>>(listAlive(cutoff));
            } else {
                // The rows are moved over when no earlier answer shares them any more; then the
                // list they leave is kept for the next merge.
                const bool take = list_.use_count() == 1;
                if (!spare_list_ || spare_list_.use_count() != 1) {
                    spare_list_ = std::make_shared<std::vector<AttendanceRow>>();
                }
                mergeList(*list_, take, unlisted, std::move(listed_now), less, *spare_list_);
                std::swap(list_, spare_list_);
                if (take) {
                    spare_list_->clear();
                } else {
                    spare_list_.reset();
                }
            }
        }
        // Rows out of the window are let go once they are half the table.
        if (out_of_window * 2 > table_->size()) {
            auto kept = std::make_unique<AttendanceTable>();
            for (const AttendanceRow& row : table_->rows()) {
                if (row.date_time > cutoff) {
                    kept->insertOrUpdate(row.userid, row.name, row.group, row.date_time, row.zone,
                                         row.event);
                }
            }
            table_ = std::move(kept);
        }
        cutoff_ = cutoff;

        marks_ = std::move(marks);
        last_punch_ = std::move(last_punch);
        answer.late = std::move(late);
        read_once_ = true;
        stale_ = false;
        stale_reason_.clear();
        ++refreshes_;
        answer.ok = true;
    } catch (const std::exception& e) {
        if (!read_once_) {
            table_ = std::make_unique<AttendanceTable>(); // what a failed first read fed goes
        }
        giveBackNotes(notes);
        stale_ = true;
        stale_reason_ = e.what();
        LiveRefresh failed;
        failed.error = stale_reason_;
        failed.at = answer.at;
        failed.from = std::move(answer.from);
        answer = std::move(failed);
    }
    answer.list = list_;
    return answer;
}

} // namespace quillmere
