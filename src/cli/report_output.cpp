#include "cli/report_output.h"

#include "cli/text_table.h"
#include "core/base/csv.h"
#include "core/base/json.h"
#include "core/base/text.h"
#include "core/base/time.h"

#include <array>
#include <chrono>
#include <exception>
#include <optional>

namespace quillmere::cli {

namespace {

std::string shownZone(const std::string& zone) {
    return zone.empty() ? "(no zone)" : terminalText(zone);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "yyyy-mm-dd hh:nn:ss" with minutes and seconds from 00 to 59 (the rest is checked by the hour's
// own conversion).
bool minutesAndSecondsPlain(std::string_view wall_time) {
    auto below60 = [&](std::size_t at) {
        return wall_time[at] >= '0' && wall_time[at] <= '5' && isDigit(wall_time[at + 1]);
    };
    return wall_time.size() == 19 && wall_time[10] == ' ' && wall_time[13] == ':' &&
           wall_time[16] == ':' && below60(14) && below60(17);
}

// The UTC offset of every wall time of the hour "yyyy-mm-dd hh", when the zone's offset is the
// same at every hour from 26 hours before the hour to 27 hours after it (a zone's offsets lie
// within 26 hours of each other, and have jumped by nearly a day): then each of its wall times
// is shown once, with that offset. nullopt otherwise, or when the hour is no date and time. Only
// localtime_r is asked: mktime, which remembers the offset it found last and starts from it for
// the next wall time (so that a wall time shown twice gets the answer of the rows before it), is
// left as the rows before left it.
std::optional<std::string> steadyOffset(std::string_view hour) {
    std::string iso(hour);
    iso[10] = 'T';
    iso += ":00:00";
    // Read as if UTC, the moment's UTC fields are the wall time's fields.
    const std::optional<Moment> fields = tryParseIso8601(iso);
    if (!fields) {
        return std::nullopt;
    }
    try {
        using std::chrono::hours;
        using std::chrono::minutes;
        using std::chrono::seconds;
        const int offset = localOffsetMinutes(*fields);
        const Moment start = *fields - minutes(offset);
        for (int step = -26; step <= 27; ++step) {
            if (localOffsetMinutes(start + hours(step)) != offset ||
                (step == 0 && localOffsetMinutes(start + seconds(3599)) != offset)) {
                return std::nullopt;
            }
        }
        return formatOffset(offset);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

WallTimesWithOffset::~WallTimesWithOffset() {
    if (!last_steady_.empty()) {
        try {
            (void)localWallTimeIso8601(last_steady_);
        } catch (...) { // NOLINT(bugprone-empty-catch): only mktime's memory was to be set
        }
    }
}

std::optional<std::string> WallTimesWithOffset::iso(std::string_view wall_time) {
    if (minutesAndSecondsPlain(wall_time)) {
        const std::string_view hour = wall_time.substr(0, 13);
        if (hour != hour_) {
            hour_.assign(hour);
            offset_ = steadyOffset(hour);
        }
        if (offset_) {
            last_steady_.assign(wall_time);
            std::string iso;
            iso.reserve(wall_time.size() + offset_->size());
            iso.append(wall_time).append(*offset_);
            iso[10] = 'T';
            return iso;
        }
    }
    if (!last_steady_.empty()) {
        // mktime as the row before would have left it, had it been asked.
        (void)localWallTimeIso8601(last_steady_);
        last_steady_.clear();
    }
    return localWallTimeIso8601(wall_time);
}

void writeReportTable(std::ostream& out, const std::vector<AttendanceRow>& rows, bool by_group) {
    if (rows.empty()) {
        out << "Nobody is listed.\n";
        return;
    }
    // The lines of every group share their column widths, so the whole report lines up.
    std::vector<std::vector<std::string>> cells;
    cells.reserve(rows.size());
    for (const AttendanceRow& row : rows) {
        cells.push_back(
            {row.userid.empty() && row.name.empty() ? "(no user)" : terminalText(row.name),
             terminalText(row.userid), terminalText(row.group), terminalText(row.date_time)});
    }
    std::array<std::size_t, 3> widths{};
    for (const auto& line : cells) {
        for (std::size_t i = 0; i < widths.size(); ++i) {
            widths[i] = std::max(widths[i], displayWidth(line[i]));
        }
    }
    auto writeLine = [&](const std::vector<std::string>& line) {
        std::string text = "  ";
        for (std::size_t i = 0; i < widths.size(); ++i) {
            text += line[i];
            text.append(widths[i] - displayWidth(line[i]) + 2, ' ');
        }
        out << text << line[3] << "\n";
    };

    std::size_t begin = 0;
    bool first = true;
    while (begin < rows.size()) {
        const AttendanceRow& head = rows[begin];
        std::size_t end = begin;
        while (end < rows.size() && rows[end].zone == head.zone && rows[end].event == head.event &&
               (!by_group || rows[end].group == head.group)) {
            ++end;
        }
        if (!first) {
            out << "\n";
        }
        if (by_group && (first || rows[begin - 1].group != head.group)) {
            out << "== " << (head.group.empty() ? "(no group)" : terminalText(head.group))
                << " ==\n";
        }
        first = false;
        out << shownZone(head.zone) << " --> " << terminalText(head.event) << "\n";
        for (std::size_t i = begin; i < end; ++i) {
            writeLine(cells[i]);
        }
        out << "  Total: " << end - begin << "\n";
        begin = end;
    }
}

void writeCsvRecord(std::ostream& out, const std::vector<std::string>& fields,
                    const CsvStyle& style) {
    std::vector<std::string> shown;
    shown.reserve(fields.size());
    for (const std::string& field : fields) {
        shown.push_back(style.spreadsheet ? spreadsheetText(terminalText(field))
                                          : terminalText(field));
    }
    out << csvRecord(shown, style.separator);
}

CsvStyle spreadsheetCsvStyle() {
    return {spreadsheetSeparator(numericLocaleName()), true, true};
}

void writeReportCsv(std::ostream& out, const std::vector<AttendanceRow>& rows,
                    const CsvStyle& style) {
    if (style.byte_order_mark) {
        out << "\xEF\xBB\xBF";
    }
    // "datetime" came last, after the columns scripts already read by their place.
    writeCsvRecord(out, {"userid", "name", "group", "zone", "datahora", "event", "datetime"},
                   style);
    WallTimesWithOffset wall_times;
    for (const AttendanceRow& row : rows) {
        writeCsvRecord(out,
                       {row.userid, row.name, row.group, row.zone, row.date_time, row.event,
                        wall_times.iso(row.date_time).value_or("")},
                       style);
    }
}

void appendReportRows(JsonWriter& json, const std::vector<AttendanceRow>& rows) {
    json.beginArray();
    WallTimesWithOffset wall_times;
    for (const AttendanceRow& row : rows) {
        json.beginObject()
            .member("userid", row.userid)
            .member("name", row.name)
            .member("group", row.group)
            .member("zone", row.zone)
            .member("datahora", row.date_time)
            .key("datetime");
        // The same moment with its UTC offset, for a reader in another time zone.
        if (const std::optional<std::string> datetime = wall_times.iso(row.date_time)) {
            json.value(*datetime);
        } else {
            json.null();
        }
        json.member("event", row.event).endObject();
    }
    json.endArray();
}

void writeReportJson(std::ostream& out, const std::vector<AttendanceRow>& rows,
                     std::size_t skipped) {
    JsonWriter json;
    json.beginObject().key("rows");
    appendReportRows(json, rows);
    json.member("count", rows.size()).member("skipped", skipped).endObject();
    out << json.str() << "\n";
}

void writeReport(std::ostream& out, ReportFormat format, const std::vector<AttendanceRow>& rows,
                 bool by_group, std::size_t skipped, const CsvStyle& csv) {
    switch (format) {
    case ReportFormat::Table:
        writeReportTable(out, rows, by_group);
        break;
    case ReportFormat::Csv:
        writeReportCsv(out, rows, csv);
        break;
    case ReportFormat::Json:
        writeReportJson(out, rows, skipped);
        break;
    }
}

} // namespace quillmere::cli
