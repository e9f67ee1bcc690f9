// The pieces of the muster that outlives the outage, in-process: the HTML snapshot as a reader
// opens it (the site's texts escaped, the parts and counts of the roll call), the snapshot's
// file name, and the alarm's settings that serve refuses before it starts.

#include "../settings/temp_config.h"
#include "cli/cli_command.h"
#include "cli/muster_alarm.h"
#include "cli/muster_snapshots.h"
#include "core/settings/registry.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <stdlib.h>

namespace quillmere {
namespace {

// Checks in-process what a muster leaves on disk and which alarms may start one. This helper
// builds the roll call lines that the first HTML test passes to cli::rollCallHtml, while the file
// test hands short fixed texts to cli::writeSnapshots in a temporary folder. The settings tests
// write raw values to a temporary store and read them back through cli::readAlarmSettings and
// cli::readSnapshotSettings. The last test gives cli::alarmMayStart a fixed present moment, so its
// cases do not depend on the clock.
RollCallLine line(std::string userid, std::string name, std::string zone, MarkStatus status,
                  std::string marked_by = {}) {
    RollCallLine l;
    l.userid = std::move(userid);
    l.name = std::move(name);
    l.zone = std::move(zone);
    l.group = "Production";
    l.since = "2027-01-01 07:55:00";
    l.status = status;
    // Derived from the status rather than passed in, so a test line cannot contradict itself.
    l.accounted = isAccounted(status);
    l.marked_by = std::move(marked_by);
    // An empty marker means nobody marked the line, so it gets no time either. The test reads
    // l.marked_by because the parameter has already been moved from.
    l.marked_at = l.marked_by.empty() ? "" : "2027-01-01 08:01:00";
    return l;
}

TEST(MusterSnapshotHtml, TheSitesTextsAreEscapedAndTheRollCallIsInItsParts) {
    const Muster muster{4, "2027-01-01 08:00:00", ""};
    // Markup sits in a name, a zone and a marker, so each of these fields is tried. Unknown and
    // Unsafe make two unaccounted lines, Safe makes one accounted.
    const std::vector<RollCallLine> lines{
        line("7", "<img src=x onerror=alert(1)>", "Plant#Hall", MarkStatus::Unknown),
        line("8", "O'Brien & \"Sons\"", "Offices</h3><script>", MarkStatus::Unsafe, "ona"),
        line("9", "Núria", "Plant#Hall", MarkStatus::Safe, "pau<b>"),
    };
    const std::string html =
        cli::rollCallHtml(muster, lines, "Planta <Nord>", "2027-01-01 08:02:00");
    // These absence checks would also pass if the texts were dropped altogether; the exact escaped
    // forms expected below rule that out.
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<b>pau"), std::string::npos);
    EXPECT_NE(html.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    EXPECT_NE(html.find("O&#39;Brien &amp; &quot;Sons&quot;"), std::string::npos);
    // The "(1)" is the zone's count within its part: one unaccounted line is in this zone.
    EXPECT_NE(html.find("Offices&lt;/h3&gt;&lt;script&gt; (1)"), std::string::npos);
    EXPECT_NE(html.find("Planta &lt;Nord&gt;"), std::string::npos);
    // Phone-sized, styled inline, nothing fetched.
    EXPECT_NE(html.find("<meta name=\"viewport\" content=\"width=device-width"), std::string::npos);
    EXPECT_NE(html.find("<style>"), std::string::npos);
    // The one "src=" is the escaped text's; no tag fetches anything.
    const std::size_t escaped_tag = html.find("&lt;img src=x");
    ASSERT_NE(escaped_tag, std::string::npos);
    // "&lt;" and "img " are four characters each, so the text's own "src=" starts 8 after the
    // escaped tag. The next search starts at 9, one past that match, and so finds only a second
    // one.
    EXPECT_EQ(html.find("src="), escaped_tag + 8);
    EXPECT_EQ(html.find("src=", escaped_tag + 9), std::string::npos);
    EXPECT_EQ(html.find("href="), std::string::npos);
    // The unaccounted (unknown and needs help) before the accounted, with the counts.
    EXPECT_NE(html.find("<b>2</b> unaccounted</span> · <b>1</b> accounted"), std::string::npos)
        << html;
    const std::size_t unaccounted = html.find("<h2>Unaccounted</h2>");
    const std::size_t accounted = html.find("<h2>Accounted</h2>");
    ASSERT_LT(unaccounted, accounted);
    // A missing text gives npos, the largest size_t, which fails this comparison too.
    EXPECT_LT(html.find("Needs help, marked by ona at 2027-01-01 08:01:00"), accounted);
    EXPECT_GT(html.find("Safe, marked by pau&lt;b&gt; at 2027-01-01 08:01:00"), accounted);
    EXPECT_NE(html.find("<p class=\"state\">Open · written 2027-01-01 08:02:00</p>"),
              std::string::npos);
    EXPECT_TRUE(html.ends_with("</body></html>\n"));
}

TEST(MusterSnapshotHtml, AnEndedMusterSaysWhenAndNamesItsFilesByItsStart) {
    // The third field is the end; it was empty for the open muster above, and filled in it turns
    // "Open" into "Ended" with that time.
    const Muster muster{4, "2027-01-01 08:00:05", "2027-01-01 08:40:00"};
    EXPECT_NE(cli::rollCallHtml(muster, {}, "", "2027-01-01 08:40:01")
                  .find("<p class=\"state\">Ended 2027-01-01 08:40:00 · written"),
              std::string::npos);
    // The start 08:00:05 becomes 080005, without colons because it goes into a file name; the end
    // at 08:40:00 plays no part.
    EXPECT_EQ(cli::snapshotName(muster), "roll-call-2027-01-01-080005");
}

TEST(MusterSnapshotFiles, AFolderThatFailsIsSaidAndTheOtherIsWrittenWholeWithNothingLeftBehind) {
    namespace fs = std::filesystem;
    // mkdtemp writes the chosen name over the six X characters, so the pattern has to be a
    // modifiable string.
    std::string pattern = (fs::temp_directory_path() / "qm-snapshots-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    const fs::path good = root / "good";
    fs::create_directories(good);
    const fs::path not_a_folder = root / "a-file";
    std::ofstream(not_a_folder) << "x";
    cli::SnapshotSettings settings;
    // A regular file, a real folder and a missing path. A failing one comes first, so the good
    // folder is written only if a failure does not stop the rest.
    settings.folders = {not_a_folder, good, root / "gone"};
    const std::string pdf = "%PDF-1.5 ...\n%%EOF\n";
    const std::string html = "<!DOCTYPE html>...</body></html>\n";
    const std::vector<cli::SnapshotOutcome> outcomes =
        cli::writeSnapshots(settings, "roll-call-2027-01-01-080000", pdf, html);
    // Outcomes come in the order of the folders, one for each; the count is asserted because the
    // lines below index into them.
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].error, "no such folder");
    EXPECT_EQ(outcomes[1].error, "");
    EXPECT_EQ(outcomes[2].error, "no such folder");
    EXPECT_FALSE(fs::exists(root / "gone")) << "a folder that is set is never made";
    auto read = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(read(good / "roll-call-2027-01-01-080000.pdf"), pdf);
    EXPECT_EQ(read(good / "roll-call-2027-01-01-080000.html"), html);
    // Only the PDF and the HTML may be there; a leftover temporary file would make this 3.
    EXPECT_EQ(std::distance(fs::directory_iterator(good), fs::directory_iterator()), 2);
    EXPECT_EQ(cli::snapshotWarning(outcomes[0]),
              "The roll call's snapshot could not be written to " + not_a_folder.string() +
                  ": no such folder");
    fs::remove_all(root);
}

class AlarmSettingsTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so values stored by one test do not reach the
    // next.
    testing::TempConfigDir config;
};

TEST_F(AlarmSettingsTest, TheStoredValuesAreReadAndNamesLpWouldMisreadAreRefused) {
    SettingsStore::setString(settingsFolder(), "muster-alarm-event-type", "28416");
    // The leading and trailing spaces and the empty item between the commas have to vanish,
    // leaving two names.
    SettingsStore::setString(settingsFolder(), "muster-alarm-printers", " Front-Desk ,,Muster_2.a");
    SettingsStore::setString(settingsFolder(), "muster-alarm-mail-to", "chief@plant.example");
    {
        SettingsStore registry(settingsFolder(), SettingsAccess::ReadOnly);
        const cli::AlarmSettings alarm = cli::readAlarmSettings(registry);
        EXPECT_EQ(alarm.event_type, 28416);
        EXPECT_EQ(alarm.printers, (std::vector<std::string>{"Front-Desk", "Muster_2.a"}));
        EXPECT_EQ(alarm.mail_to, (std::vector<std::string>{"chief@plant.example"}));
    }
    struct Case {
        const char* name;
        const char* value;
    };
    // Besides the word that is no number, the values are ones that could change meaning further
    // on: a leading hyphen reads as an option to lp, and a line break in an address could add a
    // mail header.
    for (const Case& bad : {Case{"muster-alarm-event-type", "fire"},
                            Case{"muster-alarm-printers", "-h"},
                            Case{"muster-alarm-printers", "a b"},
                            Case{"muster-alarm-printers", "lp1\nlp2"},
                            Case{"muster-alarm-printers", "../lp"},
                            Case{"muster-alarm-mail-to", "chief@plant.example\r\nBcc: x@y.z"}}) {
        // Each case gets its own folder; otherwise a bad value stored earlier could cause the
        // throw expected of a later one.
        testing::TempConfigDir fresh;
        SettingsStore::setString(settingsFolder(), bad.name, bad.value);
        SettingsStore registry(settingsFolder(), SettingsAccess::ReadOnly);
        EXPECT_THROW(cli::readAlarmSettings(registry), cli::UsageError) << bad.value;
    }
}

TEST_F(AlarmSettingsTest, NothingSetStartsNothingAndSnapshotsGoBesideTheSettingsEvery30s) {
    SettingsStore registry(settingsFolder(), true);
    const cli::AlarmSettings alarm = cli::readAlarmSettings(registry);
    EXPECT_FALSE(alarm.event_type);
    EXPECT_TRUE(alarm.printers.empty());
    EXPECT_TRUE(alarm.mail_to.empty());
    const cli::SnapshotSettings snapshots = cli::readSnapshotSettings(registry);
    EXPECT_EQ(snapshots.interval, std::chrono::seconds(30));
    ASSERT_EQ(snapshots.folders.size(), 1u);
    EXPECT_EQ(snapshots.folders[0], settingsFilePath().parent_path() / "snapshots");
}

TEST(MusterAlarm, OnlyARecentAlarmLaterThanTheLastMustersEndStartsOne) {
    const Moment now = parseIso8601("2027-01-01T09:00:00Z");
    // The end of the last muster is handed over as local time text in whole seconds, so it is made
    // from a UTC moment to hold in whatever zone the test runs.
    const std::string ended = formatLocalDateTime(parseIso8601("2027-01-01T08:59:00Z"));
    struct Case {
        const char* what;
        // Empty when the alarm carries no time; such an alarm starts nothing.
        std::optional<Moment> when;
        std::string last_ended;
        bool starts;
    };
    // With now at 09:00:00, 121 seconds back is 08:57:59 and too old. 90 seconds back is 08:58:30,
    // recent enough but before the end at 08:59:00. 59 seconds back is 08:59:01 and starts a
    // muster. 08:59:00.400 is refused, as the end is known only to the second and the alarm may
    // have come before it.
    const std::vector<Case> cases{
        {"now, no muster before", now, "", true},
        {"a clock a little ahead", now + std::chrono::seconds(20), "", true},
        {"no time", std::nullopt, "", false},
        {"uploaded hours late", now - std::chrono::hours(3), "", false},
        {"just over two minutes ago", now - std::chrono::seconds(121), "", false},
        {"before the last muster ended", now - std::chrono::seconds(90), ended, false},
        {"in the second the last muster ended",
         parseIso8601("2027-01-01T08:59:00.400Z"), ended, false},
        {"after the last muster ended", now - std::chrono::seconds(59), ended, true},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(cli::alarmMayStart(each.when, now, each.last_ended), each.starts) << each.what;
    }
}

} // namespace
} // namespace quillmere
