// The built quillmere-cli stopped by Ctrl-C (SIGINT) or SIGTERM, as a terminal or a scheduler
// stops it: exit codes 130 and 143, and nothing left behind.

#include "../settings/temp_config.h"
#include "program_run.h"
#include "simulated_site.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <thread>
#include <vector>

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::ProgramResult;
using testing::StartedProgram;
using testing::TempConfigDir;

const std::string kCli = QUILLMERE_CLI_PATH;
const std::string kSimulator = QUILLMERE_BS2SIM_PATH;

// Waits until `ready` holds (at most 30 seconds); false when it never does.
bool waitUntil(const std::function<bool()>& ready) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!ready()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::size_t requestsTo(const testing::SimulatedSite& site, const std::string& path) {
    std::size_t count = 0;
    for (const auto& request : site.server.requests()) {
        count += request.path == path ? 1 : 0;
    }
    return count;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct StopCase {
    int signal;
    int code;
    const char* message;
};
const StopCase kStops[] = {{SIGINT, 130, "Interrupted by SIGINT\n"},
                           {SIGTERM, 143, "Interrupted by SIGTERM\n"}};

// A report stops after the request in progress, and its --output file stays as it was.
TEST(CliSignals, AReportStopsBetweenRequestsAndLeavesItsOutputFile) {
    TempConfigDir config;
    testing::SimulatedSite site(testing::smallSite());
    site.configure();
    const fs::path output = config.folder() / "presence.json";
    for (const StopCase& stop : kStops) {
        SCOPED_TRACE(stop.message);
        std::ofstream(output, std::ios::binary) << "the last complete report\n";
        site.server.clearRequests();
        // Each device's search takes 300 ms; three devices take part.
        site.server.setFault("events/search=delay:300");
        StartedProgram report(kCli,
                              {"report", "--read-back", "-3650", "--all-zones", "--clock-types",
                               "in,out,count", "--connections", "1", "--format", "json", "--output",
                               output.string()},
                              {{"QUILLMERE_CONFIG_DIR", config.folder().string()}, {"TZ", "UTC"}});
        ASSERT_TRUE(waitUntil([&] { return requestsTo(site, "/api/login") > 0; }));
        ::kill(report.pid(), stop.signal);
        const ProgramResult result = report.wait();
        EXPECT_EQ(result.code, stop.code);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, stop.message);
        EXPECT_LE(requestsTo(site, "/api/events/search"), 1u) << "the run went on";
        EXPECT_EQ(readFile(output), "the last complete report\n");
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(config.folder())) {
            ++files;
        }
        EXPECT_EQ(files, 2u) << "settings.db and presence.json, no temporary file";
        site.server.clearFaults();
    }
}

// For watch a stop signal is its ordinary end: exit code 0, after the list it printed, its
// event stream open.
TEST(CliSignals, WatchEndsCleanlyWithExitCodeZero) {
    TempConfigDir config;
    testing::SimulatedSite site(testing::smallSite(), {.stream = true});
    site.configure();
    for (const StopCase& stop : kStops) {
        SCOPED_TRACE(stop.message);
        site.server.clearRequests();
        StartedProgram watch(kCli,
                             {"watch", "--all-zones", "--format", "jsonl", "--interval", "0.05"},
                             {{"QUILLMERE_CONFIG_DIR", config.folder().string()}, {"TZ", "UTC"}});
        // The first read (three devices), then a refresh.
        ASSERT_TRUE(waitUntil([&] { return requestsTo(site, "/api/events/search") >= 4; }));
        ASSERT_TRUE(waitUntil([&] { return requestsTo(site, "/api/events/start") >= 1; }));
        ::kill(watch.pid(), stop.signal);
        const ProgramResult result = watch.wait();
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(std::regex_match(
            result.out, std::regex("\\{\"at\":\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}"
                                   "[+-][0-9]{2}:[0-9]{2}\",\"arrived\":\\[\\],\"left\":\\[\\],"
                                   "\"counts\":\\{\"total\":0,\"people\":0,\"zones\":\\{\\}\\}\\}\n")))
            << result.out;
    }
}

// However the signal falls against the refreshes (one running, one just done, the wait between
// them), on a loaded machine, watch ends with 0 and says nothing: several watches refreshing
// without pause are stopped at scattered moments.
TEST(CliSignals, WatchEndsWithZeroWhereverTheSignalFallsAmongTheRefreshes) {
    TempConfigDir config;
    testing::SimulatedSite site(testing::smallSite(), {.stream = true});
    site.configure();
    constexpr int kAtOnce = 6;
    constexpr int kRounds = 8;
    std::minstd_rand scatter(2027);
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<StartedProgram>> watches;
        for (int i = 0; i < kAtOnce; ++i) {
            watches.push_back(std::make_unique<StartedProgram>(
                kCli,
                std::vector<std::string>{"watch", "--all-zones", "--format", "jsonl",
                                         "--interval", "0.001"},
                std::map<std::string, std::string>{
                    {"QUILLMERE_CONFIG_DIR", config.folder().string()}, {"TZ", "UTC"}}));
        }
        for (auto& watch : watches) {
            ASSERT_TRUE(waitUntil([&] { return !watch->output().empty(); }));
        }
        for (auto& watch : watches) {
            std::this_thread::sleep_for(std::chrono::microseconds(scatter() % 3000));
            ::kill(watch->pid(), SIGINT);
        }
        for (auto& watch : watches) {
            const ProgramResult result = watch->wait();
            EXPECT_EQ(result.code, 0) << "round " << round << ": " << result.err;
            EXPECT_EQ(result.err, "") << "round " << round;
        }
    }
}

// A command that does not stop on its own ends at once, without waiting for the server.
TEST(CliSignals, OtherCommandsEndAtOnce) {
    TempConfigDir config;
    testing::SimulatedSite site(testing::smallSite());
    site.configure();
    for (const StopCase& stop : kStops) {
        SCOPED_TRACE(stop.message);
        site.server.clearRequests();
        // Every device list is late, not only the first: the previous case's program, killed
        // after sending its own request, may reach the server after this fault is set.
        site.server.setFault("devices=delay:20000");
        const auto started = Clock::now();
        StartedProgram devices(kCli, {"devices"},
                               {{"QUILLMERE_CONFIG_DIR", config.folder().string()}});
        ASSERT_TRUE(waitUntil([&] { return requestsTo(site, "/api/login") > 0; }));
        ::kill(devices.pid(), stop.signal);
        const ProgramResult result = devices.wait();
        EXPECT_EQ(result.code, stop.code);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, stop.message);
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(10)) << "it waited for the reply";
        site.server.clearFaults();
    }
}

// demo --serve runs until it is stopped; then its simulator stops and its folder goes.
TEST(CliSignals, TheDemoStopsItsSimulatorAndRemovesItsFolder) {
    TempConfigDir config;
    for (const StopCase& stop : kStops) {
        SCOPED_TRACE(stop.message);
        StartedProgram demo(
            kCli, {"demo", "--serve", "--devices", "2"},
            {{"QUILLMERE_CONFIG_DIR", config.folder().string()}, {"QUILLMERE_BS2SIM", kSimulator}});
        ASSERT_TRUE(waitUntil([&] {
            return demo.output().find("Press Ctrl-C") != std::string::npos;
        })) << demo.output();
        std::smatch match;
        const std::string shown = demo.output();
        ASSERT_TRUE(
            std::regex_search(shown, match, std::regex("Settings: a fresh store in (\\S+)\n")));
        const fs::path folder = fs::path(match[1].str()).parent_path();
        ASSERT_TRUE(std::regex_search(shown, match, std::regex("bs2sim, process ([0-9]+)")));
        const pid_t simulator = static_cast<pid_t>(std::stol(match[1].str()));
        EXPECT_TRUE(fs::exists(folder));
        EXPECT_EQ(::kill(simulator, 0), 0) << "the simulator runs";

        ::kill(demo.pid(), stop.signal);
        const ProgramResult result = demo.wait();
        EXPECT_EQ(result.code, stop.code) << result.err;
        EXPECT_TRUE(result.out.ends_with("Stopped.\n")) << result.out;
        EXPECT_FALSE(fs::exists(folder)) << folder;
        EXPECT_EQ(::kill(simulator, 0), -1) << "the simulator is gone";
        EXPECT_EQ(errno, ESRCH);
    }
}

} // namespace
} // namespace quillmere
