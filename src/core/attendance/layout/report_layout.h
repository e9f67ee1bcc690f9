#pragma once

// The printed presence report laid out into pages: which band lands on which page, where each of
// its texts, pictures and shapes sits, and the page numbers. Pure: no painting, no toolkit. The
// painter (report_painter.h) only draws what this gives.
//
// Units are report units of 1/96 inch; every position is relative to the printable area of the
// page (inside the margins).
//
// Bands, from the outside in:
//   page header       on every page: picture, header text, date and time of printing, logo
//   group header      user group (by-group form only); starts a new page
//   zone header       height 0, prints nothing; starts a new page
//   clock-type header "zone --> clock type" and a line; printed again at the top of each new page
//   master data       one line per row: name, group, date-time, an empty square (ticked for
//                     the user ids `ticked` names); a name that two user ids of the report
//                     share carries the user id ("Anna López (17)")
//   group footer      "Total: " and the number of lines of its clock-type group
//   page footer       "page/pages", at the foot of every page
//
// "Starts a new page" breaks only when the current page already holds something below the page
// header other than group headers, so no page carries a heading alone and the first group starts
// on the first page.

#include "core/attendance/attendance_table.h"
#include "core/attendance/muster_store.h"

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::report {

inline constexpr double kUnitsPerMm = 96.0 / 25.4;

// A4 with 10 mm margins.
struct PageGeometry {
    double width = 210.0 * kUnitsPerMm;
    double height = 297.0 * kUnitsPerMm;
    double margin = 10.0 * kUnitsPerMm;

    double printableWidth() const { return width - 2 * margin; }
    double printableHeight() const { return height - 2 * margin; }
};

enum class BandKind {
    PageHeader,
    GroupHeaderGroup,
    GroupHeaderZone,
    GroupHeaderEvent,
    MasterData,
    GroupFooter,
    PageFooter,
};

// Heights of the bands.
inline constexpr double kPageHeaderHeight = 71.8;
inline constexpr double kGroupHeaderGroupHeight = 22.7;
inline constexpr double kGroupHeaderZoneHeight = 0.0;
inline constexpr double kGroupHeaderEventHeight = 26.5;
inline constexpr double kMasterDataHeight = 26.5;
inline constexpr double kGroupFooterHeight = 26.5;
inline constexpr double kPageFooterHeight = 22.7;

// Fonts are Arial 10 pt in these styles.
enum class FontStyle { Regular, Bold, Underline, BoldUnderline };
inline constexpr double kFontPointSize = 10.0;

enum class Align { Left, Right, Center };

enum class ItemKind {
    Text,
    Picture, // the small picture at the left of the page header
    Logo,    // the logo at the right of the page header
    Square,  // an empty square outline
    TickedSquare, // a square outline with a tick in it (a person accounted for)
    Line,    // a horizontal line from (x, y) to (x + w, y)
};

// One thing drawn on a page. Texts are already cut to their box (minus the inner gap).
struct Item {
    ItemKind kind = ItemKind::Text;
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    std::string text;
    FontStyle font = FontStyle::Regular;
    Align align = Align::Left;
    double gap_left = 0; // inner left gap of the text box
    std::string name;    // the template's name of the item ("Capcalera", "son_dinsNM", ...)

    friend bool operator==(const Item&, const Item&) = default;
};

struct PlacedBand {
    BandKind kind = BandKind::PageHeader;
    double top = 0;
    double height = 0;
    std::vector<Item> items;

    // The text of the item called `name`, or "" when there is none.
    std::string text(std::string_view name) const;
};

struct Page {
    std::vector<PlacedBand> bands;
};

// The width of `text` (UTF-8) in report units when drawn in `font`.
using TextWidth = std::function<double(std::string_view text, FontStyle font)>;

struct ReportContent {
    // The rows to list, already filtered and in the list order (group first in the by-group form).
    std::vector<AttendanceRow> rows;
    bool by_group = false;
    // The header text ("E_ReportHeader") and the date and time of printing.
    std::string header;
    std::string printed_at;
    // What the list is of (presence moment, read window, zone), under the printing time in
    // every page header; nothing is printed for an empty text.
    std::string window = {};
    // The user ids whose lines print a ticked square (the roll call's accounted people).
    std::set<std::string> ticked = {};
};

// A bound of the read window as the operator reads it: local "yyyy-mm-dd hh:nn", or "now" for
// an empty bound (a text that is not ISO 8601 is shown as it stands).
std::string windowBound(const std::string& iso);

// What a list is of, for the page header: "Presence now|at <until>, events from <from> - Zone:
// <zone>" ("All Zones" for an empty zone).
std::string listedWindow(const std::string& from, const std::string& until,
                         const std::string& zone);

// The printed roll call of a muster, laid out as the report is: the unaccounted people first,
// a heading "Unaccounted --> <zone>" per zone where they were listed, each line their name,
// group and since when; then the accounted ones, "Accounted --> <zone>", each line the name,
// "marked by <operator>" and when. Each part starts a page; every heading has its total. The
// page header says which muster it is ("Roll call of the muster of <start>"), when it ended
// ("Open" while it runs) and how many are unaccounted.
ReportContent rollCallContent(const Muster& muster, const std::vector<RollCallLine>& lines,
                              const std::string& printed_at);

// The longest beginning of `text` (whole UTF-8 characters) whose width fits in `width`.
std::string fitText(std::string_view text, double width, FontStyle font, const TextWidth& measure);

// Lays the report out; the page footers carry "page/pages". Never returns no page: an empty
// report is one page with page header and footer only.
std::vector<Page> layoutReport(const ReportContent& content, const TextWidth& measure,
                               const PageGeometry& geometry = {});

} // namespace quillmere::report
