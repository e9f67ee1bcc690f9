// The muster that outlives the outage and starts on the alarm, through quillmere-cli serve on
// bs2sim: the roll call's snapshots (PDF and HTML) in two folders, whole at every read, one
// folder full or gone said on the board while the other goes on; marks a phone kept offline
// sent later with the time they were made, bounded and audited with both times; and the alarm's
// event type on the stream opening a muster, printed through an lp stand-in and mailed to a
// local SMTP catcher.

#include "../attendance/pdf_text.h"
#include "../cli/smtp_catcher.h"
#include "board/board_state.h"
#include "board_site.h"
#include "core/attendance/muster_store.h"
#include "core/settings/registry.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;

using BoardOutage = BoardSite;

// The bytes as they are on the disk. A file that cannot be opened gives an empty text, which
// wholeHtml and wholePdf both refuse.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A scratch folder, removed at the end.
struct ScratchFolder {
    fs::path path;
    ScratchFolder() {
        // mkdtemp writes the name it chose over the X's, so it needs a string of its own that may
        // be changed.
        std::string pattern = (fs::temp_directory_path() / "qm-outage-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        // The overload with an error code, since a destructor must not throw when something in the
        // folder cannot be removed.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    // A copy's destructor would remove the folder under the one still in use.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// A small tmpfs mounted on a scratch folder (root only): a disk that really fills up.
struct SmallDisk {
    // The destructor's body unmounts before this member is destroyed, so the folder is a plain
    // empty one again when it is removed.
    ScratchFolder folder;
    bool mounted = false;
    explicit SmallDisk(const char* size) {
        const std::string options = std::string("size=") + size;
        // False when the process may not mount; a test has to look at `mounted` and skip, or it
        // would fill the real disk.
        mounted = ::mount("tmpfs", folder.path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted) {
            ::umount2(folder.path.c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    // Writes a file until the disk is full.
    void fill() const {
        std::ofstream out(folder.path / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        // Ends when the stream fails, which takes a file system with a limit: "1m" is reached
        // after at most 256 blocks of 4096 bytes.
        while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }
    // Removes the filler alone; snapshots already on the disk stay for the test to look at.
    void empty() const { fs::remove(folder.path / "filler"); }
};

// The one snapshot file of `extension` in `folder`; empty when there is none yet.
fs::path snapshotIn(const fs::path& folder, const std::string& extension) {
    // With an error code, a folder that does not exist gives an empty listing instead of throwing,
    // so the callers can poll before the board has made it.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // A temporary file's name starts with a dot, as in ".roll-call-...", so one still being
        // written is not taken for a snapshot.
        if (name.starts_with("roll-call-") && entry.path().extension() == extension) {
            return entry.path();
        }
    }
    return {};
}

// Looks at both ends, so that a file cut short and an empty one are both refused.
bool wholeHtml(const std::string& text) {
    return text.starts_with("<!DOCTYPE html>") && text.ends_with("</body></html>\n");
}

// The marker and a line feed are 6 bytes, so the search starts 8 from the end. For fewer than 8
// bytes the subtraction wraps round to a huge position, where find gives npos: not whole.
bool wholePdf(const std::string& bytes) {
    // A PDF ends with its trailer's end marker (and a line feed).
    return bytes.starts_with("%PDF-") && bytes.find("%%EOF", bytes.size() - 8) != std::string::npos;
}

// Waits (at most a minute) until `wanted` holds for the folder's HTML snapshot; its text.
std::string htmlWhen(const fs::path& folder, const std::function<bool(const std::string&)>& wanted) {
    // Polls every 50 ms. No file yet and a file not accepted are treated alike: both are looked at
    // again until the minute is over.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::string last;
    while (std::chrono::steady_clock::now() < until) {
        const fs::path file = snapshotIn(folder, ".html");
        if (!file.empty()) {
            last = readFile(file);
            if (wanted(last)) {
                return last;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Records the failure but does not stop the test; the last text goes back so that the caller's
    // own checks still have something to show.
    ADD_FAILURE() << "the snapshot in " << folder << " never showed what was waited for:\n" << last;
    return last;
}

// Each warning ends with a line feed, so comparing the whole text with one message also proves
// that it is the only warning.
std::string warningsOf(const JsonDocument& board) {
    std::string all;
    for (JsonValue warning : board.at("warnings").elements()) {
        all += warning.str() + "\n";
    }
    return all;
}

// Runs the two folders through one muster: both written, both read while they are replaced, then
// one full while the other goes on, then room again. A mark made while the stick is full tells a
// current snapshot from an old one.
TEST_F(BoardOutage, SnapshotsGoToBothFoldersWholeAndAFullDiskIsAWarningWhileTheOtherGoesOn) {
    SmallDisk stick("1m");
    if (!stick.mounted) {
        GTEST_SKIP() << "a tmpfs cannot be mounted here (root only): the full disk is not tested";
    }
    ScratchFolder first;
    SettingsStore::setString(settingsFolder(), "muster-snapshot-folder", first.path.string());
    SettingsStore::setString(settingsFolder(), "muster-snapshot-folder-2",
                             stick.folder.path.string());
    // The shortest interval, so that three versions can be seen within the minute allowed further
    // down.
    SettingsStore::setInteger(settingsFolder(), "muster-snapshot-interval", 1);
    site.server.addEvents({punchIn("2", secondsAgo(120)), punchIn("3", secondsAgo(60))});
    startBoard();
    auto p = loggedIn("ona");
    // The list has to hold both people before the muster starts, or the first snapshot could lack
    // the names looked for below.
    boardWhen(*p, [](const JsonDocument& b) { return b.at("inside").asInt32() == 2; });
    // No muster, no snapshot.
    EXPECT_TRUE(snapshotIn(first.path, ".html").empty());
    ASSERT_EQ(p->post("/api/muster/start", "{}").status, 200);

    for (const fs::path& folder : {first.path, stick.folder.path}) {
        const std::string html = htmlWhen(folder, wholeHtml);
        EXPECT_NE(html.find("Roll call of the muster of "), std::string::npos);
        EXPECT_NE(html.find("Ana Puig"), std::string::npos) << html;
        // The page has to work as a plain file, so it may carry no script.
        EXPECT_EQ(html.find("<script"), std::string::npos);
        const std::vector<std::string> pages = pdfPages(snapshotIn(folder, ".pdf").string());
        ASSERT_FALSE(pages.empty()) << folder;
        EXPECT_NE(pages[0].find("Roll call of the muster of"), std::string::npos) << pages[0];
        EXPECT_NE(pages[0].find("Ana Puig"), std::string::npos) << pages[0];
    }

    // Read while they are replaced: every read is a whole file, old or new.
    std::set<std::string> versions;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (versions.size() < 3 && std::chrono::steady_clock::now() < until) {
        // Nothing keeps these reads apart from the board's writes: a file written in place would
        // sooner or later be read half done.
        const std::string html = readFile(snapshotIn(first.path, ".html"));
        const std::string pdf = readFile(snapshotIn(first.path, ".pdf"));
        ASSERT_TRUE(wholeHtml(html)) << html;
        ASSERT_TRUE(wholePdf(pdf)) << pdf.size() << " bytes";
        // The set keeps the text from "written " on, so reading the same snapshot twice adds
        // nothing; three entries mean three separate writes.
        versions.insert(html.substr(html.find("written ")));
    }
    EXPECT_EQ(versions.size(), 3u) << "the snapshots were not written again each interval";

    // The stick fills up: a warning on the board, the other folder stays current.
    stick.fill();
    // The answer is 200 although the stick can take no snapshot: a mark does not depend on the
    // folders.
    ASSERT_EQ(p->post("/api/marks", "{\"userid\":\"2\",\"status\":\"safe\"}").status, 200);
    // The warning is recognised by the folder's path, which tells the reader which of the two has
    // the trouble.
    const JsonDocument warned = boardWhen(*p, [&](const JsonDocument& b) {
        return warningsOf(b).find(stick.folder.path.string()) != std::string::npos;
    });
    EXPECT_NE(warningsOf(warned).find("No space left on device"), std::string::npos)
        << warningsOf(warned);
    EXPECT_EQ(warningsOf(warned).find(first.path.string()), std::string::npos);
    // The failed write has not ended the muster.
    EXPECT_TRUE(warned.at("muster.ended").isNull());
    const std::string current = htmlWhen(first.path, [](const std::string& html) {
        return html.find("Safe, marked by ona at ") != std::string::npos;
    });
    EXPECT_TRUE(wholeHtml(current));
    EXPECT_TRUE(wholePdf(readFile(snapshotIn(first.path, ".pdf"))));
    const std::vector<std::string> pages = pdfPages(snapshotIn(first.path, ".pdf").string());
    ASSERT_FALSE(pages.empty());
    // The pages are joined because the marked person may stand on a page other than the first.
    std::string all_pages;
    for (const std::string& page : pages) {
        all_pages += page;
    }
    EXPECT_NE(all_pages.find("marked by ona"), std::string::npos) << all_pages;
    // The full stick keeps its last whole snapshot, without the mark.
    const std::string on_stick = readFile(snapshotIn(stick.folder.path, ".html"));
    // A write that fails must leave the earlier file as it was, so the old snapshot still has both
    // its ends.
    EXPECT_TRUE(wholeHtml(on_stick));
    EXPECT_EQ(on_stick.find("Safe, marked by ona"), std::string::npos);
    // Three entries: the filler, the HTML and the PDF. A temporary file left by the failed write
    // would be a fourth.
    EXPECT_EQ(std::distance(fs::directory_iterator(stick.folder.path), fs::directory_iterator()), 3)
        << "a temporary file was left on the stick";
    // Marks go on.
    EXPECT_EQ(p->post("/api/marks", "{\"userid\":\"3\",\"status\":\"safe\"}").status, 200);

    // Room again: the warning goes and the stick catches up.
    stick.empty();
    // Nothing is restarted or posted here; the board tries the folder again by itself and takes
    // the warning back.
    boardWhen(*p, [](const JsonDocument& b) { return b.at("warnings").elements().empty(); });
    // Both people inside, 2 and 3, are marked safe by now, so the snapshot that catches up must
    // count 2 - 2 = 0 unaccounted.
    EXPECT_NE(htmlWhen(stick.folder.path,
                       [](const std::string& html) {
                           return html.find("Safe, marked by ona") != std::string::npos;
                       })
                  .find("<b>0</b> unaccounted"),
              std::string::npos);
}

// The PDF needs room in TMPDIR and the HTML does not. With TMPDIR full, the warning must blame the
// painting of the PDF, and the HTML must still reach its folder.
TEST_F(BoardOutage, AFullTmpdirStopsOnlyThePdfAndTheWarningSaysSoNotTheFolder) {
    SmallDisk tmp("64k");
    if (!tmp.mounted) {
        GTEST_SKIP() << "a tmpfs cannot be mounted here (root only): the full TMPDIR is not tested";
    }
    site.server.addEvents({punchIn("2", secondsAgo(60))});
    const char* tmpdir = std::getenv("TMPDIR");
    // Copied before setenv, which may make the pointer from getenv invalid.
    const std::optional<std::string> before =
        tmpdir ? std::optional<std::string>(tmpdir) : std::nullopt;
    ::setenv("TMPDIR", tmp.folder.path.c_str(), 1);
    // The board takes its environment when it starts. TMPDIR is put back right after, so the
    // test's own temporary files stay off the small disk.
    startBoard();
    if (before) {
        ::setenv("TMPDIR", before->c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    tmp.fill(); // full once the board has started and said where it listens
    auto p = loggedIn("ona");
    boardWhen(*p, [](const JsonDocument& b) { return b.at("inside").asInt32() == 1; });
    ASSERT_EQ(p->post("/api/muster/start", "{}").status, 200);
    const JsonDocument warned = boardWhen(
        *p, [](const JsonDocument& b) { return !b.at("warnings").elements().empty(); });
    EXPECT_TRUE(warningsOf(warned).starts_with("The roll call's PDF could not be painted: "))
        << warningsOf(warned);
    // The text used for a folder that cannot be written; here it would send the warden to the
    // wrong place.
    EXPECT_EQ(warningsOf(warned).find("could not be written to"), std::string::npos);
    // No snapshot folder is set in this test, so the default beside the settings is the one
    // written.
    const fs::path beside = settingsFilePath().parent_path() / "snapshots";
    EXPECT_NE(htmlWhen(beside, wholeHtml).find("Ana Puig"), std::string::npos);
}

TEST_F(BoardOutage, AFolderThatIsGoneIsAWarningAndTheDefaultFolderIsStillWritten) {
    ScratchFolder scratch;
    // Only its parent exists, as when a stick's mount point has gone.
    const fs::path gone = scratch.path / "unplugged-stick";
    SettingsStore::setString(settingsFolder(), "muster-snapshot-folder-2", gone.string());
    site.server.addEvents({punchIn("2", secondsAgo(60))});
    // Temporary files of a board killed while it wrote: one of yesterday, one of now.
    const fs::path snapshots = settingsFilePath().parent_path() / "snapshots";
    fs::create_directories(snapshots);
    const fs::path stale = snapshots / ".roll-call-2026-12-31-08-00-00.pdf.a1B2c3";
    const fs::path fresh = snapshots / ".roll-call-2026-12-31-08-00-00.html.x9Y8z7";
    std::ofstream(stale) << "%PDF-1.4 half";
    std::ofstream(fresh) << "<!DOCTYPE html>";
    // Age is what tells the two files apart: this one is set back 24 hours, while the other keeps
    // the time at which it was just written.
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(24));
    startBoard();
    auto p = loggedIn("ona");
    boardWhen(*p, [](const JsonDocument& b) { return b.at("inside").asInt32() == 1; });
    ASSERT_EQ(p->post("/api/muster/start", "{}").status, 200);
    const JsonDocument warned = boardWhen(
        *p, [](const JsonDocument& b) { return !b.at("warnings").elements().empty(); });
    EXPECT_FALSE(fs::exists(stale)) << "a killed board's temporary file is swept at the start";
    EXPECT_TRUE(fs::exists(fresh)) << "one another board may be writing is left";
    // The whole text is compared, so the default folder must have given no warning of its own.
    EXPECT_EQ(warningsOf(warned), "The roll call's snapshot could not be written to " +
                                      gone.string() + ": no such folder\n");
    EXPECT_FALSE(fs::exists(gone)) << "a folder that is set is never made";
    // The default: "snapshots" beside the settings, private as the settings folder is.
    const fs::path beside = settingsFilePath().parent_path() / "snapshots";
    EXPECT_TRUE(wholeHtml(htmlWhen(beside, wholeHtml)));
    EXPECT_TRUE(wholePdf(readFile(snapshotIn(beside, ".pdf"))));
    // Names and "Needs help": readable by the board's user only, whatever the umask.
    for (const char* extension : {".pdf", ".html"}) {
        // The mask keeps the nine permission bits, which must be exactly 0600; one bit for the
        // group or others fails the test.
        EXPECT_EQ(fs::status(snapshotIn(beside, extension)).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << extension;
    }

    // The muster ends: one last snapshot says so.
    ASSERT_EQ(p->post("/api/muster/end", "{}").status, 200);
    // Waits for the ended state first, then checks that the last snapshot still lists the people.
    EXPECT_NE(htmlWhen(beside,
                       [](const std::string& html) {
                           return html.find("<p class=\"state\">Ended ") != std::string::npos;
                       })
                  .find("Ana Puig"),
              std::string::npos);
}

// Covers two starts of the board: the first with BioStar 2 up, to have a list kept in a file, the
// second with it down, to be served from that file. The times are compared to show that the old
// list is not passed off as a new one.
TEST_F(BoardOutage, StartedWhileBioStarIsDownTheBoardServesItsLastListStaleSinceItsTime) {
    site.server.addEvents({punchIn("2", secondsAgo(120)), punchIn("3", secondsAgo(60))});
    startBoard();
    std::string seen_at;
    {
        auto p = loggedIn("ona");
        // Takes the time of a list that is fresh and complete, so the file kept later can be held
        // against it.
        seen_at = boardWhen(*p, [](const JsonDocument& b) {
                      return b.at("inside").asInt32() == 2 && b.at("stale").str() == "false";
                  }).at("as_of").str();
    }
    ASSERT_EQ(stopBoard().code, 0);
    const fs::path kept = settingsFilePath().parent_path() / "board-list.json";
    ASSERT_TRUE(fs::exists(kept));
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The board may have refreshed once more before it stopped: the list kept is its last one.
    const std::string as_of = JsonDocument::parse(readFile(kept)).at("as_of").str();
    // The first 19 characters are the date and time to the second, "2027-01-01T08:00:00", whose
    // fixed width makes the order of the texts the order of the times. Later is allowed, earlier
    // is not.
    EXPECT_GE(as_of.substr(0, 19), seen_at.substr(0, 19));

    // BioStar 2 is down when the board starts again: the kept list, stale since its own time,
    // for the reason the first refresh failed.
    site.server.stop();
    // Started after the server was stopped, so no refresh can succeed and what is shown can only
    // come from the file.
    startBoard();
    auto p = loggedIn("ona");
    // Right after the start the reason is the fixed text compared here; waiting for another one
    // means that the first refresh has been tried and has failed.
    const JsonDocument board = boardWhen(*p, [](const JsonDocument& b) {
        return b.at("stale").str() == "true" &&
               b.at("stale_reason").str() != "The list from before the board started";
    });
    EXPECT_EQ(board.at("inside").asInt32(), 2);
    ASSERT_TRUE(personOf(board, "2"));
    EXPECT_EQ(personOf(board, "2")->textAt("zone"), "Plant#Hall");
    EXPECT_TRUE(personOf(board, "3"));
    EXPECT_EQ(board.at("as_of").str().substr(0, 19), as_of.substr(0, 19));
    // Stale since the list's own time at the latest; the time of the restart would make it look
    // newer than it is.
    EXPECT_LE(board.at("stale_since").str().substr(0, 19), as_of.substr(0, 19));
    EXPECT_NE(board.at("stale_reason").str(), "");
    // The muster goes on over it.
    ASSERT_EQ(p->post("/api/muster/start", "{}").status, 200);
    const Reply marked = p->post("/api/marks", "{\"userid\":\"3\",\"status\":\"safe\"}");
    EXPECT_EQ(marked.status, 200) << marked.body;
    // Marking works on the kept list as on a live one, and the next read of the board shows the
    // mark.
    EXPECT_EQ(personOf(p->get("/api/board").json(), "3")->textAt("status"), "safe");
}

// Writes a list and reads it back, then offers texts that are not such a list. Needs neither the
// board nor a server.
TEST(BoardLastList, ATextThatIsNotAKeptListGivesNone) {
    LiveListView view;
    view.as_of = *tryParseIso8601("2027-01-01T08:00:00Z");
    // The quotes in the name check that the writer escapes them and the reader takes them back
    // unchanged.
    view.inside = {{"2", "Ana \"Puig\"", "Production", "2027-01-01 07:55:00", "Plant#Hall", "in"}};
    view.rows = view.inside;
    const std::optional<LiveListView> back = board::lastListView(board::lastListJson(view));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->inside, view.inside);
    EXPECT_EQ(back->rows, view.rows);
    EXPECT_EQ(back->as_of, view.as_of);
    // A list read back is marked stale, for it describes a time before the restart.
    EXPECT_TRUE(back->stale);
    for (const char* bad : {"", "[]", "{\"as_of\":\"\",\"rows\":[],\"inside\":[]}",
                            "{\"as_of\":\"2027-01-01T08:00:00Z\",\"rows\":[{}],\"inside\":[]}",
                            "{\"as_of\":\"2027-01-01T08:00:00Z\",\"rows\":[]}", "{\"as_of\":"}) {
        // Each bad text must give no list, neither an exception nor a list with parts missing:
        // among them an array, a row without its members, a missing "inside" and a text cut short.
        EXPECT_FALSE(board::lastListView(bad)) << bad;
    }
}

// A mark made at `made` (ISO 8601), as a phone that was offline sends it.
std::string lateMark(const std::string& userid, const std::string& status,
                     const std::string& made) {
    // The values are joined in without escaping, so pass only text that is valid inside a JSON
    // string.
    return "{\"userid\":\"" + userid + "\",\"status\":\"" + status + "\",\"made_at\":\"" + made +
           "\"}";
}

// The time is cut to whole seconds before `back` is taken off, so it survives the way through
// texts without fractions. At 1000.750 s, 300 back gives 700.000 s; a negative `back` gives a time
// in the future.
std::string isoSecondsAgo(int back) {
    return formatUtc(Moment(std::chrono::milliseconds(
        std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch())
                .count() *
            1000 -
        std::int64_t{back} * 1000)));
}

// The same moment as isoSecondsAgo in the local form the muster store takes, so both kinds of text
// can be compared to the second.
std::string localSecondsAgo(int back) {
    return formatLocalDateTime(*tryParseIso8601(isoSecondsAgo(back)));
}

// Takes marks with a time of their own through refusal, acceptance, correction and defeat by a
// newer mark, then reads from the audit what was kept of each.
TEST_F(BoardOutage, AMarkSentLateKeepsTheTimeItWasMadeWithinBoundsAndTheAuditKeepsBoth) {
    // A muster opened ten minutes ago.
    {
        MusterStore store(musterFilePath());
        // The lower bound for the marks below: 900 seconds ago is before this start and refused,
        // 300 seconds ago lies within the muster and is taken.
        store.start(localSecondsAgo(600), Actor{"chief", "desktop"});
    }
    site.server.addEvents({punchIn("2", secondsAgo(1200)), punchIn("3", secondsAgo(1100)),
                           punchIn("4", secondsAgo(1000))});
    startBoard();
    auto p = loggedIn("ona");
    boardWhen(*p, [](const JsonDocument& b) { return b.at("inside").asInt32() == 3; });

    struct Refused {
        // Names the case in the message when a check in the loop fails.
        const char* what;
        std::string body;
        long status;
        std::string error;
    };
    const std::vector<Refused> refused{
        {"made before the muster opened", lateMark("2", "safe", isoSecondsAgo(900)), 409,
         "The mark was made before the muster opened"},
        {"made in the future beyond the clocks' skew", lateMark("2", "safe", isoSecondsAgo(-600)),
         400, "Bad request: made_at lies in the future"},
        {"no date and time", lateMark("2", "safe", "five past nine"), 400,
         "Bad request: made_at is an ISO 8601 date and time"},
        {"not a text", "{\"userid\":\"2\",\"status\":\"safe\",\"made_at\":17}", 400,
         "Bad request: text values expected"},
    };
    for (const Refused& each : refused) {
        const Reply reply = p->post("/api/marks", each.body);
        EXPECT_EQ(reply.status, each.status) << each.what << ": " << reply.body;
        EXPECT_EQ(reply.text("error"), each.error) << each.what;
    }
    // Four refusals later the person is still unmarked: a refused mark leaves nothing behind.
    EXPECT_EQ(personOf(p->get("/api/board").json(), "2")->textAt("status"), "unknown");

    // Made five minutes ago: the mark keeps that time; the audit says when it came too.
    const std::string made = isoSecondsAgo(300);
    // Bounds taken before any mark is sent: the audit is dated at or after this.
    const std::string now_local = localSecondsAgo(0);
    // Kept as a text because the audit is compared with it later; computing it again then would
    // give another second.
    const std::string older_made = isoSecondsAgo(200);
    const Reply late = p->post("/api/marks", lateMark("2", "safe", made));
    ASSERT_EQ(late.status, 200) << late.body;
    EXPECT_EQ(late.text("applied"), "true") << late.body;
    const JsonDocument board = p->get("/api/board").json();
    // The board shows the time the phone gave, 300 seconds ago, and not the time at which the mark
    // arrived.
    EXPECT_EQ(personOf(board, "2")->textAt("marked_at"),
              formatLocalIso8601(*tryParseIso8601(made)));
    // A clock a little ahead counts as now.
    ASSERT_EQ(p->post("/api/marks", lateMark("3", "left", isoSecondsAgo(-30))).status, 200);
    EXPECT_LE(personOf(p->get("/api/board").json(), "3")->textAt("marked_at"),
              formatLocalIso8601(*tryParseIso8601(isoSecondsAgo(0))));

    // A mark made later by another warden stands against an older one that comes late.
    auto pau = loggedIn("pau");
    // Sent without a time, so it counts as made when it arrives, some 200 seconds after the mark
    // that follows.
    ASSERT_EQ(pau->post("/api/marks", "{\"userid\":\"4\",\"status\":\"unsafe\"}").status, 200);
    const Reply older = p->post("/api/marks", lateMark("4", "safe", older_made));
    EXPECT_EQ(older.status, 200) << older.body;
    // Being too late is not an error: the answer is 200, says that the mark was not applied, and
    // shows the one that stands.
    EXPECT_EQ(older.text("applied"), "false") << older.body;
    EXPECT_EQ(older.text("person.status"), "unsafe");
    EXPECT_EQ(older.text("person.marked_by"), "pau");

    MusterStore store(musterFilePath());
    const std::vector<AuditEntry> audit = store.auditTrail(store.openMuster()->id);
    std::vector<std::string> marks;
    for (const AuditEntry& entry : audit) {
        // Leaves out the mark pau made, which is in the same trail.
        if (entry.action == "mark" && entry.account == "ona") {
            marks.push_back(entry.subject + "|" + entry.detail);
            EXPECT_GE(entry.at, now_local) << "audited when it came";
        }
    }
    // One entry for each of the marks on 2, 3 and 4. The four refused before them are not audited
    // as marks.
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0], "2|safe, made at " + formatLocalDateTime(*tryParseIso8601(made)));
    EXPECT_TRUE(marks[1].starts_with("3|left")) << marks[1];
    EXPECT_TRUE(marks[2].starts_with("4|safe, made at " +
                                     formatLocalDateTime(*tryParseIso8601(older_made))))
        << marks[2];
    // The mark that lost is audited too, with the reason, so the trail shows that it was sent.
    EXPECT_TRUE(marks[2].ends_with(": not applied")) << marks[2];
    EXPECT_NE(marks[2].find("older than the mark of pau at "), std::string::npos) << marks[2];
}

std::string mark(const std::string& userid, const std::string& made,
                 const std::optional<std::int64_t>& muster_id) {
    // The id is written as a JSON number and left out altogether when none is given; the two are
    // different cases to the board.
    return "{\"userid\":\"" + userid + "\",\"status\":\"safe\",\"made_at\":\"" + made +
           "\"" + (muster_id ? ",\"muster_id\":" + std::to_string(*muster_id) : "") + "}";
}

// Checks what ties a queued mark to a muster, its id first and its time second, and that a newer
// mark written to the file by another program wins over it.
TEST_F(BoardOutage, AQueuedMarkCountsOnlyInItsOwnMusterAndNeverOverAMarkTheDesktopMadeSince) {
    std::int64_t open_id = 0;
    {
        MusterStore store(musterFilePath());
        // Two musters: one from 900 to 600 seconds ago, and the open one from 60 seconds ago. The
        // marks below are placed against these times.
        store.start(localSecondsAgo(900), Actor{"chief", "desktop"});
        store.end(localSecondsAgo(600), Actor{"chief", "desktop"});
        open_id = store.start(localSecondsAgo(60), Actor{"chief", "desktop"}).id;
    }
    site.server.addEvents({punchIn("2", secondsAgo(1200)), punchIn("3", secondsAgo(1100)),
                           punchIn("4", secondsAgo(1000))});
    startBoard();
    auto p = loggedIn("ona");
    boardWhen(*p, [](const JsonDocument& b) { return b.at("inside").asInt32() == 3; });

    // Made in the muster that ended: refused, whatever its time.
    const Reply other = p->post("/api/marks", mark("2", isoSecondsAgo(30), open_id - 1));
    EXPECT_EQ(other.status, 409) << other.body;
    EXPECT_EQ(other.text("error"), "The mark was made in another muster than the one open now");
    // A phone clock a little behind: made "before" the start, taken as made at it only when the
    // mark says it belongs to this muster.
    const Reply unnamed = p->post("/api/marks", mark("2", isoSecondsAgo(90), std::nullopt));
    EXPECT_EQ(unnamed.status, 409) << unnamed.body;
    EXPECT_EQ(unnamed.text("error"), "The mark was made before the muster opened");
    // The same time with the open muster's id: the mark is taken.
    const Reply named = p->post("/api/marks", mark("2", isoSecondsAgo(90), open_id));
    ASSERT_EQ(named.status, 200) << named.body;
    EXPECT_EQ(named.text("applied"), "true");
    EXPECT_EQ(named.text("person.status"), "safe");
    // The id as a text instead of a number is a bad request; it is not converted.
    const Reply bad = p->post("/api/marks", "{\"userid\":\"3\",\"muster_id\":\"7\"}");
    EXPECT_EQ(bad.status, 400) << bad.body;

    // The desktop marks 3 "needs help" in muster.db; the phone's older queued mark comes at once
    // after, before the board's own poll of the file can have seen the desktop's.
    const std::string queued_at = isoSecondsAgo(20);
    {
        MusterStore store(musterFilePath());
        RollCallMark desk;
        desk.userid = "3";
        desk.name = "Desk";
        desk.zone = "Plant";
        desk.marked_at = localSecondsAgo(0);
        desk.marked_by = "chief";
        desk.status = MarkStatus::Unsafe;
        // Written through a store of the test's own, so the board is not told of it.
        store.mark(desk, Actor{"chief", "desktop"});
    }
    const Reply queued = p->post("/api/marks", mark("3", queued_at, open_id));
    ASSERT_EQ(queued.status, 200) << queued.body;
    // The board has to compare with what is in the file at this moment; going by what it read
    // earlier, it would find no mark on 3 and apply this one.
    EXPECT_EQ(queued.text("applied"), "false") << queued.body;
    MusterStore store(musterFilePath());
    const std::vector<RollCallMark> marks = store.marks(open_id);
    const auto three = std::find_if(marks.begin(), marks.end(),
                                    [](const RollCallMark& m) { return m.userid == "3"; });
    // Asserted, since the iterator is used right after.
    ASSERT_NE(three, marks.end());
    EXPECT_EQ(three->status, MarkStatus::Unsafe);
    // Read from the file, not from the board, to show that the desktop's mark itself was left
    // alone.
    EXPECT_EQ(three->marked_by, "chief");
}

// An lp that records its arguments and the file it was given, one job a call.
struct LpStandIn {
    // The script has a folder of its own because that folder goes on PATH; the records are kept
    // apart from it.
    ScratchFolder bin;
    ScratchFolder jobs;
    std::string path_before;
    LpStandIn() {
        const fs::path lp = bin.path / "lp";
        // "$$" is the shell's process id, so jobs running side by side get separate names. "$4" is
        // the file in "-d NAME -- FILE"; it is copied because the board may remove its own once lp
        // returns. The stream closes at the end of the statement, before the script can be run.
        std::ofstream(lp) << "#!/bin/sh\n"
                             "job=\"" << jobs.path.string() << "/job-$$\"\n"
                             "printf '%s\\n' \"$@\" > \"$job.args\"\n"
                             "cp \"$4\" \"$job.pdf\"\n";
        fs::permissions(lp, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        path_before = path ? path : "";
        ::setenv("PATH", (bin.path.string() + ":" + path_before).c_str(), 1);
    }
    // Put back for the tests that run after this one in the same process.
    ~LpStandIn() { ::setenv("PATH", path_before.c_str(), 1); }
    LpStandIn(const LpStandIn&) = delete;
    LpStandIn& operator=(const LpStandIn&) = delete;

    // Each job's arguments, one line each, by printer name.
    std::map<std::string, std::vector<std::string>> jobsByPrinter() const {
        std::map<std::string, std::vector<std::string>> found;
        for (const auto& entry : fs::directory_iterator(jobs.path)) {
            if (entry.path().extension() != ".args") {
                continue;
            }
            std::vector<std::string> args;
            std::istringstream in(readFile(entry.path()));
            for (std::string line; std::getline(in, line);) {
                args.push_back(line);
            }
            // The name follows "-d", so it is the second line. A file the script has not finished
            // writing may be shorter; it is passed over and found at the next poll.
            if (args.size() >= 2) {
                // One entry for each printer: a further job for the same printer takes the place
                // of the earlier one.
                found[args[1]] = args;
            }
        }
        return found;
    }
    // The copies the script made of the files it was given, in no particular order.
    std::vector<fs::path> pdfs() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(jobs.path)) {
            if (entry.path().extension() == ".pdf") {
                found.push_back(entry.path());
            }
        }
        return found;
    }
};

// The tests put this in the setting and into the events they send; what matters is that the two
// agree.
constexpr int kAlarmEventType = 28416;

// Follows one alarm from the event stream to its results: an open muster, a job for each printer,
// one mail with the PDF and an audit entry. A second alarm must then add nothing.
TEST_F(BoardOutage, TheAlarmsEventStartsAMusterPrintsTheRollCallAndMailsIt) {
    LpStandIn lp;
    SmtpCatcher catcher;
    SettingsStore::setString(settingsFolder(), "smtp-url", catcher.url());
    SettingsStore::setString(settingsFolder(), "smtp-user", "reporter");
    SettingsStore::setString(settingsFolder(), "smtp-from", "presence@plant.example");
    SettingsStore::setString(settingsFolder(), "smtp-ca-file", catcher.certificate());
    SettingsStore::setString(settingsFolder(), "password-storage", "store");
    ASSERT_EQ(runProgram(QUILLMERE_CLI_PATH, {"settings", "smtp-password"}, {}, "s3cret·ñ\n").code,
              0);
    SettingsStore::setString(settingsFolder(), "muster-alarm-event-type",
                             std::to_string(kAlarmEventType));
    // The space after the comma is deliberate: it must not become part of the second name, which
    // is looked up as "Muster_2" below.
    SettingsStore::setString(settingsFolder(), "muster-alarm-printers", "Front-Desk, Muster_2");
    SettingsStore::setString(settingsFolder(), "muster-alarm-mail-to",
                             "chief@plant.example,gate@plant.example");
    site.server.addEvents({punchIn("2", secondsAgo(120)), punchIn("3", secondsAgo(60))});
    startBoard();
    auto p = loggedIn("vera");
    // The alarm has to come over the stream, so the test waits until that is live as well as for
    // the two people.
    boardWhen(*p, [](const JsonDocument& b) {
        return b.at("inside").asInt32() == 2 && b.at("stream").str() == "live";
    });
    EXPECT_TRUE(p->get("/api/board").json().at("muster").isNull());

    // The alarm input's event on the stream: no user, no T&A key.
    bs2sim::Event alarm = punchIn("4", secondsAgo(0));
    // Turns the punch into an alarm's event; the type is what the board goes by, while the user
    // and the key are taken away.
    alarm.type_code = kAlarmEventType;
    alarm.user = -1;
    alarm.tna_key = -1;
    site.server.addEvents({alarm});
    const JsonDocument opened = boardWhen(*p, [](const JsonDocument& b) {
        return !b.at("muster").isNull() && b.at("muster.ended").isNull();
    });
    // Still the two people who punched in: the alarm's event has added nobody to the list.
    EXPECT_EQ(opened.at("unaccounted").asInt32(), 2);

    // Printed to each printer, lp -d NAME FILE, the roll call's PDF.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // Printing and mailing go on after the muster has opened, so both are waited for: two printers
    // and one mail.
    while ((lp.jobsByPrinter().size() < 2 || catcher.mails().empty()) &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto jobs = lp.jobsByPrinter();
    ASSERT_EQ(jobs.size(), 2u);
    for (const char* printer : {"Front-Desk", "Muster_2"}) {
        ASSERT_TRUE(jobs.contains(printer)) << printer;
        const std::vector<std::string>& args = jobs.at(printer);
        ASSERT_EQ(args.size(), 4u);
        EXPECT_EQ(args[0], "-d");
        // Ends lp's options, so that what follows is read as a file whatever it begins with.
        EXPECT_EQ(args[2], "--");
        EXPECT_TRUE(fs::path(args[3]).is_absolute()) << args[3];
        EXPECT_TRUE(args[3].ends_with(".pdf")) << args[3];
        EXPECT_NE(args[3].find("/roll-call-"), std::string::npos) << args[3];
    }
    for (const fs::path& pdf : lp.pdfs()) {
        const std::vector<std::string> pages = pdfPages(pdf.string());
        ASSERT_FALSE(pages.empty()) << pdf;
        EXPECT_NE(pages[0].find("Roll call of the muster of"), std::string::npos) << pages[0];
        EXPECT_NE(pages[0].find("Ana Puig"), std::string::npos) << pages[0];
    }

    // Mailed to both addresses with the PDF.
    const std::vector<std::string> mails = catcher.mails();
    // One mail addressed to both, not one mail for each address.
    ASSERT_EQ(mails.size(), 1u);
    const JsonDocument mail = JsonDocument::parse(std::string_view(mails[0]));
    std::vector<std::string> to;
    for (JsonValue address : mail.at("rcpt_tos").elements()) {
        to.push_back(address.str());
    }
    EXPECT_EQ(to, (std::vector<std::string>{"chief@plant.example", "gate@plant.example"}));
    EXPECT_NE(mails[0].find("Muster started by the alarm at "), std::string::npos) << mails[0];
    // Builds the expected name from the muster's start: digits stay, "T" and "-" become "-", and
    // colons drop out. "2027-01-01T08:00:00" gives "roll-call-2027-01-01-080000.pdf".
    const std::string attached = "roll-call-" + [&] {
        std::string digits;
        for (char c : opened.at("muster.started").str().substr(0, 19)) {
            digits += (c >= '0' && c <= '9') ? std::string(1, c) : (c == 'T' || c == '-') ? "-" : "";
        }
        return digits;
    }() + ".pdf";
    const std::vector<std::string> mailed = pdfPages(catcher.attachmentPath(1, attached));
    ASSERT_FALSE(mailed.empty()) << attached << "\n" << mails[0];
    EXPECT_NE(mailed[0].find("Ana Puig"), std::string::npos);

    // Audited as the alarm's; a second alarm while it is open starts nothing more.
    site.server.addEvents({alarm, punchIn("4", secondsAgo(0))});
    boardWhen(*p, [](const JsonDocument& b) { return b.at("inside").asInt32() == 3; });
    MusterStore store(musterFilePath());
    EXPECT_EQ(store.musters().size(), 1u);
    const std::vector<AuditEntry> audit = store.auditTrail();
    const auto start = std::find_if(audit.begin(), audit.end(), [](const AuditEntry& entry) {
        return entry.action == "muster start";
    });
    ASSERT_NE(start, audit.end());
    EXPECT_EQ(start->account, "alarm");
    // An alarm has no network address, so the audit names the event type and the device in its
    // place.
    EXPECT_EQ(start->address, "event " + std::to_string(kAlarmEventType) + " of device 541531001");
    EXPECT_EQ(lp.jobsByPrinter().size(), 2u);
    EXPECT_TRUE(p->get("/api/board").json().at("warnings").elements().empty());
}

// An alarm counts only when it is recent and later than the end of the last muster. Both kinds
// that fail are sent first, then one that passes, to show that the board was listening all along.
TEST_F(BoardOutage, AnAlarmUploadedLateOrFromBeforeTheLastEndStartsNoMuster) {
    SettingsStore::setString(settingsFolder(), "muster-alarm-event-type",
                             std::to_string(kAlarmEventType));
    // A muster a warden ended a minute ago.
    {
        MusterStore store(musterFilePath());
        store.start(localSecondsAgo(600), Actor{"chief", "desktop"});
        // Ended 60 seconds ago: the alarm of 90 seconds ago below lies 30 seconds before this.
        store.end(localSecondsAgo(60), Actor{"chief", "desktop"});
    }
    startBoard();
    auto p = loggedIn("vera");
    boardWhen(*p, [](const JsonDocument& b) { return b.at("stream").str() == "live"; });

    // A device uploads its stored alarms: one of three hours ago, one from before the end.
    bs2sim::Event hours_ago = punchIn("2", secondsAgo(3 * 3600));
    // Three hours are 10800 seconds, which is before the last muster began as well as long past.
    hours_ago.type_code = kAlarmEventType;
    hours_ago.user = -1;
    bs2sim::Event before_end = punchIn("2", secondsAgo(90));
    before_end.type_code = kAlarmEventType;
    before_end.user = -1;
    // The ordinary punch at the end is the sign to wait for: nothing else would show that two
    // alarms were read and ignored.
    site.server.addEvents({hours_ago, before_end, punchIn("3", secondsAgo(0))});
    boardWhen(*p, [](const JsonDocument& b) { return b.at("inside").asInt32() == 1; });
    {
        MusterStore store(musterFilePath());
        EXPECT_FALSE(store.openMuster());
        // Still only the muster that the test wrote itself.
        EXPECT_EQ(store.musters().size(), 1u);
    }

    // The alarm of now still starts one.
    bs2sim::Event now = punchIn("4", secondsAgo(0));
    now.type_code = kAlarmEventType;
    site.server.addEvents({now});
    boardWhen(*p, [](const JsonDocument& b) {
        return !b.at("muster").isNull() && b.at("muster.ended").isNull();
    });
    MusterStore store(musterFilePath());
    // The ended one and the one this alarm has opened.
    EXPECT_EQ(store.musters().size(), 2u);
}

// A failure to print must not cost the muster: it opens first, and the failure becomes a warning.
TEST_F(BoardOutage, WithoutLpTheAlarmsMusterStillOpensAndTheBoardSaysItCouldNotPrint) {
    // An empty folder as the whole PATH hides an lp that the machine may have.
    ScratchFolder empty_bin;
    const char* path = std::getenv("PATH");
    const std::string before = path ? path : "";
    ::setenv("PATH", empty_bin.path.c_str(), 1);
    SettingsStore::setString(settingsFolder(), "muster-alarm-event-type",
                             std::to_string(kAlarmEventType));
    SettingsStore::setString(settingsFolder(), "muster-alarm-printers", "Front-Desk");
    // PATH has to be changed before this and is restored after it, so only the board goes without
    // lp.
    startBoard();
    ::setenv("PATH", before.c_str(), 1);
    auto p = loggedIn("vera");
    boardWhen(*p, [](const JsonDocument& b) { return b.at("stream").str() == "live"; });
    bs2sim::Event alarm = punchIn("2", secondsAgo(0));
    alarm.type_code = kAlarmEventType;
    site.server.addEvents({alarm});
    const JsonDocument board = boardWhen(
        *p, [](const JsonDocument& b) { return !b.at("warnings").elements().empty(); });
    EXPECT_TRUE(board.at("muster.ended").isNull());
    // Compared in full: the reader learns the cause, and no other warning stands beside it.
    EXPECT_EQ(warningsOf(board), "The roll call could not be printed: lp is not installed\n");
}

TEST_F(BoardOutage, EndedWhileLpHangsTheBoardEndsAtOnceAndLeavesNoRollCallBehind) {
    // An lp that says it started, then never ends (a printer queue that hangs).
    ScratchFolder bin;
    // Holds the mark the script leaves when it starts, the one sign from outside that the board is
    // now waiting for lp.
    ScratchFolder started;
    // The board's own TMPDIR, so that what it leaves behind can be listed without files of other
    // programs in between.
    ScratchFolder tmp;
    // "exec" puts sleep in the place of the shell, so the process the board started is the very
    // one that hangs and no child is left when it is ended.
    std::ofstream(bin.path / "lp") << "#!/bin/sh\n"
                                      "touch \"" << (started.path / "lp-ran").string() << "\"\n"
                                      "exec sleep 600\n";
    fs::permissions(bin.path / "lp", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    const std::string path_before = path ? path : "";
    const char* tmpdir = std::getenv("TMPDIR");
    // Keeps "not set" apart from a value, so that the variable can be removed again instead of
    // being set to nothing.
    const std::optional<std::string> tmpdir_before =
        tmpdir ? std::optional<std::string>(tmpdir) : std::nullopt;
    ::setenv("PATH", (bin.path.string() + ":" + path_before).c_str(), 1);
    ::setenv("TMPDIR", tmp.path.c_str(), 1);
    SettingsStore::setString(settingsFolder(), "muster-alarm-event-type",
                             std::to_string(kAlarmEventType));
    SettingsStore::setString(settingsFolder(), "muster-alarm-printers", "Front-Desk");
    startBoard();
    ::setenv("PATH", path_before.c_str(), 1);
    if (tmpdir_before) {
        ::setenv("TMPDIR", tmpdir_before->c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    auto p = loggedIn("vera");
    boardWhen(*p, [](const JsonDocument& b) { return b.at("stream").str() == "live"; });
    bs2sim::Event alarm = punchIn("2", secondsAgo(0));
    alarm.type_code = kAlarmEventType;
    alarm.user = -1;
    site.server.addEvents({alarm});
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // Stopping sooner could end the board before it began to print, and the test would prove
    // nothing.
    while (!fs::exists(started.path / "lp-ran") && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(fs::exists(started.path / "lp-ran"));

    const ProgramResult ended = stopBoard();
    // Code 0 is an orderly end, although the print job was still running.
    EXPECT_EQ(ended.code, 0) << ended.err;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(tmp.path)) {
        const std::string name = entry.path().filename().string();
        // The board's temporary names begin so; other entries do not count against it.
        if (name.starts_with("quillmere-")) {
            left.push_back(name);
        }
    }
    // The message is built only when the check fails, so front() is not called on an empty vector.
    EXPECT_TRUE(left.empty()) << left.front();
}

// An alarm that meets a locked store must not be lost: it is kept, announced in a warning and
// tried again until the muster can be written.
TEST_F(BoardOutage, AnAlarmTheBusyStoreRefusesIsAWarningAndStartsTheMusterOnceTheStoreIsFree) {
    SettingsStore::setString(settingsFolder(), "muster-alarm-event-type",
                             std::to_string(kAlarmEventType));
    startBoard();
    auto p = loggedIn("vera");
    boardWhen(*p, [](const JsonDocument& b) { return b.at("stream").str() == "live"; });
    // No warning before the lock is taken, so the one that comes later can be put down to it.
    EXPECT_TRUE(p->get("/api/board").json().at("warnings").elements().empty());

    // Another program holds muster.db locked.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(musterFilePath().c_str(), &db), SQLITE_OK);
    // An exclusive transaction keeps other connections from writing to the file until it is
    // committed below.
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    bs2sim::Event alarm = punchIn("2", secondsAgo(0));
    alarm.type_code = kAlarmEventType;
    alarm.user = -1;
    site.server.addEvents({alarm});
    const JsonDocument warned = boardWhen(*p, [](const JsonDocument& b) {
        return warningsOf(b).starts_with("The alarm could not start a muster: ");
    });
    // The board shows no muster that the store has not accepted.
    EXPECT_TRUE(warned.at("muster").isNull());

    // Free again: the alarm is tried again and its muster opens; the warning goes.
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // No second event is sent, so the muster that opens now comes from the alarm that was refused.
    const JsonDocument opened = boardWhen(*p, [](const JsonDocument& b) {
        return !b.at("muster").isNull() && b.at("warnings").elements().empty();
    });
    EXPECT_TRUE(opened.at("muster.ended").isNull());
}

// The list can look healthy while alarms go unheard, so the board has to say so; both are waited
// for together.
TEST_F(BoardOutage, WhileTheStreamIsNotLiveTheBoardWarnsThatAnAlarmWouldStartNoMuster) {
    SettingsStore::setString(settingsFolder(), "muster-alarm-event-type",
                             std::to_string(kAlarmEventType));
    // A stream nobody answers: the board refreshes by polling only.
    SettingsStore::setString(settingsFolder(), "bs2-api-stream-url", "wss://127.0.0.1:1/wsapi");
    site.server.addEvents({punchIn("2", secondsAgo(60))});
    startBoard();
    auto p = loggedIn("vera");
    const JsonDocument warned = boardWhen(*p, [](const JsonDocument& b) {
        // The person inside shows that polling still brings the list, so the trouble is the
        // stream's alone.
        return b.at("inside").asInt32() == 1 && !b.at("warnings").elements().empty();
    });
    EXPECT_NE(warned.at("stream").str(), "live");
    EXPECT_EQ(warningsOf(warned),
              "The event stream is not live: an alarm event would start no muster\n");
}

// The names end up on lp's command line, so they are checked when the board starts and not when an
// alarm comes.
TEST_F(BoardOutage, APrinterNameThatIsNoPrintersStopsTheBoardAtTheStart) {
    // One sample for each kind: a leading dash that reads as an option, a space, a path and a "#".
    for (const char* name : {"-o evil", "a b", "../x", "#1"}) {
        SettingsStore::setString(settingsFolder(), "muster-alarm-printers", name);
        // Run directly because it has to end by itself. Port 0 lets the system choose a free port,
        // so a port in use cannot be the reason for the failure.
        const ProgramResult run =
            runProgram(QUILLMERE_CLI_PATH, {"serve", "--listen", "127.0.0.1:0"});
        EXPECT_EQ(run.code, 2) << name << ": " << run.err;
        // The message names the setting, so the code 2 above cannot come from some other mistake.
        EXPECT_NE(run.err.find("\"muster-alarm-printers\" holds a name that is no printer's"),
                  std::string::npos)
            << run.err;
    }
}

} // namespace
} // namespace quillmere::testing
