#pragma once

// The BioStar 2 client as the presence engine's punch source: the login with the stored
// connection, the device list, the event searches (the reply read straight into the engine's
// records) and the event stream (the WebSocket, then "events/start").

#include "core/attendance/punch_source.h"
#include "core/base/error.h"
#include "core/biostar/biostar_client.h"
#include "core/biostar/records.h"
#include "core/settings/report_settings.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// The engine's record of an event read into an event page; its texts view into the page.
PunchRecord punchRecordOf(const EventPunch& event);
// The engine's record of a device, its T&A keys in list order.
PunchDevice punchDeviceOf(const DeviceRecord& device);
// The engine's answer of a refused call: its verdict Refused, with the server's code and message.
SourceAnswer refusedAnswer(const ServerRefusal& refusal);
// Where a BioStar 2 event search reply is received and read (readEventReply): its text and the
// room the reader needs, kept from search to search.
class EventReplyRoom : public ReplyRoom {
public:
    SourceAnswer read(PunchPage& page) override;
    void reuse() override { reply.reuse(); }
    void clear() override { reply.clear(); }

    // The room of `page`, made when it has none of this kind.
    static EventReplyRoom& of(PunchPage& page);

    EventPage reply;
};

// Makes `client` hold the password for its logins only, read with `login` for each login that
// needs it (a renewal after a 401 too) and wiped afterwards.
void holdPasswordForLogins(BioStarClient& client, const LoginReader& login);

class BioStarPunchSource : public PunchSource {
public:
    // `login` is asked for the login at every login (a front end gives storedLoginReader, so a
    // login refused for a stored password that is then mended succeeds at the next try).
    // Over a client of the caller's (the desktop's shared client, whose session stays after a
    // run), which must outlive the source.
    BioStarPunchSource(BioStarClient& client, LoginReader login);
    // Over a client of its own.
    BioStarPunchSource(BioStarClient&& client, LoginReader login);
    ~BioStarPunchSource() override;

    SourceAnswer logIn() override;
    SourceAnswer devices(std::vector<PunchDevice>& devices) override;
    std::unique_ptr<PunchSource> withSameSession() const override;
    bool hasSession() const override;
    void setDeadline(std::optional<DeadlineClock::time_point> deadline,
                     const std::string& message) override;
    void setStop(const std::stop_token& stop) override;
    void fetchPunches(PunchPage& page, const PunchQuery& query) override;
    std::unique_ptr<PushedEvents> pushedEvents(const PushOptions& options) const override;

    BioStarClient& client() { return *client_; }

private:
    std::unique_ptr<BioStarClient> own_;
    BioStarClient* client_;
    LoginReader login_;
};

} // namespace quillmere
