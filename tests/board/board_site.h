#pragma once

// The board as its users meet it: a simulated BioStar 2 site (bs2sim in this process, with its
// event stream), a settings store configured for it, the board's accounts, and the built
// quillmere-cli serve running as a child process on a free loopback port, reached over HTTPS.

#include "../cli/program_run.h"
#include "../cli/simulated_site.h"
#include "../base/scoped_time_zone.h"
#include "../settings/temp_config.h"
#include "board/warden_store.h"
#include "board_client.h"
#include "core/base/time.h"
#include "core/settings/registry.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <thread>

namespace quillmere::testing {

inline constexpr const char* kPassword = "correct horse";

class BoardSite : public ::testing::Test {
protected:
    BoardSite()
        : site{bs2sim::loadFixtureFile(std::string(QUILLMERE_TEST_DATA_DIR) +
                                       "/../cli/fixtures/small_site.json"),
               {.stream = true}} {
        site.configure();
        board::WardenStore wardens(board::boardFilePath());
        wardens.add("chief", board::WardenRole::Admin, kPassword, "2027-01-01 08:00:00");
        wardens.add("ona", board::WardenRole::Warden, kPassword, "2027-01-01 08:00:00");
        wardens.add("pau", board::WardenRole::Warden, kPassword, "2027-01-01 08:00:00");
        wardens.add("vera", board::WardenRole::Viewer, kPassword, "2027-01-01 08:00:00");
    }

    // Now less `back` seconds, in UTC milliseconds.
    static std::int64_t secondsAgo(int back) {
        using namespace std::chrono;
        return (duration_cast<seconds>(system_clock::now().time_since_epoch()).count() - back) *
               1000;
    }
    // An "in" punch (key 1) of `user` at the main entrance (Plant#Hall).
    bs2sim::Event punchIn(const char* user, std::int64_t at_ms) {
        return site.punch("541531001", user, 1, at_ms);
    }

    // Starts quillmere-cli serve and waits until it listens.
    void startBoard(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"serve", "--listen", "127.0.0.1:0", "--interval", "0.3"};
        args.insert(args.end(), extra.begin(), extra.end());
        board_ = std::make_unique<StartedProgram>(QUILLMERE_CLI_PATH, args);
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        std::smatch found;
        std::string out;
        while (std::chrono::steady_clock::now() < until) {
            out = board_->output();
            if (std::regex_search(out, found, std::regex("Listening on 127\\.0\\.0\\.1:([0-9]+)\n"))) {
                port_ = found[1].str();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        FAIL() << "the board did not start: " << out << board_->wait().err;
    }
    void killBoard() {
        ::kill(board_->pid(), SIGKILL);
        board_->wait();
    }
    ProgramResult stopBoard() {
        ::kill(board_->pid(), SIGTERM);
        return board_->wait();
    }

    std::string url() const { return "https://127.0.0.1:" + port_; }
    std::string certificate() const {
        return (settingsFilePath().parent_path() / "board-cert.pem").string();
    }
    std::unique_ptr<Phone> phone() { return std::make_unique<Phone>(url(), certificate()); }
    // A phone logged in as `account`.
    std::unique_ptr<Phone> loggedIn(const std::string& account) {
        auto p = phone();
        const Reply reply = p->login(account, kPassword);
        EXPECT_EQ(reply.status, 200) << reply.body;
        return p;
    }
    // The session cookie a login gives, for an event reader.
    std::string sessionCookie(const std::string& account) {
        auto p = phone();
        const Reply reply = p->login(account, kPassword);
        const std::string set = reply.header("set-cookie");
        return set.substr(0, set.find(';'));
    }

    // Polls the board until `wanted` holds (at most a minute); the last board read.
    JsonDocument boardWhen(Phone& p, const std::function<bool(const JsonDocument&)>& wanted) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        JsonDocument last;
        while (std::chrono::steady_clock::now() < until) {
            const Reply reply = p.get("/api/board");
            if (reply.status == 200) {
                last = reply.json();
                if (wanted(last)) {
                    return last;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(board_->pid(), SIGTERM);
        ADD_FAILURE() << "the board never showed what was waited for; its log:\n"
                      << board_->wait().err;
        return last;
    }

    static std::optional<JsonValue> personOf(const JsonDocument& board, const std::string& userid) {
        for (JsonValue person : board.at("people").elements()) {
            if (person.textAt("userid") == userid) {
                return person;
            }
        }
        return std::nullopt;
    }

    // The board ends as an operator ends it, so that it removes its temporary files.
    ~BoardSite() override {
        if (board_) {
            board_->end();
        }
    }

    ScopedTimeZone utc{"UTC"};
    TempConfigDir config;
    SimulatedSite site;
    std::unique_ptr<StartedProgram> board_;
    std::string port_;
};

} // namespace quillmere::testing
