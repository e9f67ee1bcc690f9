#include "cli/board_report.h"

#include "adapters/biostar_punch_source.h"
#include "cli/stored_connection.h"
#include "core/attendance/people_count.h"
#include "core/base/error.h"
#include "core/base/time.h"
#include "core/settings/connection.h"
#include "core/settings/registry.h"
#include "core/settings/report_settings.h"
#include "core/zones/zone_tree.h"
#include "frontend/login_test.h"

#include <algorithm>
#include <memory>
#include <sstream>

namespace quillmere::cli {

namespace {

// A front end's streams for the calls shared with report: its warnings are not the page's.
struct QuietIo {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    CliIo io{in, out, err};
};

// "YYYY-MM-DD hh:nn", a date and time that exist, in the years 1970 to 9999 (the reader's
// moments start in 1970).
bool isPresenceMoment(const std::string& text) {
    if (text.size() != 16 || text[10] != ' ' || text.compare(0, 4, "1970") < 0) {
        return false;
    }
    std::string iso = text;
    iso[10] = 'T';
    return tryParseIso8601(iso).has_value();
}

} // namespace

ReportOptions reportOptionsOf(const board::ReportChoice& choice) {
    ReportOptions options;
    options.zone = choice.zone;
    std::string types;
    for (const std::string& type : choice.clock_types) {
        types += (types.empty() ? "" : ",") + type;
    }
    options.clock_types = types;
    options.read_back = choice.read_back;
    options.at = choice.at;
    options.per_person = choice.per_person;
    options.by_group = choice.by_group;
    return options;
}

board::ReportForm StoredReportEngine::form() {
    SettingsStore registry(settingsFolder(), SettingsAccess::ReadOnly);
    board::ReportForm form;
    try {
        const ZoneSelector selector = zoneList(registry);
        form.zones.assign(selector.entries.begin() + (selector.entries.empty() ? 0 : 1),
                          selector.entries.end());
        if (selector.selected) {
            form.zone = selector.zoneAt(*selector.selected).value_or("");
        }
    } catch (const Error&) {
        // No zone list: the page offers every zone only, as the desktop's empty selector does.
    }
    PresenceWindow window;
    window.startingValue(storedReadBackTag(registry), PresenceWindow::kDefaultList);
    form.read_backs = window.entries();
    if (window.selectedIndex()) {
        form.read_back = form.read_backs[*window.selectedIndex()].tag;
    }
    try {
        form.clock_types = listedClockTypes(registry, std::nullopt);
    } catch (const Error&) {
        // None ticked: the page starts with none ticked.
    }
    return form;
}

void StoredReportEngine::check(const board::ReportChoice& choice) {
    PresenceWindow window;
    window.startingValue(std::nullopt, PresenceWindow::kDefaultList);
    const std::vector<ReadBackEntry>& entries = window.entries();
    if (std::none_of(entries.begin(), entries.end(),
                     [&](const ReadBackEntry& entry) { return entry.tag == choice.read_back; })) {
        throw Error(ErrorKind::input, "The read-back " + std::to_string(choice.read_back) +
                                          " is none of the presence dialog's");
    }
    if (choice.at && !isPresenceMoment(*choice.at)) {
        throw Error(ErrorKind::input,
                    "\"" + *choice.at + "\" is not a date and time \"YYYY-MM-DD hh:nn\"");
    }
    SettingsStore registry(settingsFolder(), SettingsAccess::ReadOnly);
    QuietIo quiet;
    reportRunRequest(quiet.io, registry, reportOptionsOf(choice));
}

std::optional<board::ReportList>
StoredReportEngine::run(const board::ReportChoice& choice,
                        const std::function<void(const ReportProgress&)>& progress,
                        const std::stop_token& stop) {
    SettingsStore registry(settingsFolder(), SettingsAccess::ReadOnly);
    requireConnection(registry);
    const ReportOptions options = reportOptionsOf(choice);
    QuietIo quiet;
    ReportRunRequest request = reportRunRequest(quiet.io, registry, options);
    const auto source = std::make_unique<BioStarPunchSource>(
        BioStarClient(transportOptionsFromSettings(registry)), storedLoginReader());
    request.source = source.get();
    request.stop = stop;
    request.on_progress = progress;
    ReportRunResult result = runReport(request);
    if (result.outcome != ReportOutcome::Completed) {
        return std::nullopt;
    }
    board::ReportList list;
    const PeopleCount count = countPeople(result.rows.size(), result.inside, {});
    list.inside = count.inside;
    list.count_text = peopleInRowsText(count);
    list.skipped = result.skipped;
    std::ostringstream csv;
    writeReport(csv, ReportFormat::Csv, result.rows, options.by_group, result.skipped);
    list.csv = csv.str();
    std::ostringstream json;
    writeReport(json, ReportFormat::Json, result.rows, options.by_group, result.skipped);
    list.json = json.str();
    const report::ReportContent content =
        printedContent(registry, result.rows, options.by_group, request);
    list.window = content.window;
    list.as_of = content.printed_at;
    list.file_name = reportFileName(content.printed_at);
    list.pdf = printedPdf(content);
    list.rows = std::move(result.rows);
    return list;
}

} // namespace quillmere::cli
