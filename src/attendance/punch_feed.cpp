// Reading a device's window of events, mapping punches to clock types and zones, recording them.

#include "attendance/punch_feed.h"

#include "base/error.h"
#include "base/time.h"
#include "bs2api/bs2api_client.h"

#include <chrono>
#include <exception>
#include <limits>

namespace quillmere {

namespace {

// Pages through one device's events, drops those already seen and turns the rest into punches,
// then records the punches in the attendance table. readDeviceWindow repeats overlapping searches
// and relies on IdSet to discard what comes back twice, while appendPunch strips each new event
// down to a ReadPunch. feedPunches later takes those punches in order and asks TnaKeyMap for the
// clock type and zone of each key. A failed search throws and ends the read, whereas a bad
// date-time or a bad punch costs only that punch.
constexpr std::string_view kDatahoraFormat = "yyyy-mm-dd hh:nn:ss";

// The event ids read so far: open addressing over a power-of-two table, at most half full.
class IdSet {
public:
    IdSet() : slots_(1024, kFree) {}
    // False when the id was already there.
    bool insert(std::int32_t id) {
        // Growing comes before find, because it replaces the vector the returned reference points
        // into. With 1024 slots, 512 ids fit and the next call doubles the table.
        if ((size_ + 1) * 2 > slots_.size()) {
            grow();
        }
        std::int64_t& slot = find(slots_, id);
        if (slot != kFree) {
            return false;
        }
        slot = id;
        ++size_;
        return true;
    }

private:
    // Slots are 64 bits wide so that this marker lies outside the range of the 32-bit ids and can
    // never equal one.
    static constexpr std::int64_t kFree = std::numeric_limits<std::int64_t>::min();
    static std::int64_t& find(std::vector<std::int64_t>& slots, std::int32_t id) {
        const std::size_t mask = slots.size() - 1;
        // Fibonacci hashing spreads consecutive ids over the table.
        std::size_t i =
            static_cast<std::size_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(id)) *
                                      0x9e3779b97f4a7c15ULL) >>
                                     32) &
            mask;
        // Linear probing ends only because the table always keeps free slots; the mask wraps the
        // index and needs a power-of-two size.
        while (slots[i] != kFree && slots[i] != id) {
            i = (i + 1) & mask;
        }
        return slots[i];
    }
    void grow() {
        std::vector<std::int64_t> bigger(slots_.size() * 2, kFree);
        for (const std::int64_t id : slots_) {
            if (id != kFree) {
                // Each id is placed afresh, since its slot depends on the table's size.
                find(bigger, static_cast<std::int32_t>(id)) = id;
            }
        }
        slots_ = std::move(bigger);
    }
    std::vector<std::int64_t> slots_;
    std::size_t size_ = 0;
};

} // namespace

bool appendPunch(TMarcatge& event, std::vector<ReadPunch>& punches) {
    std::string datahora;
    try {
        // Formatted before anything is moved or added, so a failure leaves both the event and the
        // list untouched.
        datahora = event.DatetimeZoneFormat(kDatahoraFormat);
    } catch (const std::exception&) {
        return false;
    }
    ReadPunch& punch = punches.emplace_back();
    punch.datahora = std::move(datahora);
    // The event gives up its strings here, but its Datetime stays, which readDeviceWindow still
    // needs from the page's last event.
    punch.userid = std::move(event.User.Id);
    punch.name = std::move(event.User.Name);
    punch.group = std::move(event.UserGroup.Name);
    punch.device_id = std::move(event.Device.Id);
    punch.tna_key = event.TnaKey;
    return true;
}

DeviceWindowRead readDeviceWindow(TDM_BS2API& client, std::string_view device_id,
                                  std::string_view event_types, std::string_view from,
                                  std::string_view until, const std::stop_token& stop) {
    using std::chrono::milliseconds;
    DeviceWindowRead read;
    IdSet seen;
    std::string search_from(from);
    std::optional<Moment> until_moment;
    bool previous_added_nothing = false;
    TResponse response;
    TMarcatges page;
    for (;;) {
        if (stop.stop_requested()) {
            read.cancelled = true;
            return read;
        }
        page.clear();
        client.getEvents(response, page, search_from, device_id, event_types, kEventsPerSearch,
                         until);
        ++read.searches;
        if (!response.ok) {
            throw Error("Error getEvents");
        }
        std::size_t added = 0;
        for (const auto& event : page) {
            if (!seen.insert(event->Id)) {
                continue;
            }
            ++added;
            // An event whose date-time can't be formatted adds no punch but still counts in
            // read.events.
            appendPunch(*event, read.punches);
        }
        read.events += added;
        const bool full = page.size() >= static_cast<std::size_t>(kEventsPerSearch);
        // A short page means nothing is left. Two full pages in a row without a new id also end
        // the read, which keeps it from looping.
        if (!full || (added == 0 && previous_added_nothing)) {
            return read;
        }
        // Oldest first: the last event is the newest read.
        const std::optional<Moment> last = tryParseIso8601(page.back()->Datetime);
        page.clear();
        if (!last) {
            return read;
        }
        const Moment newest = *last;
        // The next search: again from the newest moment read (its other events may not all have
        // come yet), or past it when this whole reply was events already read.
        Moment next;
        if (!until.empty()) {
            if (!until_moment) {
                until_moment = parseIso8601(until);
            }
            // With an end given, a newest moment of 10:00:00.500 is searched from .500, then from
            // .501 if that page brought nothing new.
            next = added > 0 ? newest : newest + milliseconds(1);
            if (next > *until_moment) {
                return read;
            }
        } else {
            // Without an end the start is one millisecond earlier: .499 first, then .500.
            next = added > 0 ? newest - milliseconds(1) : newest;
        }
        previous_added_nothing = added == 0;
        search_from = formatUtc(next);
    }
}

TnaKeyMap::TnaKeyMap(Reader read) : read_(std::move(read)) {}

const KeyMapping* TnaKeyMap::lookup(std::string_view device_id, std::int32_t key) {
    if (last_ == nullptr || device_id != last_device_) {
        last_device_ = device_id;
        last_ = &devices_[last_device_];
    }
    // The entry is made before the settings are read, so an unmapped or unreadable key is
    // remembered as empty and not read again.
    auto [it, inserted] = last_->try_emplace(key);
    if (inserted) {
        ++lookups_;
        // Device "42" with key 1 reads "42_tnakey_1_url", then "42_tnakey_1_location_id".
        const std::string prefix = last_device_ + "_tnakey_" + std::to_string(key);
        try {
            KeyMapping mapping;
            mapping.clock_type = read_(prefix + "_url");
            if (!mapping.clock_type.empty()) {
                mapping.zone = read_(prefix + "_location_id");
                it->second = std::move(mapping);
            }
        } catch (const std::exception&) {
            // Unreadable settings: the key's punches are not recorded.
        }
    }
    return it->second ? &*it->second : nullptr;
}

void feedPunches(TAttendanceTable& table, TnaKeyMap& keys, const std::vector<ReadPunch>& punches) {
    for (const ReadPunch& punch : punches) {
        try {
            const KeyMapping* mapping = keys.lookup(punch.device_id, punch.tna_key);
            if (mapping == nullptr) {
                continue;
            }
            table.InsertOrUpdate(punch.userid, punch.name, punch.group, punch.datahora,
                                 mapping->zone, mapping->clock_type);
        } catch (const std::exception&) {
            // An error while handling one punch drops that punch only.
        }
    }
}

} // namespace quillmere
