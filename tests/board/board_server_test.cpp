// quillmere-cli serve through real HTTPS on loopback, against bs2sim: the login and what a page
// or a call without a session gets, the one-use CSRF tokens, the roles, the marks and their
// audit, two wardens marking one person at once, the refusals that change nothing, the push of
// a punch to an open event stream, the metrics' token, and the faults: the server stopped during
// a muster, the board killed and started again.

#include "board_site.h"
#include "core/attendance/muster_store.h"
#include "frontend/running_board.h"

#include <algorithm>
#include <filesystem>
#include <sqlite3.h>

namespace quillmere::testing {
namespace {

using Board = BoardSite;

// Reads the muster file straight from the test process, beside the board or after it ended, so the
// checks rest on what was stored and not on what the board says of itself. Without an id it asks
// for the trail as a whole, logins included; with one, for that muster's entries.
std::vector<AuditEntry> auditOf(std::optional<std::int64_t> muster = std::nullopt) {
    MusterStore store(musterFilePath());
    return store.auditTrail(muster);
}

// Compares the whole action text, so "login" does not count "login refused", and "mark" counts
// neither "muster start" nor "walk-up".
std::size_t count(const std::vector<AuditEntry>& audit, const std::string& action) {
    return static_cast<std::size_t>(std::count_if(
        audit.begin(), audit.end(), [&](const AuditEntry& e) { return e.action == action; }));
}

TEST_F(Board, WithoutASessionOnlyTheLoginPageAndHealthAnswer) {
    site.server.addEvents({punchIn("2", secondsAgo(60))});
    startBoard();
    auto p = phone();

    // A page is answered with a redirect to the login, but the /api paths below get a plain 401,
    // which a script can tell from data.
    const Reply page = p->get("/");
    EXPECT_EQ(page.status, 303);
    EXPECT_EQ(page.header("location"), "/login");
    const Reply api = p->get("/api/board");
    EXPECT_EQ(api.status, 401);
    EXPECT_EQ(api.body, "{\"error\":\"Not logged in\"}");
    EXPECT_EQ(p->get("/api/rollcall.csv").status, 401);
    EXPECT_EQ(p->get("/api/events").status, 401);
    // The request carries a token, yet the answer is 401 and not the 403 of a refused token:
    // without a session there is nothing the token could belong to.
    EXPECT_EQ(p->post("/api/marks", "{\"userid\":\"2\",\"status\":\"safe\"}", "x").status, 401);
    const Reply login_page = p->get("/login");
    EXPECT_EQ(login_page.status, 200);
    EXPECT_EQ(login_page.header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(p->get("/healthz").body, "ok");

    const Reply wrong = p->login("ona", "not her password");
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(wrong.header("set-cookie"), "");
    const Reply login = p->login("ona", kPassword);
    ASSERT_EQ(login.status, 200) << login.body;
    EXPECT_EQ(login.text("account"), "ona");
    EXPECT_EQ(login.text("role"), "warden");
    // regex_match must cover the whole header, so a missing, added or reordered attribute fails.
    // The id is 43 characters of 6 bits, 258 bits, the length of 32 bytes in unpadded base64url.
    // Max-Age is 43200 seconds, 12 hours.
    EXPECT_TRUE(std::regex_match(login.header("set-cookie"),
                                 std::regex("qm_session=[A-Za-z0-9_-]{43}; HttpOnly; Secure; "
                                            "SameSite=Strict; Path=/; Max-Age=43200")))
        << login.header("set-cookie");
    EXPECT_EQ(p->get("/").status, 200);
    // The punch reaches the board through the board's own refresh, not with the login, so the test
    // waits for a board that counts one person before it looks at anyone on it.
    const JsonDocument board = boardWhen(*p, [](const JsonDocument& b) {
        return b.at("inside").asInt32() == 1;
    });
    std::optional<JsonValue> ana = personOf(board, "2");
    ASSERT_TRUE(ana);
    EXPECT_EQ(ana->textAt("name"), "Ana Puig");
    EXPECT_EQ(ana->textAt("zone"), "Plant#Hall");
    EXPECT_EQ(ana->textAt("status"), "unknown");
    EXPECT_EQ(board.at("unaccounted").asInt32(), 1);

    // Neither the password nor the session id is in the log, and the refused login is audited.
    const ProgramResult ended = stopBoard();
    // The checks of the log come after the stop, when the program's error output is complete.
    EXPECT_EQ(ended.code, 0) << ended.err;
    EXPECT_EQ(ended.err.find(kPassword), std::string::npos);
    const std::vector<AuditEntry> audit = auditOf();
    // The size is asserted before the entries are indexed. Two entries also mean that the 401
    // answers above left no trace in the audit: one refused and one accepted login are all it
    // holds.
    ASSERT_EQ(audit.size(), 2u);
    EXPECT_EQ(audit[0].action, "login refused");
    EXPECT_EQ(audit[0].account, "ona");
    EXPECT_EQ(audit[0].address, "127.0.0.1");
    EXPECT_EQ(audit[1].action, "login");
}

TEST_F(Board, ACsrfTokenIsGoodOnceAndARefusedOneChangesNothing) {
    startBoard();
    auto p = loggedIn("ona");
    // Copied now because the handle replaces its csrf after a post; the copy is the spent token
    // that the loop below sends again.
    const std::string first = p->csrf;
    const Reply started = p->post("/api/muster/start", "{}");
    ASSERT_EQ(started.status, 200) << started.body;
    EXPECT_NE(p->csrf, first);

    // The same token again, none, or one of another session: refused, and nothing changes.
    auto other = loggedIn("pau");
    // A token given as the third argument goes out in place of the handle's own. The token of the
    // other session is fresh and unused, so its refusal shows that a token is bound to its session
    // and not merely to being unspent.
    for (const std::optional<std::string>& token :
         {std::optional<std::string>(first), std::optional<std::string>(""),
          std::optional<std::string>(other->csrf)}) {
        const Reply replayed = p->post("/api/muster/end", "{}", token);
        EXPECT_EQ(replayed.status, 403);
        EXPECT_EQ(replayed.text("error"), "CSRF token refused");
    }
    // Stays open across the next post: the later openMuster() call on this same object must see
    // the end written by the board, which is another process.
    MusterStore store(musterFilePath());
    EXPECT_TRUE(store.openMuster());
    EXPECT_EQ(count(store.auditTrail(), "muster end"), 0u);

    // The token of the last refusal is good, and a fresh one comes from /api/session.
    EXPECT_EQ(p->post("/api/muster/end", "{}").status, 200);
    EXPECT_FALSE(store.openMuster());
    const Reply session = p->get("/api/session");
    EXPECT_EQ(session.text("account"), "ona");
    EXPECT_EQ(session.text("role"), "warden");
    // After logout the session is gone.
    EXPECT_EQ(p->post("/api/logout", "{}", session.text("csrf")).status, 200);
    EXPECT_EQ(p->get("/api/board").status, 401);
}

TEST_F(Board, AViewerSeesTheBoardButCannotChangeTheRollCall) {
    site.server.addEvents({punchIn("2", secondsAgo(60))});
    startBoard();
    auto chief = loggedIn("chief");
    // The muster has to be open before the viewer tries anything. Otherwise a mark would be
    // refused with 409 for want of a muster, and the role would not be what is tested.
    ASSERT_EQ(chief->post("/api/muster/start", "{}").status, 200);
    auto viewer = loggedIn("vera");
    boardWhen(*viewer, [](const JsonDocument& b) { return b.at("inside").asInt32() == 1; });
    const Reply refused = viewer->post("/api/marks", "{\"userid\":\"2\",\"status\":\"safe\"}");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(viewer->post("/api/walkups", "{\"name\":\"Joe\"}").status, 403);
    EXPECT_EQ(viewer->post("/api/muster/end", "{}").status, 403);
    MusterStore store(musterFilePath());
    // Asserted first because the next line dereferences the open muster; it also shows that the
    // viewer's attempt to end it did nothing.
    ASSERT_TRUE(store.openMuster());
    EXPECT_TRUE(store.marks(store.openMuster()->id).empty());
    EXPECT_EQ(count(store.auditTrail(), "mark"), 0u);
}

TEST_F(Board, MarksAndWalkUpsAreStoredAuditedShownAndInTheRollCall) {
    site.server.addEvents({punchIn("2", secondsAgo(120)), punchIn("3", secondsAgo(60))});
    startBoard();
    auto p = loggedIn("ona");
    boardWhen(*p, [](const JsonDocument& b) { return b.at("inside").asInt32() == 2; });
    const Reply started = p->post("/api/muster/start", "{}");
    ASSERT_EQ(started.status, 200);
    // The id the board reports is the key under which the store files the audit, used below to
    // leave out the logins.
    const std::int64_t muster = started.json().at("muster.id").asInt64();

    const Reply unsafe = p->post("/api/marks", "{\"userid\":\"2\",\"status\":\"unsafe\"}");
    ASSERT_EQ(unsafe.status, 200) << unsafe.body;
    EXPECT_EQ(unsafe.text("person.status"), "unsafe");
    EXPECT_EQ(unsafe.text("person.marked_by"), "ona");
    ASSERT_EQ(p->post("/api/marks", "{\"userid\":\"3\",\"status\":\"left\"}").status, 200);
    // The comma in the name is deliberate: it forces the CSV export further down to quote the
    // field.
    const Reply walk_up = p->post("/api/walkups", "{\"name\":\"Marta, a visitor\"}");
    ASSERT_EQ(walk_up.status, 200) << walk_up.body;
    // The board makes up the user id of a walk-up, who has none on the access server. No status is
    // sent here, and the person comes back as safe.
    EXPECT_EQ(walk_up.text("person.userid"), "walkup-1");
    EXPECT_EQ(walk_up.text("person.status"), "safe");
    EXPECT_EQ(walk_up.json().at("person.walk_up").str(), "true");

    // The board: the unaccounted first (Ana, unsafe), then the accounted by name.
    const JsonDocument board = p->get("/api/board").json();
    std::vector<std::string> order;
    for (JsonValue person : board.at("people").elements()) {
        order.push_back(person.textAt("userid") + ":" + person.textAt("status"));
    }
    // Unsafe counts as unaccounted, so Ana leads although she has been marked. Left and safe are
    // both accounted for.
    EXPECT_EQ(order, (std::vector<std::string>{"2:unsafe", "3:left", "walkup-1:safe"}));
    // Inside counts people by their punches: user 3 stays in it after being marked left, and the
    // walk-up is not added. The sums still agree: 2 inside and 1 walk-up make 3 listed, which are
    // 2 accounted and 1 unaccounted.
    EXPECT_EQ(board.at("inside").asInt32(), 2);
    EXPECT_EQ(board.at("accounted").asInt32(), 2);
    EXPECT_EQ(board.at("unaccounted").asInt32(), 1);

    const std::vector<AuditEntry> audit = auditOf(muster);
    std::vector<std::string> lines;
    for (const AuditEntry& entry : audit) {
        lines.push_back(entry.account + "|" + entry.address + "|" + entry.action + "|" +
                        entry.subject + "|" + entry.detail);
    }
    // Compares order as well as content, oldest entry first. The login is absent because it
    // belongs to no muster. A walk-up has an action of its own, with the generated id as subject
    // and the status and name together as detail.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "ona|127.0.0.1|muster start||",
                         "ona|127.0.0.1|mark|2|unsafe",
                         "ona|127.0.0.1|mark|3|left",
                         "ona|127.0.0.1|walk-up|walkup-1|safe Marta, a visitor",
                     }));

    const Reply csv = p->get("/api/rollcall.csv");
    EXPECT_EQ(csv.header("content-type"), "text/csv; charset=utf-8");
    // Searches for fragments bounded by commas, so a match has to fill whole fields while the rest
    // of the row stays free.
    EXPECT_NE(csv.body.find(",Ana Puig,Plant#Hall,"), std::string::npos) << csv.body;
    EXPECT_NE(csv.body.find(",no,ona,"), std::string::npos) << csv.body;
    // A CSV field with a comma must be quoted or it would read as two columns. The two empty
    // fields after the name are there because a walk-up still has to fill the columns that a badge
    // holder has.
    EXPECT_NE(csv.body.find("walkup-1,\"Marta, a visitor\",,,yes,ona,"), std::string::npos)
        << csv.body;

    // Back to unknown: unaccounted again, and the earlier marks stay in the audit.
    ASSERT_EQ(p->post("/api/marks", "{\"userid\":\"3\",\"status\":\"unknown\"}").status, 200);
    // Two again: Ana, still unsafe, and user 3, now unknown.
    EXPECT_EQ(p->get("/api/board").json().at("unaccounted").asInt32(), 2);
    // Three marks for two people: 2 unsafe, 3 left, 3 unknown. Setting a person back adds an entry
    // and removes none.
    EXPECT_EQ(count(auditOf(muster), "mark"), 3u);
}

TEST_F(Board, TwoWardensMarkingOnePersonAtOnceLeaveOneStateAndBothMarksAudited) {
    site.server.addEvents({punchIn("2", secondsAgo(60))});
    startBoard();
    // Each warden has a handle, session and token of their own, so the two threads share nothing
    // on the client side and the race is left to the board.
    auto ona = loggedIn("ona");
    auto pau = loggedIn("pau");
    boardWhen(*ona, [](const JsonDocument& b) { return b.at("inside").asInt32() == 1; });
    ASSERT_EQ(ona->post("/api/muster/start", "{}").status, 200);
    // Who wins a round is open, so one round could pass by luck; ten give the two orders more
    // chances to occur.
    for (int round = 0; round < 10; ++round) {
        Reply a;
        Reply b;
        std::thread first([&] { a = ona->post("/api/marks", "{\"userid\":\"2\",\"status\":\"safe\"}"); });
        std::thread second([&] { b = pau->post("/api/marks", "{\"userid\":\"2\",\"status\":\"unsafe\"}"); });
        // Both threads must have ended before a and b are read, as they write them by reference.
        first.join();
        second.join();
        EXPECT_EQ(a.status, 200) << a.body;
        EXPECT_EQ(b.status, 200) << b.body;
    }
    MusterStore store(musterFilePath());
    const Muster muster = *store.openMuster();
    const std::vector<AuditEntry> audit = store.auditTrail(muster.id);
    // 10 rounds of 2 marks. Every request has to be audited, even one that repeats the status
    // already stored, as happens when the warden who marked last in one round marks first in the
    // next.
    EXPECT_EQ(count(audit, "mark"), 20u);
    const std::vector<RollCallMark> marks = store.marks(muster.id);
    // One row for the person however many marks were made: a new mark replaces the old one, and
    // the history lives in the audit.
    ASSERT_EQ(marks.size(), 1u);
    // The final state is the last mark audited, on the board too.
    const AuditEntry& last = audit.back();
    EXPECT_EQ(markStatusName(marks[0].status), last.detail);
    EXPECT_EQ(marks[0].marked_by, last.account);
    const JsonDocument board = ona->get("/api/board").json();
    EXPECT_EQ(personOf(board, "2")->textAt("status"), last.detail);
}

TEST_F(Board, BadRequestsGetAClearRefusalAndChangeNothing) {
    site.server.addEvents({punchIn("2", secondsAgo(60))});
    startBoard();
    auto p = loggedIn("ona");
    boardWhen(*p, [](const JsonDocument& b) { return b.at("inside").asInt32() == 1; });
    // No muster yet: marks are refused.
    const Reply no_muster = p->post("/api/marks", "{\"userid\":\"2\",\"status\":\"safe\"}");
    EXPECT_EQ(no_muster.status, 409);
    EXPECT_EQ(no_muster.text("error"), "No muster is open");
    EXPECT_EQ(p->post("/api/muster/end", "{}").status, 409);
    ASSERT_EQ(p->post("/api/muster/start", "{}").status, 200);
    // Taken once the muster is open and compared after all the cases. This relies on the version
    // standing still while nothing on the board changes, however much time passes.
    const std::string before = p->get("/api/board").json().at("version").str();

    struct Case {
        const char* what;
        std::string path;
        std::string body;
        long status;
        std::string error;
    };
    // The cases run in order on one session with a muster open, each with the token left by the
    // one before. The first body is 11 + 17000 + 2 = 17013 bytes, over the 16384 allowed.
    const std::vector<Case> cases = {
        {"a body over 16 KiB", "/api/marks", "{\"userid\":\"" + std::string(17000, '2') + "\"}",
         413, "Request body too large"},
        {"not JSON", "/api/marks", "{\"userid\":", 400, "Bad request: a JSON object expected"},
        {"JSON but no object", "/api/marks", "[1]", 400, "Bad request: a JSON object expected"},
        {"a status of its own", "/api/marks", "{\"userid\":\"2\",\"status\":\"fine\"}", 400,
         "Bad request: status is one of unknown, safe, unsafe, left"},
        {"a number for a user id", "/api/marks", "{\"userid\":2,\"status\":\"safe\"}", 400,
         "Bad request: text values expected"},
        {"nobody the board lists", "/api/marks", "{\"userid\":\"99\",\"status\":\"safe\"}", 404,
         "Unknown person"},
        {"a walk-up without a name", "/api/walkups", "{\"name\":\"\"}", 400,
         "Bad request: a walk-up needs a name of 1 to 200 characters"},
        {"a second muster", "/api/muster/start", "{}", 409, "A muster is open already"},
        {"a path of its own", "/api/nothing", "{}", 404, "Not found"},
    };
    for (const Case& c : cases) {
        const Reply reply = p->post(c.path, c.body);
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
        // The 413 answer is compared as a whole body, so an extra field, such as a new token,
        // would fail. The handle therefore has no good token for the next case, and one is fetched
        // by hand; without that, the next case would get 403 instead of 400.
        if (reply.status != 413) {
            EXPECT_EQ(reply.text("error"), c.error) << c.what;
        } else {
            EXPECT_EQ(reply.body, "{\"error\":\"" + c.error + "\"}") << c.what;
            p->csrf = p->get("/api/session").text("csrf"); // the body was never read
        }
    }
    EXPECT_EQ(p->get("/api/board").json().at("version").str(), before);
    MusterStore store(musterFilePath());
    EXPECT_TRUE(store.marks(store.openMuster()->id).empty());
    // Marks and walk-ups are audited under different actions, so both are counted.
    EXPECT_EQ(count(store.auditTrail(), "mark") + count(store.auditTrail(), "walk-up"), 0u);
    EXPECT_EQ(p->get("/nowhere").status, 404);

    // A mark on a muster that ended.
    ASSERT_EQ(p->post("/api/muster/end", "{}").status, 200);
    EXPECT_EQ(p->post("/api/marks", "{\"userid\":\"2\",\"status\":\"safe\"}").status, 409);
    EXPECT_EQ(p->post("/api/walkups", "{\"name\":\"Joe\"}").status, 409);
}

TEST_F(Board, TooManyFailedLoginsAreRefusedEvenWithTheRightPassword) {
    startBoard();
    auto p = phone();
    // Five wrong guesses still get the ordinary 401; the limit shows from the sixth attempt on,
    // before the password can help.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(p->login("ona", "guess " + std::to_string(i)).status, 401);
    }
    const Reply limited = p->login("ona", kPassword);
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.text("error"), "Too many login attempts; try again later");
    EXPECT_EQ(limited.header("set-cookie"), "");
    // The same address is limited for other accounts too.
    EXPECT_EQ(p->login("pau", kPassword).status, 429);
    EXPECT_EQ(count(auditOf(), "login"), 0u);
    // 5 wrong guesses and the 2 limited attempts: a login turned away by the limit is audited as
    // refused too, even with the right password.
    EXPECT_EQ(count(auditOf(), "login refused"), 7u);
}

TEST_F(Board, APunchOnTheServerIsPushedToAnOpenEventStream) {
    startBoard();
    auto p = loggedIn("ona");
    // The first refresh made (the stream only opens after it).
    boardWhen(*p, [](const JsonDocument& b) {
        return !b.at("as_of").isNull() && b.at("stream").str() == "live";
    });
    EventReader events(url() + "/api/events", certificate(), sessionCookie("ona"));
    // Waiting for an empty board first proves that the stream is open before the punch is made.
    // The board with one person inside must then have been pushed later and cannot be the opening
    // one.
    ASSERT_TRUE(events.waitFor([](const JsonDocument& b) { return b.at("inside").asInt32() == 0; }));
    site.server.addEvents({punchIn("4", secondsAgo(1))});
    EXPECT_TRUE(events.waitFor([](const JsonDocument& b) {
        return personOf(b, "4").has_value() && b.at("inside").asInt32() == 1;
    }));
    // A mark made on another phone is pushed as well.
    ASSERT_EQ(p->post("/api/muster/start", "{}").status, 200);
    ASSERT_EQ(p->post("/api/marks", "{\"userid\":\"4\",\"status\":\"safe\"}").status, 200);
    EXPECT_TRUE(events.waitFor([](const JsonDocument& b) {
        auto person = personOf(b, "4");
        return person && person->textAt("status") == "safe" && person->textAt("marked_by") == "ona";
    }));
}

TEST_F(Board, AnEventStreamEndsWithItsSession) {
    startBoard();
    // Uses a bare phone and logs in by hand, since the test needs the cookie of this very session:
    // the stream and the logout have to share it.
    auto ona = phone();
    const Reply login = ona->login("ona", kPassword);
    // Keeps the name=value part up to the first semicolon; the attributes after it are for the
    // client and are not sent back.
    const std::string cookie =
        login.header("set-cookie").substr(0, login.header("set-cookie").find(';'));
    EventReader events(url() + "/api/events", certificate(), cookie);
    // Any board will do. It shows that the stream was accepted before the logout, so its end
    // cannot be mistaken for a refused connection.
    ASSERT_TRUE(events.waitFor([](const JsonDocument&) { return true; }));
    ASSERT_EQ(ona->post("/api/logout", "{}").status, 200);
    // The next change of the board is not sent to it: the stream ends instead.
    auto pau = loggedIn("pau");
    // The change has to come from another account, because ona's session can no longer make one.
    ASSERT_EQ(pau->post("/api/muster/start", "{}").status, 200);
    EXPECT_TRUE(events.waitForEnd());
    // Just the opening board arrived; the one with the started muster did not slip out before the
    // stream closed.
    EXPECT_EQ(events.boards(), 1u);
}

TEST_F(Board, MetricsAnswerOnlyToTheirToken) {
    site.server.addEvents({punchIn("2", secondsAgo(60))});
    startBoard();
    // A second run of the program prints the token and exits while the board goes on running; the
    // board must accept that same token, so the two share it.
    const ProgramResult shown = runProgram(QUILLMERE_CLI_PATH, {"serve", "--show-metrics-token"});
    ASSERT_EQ(shown.code, 0) << shown.err;
    const std::string token = shown.out.substr(0, shown.out.find('\n'));
    ASSERT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}"))) << shown.out;
    auto p = phone();
    EXPECT_EQ(p->get("/metrics").status, 401);
    EXPECT_EQ(p->get("/metrics", {"Authorization: Bearer " + std::string(64, '0')}).status, 401);
    auto warden = loggedIn("ona");
    boardWhen(*warden, [](const JsonDocument& b) { return b.at("inside").asInt32() == 1; });
    // Sent from the handle that never logged in: the bearer token is enough, and no session is
    // needed.
    const Reply metrics = p->get("/metrics", {"Authorization: Bearer " + token});
    ASSERT_EQ(metrics.status, 200);
    EXPECT_EQ(metrics.header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
    // The newlines at both ends make each text a whole line, so a value of 1 cannot match the
    // start of 10. The age has no fixed value, so its line is checked up to the number.
    for (const char* line :
         {"\nquillmere_board_inside{zone=\"Plant#Hall\"} 1\n", "\nquillmere_board_unaccounted 1\n",
          "\nquillmere_board_stream{state=\"live\"} 1\n", "\nquillmere_board_marks_total 0\n",
          "\nquillmere_board_refresh_age_seconds "}) {
        EXPECT_NE(metrics.body.find(line), std::string::npos) << line << metrics.body;
    }
}

TEST_F(Board, WhenTheServerStopsDuringAMusterTheBoardSaysItIsStaleAndKeepsTheMarks) {
    site.server.addEvents({punchIn("2", secondsAgo(60)), punchIn("3", secondsAgo(50))});
    startBoard();
    auto p = loggedIn("ona");
    // The board must have seen both people before the server stops, as it can only go on showing
    // what it fetched earlier.
    boardWhen(*p, [](const JsonDocument& b) { return b.at("inside").asInt32() == 2; });
    ASSERT_EQ(p->post("/api/muster/start", "{}").status, 200);
    ASSERT_EQ(p->post("/api/marks", "{\"userid\":\"2\",\"status\":\"safe\"}").status, 200);

    site.server.stop();
    const JsonDocument stale =
        boardWhen(*p, [](const JsonDocument& b) { return b.at("stale").str() == "true"; });
    EXPECT_FALSE(stale.at("stale_since").isNull());
    EXPECT_NE(stale.at("stale_reason").str(), "");
    // The last known people and their marks stay on a stale board; losing the server must not
    // empty the roll call.
    EXPECT_EQ(stale.at("inside").asInt32(), 2);
    EXPECT_EQ(personOf(stale, "2")->textAt("status"), "safe");
    // Marks go on while the server is away.
    const Reply mark = p->post("/api/marks", "{\"userid\":\"3\",\"status\":\"unsafe\"}");
    EXPECT_EQ(mark.status, 200) << mark.body;
    EXPECT_EQ(personOf(p->get("/api/board").json(), "3")->textAt("status"), "unsafe");
}

TEST_F(Board, KilledAndStartedAgainTheBoardHasItsMusterAndMarks) {
    site.server.addEvents({punchIn("2", secondsAgo(60)), punchIn("3", secondsAgo(50))});
    startBoard();
    {
        auto p = loggedIn("ona");
        boardWhen(*p, [](const JsonDocument& b) { return b.at("inside").asInt32() == 2; });
        ASSERT_EQ(p->post("/api/muster/start", "{}").status, 200);
        ASSERT_EQ(p->post("/api/marks", "{\"userid\":\"2\",\"status\":\"left\"}").status, 200);
        ASSERT_EQ(p->post("/api/walkups", "{\"name\":\"Joe\",\"status\":\"unsafe\"}").status, 200);
    }
    // Unlike stopBoard(), this gives the program no orderly end, so what is found afterwards must
    // have been on disk when each request was answered.
    killBoard();
    startBoard();
    auto p = loggedIn("ona");
    const JsonDocument board =
        boardWhen(*p, [](const JsonDocument& b) { return b.at("inside").asInt32() == 2; });
    EXPECT_TRUE(board.at("muster.ended").isNull());
    EXPECT_EQ(personOf(board, "2")->textAt("status"), "left");
    EXPECT_EQ(personOf(board, "walkup-1")->textAt("name"), "Joe");
    // This walk-up was sent with a status of its own, which must survive instead of the safe that
    // a walk-up gets by default.
    EXPECT_EQ(personOf(board, "walkup-1")->textAt("status"), "unsafe");
    EXPECT_EQ(personOf(board, "3")->textAt("status"), "unknown");
}

TEST_F(Board, AMarkMadeByAnotherProgramShowsOnTheBoard) {
    site.server.addEvents({punchIn("2", secondsAgo(60))});
    startBoard();
    auto p = loggedIn("ona");
    boardWhen(*p, [](const JsonDocument& b) { return b.at("inside").asInt32() == 1; });
    {
        // As the desktop marks: safe, by its operator's login.
        MusterStore desk(musterFilePath());
        // The muster is started through the store and not through the board, so the board learns
        // of both the muster and the mark from the file alone.
        desk.start("2027-01-01 09:00:00");
        desk.mark({"2", "Ana Puig", "Plant#Hall", "2027-01-01 09:01:00", "admin"});
    }
    // Waits because no request told the board of the change: it has to notice by itself that
    // another process wrote to the file.
    const JsonDocument board = boardWhen(*p, [](const JsonDocument& b) {
        auto ana = personOf(b, "2");
        return ana && ana->textAt("status") == "safe";
    });
    EXPECT_EQ(personOf(board, "2")->textAt("marked_by"), "admin");
    EXPECT_EQ(board.at("accounted").asInt32(), 1);
}

TEST_F(Board, NoConnectionsBeyondTheMostAllowed) {
    startBoard({"--max-connections", "2"});
    auto held_one = phone();
    auto held_two = phone();
    // Keep-alive connections, held open by their handles.
    ASSERT_EQ(held_one->get("/healthz").status, 200);
    ASSERT_EQ(held_two->get("/healthz").status, 200);
    auto third = phone();
    // Status 0 means that no HTTP answer came at all, as opposed to an error status from the
    // board.
    EXPECT_EQ(third->get("/healthz").status, 0); // closed before TLS
    held_one.reset();
    // Once one goes, a new one is served (the close may take a moment to be seen).
    bool served = false;
    for (int i = 0; i < 200 && !served; ++i) {
        // Each try uses a new temporary phone, gone at the end of the statement, so a failed try
        // holds no place against the next. The pauses add up to at most 200 × 20 ms, 4 seconds.
        // held_two keeps its place throughout.
        served = phone()->get("/healthz").status == 200;
        if (!served) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    EXPECT_TRUE(served);
}

} // namespace
} // namespace quillmere::testing

namespace quillmere::testing {
namespace {

// What serve printed after the caption, up to the end of the line.
std::string printedAfter(const std::string& out, const std::string& caption) {
    const std::size_t at = out.find(caption);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t start = at + caption.size();
    return out.substr(start, out.find('\n', start) - start);
}

TEST_F(Board, WhileItRunsTheDesktopFindsThePrintedAddressAndFingerprintAndOnlyThatKeyAnswers) {
    startBoard();
    const std::string out = board_->output();
    const std::optional<RunningBoard> running = readRunningBoard(runningBoardPath());
    ASSERT_TRUE(running.has_value()) << out;
    EXPECT_EQ(running->url, printedAfter(out, "The warden's board: "));
    // url() has no slash at the end, but the printed and stored address does.
    EXPECT_EQ(running->url, url() + "/");
    EXPECT_EQ(running->fingerprint, printedAfter(out, "Certificate SHA-256: "));
    // A SHA-256 is 32 bytes: two hex digits each and a separator between them, 32 × 3 - 1 = 95
    // characters.
    EXPECT_EQ(running->fingerprint.size(), 32u * 3 - 1);
    // An exact comparison: read and write for the owner, with no bit set for the group or others.
    EXPECT_EQ(std::filesystem::status(runningBoardPath()).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(boardAnswers(*running, std::chrono::seconds(20)));

    // A copy that differs in the pin alone. The same address has just answered, so a false here
    // comes from the key and not from an unreachable board.
    RunningBoard impostor = *running;
    impostor.public_key_pin = "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    EXPECT_FALSE(boardAnswers(impostor, std::chrono::seconds(20)));

    EXPECT_EQ(stopBoard().code, 0);
    // An orderly stop removes the file, which is how the desktop normally sees that no board is
    // running.
    EXPECT_FALSE(std::filesystem::exists(runningBoardPath()));
}

TEST_F(Board, AKilledBoardLeavesItsFileButNoLongerAnswers) {
    startBoard();
    const std::optional<RunningBoard> running = readRunningBoard(runningBoardPath());
    ASSERT_TRUE(running.has_value());
    killBoard();
    // A kill leaves no chance to remove the file, so its presence does not prove a running board.
    // A reader has to ask boardAnswers() before relying on the address in it.
    const std::optional<RunningBoard> left = readRunningBoard(runningBoardPath());
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(left->url, running->url);
    EXPECT_FALSE(boardAnswers(*left, std::chrono::seconds(20)));
}

} // namespace
} // namespace quillmere::testing
