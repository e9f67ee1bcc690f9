// The event stream's client against the simulator's stream over real sockets on loopback: the
// session frame and events/start, a pushed punch as the event search writes it, refusals, TLS
// trusted as by the HTTP transport, the frame cap, a drop, and a stop that ends a wait at once.

#include "bs2sim/replies.h"
#include "bs2sim/server.h"
#include "bs2sim/tls_identity.h"
#include "core/base/json.h"
#include "core/biostar/biostar_client.h"
#include "core/biostar/event_stream.h"
#include "error_of.h"

#include <chrono>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

namespace quillmere {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A running simulator, a client logged in to it, and the options a stream needs to reach it. The
// pin and both URLs are read from the server once it has started, and the login comes before any
// stream is opened, because a stream presents the client's session id. `server` is declared before
// `client`, so the client is destroyed first, while its server still exists.
struct Streaming {
    explicit Streaming(bool https = false)
        : server(bs2sim::generateSite({.seed = 3, .devices = 2, .users = 4,
                                       .events_per_device = 5})) {
        server.start({.https = https, .stream = true});
        TransportOptions trust;
        trust.pinned_public_key = server.pin();
        client = BioStarClient(trust);
        client.logIn(server.apiUrl(), "admin", "admin", "");
    }
    // The trust settings come from the client, so a stream checks the same pinned key as the
    // client's HTTP calls. The result is a fresh object that a test can alter without changing the
    // client.
    EventStreamOptions options() const {
        EventStreamOptions o;
        o.url = server.streamUrl();
        o.transport = client.transportOptions();
        return o;
    }
    // The frame the stream sends for an event: its row as the event search writes it.
    std::string frameOf(const bs2sim::Event& event) const {
        std::string frame = "{\"Event\":";
        server.readSite([&](const bs2sim::Site& site) {
            bs2sim::EventRenderer(site).appendRow(frame, event);
        });
        return frame + "}";
    }
    // Opens a stream with the client's session and starts the push.
    void openStarted(EventStream& stream) {
        // The session goes out on the stream first, then events/start goes over HTTP for the same
        // session. An ASSERT that fails in here returns from this helper alone; the calling test
        // carries on with the failure recorded.
        stream.open(client.bs_session_id, {});
        ASSERT_NO_THROW(client.startEvents());
        // The push goes to streams whose session frame the server has read.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Reading the session frame happens on the server's side at its own pace, so its count is
        // polled. The deadline turns a frame that is never read into a failure instead of a hang.
        while (server.streams() == 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_GT(server.streams(), 0u) << "the server never read the stream's session frame";
    }

    bs2sim::Server server;
    BioStarClient client;
};

TEST(EventStream, UrlOfTheApiBaseUrl) {
    // The scheme maps http to ws and https to wss, host and port stay as they are (brackets of an
    // IPv6 address included), and the path /api/ becomes /wsapi. A scheme other than these two
    // gives an empty string.
    EXPECT_EQ(eventStreamUrl("http://127.0.0.1:8080/api/"), "ws://127.0.0.1:8080/wsapi");
    EXPECT_EQ(eventStreamUrl("https://[::1]:443/api/"), "wss://[::1]:443/wsapi");
    EXPECT_EQ(eventStreamUrl("ftp://host/api/"), "");
}

TEST(EventStream, PushesEachNewPunchAsTheEventSearchWritesIt) {
    Streaming sim;
    EventStream stream(sim.options());
    sim.openStarted(stream);
    // Both punches are made before the first read, so the second frame has to wait its turn:
    // `next` must hand them out one at a time and in the order they were added.
    const std::optional<bs2sim::Event> first = sim.server.addLivePunch(1'900'000'000'000);
    const std::optional<bs2sim::Event> second = sim.server.addLivePunch(1'900'000'001'000);
    ASSERT_TRUE(first && second);
    const std::string frame = stream.next({});
    EXPECT_EQ(frame, sim.frameOf(*first));
    EXPECT_TRUE(streamedEvent(frame));
    EXPECT_EQ(stream.next({}), sim.frameOf(*second));
    // Valid JSON without an "Event" member is not an event, which is how a reader tells other
    // frames apart.
    EXPECT_FALSE(streamedEvent("{\"Response\":{}}"));
    // The upgrade is recorded as a request of its own.
    bool upgraded = false;
    for (const auto& request : sim.server.requests()) {
        upgraded = upgraded || (request.path == "/wsapi" && request.status == 101);
    }
    EXPECT_TRUE(upgraded);
}

// A member that cannot be read costs only its own field: the frame still counts as an event and
// the other fields are filled. Codes and ids may come as texts or as numbers, so the id 7 is read
// as "7". The code 99999999999 is above 2147483647, the largest 32-bit value, and gives no type
// rather than a truncated one.
TEST(EventStream, AFrameSaysItsEventsDeviceTimeAndTypeOrNothingOfWhatItCannotRead) {
    struct Case {
        const char* what;
        std::string frame;
        std::string device;
        bool when;
        std::optional<std::int32_t> type;
    };
    const std::vector<Case> cases{
        {"all three",
         R"({"Event":{"device_id":{"id":"541531001"},"datetime":"2027-01-01T08:00:00Z",)"
         R"("event_type_id":{"code":"28416"}}})",
         "541531001", true, 28416},
        {"a number for a code", R"({"Event":{"event_type_id":{"code":4865}}})", "", false, 4865},
        {"a code that is no number", R"({"Event":{"event_type_id":{"code":"fire"}}})", "", false,
         std::nullopt},
        {"a code beyond 32 bits", R"({"Event":{"event_type_id":{"code":"99999999999"}}})", "",
         false, std::nullopt},
        {"no type", R"({"Event":{"device_id":{"id":7}}})", "7", false, std::nullopt},
    };
    for (const Case& each : cases) {
        const std::optional<StreamedEvent> seen = streamedEvent(each.frame);
        ASSERT_TRUE(seen) << each.what;
        EXPECT_EQ(seen->device_id, each.device) << each.what;
        EXPECT_EQ(seen->when.has_value(), each.when) << each.what;
        EXPECT_EQ(seen->event_type, each.type) << each.what;
    }
}

// `refused` is true when the server answered the upgrade with an HTTP status, and false when the
// URL itself was rejected. The message alone would leave a caller to parse text to tell the two
// apart.
TEST(EventStream, RefusalsSayWhy) {
    Streaming sim;
    struct Case {
        const char* name;
        std::string url;
        std::string fault;
        std::string message;
        bool refused;
    };
    const std::string rest = "ws://127.0.0.1:" + std::to_string(sim.server.port()) + "/wsapi";
    const std::vector<Case> cases = {
        // The REST port does not upgrade: a server without the stream.
        {"NoStreamThere", rest, "", "The server refused the event stream: HTTP 404", true},
        {"RefusedByFault", sim.server.streamUrl(), "wsapi=status:503",
         "The server refused the event stream: HTTP 503", true},
        {"NotWebSocket", "http://127.0.0.1/wsapi", "",
         "The event stream's URL is not ws:// or wss://: http://127.0.0.1/wsapi", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults stay set on the shared server, so each case starts by clearing them and does not
        // depend on its place in the table.
        sim.server.clearFaults();
        if (!c.fault.empty()) {
            sim.server.setFault(c.fault);
        }
        EventStreamOptions options = sim.options();
        options.url = c.url;
        EventStream stream(options);
        EXPECT_EQ(errorOf([&] { stream.open(sim.client.bs_session_id, {}); }), c.message);
        EXPECT_EQ(stream.refused(), c.refused);
    }
}

TEST(EventStream, UnknownSessionIsClosed) {
    Streaming sim;
    EventStream stream(sim.options());
    // `open` succeeds even with a session the server does not know, since the upgrade comes before
    // the session is judged. The refusal arrives as a close, and the first `next` reports it with
    // the server's reason.
    stream.open("0123456789abcdef0123456789abcdef", {});
    EXPECT_EQ(errorOf([&] { stream.next({}); }),
              "The server closed the event stream: Unknown session");
    EXPECT_EQ(sim.server.streams(), 0u);
}

TEST(EventStream, DroppedAfterAFrameAndFramesOverTheLimitEndIt) {
    Streaming sim;
    // The fault lets one frame through and then drops the connection, once. Without times:1 the
    // capped stream opened below could be dropped too, and its error would not be about the frame
    // size.
    sim.server.setFault("wsapi/frames=after:1,drop,times:1");
    EventStream stream(sim.options());
    sim.openStarted(stream);
    sim.server.addLivePunch(1'900'000'000'000);
    EXPECT_TRUE(streamedEvent(stream.next({})));
    sim.server.addLivePunch(1'900'000'001'000);
    EXPECT_THAT(errorOf([&] { stream.next({}); }), StartsWith("The event stream dropped: "));

    EventStreamOptions small = sim.options();
    // An event's frame is longer than 64 bytes, so the first punch already breaks the limit.
    small.max_frame_bytes = 64;
    EventStream capped(small);
    sim.openStarted(capped);
    sim.server.addLivePunch(1'900'000'002'000);
    EXPECT_EQ(errorOf([&] { capped.next({}); }),
              "A frame of the event stream is larger than the limit of 64 bytes");
}

TEST(EventStream, StopEndsAWaitAtOnce) {
    Streaming sim;
    EventStream stream(sim.options());
    sim.openStarted(stream);
    std::stop_source stop;
    // No punch is ever added, so only the stop can end the wait. `stop` is declared before the
    // thread that uses it, and the jthread joins on leaving the test, so the captured reference
    // stays valid. If the stop came before `next` began waiting, the token would already be set
    // and the result would be the same.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(errorOf([&] { stream.next(stop.get_token()); }), "Cancelled");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(EventStream, TlsIsTrustedAsForHttp) {
    Streaming sim(true);
    ASSERT_THAT(sim.server.streamUrl(), StartsWith("wss://"));
    {
        EventStream stream(sim.options()); // the server's pin
        sim.openStarted(stream);
        sim.server.addLivePunch(1'900'000'000'000);
        EXPECT_TRUE(streamedEvent(stream.next({})));
    }
    // The pin of a newly generated identity is well formed but belongs to another key, so the
    // mismatch itself is tested and not the parsing of a pin.
    const std::string other_pin =
        bs2sim::publicKeyPin(bs2sim::generateTlsIdentity().certificate_pem);
    struct Case {
        const char* name;
        std::string pins;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"OtherKey", other_pin,
         "The event stream cannot be opened (TLS): the server's public key does not match the "
         "pinned key"},
        {"NoPinSelfSigned", "", "The event stream cannot be opened (TLS): "},
    };
    // With no pin the certificate is judged in the ordinary way, and a self-signed one fails. That
    // message is compared by its beginning only, because the rest is the detail of the failure.
    // The session id must not appear in either message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The login and the stream above left requests behind; they are cleared so that an empty
        // list proves this case sent none.
        sim.server.clearRequests();
        EventStreamOptions options = sim.options();
        options.transport.pinned_public_key = c.pins;
        EventStream stream(options);
        const std::string message = errorOf([&] { stream.open(sim.client.bs_session_id, {}); });
        EXPECT_THAT(message, StartsWith(c.message));
        EXPECT_THAT(message, ::testing::Not(HasSubstr(sim.client.bs_session_id)));
        // Refused before the upgrade: the server saw no request.
        EXPECT_TRUE(sim.server.requests().empty());
    }
}

} // namespace
} // namespace quillmere
