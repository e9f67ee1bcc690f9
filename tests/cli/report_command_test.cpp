#include "../attendance/pdf_text.h"
#include "../base/scoped_time_zone.h"
#include "../bs2sim/version_names.h"
#include "../support/hostile_server.h"
#include "cli/child_process.h"
#include "cli/text_table.h"
#include "cli_test.h"
#include "smtp_catcher.h"
#include "core/base/text.h"
#include "core/base/time.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <regex>
#include <stdexcept>
#include <unistd.h>

namespace quillmere {
namespace {

// The fixture's events lie in March 2026: ten years of days reach them until 2036.
const std::string kAllOfIt = "-3650";

// LC_ALL, the locale the CLI's runs read, set for one test and put back as it was after it.
class ScopedLocale {
public:
    ScopedLocale() {
        if (const char* outer = std::getenv("LC_ALL")) {
            outer_ = outer;
        }
    }
    ~ScopedLocale() {
        if (outer_) {
            ::setenv("LC_ALL", outer_->c_str(), 1);
        } else {
            ::unsetenv("LC_ALL");
        }
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
    void set(const std::string& locale) { ::setenv("LC_ALL", locale.c_str(), 1); }

private:
    std::optional<std::string> outer_;
};

// The small site with its settings stored and device 541531003 not taking part.
class CliReport : public ::testing::Test {
protected:
    explicit CliReport(bs2sim::ServerVersion version = bs2sim::ServerVersion::Current)
        : site{testing::smallSite(), {.version = version}} {
        site.configure();
        SettingsStore::setBool(settingsFolder(), "device_541531003", false);
    }
    CliResult report(std::vector<std::string> args) {
        args.insert(args.begin(), "report");
        return runCliWith(args);
    }

    // The order of these members matters. The zone and the settings folder are in place before the
    // site starts and configure() writes to them, and on the way out the site goes first, while
    // both still exist.
    ScopedTimeZone utc{"UTC"};
    TempConfigDir config;
    SimulatedSite site;
};

// The small site served with the reply shapes of every server version.
class CliReportOnEveryVersion : public CliReport,
                                public ::testing::WithParamInterface<bs2sim::ServerVersion> {
protected:
    // GoogleTest sets the parameter before it constructs the fixture, so GetParam() can be used
    // here already.
    CliReportOnEveryVersion() : CliReport(GetParam()) {}
};

// The expected rows run by zone, then clock type, then name, with the punch without a user ahead
// of the named ones. The latest punch is chosen before the clock types are filtered: Ana's "out"
// is not asked for here, and her earlier "in" in that zone does not come back in its place. User 3
// has two rows because each zone keeps its own latest punch.
TEST_P(CliReportOnEveryVersion, JsonListsTheLatestPunchPerUserAndZoneInListOrder) {
    CliResult result = report(
        {"--read-back", kAllOfIt, "--all-zones", "--clock-types", "in,count", "--format", "json"});
    // Ana's "out" at 17:00 replaced her "in" in Plant#Hall; the unmapped key 3, the failed card
    // and the device that does not take part add nothing.
    testing::expectOutput(
        result, "{\"rows\":["
                "{\"userid\":\"4\",\"name\":\"\xC3\x80lex Mart\xC3\xAD\",\"group\":\"Production\","
                "\"zone\":\"Plant#Hall\",\"datahora\":\"2026-03-02 09:30:00\""
                ",\"datetime\":\"2026-03-02T09:30:00+00:00\",\"event\":\"count\"},"
                "{\"userid\":\"\",\"name\":\"\",\"group\":\"\",\"zone\":\"Plant#Hall\","
                "\"datahora\":\"2026-03-02 11:30:00\""
                ",\"datetime\":\"2026-03-02T11:30:00+00:00\",\"event\":\"in\"},"
                "{\"userid\":\"3\",\"name\":\"Joan \\\"Xic\\\" Soler\",\"group\":\"Office\","
                "\"zone\":\"Plant#Hall\",\"datahora\":\"2026-03-02 08:10:00\""
                ",\"datetime\":\"2026-03-02T08:10:00+00:00\",\"event\":\"in\"},"
                "{\"userid\":\"2\",\"name\":\"Ana Puig\",\"group\":\"Production\","
                "\"zone\":\"Plantation\",\"datahora\":\"2026-03-01 23:00:00\""
                ",\"datetime\":\"2026-03-01T23:00:00+00:00\",\"event\":\"in\"},"
                "{\"userid\":\"3\",\"name\":\"Joan \\\"Xic\\\" Soler\",\"group\":\"Office\","
                "\"zone\":\"Plantation\",\"datahora\":\"2026-03-02 09:00:00\""
                ",\"datetime\":\"2026-03-02T09:00:00+00:00\",\"event\":\"in\"}"
                "],\"count\":5,\"skipped\":0}\n");
}

// One expected text serves all versions, so a version added to the list is held to the same bytes
// without a new test.
INSTANTIATE_TEST_SUITE_P(Versions, CliReportOnEveryVersion,
                         ::testing::ValuesIn(bs2sim::allServerVersions()),
                         testing::versionTestName);

// The same site served with compressed replies: the client asks for them, every search is
// answered in gzip, and the report is the same to the byte.
TEST_F(CliReport, CompressedRepliesGiveTheSameReport) {
    const std::vector<std::string> args = {
        "--read-back", kAllOfIt, "--all-zones", "--clock-types", "in,out,count", "--format", "csv"};
    const CliResult plain = report(args);
    ASSERT_EQ(plain.code, 0) << plain.err;
    ASSERT_NE(plain.out.find("Plant#Hall"), std::string::npos) << plain.out;
    SimulatedSite compressing{testing::smallSite(), {.compress = true}};
    compressing.configure();
    SettingsStore::setBool(settingsFolder(), "device_541531003", false);
    const CliResult compressed = report(args);
    EXPECT_EQ(compressed.code, 0) << compressed.err;
    EXPECT_EQ(compressed.out, plain.out);
    EXPECT_EQ(compressed.err, plain.err);
    int searches = 0;
    for (const bs2sim::RecordedRequest& request : compressing.server.requests()) {
        SCOPED_TRACE(request.path);
        const auto offered =
            std::find_if(request.headers.begin(), request.headers.end(),
                         [](const auto& header) { return header.first == "Accept-Encoding"; });
        ASSERT_NE(offered, request.headers.end());
        EXPECT_EQ(offered->second, "gzip, deflate");
        if (request.path == "/api/events/search") {
            EXPECT_EQ(request.coding, "gzip");
            ++searches;
        }
    }
    EXPECT_EQ(searches, 2); // the two devices that take part
}

TEST_F(CliReport, TableIsGroupedByZoneAndClockTypeWithATotalEach) {
    // The spaces in the clock type list are dropped, and the groups come out as count, in, out
    // whatever order was typed. Column widths hold for the whole table and count characters, not
    // bytes: 16 for the longest name, 1 for the number and 10 for the group, with two spaces after
    // each, make 33. "(no user)" takes 9 of them, hence the 24 spaces.
    CliResult result =
        report({"--read-back", kAllOfIt, "--zone", "Plant", "--clock-types", " in, out ,count"});
    // Plant lists its sub-zone Plant#Hall, not Plantation.
    testing::expectOutput(result,
                          "Plant#Hall --> count\n"
                          "  \xC3\x80lex Mart\xC3\xAD        4  Production  2026-03-02 09:30:00\n"
                          "  Total: 1\n"
                          "\n"
                          "Plant#Hall --> in\n"
                          "  (no user)" +
                              std::string(24, ' ') +
                              "2026-03-02 11:30:00\n"
                              "  Joan \"Xic\" Soler  3  Office      2026-03-02 08:10:00\n"
                              "  Total: 2\n"
                              "\n"
                              "Plant#Hall --> out\n"
                              "  Ana Puig          2  Production  2026-03-02 17:00:00\n"
                              "  Total: 1\n");
}

TEST_F(CliReport, ByGroupPutsTheUserGroupFirst) {
    // The user group outranks the zone in the order: Office brings Plantation to the top, although
    // Plant#Hall comes before Plantation in the lists without --by-group. The group column stays
    // in the rows.
    CliResult result =
        report({"--read-back", kAllOfIt, "--all-zones", "--clock-types", "out", "--by-group"});
    testing::expectOutput(result, "== Office ==\n"
                                  "Plantation --> out\n"
                                  "  Bea, Ros  5  Office      2026-03-02 10:20:00\n"
                                  "  Total: 1\n"
                                  "\n"
                                  "== Production ==\n"
                                  "Plant#Hall --> out\n"
                                  "  Ana Puig  2  Production  2026-03-02 17:00:00\n"
                                  "  Total: 1\n");
}

TEST_F(CliReport, CsvHasAHeaderRowAndQuotesWhereNeeded) {
    CliResult result = report({"--read-back", kAllOfIt, "--all-zones", "--clock-types", "out,in",
                               "--zone", "Plantation", "--format", "csv"});
    EXPECT_NE(result.code, 0) << "--zone and --all-zones exclude each other";

    result = report({"--read-back", kAllOfIt, "--clock-types", "out,in", "--zone", "Plantation",
                     "--format", "csv"});
    testing::expectOutput(
        result,
        "userid,name,group,zone,datahora,event,datetime\r\n"
        "2,Ana Puig,Production,Plantation,2026-03-01 23:00:00,in,2026-03-01T23:00:00+00:00\r\n"
        "3,\"Joan \"\"Xic\"\" Soler\",Office,Plantation,2026-03-02 09:00:00,in,"
        "2026-03-02T09:00:00+00:00\r\n"
        "5,\"Bea, Ros\",Office,Plantation,2026-03-02 10:20:00,out,2026-03-02T10:20:00+00:00\r\n");
}

// --csv-excel: the byte order mark, then the separator of the locale's spreadsheet (';' where
// decimals take a comma, Catalan and Spanish among them), a field holding it quoted; CR LF.
TEST_F(CliReport, CsvForASpreadsheetTakesTheLocalesSeparatorAndAByteOrderMark) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ca_ES.UTF-8", ";"}, {"es_ES.UTF-8", ";"}, {"en_GB.UTF-8", ","}, {"C", ","}};
    ScopedLocale run_locale;
    for (const auto& [locale, separator] : cases) {
        run_locale.set(locale);
        const CliResult result = report({"--read-back", kAllOfIt, "--clock-types", "out,in",
                                         "--zone", "Plantation", "--format", "csv", "--csv-excel"});
        const std::string s = separator;
        const std::string bea = s == ";" ? "Bea, Ros" : "\"Bea, Ros\"";
        testing::expectOutput(
            result, "\xEF\xBB\xBFuserid" + s + "name" + s + "group" + s + "zone" + s + "datahora" +
                        s + "event" + s + "datetime\r\n" + "2" + s + "Ana Puig" + s + "Production" +
                        s + "Plantation" + s + "2026-03-01 23:00:00" + s + "in" + s +
                        "2026-03-01T23:00:00+00:00\r\n" + "3" + s +
                        "\"Joan \"\"Xic\"\" Soler\"" + s + "Office" + s + "Plantation" + s +
                        "2026-03-02 09:00:00" + s + "in" + s + "2026-03-02T09:00:00+00:00\r\n" +
                        "5" + s + bea + s + "Office" + s + "Plantation" + s +
                        "2026-03-02 10:20:00" + s + "out" + s + "2026-03-02T10:20:00+00:00\r\n");
    }
    const CliResult table = report({"--read-back", kAllOfIt, "--csv-excel"});
    EXPECT_EQ(table.code, 2);
    EXPECT_EQ(table.err, "--csv-excel needs --format csv or --mail-to\n");
}

TEST_F(CliReport, WithoutOptionsItUsesWhatTheDesktopAppWould) {
    // The stored ticks: "out" only; the zone selector on its first zone (Plant).
    SettingsStore registry(settingsFolder(), true);
    registry.writeBool("show_clock_type_in", false);
    registry.writeBool("show_clock_type_count", false);
    registry.writeBool("show_clock_type_out", true);
    registry.writeInteger("zone_list_selected", 1);
    CliResult result = report({"--read-back", kAllOfIt, "--format", "json"});
    testing::expectOutput(result, "{\"rows\":[{\"userid\":\"2\",\"name\":\"Ana Puig\",\"group\":"
                                  "\"Production\",\"zone\":\"Plant#Hall\",\"datahora\":"
                                  "\"2026-03-02 17:00:00\""
                                  ",\"datetime\":\"2026-03-02T17:00:00+00:00\","
                                  "\"event\":\"out\"}],\"count\":1,\"skipped\":0}\n");

    // With none ticked nothing is read.
    registry.writeBool("show_clock_type_out", false);
    site.server.clearRequests();
    result = report({});
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "No clock type is ticked (\"show_clock_type_in\", \"_out\", "
                          "\"_count\"): nothing to report; tick one or pass --clock-types\n");
    EXPECT_TRUE(site.server.requests().empty());
}

// The "from" (and "until") of the event search as the simulator received it, as moments.
std::vector<Moment> searchedWindow(const bs2sim::Server& server) {
    // Looks at the first event search and skips the other requests, such as the login. With
    // several devices it therefore tells the window of one of them.
    for (const bs2sim::RecordedRequest& request : server.requests()) {
        if (request.path != "/api/events/search") {
            continue;
        }
        // {"Query":{...,"conditions":[{"column": "datetime","operator": 3,"values": [...]}...
        const std::string& body = request.body;
        // A plain text search instead of a JSON parser, which relies on "values" following
        // "datetime" within the condition. If one of the pieces is missing, the positions become
        // npos, the loop does not start and the list stays empty.
        std::size_t column = body.find("\"datetime\"");
        std::size_t values = body.find('[', body.find("\"values\"", column));
        std::size_t end = body.find(']', values);
        std::vector<Moment> moments;
        std::size_t quote = body.find('"', values);
        // Takes the quoted texts between the brackets one by one: ["A","B"] gives two moments,
        // ["A"] one. After the last text the next quote lies past the bracket or is npos, which is
        // larger than any position, so the loop ends.
        while (quote < end) {
            std::size_t close = body.find('"', quote + 1);
            moments.push_back(parseIso8601(body.substr(quote + 1, close - quote - 1)));
            quote = body.find('"', close + 1);
        }
        return moments;
    }
    // No search was made. Callers assert the number of moments before they use one, so this shows
    // up as a failed test and not as a read past the end.
    return {};
}

TEST_F(CliReport, ReadsTheWindowOfTheStoredReadBackEntryOrOfTheOptions) {
    const auto hoursAgo = [](int hours) {
        return std::chrono::time_point_cast<Moment::duration>(std::chrono::system_clock::now() -
                                                              std::chrono::hours(hours))
            .time_since_epoch()
            .count();
    };
    struct Case {
        std::optional<int> stored;
        std::vector<std::string> args;
        int hours_back;
    };
    const std::vector<Case> cases = {
        {std::nullopt, {}, 12}, // no stored entry: the first of the list
        {48, {}, 48},
        {36, {}, 12}, // a stored tag the list does not hold: the first
        {48, {"--read-back", "5"}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hours_back);
        if (c.stored) {
            SettingsStore::setInteger(settingsFolder(), "datetime_from_type", *c.stored);
        }
        site.server.clearRequests();
        std::vector<std::string> args = {"--clock-types", "in"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto before = hoursAgo(c.hours_back);
        CliResult result = report(args);
        const auto after = hoursAgo(c.hours_back);
        EXPECT_EQ(result.code, 0) << result.err;
        std::vector<Moment> window = searchedWindow(site.server);
        ASSERT_EQ(window.size(), 1u) << "current presence: no upper bound";
        // The window text carries milliseconds at most.
        EXPECT_GE(window[0].time_since_epoch().count(), before - 1000);
        EXPECT_LE(window[0].time_since_epoch().count(), after + 1000);
    }

    site.server.clearRequests();
    CliResult at = report({"--clock-types", "in", "--read-back", "-2", "--at", "2026-12-01 14:30"});
    EXPECT_EQ(at.code, 0) << at.err;
    std::vector<Moment> window = searchedWindow(site.server);
    ASSERT_EQ(window.size(), 2u);
    // "-2 days" counts from the chosen moment's date, not from today.
    EXPECT_EQ(formatUtc(window[0]), "2026-11-29T00:00:00.000Z");
    EXPECT_EQ(formatUtc(window[1]), "2026-12-01T14:30:00.000Z");
}

TEST_F(CliReport, RefusesOptionsThatDoNotFit) {
    // These are refused with exit code 1 and a bare message. The two --at texts fail for different
    // reasons: "2026-02-30" has the right form but is no date, and the other has a "T" where a
    // space belongs.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--clock-types", "in,lunch"}, "Unknown clock type \"lunch\": use in, out and count\n"},
        {{"--clock-types", ","}, "No clock type is given: nothing to report\n"},
        {{"--clock-types", "in", "--at", "2026-02-30 10:00"},
         "--at \"2026-02-30 10:00\" is not a date and time \"YYYY-MM-DD hh:nn\"\n"},
        {{"--clock-types", "in", "--at", "2026-02-03T10:00"},
         "--at \"2026-02-03T10:00\" is not a date and time \"YYYY-MM-DD hh:nn\"\n"},
    };
    for (const auto& [args, message] : cases) {
        site.server.clearRequests();
        CliResult result = report(args);
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, message);
        EXPECT_TRUE(site.server.requests().empty());
    }
    // One past each end of the range, a number one above what a signed 32-bit integer holds, a
    // number with text after it, and nothing at all. These are usage errors, so the code is 2 and
    // the hint about --help follows.
    for (const char* read_back : {"8761", "-3651", "2147483648", "12h", ""}) {
        site.server.clearRequests();
        CliResult result = report({"--clock-types", "in", "--read-back", read_back});
        EXPECT_EQ(result.code, 2) << read_back;
        EXPECT_EQ(result.err, "--read-back: \"" + std::string(read_back) +
                                  "\" is not a read-back: give hours from 1 to 8760, or days "
                                  "from 0 (today) to -3650\nRun with --help for more "
                                  "information.\n");
        EXPECT_TRUE(site.server.requests().empty());
    }
    // Both ends of the range belong to it, so a comparison changed by one would fail here or in
    // the loop above.
    for (const char* read_back : {"8760", "-3650"}) {
        EXPECT_EQ(report({"--clock-types", "in", "--read-back", read_back}).code, 0) << read_back;
    }
    // Out-of-range numbers and an unknown format are usage errors like the read-backs above: exit
    // code 2 and not 1.
    EXPECT_EQ(report({"--connections", "0"}).code, 2);
    EXPECT_EQ(report({"--connections", "17"}).code, 2);
    EXPECT_EQ(report({"--deadline", "0"}).code, 2);
    EXPECT_EQ(report({"--format", "xml"}).code, 2);
}

TEST_F(CliReport, AFailedRunPrintsTheRunsMessageAndNothingElse) {
    // The first fault arrives with HTTP status 200 and an error code of its own, so the run must
    // look at the code in the reply and not just at the status. Its message names the device by
    // number and name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"events/search=status:200,code:30,message:Busy",
         "Error getEvents: device 541531001 \"Main Entrance\": Busy (code 30)\n"},
        {"login=code:101", "Invalid Login\n"},
    };
    for (const auto& [fault, message] : cases) {
        // Faults stay set until cleared; the one on the event search must not be left over when
        // the login fault is tried.
        site.server.clearFaults();
        site.server.setFault(fault);
        CliResult result = report({"--read-back", kAllOfIt, "--clock-types", "in"});
        EXPECT_EQ(result.code, 1) << fault;
        // No heading, no empty list and no half report: whoever reads standard output gets nothing
        // from a failed run.
        EXPECT_EQ(result.out, "") << fault;
        EXPECT_EQ(result.err, message) << fault;
    }
}

// A list of event types that would close the search's event-type condition is refused when it is
// set, and one already in the store fails the run with its message before any search.
TEST_F(CliReport, PunchEventTypesThatAreNotCodesNeverReachTheEventSearch) {
    const std::string stored = SettingsStore::getString(settingsFolder(), "event_type_punches");
    const std::string hostile = "'4865'],\"injected\":[\"x";
    const std::string message =
        "\"event_type_punches\" must list event-type codes as '4865','4867' (whole numbers from 0 "
        "to 2147483647, each in single quotes, separated by commas): \"'4865']\" is not one\n";
    CliResult set = runCliWith({"settings", "set", "event_type_punches", hostile});
    EXPECT_EQ(set.code, 1);
    EXPECT_EQ(set.err, message);
    EXPECT_EQ(SettingsStore::getString(settingsFolder(), "event_type_punches"), stored);

    SettingsStore::setString(settingsFolder(), "event_type_punches", hostile);
    site.server.clearRequests();
    CliResult result = report({"--read-back", kAllOfIt, "--clock-types", "in"});
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, message);
    for (const auto& request : site.server.requests()) {
        EXPECT_NE(request.path, "/api/events/search");
    }
    EXPECT_EQ(SettingsStore::getString(settingsFolder(), "event_type_punches"), hostile);
}

// --output: a scheduler's reader of the file sees the last complete report, never part of one.
TEST_F(CliReport, OutputReplacesTheFileOnlyWithACompleteReport) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "qm-output-XXXXXX").string();
    // mkdtemp() writes the chosen name into the pattern itself, so it needs a string of our own
    // that can be changed.
    const fs::path folder = ::mkdtemp(pattern.data());
    const std::string path = (folder / "presence.json").string();
    // Binary, so that the CR LF of the CSV is compared as written. A file that is not there reads
    // as empty.
    auto read = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    // Lists everything in the folder, which is how a temporary file left next to the report would
    // be noticed.
    auto names = [&folder] {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            found.push_back(entry.path().filename().string());
        }
        return found;
    };
    const std::vector<std::string> args = {"--read-back", kAllOfIt, "--all-zones", "--clock-types",
                                           "in,out"};
    // Every format writes to the file what it writes on standard output.
    for (const char* format : {"table", "csv", "json"}) {
        std::vector<std::string> with_format = args;
        with_format.insert(with_format.end(), {"--format", format});
        // The run without --output comes first and gives the expected text. The same arguments
        // with --output added must then print nothing and put those bytes in the file.
        const std::string shown = report(with_format).out;
        with_format.insert(with_format.end(), {"--output", path});
        testing::expectOutput(report(with_format), "");
        EXPECT_EQ(read(path), shown) << format;
        // A missing file and an empty output would compare as equal; this rules that out.
        EXPECT_FALSE(shown.empty()) << format;
    }
    // The three formats were written to one path, so each run after the first replaced an existing
    // file, and nothing else remains.
    EXPECT_EQ(names(), std::vector<std::string>{"presence.json"});

    // A run that fails leaves the old file whole, and no temporary file.
    const std::string old = read(path);
    // Asks for JSON, the last format written above, so the file would hold the same kind of report
    // whichever run had produced it.
    std::vector<std::string> failing = args;
    failing.insert(failing.end(), {"--format", "json", "--output", path});
    // The fault is on the event searches, so the run has got past its start when it fails. A
    // report written straight into the target would by then have emptied the old file.
    site.server.setFault("events/search=after:1,status:503");
    const CliResult failed = report(failing);
    EXPECT_EQ(failed.code, 1);
    EXPECT_EQ(failed.err, "HTTPProtocolError:503\n");
    EXPECT_EQ(read(path), old);
    EXPECT_EQ(names(), std::vector<std::string>{"presence.json"});
    site.server.clearFaults();

    // A file that cannot be made fails before the run; --output and --pdf name one file each.
    site.server.clearRequests();
    // The parent folder does not exist, so opening the file fails. The empty request log shows
    // that this is found out before the login, not after a long run whose result would be lost.
    const std::string missing = (folder / "no-such-folder" / "r.csv").string();
    const CliResult unwritable = report({"--read-back", kAllOfIt, "--output", missing});
    EXPECT_EQ(unwritable.code, 1);
    EXPECT_EQ(unwritable.err, "Cannot write " + missing + ": No such file or directory\n");
    EXPECT_TRUE(site.server.requests().empty());
    const CliResult both = report({"--output", path, "--pdf", path + ".pdf"});
    EXPECT_EQ(both.code, 2);
    EXPECT_EQ(both.err, "--pdf excludes --output\nRun with --help for more information.\n");
    fs::remove_all(folder);
}

TEST_F(CliReport, ARunPastItsDeadlineFails) {
    // The search reply is held back far longer than the deadline of 0.2 s allows.
    site.server.setFault("events/search=delay:5000");
    const auto started = std::chrono::steady_clock::now();
    CliResult result =
        report({"--read-back", kAllOfIt, "--clock-types", "in", "--deadline", "0.2"});
    // The limit of 2 s leaves room for a slow machine, yet is short enough to show that the run
    // gave up on the pending reply and did not wait for it. A steady clock is used so that a
    // change of the system time cannot upset the result.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "The report run did not finish within its deadline of 0.2 s (\"report-deadline\")\n");
}

TEST_F(CliReport, WarnsWhenTheStoredZoneSelectionNamesNoZone) {
    SettingsStore::setInteger(settingsFolder(), "zone_list_selected", 9);
    CliResult stale = report({"--read-back", kAllOfIt, "--clock-types", "out", "--format", "json"});
    EXPECT_EQ(stale.code, 0);
    EXPECT_EQ(stale.err, "warning: the stored zone selection (\"zone_list_selected\") names no "
                         "zone; listing all zones\n");
    EXPECT_NE(stale.out.find("\"count\":2,\"skipped\":0}"), std::string::npos) << stale.out;
}

TEST_F(CliReport, AZoneThatDoesNotExistIsRefusedWithTheZonesThereAre) {
    struct Case {
        const char* label;
        std::optional<std::string> zones; // "json_zones" to store; nullopt: the site's
        std::string err;
    };
    const std::vector<Case> cases = {
        {"a zone list", std::nullopt,
         "There is no zone \"Plant#Roof\". The zones are:\n  Plant\n  Plant#Hall\n  "
         "Plantation\n  Offices\n"},
        {"no zone list", "", "There is no zone \"Plant#Roof\": the zone list is empty\n"},
        {"an empty zone list", "{\"zones\":[]}",
         "There is no zone \"Plant#Roof\": the zone list is empty\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.zones) {
            SettingsStore::setString(settingsFolder(), "json_zones", *c.zones);
        }
        site.server.clearRequests();
        CliResult result = report({"--read-back", kAllOfIt, "--clock-types", "out", "--zone",
                                   "Plant#Roof", "--format", "json"});
        EXPECT_EQ(result.code, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
        EXPECT_TRUE(site.server.requests().empty());
    }
}

TEST_F(CliReport, AReportLeavesTheSettingsFileAsItWas) {
    // No stored zone selection: the desktop's selector would store 0; a report does not.
    SettingsStore::delValue(settingsFolder(), "zone_list_selected");
    const std::string before = testing::readBytes(config.file());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--read-back", kAllOfIt, "--clock-types", "in"},
          std::vector<std::string>{"--read-back", kAllOfIt, "--zone", "Plant", "--format", "csv"},
          std::vector<std::string>{"--clock-types", "in", "--zone", "Plant#Roof"}}) {
        CliResult result = report(args);
        EXPECT_NE(result.code, 1) << result.err;
    }
    EXPECT_EQ(testing::readBytes(config.file()), before);
    EXPECT_FALSE(
        SettingsStore(settingsFolder(), SettingsAccess::ReadOnly).readValue("zone_list_selected"));
    EXPECT_FALSE(std::filesystem::exists(config.folder() / "settings.db-journal"));
}

TEST(CliReportText, ControlCharactersFromTheServerAreShownEscapedExceptInJson) {
    ScopedTimeZone utc{"UTC"};
    TempConfigDir config;
    // A name that would retitle the operator's terminal, clear it and start a C1 sequence.
    const std::string hostile = "Ana\x1b]0;owned\x07\x1b[2J\tPuig\xc2\x9b";
    bs2sim::Site fixture = testing::smallSite();
    for (bs2sim::User& user : fixture.users) {
        if (user.user_id == "2") {
            user.name = hostile;
        }
    }
    SimulatedSite site(std::move(fixture));
    site.configure();
    const std::string shown = "Ana\\x1B]0;owned\\x07\\x1B[2J\\x09Puig\\u009B";
    const std::vector<std::string> args = {"report",     "--read-back",   kAllOfIt, "--zone",
                                           "Plantation", "--clock-types", "in",     "--format"};
    struct Case {
        std::string format;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"table", "Plantation --> in\n"
                  "  " +
                      shown +
                      "  2  Production  2026-03-01 23:00:00\n"
                      "  Joan \"Xic\" Soler" +
                      std::string(26, ' ') +
                      "3  Office      2026-03-02 09:00:00\n"
                      "  Total: 2\n"},
        {"csv", "userid,name,group,zone,datahora,event,datetime\r\n"
                "2," +
                    shown +
                    ",Production,Plantation,2026-03-01 23:00:00,in,2026-03-01T23:00:00+00:00\r\n"
                    "3,\"Joan \"\"Xic\"\" Soler\",Office,Plantation,2026-03-02 09:00:00,in,"
                    "2026-03-02T09:00:00+00:00\r\n"},
        {"json", "{\"rows\":[{\"userid\":\"2\",\"name\":\"" + jsonEscape(hostile) +
                     "\",\"group\":\"Production\",\"zone\":\"Plantation\",\"datahora\":"
                     "\"2026-03-01 23:00:00\""
                     ",\"datetime\":\"2026-03-01T23:00:00+00:00\",\"event\":\"in\"},"
                     "{\"userid\":\"3\",\"name\":"
                     "\"Joan \\\"Xic\\\" Soler\",\"group\":\"Office\",\"zone\":\"Plantation\","
                     "\"datahora\":\"2026-03-02 09:00:00\""
                     ",\"datetime\":\"2026-03-02T09:00:00+00:00\",\"event\":\"in\"}],"
                     "\"count\":2,\"skipped\":0}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        std::vector<std::string> full = args;
        full.push_back(c.format);
        testing::expectOutput(runCliWith(full), c.out);
    }
}

// Names and groups come from the server: in the spreadsheet style one that starts as a formula
// would start (=, +, -, @) is kept as text by a leading apostrophe; plain CSV keeps them as
// they are.
TEST(CliReportText, ASpreadsheetNeverTakesAServerNameForAFormula) {
    ScopedTimeZone utc{"UTC"};
    TempConfigDir config;
    bs2sim::Site fixture = testing::smallSite();
    for (bs2sim::User& user : fixture.users) {
        if (user.user_id == "2") {
            user.name = "=HYPERLINK(\"http://x.example/\",\"Ana\")";
        } else if (user.user_id == "3") {
            user.name = "+1-2";
        } else if (user.user_id == "5") {
            user.name = "@SUM(A1)";
        }
    }
    SimulatedSite site(std::move(fixture));
    site.configure();
    const std::vector<std::string> args = {"report",     "--read-back",   kAllOfIt, "--zone",
                                           "Plantation", "--clock-types", "in,out", "--format",
                                           "csv"};
    // The rows in the order of their names: "+" before "=".
    const std::string plain_rows =
        "3,+1-2,Office,Plantation,2026-03-02 09:00:00,in,2026-03-02T09:00:00+00:00\r\n"
        "2,\"=HYPERLINK(\"\"http://x.example/\"\",\"\"Ana\"\")\",Production,Plantation,"
        "2026-03-01 23:00:00,in,2026-03-01T23:00:00+00:00\r\n"
        "5,@SUM(A1),Office,Plantation,2026-03-02 10:20:00,out,2026-03-02T10:20:00+00:00\r\n";
    testing::expectOutput(runCliWith(args),
                          "userid,name,group,zone,datahora,event,datetime\r\n" + plain_rows);
    std::vector<std::string> excel = args;
    excel.push_back("--csv-excel");
    ScopedLocale english;
    english.set("en_GB.UTF-8");
    testing::expectOutput(
        runCliWith(excel),
        "\xEF\xBB\xBFuserid,name,group,zone,datahora,event,datetime\r\n"
        "3,'+1-2,Office,Plantation,2026-03-02 09:00:00,in,2026-03-02T09:00:00+00:00\r\n"
        "2,\"'=HYPERLINK(\"\"http://x.example/\"\",\"\"Ana\"\")\",Production,Plantation,"
        "2026-03-01 23:00:00,in,2026-03-01T23:00:00+00:00\r\n"
        "5,'@SUM(A1),Office,Plantation,2026-03-02 10:20:00,out,2026-03-02T10:20:00+00:00\r\n");
}

TEST(CliText, TerminalTextEscapesControlsAndReplacesBrokenUtf8) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain \xc3\x80lex, \"quoted\" C:\\dir", "plain \xc3\x80lex, \"quoted\" C:\\dir"},
        {"\x1b]0;title\x07", "\\x1B]0;title\\x07"},
        {"cr\rlf\ndel\x7f", "cr\\x0Dlf\\x0Adel\\x7F"},
        {"c1 \xc2\x9b \xc2\x85 \xc2\xa0", "c1 \\u009B \\u0085 \xc2\xa0"},
        {"bad \x9b \xc0\xaf \xed\xa0\x80 \xf8\x88\x80\x80 \xe2\x82",
         "bad \xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd "
         "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd"},
        {"\xf0\x9f\x98\x80 \xe2\x82\xac", "\xf0\x9f\x98\x80 \xe2\x82\xac"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(cli::terminalText(text), shown) << text;
    }
    EXPECT_EQ(cli::terminalText("one\ntwo\r", true), "one\ntwo\\x0D");
}

TEST_F(CliReport, PdfIsThePrintedReportWithTheStoredHeader) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("qm-report-" + std::to_string(::getpid()) + ".pdf"))
                                 .string();
    SettingsStore::setString(settingsFolder(), "E_ReportHeader", "Inside the plant");
    CliResult result = report({"--read-back", kAllOfIt, "--zone", "Plant", "--clock-types",
                               "in,out,count", "--pdf", path});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.out, "");
    const std::vector<std::string> pages = testing::pdfPages(path);
    // One zone, Plant#Hall, on one page: its three clock-type groups with their totals.
    ASSERT_EQ(pages.size(), 1u);
    for (const char* text :
         {"Inside the plant", "Plant#Hall --> count", "Plant#Hall --> in", "Plant#Hall --> out",
          "Joan \"Xic\" Soler", "Ana Puig", "2026-03-02 17:00:00", "Total: 2", "Total: 1", "1/1",
          "Presence now, events from ", " 00:00 - Zone: Plant"}) {
        EXPECT_TRUE(testing::contains(pages[0], text)) << text << "\n" << pages[0];
    }

    // No stored header: the text the main window shows for it.
    SettingsStore::setString(settingsFolder(), "E_ReportHeader", "");
    result = report({"--read-back", kAllOfIt, "--clock-types", "out", "--pdf", path});
    EXPECT_EQ(result.code, 0) << result.err;
    const std::vector<std::string> again = testing::pdfPages(path);
    ASSERT_EQ(again.size(), 2u); // Plant#Hall and Plantation
    EXPECT_TRUE(testing::contains(again[1], "LIST OF EMPLOYEES IN THE COMPANY")) << again[1];
    EXPECT_TRUE(testing::contains(again[1], "Plantation --> out")) << again[1];
    EXPECT_TRUE(testing::contains(again[1], "2/2")) << again[1];
    std::filesystem::remove(path);

    // A file that cannot be written fails before anything is read.
    site.server.clearRequests();
    result = report({"--read-back", kAllOfIt, "--pdf", "/no/such/folder/r.pdf"});
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.err, "Cannot write /no/such/folder/r.pdf: No such file or directory\n");
    EXPECT_TRUE(site.server.requests().empty());
}

// Rows the server sent that could not be read: the list is shown, and says how many it misses.
TEST(CliReportSkipped, RowsThatCannotBeReadAreCountedOnStandardErrorAndInTheJson) {
    ScopedTimeZone utc{"UTC"};
    TempConfigDir config;
    testing::HostileServer server;
    const std::string moment = "2026-03-01T08:00:00.00Z";
    server.on("events/search", [&](int, const std::string&) {
        return testing::HostileReply{
            200, testing::eventReply(testing::eventRow(9999999999LL, moment, 1) + "," +
                                     testing::eventRow(11, moment, 2) + "," +
                                     testing::eventRow(12, "not a date", 3))};
    });
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"bs2-api-url", server.apiUrl()},
                                                          {"bs2-userid", "admin"},
                                                          {"event_type_punches", "'4865'"},
                                                          {"1_tnakey_1_url", "in"},
                                                          {"1_tnakey_1_location_id", "Hall"}}) {
        SettingsStore::setString(settingsFolder(), name, value);
    }
    SettingsStore::setBool(settingsFolder(), "device_1", true);
    CliResult result = runCliWith({"report", "--all-zones", "--clock-types", "in", "--read-back",
                                   "24", "--at", "2026-03-01 12:00", "--format", "json"});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.err, "warning: skipped 2 event rows that could not be read; the list may "
                          "miss their punches\n");
    EXPECT_EQ(result.out, "{\"rows\":[{\"userid\":\"2\",\"name\":\"User 2\",\"group\":"
                          "\"Staff\",\"zone\":\"Hall\",\"datahora\":\"2026-03-01 08:00:00\","
                          "\"datetime\":\"2026-03-01T08:00:00+00:00\","
                          "\"event\":\"in\"}],\"count\":1,\"skipped\":2}\n");
}

} // namespace
} // namespace quillmere

namespace quillmere {
namespace {

class CliReportMail : public CliReport {
protected:
    // The SMTP settings of `catcher`, the password stored through standard input.
    void configureMail(const SmtpCatcher& catcher, const std::string& password = "s3cret·ñ") {
        SettingsStore::setString(settingsFolder(), "smtp-url", catcher.url());
        SettingsStore::setString(settingsFolder(), "smtp-user", "reporter");
        SettingsStore::setString(settingsFolder(), "smtp-from", "presence@plant.example");
        SettingsStore::setString(settingsFolder(), "smtp-ca-file", catcher.certificate());
        const CliResult stored = runCliWith({"settings", "smtp-password"}, password + "\n");
        ASSERT_EQ(stored.code, 0) << stored.err;
    }
};

TEST_F(CliReportMail, ThePdfAndCsvGoThroughStartTlsWithTheStoredLoginToEveryAddress) {
    SmtpCatcher catcher;
    configureMail(catcher);
    SettingsStore::setString(settingsFolder(), "E_ReportHeader", "Presència a la planta");
    // The password is stored coded, never as it was typed.
    const std::string stored =
        SettingsStore(settingsFolder(), SettingsAccess::ReadOnly).readString("smtp-password");
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);

    const std::vector<std::string> args{"--read-back", kAllOfIt, "--all-zones", "--clock-types",
                                        "in,out,count"};
    std::vector<std::string> mailed = args;
    mailed.insert(mailed.end(),
                  {"--mail-to", "ops@plant.example", "--mail-to", "gate@plant.example"});
    const CliResult result = report(mailed);
    ASSERT_EQ(result.code, 0) << result.err;
    // The count is of people, beside the rows: of the small site's 7 rows, Joan (listed in two
    // zones) and Àlex are inside; Ana and Bea are out, and a punch of no user is no person.
    EXPECT_EQ(result.out,
              "Mailed the report (2 people in 7 zone rows) to ops@plant.example, gate@plant.example\n");

    const std::vector<std::string> mails = catcher.mails();
    ASSERT_EQ(mails.size(), 1u);
    const std::string& mail = mails[0];
    for (const char* part :
         {"\"mail_from\": \"presence@plant.example\"",
          "\"rcpt_tos\": [\"ops@plant.example\", \"gate@plant.example\"]", "\"tls\": true",
          "\"login\": \"reporter\"", "\"subject\": \"Presència a la planta - ",
          "\\n2 people in 7 zone rows, listed at ",
          "\"to\": \"ops@plant.example, gate@plant.example\"",
          "\"content_type\": \"application/pdf\"", "\"content_type\": \"text/csv\""}) {
        EXPECT_TRUE(testing::contains(mail, part)) << part << "\n" << mail;
    }
    // The attachments are the printed report and the list as `--format csv` prints it.
    const std::size_t name_at = mail.find("\"filename\": \"presence-");
    ASSERT_NE(name_at, std::string::npos) << mail;
    const std::string stem =
        mail.substr(name_at + 13, std::string("presence-2026-03-02-1700").size());
    const std::vector<std::string> pages =
        testing::pdfPages(catcher.attachmentPath(1, stem + ".pdf"));
    ASSERT_FALSE(pages.empty()) << mail;
    EXPECT_TRUE(testing::contains(pages[0], "Presència a la planta")) << pages[0];
    EXPECT_TRUE(testing::contains(pages[0], "Ana Puig")) << pages[0];
    std::vector<std::string> csv = args;
    csv.insert(csv.end(), {"--format", "csv"});
    EXPECT_EQ(catcher.attachment(1, stem + ".csv"), report(csv).out);
}

// The JSON string member `name` of a mail the catcher kept, its \r\n made CR LF again.
std::string keptText(const std::string& mail, const std::string& name) {
    const std::string start = "\"" + name + "\": \"";
    const std::size_t at = mail.find(start);
    if (at == std::string::npos) {
        return {};
    }
    std::string text = mail.substr(at + start.size(), mail.find('"', at + start.size()) -
                                                          (at + start.size()));
    for (std::size_t crlf = text.find("\\r\\n"); crlf != std::string::npos;
         crlf = text.find("\\r\\n", crlf)) {
        text.replace(crlf, 4, "\r\n");
    }
    return text;
}

// A long header that is not ASCII goes as encoded words of at most 75 characters, one to a line,
// none parting a character; a line break in it never starts a header of its own, and a byte that
// is not UTF-8 arrives as U+FFFD.
TEST_F(CliReportMail, ALongOrMultiLineHeaderStaysOneSubjectOfShortEncodedWords) {
    SmtpCatcher catcher;
    configureMail(catcher);
    const std::string header = "Presència a la planta de producció número dos, torn de matí, "
                               "àrea de càrrega \xff\r\nBcc: intruder@elsewhere.example";
    SettingsStore::setString(settingsFolder(), "E_ReportHeader", header);
    const CliResult result = report({"--read-back", kAllOfIt, "--all-zones", "--clock-types",
                                     "in", "--mail-to", "ops@plant.example"});
    ASSERT_EQ(result.code, 0) << result.err;
    const std::vector<std::string> mails = catcher.mails();
    ASSERT_EQ(mails.size(), 1u);
    const std::string& mail = mails[0];
    EXPECT_TRUE(testing::contains(mail, "\"rcpt_tos\": [\"ops@plant.example\"]")) << mail;
    EXPECT_TRUE(testing::contains(
        mail, "\"subject\": \"Presència a la planta de producció número dos, torn de matí, "
              "àrea de càrrega \uFFFD  Bcc: intruder@elsewhere.example - "))
        << mail;
    EXPECT_TRUE(testing::contains(mail, "\"subject_words_whole\": true")) << mail;
    const std::string sent = keptText(mail, "subject_as_sent");
    ASSERT_TRUE(sent.starts_with("Subject: =?UTF-8?B?")) << mail;
    EXPECT_FALSE(testing::contains(sent, "Bcc")) << sent;
    const std::regex line("(Subject:)? (=\\?UTF-8\\?B\\?[A-Za-z0-9+/=]+\\?=)\r\n");
    // Every line of the header is one encoded word: the lines matched cover all of it.
    std::size_t lines = 0;
    std::size_t covered = 0;
    for (std::sregex_iterator it(sent.begin(), sent.end(), line), end; it != end; ++it) {
        EXPECT_LE((*it)[2].length(), 75u) << (*it)[2];
        covered += static_cast<std::size_t>(it->length());
        ++lines;
    }
    EXPECT_EQ(covered, sent.size()) << sent;
    EXPECT_GT(lines, 2u) << sent;
}

TEST_F(CliReportMail, AMailThatCannotGoFailsWithTheReasonAndSendsNothing) {
    SmtpCatcher catcher;
    SmtpCatcher plain(false);
    struct Case {
        const char* what;
        std::function<void()> setUp;
        std::vector<std::string> to;
        int code;
        std::string err_start;
    };
    const std::vector<Case> cases = {
        {"a refused login",
         [&] { configureMail(catcher, "wrong"); },
         {"ops@plant.example"},
         1,
         "Cannot mail the report through " + catcher.url() + ": "},
        {"a server without STARTTLS",
         [&] { configureMail(plain); },
         {"ops@plant.example"},
         1,
         "Cannot mail the report through " + plain.url() + ": "},
        {"an untrusted certificate",
         [&] {
             configureMail(catcher);
             SettingsStore::setString(settingsFolder(), "smtp-ca-file", "");
         },
         {"ops@plant.example"},
         1,
         "Cannot mail the report through " + catcher.url() + ": "},
        {"no SMTP server",
         [&] {
             configureMail(catcher);
             SettingsStore::setString(settingsFolder(), "smtp-url", "");
         },
         {"ops@plant.example"},
         1,
         "No SMTP server is set (\"smtp-url\")"},
        {"a login in the URL",
         [&] {
             configureMail(catcher);
             SettingsStore::setString(settingsFolder(), "smtp-url",
                                      "smtp://reporter:s3cret@127.0.0.1:25");
         },
         {"ops@plant.example"},
         1,
         "\"smtp-url\" holds a login: set it without one"},
        {"an address that would add a recipient",
         [&] { configureMail(catcher); },
         {"ops@plant.example>\r\nRCPT TO:<other@elsewhere.example"},
         2,
         "Not a mail address: "},
    };
    for (const Case& c : cases) {
        c.setUp();
        std::vector<std::string> args{"--read-back", kAllOfIt};
        for (const std::string& to : c.to) {
            args.insert(args.end(), {"--mail-to", to});
        }
        const CliResult result = report(args);
        EXPECT_EQ(result.code, c.code) << c.what << ": " << result.err;
        EXPECT_TRUE(result.err.starts_with(c.err_start)) << c.what << ": " << result.err;
        EXPECT_EQ(result.out, "") << c.what;
    }
    EXPECT_TRUE(catcher.mails().empty());
    EXPECT_TRUE(plain.mails().empty());
}

} // namespace
} // namespace quillmere
