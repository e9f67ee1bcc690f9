#pragma once

// The way of a punch from the server to the attendance table: every event of a device within the
// read window, each made ready to record (its local date-time, its user), then mapped to the
// clock type and zone of its device's T&A key, then recorded.

#include "core/attendance/attendance_table.h"
#include "core/attendance/punch_source.h"
#include "core/base/time.h"
#include "core/settings/report_settings.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillmere {

// The number of events one event search asks for.
inline constexpr int kEventsPerSearch = 5000;

// One punch as read, ready to be mapped and recorded.
struct ReadPunch {
    std::string userid;    // empty for an event without user data
    std::string name;      //
    std::string group;     // name of the user's group
    std::string date_time; // "yyyy-mm-dd hh:nn:ss" in the computer's local time
    std::string device_id; // the event's own "device_id"
    std::int32_t tna_key = 0;
    Moment when{};                // the event's date-time
    std::optional<Moment> stored; // when the server stored it, when it says
};

// Appends the event read into a page made ready to record, copying its texts; false when it
// cannot be (it has no local date-time): such an event is left out.
bool appendPunch(const PunchRecord& event, std::vector<ReadPunch>& punches);

// Punches held until they are fed, compactly: the texts of all of them side by side in one
// buffer, and per punch their lengths, the T&A key and the local wall time as a number.
class PunchBatch {
public:
    struct Punch {
        std::string_view userid, name, group, device_id;
        std::int32_t tna_key = 0;
        Moment local_wall; // see PunchRecord::local_wall
        Moment when;       // see PunchRecord::when
    };

    // The event made ready to record, its texts copied; false when it cannot be (it has no
    // local date-time), as with appendPunch.
    bool add(const PunchRecord& event);
    std::size_t size() const { return punches_.size(); }
    bool empty() const { return punches_.empty(); }
    // Drops the punches, keeping the room.
    void clear() {
        punches_.clear();
        texts_.clear();
    }
    Punch operator[](std::size_t i) const;

private:
    struct Stored {
        std::size_t at = 0; // where its texts start in texts_
        std::uint32_t userid = 0, name = 0, group = 0, device_id = 0; // their lengths
        std::int32_t tna_key = 0;
        std::int64_t wall_ms = 0;
        std::int64_t when_ms = 0;
    };
    std::vector<Stored> punches_;
    std::string texts_;
};

// What reading one device's window gave.
struct DeviceWindowRead {
    std::vector<ReadPunch> punches; // in the order the server sent them, each event once
    PunchBatch batch;               // the same, instead, when the read was asked for a batch
    std::size_t searches = 0;       // event search requests made
    std::size_t events = 0;         // distinct events read
    std::size_t skipped = 0;        // event rows that could not be read, left out
    bool cancelled = false;         // stopped before the window was read to its end
};

// How one device's window is read.
struct DeviceWindowOptions {
    std::string_view device_name; // named in the messages, after the device id
    // The most event searches (pages) the window may take; 0: the default of
    // ReportSettings::max_pages.
    int max_pages = 0;
    // The punches go to DeviceWindowRead::batch instead of `punches`.
    bool batch = false;
    // Where the replies are read: a page kept across windows (one per reading thread) lends its
    // room to the next reply; nullptr: a page of the read's own.
    PunchPage* page = nullptr;
    // With `batch`, told of the batch after each page's punches were added to it, and whenever
    // it has grown by a page's worth of punches within a longer page: it may feed them and clear
    // it, so that a window's punches are not all held until its end.
    std::function<void(PunchBatch& batch)> on_page;
};

// "Error getEvents: device <id> "<name>": <detail>".
std::string getEventsError(std::string_view device_id, std::string_view device_name,
                           std::string_view detail);

// Reads every event of the device within the window, asking for kEventsPerSearch events at a
// time, oldest first: while a reply comes back full, the next search starts again from the
// date-time of its last (newest) event, and events already read are dropped. An event already
// read is one with the same id, date-time and device: ids start again at 1 in every month of a
// server that keeps a log table per month, so the id alone does not tell two events apart. Without
// `until` the search means "strictly after", so it starts 1 ms before that date-time; with `until`
// it is an inclusive range and starts at it. The first search sends `from` and `until` as given.
//
// The paging must advance: a full page that brings no new event and does not move the newest
// date-time (more events at one moment than a search returns, or a server that sends again what
// was read), or a window that needs more than `options.max_pages` searches, stops the device
// with an "Error getEvents" naming it and the cause, so a server cannot make the run endless.
// Rows that cannot be read, and events whose date-time does not convert, are left out and
// counted in `skipped`.
//
// Raises Error("Error getEvents: device ...: <server message> (code C)") when the source refuses
// a search, the same with the source's reason when an answer is not a list of events, and the
// source's other errors (transport, HTTP status, deadline) as they come. Stops between searches
// when `stop` is requested.
DeviceWindowRead readDeviceWindow(PunchSource& source, std::string_view device_id,
                                  const std::vector<std::int32_t>& event_types,
                                  std::string_view from, std::string_view until,
                                  const std::stop_token& stop = {},
                                  const DeviceWindowOptions& options = {});

// The connections a report's searches go over, shared by more readers than connections: a
// search borrows a source for its request and reply only and gives it back before the reply is
// read, so another reader's search goes out on that connection while this reply is read.
class SearchConnections {
public:
    // The sources, each with its own connection; at least one.
    explicit SearchConnections(std::vector<std::unique_ptr<PunchSource>> sources);
    ~SearchConnections();
    SearchConnections(const SearchConnections&) = delete;
    SearchConnections& operator=(const SearchConnections&) = delete;

    // A source lent until the lease ends.
    class Lease {
    public:
        Lease(SearchConnections& owner, PunchSource& client) : owner_(&owner), client_(&client) {}
        Lease(Lease&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), client_(other.client_) {}
        Lease& operator=(Lease&&) = delete;
        ~Lease() {
            if (owner_ != nullptr) {
                owner_->giveBack(*client_);
            }
        }
        PunchSource& client() const { return *client_; }

    private:
        SearchConnections* owner_;
        PunchSource* client_;
    };

    // Waits for a free source; nullopt when `stop` is requested first.
    std::optional<Lease> borrow(const std::stop_token& stop);

private:
    void giveBack(PunchSource& client);

    std::vector<std::unique_ptr<PunchSource>> clients_;
    std::mutex mutex_;
    std::condition_variable_any returned_;
    std::vector<PunchSource*> free_;
};

// readDeviceWindow with every search over a connection borrowed from `connections` for its
// request and reply; the reply is read after the connection is given back. The same searches,
// events, checks and messages.
DeviceWindowRead readDeviceWindow(SearchConnections& connections, std::string_view device_id,
                                  const std::vector<std::int32_t>& event_types,
                                  std::string_view from, std::string_view until,
                                  const std::stop_token& stop, const DeviceWindowOptions& options);

// How a window of events of several devices is read.
struct EventWindowOptions {
    // The most event searches (pages); 0: the default of ReportSettings::max_pages.
    int max_pages = 0;
    // The message an error of the read is raised with, given its cause; empty:
    // "Error getEvents: <cause>".
    std::function<std::string(std::string_view detail)> error;
    // Asked once for every new event; false leaves it out (it is neither a punch nor skipped).
    // Empty: every event is taken.
    std::function<bool(const PunchRecord& event, Moment when)> accept;
    // The punches go to DeviceWindowRead::batch instead of `punches`.
    bool batch = false;
    // As DeviceWindowOptions::page and on_page.
    PunchPage* page = nullptr;
    std::function<void(PunchBatch& batch)> on_page;
};

// readDeviceWindow for the events of any of `device_ids`, in one event search per page (the
// device-list condition), paged, limited and checked in the same way; `options.error` names
// what was read in the messages.
DeviceWindowRead readEventWindow(PunchSource& source, const std::vector<std::string>& device_ids,
                                 const std::vector<std::int32_t>& event_types, std::string_view from,
                                 std::string_view until, const std::stop_token& stop,
                                 const EventWindowOptions& options);

// readEventWindow with every search over a connection borrowed from `connections`, as the
// readDeviceWindow that borrows.
DeviceWindowRead readEventWindow(SearchConnections& connections,
                                 const std::vector<std::string>& device_ids,
                                 const std::vector<std::int32_t>& event_types, std::string_view from,
                                 std::string_view until, const std::stop_token& stop,
                                 const EventWindowOptions& options);

// The clock type and zone of a T&A key of a device.
struct KeyMapping {
    std::string clock_type; // "in", "out", "count"
    std::string zone;       // zone full name, or empty
};

// The stored clock type and zone of every (device, key) a run meets, looked up once per pair.
class TnaKeyMap {
public:
    // The clock type and zone of a device's key; nullopt (or an Error) when its punches are not
    // recorded.
    using Lookup =
        std::function<std::optional<KeyMapping>(const std::string& device_id, std::int32_t key)>;
    explicit TnaKeyMap(Lookup lookup);
    // The keys of the settings, which must outlive the map.
    explicit TnaKeyMap(const ReportSettings& settings);

    // The mapping, or nullptr when punches of that key are not recorded: the key has no clock
    // type, or its settings could not be read.
    const KeyMapping* lookup(std::string_view device_id, std::int32_t key);

    // (device, key) pairs looked up so far.
    std::size_t lookups() const { return lookups_; }

private:
    using Keys = std::unordered_map<std::int32_t, std::optional<KeyMapping>>;
    Lookup lookup_;
    std::unordered_map<std::string, Keys> devices_;
    std::string last_device_; // the device of the previous lookup, whose keys are `last_`
    Keys* last_ = nullptr;
    std::size_t lookups_ = 0;
};

// Told of a punch about to be recorded, with the clock type and zone it is recorded under.
using PunchObserver = std::function<void(const ReadPunch& punch, const KeyMapping& mapping)>;

// Maps and records the punches in order. A punch whose key has no clock type is dropped; an error
// while handling one punch drops that punch only. `before`, when given, is told of each punch
// just before it is recorded.
void feedPunches(AttendanceTable& table, TnaKeyMap& keys, const std::vector<ReadPunch>& punches,
                 const PunchObserver& before = {});
// The same for a batch, recorded by the table's ids of each punch's user and zone.
void feedPunches(AttendanceTable& table, TnaKeyMap& keys, const PunchBatch& punches);

} // namespace quillmere
