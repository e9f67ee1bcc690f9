// The secrets of a running quillmere-cli, seen as a core dump would see them: the process dumps
// no core, and its memory holds no copy of the password between logins.

#include "../settings/temp_config.h"
#include "program_run.h"
#include "simulated_site.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace quillmere {
namespace {

const std::string kPassword = "Kx9-quill-Secret-42z";

bool waitUntil(const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// How many times `needle` stands in the process's writable memory (heap, stacks, anonymous maps),
// read a piece at a time; a mapping of more than 64 GB (a sanitizer's shadow) is left out.
std::size_t copiesInMemory(pid_t pid, const std::string& needle) {
    constexpr unsigned long long kPiece = 16ULL << 20;
    constexpr unsigned long long kLargest = 64ULL << 30;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::ifstream mem("/proc/" + std::to_string(pid) + "/mem", std::ios::binary);
    std::size_t found = 0;
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long begin = 0;
        unsigned long long end = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &begin, &end, perms) != 3 ||
            perms[1] != 'w' || end - begin > kLargest) {
            continue;
        }
        // Pieces overlap by the needle's length less one, so a copy across two is seen once.
        const unsigned long long overlap = needle.size() - 1;
        for (unsigned long long at = begin; at < end; at += kPiece) {
            std::string bytes(std::min(kPiece + overlap, end - at), '\0');
            mem.clear();
            mem.seekg(static_cast<std::streamoff>(at));
            mem.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            bytes.resize(static_cast<std::size_t>(mem.gcount()));
            for (std::size_t hit = bytes.find(needle); hit != std::string::npos && hit < kPiece;
                 hit = bytes.find(needle, hit + 1)) {
                ++found;
            }
        }
    }
    return found;
}

std::string utf16le(const std::string& ascii) {
    std::string out;
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

TEST(CliSecrets, ARunningWatchDumpsNoCoreAndHoldsThePasswordOnlyForItsLogins) {
    testing::TempConfigDir config;
    testing::SimulatedSite site(testing::smallSite(), {.password = kPassword, .stream = true});
    site.configure(kPassword);
    testing::StartedProgram watch(
        QUILLMERE_CLI_PATH, {"watch", "--all-zones", "--format", "jsonl", "--interval", "0.05"},
        {{"QUILLMERE_CONFIG_DIR", config.folder().string()}, {"TZ", "UTC"}});
    auto searches = [&] {
        std::size_t n = 0;
        for (const auto& request : site.server.requests()) {
            n += request.path == "/api/events/search" ? 1 : 0;
        }
        return n;
    };
    // The first read (three devices), then refreshes, the event stream open.
    ASSERT_TRUE(waitUntil([&] { return searches() >= 6 && site.server.streams() > 0; }));

    const std::string limits = readText("/proc/" + std::to_string(watch.pid()) + "/limits");
    EXPECT_TRUE(std::regex_search(limits, std::regex("Max core file size +0 +0 ")))
        << limits;
    EXPECT_EQ(copiesInMemory(watch.pid(), kPassword), 0u);
    EXPECT_EQ(copiesInMemory(watch.pid(), utf16le(kPassword)), 0u);

    ::kill(watch.pid(), SIGTERM);
    EXPECT_EQ(watch.wait().code, 0);
}

} // namespace
} // namespace quillmere
