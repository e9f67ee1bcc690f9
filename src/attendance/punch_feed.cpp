// Reading a device's window of events, mapping punches to clock types and zones, recording them.

#include "attendance/punch_feed.h"

#include "base/error.h"
#include "base/time.h"
#include "bs2api/bs2api_client.h"

#include <chrono>
#include <exception>
#include <unordered_set>

namespace quillmere {

namespace {

constexpr std::string_view kDatahoraFormat = "yyyy-mm-dd hh:nn:ss";

} // namespace

std::optional<ReadPunch> preparePunch(TMarcatge& event) {
    ReadPunch punch;
    try {
        punch.datahora = event.DatetimeZoneFormat(kDatahoraFormat);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    punch.userid = std::move(event.User.Id);
    punch.name = std::move(event.User.Name);
    punch.group = std::move(event.UserGroup.Name);
    punch.device_id = std::move(event.Device.Id);
    punch.tna_key = event.TnaKey;
    return punch;
}

DeviceWindowRead readDeviceWindow(TDM_BS2API& client, std::string_view device_id,
                                  std::string_view event_types, std::string_view from,
                                  std::string_view until, std::stop_token stop) {
    using std::chrono::milliseconds;
    DeviceWindowRead read;
    std::unordered_set<std::int32_t> seen;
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
        std::optional<Moment> newest;
        for (const auto& event : page) {
            if (const auto moment = tryParseIso8601(event->Datetime)) {
                if (!newest || *moment > *newest) {
                    newest = moment;
                }
            }
            if (!seen.insert(event->Id).second) {
                continue;
            }
            ++added;
            if (auto punch = preparePunch(*event)) {
                read.punches.push_back(std::move(*punch));
            }
        }
        read.events += added;
        const bool full = page.size() >= static_cast<std::size_t>(kEventsPerSearch);
        page.clear();
        if (!full || !newest || (added == 0 && previous_added_nothing)) {
            return read;
        }
        // The next search: again from the newest moment read (its other events may not all have
        // come yet), or past it when this whole reply was events already read.
        Moment next;
        if (!until.empty()) {
            if (!until_moment) {
                until_moment = parseIso8601(until);
            }
            next = added > 0 ? *newest : *newest + milliseconds(1);
            if (next > *until_moment) {
                return read;
            }
        } else {
            next = added > 0 ? *newest - milliseconds(1) : *newest;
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
    auto [it, inserted] = last_->try_emplace(key);
    if (inserted) {
        ++lookups_;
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
