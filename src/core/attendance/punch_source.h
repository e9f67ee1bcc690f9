#pragma once

// Where the presence engine gets its punches: the server's devices with their T&A keys, the
// events of a window of devices page by page, and the server's push of events as they happen.
// The report run, the punch feed, the live session and the live runner use this interface only;
// the BioStar 2 client is one implementation (src/adapters), recorded replies another.
//
// Threads. One source is used by one thread at a time. withSameSession gives another source over
// a connection of its own carrying the same login, for another thread. A page's reply is read
// (PunchPage::read) without its source, so the connection may carry the next search meanwhile.

#include "core/base/time.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// One event of a page as the engine takes it. The texts view into the page's reply and stay
// valid until the page is searched into again or cleared.
struct PunchRecord {
    std::int32_t id = 0;
    std::int32_t tna_key = 0;    // the T&A key pressed; 0 when none
    std::optional<std::int32_t> event_type; // the event's type; empty when it does not say
    Moment when;                 // the event's date-time
    std::optional<Moment> stored; // when the server stored it; empty when it does not say
    std::string_view device_id;  // the event's own device
    std::string_view user_id;    // empty for an event without user data
    std::string_view user_name;  //
    std::string_view group_name; // the name of the user's group
    // The moment's wall time in the computer's local time, held as a moment whose UTC fields are
    // that wall time. Empty when it cannot be written in the device's or the local zone: such an
    // event is left out of the list and counted as skipped.
    std::optional<Moment> local_wall;
};

// One T&A (function) key of a device.
struct PunchKey {
    std::int32_t key = 0; // the number punches carry
    std::string label;
    bool enabled = false;
};

// One device of the server.
struct PunchDevice {
    std::string id;
    std::string name;
    std::vector<PunchKey> keys;
};

// The server's verdict on one request.
struct SourceAnswer {
    enum class Verdict {
        Accepted,  // the answer holds what was asked for
        Refused,   // the server said no: `code` and `message` are its own
        NotEvents, // an event search answer that is no list of events: `message` says why
    };
    Verdict verdict = Verdict::Accepted;
    std::string code;
    std::string message;

    bool accepted() const { return verdict == Verdict::Accepted; }
};

// A refusal as the run's messages show it: "<message> (code C)", or "code C" without a message.
std::string refusalText(const SourceAnswer& answer);

// One event search: the events of any of `device_ids` whose event type is one of `event_types`,
// oldest first, at most `limit` of them. From `from` on ("strictly after" without `until`; an
// inclusive range up to `until` with it); both ISO 8601.
struct PunchQuery {
    std::string_view from;
    std::string_view until;
    std::span<const std::string> device_ids;
    std::span<const std::int32_t> event_types;
    int limit = 0;
};

struct PunchPage;

// Where a source receives one reply, kept in a page from search to search so that its room is
// reserved once per reading thread. Made by the source at its first search into the page.
class ReplyRoom {
public:
    virtual ~ReplyRoom() = default;
    // Reads the reply last received into `page`'s rows (kept or handed). Raises Error when the
    // reply cannot be read at all.
    virtual SourceAnswer read(PunchPage& page) = 0;
    // Drops the reply, keeping its room for the next one.
    virtual void reuse() = 0;
    // Drops the reply and its room.
    virtual void clear() = 0;
};

// The events of one event search answer.
struct PunchPage {
    std::vector<PunchRecord> events; // the rows that can be read, in the order sent
    std::size_t skipped = 0;         // rows that cannot be read
    // What is wrong with the last row when it could not be read ("whose id is not a whole
    // number", ...); nullptr when it could, or there are no rows.
    const char* last_row_fault = nullptr;
    // When set, each row that can be read is handed here as soon as it is read, instead of being
    // kept in `events`; `handed` counts them. An answer that fails, or is not accepted, may have
    // handed rows before that was known: whoever sets this drops what it took from such a reply.
    std::function<void(const PunchRecord&)> on_event;
    std::size_t handed = 0;
    std::unique_ptr<ReplyRoom> room;

    // The rows that can be read, kept or handed.
    std::size_t rows() const { return on_event ? handed : events.size(); }
    // Reads the reply the last search received (see ReplyRoom::read).
    SourceAnswer read();
    void clear();
    // The same, keeping the room of the reply and of the events for the next page.
    void reuse();
    // Drops the rows and their counts, keeping the reply.
    void dropRows();
};

// An event the server pushed: its device, date-time and event type, each empty when the event
// does not say it in a readable form.
struct PushedEvent {
    std::string device_id;
    std::optional<Moment> when;
    std::optional<std::int32_t> event_type;
};

// How the push of events is reached.
struct PushOptions {
    std::string url; // empty: the one of the source's own address
    std::size_t max_frame_bytes = std::size_t{1} << 20;
    std::chrono::milliseconds idle_timeout{std::chrono::seconds(30)};
};

// The server's push of events, over a connection of its own.
class PushedEvents {
public:
    virtual ~PushedEvents() = default;
    // Opens the push and asks the server to start it; raises Error saying why it could not.
    virtual void open(const std::stop_token& stop) = 0;
    // Waits for the next message: the event it holds, nullopt for one that holds none. Raises
    // Error when the push ends or drops, and at `stop`.
    virtual std::optional<PushedEvent> next(const std::stop_token& stop) = 0;
    // Whether the last open failed because the server refused the push (rather than being out
    // of reach).
    virtual bool refused() const = 0;
};

class PunchSource {
public:
    using DeadlineClock = std::chrono::steady_clock;

    virtual ~PunchSource() = default;

    // Logs in with the connection the source was made with. Raises Error for a login refused
    // outright, and the transport's errors.
    virtual SourceAnswer logIn() = 0;
    // The server's devices, in the server's order, appended to `devices` when accepted.
    virtual SourceAnswer devices(std::vector<PunchDevice>& devices) = 0;
    // A new source carrying this one's login (no new login) over a connection of its own, with
    // the same deadline.
    virtual std::unique_ptr<PunchSource> withSameSession() const = 0;
    // Whether a login gave this source a session.
    virtual bool hasSession() const = 0;
    // No request runs past `deadline`; one at or after it fails with Error(message). nullopt:
    // no deadline.
    virtual void setDeadline(std::optional<DeadlineClock::time_point> deadline,
                             const std::string& message) = 0;
    void clearDeadline() { setDeadline(std::nullopt, {}); }
    // Once `stop` is requested, a request under way is abandoned and raises Error of kind
    // cancelled; kept by withSameSession. A default token: no stop. A source whose requests
    // cannot be abandoned ignores it (its run still stops between requests).
    virtual void setStop(const std::stop_token& /*stop*/) {}

    // The first half of an event search: the request, its answer left in `page` for
    // PunchPage::read. The page's previous reply and events are dropped first; on an error
    // (transport, status, session, deadline) the page is cleared and the error raised.
    virtual void fetchPunches(PunchPage& page, const PunchQuery& query) = 0;
    // Both halves.
    SourceAnswer searchPunches(PunchPage& page, const PunchQuery& query);

    // The server's push of events with this source's login.
    virtual std::unique_ptr<PushedEvents> pushedEvents(const PushOptions& options) const = 0;
};

// A deadline on a source for as long as the scope lives, taken off again at its end (a source
// shared with the desktop lives on after a run).
class DeadlineScope {
public:
    DeadlineScope(PunchSource& source, PunchSource::DeadlineClock::time_point deadline,
                  const std::string& message)
        : source_(source) {
        source_.setDeadline(deadline, message);
    }
    ~DeadlineScope() { source_.clearDeadline(); }
    DeadlineScope(const DeadlineScope&) = delete;
    DeadlineScope& operator=(const DeadlineScope&) = delete;

private:
    PunchSource& source_;
};

// A stop on a source for as long as the scope lives, taken off again at its end.
class SourceStopScope {
public:
    SourceStopScope(PunchSource& source, const std::stop_token& stop) : source_(source) {
        source_.setStop(stop);
    }
    ~SourceStopScope() { source_.setStop({}); }
    SourceStopScope(const SourceStopScope&) = delete;
    SourceStopScope& operator=(const SourceStopScope&) = delete;

private:
    PunchSource& source_;
};

} // namespace quillmere
