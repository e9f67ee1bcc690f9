// The built quillmere-cli, run as the administrator runs it.

#include "../settings/temp_config.h"
#include "program_run.h"
#include "simulated_site.h"

#include <array>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <thread>
#include <unistd.h>

namespace quillmere {
namespace {

using testing::ProgramResult;
using testing::runProgram;
using testing::TempConfigDir;

// Runs the built quillmere-cli as a child process and compares its exit code, standard output and
// standard error. Where a test needs data, a simulated site is configured in a temporary settings
// folder and the child is pointed to that folder through QUILLMERE_CONFIG_DIR, so both processes
// share one store. The demo test instead lets the command start the simulator named in
// QUILLMERE_BS2SIM. The tests of failing output hand the child /dev/full or a pipe as its standard
// output, and there the order in which pipe ends are closed matters.
const std::string kCli = QUILLMERE_CLI_PATH;
const std::string kSimulator = QUILLMERE_BS2SIM_PATH;

TEST(CliProgram, HelpListsTheCommands) {
    ProgramResult help = runProgram(kCli, {"--help"});
    EXPECT_EQ(help.code, 0);
    // The line break and two spaces before the name, and the space after it, match an entry in the
    // command list, not the same word inside a sentence.
    for (const char* command : {"login-test", "settings", "devices", "report", "demo"}) {
        EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
    }
    // A wrong option value is a usage error, exit code 2, and the complaint goes to standard error
    // only, so a program reading the output gets nothing to misread.
    ProgramResult wrong = runProgram(kCli, {"report", "--format", "xml"});
    EXPECT_EQ(wrong.code, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err.find("--format"), std::string::npos) << wrong.err;
}

TEST(CliProgram, LoginTestThenReportAsJson) {
    TempConfigDir config;
    testing::SimulatedSite site(testing::smallSite());
    site.configure();
    // Without the stored password, login-test has to take it from standard input. The report below
    // gets no input, so it relies on what login-test left in the store.
    SettingsStore::delValue(settingsFolder(), "bs2-password");
    // TZ is set for the child alone, which makes the expected times the same on any computer.
    const std::map<std::string, std::string> env = {
        {"QUILLMERE_CONFIG_DIR", config.folder().string()}, {"TZ", "UTC"}};

    ProgramResult login = runProgram(kCli, {"login-test", "--user", "admin"}, env, "admin\n");
    EXPECT_EQ(login.code, 0) << login.err;
    EXPECT_EQ(login.out, "BIOSTAR2 API COMMUNICATION\n");
    EXPECT_EQ(login.err, "");

    ProgramResult report =
        runProgram(kCli,
                   {"report", "--read-back", "-3650", "--zone", "Plantation", "--clock-types",
                    "in,out", "--connections", "1", "--format", "json"},
                   env);
    EXPECT_EQ(report.code, 0) << report.err;
    EXPECT_EQ(report.err, "") << "no progress when standard error is not a terminal";
    // The text is compared whole, so field order, the escaped quotes in a name, both forms of the
    // time and the count of three rows are all fixed here.
    EXPECT_EQ(report.out,
              "{\"rows\":["
              "{\"userid\":\"2\",\"name\":\"Ana Puig\",\"group\":\"Production\","
              "\"zone\":\"Plantation\",\"datahora\":\"2026-03-01 23:00:00\""
              ",\"datetime\":\"2026-03-01T23:00:00+00:00\",\"event\":\"in\"},"
              "{\"userid\":\"3\",\"name\":\"Joan \\\"Xic\\\" Soler\",\"group\":\"Office\","
              "\"zone\":\"Plantation\",\"datahora\":\"2026-03-02 09:00:00\""
              ",\"datetime\":\"2026-03-02T09:00:00+00:00\",\"event\":\"in\"},"
              "{\"userid\":\"5\",\"name\":\"Bea, Ros\",\"group\":\"Office\","
              "\"zone\":\"Plantation\",\"datahora\":\"2026-03-02 10:20:00\""
              ",\"datetime\":\"2026-03-02T10:20:00+00:00\",\"event\":\"out\"}"
              "],\"count\":3,\"skipped\":0}\n");

    // Times are the computer's local time.
    ProgramResult madrid =
        runProgram(kCli,
                   {"report", "--read-back", "-3650", "--zone", "Plantation", "--clock-types", "in",
                    "--format", "csv"},
                   {{"QUILLMERE_CONFIG_DIR", config.folder().string()}, {"TZ", "Europe/Madrid"}});
    EXPECT_EQ(madrid.code, 0) << madrid.err;
    // Only "in" was asked for, so the "out" row seen above is gone. The first punch, 23:00 on 1
    // March in UTC, falls on 2 March in Madrid, so the date moves as well as the hour. Quotes in a
    // name are doubled inside a quoted field, and rows end in CRLF.
    EXPECT_EQ(
        madrid.out,
        "userid,name,group,zone,datahora,event,datetime\r\n"
        "2,Ana Puig,Production,Plantation,2026-03-02 00:00:00,in,2026-03-02T00:00:00+01:00\r\n"
        "3,\"Joan \"\"Xic\"\" Soler\",Office,Plantation,2026-03-02 10:00:00,in,"
        "2026-03-02T10:00:00+01:00\r\n");
    // JSON gives each moment with its offset too, so a reader in another zone reads it right:
    // 00:00 in Madrid is 23:00 in UTC, as above.
    ProgramResult madrid_json =
        runProgram(kCli,
                   {"report", "--read-back", "-3650", "--zone", "Plantation", "--clock-types", "in",
                    "--format", "json"},
                   {{"QUILLMERE_CONFIG_DIR", config.folder().string()}, {"TZ", "Europe/Madrid"}});
    EXPECT_EQ(madrid_json.code, 0) << madrid_json.err;
    EXPECT_NE(madrid_json.out.find("\"datahora\":\"2026-03-02 00:00:00\","
                                   "\"datetime\":\"2026-03-02T00:00:00+01:00\""),
              std::string::npos)
        << madrid_json.out;
    EXPECT_NE(madrid_json.out.find("\"datahora\":\"2026-03-02 10:00:00\","
                                   "\"datetime\":\"2026-03-02T10:00:00+01:00\""),
              std::string::npos)
        << madrid_json.out;
}

TEST(CliProgram, AnOutputThatCannotBeWrittenFailsTheCommand) {
    TempConfigDir config;
    testing::SimulatedSite site(testing::smallSite());
    site.configure();
    const std::map<std::string, std::string> env = {
        {"QUILLMERE_CONFIG_DIR", config.folder().string()}, {"TZ", "UTC"}};
    // Short outputs and a long one: a short text may sit in a buffer until the program ends, so a
    // failure in the last flush has to count as well.
    const std::vector<std::vector<std::string>> commands = {
        {"settings", "list"},
        {"settings", "export"},
        {"report", "--read-back", "-3650", "--all-zones", "--clock-types", "in"},
        {"--help"},
    };
    // A closed pipe while SIGPIPE is ignored (as a shell or service manager may leave it): the
    // writes fail with EPIPE instead of ending the process.
    struct sigaction ignore {};
    // Holds the earlier handling of SIGPIPE, which applies to the whole process; it is put back
    // after the loop so that later tests do not run with the signal ignored.
    struct sigaction previous {};
    // An ignored signal stays ignored in a spawned program, whereas a handler would be reset; this
    // is how the setting reaches the child.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args.front() + " " + args.back());
        // /dev/full opens normally but fails every write with ENOSPC, as a full disk would. The
        // child gets it as descriptor 1 through dup2, and that copy does not carry the
        // close-on-exec flag.
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        ProgramResult on_full = runProgram(kCli, args, env, "", full);
        ::close(full);
        EXPECT_EQ(on_full.code, 1);
        EXPECT_EQ(on_full.err, "The output could not be written to standard output\n");

        int pipe_ends[2];
        // The read end is closed before the child starts, so its very first write already finds no
        // reader.
        ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
        ::close(pipe_ends[0]); // nobody reads
        ProgramResult on_pipe = runProgram(kCli, args, env, "", pipe_ends[1]);
        ::close(pipe_ends[1]);
        EXPECT_EQ(on_pipe.code, 1);
        EXPECT_EQ(on_pipe.err, "The output could not be written to standard output\n");
    }
    ::sigaction(SIGPIPE, &previous, nullptr);
}

// `report | head -c 10`: the reader takes ten bytes and goes, before or after the report has
// written the rest. Whichever comes first, and with SIGPIPE left as a shell leaves it, the exit
// is the manual's 1 for an output that could not be written, every time.
TEST(CliProgram, AReaderThatLeavesEarlyGivesExitCode1EveryTime) {
    TempConfigDir config;
    testing::SimulatedSite site(testing::smallSite());
    site.configure();
    const std::map<std::string, std::string> env = {
        {"QUILLMERE_CONFIG_DIR", config.folder().string()}, {"TZ", "UTC"}};
    const std::vector<std::string> args = {"report",      "--read-back",   "-3650",
                                           "--all-zones", "--clock-types", "in,out,count"};
    // Whether the reader leaves before or after the last write depends on scheduling, so one run
    // would prove little.
    for (int run = 0; run < 8; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        int pipe_ends[2];
        // Close-on-exec matters for the read end: a copy inherited by the child would keep the
        // pipe readable after the thread has closed its own, and the writes would not fail.
        ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
        std::string head;
        // The thread reads while runProgram blocks this one. It fills head by reference, so head
        // may be looked at only after the join.
        std::thread reader([&head, read_end = pipe_ends[0]] {
            std::array<char, 10> buffer{};
            std::size_t got = 0;
            // A read from a pipe may return fewer bytes than asked for, so it is repeated until
            // ten are in; zero or an error ends it early.
            while (got < buffer.size()) {
                const ssize_t n = ::read(read_end, buffer.data() + got, buffer.size() - got);
                if (n <= 0) {
                    break;
                }
                got += static_cast<std::size_t>(n);
            }
            head.assign(buffer.data(), got);
            ::close(read_end);
        });
        ProgramResult result = runProgram(kCli, args, env, "", pipe_ends[1]);
        ::close(pipe_ends[1]);
        // The parent's write end is closed before this join. While it is open, a reader still
        // waiting for bytes would never see the end of the file, and the join would hang.
        reader.join();
        // Seven letters, a space and two hyphens: exactly the ten bytes the reader takes.
        EXPECT_EQ(head, "Offices --");
        // A child ended by SIGPIPE would show as -1 in ProgramResult, so 1 means that the command
        // noticed the failure and exited by itself.
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.err, "The output could not be written to standard output\n");
    }
}

// `settings get E_ReportHeader | head -n1`: the reader takes the whole output, one line, and
// goes before the command has ended. Nothing was lost, so the exit is 0 every time.
TEST(CliProgram, AReaderThatReadAllAndThenLeftGivesExitCode0) {
    TempConfigDir config;
    const std::map<std::string, std::string> env = {
        {"QUILLMERE_CONFIG_DIR", config.folder().string()}};
    // A separate run stores the header, so the reads below get it from the settings folder. No
    // simulated site is needed for this.
    ASSERT_EQ(runProgram(kCli, {"settings", "set", "E_ReportHeader", "Morning list"}, env).code,
              0);
    for (int run = 0; run < 8; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        int pipe_ends[2];
        ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
        std::string line;
        std::thread reader([&line, read_end = pipe_ends[0]] {
            char c = 0;
            // Reading one byte at a time lets the thread stop right at the line break and close
            // its end, perhaps while the command is still finishing.
            while (::read(read_end, &c, 1) == 1) {
                line.push_back(c);
                if (c == '\n') {
                    break;
                }
            }
            ::close(read_end);
        });
        ProgramResult result =
            runProgram(kCli, {"settings", "get", "E_ReportHeader"}, env, "", pipe_ends[1]);
        ::close(pipe_ends[1]);
        reader.join();
        EXPECT_EQ(line, "Morning list\n");
        // The line read is the whole output, so the early close lost nothing; the command has to
        // tell this from the case above, where unread text remained.
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.err, "");
    }
}

// Every command that holds subcommands, run with none or with a wrong one: exit code 2, the
// command's help on standard error, nothing on standard output.
TEST(CliProgram, NoSubcommandOrABadOneExits2) {
    TempConfigDir config;
    const std::map<std::string, std::string> env = {
        {"QUILLMERE_CONFIG_DIR", config.folder().string()}};
    // No command, an unknown one, a group without a subcommand, and a group with an unknown one.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"frob"}, {"settings"}, {"settings", "frob"}}) {
        // Calling back() on an empty vector is undefined, so the run without arguments gets a
        // label of its own.
        const std::string line = args.empty() ? "(none)" : args.back();
        ProgramResult result = runProgram(kCli, args, env);
        EXPECT_EQ(result.code, 2) << line;
        EXPECT_EQ(result.out, "") << line;
        EXPECT_FALSE(result.err.empty()) << line;
    }
}

// The folder the demo says it keeps its settings in.
std::string demoStore(const std::string& out) {
    std::smatch match;
    std::regex_search(out, match, std::regex("Settings: a fresh store in (\\S+)\n"));
    // Without a match the result has size 0 and the empty string is returned, which callers assert
    // against before using it as a path. With a match it has size 2: the whole text and the
    // captured folder.
    return match.size() > 1 ? match[1].str() : std::string();
}

TEST(CliProgram, DemoRunsTheMainJobEndToEnd) {
    TempConfigDir config; // the demo must not touch it
    const std::map<std::string, std::string> env = {
        {"QUILLMERE_CONFIG_DIR", config.folder().string()}, {"QUILLMERE_BS2SIM", kSimulator}};

    ProgramResult demo = runProgram(kCli, {"demo", "--devices", "4"}, env);
    EXPECT_EQ(demo.code, 0) << demo.err;
    EXPECT_NE(demo.out.find("\nBIOSTAR2 API COMMUNICATION\n"), std::string::npos) << demo.out;
    EXPECT_NE(demo.out.find("Zones: Plant, Plant#Hall"), std::string::npos) << demo.out;
    // The first digit must be 1 to 9, so a report that ran but found nobody, "Total: 0", fails.
    EXPECT_TRUE(std::regex_search(demo.out, std::regex("\n  Total: [1-9][0-9]*\n"))) << demo.out;
    EXPECT_NE(demo.out.find(" --> in\n"), std::string::npos) << demo.out;
    const std::string store = demoStore(demo.out);
    ASSERT_FALSE(store.empty()) << demo.out;
    // The parent is checked, not just the store, so that an emptied folder left around it is
    // noticed too.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(store).parent_path()))
        << "the demo removes its store";
    // The child was told of this folder through its environment, yet must not even create it.
    EXPECT_FALSE(std::filesystem::exists(config.folder()));

    ProgramResult kept = runProgram(kCli, {"demo", "--https", "--devices", "2", "--keep"}, env);
    EXPECT_EQ(kept.code, 0) << kept.err;
    EXPECT_NE(kept.out.find("Simulator: https://127.0.0.1:"), std::string::npos) << kept.out;
    const std::string kept_store = demoStore(kept.out);
    ASSERT_FALSE(kept_store.empty()) << kept.out;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(kept_store) / "settings.db"));
    // From here on this process reads the kept store in place of its own, so the next line sees
    // what the demo saved.
    config.use(kept_store); // the kept store holds the tested connection, pinned
    EXPECT_FALSE(SettingsStore::getString(settingsFolder(), "bs2-api-pinned-key").empty());
    // With --keep the demo leaves its folder in place, so the test removes it, again from the
    // parent down.
    std::filesystem::remove_all(std::filesystem::path(kept_store).parent_path());

    // Live over HTTPS: the event stream (wss, trusted by the stored pin) brings the refreshes
    // after the first one long before the 10 s interval; a stream refused or dropped would say
    // so on stderr (where the simulator writes its summary too).
    ProgramResult live = runProgram(kCli,
                                    {"demo", "--live", "--https", "--live-rate", "600",
                                     "--refreshes", "3", "--devices", "2", "--users", "5"},
                                    env);
    EXPECT_EQ(live.code, 0) << live.err;
    EXPECT_EQ(live.err.find("event stream"), std::string::npos) << live.err;
    // The port differs from run to run and is matched as digits; the scheme must be wss because
    // the demo ran with --https.
    EXPECT_TRUE(std::regex_search(
        live.out, std::regex("\nEvent stream: wss://127\\.0\\.0\\.1:[0-9]+/wsapi; 600 new "
                             "punches a minute\n")))
        << live.out;
    // A time such as "2027-01-01 08:00:00" is 19 characters long. The two line breaks require an
    // empty line before the heading.
    EXPECT_TRUE(std::regex_search(live.out, std::regex("\n\nAs of [0-9: -]{19}: [0-9]+ people in [0-9]+ zone rows\n")))
        << live.out;
    // Three refreshes were asked for, so the command has to end by itself; wait() has no time
    // limit.
    EXPECT_TRUE(live.out.ends_with("\nStopped.\n")) << live.out;
    const std::string live_store = demoStore(live.out);
    ASSERT_FALSE(live_store.empty()) << live.out;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(live_store).parent_path()));

    ProgramResult missing =
        runProgram(kCli, {"demo"}, {{"QUILLMERE_BS2SIM", "/nonexistent/bs2sim"}});
    // A missing simulator is a failure while running, exit code 1, not the 2 of a wrong command
    // line. The message repeats the path it tried.
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "Cannot find the simulator at /nonexistent/bs2sim (it is built next "
                           "to quillmere-cli; QUILLMERE_BS2SIM names another)\n");
}

} // namespace
} // namespace quillmere
