#pragma once

// The stored settings the presence engine runs with, as typed values. A front end reads them once
// from the store (readReportSettings, readStoredLogin) and hands them to the report run and the
// live session, which open no store and read no setting by name.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere {

class SettingsStore;

// The clock type and zone stored for one T&A key of a device.
struct KeySetting {
    std::string clock_type; // "in", "out", "count"; never empty
    std::string zone;       // the zone's full name, or empty
    friend bool operator==(const KeySetting&, const KeySetting&) = default;
};

// What a report run and a live session read and how far they may go. The defaults are the value
// map's.
struct ReportSettings {
    // "event_type_punches": the event-type codes of punches, as readPunchEventTypes reads them.
    std::vector<std::int32_t> event_types;
    // "report-deadline": how long a whole run (or one live refresh) may take.
    std::chrono::milliseconds deadline{std::chrono::seconds(600)};
    // "report-connections": how many devices a run searches at once, as stored (the run brings it
    // within its bounds).
    int connections = 4;
    // "report-max-pages": the most event searches one device may take in one run.
    int max_pages = 1000;
    // "device_{id}": the ids of the devices that take part in reports (folded to lower case, as
    // the store compares names).
    std::set<std::string> taking_part;
    // "{id}_tnakey_{k}_url" and "_location_id": the keys whose punches are recorded, by device id
    // (folded to lower case) and key.
    std::map<std::pair<std::string, std::int32_t>, KeySetting> keys;

    bool takesPart(std::string_view device_id) const;
    // The clock type and zone of a device's key; nullptr when its punches are not recorded.
    const KeySetting* key(std::string_view device_id, std::int32_t key) const;

    friend bool operator==(const ReportSettings&, const ReportSettings&) = default;
};

// Reads the settings above from the store. A device takes part when its "device_{id}" reads as
// true (missing or unreadable: not); a key is recorded when its "_url" is a non-empty text and
// its "_location_id" is a text or missing. A limit that is missing, unreadable or not positive
// gives its default, "report-connections" only when missing or unreadable. A failure of the
// store itself raises.
ReportSettings readReportSettings(SettingsStore& registry);

// The devices whose "device_{id}" says they take part in reports, their ids folded to lower case
// (the rule of ReportSettings::taking_part), from one listing of the store.
std::set<std::string> readTakingPart(SettingsStore& registry);

// A positive stored integer, or its default when it is missing, unreadable or not positive.
int positiveSetting(SettingsStore& registry, const char* name);

// The stored login of the BioStar 2 connection.
struct StoredLogin {
    std::string url;      // "bs2-api-url", the API base URL
    std::string login_id; // "bs2-userid"
    std::string password; // "bs2-password" decoded with "bs2-password-security-string"
};

// Raises the codec's Error when the stored password cannot be decoded.
StoredLogin readStoredLogin(SettingsStore& registry);

// The login a source logs in with, asked for at every login.
using LoginReader = std::function<StoredLogin()>;
// The stored login, read from the program's settings (read-only) at every call.
LoginReader storedLoginReader();

// "datetime_from_type": the tag of the read-back entry the operator chose last; nullopt when it
// is missing or unreadable.
std::optional<int> storedReadBackTag(SettingsStore& registry);
void storeReadBackTag(SettingsStore& registry, int tag);

} // namespace quillmere
