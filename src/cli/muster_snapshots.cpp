/*
 * Renders a muster's roll call as an HTML page and as PDF bytes, and stores both in one or two
 * folders under a shared base name. Both renderers return strings and the writer only takes
 * strings, so one rendering serves every folder and a folder that fails does not stop the next.
 * The settings decide the folders and mark whether the first is the built-in one, the only one the
 * writer creates. The base name comes from the muster's start, so a later round for the same
 * muster replaces the earlier files. The sweep finds leftovers by that same prefix with a dot
 * before it.
 */
#include "cli/muster_snapshots.h"

#include "core/attendance/layout/report_layout.h"
#include "core/attendance/people_count.h"
#include "core/base/atomic_file.h"
#include "core/base/error.h"
#include "core/settings/registry.h"
#include "core/settings/value_map.h"
#include "painter/report_pdf_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

namespace quillmere::cli {

namespace {

namespace fs = std::filesystem;

// Works byte by byte: the bytes of a multi-byte UTF-8 character are never ASCII, so accented names
// pass through unchanged. Both kinds of quote are replaced too, so the result also fits inside a
// quoted attribute. Apply it once per text: a second pass would turn "&lt;" into "&amp;lt;".
std::string escapedHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string_view statusText(MarkStatus status) {
    switch (status) {
    case MarkStatus::Unknown:
        return "Unknown";
    case MarkStatus::Safe:
        return "Safe";
    case MarkStatus::Unsafe:
        return "Needs help";
    case MarkStatus::Left:
        return "Left the site";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new status is not handled.
    return "Unknown";
}

// Small, readable on a phone, printable; no file or script beside it.
constexpr std::string_view kStyle =
    "body{font-family:system-ui,sans-serif;margin:0 auto;max-width:48rem;padding:.75rem;"
    "color:#111;background:#fff;line-height:1.35}"
    "h1{font-size:1.3rem;margin:.2rem 0}h2{font-size:1.1rem;margin:1.2rem 0 .3rem}"
    "h3{font-size:1rem;margin:.8rem 0 .2rem;color:#333}"
    ".state{margin:.2rem 0;color:#333}.counts{font-size:1.2rem;margin:.6rem 0}"
    ".counts b{font-size:1.6rem}.unaccounted b{color:#b00020}"
    "ul{list-style:none;margin:0;padding:0}"
    "li{border-bottom:1px solid #ddd;padding:.45rem 0}"
    ".name{font-weight:600}.id,.meta{color:#555;font-size:.9rem}"
    ".unsafe .status{color:#b00020;font-weight:600}"
    "@media print{body{max-width:none}}";

void writeLine(std::string& out, const RollCallLine& line) {
    out += line.status == MarkStatus::Unsafe ? "<li class=\"unsafe\">" : "<li>";
    // A line without a name shows the user id in its place, so an entry is not left blank. For a
    // walk-up that is the only spot where the id appears.
    out += "<span class=\"name\">" + escapedHtml(line.name.empty() ? line.userid : line.name) +
           "</span>";
    if (!line.walk_up) {
        out += " <span class=\"id\">#" + escapedHtml(line.userid) + "</span>";
    } else {
        out += " <span class=\"id\">(walk-up)</span>";
    }
    std::vector<std::string> meta;
    // Each part is escaped as it is collected, so the separator joined in below is the page's own
    // text. Group "Day <A>" with since "08:15" gives "Day &lt;A&gt; · since 08:15"; when both are
    // empty the whole div is left out.
    if (!line.group.empty()) {
        meta.push_back(escapedHtml(line.group));
    }
    if (!line.since.empty()) {
        meta.push_back("since " + escapedHtml(line.since));
    }
    if (!meta.empty()) {
        std::string joined;
        for (const std::string& part : meta) {
            joined += (joined.empty() ? "" : " · ") + part;
        }
        out += "<div class=\"meta\">" + joined + "</div>";
    }
    // Someone nobody has marked gets no status at all, while an Unknown status that somebody set
    // is still shown together with its marker.
    if (line.status != MarkStatus::Unknown || !line.marked_by.empty()) {
        out += "<div class=\"status\">" + std::string(statusText(line.status));
        if (!line.marked_by.empty()) {
            out += ", marked by " + escapedHtml(line.marked_by) + " at " +
                   escapedHtml(line.marked_at);
        }
        out += "</div>";
    }
    out += "</li>\n";
}

// Binary mode keeps the PDF bytes as they are. A file that cannot be opened gives an empty string,
// not an exception.
std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeWhole(const fs::path& file, const std::string& bytes) {
    // Names and "Needs help" on a share: readable by the board's user only.
    AtomicFile out(file.string(), 0600);
    // The bytes stay under the temporary name until the commit, so an exception here leaves the
    // file of the previous round in place.
    out.write(bytes);
    out.commit();
}

} // namespace

SnapshotSettings readSnapshotSettings(SettingsStore& registry) {
    SnapshotSettings settings;
    // A stored 0 or negative number is raised to 1 second, so the interval can never be zero.
    settings.interval =
        std::chrono::seconds(std::max(1, readIntegerOrDefault(registry, "muster-snapshot-interval")));
    // The first folder has to be added before the second, because first_is_default is applied to
    // index 0 when the snapshots are written.
    const std::string first = readStringOrDefault(registry, "muster-snapshot-folder");
    if (first.empty()) {
        settings.folders.push_back(settingsFilePath().parent_path() / "snapshots");
        settings.first_is_default = true;
    } else {
        settings.folders.emplace_back(first);
    }
    if (const std::string second = readStringOrDefault(registry, "muster-snapshot-folder-2");
        !second.empty()) {
        settings.folders.emplace_back(second);
    }
    return settings;
}

// Digits stay, blanks and hyphens become hyphens, and everything else is dropped, including colons
// and path separators, so the result is always a single file name. A start of "2024-05-06
// 07:08:09" gives "roll-call-2024-05-06-070809".
std::string snapshotName(const Muster& muster) {
    std::string name = "roll-call-";
    for (const char c : muster.started) {
        if (c >= '0' && c <= '9') {
            name += c;
        } else if (c == ' ' || c == '-') {
            name += '-';
        }
    }
    return name;
}

std::string rollCallHtml(const Muster& muster, const std::vector<RollCallLine>& lines,
                         const std::string& header, const std::string& written_at) {
    // The first argument is a number of report rows; this page prints none, so 0 is passed and
    // only the counts taken from the lines are used.
    const PeopleCount count = countPeople(0, lines);
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>Roll call of the muster of " +
        escapedHtml(muster.started) + "</title><style>" + std::string(kStyle) +
        "</style></head>\n<body>\n";
    if (!header.empty()) {
        out += "<p class=\"state\">" + escapedHtml(header) + "</p>\n";
    }
    out += "<h1>Roll call of the muster of " + escapedHtml(muster.started) + "</h1>\n";
    out += "<p class=\"state\">" +
           (muster.ended.empty() ? std::string("Open") : "Ended " + escapedHtml(muster.ended)) +
           " · written " + escapedHtml(written_at) + "</p>\n";
    out += "<p class=\"counts\"><span class=\"unaccounted\"><b>" +
           std::to_string(count.unaccounted) + "</b> unaccounted</span> · <b>" +
           std::to_string(count.accounted) + "</b> accounted · " + std::to_string(count.inside) +
           " inside</p>\n";
    // Goes over the lines twice, the unaccounted first so that they head the page. A line matches
    // exactly one of the two passes.
    for (const bool accounted : {false, true}) {
        out += accounted ? "<h2>Accounted</h2>\n" : "<h2>Unaccounted</h2>\n";
        // By zone, in the order the lines come within each zone.
        std::map<std::string, std::vector<const RollCallLine*>> zones;
        for (const RollCallLine& line : lines) {
            if (line.accounted == accounted) {
                // Holds pointers into `lines`, which outlives the map. The map sorts zones by
                // their bytes, so people with an empty zone come first, under "(no zone)".
                zones[line.zone].push_back(&line);
            }
        }
        if (zones.empty()) {
            out += "<p class=\"meta\">Nobody</p>\n";
        }
        for (const auto& [zone, people] : zones) {
            // "Plant#Hall" as "Plant › Hall", as the board shows it.
            std::string shown;
            // The separator is replaced before escaping, and the order matters: an escaped
            // apostrophe is "&#39;", whose own '#' would otherwise be replaced as well.
            // "Plant#Cook's" becomes "Plant › Cook&#39;s".
            for (const char c : zone) {
                shown += c == '#' ? std::string(" › ") : std::string(1, c);
            }
            out += "<h3>" + (zone.empty() ? std::string("(no zone)") : escapedHtml(shown)) + " (" +
                   std::to_string(people.size()) + ")</h3>\n<ul>\n";
            for (const RollCallLine* line : people) {
                writeLine(out, *line);
            }
            out += "</ul>\n";
        }
    }
    out += "</body></html>\n";
    return out;
}

std::string rollCallPdf(const Muster& muster, const std::vector<RollCallLine>& lines,
                        const std::string& printed_at) {
    const report::ReportContent content = report::rollCallContent(muster, lines, printed_at);
    // Painted into a scratch file that is never put in place, then read back.
    AtomicFile scratch((fs::temp_directory_path() / "quillmere-roll-call.pdf").string());
    report::writeReportPdfFile(scratch.temporaryPath(), content);
    // The bytes are copied into the return value before `scratch` is destroyed, and they are read
    // from the temporary path because nothing is ever committed.
    return readWhole(scratch.temporaryPath());
}

// Returns one outcome per folder, in the order of the settings, whether or not the folder could be
// written.
std::vector<SnapshotOutcome> writeSnapshots(const SnapshotSettings& settings,
                                            const std::string& name, const std::string& pdf,
                                            const std::string& html) {
    std::vector<SnapshotOutcome> outcomes;
    for (std::size_t i = 0; i < settings.folders.size(); ++i) {
        const fs::path& folder = settings.folders[i];
        SnapshotOutcome outcome{folder, {}};
        try {
            // A failure to create is ignored here because the check below reports it. A folder
            // that was set but is missing, such as the mount point of an absent USB stick, is not
            // created and ends up as an error.
            if (i == 0 && settings.first_is_default) {
                std::error_code ignored;
                fs::create_directories(folder, ignored);
            }
            std::error_code error;
            if (!fs::is_directory(folder, error)) {
                throw Error(ErrorKind::store, "no such folder");
            }
            // The PDF first: an HTML page that is current says its PDF is too.
            if (!pdf.empty()) {
                writeWhole(folder / (name + ".pdf"), pdf);
            }
            // When writing the PDF throws, this line is skipped as well and the folder keeps its
            // earlier page.
            writeWhole(folder / (name + ".html"), html);
        } catch (const std::exception& e) {
            // Caught inside the loop, so the error stays with this folder and the next one still
            // gets its files.
            outcome.error = e.what();
        }
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

void sweepStaleSnapshots(const fs::path& folder) {
    std::error_code error;
    const auto old_enough = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // A folder that cannot be opened sets the error and the loop ends at once; the sweep throws
    // nothing for it.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const std::size_t dot = name.rfind('.');
        // The last dot and the six characters after it make 7.
        // ".roll-call-2024-05-06-070809.pdf.a1B2c3" matches, while a name ending in ".pdf" gives 4
        // and is skipped, as are finished snapshots, which have no leading dot.
        if (!name.starts_with(".roll-call-") || dot == std::string::npos ||
            name.size() - dot != 7 || !it->is_regular_file(error)) {
            continue;
        }
        std::error_code ignored;
        if (fs::last_write_time(it->path(), ignored) < old_enough) {
            fs::remove(it->path(), ignored);
        }
    }
}

// Meant for an outcome whose error is not empty; otherwise the text would end after the colon.
std::string snapshotWarning(const SnapshotOutcome& outcome) {
    return "The roll call's snapshot could not be written to " + outcome.folder.string() + ": " +
           outcome.error;
}

} // namespace quillmere::cli
