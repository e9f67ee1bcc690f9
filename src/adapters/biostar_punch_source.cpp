// The BioStar 2 client behind the presence engine's punch source.

#include "adapters/biostar_punch_source.h"

#include "core/base/error.h"
#include "core/base/secrets.h"
#include "core/base/text.h"
#include "core/biostar/event_stream.h"
#include "core/biostar/request_text.h"

#include <exception>
#include <utility>

namespace quillmere {

namespace {

// The event stream of a session: the WebSocket opened with the session, then "events/start".
class BioStarPushedEvents : public PushedEvents {
public:
    // The options are built from the member client_, since the parameter has already been moved
    // from.
    BioStarPushedEvents(BioStarClient client, const PushOptions& options)
        : client_(std::move(client)), stream_(streamOptions(client_, options)) {}

    void open(const std::stop_token& stop) override {
        // Cleared first, so that a failure to open the socket on a later attempt is not taken for
        // an unanswered start.
        starting_ = false;
        stream_.open(client_.bs_session_id, stop);
        // The start is bounded like the opening: a server that does not answer it is one
        // without a stream.
        starting_ = true;
        // The division drops fractions: a limit of 2500 ms is reported as 2 s.
        const auto limit = client_.transportOptions().connect_timeout;
        client_.setDeadline(BioStarClient::DeadlineClock::now() + limit,
                            "The server did not start the event stream within " +
                                std::to_string(limit.count() / 1000) + " s");
        // If this raises, whether by a refusal or by the deadline, starting_ stays true and
        // refused() reports it.
        raiseRefusalAs("The server refused the event stream: ",
                       [this] { client_.startEvents(); });
        starting_ = false;
    }

    std::optional<PushedEvent> next(const std::stop_token& stop) override {
        // A frame in which streamedEvent finds no event gives an empty result and no error.
        std::optional<StreamedEvent> event = streamedEvent(stream_.next(stop));
        if (!event) {
            return std::nullopt;
        }
        return PushedEvent{std::move(event->device_id), event->when, event->event_type};
    }

    // True either when the socket's opening was refused or when the start that follows it did not
    // succeed.
    bool refused() const override { return starting_ || stream_.refused(); }

private:
    // Static because it runs in the constructor's initializer list, before stream_ exists. A URL
    // in the options wins over the one derived from the client's.
    static EventStreamOptions streamOptions(const BioStarClient& client,
                                            const PushOptions& options) {
        EventStreamOptions stream;
        stream.url = options.url.empty() ? eventStreamUrl(client.url) : options.url;
        stream.transport = client.transportOptions();
        stream.max_frame_bytes = options.max_frame_bytes;
        stream.idle_timeout = options.idle_timeout;
        return stream;
    }

    // Must stay declared before stream_: members are initialized in this order, and the stream's
    // options are read from client_.
    BioStarClient client_;
    EventStream stream_;
    bool starting_ = false; // opened, the start not yet answered: a refusal when it fails
};

} // namespace

// Turns a refusal into an ordinary answer, so that callers can tell it from a failure, which is
// raised.
SourceAnswer refusedAnswer(const ServerRefusal& refusal) {
    SourceAnswer answer;
    answer.verdict = SourceAnswer::Verdict::Refused;
    answer.code = refusal.code;
    answer.message = refusal.message;
    return answer;
}

// The event's texts are views into the reply or its page's copies, so they must be copied for a
// record that outlives them.
PunchRecord punchRecordOf(const EventPunch& event) {
    PunchRecord record;
    record.id = event.id;
    record.tna_key = event.tna_key;
    record.event_type = event.event_type;
    record.when = event.when;
    record.stored = event.stored;
    record.device_id = event.device_id;
    record.user_id = event.user_id;
    record.user_name = event.user_name;
    record.group_name = event.group_name;
    record.local_wall = event.local_wall;
    return record;
}

PunchDevice punchDeviceOf(const DeviceRecord& device) {
    PunchDevice out;
    out.id = device.Id;
    out.name = device.Name;
    for (const auto& key : device.tnaKeys) {
        out.keys.push_back({key->Key, key->Name, key->Enabled});
    }
    return out;
}

// Gives the page's reply storage, reusing it from one fetch to the next. An empty room and one of
// another type both fail the cast and are replaced. The page owns the room, so the reference lasts
// only as long as the page keeps it.
EventReplyRoom& EventReplyRoom::of(PunchPage& page) {
    auto* room = dynamic_cast<EventReplyRoom*>(page.room.get());
    if (room == nullptr) {
        auto made = std::make_unique<EventReplyRoom>();
        room = made.get();
        page.room = std::move(made);
    }
    return *room;
}

// Reads the reply that fetchPunches left in this room. A refusal and a reply that is no event
// collection come back as verdicts, while other failures are raised as Error.
SourceAnswer EventReplyRoom::read(PunchPage& page) {
    page.dropRows();
    // Each row goes to the page as the reader reads it, made the engine's record.
    // A row with a text past the client's limit is left out as a row that cannot be read: its
    // texts would be copied into the engine's records.
    std::size_t too_long = 0;
    reply.on_event = [&page, &too_long](const EventPunch& event) {
        for (std::string_view text :
             {event.datetime, event.device_id, event.user_id, event.user_name, event.group_name}) {
            // One text over the limit drops the whole row, and a text of exactly the limit passes.
            if (text.size() > kMaxReplyTextBytes) {
                ++too_long;
                return;
            }
        }
        // With a handler on the page each record goes straight to it and is not kept; otherwise
        // the page collects them.
        if (page.on_event) {
            page.on_event(punchRecordOf(event));
        } else {
            page.events.push_back(punchRecordOf(event));
        }
    };
    // The callback refers to the local counter and to the page, but the reply lives on in the
    // room. The destructor takes the callback off on return and on exception, so no later read can
    // call it with dead references.
    struct Unhand {
        EventPage& reply;
        ~Unhand() { reply.on_event = nullptr; }
    } unhand{reply};
    std::string collection_fault;
    std::optional<ServerRefusal> refused;
    try {
        refused = refusalOf([&] { readEventReply(reply, collection_fault); });
    } catch (const std::exception& e) {
        page.clear();
        // The reader's messages are its own texts: nothing of the reply or the session.
        throw Error(kindOf(e, ErrorKind::protocol), e.what());
    }
    if (refused) {
        // Drops the rows collected so far; those already given to a handler cannot be taken back.
        page.events.clear();
        return refusedAnswer(*refused);
    }
    SourceAnswer answer;
    // Rows dropped for length were handed over by the reader, so they move from one count to the
    // other. If the reader skipped 2 and handed 100, of which 3 were too long, the page shows 5
    // skipped and 97 handed.
    page.skipped = reply.skipped + too_long;
    page.last_row_fault = reply.last_row_fault;
    page.handed = page.on_event ? reply.handed - too_long : 0;
    // The fault does not raise: it becomes the answer's message, with the counts above already
    // set.
    if (!collection_fault.empty()) {
        answer.verdict = SourceAnswer::Verdict::NotEvents;
        answer.message = std::move(collection_fault);
    }
    return answer;
}

void holdPasswordForLogins(BioStarClient& client, const LoginReader& login) {
    // The reader is captured by value because the client keeps the function after this call ends.
    // Each use reads the stored login again and wipes that copy of the password once it has been
    // duplicated for the client.
    client.holdPasswordForLoginsOnly([login] {
        StoredLogin stored = login();
        std::string password = stored.password;
        wipeText(stored.password);
        return password;
    });
}

// Borrows the client, which must outlive this source.
BioStarPunchSource::BioStarPunchSource(BioStarClient& client, LoginReader login)
    : client_(&client), login_(std::move(login)) {
    holdPasswordForLogins(*client_, login_);
}

// Takes the client over: client_ points into own_, so own_ has to be filled first.
BioStarPunchSource::BioStarPunchSource(BioStarClient&& client, LoginReader login)
    : own_(std::make_unique<BioStarClient>(std::move(client))), client_(own_.get()),
      login_(std::move(login)) {
    holdPasswordForLogins(*client_, login_);
}

BioStarPunchSource::~BioStarPunchSource() = default;

SourceAnswer BioStarPunchSource::logIn() {
    StoredLogin login = login_();
    // Wipes the password when the function ends, also when the login raises.
    struct Forget {
        std::string& password;
        ~Forget() { wipeText(password); }
    } forget{login.password};
    // A refused login raises "Invalid Login".
    client_->logIn(login.url, login.login_id, login.password, "");
    return {};
}

SourceAnswer BioStarPunchSource::devices(std::vector<PunchDevice>& devices) {
    DeviceList listed;
    // The refusal is checked before anything is added, so a refused list leaves the caller's
    // devices as they were. Accepted ones are appended to what is already there.
    if (const std::optional<ServerRefusal> refused =
            refusalOf([&] { client_->getDevicesList(listed); })) {
        return refusedAnswer(*refused);
    }
    for (const auto& device : listed.device) {
        devices.push_back(punchDeviceOf(*device));
    }
    return {};
}

std::unique_ptr<PunchSource> BioStarPunchSource::withSameSession() const {
    // Builds the copy through the owning constructor, so it has a client object of its own and
    // does not depend on this source's lifetime.
    return std::make_unique<BioStarPunchSource>(client_->withSameSession(), login_);
}

bool BioStarPunchSource::hasSession() const {
    return !client_->bs_session_id.empty();
}

void BioStarPunchSource::setDeadline(std::optional<DeadlineClock::time_point> deadline,
                                     const std::string& message) {
    client_->setDeadline(deadline, message);
}

void BioStarPunchSource::setStop(const std::stop_token& stop) {
    client_->setStop(stop);
}

// Only fetches: the reply is stored in the page's room, and its rows appear when
// EventReplyRoom::read is called on it.
void BioStarPunchSource::fetchPunches(PunchPage& page, const PunchQuery& query) {
    EventReplyRoom& room = EventReplyRoom::of(page);
    page.dropRows();
    const std::vector<std::string> device_ids(query.device_ids.begin(), query.device_ids.end());
    try {
        client_->fetchEventPage(room.reply, query.from, device_ids,
                                eventTypeValues(query.event_types), query.limit, query.until);
    } catch (...) {
        // Clears the page so that no part of a failed reply is left to be read, then passes the
        // same exception on.
        page.clear();
        throw;
    }
}

std::unique_ptr<PushedEvents> BioStarPunchSource::pushedEvents(const PushOptions& options) const {
    // The stream gets its own client on the same session, so the deadline it sets for its start is
    // not set on this source's client.
    return std::make_unique<BioStarPushedEvents>(client_->withSameSession(), options);
}

} // namespace quillmere
