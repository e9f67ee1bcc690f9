// Reading a device's window of events, mapping punches to clock types and zones, recording them.

#include "core/attendance/punch_feed.h"

#include "core/base/error.h"
#include "core/base/time.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace quillmere {

namespace {

constexpr std::string_view kDateTimeFormat = "yyyy-mm-dd hh:nn:ss";

// The events read so far that a later page may bring again. A server that keeps one log table
// per month numbers the events of every month from 1 again, so an event is known by its id
// together with its date-time and its device, never by its id alone. The next search starts
// 1 ms before the newest moment read (pages come oldest first), so only the events of the page
// before and of this one, from then on, can come again: older ones are let go whenever a table
// fills, and the events of pages before those two at each new page (a server that pages without
// end at one moment would otherwise fill it with every event of the run).
class ReadEvents {
public:
    // False when the event was already there.
    bool insert(const PunchRecord& event) {
        const Key key{event.when.time_since_epoch().count(), event.id,
                      deviceNumber(event.device_id)};
        newest_ = std::max(newest_, key.when);
        return !previous_.contains(key) && current_.insert(key, newest_);
    }

    // A new page begins: the events of the page before the last are let go.
    void nextPage() {
        std::swap(previous_, current_);
        current_.clear();
    }

private:
    struct Key {
        std::int64_t when = 0; // milliseconds since 1970
        std::int32_t id = 0;
        std::uint32_t device = kFree; // position in devices_; kFree marks an empty slot
    };
    static constexpr std::uint32_t kFree = std::numeric_limits<std::uint32_t>::max();

    // Open addressing over a power-of-two table, at most three quarters full.
    class Table {
    public:
        Table() : slots_(kFirstSlots) {}

        bool contains(const Key& key) const {
            return size_ > 0 && slots_[slotOf(slots_, key)].device != kFree;
        }

        // False when the key was already there; `newest` is the newest moment read.
        bool insert(const Key& key, std::int64_t newest) {
            if ((size_ + 1) * 4 > slots_.size() * 3) {
                keepRecent(newest);
            }
            Key& slot = slots_[slotOf(slots_, key)];
            if (slot.device != kFree) {
                return false;
            }
            slot = key;
            ++size_;
            return true;
        }

        void clear() {
            if (slots_.size() > kFirstSlots) {
                slots_.assign(kFirstSlots, Key{});
            } else {
                std::fill(slots_.begin(), slots_.end(), Key{});
            }
            size_ = 0;
        }

    private:
        static constexpr std::size_t kFirstSlots = 1024;

        // The slot of the key, or the free one where it would go.
        static std::size_t slotOf(const std::vector<Key>& slots, const Key& key) {
            const std::size_t mask = slots.size() - 1;
            // Fibonacci hashing spreads consecutive ids and moments over the table.
            const std::uint64_t mixed =
                static_cast<std::uint64_t>(key.when) * 0x9e3779b97f4a7c15ULL ^
                (static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.id)) |
                 static_cast<std::uint64_t>(key.device) << 32);
            std::size_t i = static_cast<std::size_t>((mixed * 0x9e3779b97f4a7c15ULL) >> 32) & mask;
            while (slots[i].device != kFree &&
                   (slots[i].when != key.when || slots[i].id != key.id ||
                    slots[i].device != key.device)) {
                i = (i + 1) & mask;
            }
            return i;
        }

        // The table again with the events that may come again, twice as large when they fill
        // more than three eighths of it.
        void keepRecent(std::int64_t newest) {
            const std::int64_t from = newest - 1;
            std::size_t recent = 0;
            for (const Key& key : slots_) {
                recent += static_cast<std::size_t>(key.device != kFree && key.when >= from);
            }
            std::vector<Key> table(recent * 8 > slots_.size() * 3 ? slots_.size() * 2
                                                                  : slots_.size());
            for (const Key& key : slots_) {
                if (key.device != kFree && key.when >= from) {
                    table[slotOf(table, key)] = key;
                }
            }
            slots_ = std::move(table);
            size_ = recent;
        }

        std::vector<Key> slots_;
        std::size_t size_ = 0;
    };

    // A report search reads one device, a live search all of them: the device of the previous
    // event is tried first, then the index.
    std::uint32_t deviceNumber(std::string_view device_id) {
        if (last_device_ < devices_.size() && devices_[last_device_] == device_id) {
            return last_device_;
        }
        auto [it, added] = device_index_.try_emplace(std::string(device_id),
                                                     static_cast<std::uint32_t>(devices_.size()));
        if (added) {
            devices_.emplace_back(device_id);
        }
        last_device_ = it->second;
        return last_device_;
    }

    Table previous_, current_;
    std::int64_t newest_ = std::numeric_limits<std::int64_t>::min() + 1;
    std::vector<std::string> devices_;
    std::unordered_map<std::string, std::uint32_t> device_index_;
    std::uint32_t last_device_ = kFree;
};

} // namespace

bool appendPunch(const PunchRecord& event, std::vector<ReadPunch>& punches) {
    if (!event.local_wall) {
        return false;
    }
    char date_time[40];
    const std::size_t length = writeLocalDateTime(utcParts(*event.local_wall), date_time);
    ReadPunch& punch = punches.emplace_back();
    punch.date_time.assign(date_time, length);
    punch.userid = event.user_id;
    punch.name = event.user_name;
    punch.group = event.group_name;
    punch.device_id = event.device_id;
    punch.tna_key = event.tna_key;
    punch.when = event.when;
    punch.stored = event.stored;
    return true;
}

bool PunchBatch::add(const PunchRecord& event) {
    if (!event.local_wall) {
        return false;
    }
    auto length = [](std::string_view text) {
        if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
            throw Error(ErrorKind::limit, "A text of an event is too long");
        }
        return static_cast<std::uint32_t>(text.size());
    };
    Stored& stored = punches_.emplace_back();
    stored.at = texts_.size();
    stored.userid = length(event.user_id);
    stored.name = length(event.user_name);
    stored.group = length(event.group_name);
    stored.device_id = length(event.device_id);
    stored.tna_key = event.tna_key;
    stored.wall_ms = event.local_wall->time_since_epoch().count();
    stored.when_ms = event.when.time_since_epoch().count();
    texts_.append(event.user_id).append(event.user_name).append(event.group_name);
    texts_.append(event.device_id);
    return true;
}

PunchBatch::Punch PunchBatch::operator[](std::size_t i) const {
    const Stored& stored = punches_[i];
    const std::string_view texts(texts_);
    Punch punch;
    std::size_t at = stored.at;
    auto next = [&](std::uint32_t length) {
        const std::string_view text = texts.substr(at, length);
        at += length;
        return text;
    };
    punch.userid = next(stored.userid);
    punch.name = next(stored.name);
    punch.group = next(stored.group);
    punch.device_id = next(stored.device_id);
    punch.tna_key = stored.tna_key;
    punch.local_wall = Moment(std::chrono::milliseconds(stored.wall_ms));
    punch.when = Moment(std::chrono::milliseconds(stored.when_ms));
    return punch;
}

std::string getEventsError(std::string_view device_id, std::string_view device_name,
                           std::string_view detail) {
    std::string message = "Error getEvents: device ";
    message.append(device_id);
    if (!device_name.empty()) {
        message.append(" \"").append(device_name).append("\"");
    }
    return message.append(": ").append(detail);
}

namespace {

// What a window's searches ask for: the window itself, the devices and the event types. A
// server is not trusted to have applied them: an event it sends outside them is left out.
class AskedFor {
public:
    AskedFor(std::string_view from, std::string_view until,
             const std::vector<std::string>& device_ids,
             const std::vector<std::int32_t>& event_types)
        : from_(from.empty() ? std::nullopt : tryParseIso8601(from)),
          until_(until.empty() ? std::nullopt : tryParseIso8601(until)),
          // Without an end the search means "strictly after" its start.
          after_(until.empty()), device_ids_(device_ids), event_types_(event_types) {
        if (device_ids_.size() > 1) {
            devices_.reserve(device_ids_.size());
            for (const std::string& id : device_ids_) {
                devices_.insert(id);
            }
        }
    }

    bool holds(const PunchRecord& event) const {
        if (from_ && (event.when < *from_ || (after_ && event.when == *from_))) {
            return false;
        }
        if (until_ && event.when > *until_) {
            return false;
        }
        // An event that does not say its type is taken, as any event when no types were asked
        // for (the search then names none).
        if (event.event_type && !event_types_.empty() &&
            std::find(event_types_.begin(), event_types_.end(), *event.event_type) ==
                event_types_.end()) {
            return false;
        }
        if (device_ids_.size() == 1) {
            return event.device_id == device_ids_.front();
        }
        return devices_.contains(event.device_id);
    }

private:
    std::optional<Moment> from_, until_;
    bool after_;
    const std::vector<std::string>& device_ids_;
    const std::vector<std::int32_t>& event_types_;
    std::unordered_set<std::string_view> devices_; // views of device_ids_, when more than one
};

// Reads the window; `search(page, search_from)` makes one event search into the page and reads
// its reply, the source's answer; nullopt when stopped before it could.
template <typename Search>
DeviceWindowRead readWindow(Search search, std::string_view from, std::string_view until,
                            const AskedFor& asked, const std::stop_token& stop,
                            const EventWindowOptions& options) {
    using std::chrono::milliseconds;
    DeviceWindowRead read;
    ReadEvents seen;
    std::string search_from(from);
    std::optional<Moment> until_moment;
    std::optional<Moment> previous_newest;
    PunchPage own_page;
    PunchPage& page = options.page != nullptr ? *options.page : own_page;
    const int max_pages = options.max_pages > 0 ? options.max_pages : ReportSettings{}.max_pages;
    auto fail = [&](ErrorKind kind, std::string_view detail) {
        throw Error(kind, options.error ? options.error(detail)
                                        : "Error getEvents: " + std::string(detail));
    };
    // The page's new events, and the last one's moment (oldest first: the newest read).
    std::size_t added = 0;
    std::size_t feed_at = kEventsPerSearch; // the batch's size at which on_page is told next
    std::optional<Moment> last;
    auto take = [&](const PunchRecord& event) {
        last = event.when;
        if (!seen.insert(event)) {
            return;
        }
        ++added;
        if (!asked.holds(event)) {
            ++read.skipped; // what the search did not ask for
            return;
        }
        if (options.accept && !options.accept(event, event.when)) {
            return;
        }
        if (!(options.batch ? read.batch.add(event) : appendPunch(event, read.punches))) {
            ++read.skipped;
        }
        // A page far longer than asked for is told of while it is read.
        if (options.batch && options.on_page && read.batch.size() >= feed_at) {
            options.on_page(read.batch);
            feed_at = read.batch.size() + kEventsPerSearch;
        }
    };
    // Without an accept test (which may keep what it saw) the events are taken as the reply is
    // read; a reply that then fails fails the whole read, so nothing taken from it is kept.
    struct Handing {
        PunchPage& page;
        ~Handing() { page.on_event = nullptr; }
    } handing{page};
    if (!options.accept) {
        page.on_event = take;
    }
    for (;;) {
        added = 0;
        last.reset();
        seen.nextPage();
        if (stop.stop_requested()) {
            read.cancelled = true;
            return read;
        }
        if (read.searches >= static_cast<std::size_t>(max_pages)) {
            fail(ErrorKind::limit,
                 "the window takes more than " + std::to_string(max_pages) + " pages of " +
                     std::to_string(kEventsPerSearch) +
                     " events (\"report-max-pages\"); its events were not all read");
        }
        const std::optional<SourceAnswer> answer = search(page, search_from);
        if (!answer) {
            read.cancelled = true;
            return read;
        }
        if (answer->verdict == SourceAnswer::Verdict::NotEvents) {
            fail(ErrorKind::protocol, answer->message); // a reply that is no list of events
        }
        ++read.searches;
        read.skipped += page.skipped;
        if (answer->verdict == SourceAnswer::Verdict::Refused) {
            fail(ErrorKind::serverRefused, refusalText(*answer));
        }
        for (const PunchRecord& event : page.events) {
            take(event);
        }
        read.events += added;
        if (options.batch && options.on_page) {
            options.on_page(read.batch);
            feed_at = read.batch.size() + kEventsPerSearch;
        }
        // A page counts as full from the rows the server sent, read or not.
        const bool full = page.rows() + page.skipped >= static_cast<std::size_t>(kEventsPerSearch);
        if (!full) {
            return read;
        }
        if (!last) {
            fail(ErrorKind::protocol,
                 std::string("a full page ends with an event ") +
                     (page.last_row_fault != nullptr ? page.last_row_fault
                                                     : "whose date-time cannot be read") +
                     "; the next page cannot be asked for");
        }
        page.reuse();
        const Moment newest = *last;
        if (added == 0 && previous_newest && newest <= *previous_newest) {
            fail(ErrorKind::protocol,
                 "the server answered a page again with events already read, at " +
                     formatUtc(newest) +
                     "; more events at one moment than a page holds cannot be "
                     "read");
        }
        previous_newest = newest;
        // The next search: again from the newest moment read (its other events may not all have
        // come yet), or past it when this whole reply was events already read.
        Moment next;
        if (!until.empty()) {
            if (!until_moment) {
                until_moment = parseIso8601(until);
            }
            next = added > 0 ? newest : newest + milliseconds(1);
            if (next > *until_moment) {
                return read;
            }
        } else {
            next = added > 0 ? newest - milliseconds(1) : newest;
        }
        search_from = formatUtc(next);
    }
}

EventWindowOptions windowOptions(std::string_view device_id, const DeviceWindowOptions& options) {
    EventWindowOptions window;
    window.max_pages = options.max_pages;
    window.batch = options.batch;
    window.page = options.page;
    window.on_page = options.on_page;
    window.error = [device_id, name = options.device_name](std::string_view detail) {
        return getEventsError(device_id, name, detail);
    };
    return window;
}

// The search of one page of a window.
PunchQuery pageQuery(const std::string& search_from, std::string_view until,
                     const std::vector<std::string>& device_ids,
                     const std::vector<std::int32_t>& event_types) {
    return {search_from, until, device_ids, event_types, kEventsPerSearch};
}

} // namespace

DeviceWindowRead readEventWindow(PunchSource& source, const std::vector<std::string>& device_ids,
                                 const std::vector<std::int32_t>& event_types, std::string_view from,
                                 std::string_view until, const std::stop_token& stop,
                                 const EventWindowOptions& options) {
    return readWindow(
        [&](PunchPage& page, const std::string& search_from) -> std::optional<SourceAnswer> {
            return source.searchPunches(page,
                                        pageQuery(search_from, until, device_ids, event_types));
        },
        from, until, AskedFor(from, until, device_ids, event_types), stop, options);
}

DeviceWindowRead readDeviceWindow(PunchSource& source, std::string_view device_id,
                                  const std::vector<std::int32_t>& event_types,
                                  std::string_view from, std::string_view until,
                                  const std::stop_token& stop, const DeviceWindowOptions& options) {
    return readEventWindow(source, {std::string(device_id)}, event_types, from, until, stop,
                           windowOptions(device_id, options));
}

DeviceWindowRead readDeviceWindow(SearchConnections& connections, std::string_view device_id,
                                  const std::vector<std::int32_t>& event_types,
                                  std::string_view from, std::string_view until,
                                  const std::stop_token& stop, const DeviceWindowOptions& options) {
    return readEventWindow(connections, {std::string(device_id)}, event_types, from, until, stop,
                           windowOptions(device_id, options));
}

DeviceWindowRead readEventWindow(SearchConnections& connections,
                                 const std::vector<std::string>& device_ids,
                                 const std::vector<std::int32_t>& event_types, std::string_view from,
                                 std::string_view until, const std::stop_token& stop,
                                 const EventWindowOptions& options) {
    return readWindow(
        [&](PunchPage& page, const std::string& search_from) -> std::optional<SourceAnswer> {
            {
                std::optional<SearchConnections::Lease> lease = connections.borrow(stop);
                if (!lease) {
                    return std::nullopt;
                }
                lease->client().fetchPunches(
                    page, pageQuery(search_from, until, device_ids, event_types));
            }
            return page.read();
        },
        from, until, AskedFor(from, until, device_ids, event_types), stop, options);
}

SearchConnections::SearchConnections(std::vector<std::unique_ptr<PunchSource>> sources)
    : clients_(std::move(sources)) {
    if (clients_.empty()) {
        throw Error(ErrorKind::internal, "No connection to search over");
    }
    for (const std::unique_ptr<PunchSource>& client : clients_) {
        free_.push_back(client.get());
    }
}

SearchConnections::~SearchConnections() = default;

std::optional<SearchConnections::Lease> SearchConnections::borrow(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    if (!returned_.wait(lock, stop, [&] { return !free_.empty(); })) {
        return std::nullopt;
    }
    PunchSource* client = free_.back();
    free_.pop_back();
    return Lease(*this, *client);
}

void SearchConnections::giveBack(PunchSource& client) {
    {
        std::lock_guard lock(mutex_);
        free_.push_back(&client);
    }
    returned_.notify_one();
}

TnaKeyMap::TnaKeyMap(Lookup lookup) : lookup_(std::move(lookup)) {}

TnaKeyMap::TnaKeyMap(const ReportSettings& settings)
    : TnaKeyMap(
          [&settings](const std::string& device_id, std::int32_t key) -> std::optional<KeyMapping> {
              const KeySetting* setting = settings.key(device_id, key);
              if (setting == nullptr) {
                  return std::nullopt;
              }
              return KeyMapping{setting->clock_type, setting->zone};
          }) {}

const KeyMapping* TnaKeyMap::lookup(std::string_view device_id, std::int32_t key) {
    if (last_ == nullptr || device_id != last_device_) {
        last_device_ = device_id;
        last_ = &devices_[last_device_];
    }
    auto [it, inserted] = last_->try_emplace(key);
    if (inserted) {
        ++lookups_;
        try {
            std::optional<KeyMapping> mapping = lookup_(last_device_, key);
            if (mapping && !mapping->clock_type.empty()) {
                it->second = std::move(mapping);
            }
        } catch (const std::exception&) {
            // Unreadable settings: the key's punches are not recorded.
        }
    }
    return it->second ? &*it->second : nullptr;
}

void feedPunches(AttendanceTable& table, TnaKeyMap& keys, const std::vector<ReadPunch>& punches,
                 const PunchObserver& before) {
    for (const ReadPunch& punch : punches) {
        try {
            const KeyMapping* mapping = keys.lookup(punch.device_id, punch.tna_key);
            if (mapping == nullptr) {
                continue;
            }
            if (before) {
                before(punch, *mapping);
            }
            table.insertOrUpdate(punch.userid, punch.name, punch.group, punch.date_time,
                                 mapping->zone, mapping->clock_type);
        } catch (const std::exception&) {
            // An error while handling one punch drops that punch only.
        }
    }
}

void feedPunches(AttendanceTable& table, TnaKeyMap& keys, const PunchBatch& punches) {
    // The zone ids of the mappings met (a device has a few keys).
    std::vector<std::pair<const KeyMapping*, AttendanceTable::ZoneId>> zones;
    // The mapping and zone id of each small key of the device of the punch before, once looked
    // up: most punches of a batch share their device, and a device has a few keys.
    struct Known {
        bool looked_up = false;
        const KeyMapping* mapping = nullptr;
        AttendanceTable::ZoneId zone = 0;
    };
    constexpr std::int32_t kKeysKept = 16;
    std::array<Known, kKeysKept> known{};
    std::string_view known_device;
    bool has_device = false;
    // First the ids of every punch to record, then the punches: the table's slot of a punch a
    // few ahead is being loaded while one is recorded.
    struct Mapped {
        std::size_t index;
        AttendanceTable::UserId user;
        AttendanceTable::ZoneId zone;
        const KeyMapping* mapping;
    };
    std::vector<Mapped> mapped;
    mapped.reserve(punches.size());
    for (std::size_t i = 0; i < punches.size(); ++i) {
        try {
            const PunchBatch::Punch punch = punches[i];
            if (!has_device || punch.device_id != known_device) {
                known.fill(Known{});
                known_device = punch.device_id;
                has_device = true;
            }
            Known* kept = punch.tna_key >= 0 && punch.tna_key < kKeysKept
                              ? &known[static_cast<std::size_t>(punch.tna_key)]
                              : nullptr;
            Known found;
            if (kept != nullptr && kept->looked_up) {
                found = *kept;
            } else {
                // A lookup that fails keeps nothing: the next punch of the key tries again.
                found.mapping = keys.lookup(punch.device_id, punch.tna_key);
                if (found.mapping != nullptr) {
                    auto zone = std::find_if(zones.begin(), zones.end(), [&](const auto& z) {
                        return z.first == found.mapping;
                    });
                    if (zone == zones.end()) {
                        zone = zones.insert(zones.end(),
                                            {found.mapping, table.zoneId(found.mapping->zone)});
                    }
                    found.zone = zone->second;
                }
                found.looked_up = true;
                if (kept != nullptr) {
                    *kept = found;
                }
            }
            if (found.mapping == nullptr) {
                continue;
            }
            mapped.push_back({i, table.userId(punch.userid), found.zone, found.mapping});
        } catch (const std::exception&) {
            // An error while handling one punch drops that punch only.
        }
    }
    constexpr std::size_t kAhead = 16;
    for (std::size_t j = 0; j < mapped.size(); ++j) {
        if (j + kAhead < mapped.size()) {
            table.prefetch(mapped[j + kAhead].user, mapped[j + kAhead].zone);
        }
        try {
            const Mapped& m = mapped[j];
            const PunchBatch::Punch punch = punches[m.index];
            table.insertOrUpdate(m.user, punch.name, punch.group, utcParts(punch.local_wall),
                                 m.zone, m.mapping->clock_type);
        } catch (const std::exception&) {
            // An error while handling one punch drops that punch only.
        }
    }
}

} // namespace quillmere
