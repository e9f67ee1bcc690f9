// A report run against a server that answers every event search with 5,000 new events at one
// moment, for ever: how long the run takes to stop the device, what it says, and the peak
// resident memory (VmHWM) of the whole process (the server runs in it too). The settings are the
// defaults ("report-max-pages" 1000, "report-deadline" 600 s). Usage: bench_endless_pages

#include "../tests/settings/temp_config.h"
#include "../tests/support/hostile_server.h"
#include "../tests/support/stored_report.h"
#include "core/attendance/report_run.h"
#include "core/base/error.h"
#include "core/base/text.h"
#include "core/settings/connection.h"
#include "core/settings/password_codec.h"
#include "core/settings/registry.h"
#include "frontend/login_test.h"
#include "proc_status.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace quillmere;

} // namespace

int main() {
    testing::TempConfigDir config;
    testing::HostileServer server;
    server.on("events/search", [](int call, const std::string&) {
        return testing::HostileReply{
            200, testing::pageOfOneMoment(static_cast<long long>(call) * 5000,
                                          "2026-03-01T08:00:00.00Z", 500)};
    });
    SettingsStore registry(settingsFolder(), true);
    registry.writeString("bs2-api-url", server.apiUrl());
    registry.writeString("bs2-userid", testing::HostileServer::kLoginId);
    registry.writeString(
        "bs2-password",
        encodeStoredPassword(testing::HostileServer::kPassword,
                             utf16ToUtf8(PasswordCodec::defaultPasswordSecurityString())));
    registry.writeString("event_type_punches", "'4865'");
    registry.writeBool("device_1", true);
    registry.writeString("1_tnakey_1_url", "in");
    registry.writeString("1_tnakey_1_location_id", "Hall");

    ReportRunRequest request;
    request.clock_types = {"in"};
    request.from = "2026-03-01T00:00:00Z";
    const TransportOptions transport = transportOptionsFromSettings(registry);
    const long before = statusKb("VmRSS");
    const auto started = std::chrono::steady_clock::now();
    std::string outcome = "completed";
    try {
        testing::runStoredReport(request, transport);
    } catch (const Error& e) {
        outcome = e.message();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("outcome: %s\n", outcome.c_str());
    std::printf("time to the end: %.1f s, searches served: %d\n", seconds,
                server.calls("events/search"));
    std::printf("peak resident: %.0f MB (%.0f MB before the run)\n", statusKb("VmHWM") / 1024.0,
                before / 1024.0);
    return 0;
}
