// A report run against a server that answers every event search with 5,000 new events at one
// moment, for ever: how long the run takes to stop the device, what it says, and the peak
// resident memory (VmHWM) of the whole process (the server runs in it too). The settings are the
// defaults ("report-max-pages" 1000, "report-deadline" 600 s). Usage: bench_endless_pages
//
// With "--one-page N" the server answers the first search with one page of N events (default
// 1,000,000) of 500 users, about 170 bytes each, within the reply cap: the run's peak above the
// server's one copy of the text, which is made before the figures start.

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
#include <memory>
#include <string>

namespace {

using namespace quillmere;

// One page of `events` rows with what a punch reads and little more.
std::string onePage(long events) {
    std::string rows;
    rows.reserve(static_cast<std::size_t>(events) * 180);
    char row[256];
    for (long i = 0; i < events; ++i) {
        const int second = static_cast<int>(i / 100 % 3600);
        std::snprintf(row, sizeof row,
                      "%s{\"id\":\"%ld\",\"server_datetime\":\"x\",\"datetime\":"
                      "\"2026-03-01T08:%.2d:%.2d.00Z\",\"user_id\":{\"user_id\":\"%ld\"},"
                      "\"device_id\":{\"id\":\"1\"},\"tna_key\":\"1\"}",
                      i == 0 ? "" : ",", i + 1, second / 60, second % 60, i % 500);
        rows += row;
    }
    return testing::eventReply(rows);
}

} // namespace

int main(int argc, char** argv) {
    testing::TempConfigDir config;
    testing::HostileServer server;
    if (argc > 1 && std::string(argv[1]) == "--one-page") {
        const long events = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1000000;
        auto page = std::make_shared<const std::string>(onePage(events));
        std::printf("one page of %ld events, %.1f MB\n", events, page->size() / 1048576.0);
        server.on("events/search", [page](int call, const std::string&) {
            testing::HostileReply reply;
            if (call == 1) {
                reply.shared_body = page;
            } else {
                reply.body = testing::eventReply("");
            }
            return reply;
        });
    } else {
        server.on("events/search", [](int call, const std::string&) {
            return testing::HostileReply{
                200, testing::pageOfOneMoment(static_cast<long long>(call) * 5000,
                                              "2026-03-01T08:00:00.00Z", 500)};
        });
    }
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
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak from here on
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
    std::printf("peak resident: %.0f MB (%.0f MB before the run): the run's own peak %.0f MB\n",
                statusKb("VmHWM") / 1024.0, before / 1024.0,
                (statusKb("VmHWM") - before) / 1024.0);
    return 0;
}
