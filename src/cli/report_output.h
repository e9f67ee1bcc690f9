#pragma once

// The report's rows written for a person or a program: a text table grouped like the printed
// report, CSV, or JSON. Table and CSV show every field as terminalText does (control characters
// as visible escapes); JSON keeps the text exact.

#include "core/attendance/attendance_table.h"
#include "core/base/json.h"

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::cli {

enum class ReportFormat { Table, Csv, Json };

// Grouped like the printed report, the rows in the run's order: with `by_group` a heading per
// user group ("== Production =="); then per zone and clock type a heading "zone --> clock type",
// the lines (name, user id, group, date-time) and "Total: N". An empty zone shows as "(no zone)",
// an empty group as "(no group)", a punch without user data as "(no user)". No rows: "Nobody is
// listed.".
void writeReportTable(std::ostream& out, const std::vector<AttendanceRow>& rows, bool by_group);

// How a CSV is written: plain (RFC 4180, commas), or for a spreadsheet (--csv-excel): a UTF-8
// byte order mark first, so the spreadsheet reads the names' accents right, and the locale's
// separator (spreadsheetSeparator).
struct CsvStyle {
    char separator = ',';
    bool byte_order_mark = false;
    bool spreadsheet = false; // a field that would start a formula is kept as text
};

// One CSV record (csvRecord) of the fields as terminalText shows them: separated by the style's
// separator, a field holding it, a double quote, CR or LF quoted (RFC 4180), the line ended with
// CR LF; in the spreadsheet style a field that would start a formula kept as text
// (spreadsheetText).
void writeCsvRecord(std::ostream& out, const std::vector<std::string>& fields,
                    const CsvStyle& style = {});

// The spreadsheet's style for the user's locale (numericLocaleName).
CsvStyle spreadsheetCsvStyle();

// A header row "userid,name,group,zone,datahora,event,datetime", then one record per row
// ("datetime" as in writeReportJson, empty when "datahora" is no date and time); fields holding
// Rows' local wall times written again with their UTC offset, for many rows, each as
// localWallTimeIso8601 would write it in its place in the sequence: the offset is asked of the C
// library once per hour of wall time, and for each row again in an hour near a change of the
// zone's offset (where a wall time may be skipped or shown twice).
class WallTimesWithOffset {
public:
    WallTimesWithOffset() = default;
    WallTimesWithOffset(const WallTimesWithOffset&) = delete;
    WallTimesWithOffset& operator=(const WallTimesWithOffset&) = delete;
    // Leaves mktime as the last row would have left it, for the next list and any later caller.
    ~WallTimesWithOffset();

    std::optional<std::string> iso(std::string_view wall_time);

private:
    std::string hour_;                 // "yyyy-mm-dd hh" of the rows before
    std::optional<std::string> offset_; // its offset "+hh:mm"; nullopt: asked for each row
    std::string last_steady_; // the last row written with offset_, when no row was asked after it
};

// the separator, a double quote, CR or LF are quoted (RFC 4180), lines end with CR LF.
void writeReportCsv(std::ostream& out, const std::vector<AttendanceRow>& rows,
                    const CsvStyle& style = {});

// {"rows":[{"userid":…,"name":…,"group":…,"zone":…,"datahora":…,"datetime":…,"event":…},…],
// "count":N,"skipped":S} on one line, then a line feed. "datahora" is the local wall time as the
// table keeps it, "datetime" the same moment in ISO 8601 with the local UTC offset
// ("2026-12-20T09:15:02+01:00"; null if "datahora" is no date and time); S: the event rows that
// could not be read.
void writeReportJson(std::ostream& out, const std::vector<AttendanceRow>& rows,
                     std::size_t skipped = 0);
// The array of "rows" above, written as the next value of `json`.
void appendReportRows(JsonWriter& json, const std::vector<AttendanceRow>& rows);

void writeReport(std::ostream& out, ReportFormat format, const std::vector<AttendanceRow>& rows,
                 bool by_group, std::size_t skipped = 0, const CsvStyle& csv = {});

} // namespace quillmere::cli
