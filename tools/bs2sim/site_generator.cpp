/*
 * Builds a synthetic site from a seed and a few options, and afterwards makes single punches on
 * request. One generator is drawn from in a fixed order, for users, then devices, then events, so
 * an extra draw anywhere changes everything drawn after it. Contact details, cards and doors come
 * from a second generator and need the finished user and device lists. Events refer to devices and
 * users by vector index, so neither vector may be reordered once events exist. Events are sorted
 * by time before they get their ids, and the indexes are built last.
 */
#include "site_generator.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <string>

namespace quillmere::bs2sim {

namespace {

// splitmix64: a small generator whose sequence is the same on every platform and library.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    // The state advances by a fixed odd step and the output is a scrambled copy of it. The
    // unsigned arithmetic is meant to wrap at 64 bits.
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n).
    uint64_t below(uint64_t n) { return n == 0 ? 0 : next() % n; }
    // Uses up one draw whatever the outcome, even for 0 (never true) or 100 (always true).
    bool chance(unsigned percent) { return below(100) < percent; }

private:
    uint64_t state_;
};

struct DeviceModel {
    int type_id;
    const char* type_name;
    bool keypad;    // has T&A function keys
    int punch_code; // the usual successful authentication
    const char* firmware;
};

// Devices 0 to 7 take these rows in order, paired with the same row of kTimeZones. Type ids must
// stay unique because punchCodeOf returns the first match, and rows 1 and 6 must keep a keypad for
// their special T&A modes to be set.
constexpr std::array<DeviceModel, 8> kPunchModels{{
    {8, "BioStation 2", true, 4865, "1.9.1"},
    {10, "FaceStation 2", true, 4867, "1.5.0"},
    {9, "BioStation A2", true, 4865, "1.8.2"},
    {1, "BioEntry Plus", false, 4102, "2.4.4"},
    {12, "BioStation L2", true, 4865, "1.6.0"},
    {13, "BioEntry W2", false, 4865, "1.7.1"},
    {32, "FaceStation F2", true, 4867, "1.2.0"},
    {0, "BioLite Net", true, 4102, "2.5.3"},
}};

// The usual successful authentication of the device's model.
int punchCodeOf(const Device& device) {
    for (const auto& model : kPunchModels) {
        if (model.type_id == device.type_id) {
            return model.punch_code;
        }
    }
    // Reached for types outside the table, such as the two controllers. Their result goes unused
    // in generateSite, which makes no punches for them.
    return 4102;
}

// The hour is a magnitude and the sign a separate flag that covers the half hour too: 3, half,
// negative means -(3:30), not -3 plus 30 minutes.
struct TimeZone {
    int hour;
    bool half;
    bool negative;
    bool dst;
};

// The first four cover a DST zone, a half-hour zone, a negative half-hour zone and a negative
// DST zone, so every site with four devices or more shows each case.
constexpr std::array<TimeZone, 8> kTimeZones{{
    {1, false, false, true},  // Central Europe, summer
    {5, true, false, false},  // India, +05:30
    {3, true, true, false},   // Newfoundland, -03:30
    {5, false, true, true},   // US Eastern, summer: -05:00 plus DST
    {0, false, false, false}, // UTC
    {9, false, false, false}, // Japan
    {1, false, false, false}, // Central Europe, winter
    {2, false, false, false}, // Eastern Europe
}};

struct Place {
    const char* name;
    const char* zone;
};

// The zone is a path with "#" between its levels. Row 2 must stay the reception, because
// makePunchDevice gives device 2 special keys. Names serve the first ten devices only, while zones
// repeat: device 12 is in "Offices#Reception" again.
constexpr std::array<Place, 10> kPlaces{{
    {"Main Entrance", "Plant#Hall"},
    {"Warehouse Gate", "Plant#Warehouse"},
    {"Reception", "Offices#Reception"},
    {"Canteen [OLD]", "Offices#Canteen"},
    {"Loading Dock", "Plant#Warehouse#Dock"},
    {"Workshop", "Plant#Workshop"},
    {"Paint Shop", "Plant#Workshop#Paint"},
    {"Office Floor 1", "Offices"},
    {"Staff Exit", "Plant#Hall"},
    {"Office Floor 2", "Offices"},
}};

struct KeyPreset {
    const char* label;
    const char* clock;
};

// Preset k becomes T&A key k + 1. There must be at least as many presets as the largest number of
// enabled keys, which is 4.
constexpr std::array<KeyPreset, 4> kKeys{{
    {"In", "in"},
    {"Out", "out"},
    {"Break", "out"},
    {"Return", "in"},
}};

constexpr std::array<const char*, 24> kFirstNames{
    "Marta", "Jordi", "Laura", "Pau",    "Núria",  "Sean",  "Anna",   "David",
    "Elena", "Marc",  "Sofia", "Àlex",   "Carmen", "James", "Lucía",  "Oriol",
    "Aisha", "Pere",  "Julia", "Miguel", "Emma",   "Joan",  "Ingrid", "Tomás"};
constexpr std::array<const char*, 24> kLastNames{
    "Puig",   "Solà",  "Vidal",   "Ferrer", "Garcia", "Martínez", "O'Brien", "Roca",
    "Serra",  "Costa", "Navarro", "López",  "Smith",  "Font",     "Pujol",   "Mas",
    "Castro", "Riera", "Ortega",  "Bosch",  "Müller", "Camps",    "Romero",  "Vila"};

constexpr std::array<const char*, 5> kGroups{"Production", "Logistics", "Office", "Maintenance",
                                             "Visitors"};

// The values go into the JSON text unescaped, and numbers and flags are written as strings. The
// last part of the device's address stays between 10 and 249.
std::string lanJson(int n) {
    const std::string ip =
        "192.168." + std::to_string(1 + n / 250) + "." + std::to_string(10 + n % 240);
    return "{\"enable_dhcp\":\"false\",\"ip\":\"" + ip +
           "\",\"gateway\":\"192.168.1.1\",\"subnet_mask\":\"255.255.255.0\","
           "\"device_port\":\"51211\",\"server_ip\":\"192.168.1.2\",\"server_port\":\"51212\","
           "\"connection_mode\":\"0\",\"mtu_size\":\"1500\",\"baseband\":\"1\"}";
}

// Nothing is escaped here, so product and firmware must not contain quotes or backslashes.
std::string versionJson(const char* product, const char* firmware) {
    return std::string("{\"product_name\":\"") + product + "\",\"firmware\":\"" + firmware +
           "\",\"kernel\":\"1.0.0\",\"hardware\":\"1.0.0\"}";
}

Device makePunchDevice(int n, Random& rng) {
    // The first eight devices draw nothing for model and time zone, so their variety doesn't
    // depend on the seed. Later devices use one draw for each.
    const DeviceModel& model =
        n < 8 ? kPunchModels[n] : kPunchModels[rng.below(kPunchModels.size())];
    const TimeZone& tz = n < 8 ? kTimeZones[n] : kTimeZones[rng.below(kTimeZones.size())];
    Device d;
    d.id = std::to_string(541531001 + n);
    d.type_id = model.type_id;
    d.type_name = model.type_name;
    // Same formula as in lanJson. Change both together, or the address shown in a generated name
    // will differ from the one in the device's "lan" object.
    const std::string ip =
        "192.168." + std::to_string(1 + n / 250) + "." + std::to_string(10 + n % 240);
    const Place& place = kPlaces[n % kPlaces.size()];
    d.name = n < static_cast<int>(kPlaces.size())
                 ? place.name
                 : std::string(model.type_name) + " " + d.id + " (" + ip + ")";
    const std::string zone = place.zone;
    // rfind with position 0 is a prefix test, so it matches both "Offices" and "Offices#Canteen".
    const bool offices = zone.rfind("Offices", 0) == 0;
    d.group_id = offices ? "3" : "2";
    d.group_name = offices ? "Offices" : "Plant";
    // Device 4 is always disconnected and device 5 always has a sync error, so a site with six
    // punch devices shows every status. Only devices from 9 on use a draw here, with a 5% chance
    // of being disconnected.
    d.status = n == 4 ? 0 : n == 5 ? 2 : (n > 8 && rng.chance(5)) ? 0 : 1;
    d.tz_hour = tz.hour;
    d.tz_half = tz.half;
    d.tz_negative = tz.negative;
    d.is_dst = tz.dst;
    d.version_json = versionJson(model.type_name, model.firmware);
    d.lan_json = lanJson(n);
    d.door_id = std::to_string(n + 1);
    d.door_name = d.name + " Door";
    d.punch = true;
    // Every punch device gets the entry for "no key", even without a keypad. Its key map is
    // therefore never empty, which LivePunches::next requires.
    d.key_map[0] = {"count", zone};
    d.has_tna = true;
    if (model.keypad) {
        // 2 to 4 keys; the reception has at least three (its third books the meeting room).
        const int enabled = std::max(n == 2 ? 3 : 2, 2 + static_cast<int>(rng.below(3)));
        // Mostly "by user"; one device of the first eight is fixed to key 1, another by schedule.
        d.tna_mode = n == 1 ? "4" : n == 6 ? "2" : "1";
        d.tna_required = n == 2;
        // All 16 slots are written, but only the first 2 to 4 are enabled and mapped. With three
        // enabled, slots 0 to 2 become key_map entries 1 to 3, since 0 stands for no key. The test
        // on k also keeps kKeys from being read past its end.
        for (int k = 0; k < 16; ++k) {
            TnaKey key;
            key.enabled = k < enabled;
            key.label = k < enabled ? kKeys[k].label : "";
            key.icon = std::to_string(k < enabled ? k : 0);
            d.tna_keys.push_back(key);
            if (k < enabled) {
                d.key_map[k + 1] = {kKeys[k].clock, zone};
            }
        }
        if (n == 2) {
            // The reception's third key books a meeting room: the same device serves two zones.
            d.tna_keys[2].label = "Meeting";
            d.key_map[3] = {"in", "Offices#Meeting Room"};
        }
    } else {
        // With mode "0" generateSite leaves tna_key at -1 for this device's punches.
        d.tna_mode = "0";
    }
    return d;
}

// Punch stays false and the key map empty, so a controller gets a few non-punch events but no
// punches, neither generated nor live.
Device makeController(int n, int type_id, const char* type_name) {
    Device d;
    d.id = std::to_string(540000001 + n);
    d.type_id = type_id;
    d.type_name = type_name;
    d.name = std::string(type_name) + " " + d.id; // in the default group "All Devices"
    d.version_json = versionJson(type_name, "1.4.0");
    d.lan_json = lanJson(200 + n);
    d.door_id = std::to_string(900 + n);
    d.door_name = "Service Door " + std::to_string(n + 1);
    return d;
}

// Everything about users beyond their names and groups: the group tree, custom fields, contact
// details, validity periods, cards, Wiegand formats and doors. It draws from a generator of its
// own, so the events of a seed stay what they were before users had these details.
void addPeopleDetails(Site& site, uint64_t seed) {
    Random rng(seed ^ 0xC0FFEE5EEDULL);
    // Starts at 1 so that group 0 keeps parent -1 and remains the root.
    for (size_t g = 1; g < site.groups.size(); ++g) {
        site.groups[g].parent = 0; // every group under "All Users"
    }
    // The ids "1" and "2" are repeated where the users' values are added below, and must match
    // them.
    site.custom_fields = {{"1", "Employee Number", 1}, {"2", "Shift", 2}};
    constexpr std::array<const char*, 3> kShifts{"Morning", "Afternoon", "Night"};
    constexpr std::array<const char*, 5> kDepartments{"Production", "Logistics", "Administration",
                                                      "Maintenance", "Reception"};
    constexpr std::array<const char*, 4> kTitles{"Operator", "Technician", "Manager", "Clerk"};
    int64_t card_number = 3001000;
    // Skips the administrator at index 0, who keeps the default details and holds no card.
    for (size_t u = 1; u < site.users.size(); ++u) {
        User& user = site.users[u];
        user.email = "user" + user.user_id + "@example.com";
        user.phone = "+34 600 " + std::to_string(100000 + rng.below(900000));
        user.department = kDepartments[rng.below(kDepartments.size())];
        user.user_title = kTitles[rng.below(kTitles.size())];
        user.fingerprint_count = static_cast<int>(rng.below(3));
        user.face_count = rng.chance(40) ? 1 : 0;
        user.pin_exists = rng.chance(20);
        user.last_modified = static_cast<int64_t>(u) + 1;
        if (rng.chance(10)) {
            user.disabled = "true";
        }
        if (rng.chance(10)) {
            // A visitor whose access ended a week before the site's moment.
            user.expiry_ms = site.now_ms - 7 * 86400000LL;
        }
        user.custom_fields.emplace_back("1", std::to_string(10000 + u));
        if (rng.chance(70)) {
            user.custom_fields.emplace_back("2", kShifts[rng.below(kShifts.size())]);
        }
        // Most users hold one card; some none, a few a second (Wiegand) card.
        const int cards = rng.chance(15) ? 0 : rng.chance(10) ? 2 : 1;
        // 15% of users get no card. The second draw applies only to the other 85%, so about 8.5%
        // get two cards and 76.5% get one.
        for (int c = 0; c < cards; ++c) {
            Card card;
            card.id = std::to_string(site.cards.size() + 1);
            card.card_id = std::to_string(card_number);
            // Steps of 1 to 7 leave gaps but never repeat a number. The unassigned cards below
            // carry on from the same counter.
            card_number += 1 + static_cast<int64_t>(rng.below(7));
            card.display_card_id = card.card_id;
            card.type_id = c == 0 ? 0 : 1;
            card.wiegand_format_id = c == 0 ? "" : "0";
            card.user = static_cast<int>(u);
            site.cards.push_back(std::move(card));
        }
    }
    // A few cards no one holds, one of them blocked.
    for (int c = 0; c < 5; ++c) {
        Card card;
        card.id = std::to_string(site.cards.size() + 1);
        card.card_id = std::to_string(card_number++);
        card.display_card_id = card.card_id;
        card.is_blocked = c == 0 ? "true" : "false";
        site.cards.push_back(std::move(card));
    }
    site.wiegand_formats = defaultWiegandFormats();
    // Reads the door ids from the devices, so all devices, controllers included, must have been
    // added already.
    site.doors = doorsOfDevices(site.devices);
}

} // namespace

Site generateSite(const SiteOptions& options) {
    Random rng(options.seed);
    Site site;
    site.event_types = defaultEventTypes();
    if (options.now_ms) {
        site.now_ms = *options.now_ms;
    } else {
        using namespace std::chrono;
        // Cut to whole seconds. Without a given now_ms, two runs with the same seed produce
        // different times.
        site.now_ms = duration_cast<seconds>(system_clock::now().time_since_epoch()).count() * 1000;
    }

    site.groups.push_back({"1", "All Users"});
    for (size_t g = 0; g < kGroups.size(); ++g) {
        site.groups.push_back({std::to_string(1001 + g), kGroups[g]});
    }
    site.users.push_back({"1", "Administrator", 0, false});
    for (int u = 0; u < options.users; ++u) {
        User user;
        user.user_id = std::to_string(2 + u);
        if (u == 2) {
            user.name = "Anna \"Ani\" Vidal"; // quotes in a name must survive every layer
        } else {
            // The drawn offsets vary the names around the user's position: u = 1 takes a first
            // name from rows 1 to 3 and a last name from rows 7 to 11. Names can repeat, user ids
            // can't.
            user.name = std::string(kFirstNames[(u + rng.below(3)) % kFirstNames.size()]) + " " +
                        kLastNames[(u * 7 + rng.below(5)) % kLastNames.size()];
        }
        user.group = 1 + static_cast<int>(rng.below(kGroups.size()));
        user.photo_exists = rng.chance(30);
        site.users.push_back(std::move(user));
    }

    for (int n = 0; n < options.devices; ++n) {
        site.devices.push_back(makePunchDevice(n, rng));
    }
    site.devices.push_back(makeController(0, 14, "CoreStation 40"));
    site.devices.push_back(makeController(1, 6, "Secure I/O 2"));
    addPeopleDetails(site, options.seed);

    // Rounded to whole seconds and at least one, so 0.5 hours gives 1,800,000 ms and 0 hours gives
    // 1,000. Event times then run from the window's start to one second before now_ms.
    const int64_t window_ms = std::max<int64_t>(
        1000, static_cast<int64_t>(std::llround(options.window_hours * 3600.0)) * 1000);
    const int64_t window_s = window_ms / 1000;
    const int64_t start_ms = site.now_ms - window_s * 1000;
    const int user_count = static_cast<int>(site.users.size());
    auto randomTime = [&] { return start_ms + static_cast<int64_t>(rng.below(window_s)) * 1000; };
    auto randomUser = [&] {
        // The administrator is picked only when there is no other user, and then without a draw.
        return user_count > 1 ? 1 + static_cast<int>(rng.below(user_count - 1)) : 0;
    };

    for (size_t di = 0; di < site.devices.size(); ++di) {
        const Device& device = site.devices[di];
        const int d = static_cast<int>(di);
        int enabled_keys = 0;
        for (const auto& key : device.tna_keys) {
            enabled_keys += key.enabled ? 1 : 0;
        }
        const int punches = device.punch ? options.events_per_device : 0;
        const int model_code = punchCodeOf(device);
        for (int i = 0; i < punches; ++i) {
            Event event;
            event.datetime_ms = randomTime();
            event.device = d;
            event.user = rng.chance(2) ? -1 : randomUser();
            const uint64_t kind = rng.below(10);
            // Eight in ten punches use the model's own code, and the other two kinds are one in
            // ten each.
            event.type_code = kind < 8 ? model_code : kind == 8 ? 4097 : 4102;
            if (device.tna_mode == "4") {
                event.tna_key = static_cast<int16_t>(std::stoi(device.tna_fixed_code));
            } else if (enabled_keys > 0 && device.tna_mode != "0" && !rng.chance(15)) {
                // The count can serve as a key range because the enabled keys are the first slots:
                // three enabled give keys 1 to 3. About 15% of these punches carry no key.
                event.tna_key = static_cast<int16_t>(1 + rng.below(enabled_keys));
            }
            site.events.push_back(event);
        }
        // A tenth of the punches, rounded up: 25 punches add 3 other events and 0 add none. A
        // controller rounds down instead but gets at least one.
        const int others =
            device.punch ? (punches + 9) / 10 : std::max(1, options.events_per_device / 10);
        for (int i = 0; i < others; ++i) {
            Event event;
            event.datetime_ms = randomTime();
            event.device = d;
            switch (rng.below(5)) {
            case 0:
                event.type_code = 4358; // card not accepted
                event.user = rng.chance(50) ? randomUser() : -1;
                break;
            case 1:
                event.type_code = 5121; // finger not identified
                break;
            case 2:
                event.type_code = 6400; // access denied to a known user
                event.user = randomUser();
                break;
            case 3:
                event.type_code = 20480;
                break;
            default:
                event.type_code = 20736;
                break;
            }
            site.events.push_back(event);
        }
    }

    // Ids grow with time as the server stores the events.
    std::stable_sort(site.events.begin(), site.events.end(),
                     [](const Event& a, const Event& b) { return a.datetime_ms < b.datetime_ms; });
    for (size_t i = 0; i < site.events.size(); ++i) {
        Event& event = site.events[i];
        event.id = static_cast<int64_t>(i) + 1;
        event.server_datetime_ms =
            event.datetime_ms + 1000 * static_cast<int64_t>(1 + rng.below(3));
        // The event's second fills the upper digits and the id the lower nine, so second
        // 1772352900 with id 42 gives 1772352900000000042. Hints stay unique and ordered like the
        // ids while ids are below 1,000,000,000.
        event.hint = static_cast<uint64_t>(event.datetime_ms / 1000) * 1000000000ULL +
                     static_cast<uint64_t>(event.id);
    }
    // Must follow the numbering, since index() sorts by time and then id.
    site.index();
    return site;
}

// Leaves id, server time and hint at 0 in the returned event. When nothing can be made, it returns
// nothing and state_ doesn't move.
std::optional<Event> LivePunches::next(const Site& site, int64_t at_ms) {
    std::vector<int> devices;
    for (size_t i = 0; i < site.devices.size(); ++i) {
        if (site.devices[i].punch && !site.devices[i].key_map.empty()) {
            devices.push_back(static_cast<int>(i));
        }
    }
    // Index 0 is never chosen as the user, so at least two users are needed.
    if (devices.empty() || site.users.size() < 2) {
        return std::nullopt;
    }
    Random rng(state_);
    // The first output becomes the next call's seed, so the number of draws made below doesn't
    // affect later calls.
    state_ = rng.next();
    Event event;
    event.datetime_ms = at_ms;
    event.device = devices[rng.below(devices.size())];
    const Device& device = site.devices[static_cast<size_t>(event.device)];
    event.user = 1 + static_cast<int>(rng.below(site.users.size() - 1));
    event.type_code = punchCodeOf(device);
    auto key = device.key_map.begin();
    // Each map entry is equally likely, "no key" included. With entries 0, 1 and 2, a draw of 0
    // gives tna_key -1 and a draw of 2 gives key 2.
    std::advance(key, static_cast<long>(rng.below(device.key_map.size())));
    event.tna_key = key->first == 0 ? int16_t{-1} : static_cast<int16_t>(key->first);
    return event;
}

} // namespace quillmere::bs2sim
