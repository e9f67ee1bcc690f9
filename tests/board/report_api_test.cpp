// The report page's API over real HTTPS: who may use it, the CSRF check, clear refusals of bad
// choices, the downloads byte for byte as quillmere-cli report writes them, one run at a time per
// account and a bounded number on the server, each account's list its own, and a failed or
// cancelled run leaving the last list marked stale.

#include "../support/hostile_server.h"
#include "../support/hostile_settings.h"
#include "attendance/pdf_text.h"
#include "board/report_runs.h"
#include "board_site.h"

#include <condition_variable>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <sodium.h>
#include <sqlite3.h>

namespace quillmere::testing {
namespace {

// Plays a phone's part against a running board: it stores accounts and punch events, starts the
// board, logs in, posts a run, polls until the run ends, then reads the list and its downloads.
// The fixture's constructor prepares the data before a test calls startBoard. The simulated event
// server in site.server is shared by the board and the test, so a fault set there lasts until
// clearFaults, and a held search until releaseHeld. A derived fixture stores a device whose
// replies the test writes itself. The last two tests go below HTTP, to the run bookkeeping and the
// accounts file.
class ReportPage : public BoardSite {
protected:
    ReportPage() {
        // Writes straight to the accounts file before the board runs. Two operators are needed
        // because several tests have one account's run stand in the way of the other's.
        board::WardenStore wardens(board::boardFilePath());
        wardens.add("olga", board::WardenRole::Operator, kPassword, "2027-01-01 08:00:00");
        wardens.add("omar", board::WardenRole::Operator, kPassword, "2027-01-01 08:00:00");
        // Three people inside Plant#Hall, minutes ago.
        site.server.addEvents({punchIn("2", secondsAgo(900)), punchIn("3", secondsAgo(800)),
                               punchIn("4", secondsAgo(700))});
    }

    // A minute ago, "YYYY-MM-DD hh:nn" in the local time (UTC here).
    static std::string aMinuteAgo() { return minutesAgo(1); }
    // Formats in UTC and drops the seconds, so the result can lie up to a minute further back than
    // asked: at 10:05:42, minutesAgo(1) gives 10:04 and minutesAgo(0) gives 10:05.
    static std::string minutesAgo(int minutes) {
        const std::time_t at = std::time(nullptr) - 60 * minutes;
        std::tm parts{};
        ::gmtime_r(&at, &parts);
        // The text takes 16 characters and a closing NUL, which fits in 20.
        char text[20];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
        return text;
    }

    // Splices its arguments into the JSON without escaping, so a zone or time must hold no quote
    // or backslash. `extra` lands right after the value of "at" and therefore has to begin with a
    // comma, as in `,"per_person":true`. The read-back 12 and the types in and count are fixed
    // here; a CLI call meant to match must repeat them.
    static std::string runBody(const std::string& zone, const std::string& at,
                               const std::string& extra = "") {
        return R"({"zone":")" + zone + R"(","clock_types":["in","count"],"read_back":12,"at":")" +
               at + "\"" + extra + "}";
    }

    // Polls the account's run until it is no longer running; its last state.
    JsonDocument whenIdle(Phone& p) {
        // The steady clock keeps the one-minute limit unaffected by changes to the system time.
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < until) {
            const Reply reply = p.get("/api/report");
            // A reply other than 200 is polled again, not taken for an end. Any state but
            // "running" counts as idle, "none" included, so the run must have been accepted before
            // this is called.
            if (reply.status == 200 && reply.text("state") != "running") {
                return reply.json();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // ADD_FAILURE records the failure without leaving the test, so the caller goes on with a
        // default document.
        ADD_FAILURE() << "the run never ended";
        return {};
    }

    // Waits until the account's run has reached a device (so it is certainly under way).
    void whenReading(Phone& p) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < until) {
            const Reply reply = p.get("/api/report");
            // The sign looked for is progress.device in the status, whatever the state says. That
            // suits a run whose search is held, since it stays there long enough to be seen
            // between two polls.
            if (reply.json().findPath("progress.device")) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "the run never reached a device";
    }

    // Starts a run of the phone's account whose event search the server holds, and waits until
    // it is under way.
    void startHeldRun(Phone& p) {
        // The hold has to be in place before the post; otherwise the search could be answered and
        // the run finished before anyone looks.
        site.server.setFault("events/search=hold");
        // A failed ASSERT returns from this helper alone, not from the test that called it.
        ASSERT_EQ(p.post("/api/report/run", runBody("", aMinuteAgo())).status, 202);
        whenReading(p);
    }

    // The line of `text` that begins, past its blanks, with `start`, without those blanks.
    static std::string lineStarting(const std::string& text, const std::string& start) {
        // Compares the start of a line after its leading spaces and returns the line trimmed at
        // both ends. For two spaces, "Window A" and two spaces, first is 2 and the last non-blank
        // is 9, so 9 + 1 - 2 = 8 characters are kept. Only spaces are trimmed, not tabs.
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t first = line.find_first_not_of(' ');
            // A blank line gives npos, and compare would throw out_of_range on it, so this test
            // must come first.
            if (first != std::string::npos && line.compare(first, start.size(), start) == 0) {
                return line.substr(first, line.find_last_not_of(' ') + 1 - first);
            }
        }
        return {};
    }

    // Puts the subcommand in front of the caller's flags and runs the built program as its own
    // process, giving back its exit code, output and error text.
    ProgramResult cli(const std::vector<std::string>& args) {
        std::vector<std::string> all{"report"};
        all.insert(all.end(), args.begin(), args.end());
        return runProgram(QUILLMERE_CLI_PATH, all);
    }
};

// Goes through the same addresses with refused and admitted accounts. Refusals are checked by
// status and exact wording, so a 403 raised for some other reason does not pass unnoticed.
TEST_F(ReportPage, OnlyOperatorsAndAdminsSeeThePageItsRunsAndItsDownloads) {
    startBoard();
    for (const char* account : {"vera", "ona"}) {
        SCOPED_TRACE(account);
        auto p = loggedIn(account);
        for (const char* path : {"/report", "/api/report", "/api/report/form", "/api/report.pdf",
                                 "/api/report.csv", "/api/report.json"}) {
            const Reply reply = p->get(path);
            EXPECT_EQ(reply.status, 403) << path;
            EXPECT_EQ(reply.text("error"),
                      "This account cannot see the report: it needs the operator or admin role");
        }
        for (const char* path : {"/api/report/run", "/api/report/cancel"}) {
            // The body is a well-formed run request, so the 403 comes from the account's role and
            // not from its choices.
            const Reply reply = p->post(path, runBody("", aMinuteAgo()));
            EXPECT_EQ(reply.status, 403) << path;
            EXPECT_FALSE(reply.text("csrf").empty()) << "a refusal still brings the next token";
        }
    }
    for (const char* account : {"olga", "chief"}) {
        SCOPED_TRACE(account);
        auto p = loggedIn(account);
        const Reply page = p->get("/report");
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
        EXPECT_NE(page.body.find("id=\"report-form\""), std::string::npos);
        // The minute may turn while the form is fetched, so the time is taken on both sides of the
        // request. With 10:04 before and 10:05 after, either is accepted.
        const std::string before = minutesAgo(0);
        const Reply form = p->get("/api/report/form");
        const std::string after = minutesAgo(0);
        ASSERT_EQ(form.status, 200) << form.body;
        const JsonDocument offered = form.json();
        // The server's own now, in its time zone (UTC here), to the minute.
        const std::string now = offered.root().textAt("now");
        EXPECT_TRUE(now == before || now == after) << now;
        std::vector<std::string> zones;
        for (JsonValue zone : offered.at("zones").elements()) {
            zones.push_back(zone.str());
        }
        // Comparing whole vectors checks the order as well as the content. "Plantation" begins
        // with the same letters as "Plant" but is a zone of its own, not one below it.
        EXPECT_EQ(zones, (std::vector<std::string>{"Plant", "Plant#Hall", "Plantation", "Offices"}));
        std::vector<int> tags;
        for (JsonValue entry : offered.at("read_backs").elements()) {
            tags.push_back(toInt32(entry.textAt("tag")));
        }
        EXPECT_EQ(tags, (std::vector<int>{12, 24, 48, 72, 0, -1, -2, -3}));
    }
    // The role is kept by name: a new login of the operator says "operator".
    EXPECT_EQ(loggedIn("olga")->get("/api/session").text("role"), "operator");
    // Without a session the page sends to the login, and the API says 401.
    auto stranger = phone();
    EXPECT_EQ(stranger->get("/report").status, 303);
    EXPECT_EQ(stranger->get("/api/report").status, 401);
}

// Sends a valid choice from a logged-in operator, once with an empty token and once with a wrong
// one, so the token is the one thing that can be refused.
TEST_F(ReportPage, ARunWithoutTheRightCsrfTokenIsRefusedAndStartsNothing) {
    startBoard();
    auto p = loggedIn("olga");
    for (const std::string& token : {std::string(), std::string("not-a-token")}) {
        const Reply reply = p->post("/api/report/run", runBody("", aMinuteAgo()), token);
        EXPECT_EQ(reply.status, 403);
        EXPECT_EQ(reply.text("error"), "CSRF token refused");
    }
    // The state "none" shows that the refusal came before a run was recorded for the account.
    EXPECT_EQ(p->get("/api/report").text("state"), "none");
}

// Posts the bodies one after another in one session and compares the error text exactly, then
// checks that none of them left a run behind.
TEST_F(ReportPage, BadChoicesGetAClearRefusal) {
    startBoard();
    auto p = loggedIn("olga");
    const std::string at = aMinuteAgo();
    struct Case {
        std::string body;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"not json", "Bad request: a JSON object expected"},
        {"[1]", "Bad request: a JSON object expected"},
        {R"({"zone":""})",
         R"(Bad request: clock_types is a list among "in", "out" and "count")"},
        {R"({"clock_types":["in","sideways"]})",
         R"(Bad request: clock_types is a list among "in", "out" and "count")"},
        {R"({"clock_types":[]})", "No clock type is given: nothing to report"},
        {R"({"zone":7,"clock_types":["in"]})",
         R"(Bad request: zone is a zone's full name, or "" for every zone)"},
        {R"({"zone":"Plant#Nowhere","clock_types":["in"]})",
         "There is no zone \"Plant#Nowhere\". The zones are:\n  Plant\n  Plant#Hall\n  "
         "Plantation\n  Offices"},
        {R"({"clock_types":["in"],"read_back":13})",
         "The read-back 13 is none of the presence dialog's"},
        {R"({"clock_types":["in"],"read_back":"12"})",
         "Bad request: read_back is a whole number, the tag of a read-back entry"},
        {R"({"clock_types":["in"],"at":"2026-02-30 10:00"})",
         R"("2026-02-30 10:00" is not a date and time "YYYY-MM-DD hh:nn")"},
        {R"({"clock_types":["in"],"at":"2026-02-03T10:00"})",
         R"("2026-02-03T10:00" is not a date and time "YYYY-MM-DD hh:nn")"},
        {R"({"clock_types":["in"],"at":"0000-01-01 00:00"})",
         R"("0000-01-01 00:00" is not a date and time "YYYY-MM-DD hh:nn")"},
        {R"({"clock_types":["in"],"at":"0001-01-01 00:00"})",
         R"("0001-01-01 00:00" is not a date and time "YYYY-MM-DD hh:nn")"},
        {R"({"clock_types":["in"],"at":"1969-12-31 23:59"})",
         R"("1969-12-31 23:59" is not a date and time "YYYY-MM-DD hh:nn")"},
        {R"({"clock_types":["in"],"at":"+999-01-01 00:00"})",
         R"("+999-01-01 00:00" is not a date and time "YYYY-MM-DD hh:nn")"},
        {R"({"zone":"\u0000","clock_types":["in"]})",
         R"(Bad request: zone is a zone's full name, or "" for every zone)"},
        {R"({"zone":"Plant\u0000#Hall","clock_types":["in"]})",
         R"(Bad request: zone is a zone's full name, or "" for every zone)"},
        {R"({"zone":"Plant\n","clock_types":["in"]})",
         R"(Bad request: zone is a zone's full name, or "" for every zone)"},
        {R"({"clock_types":["in"],"at":20260203})",
         R"(Bad request: at is a local date and time "YYYY-MM-DD hh:nn", or null)"},
        {R"({"clock_types":["in"],"per_person":"yes"})", "Bad request: per_person is true or false"},
        {R"({"clock_types":["in"],"by_group":1})", "Bad request: by_group is true or false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const Reply reply = p->post("/api/report/run", c.body);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.text("error"), c.error);
        EXPECT_FALSE(reply.text("csrf").empty());
    }
    EXPECT_EQ(p->get("/api/report").text("state"), "none");
    // With no run started there is nothing to cancel, which is a conflict (409), while an unknown
    // action under the same path is not found (404).
    EXPECT_EQ(p->post("/api/report/cancel", "{}").status, 409);
    EXPECT_EQ(p->post("/api/report/nothing", "{}").status, 404);
}

// Makes each choice twice, once over HTTP and once as CLI flags, and compares the results. JSON
// and CSV must agree in every byte; the PDFs are compared by page count, window line and names.
TEST_F(ReportPage, TheDownloadsAreWhatTheCliWritesForTheSameChoices) {
    startBoard();
    auto p = loggedIn("olga");
    // Taken once and handed to both sides. A fresh time for each call could fall in the next
    // minute and give the two lists different windows.
    const std::string at = aMinuteAgo();
    struct Case {
        std::string zone;
        std::string extra;              // members of the run's body
        std::vector<std::string> flags; // the same choices for the CLI
    };
    const std::vector<Case> cases = {
        {"Plant", "", {"--zone", "Plant"}},
        {"", R"(,"per_person":true)", {"--all-zones", "--per-person"}},
        {"Offices", R"(,"by_group":true)", {"--zone", "Offices", "--by-group"}},
    };
    std::size_t names = 0; // listed names checked on both PDFs
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone + c.extra);
        // The cases share one account, so each run has to end before the next is posted, or the
        // post would get 409.
        ASSERT_EQ(p->post("/api/report/run", runBody(c.zone, at, c.extra)).status, 202);
        const JsonDocument status = whenIdle(*p);
        ASSERT_EQ(status.root().textAt("state"), "done") << status.root().textAt("message");
        std::vector<std::string> args = c.flags;
        // Mirrors what runBody fixes: read-back 12 and the types in and count. A change there must
        // be made here too.
        args.insert(args.end(), {"--at", at, "--read-back", "12", "--clock-types", "in,count"});
        for (const auto& [format, path] : {std::pair{"json", "/api/report.json"},
                                           std::pair{"csv", "/api/report.csv"}}) {
            std::vector<std::string> with_format = args;
            with_format.insert(with_format.end(), {"--format", format});
            const ProgramResult printed = cli(with_format);
            ASSERT_EQ(printed.code, 0) << printed.err;
            const Reply download = p->get(path);
            EXPECT_EQ(download.status, 200);
            EXPECT_EQ(download.body, printed.out) << format;
            // rfind with position 0 can match only at the very start, so this is a prefix test;
            // the rest of the file name is left open.
            EXPECT_EQ(download.header("content-disposition").rfind("attachment; filename=\"presence-", 0),
                      0u);
        }
        const Reply pdf = p->get("/api/report.pdf");
        EXPECT_EQ(pdf.header("content-type"), "application/pdf");
        // Read back as a reader sees it, beside the CLI's --pdf for the same choices: the same
        // pages, the same window line, every listed name on both.
        const std::filesystem::path folder = settingsFilePath().parent_path();
        const std::string downloaded = (folder / "downloaded.pdf").string();
        const std::string written = (folder / "written.pdf").string();
        // The stream is a temporary, destroyed at the end of this statement. The file is thus
        // flushed and closed before pdfPages opens it.
        std::ofstream(downloaded, std::ios::binary) << pdf.body;
        std::vector<std::string> with_pdf = args;
        with_pdf.insert(with_pdf.end(), {"--pdf", written});
        const ProgramResult printed = cli(with_pdf);
        ASSERT_EQ(printed.code, 0) << printed.err;
        const std::vector<std::string> pages = pdfPages(downloaded);
        const std::vector<std::string> cli_pages = pdfPages(written);
        ASSERT_FALSE(pages.empty()) << "the download is no PDF a reader opens";
        EXPECT_EQ(pages.size(), cli_pages.size());
        const std::string window = status.root().textAt("list.window");
        // The first 20 characters are used below to find the window line in the PDF, so the text
        // has to be longer than that.
        ASSERT_GT(window.size(), 20u);
        const std::string window_line = lineStarting(pages.front(), window.substr(0, 20));
        EXPECT_EQ(window_line, lineStarting(cli_pages.front(), window.substr(0, 20)));
        // An empty line would equal another empty line above and would count as a prefix below, so
        // both checks would pass with nothing found.
        EXPECT_FALSE(window_line.empty()) << pages.front();
        // The line read from the PDF may be shorter than the full window text, as when the text
        // runs on to a second line, so being a prefix of it is enough.
        EXPECT_EQ(window.rfind(window_line, 0), 0u) << window_line;
        // The pages are joined because a name may stand on any of them.
        const std::string text = std::accumulate(pages.begin(), pages.end(), std::string());
        const std::string cli_text =
            std::accumulate(cli_pages.begin(), cli_pages.end(), std::string());
        const JsonDocument listed = p->get("/api/report.json").json();
        for (JsonValue row : listed.at("rows").elements()) {
            const std::string name = row.textAt("name");
            EXPECT_TRUE(contains(text, name)) << name;
            EXPECT_TRUE(contains(cli_text, name)) << name;
            ++names;
        }
    }
    // The name checks sit in a loop over the rows and would pass without testing anything if the
    // lists were all empty.
    EXPECT_GT(names, 0u) << "lists with nobody show nothing to compare";
    // Plant lists the three people punched in at the hall.
    ASSERT_EQ(p->post("/api/report/run", runBody("Plant", at)).status, 202);
    const JsonDocument status = whenIdle(*p);
    // textAt gives numbers and booleans as text, hence "3" and "false" in quotes.
    EXPECT_EQ(status.root().textAt("list.rows"), "3");
    EXPECT_EQ(status.root().textAt("list.inside"), "3");
    EXPECT_EQ(status.root().textAt("list.count_text"), "3 people in 3 zone rows");
    EXPECT_EQ(status.root().textAt("list.choice.zone"), "Plant");
    EXPECT_EQ(status.root().textAt("list.stale"), "false");
}

// A held search keeps the first run going for as long as the test needs, so the second start, the
// second phone and the cancel all meet it in progress.
TEST_F(ReportPage, AnAccountRunsOneReportAtATimeAndCancelsIt) {
    startBoard();
    auto p = loggedIn("olga");
    startHeldRun(*p);
    const Reply again = p->post("/api/report/run", runBody("", aMinuteAgo()));
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.text("error"),
              "A report run of this account is under way: wait for it or cancel it");
    // The same account on another phone shares the one run.
    auto other_phone = loggedIn("olga");
    EXPECT_EQ(other_phone->get("/api/report").text("state"), "running");
    EXPECT_EQ(other_phone->post("/api/report/run", runBody("", aMinuteAgo())).status, 409);

    EXPECT_EQ(p->post("/api/report/cancel", "{}").status, 200);
    // The search under way is abandoned: the run ends while the server still holds it.
    const JsonDocument status = whenIdle(*p);
    // Read before releaseHeld, so a count of at least 1 proves that the run ended without waiting
    // for the server's answer.
    EXPECT_GE(site.server.heldCalls(), 1u);
    // The fault goes first and the held calls after it, so that a search arriving in between is
    // not held again.
    site.server.clearFaults();
    site.server.releaseHeld();
    EXPECT_EQ(status.root().textAt("state"), "cancelled");
    // No run of this account has finished, so there is no earlier list to keep: the list is null
    // and its download gives 404.
    EXPECT_TRUE(status.root().find("list").value().isNull());
    EXPECT_EQ(p->get("/api/report.csv").status, 404);
    // A cancelled run is over, so a second cancel finds nothing under way.
    EXPECT_EQ(p->post("/api/report/cancel", "{}").status, 409);
}

// With room for one run on the server, Omar's start can succeed only if Olga's cancelled run has
// given its place back, even though her search is still unanswered.
TEST_F(ReportPage, ACancelledRunNoLongerCountsAgainstTheServersBound) {
    startBoard({"--max-report-runs", "1"});
    auto olga = loggedIn("olga");
    auto omar = loggedIn("omar");
    startHeldRun(*olga);
    ASSERT_EQ(olga->post("/api/report/cancel", "{}").status, 200);
    EXPECT_EQ(whenIdle(*olga).root().textAt("state"), "cancelled");
    site.server.clearFaults(); // the held search of the cancelled run is still held
    ASSERT_EQ(omar->post("/api/report/run", runBody("", aMinuteAgo())).status, 202);
    EXPECT_EQ(whenIdle(*omar).root().textAt("state"), "done");
    // Still held after Omar's run is done, so the place was freed by the cancel and not by an
    // answer to the old search.
    EXPECT_GE(site.server.heldCalls(), 1u);
    site.server.releaseHeld();
}

// Stops the board while a search is held and releases it only afterwards, so the exit cannot have
// depended on the server's reply.
TEST_F(ReportPage, StoppingTheServerAbandonsARunUnderWay) {
    startBoard();
    auto p = loggedIn("olga");
    startHeldRun(*p);
    const ProgramResult ended = stopBoard();
    // A clean exit (the forced one says 143), and the server still holds the run's search.
    EXPECT_EQ(ended.code, 0) << ended.err;
    EXPECT_GE(site.server.heldCalls(), 1u);
    site.server.clearFaults();
    site.server.releaseHeld();
}

// Fills the single place with Olga's held run, has Omar refused, then lets her run finish normally
// and has Omar try again.
TEST_F(ReportPage, TheServerRunsItsBoundedNumberAtOnceAndSaysWhenBusy) {
    startBoard({"--max-report-runs", "1"});
    auto olga = loggedIn("olga");
    auto omar = loggedIn("omar");
    site.server.setFault("events/search=hold");
    // There is no need to wait until the run reaches a device: once the post is answered with 202
    // the place is taken.
    ASSERT_EQ(olga->post("/api/report/run", runBody("", aMinuteAgo())).status, 202);
    const Reply busy = omar->post("/api/report/run", runBody("", aMinuteAgo()));
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.header("retry-after"), "5");
    EXPECT_EQ(busy.text("error"),
              "The server is running its most report runs at once (1); try again in a moment");
    // The refused start leaves no trace in Omar's own state, which also means that his cancel has
    // nothing to act on.
    EXPECT_EQ(omar->get("/api/report").text("state"), "none");
    // Omar cannot stop Olga's run.
    EXPECT_EQ(omar->post("/api/report/cancel", "{}").status, 409);
    EXPECT_EQ(olga->get("/api/report").text("state"), "running");
    site.server.clearFaults();
    site.server.releaseHeld();
    EXPECT_EQ(whenIdle(*olga).root().textAt("state"), "done");
    // Posted once, without retrying, so the place has to be free by the time Olga's state reads
    // "done".
    ASSERT_EQ(omar->post("/api/report/run", runBody("", aMinuteAgo())).status, 202);
    EXPECT_EQ(whenIdle(*omar).root().textAt("state"), "done");
}

TEST_F(ReportPage, TheStoredDeadlineEndsARunAsItEndsTheClis) {
    // Stored before the board starts. One second is far below whenIdle's limit of a minute, so the
    // deadline ends the run well before the test gives up.
    SettingsStore::setInteger(settingsFolder(), "report-deadline", 1);
    startBoard();
    auto p = loggedIn("olga");
    site.server.setFault("events/search=hold");
    ASSERT_EQ(p->post("/api/report/run", runBody("", aMinuteAgo())).status, 202);
    const JsonDocument status = whenIdle(*p);
    // The hold is lifted only after the run has ended, so an answer from the server cannot be what
    // ended it.
    site.server.clearFaults();
    site.server.releaseHeld();
    EXPECT_EQ(status.root().textAt("state"), "failed");
    EXPECT_EQ(status.root().textAt("message"),
              "The report run did not finish within its deadline of 1 s (\"report-deadline\")");
}

// Reading the board and starting a muster are separate permissions: the same session gets 200 for
// the first and 403 for the second.
TEST_F(ReportPage, AnOperatorSeesTheBoardButCannotChangeTheRollCall) {
    startBoard();
    auto p = loggedIn("olga");
    EXPECT_EQ(p->get("/api/board").status, 200);
    EXPECT_EQ(p->get("/").status, 200);
    EXPECT_EQ(p->post("/api/muster/start", "{}").status, 403);
}

// Runs `sql` on board.db as another program (the wardens command) would.
void changeAccounts(const char* sql) {
    // Uses a connection of its own and goes around WardenStore, so the running board can learn of
    // the change only from the file.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(board::boardFilePath().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Removes the account while its session is open and its list is ready, then creates the name anew.
// Neither the old session nor the old list may pass to the new account.
TEST_F(ReportPage, ARemovedAccountLosesItsSessionAndItsListAndANewOneOfItsNameStartsEmpty) {
    startBoard();
    auto p = loggedIn("olga");
    ASSERT_EQ(p->post("/api/report/run", runBody("Plant", aMinuteAgo())).status, 202);
    ASSERT_EQ(whenIdle(*p).root().textAt("state"), "done");
    ASSERT_EQ(p->get("/api/report.csv").status, 200);
    {
        // A second store on the file the running board uses. The block closes it before the next
        // request is made.
        board::WardenStore wardens(board::boardFilePath());
        ASSERT_TRUE(wardens.remove("olga"));
    }
    for (const char* path : {"/api/report", "/api/report.csv", "/api/board", "/api/session"}) {
        EXPECT_EQ(p->get(path).status, 401) << path;
    }
    // The page answers a lost session with a redirect, the API paths above with 401.
    EXPECT_EQ(p->get("/report").status, 303);
    {
        board::WardenStore wardens(board::boardFilePath());
        // Name, role and password are the same as before; of the values given here only the
        // creation time differs, 09:00 instead of 08:00. Matching accounts by name alone would
        // therefore confuse the two.
        wardens.add("olga", board::WardenRole::Operator, kPassword, "2027-01-01 09:00:00");
    }
    // The old session stays ended; the new account's own login sees no list of the old one.
    EXPECT_EQ(p->get("/api/report").status, 401);
    auto again = loggedIn("olga");
    const Reply status = again->get("/api/report");
    EXPECT_EQ(status.text("state"), "none");
    EXPECT_TRUE(status.json().find("list").value().isNull());
    EXPECT_EQ(again->get("/api/report.csv").status, 404);
}

// The session from before the change is used throughout, so the new role has to be looked up at
// the request and not remembered from the login.
TEST_F(ReportPage, ARoleChangedSinceTheLoginHoldsFromTheNextRequest) {
    startBoard();
    auto p = loggedIn("olga");
    ASSERT_EQ(p->get("/api/report").status, 200);
    changeAccounts("UPDATE wardens SET role = 'viewer' WHERE account = 'olga'");
    EXPECT_EQ(p->get("/api/report").status, 403);
    EXPECT_EQ(p->post("/api/report/run", runBody("", aMinuteAgo())).status, 403);
    // The session itself stays valid and reports the new role; a viewer may still read the board.
    EXPECT_EQ(p->get("/api/session").text("role"), "viewer");
    EXPECT_EQ(p->get("/api/board").status, 200);
    // The other direction, this time with a login made after the change.
    changeAccounts("UPDATE wardens SET role = 'admin' WHERE account = 'vera'");
    EXPECT_EQ(loggedIn("vera")->get("/api/report").status, 200);
}

// Only Olga runs a report. The chief may see the page too, so the 404 for him means that he has no
// list, not that he lacks the role.
TEST_F(ReportPage, EachAccountKeepsItsOwnList) {
    startBoard();
    auto olga = loggedIn("olga");
    ASSERT_EQ(olga->post("/api/report/run", runBody("Plant", aMinuteAgo())).status, 202);
    ASSERT_EQ(whenIdle(*olga).root().textAt("state"), "done");
    auto chief = loggedIn("chief");
    EXPECT_EQ(chief->get("/api/report").text("state"), "none");
    const JsonDocument none = chief->get("/api/report").json();
    EXPECT_TRUE(none.find("list").value().isNull());
    for (const char* path : {"/api/report.pdf", "/api/report.csv", "/api/report.json"}) {
        EXPECT_EQ(chief->get(path).status, 404) << path;
        EXPECT_EQ(olga->get(path).status, 200) << path;
    }
}

// Follows one list through a good run, a failed one, a held one and two more good ones, checking
// when it is marked stale and when the mark goes away.
TEST_F(ReportPage, AFailedRunKeepsTheLastListMarkedStale) {
    startBoard();
    auto p = loggedIn("olga");
    const std::string at = aMinuteAgo();
    ASSERT_EQ(p->post("/api/report/run", runBody("Plant", at)).status, 202);
    ASSERT_EQ(whenIdle(*p).root().textAt("state"), "done");
    // Kept as the reference: after the failure the download must still be these same bytes.
    const std::string listed = p->get("/api/report.json").body;

    site.server.setFault("events/search=status:503");
    // Another zone than the first run's, so the zone shown with the list tells which of the two
    // runs it belongs to.
    ASSERT_EQ(p->post("/api/report/run", runBody("Offices", at)).status, 202);
    const JsonDocument failed = whenIdle(*p);
    EXPECT_EQ(failed.root().textAt("state"), "failed");
    EXPECT_EQ(failed.root().textAt("message"), "HTTPProtocolError:503");
    EXPECT_EQ(failed.root().textAt("list.stale"), "true");
    EXPECT_EQ(failed.root().textAt("list.stale_reason"),
              "the last run failed: HTTPProtocolError:503");
    EXPECT_EQ(failed.root().textAt("list.choice.zone"), "Plant") << "the list kept is the last one";
    EXPECT_EQ(p->get("/api/report.json").body, listed);

    // While the next run is under way the list still says why it is not current.
    startHeldRun(*p);
    const JsonDocument during = p->get("/api/report").json();
    // The message belongs to the current run, which has none yet. The earlier failure is kept with
    // the list instead: stale_message holds the bare error, stale_reason the same error after "the
    // last run failed: ".
    EXPECT_EQ(during.root().textAt("message"), "");
    EXPECT_EQ(during.root().textAt("list.stale"), "true");
    EXPECT_EQ(during.root().textAt("list.stale_message"), "HTTPProtocolError:503");
    site.server.clearFaults();
    site.server.releaseHeld();
    ASSERT_EQ(whenIdle(*p).root().textAt("state"), "done");

    ASSERT_EQ(p->post("/api/report/run", runBody("Plant", at)).status, 202);
    const JsonDocument again = whenIdle(*p);
    EXPECT_EQ(again.root().textAt("state"), "done");
    EXPECT_EQ(again.root().textAt("list.stale"), "false");
}

// The same page over a server whose replies misbehave.
class ReportPageOnAHostileServer : public ReportPage {
protected:
    // The base constructor has already run and `hostile` exists by now, so its device can be
    // stored. All this is written before a test calls startBoard.
    ReportPageOnAHostileServer() {
        storeHostileDevice(hostile, "Hall");
        SettingsStore registry(settingsFolder(), true);
        registry.writeString("bs2-api-stream-url", "");
        registry.writeString("bs2-userid", "admin");
        registry.writeString("event_type_punches", "'4865'");
    }

    // Olga's run at the moment of the hostile rows; the state it ended in.
    JsonDocument runAtTheRows(Phone& p) {
        // EXPECT is used because ASSERT returns without a value and so cannot stand in a function
        // that returns a document. The moment is fixed to match the rows, which are dated 08:00 on
        // the same day.
        EXPECT_EQ(p.post("/api/report/run",
                         R"({"zone":"","clock_types":["in"],"read_back":24,)"
                         R"("at":"2026-03-01 12:00"})")
                      .status,
                  202);
        return whenIdle(p);
    }
    // The same choices as runAtTheRows in flags: zone "" becomes --all-zones. The two must be
    // changed together, as their outputs are compared.
    ProgramResult cliAtTheRows() {
        return cli({"--all-zones", "--clock-types", "in", "--read-back", "24", "--at",
                    "2026-03-01 12:00", "--format", "json"});
    }

    testing::HostileServer hostile;
};

// Of three rows two are bad: 9999999999 is beyond the 32-bit range, whose signed limit is
// 2147483647, and "not a date" is no time. That gives 2 skipped and 1 listed, and the download
// must equal the CLI's output.
TEST_F(ReportPageOnAHostileServer, RowsThatCannotBeReadAreCountedAsTheCliCountsThem) {
    const std::string moment = "2026-03-01T08:00:00.00Z";
    // `moment` is captured by copy because the handler is stored in `hostile`, a fixture member
    // that outlives this test's locals.
    hostile.on("events/search", [moment](int, const std::string&) {
        return testing::HostileReply{
            200, testing::eventReply(testing::eventRow(9999999999LL, moment, 1) + "," +
                                     testing::eventRow(11, moment, 2) + "," +
                                     testing::eventRow(12, "not a date", 3))};
    });
    startBoard();
    auto p = loggedIn("olga");
    const JsonDocument status = runAtTheRows(*p);
    ASSERT_EQ(status.root().textAt("state"), "done") << status.root().textAt("message");
    EXPECT_EQ(status.root().textAt("list.skipped"), "2");
    EXPECT_EQ(status.root().textAt("list.rows"), "1");
    const ProgramResult printed = cliAtTheRows();
    ASSERT_EQ(printed.code, 0) << printed.err;
    EXPECT_EQ(p->get("/api/report.json").body, printed.out);
    EXPECT_NE(printed.out.find("\"skipped\":2"), std::string::npos);
}

// The reply has status 200, so the failure has to come from reading the body and not from the HTTP
// status.
TEST_F(ReportPageOnAHostileServer, AReplyThatIsNoJsonFailsWithTheCliMessage) {
    hostile.on("events/search", [](int, const std::string&) {
        return testing::HostileReply{200, "<html>not json</html>"};
    });
    startBoard();
    auto p = loggedIn("olga");
    const JsonDocument status = runAtTheRows(*p);
    EXPECT_EQ(status.root().textAt("state"), "failed");
    const ProgramResult printed = cliAtTheRows();
    EXPECT_EQ(printed.code, 1);
    EXPECT_FALSE(status.root().textAt("message").empty());
    // The CLI ends its message with a newline on the error stream; the page carries the same text
    // without it.
    EXPECT_EQ(status.root().textAt("message") + "\n", printed.err);
    EXPECT_TRUE(status.root().find("list").value().isNull());
}

// An engine whose runs last until they are stopped.
class EndlessEngine final : public board::ReportEngine {
public:
    board::ReportForm form() override { return {}; }
    void check(const board::ReportChoice&) override {}
    // Holds the worker until its stop token is triggered, then counts the end and returns no list.
    // The form and the check accept anything, so a start depends on ReportRuns alone.
    std::optional<board::ReportList> run(const board::ReportChoice&,
                                         const std::function<void(const ReportProgress&)>&,
                                         const std::stop_token& stop) override {
        std::unique_lock lock(mutex_);
        // The predicate is always false, so the wait can end only through the stop request, at
        // once if that has already been made. The lock is held again on return, which guards the
        // count below.
        std::condition_variable_any().wait(lock, stop, [] { return false; });
        ++ended_;
        ended_changed_.notify_all();
        return std::nullopt;
    }
    // `count` is the total of runs ended since the engine was made, not a number of further ones.
    // There is no time limit: if no run is stopped, this blocks.
    void waitEnded(int count) {
        std::unique_lock lock(mutex_);
        ended_changed_.wait(lock, [&] { return ended_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_changed_;
    int ended_ = 0;
};

// Tests the bookkeeping without HTTP or devices. Since a run never ends by itself here, a place
// becomes free only when a run is stopped.
TEST(ReportRunSlots, OnlyAStartedRunKeepsASlotAndAForgottenAccountsRunStops) {
    EndlessEngine engine;
    // The engine holds a mutex and cannot be copied, so the runs refer to this very object. It is
    // declared first and is therefore destroyed after them.
    board::ReportRuns runs(engine, 1);
    ASSERT_EQ(runs.start("olga", {}), board::RunStart::Started);
    for (const char* account : {"omar", "oscar", "otto"}) {
        EXPECT_EQ(runs.start(account, {}), board::RunStart::ServerBusy);
    }
    // The three refused starts must add no entry, or unknown names could make the table grow.
    EXPECT_EQ(runs.accounts(), 1u);
    runs.forget("olga");
    // The entry is gone as soon as forget returns, without waiting for the worker to finish.
    EXPECT_EQ(runs.accounts(), 0u);
    EXPECT_EQ(runs.status("olga").state, board::RunState::None);
    engine.waitEnded(1); // the forgotten run was stopped
    // Its worker frees its place on the server a moment after the engine returns.
    board::RunStart next = board::RunStart::ServerBusy;
    // Retries while the old worker still occupies the single place. The refused tries must leave
    // no entry either, so the count inside the loop stays 0.
    while ((next = runs.start("omar", {})) == board::RunStart::ServerBusy) {
        EXPECT_EQ(runs.accounts(), 0u) << "the forgotten run's end left a slot behind";
        std::this_thread::yield();
    }
    EXPECT_EQ(next, board::RunStart::Started);
    EXPECT_EQ(runs.accounts(), 1u);
}

// Builds the old file by hand with plain SQLite, checks what it holds, then opens it with
// WardenStore. The old accounts must keep their roles and passwords, and an operator can be added
// beside them.
TEST(ReportRoles, AnOlderAccountsFileKeepsItsRolesAndTakesOperators) {
    TempConfigDir config;
    // A board.db as the board wrote it before the report page, row by row: its first layout,
    // roles stored by name, Argon2id hashes as libsodium writes them.
    ASSERT_GE(sodium_init(), 0);
    char hash[crypto_pwhash_STRBYTES];
    // The resulting string carries its own salt and cost settings, so one hash can serve all three
    // accounts.
    ASSERT_EQ(crypto_pwhash_str(hash, kPassword, std::strlen(kPassword),
                                crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                crypto_pwhash_MEMLIMIT_INTERACTIVE),
              0);
    // SQLite creates a missing file but not the folders above it.
    std::filesystem::create_directories(board::boardFilePath().parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(board::boardFilePath().c_str(), &db), SQLITE_OK);
    // The hash is placed between quotes without escaping. That works because libsodium's text form
    // of it contains no quote.
    const std::string older =
        "PRAGMA application_id = 1363955010; PRAGMA user_version = 1;"
        "CREATE TABLE wardens (account TEXT PRIMARY KEY, role TEXT NOT NULL,"
        " hash TEXT NOT NULL, created TEXT NOT NULL);"
        "CREATE TABLE secrets (name TEXT PRIMARY KEY, value TEXT NOT NULL);"
        "INSERT INTO wardens VALUES ('chief', 'admin', '" + std::string(hash) +
        "', '2026-12-01 08:00:00'), ('ona', 'warden', '" + std::string(hash) +
        "', '2026-12-01 08:00:00'), ('vera', 'viewer', '" + std::string(hash) +
        "', '2026-12-01 08:00:00');";
    ASSERT_EQ(sqlite3_exec(db, older.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, "SELECT account, role FROM wardens ORDER BY account", -1, &query,
                       nullptr);
    std::vector<std::string> stored;
    while (sqlite3_step(query) == SQLITE_ROW) {
        // The text pointers are valid only until the next step, so they are copied at once.
        // Starting from a std::string makes + join text; two plain char pointers cannot be added.
        stored.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(query, 0))) +
                         "=" + reinterpret_cast<const char*>(sqlite3_column_text(query, 1)));
    }
    // The statement has to be finalized first, since sqlite3_close refuses to close a connection
    // that still has one open.
    sqlite3_finalize(query);
    sqlite3_close(db);
    // Confirms the starting point before WardenStore touches the file, so a difference found later
    // is the store's doing.
    EXPECT_EQ(stored, (std::vector<std::string>{"chief=admin", "ona=warden", "vera=viewer"}));

    board::WardenStore wardens(board::boardFilePath());
    wardens.add("olga", board::WardenRole::Operator, kPassword, "2027-01-01 08:00:00");
    const std::optional<board::Warden> ona = wardens.verify("ona", kPassword);
    ASSERT_TRUE(ona) << "an older account logs in with its password";
    EXPECT_EQ(ona->role, board::WardenRole::Warden);
    // The creation time comes back as it was inserted, so opening the old file did not rewrite the
    // account.
    EXPECT_EQ(ona->created, "2026-12-01 08:00:00");
    std::vector<std::pair<std::string, board::WardenRole>> roles;
    for (const board::Warden& warden : wardens.list()) {
        roles.emplace_back(warden.account, warden.role);
    }
    // The list is expected in order of account name: olga stands between chief and ona although
    // she was added last.
    EXPECT_EQ(roles, (std::vector<std::pair<std::string, board::WardenRole>>{
                         {"chief", board::WardenRole::Admin},
                         {"olga", board::WardenRole::Operator},
                         {"ona", board::WardenRole::Warden},
                         {"vera", board::WardenRole::Viewer}}));
    // Checked in both directions, since roles are stored by name and have to be read back from it.
    EXPECT_EQ(board::wardenRoleName(board::WardenRole::Operator), "operator");
    EXPECT_EQ(board::wardenRoleNamed("operator"), board::WardenRole::Operator);
}

} // namespace
} // namespace quillmere::testing
