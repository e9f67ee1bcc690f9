// quillmere-cli report: who is present in each zone, as the desktop app's report run finds it.

#include "cli/report_command.h"

#include "adapters/biostar_punch_source.h"
#include "cli/interruption.h"
#include "cli/listing_output.h"
#include "cli/report_mail.h"
#include "cli/stored_connection.h"
#include "cli/text_table.h"
#include "core/attendance/people_count.h"
#include "core/attendance/presence_window.h"
#include "core/attendance/report_run.h"
#include "core/base/atomic_file.h"
#include "core/base/error.h"
#include "core/base/text.h"
#include "core/base/time.h"
#include "core/settings/connection.h"
#include "core/settings/registry.h"
#include "core/settings/report_settings.h"
#include "core/settings/value_map.h"
#include "core/zones/zone_tree.h"
#include "frontend/login_test.h"
#include "painter/report_pdf_file.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>

namespace quillmere::cli {

namespace {

// These names double as the endings of the "show_clock_type_" settings keys, and their order here
// is the order in which stored ticks are listed.
const std::vector<std::string> kClockTypes = {"in", "out", "count"};

// How far back --read-back reaches: a year of hours, ten years of days.
constexpr int kMaxReadBackHours = 8760;
constexpr int kMaxReadBackDays = 3650;

// Why `text` is no --read-back value; empty when it is one.
std::string readBackProblem(const std::string& text) {
    // An empty result means accepted, as the option's validator expects. The number must fill the
    // whole text: "12" and "-3" pass, "12h" stops before its end, "+12" and " 12" do not parse,
    // and a number too large for an int comes back as an error instead of wrapping.
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error == std::errc() && stop == end && value >= -kMaxReadBackDays &&
        value <= kMaxReadBackHours) {
        return {};
    }
    return "\"" + text + "\" is not a read-back: give hours from 1 to " +
           std::to_string(kMaxReadBackHours) + ", or days from 0 (today) to -" +
           std::to_string(kMaxReadBackDays);
}

// The clock types of "in,out,count" (any order, blanks around the names allowed), each once.
std::vector<std::string> parseClockTypes(const std::string& list) {
    std::vector<std::string> types;
    std::size_t begin = 0;
    // The bound includes list.size() so that the part after the last comma is read too; begin then
    // becomes size + 1 and the loop ends. "in, out,in" yields "in" and "out": the blank is trimmed
    // and the repeat dropped. Empty parts are skipped, so "," gives an empty list, which
    // listedClockTypes refuses.
    while (begin <= list.size()) {
        std::size_t end = std::min(list.find(',', begin), list.size());
        const std::string name(trim(std::string_view(list).substr(begin, end - begin)));
        if (!name.empty()) {
            // The comparison is exact, so "In" is refused as an unknown type.
            if (std::find(kClockTypes.begin(), kClockTypes.end(), name) == kClockTypes.end()) {
                throw Error(ErrorKind::input,
                            "Unknown clock type \"" + name + "\": use in, out and count");
            }
            if (std::find(types.begin(), types.end(), name) == types.end()) {
                types.push_back(name);
            }
        }
        begin = end + 1;
    }
    return types;
}

// The clock-type boxes of the report page, as they are stored.
std::vector<std::string> storedClockTypes(SettingsStore& registry) {
    // The result always runs in, out, count, whereas a list given on the command line keeps the
    // order it was typed in.
    std::vector<std::string> types;
    for (const std::string& type : kClockTypes) {
        if (readBoolOrDefault(registry, "show_clock_type_" + type)) {
            types.push_back(type);
        }
    }
    return types;
}

// "YYYY-MM-DD hh:nn", a date and time that exist.
DateTimeParts parsePresenceMoment(const std::string& text) {
    // Exactly 16 characters with a blank at index 10, as in "2024-05-06 07:08". A longer text, for
    // instance one with seconds, is refused before the ISO parser sees it; the parser then rejects
    // dates that do not exist.
    const bool shaped = text.size() == 16 && text[10] == ' ';
    std::optional<Moment> checked;
    if (shaped) {
        std::string iso = text;
        iso[10] = 'T';
        checked = tryParseIso8601(iso);
    }
    if (!checked) {
        throw Error(ErrorKind::input,
                    "--at \"" + text + "\" is not a date and time \"YYYY-MM-DD hh:nn\"");
    }
    return utcParts(*checked); // the fields as written; the zone is applied by the window
}

// Goes to the error stream, so a CSV or JSON report on standard output stays parseable.
void warn(CliIo& io, const std::string& message) {
    io.err << "warning: " << message << "\n";
}

// "There is no zone ..." with the zones there are, one a line.
std::string noSuchZone(const std::string& zone, const ZoneSelector& selector) {
    // Entry 0 is not a zone, so a selector with one entry or none has nothing to offer, and the
    // listing below starts at 1.
    if (selector.entries.size() <= 1) {
        return "There is no zone \"" + zone + "\": the zone list is empty";
    }
    std::string message = "There is no zone \"" + zone + "\". The zones are:";
    for (std::size_t i = 1; i < selector.entries.size(); ++i) {
        message += "\n  " + selector.entries[i];
    }
    return message;
}

// The zone the report lists: --zone (a zone of the zone list), --all-zones, or the zone
// selector's stored choice. The stored choice is only read, never changed.
std::string reportZone(CliIo& io, SettingsStore& registry, const ReportOptions& options) {
    // An empty zone name stands for every zone, both as input and as result. It returns before the
    // zone list is read, so --all-zones works even when that list cannot be read. An option that
    // is not set at all means the stored choice instead.
    if (options.zone && options.zone->empty()) {
        return {};
    }
    ZoneSelector selector;
    try {
        selector = zoneList(registry);
    } catch (const Error& e) {
        if (options.zone) {
            // With nothing stored there are no zones, so the name that was given is wrong and this
            // is a usage error. A list that is stored but unreadable keeps its own kind of error,
            // since the name could not be checked.
            if (registry.readString("json_zones").empty()) {
                throw UsageError(noSuchZone(*options.zone, ZoneSelector{}));
            }
            throw Error(e.kind(), "The zone list cannot be read (" + e.message() +
                                      "), so --zone \"" + *options.zone + "\" cannot be checked");
        }
        // The desktop's zone selector stays empty then, and its report lists every zone.
        warn(io, "the zone list cannot be read (" + e.message() + "); listing all zones");
        return {};
    }
    if (options.zone) {
        // The name must match a zone of the list; a typing error is refused with the existing
        // zones listed, rather than producing an empty report.
        if (!selector.indexOf(*options.zone)) {
            throw UsageError(noSuchZone(*options.zone, selector));
        }
        return *options.zone;
    }
    // Without a usable stored choice the report widens to all zones and says so, since nobody
    // asked for a particular zone here.
    if (!selector.selected) {
        warn(io, "the stored zone selection (\"zone_list_selected\") names no zone; listing all "
                 "zones");
        return {};
    }
    return selector.selectedZone();
}

// The search bounds of the presence window: the stored read-back entry (or --read-back), the
// current presence (or --at).
void readWindow(SettingsStore& registry, const ReportOptions& options, std::string& from,
                std::string& until) {
    // Fills both output strings or throws before touching them. The read-back value and the
    // presence moment have to be set first, because getParameters works out the bounds from them.
    PresenceWindow window;
    // A given --read-back takes the place of the whole default list: 24 becomes the one-entry list
    // "24".
    const std::string list = options.read_back ? std::to_string(*options.read_back)
                                               : std::string(PresenceWindow::kDefaultList);
    if (!window.startingValue(storedReadBackTag(registry), list)) {
        throw Error(ErrorKind::input,
                    "The read-back list \"" + list + "\" is not a list of whole numbers");
    }
    // Leaving the current presence takes all three calls: setNow(false) switches it off, then the
    // date and the time are set from the parsed text.
    if (options.at) {
        const DateTimeParts moment = parsePresenceMoment(*options.at);
        window.setNow(false);
        window.setPresenceDate(moment.year, moment.month, moment.day);
        window.setPresenceTime(moment.hour, moment.minute);
    }
    window.getParameters(from, until);
}

// Shows which device the run is on, on one terminal line that the next step overwrites.
class ProgressLine {
public:
    explicit ProgressLine(CliIo& io) : io_(io) {}
    // Also runs when the report throws, so the progress text is gone before a caller prints the
    // error.
    ~ProgressLine() { clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void show(const ReportProgress& progress) {
        // Returns to the line's start and erases it before writing; without the erase, a short
        // device name would leave the tail of a longer one behind. The flush is needed because the
        // line has no line break.
        io_.err << "\r\x1b[K"
                << "Reading device " << progress.device << "/" << progress.devices << ": "
                << terminalText(progress.device_id) << " " << terminalText(progress.device_name)
                << " (" << progress.events_read << " events so far)" << std::flush;
        shown_ = true;
    }
    void clear() {
        // Writes nothing unless a progress line is on the screen, so calling it twice, or with
        // progress never shown, sends no control codes.
        if (shown_) {
            io_.err << "\r\x1b[K" << std::flush;
            shown_ = false;
        }
    }

private:
    CliIo& io_;
    bool shown_ = false;
};

// The printed report as a PDF file: the desktop's "Export to PDF" without a display. The PDF
// goes to the file's temporary name; the caller commits it.
void writePdf(const report::ReportContent& content, AtomicFile& file) {
    try {
        report::writeReportPdfFile(file.temporaryPath(), content);
    } catch (const Error& e) {
        // Named by the file the user asked for; what cairo reported, when it said more, kept.
        const std::string temporary = "Cannot write the PDF file \"" + file.temporaryPath() + "\"";
        // Keeps only what follows the known beginning. A message ending in the temporary path and
        // then ": disk full" comes out with the requested path and ": disk full". The match
        // depends on the painter's exact wording; any other message loses its reason and only the
        // file is named.
        const std::string reason =
            e.message().starts_with(temporary) ? e.message().substr(temporary.size()) : "";
        throw Error(ErrorKind::store,
                    "Cannot write the PDF file \"" + file.path() + "\"" + reason);
    }
}

// Mails the printed report (PDF) and its list (CSV) to `to`, and says so on io.out.
void mailReport(CliIo& io, const MailSettings& settings, const std::vector<std::string>& to,
                const CsvStyle& csv_style, const report::ReportContent& content,
                const PeopleCount& count) {
    // PDF and CSV are made from the same content, so both attachments hold the same rows. The
    // caller passes the count separately because it also covers people inside, which the content
    // does not carry.
    std::string pdf_bytes = printedPdf(content);
    std::ostringstream csv;
    writeReportCsv(csv, content.rows, csv_style);
    // One base name serves both attachments and the mail's text, so the text always names the
    // files that are attached.
    const std::string name = reportFileName(content.printed_at);
    MailMessage message;
    message.to = to;
    message.subject = content.header + " - " + content.printed_at;
    message.text = content.header + "\n" + content.window + "\n" + peopleInRowsText(count) +
                   ", listed at " + content.printed_at +
                   ".\n\nThe printed report is attached (" + name + ".pdf), and the list as CSV (" +
                   name + ".csv).\n";
    // The PDF bytes are moved into the message, so pdf_bytes must not be used after this.
    message.attachments = {{name + ".pdf", "application/pdf", std::move(pdf_bytes)},
                           {name + ".csv", "text/csv; charset=utf-8", csv.str()}};
    sendMail(settings, message);
    std::string list;
    for (const std::string& address : to) {
        list += (list.empty() ? "" : ", ") + address;
    }
    // Comes after sendMail has returned, so a sending that throws leaves no "Mailed" line.
    io.out << "Mailed the report (" << peopleInRowsText(count) << ") to " << list << "\n";
}

} // namespace

// A given list replaces the stored ticks entirely; the two are never merged. The result is never
// empty: having nothing to list is an error, whose text depends on where the empty choice came
// from.
std::vector<std::string> listedClockTypes(SettingsStore& registry,
                                          const std::optional<std::string>& given) {
    std::vector<std::string> types = given ? parseClockTypes(*given) : storedClockTypes(registry);
    if (types.empty()) {
        throw Error(ErrorKind::input,
                    given ? "No clock type is given: nothing to report"
                          : "No clock type is ticked (\"show_clock_type_in\", \"_out\", "
                            "\"_count\"): nothing to report; tick one or pass --clock-types");
    }
    return types;
}

// Gives callers outside this file the same choice of zone as the report run, including the
// warnings it may write to io.err.
std::string listedZone(CliIo& io, SettingsStore& registry, const ReportOptions& options) {
    return reportZone(io, registry, options);
}

// Keeps the first 16 characters, which is up to the minute, turns blanks into hyphens and drops
// colons, which Windows does not allow in file names. "2024-05-06 07:08" becomes
// "presence-2024-05-06-0708". Two reports printed within the same minute get the same name.
std::string reportFileName(const std::string& printed_at) {
    std::string name = "presence-" + printed_at.substr(0, 16);
    std::replace(name.begin(), name.end(), ' ', '-');
    name.erase(std::remove(name.begin(), name.end(), ':'), name.end());
    return name;
}

std::string printedPdf(const report::ReportContent& content) {
    // The PDF is painted into a private temporary file, read back, and the file removed.
    AtomicFile pdf((std::filesystem::temp_directory_path() / "quillmere-report.pdf").string());
    writePdf(content, pdf);
    // Read from the temporary path, since nothing is committed, and while `pdf` still exists: the
    // return value is built before its destructor runs.
    std::ifstream in(pdf.temporaryPath(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Takes the rows by value so that a caller can move a large result in. The window text is made
// from the bounds and zone of the request itself, so the printout states what was searched. The
// printing moment is taken at this call, which in the report command is after the run.
report::ReportContent printedContent(SettingsStore& registry, std::vector<AttendanceRow> rows,
                                     bool by_group, const ReportRunRequest& request) {
    report::ReportContent content;
    content.window = report::listedWindow(request.from, request.until, request.zone);
    content.rows = std::move(rows);
    content.by_group = by_group;
    content.header = report::printedHeader(registry.readString("E_ReportHeader"));
    content.printed_at = report::printingMoment();
    return content;
}

// Turns options and stored settings into a request, with a given option going before its setting.
// The source, the stop token and the progress callback are not filled in here; the caller has to
// add what it needs before running it.
ReportRunRequest reportRunRequest(CliIo& io, SettingsStore& registry,
                                  const ReportOptions& options) {
    ReportRunRequest request;
    // Comes first, so a wrong clock type fails before the zone lookup can print a warning.
    request.clock_types = listedClockTypes(registry, options.clock_types);
    request.zone = reportZone(io, registry, options);
    readWindow(registry, options, request.from, request.until);
    request.by_group = options.by_group;
    request.per_person = options.per_person;
    request.connections = options.connections;
    if (options.deadline) {
        // Seconds become whole milliseconds: 2.5 gives 2500. A tiny value such as 0.0004 would
        // round to 0 and is raised to 1, so a positive deadline stays positive.
        request.deadline = std::chrono::milliseconds(
            std::max<long long>(1, std::llround(*options.deadline * 1000)));
    }
    request.settings = readReportSettings(registry);
    return request;
}

// Everything that can be refused early is checked before the devices are read: connection,
// request, option combinations, mail addresses and settings, and the output file. After the run
// the result goes to exactly one place: mail, PDF, text file or standard output. Returns 0 on
// success and reports every failure by throwing.
int runReportCommand(CliIo& io, const ReportOptions& options) {
    // Ctrl-C stops the run between requests; no file is replaced then.
    StopScope stoppable;
    // A report only reads the settings: the store's file is left exactly as it was.
    SettingsStore registry(settingsFolder(), SettingsAccess::ReadOnly);
    // Comes before the request is built, so a missing connection is the first thing reported.
    requireConnection(registry);
    ReportRunRequest request = reportRunRequest(io, registry, options);
    const auto source = std::make_unique<BioStarPunchSource>(
        BioStarClient(transportOptionsFromSettings(registry)), storedLoginReader());
    // The request holds only a plain pointer; `source` keeps ownership and has to live until
    // runReport has returned.
    request.source = source.get();
    request.stop = stopToken();
    // Checked here because it depends on two other options together. The flag only changes CSV
    // output, and a mail always carries a CSV, whatever --format says.
    if (options.csv_excel && options.format != ReportFormat::Csv && options.mail_to.empty()) {
        throw UsageError("--csv-excel needs --format csv or --mail-to");
    }
    // Mail that cannot be sent for want of settings or a right address fails before the run.
    std::optional<MailSettings> mail;
    if (!options.mail_to.empty()) {
        for (const std::string& address : options.mail_to) {
            // Called only for its check; the list is used later as it was given. A bad address
            // throws before any device is read.
            checkedMailAddress(address);
        }
        mail = readMailSettings(registry);
    }
    // A file that cannot be written fails now, before the run; the run's failure leaves it.
    std::optional<AtomicFile> file;
    // The parser lets only one of --pdf and --output through, so a single file object serves both.
    if (options.pdf || options.output) {
        file.emplace(options.pdf ? *options.pdf : *options.output);
    }

    ProgressLine progress(io);
    if (io.err_terminal) {
        // Captures `progress` by reference, so that object must outlive the run. When the error
        // stream is no terminal the callback stays unset and no control codes end up in a log.
        request.on_progress = [&progress](const ReportProgress& step) { progress.show(step); };
    }
    ReportRunResult result = runReport(request);
    // Cleared before anything else is written, so a warning does not land on the same line as the
    // progress text.
    progress.clear();
    if (result.outcome != ReportOutcome::Completed) {
        // A run stopped by a signal throws here and ends with that signal's exit code; the error
        // below remains for a stop without one.
        throwIfInterrupted();
        throw Error(ErrorKind::cancelled, "The report run was stopped");
    }
    if (result.skipped > 0) {
        warn(io, "skipped " + std::to_string(result.skipped) +
                     (result.skipped == 1 ? " event row" : " event rows") +
                     " that could not be read; the list may miss their punches");
    }
    const CsvStyle csv = options.csv_excel ? spreadsheetCsvStyle() : CsvStyle{};
    if (!options.mail_to.empty()) {
        // The people inside beside the rows, as every other view counts them.
        const PeopleCount count = countPeople(result.rows.size(), result.inside, {});
        // The count was taken before this call because the rows are moved out here. The parser
        // refuses --mail-to together with --pdf or --output, so `file` is empty in this branch.
        mailReport(io, *mail, options.mail_to, csv,
                   printedContent(registry, std::move(result.rows), options.by_group, request),
                   count);
    } else if (options.pdf) {
        // Paints into the temporary name only; the requested file is not replaced until the commit
        // below.
        writePdf(printedContent(registry, std::move(result.rows), options.by_group, request),
                 *file);
    } else if (file) {
        // The text is built completely in memory first, so a failure while formatting happens
        // before anything is written to the file.
        std::ostringstream text;
        writeReport(text, options.format, result.rows, options.by_group, result.skipped, csv);
        file->write(text.str());
    } else {
        writeReport(io.out, options.format, result.rows, options.by_group, result.skipped, csv);
    }
    if (file) {
        // The last look for a signal before the file is replaced: one that arrived while the
        // output was being made throws here, and the old file stays.
        throwIfInterrupted();
        file->commit();
    }
    return 0;
}

void addReportCommand(CommandSet& commands) {
    // Shared ownership is needed because the callback runs after this function has returned, while
    // the parser writes its values through references into these same objects.
    auto options = std::make_shared<ReportOptions>();
    auto all_zones = std::make_shared<bool>(false);
    CLI::App* report =
        commands.add("report", "Who is present in each zone: the report run of the desktop app",
                     [options, all_zones](CliIo& io) {
                         // Works on a copy, so turning --all-zones into an empty zone does not
                         // change the parsed options.
                         ReportOptions run = *options;
                         if (*all_zones) {
                             // Set to an empty text, not left unset: unset would make reportZone
                             // fall back to the stored choice.
                             run.zone = "";
                         }
                         return runReportCommand(io, run);
                     });
    CLI::Option* zone = report->add_option(
        "--zone", options->zone,
        "list this zone and its sub-zones (full name, e.g. Plant#Hall; one the zone list does "
        "not hold is refused with exit code 2); default: the zone selector's stored choice "
        "(\"zone_list_selected\"), which the CLI never changes");
    report->add_flag("--all-zones", *all_zones, "list every zone")->excludes(zone);
    // Kept as plain text here; the names are checked by parseClockTypes when the request is built.
    report->add_option("--clock-types", options->clock_types,
                       "comma-separated clock types to list among in, out and count; default: "
                       "the stored ticks (\"show_clock_type_in\", \"_out\", \"_count\")");
    report
        ->add_option(
            "--read-back", options->read_back,
            "read events from the last T hours (1 <= T <= " + std::to_string(kMaxReadBackHours) +
                "), or since local midnight of today (0), yesterday (-1), T days ago (" +
                std::to_string(-kMaxReadBackDays) +
                " <= T <= -2); counted from the presence moment (now, or --at), as in the "
                "desktop's "
                "presence dialog; "
                "default: the stored \"datetime_from_type\" among "
                "12,24,48,72,0,-1,-2,-3 (the first when none is stored)")
        ->check(CLI::Validator([](const std::string& text) { return readBackProblem(text); }, "T"));
    // Also plain text at this point; parsePresenceMoment refuses a bad date once the window is
    // read, not while the options are parsed.
    report->add_option("--at", options->at,
                       "presence at this local date and time, \"YYYY-MM-DD hh:nn\"; default: the "
                       "current presence");
    report->add_flag("--by-group", options->by_group,
                     "order by user group first (group, zone, clock type, name)");
    report->add_flag("--per-person", options->per_person,
                     "each person once: the zone and time of their latest punch in any zone, "
                     "listed when its clock type is one listed (a person whose latest punch is "
                     "\"out\" has left)");
    report
        ->add_option("--connections", options->connections,
                     "devices searched at once, 1 to " + std::to_string(kMaxReportConnections) +
                         "; default: the stored \"report-connections\" (4)")
        ->check(CLI::Range(1, kMaxReportConnections));
    // Zero and negative numbers are refused by the parser, so the conversion to milliseconds only
    // ever sees positive values.
    report
        ->add_option("--deadline", options->deadline,
                     "seconds the whole run may take (fractions too), login included; a run still "
                     "going then fails; default: the stored \"report-deadline\" (600)")
        ->check(CLI::PositiveNumber);
    addFormatOption(report, options->format,
                    "table (grouped like the printed report), csv or json");
    // The parser accepts this flag with any format; runReportCommand refuses it where no CSV would
    // be made.
    report->add_flag("--csv-excel", options->csv_excel,
                     "with --format csv or --mail-to: the CSV for a spreadsheet, which then opens "
                     "it right in Catalan, Spanish or English: a UTF-8 byte order mark first, and "
                     "fields separated by ';' where the locale (LC_ALL, LC_NUMERIC or LANG) "
                     "writes decimals with a comma, else by ','; a field that would start a "
                     "formula (=, +, -, @) is kept as text by a leading '");
    CLI::Option* pdf = report->add_option(
        "--pdf", options->pdf,
        "write the printed report (A4, one zone per page, header \"E_ReportHeader\", "
        "./logo.png when readable) to this PDF file instead of standard output, replaced in one "
        "step as with --output");
    report
        ->add_option("--output", options->output,
                     "write the report, in its --format, to this file instead of standard output, "
                     "replaced in one step: a temporary file in the same folder, renamed when "
                     "complete, so that a reader sees the old file or the new one whole; a run "
                     "that fails or is interrupted leaves the old file")
        ->excludes(pdf);
    // Has to be added after --output: excludes looks that option up by name and throws when it is
    // not registered yet.
    report
        ->add_option("--mail-to", options->mail_to,
                     "mail the printed report (PDF) and the list (CSV) to these addresses "
                     "through the SMTP server of the settings (\"smtp-url\", \"smtp-user\", "
                     "\"smtp-password\", \"smtp-from\", \"smtp-ca-file\") instead of standard "
                     "output; smtp:// always upgrades with STARTTLS. A mail that cannot be sent "
                     "fails the command with 1")
        ->excludes(pdf)
        ->excludes("--output");
    report->footer(
        "Logs in with the stored connection and reads the devices that take part. JSON: "
        "{\"rows\":[{\"userid\",\"name\",\"group\",\"zone\",\"datahora\",\"datetime\","
        "\"event\"},...],\"count\":N,\"skipped\":S} in the list order, \"datahora\" in local "
        "time, \"datetime\" the same moment in ISO 8601 with its UTC offset (S: event rows that "
        "could not be read, also said on standard error); CSV: a header row "
        "(userid,name,group,zone,datahora,event,datetime), RFC 4180 quoting. "
        "Progress goes to standard error when it is a terminal. A failed run prints the run's "
        "message on standard error and exits with 1; Ctrl-C (SIGINT) or SIGTERM stops it with "
        "130 or 143.");
}

} // namespace quillmere::cli
