// The failures an operator meets, each as it reaches the code above the engine: the kind that
// code decides on and the message it shows, word for word. The server's failures come from the
// simulator's faults (or, for a reply too long to hold, from the misbehaving server); the rest
// from the settings and the operator.

#include "../settings/temp_config.h"
#include "../support/hostile_server.h"
#include "../support/stored_report.h"
#include "../ui/stored_site.h"
#include "bs2sim/server.h"
#include "bs2sim/site_settings.h"
#include "core/attendance/report_run.h"
#include "core/base/error.h"
#include "core/base/text.h"
#include "core/biostar/biostar_client.h"
#include "core/biostar/event_stream.h"
#include "core/settings/connection.h"
#include "core/settings/password_codec.h"
#include "core/settings/registry.h"
#include "frontend/login_test.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using testing::HostileReply;
using testing::HostileServer;

// One device, Main Entrance, whose key 1 clocks in to the Hall; one punch of Ana's.
constexpr const char* kSite = R"({
  "now": "2026-03-01T18:00:00Z",
  "user_groups": [{"id": "1", "name": "Production"}],
  "users": [{"user_id": "2", "name": "Ana Puig", "user_group_id": "1"}],
  "zones": ["Hall"],
  "devices": [
    {"id": "541531001", "name": "Main Entrance", "device_type_id": {"id": 8, "name": "BioStation 2"},
     "keys": {"1": {"clock": "in", "zone": "Hall"}}}
  ],
  "events": [
    {"datetime": "2026-03-01T08:00:00Z", "device_id": "541531001", "user_id": "2", "event_type_id": 4865, "tna_key": 1}
  ]
})";

const std::string kDevice = "Error getEvents: device 541531001 \"Main Entrance\": ";

class Failures;

struct FailureCase {
    const char* name;
    // What goes wrong: a fault of the server, a stored setting, the operator's stop.
    std::function<void(Failures&)> arrange;
    ErrorKind kind;
    // The message as the operator sees it, "{file}" standing for the settings file; with
    // `prefix`, how it starts (the rest is libcurl's detail of the moment, such as the
    // milliseconds it waited).
    std::string message;
    bool prefix = false;
    // What the caller runs; the report run when empty.
    std::function<void(Failures&)> act = nullptr;
};

// A failing case is named by its name, not by its bytes.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class Failures : public ::testing::TestWithParam<FailureCase> {
public:
    testing::TempConfigDir config;
    std::unique_ptr<bs2sim::Server> sim;
    HostileServer hostile;
    ReportRunRequest request;
    TransportOptions transport;

    void SetUp() override {
        sim = testing::serveAndStoreSite(kSite, {.stream = true});
        request.clock_types = {"in"};
        request.from = "2026-03-01T00:00:00Z";
        request.connections = 1;
    }

    void storePassword(const std::string& password) {
        SettingsStore(settingsFolder(), true)
            .writeString(
                "bs2-password",
                encodeStoredPassword(password,
                                     utf16ToUtf8(PasswordCodec::defaultPasswordSecurityString())));
    }
    void store(const std::string& name, const std::string& value) {
        SettingsStore(settingsFolder(), true).writeString(name, value);
    }
    // The run asks the misbehaving server, whose device "1" clocks in to the Hall, with the
    // stored reply limit of `reply_mb`.
    void useHostile(int reply_mb) {
        SettingsStore registry(settingsFolder(), true);
        registry.writeString("bs2-api-url", hostile.apiUrl());
        registry.writeString("bs2-userid", HostileServer::kLoginId);
        storePassword(HostileServer::kPassword);
        registry.writeBool("device_1", true);
        registry.writeString("1_tnakey_1_url", "in");
        registry.writeString("1_tnakey_1_location_id", "Hall");
        registry.writeInteger("bs2-api-max-reply-mb", reply_mb);
        transport = transportOptionsFromSettings(registry);
    }
};

TEST_P(Failures, ReachTheCallerWithTheirKindAndTheirMessage) {
    const FailureCase& c = GetParam();
    c.arrange(*this);
    std::optional<Error> failure;
    try {
        if (c.act) {
            c.act(*this);
        } else {
            testing::runStoredReport(request, transport);
        }
    } catch (const Error& e) {
        failure = e;
    }
    ASSERT_TRUE(failure.has_value()) << "nothing failed";
    std::string message = c.message;
    if (const std::size_t at = message.find("{file}"); at != std::string::npos) {
        message.replace(at, 6, settingsFilePath().string());
    }
    EXPECT_EQ(errorKindName(failure->kind()), errorKindName(c.kind)) << failure->message();
    if (c.prefix) {
        EXPECT_TRUE(failure->message().starts_with(message)) << failure->message();
    } else {
        EXPECT_EQ(failure->message(), message);
    }
}

// The event stream the desktop's Live opens, opened as Live is switched off.
void openStreamWhileStopped(Failures& f) {
    BioStarClient client;
    client.logIn(f.sim->apiUrl(), "admin", "admin", "");
    EventStreamOptions options;
    options.url = f.sim->streamUrl();
    EventStream stream(options);
    std::stop_source stop;
    stop.request_stop();
    stream.open(client.bs_session_id, stop.get_token());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Failures,
    ::testing::Values(
        FailureCase{"AWrongPassword", [](Failures& f) { f.storePassword("not the password"); },
                    ErrorKind::authentication, "Invalid Login"},
        FailureCase{"AnUnreachableServer",
                    [](Failures& f) { f.store("bs2-api-url", "http://127.0.0.1:1/api/"); },
                    ErrorKind::network,
                    "Couldn't connect to server: Failed to connect to "
                    "127.0.0.1 port 1",
                    true},
        FailureCase{"AReplyThatIsNotJson",
                    [](Failures& f) { f.sim->setFault("events/search=notjson"); },
                    ErrorKind::protocol,
                    "The JSON document has an improper structure: missing or superfluous "
                    "commas, braces, missing keys, etc."},
        FailureCase{"AReplyCutInHalf",
                    [](Failures& f) { f.sim->setFault("events/search=truncated"); },
                    ErrorKind::protocol, "A string is opened, but never closed."},
        FailureCase{"AStatusTheClientRefuses",
                    [](Failures& f) { f.sim->setFault("events/search=status:503"); },
                    ErrorKind::protocol, "HTTPProtocolError:503"},
        FailureCase{"ASearchTheServerRefuses",
                    [](Failures& f) { f.sim->setFault("events/search=code:6"); },
                    ErrorKind::serverRefused, kDevice + "Injected fault (code 6)"},
        FailureCase{"ADeviceListTheServerRefuses",
                    [](Failures& f) { f.sim->setFault("devices=code:5,message:Busy"); },
                    ErrorKind::serverRefused, "Error getDevicesList: Busy (code 5)"},
        FailureCase{"AReplyTooLargeToHold",
                    [](Failures& f) {
                        f.useHostile(1);
                        f.hostile.on("events/search", [](int, const std::string&) {
                            HostileReply reply;
                            reply.stream_bytes = 3 << 20;
                            reply.chunk = std::string(4096, ' ');
                            return reply;
                        });
                    },
                    ErrorKind::limit, "The server's reply is larger than the limit of 1 MB (\"bs2-api-max-reply-mb\")"},
        FailureCase{"TheRunsDeadline",
                    [](Failures& f) {
                        f.sim->setFault("events/search=delay:3000");
                        f.request.deadline = std::chrono::milliseconds(300);
                    },
                    ErrorKind::deadline,
                    "The report run did not finish within its deadline of 0.3 s "
                    "(\"report-deadline\")"},
        FailureCase{"LiveSwitchedOffWhileTheStreamOpens", [](Failures&) {}, ErrorKind::cancelled,
                    "Cancelled", false, openStreamWhileStopped},
        FailureCase{"ASettingsFileThatIsNoDatabase",
                    [](Failures&) {
                        std::ofstream(settingsFilePath(), std::ios::trunc)
                            << std::string(4096, 'x');
                    },
                    ErrorKind::store,
                    "Error opening \\SYSTEM\\CurrentControlSet\\Services\\BS2_Quillmere: "
                    "Settings store: {file}: command failed: file is not a database"}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return param.param.name; });

} // namespace
} // namespace quillmere
