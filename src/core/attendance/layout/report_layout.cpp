/*
 * Turns a sorted list of attendance rows into pages of positioned bands, and builds the header
 * texts and roll call rows that such a list can carry. The layout is one pass over the rows: each
 * row is compared with the one before it to decide which footer, headings and page breaks come
 * first, and a single placing step moves a shared vertical position down the page. Page footers
 * need the final page count, so they are added after that pass. Texts are cut to their boxes with
 * the caller's measuring function.
 */
#include "core/attendance/layout/report_layout.h"

#include "core/attendance/people_count.h"
#include "core/base/time.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <utility>

namespace quillmere::report {

namespace {

// Inner gap of a text box on the right, and on the left where the box names none.
constexpr double kTextGap = 2.0;
constexpr double kTextHeight = 18.9;

// Length of the UTF-8 character that starts with `lead`.
std::size_t utf8Length(unsigned char lead) {
    // The leading bits give the length: 0xC3, which begins "ó", becomes 0xC0 under the mask 0xE0,
    // so that character takes 2 bytes. A continuation byte such as 0x80 matches none of the masks
    // and falls through to the end.
    if (lead < 0x80) {
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 3;
    }
    if ((lead & 0xF8) == 0xF0) {
        return 4;
    }
    return 1; // a stray byte counts as one character
}

// Keeps references to the content and the measuring function, so both must outlive it. run() moves
// the pages out, so one object serves for one layout. Item positions are relative to their band
// until place() shifts them; page headers and page footers are added without place().
class Layout {
public:
    Layout(const ReportContent& content, const TextWidth& measure, const PageGeometry& geometry)
        : content_(content), measure_(measure), width_(geometry.printableWidth()),
          body_bottom_(geometry.printableHeight() - kPageFooterHeight) {
        // The names two people share, told apart by their user ids when printed.
        std::unordered_map<std::string_view, std::string_view> first_user;
        // Remembers the first user id of each name and marks the name once a different id turns
        // up. Two "Anna" rows with id 17 leave it unmarked; a later one with id 23 marks it, and
        // the earlier rows then print their id too, since this ends before any line is placed. The
        // map holds views into the rows, not copies.
        for (const AttendanceRow& row : content_.rows) {
            auto [it, added] = first_user.try_emplace(row.name, row.userid);
            if (!added && it->second != row.userid) {
                shared_names_.insert(row.name);
            }
        }
    }

    std::vector<Page> run() {
        startPage();
        const std::vector<AttendanceRow>& rows = content_.rows;
        std::size_t count = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const AttendanceRow& row = rows[i];
            const AttendanceRow* prev = i == 0 ? nullptr : &rows[i - 1];
            const bool group_changed = content_.by_group && (!prev || row.group != prev->group);
            // A change at an outer level forces one at the inner levels, so the same zone name
            // under a new group still gets its own heading. For the first row this is true, which
            // keeps the next line from reading through a null `prev`.
            const bool zone_changed = group_changed || !prev || row.zone != prev->zone;
            const bool event_changed = zone_changed || row.event != prev->event;
            // The total of the group that ends goes out before `open_event_` and `count` change: a
            // page break here would reprint the heading of that group, not of the next one.
            if (prev && event_changed) {
                placeFooter(count);
            }
            if (group_changed) {
                newPageRequested();
                placeGroupHeader(row.group);
            }
            if (zone_changed) {
                // Right after a group header this does nothing, because a group header leaves
                // `has_body_` false; zone and group therefore share one new page.
                newPageRequested();
                place(PlacedBand{BandKind::GroupHeaderZone, 0, kGroupHeaderZoneHeight, {}});
            }
            if (event_changed) {
                open_event_ = row.zone + " --> " + row.event;
                placeEventHeader(/*reprint=*/false);
                count = 0;
            }
            const AttendanceRow* next = i + 1 < rows.size() ? &rows[i + 1] : nullptr;
            // Must mirror the test that the next round makes for `event_changed`, or the room for
            // the total would be kept under the wrong line.
            const bool closes_group = !next || next->event != row.event ||
                                      next->zone != row.zone ||
                                      (content_.by_group && next->group != row.group);
            placeLine(row, closes_group);
            ++count;
        }
        if (!rows.empty()) {
            placeFooter(count);
        }
        finishPages();
        return std::move(pages_);
    }

private:
    Item text(std::string name, double x, double y, double w, std::string_view value,
              FontStyle font, Align align = Align::Left, double gap_left = kTextGap) const {
        Item item;
        item.kind = ItemKind::Text;
        item.name = std::move(name);
        item.x = x;
        item.y = y;
        item.w = w;
        item.h = kTextHeight;
        item.font = font;
        item.align = align;
        item.gap_left = gap_left;
        // Both gaps come off the box before cutting: the 313.7 wide name box leaves 309.7 for its
        // text.
        item.text = fitText(value, w - gap_left - kTextGap, font, measure_);
        return item;
    }

    static Item shape(ItemKind kind, std::string name, double x, double y, double w, double h) {
        Item item;
        item.kind = kind;
        item.name = std::move(name);
        item.x = x;
        item.y = y;
        item.w = w;
        item.h = h;
        return item;
    }

    void startPage() {
        pages_.emplace_back();
        PlacedBand header{BandKind::PageHeader, 0, kPageHeaderHeight, {}};
        header.items.push_back(shape(ItemKind::Picture, "Picture_Dins", 0, 15.1, 41.6, 37.8));
        header.items.push_back(text("Capcalera", 41.6, 15.1, 442.2, content_.header,
                                    FontStyle::Underline, Align::Left, 10.0));
        header.items.push_back(text("Periode", 41.6, 37.8, 442.2, content_.printed_at,
                                    FontStyle::Underline, Align::Left, 10.0));
        constexpr double kLogoX = 551.8;
        if (!content_.window.empty()) {
            // What the list is of runs to the logo, and a line still too long says it was cut:
            // a zone's name must never look shorter than it is.
            Item window = text("Finestra", 41.6, 52.9, kLogoX - 41.6, content_.window,
                               FontStyle::Regular, Align::Left, 10.0);
            // fitText() returns a beginning of its input, so fewer bytes means it was cut. The
            // text is then fitted again from the full string, with the width of the ellipsis taken
            // off, so that the two together stay inside the box.
            if (window.text.size() < content_.window.size()) {
                static constexpr std::string_view kEllipsis = "\u2026";
                const double room = window.w - window.gap_left - kTextGap -
                                    measure_(kEllipsis, FontStyle::Regular);
                window.text = fitText(content_.window, room, FontStyle::Regular, measure_);
                window.text += kEllipsis;
            }
            header.items.push_back(std::move(window));
        }
        header.items.push_back(shape(ItemKind::Logo, "Logo_Picture", kLogoX, 3.8, 139.8, 68.0));
        // Added directly, as place() itself may call startPage(). The band's top is 0, so its item
        // positions need no shift.
        pages_.back().bands.push_back(std::move(header));
        y_ = kPageHeaderHeight;
        has_body_ = false;
    }

    // Puts `band` at the current position, on a new page when it does not fit (`keep` more units
    // must fit below it: a heading stays with its first line). A break inside an open clock-type
    // group prints its header again at the top of the new page.
    void place(PlacedBand band, double keep = 0) {
        // Without `has_body_`, a band too tall for a fresh page would ask for new pages again and
        // again; on such a page it is placed regardless. The small tolerance keeps rounding in the
        // summed heights from pushing out a band that fits exactly.
        if (has_body_ && y_ + band.height + keep > body_bottom_ + 1e-9) {
            const bool reprint =
                band.kind == BandKind::MasterData || band.kind == BandKind::GroupFooter;
            startPage();
            if (reprint) {
                // This calls place() again, but startPage() has just cleared `has_body_`, so the
                // nested call cannot break the page. It also moves `y_`, which is why `top` is
                // read only afterwards.
                placeEventHeader(/*reprint=*/true);
            }
        }
        const double top = y_;
        for (Item& item : band.items) {
            item.y += top;
        }
        band.top = top;
        y_ += band.height;
        // Group and zone headers do not count as body, so a page holding just these is still taken
        // as fresh by newPageRequested(). The clock-type header does count.
        if (band.kind != BandKind::GroupHeaderGroup && band.kind != BandKind::GroupHeaderZone) {
            has_body_ = true;
        }
        pages_.back().bands.push_back(std::move(band));
    }

    // A group header that starts a new page: a page that holds no more than group headers below
    // its page header is used as it is.
    void newPageRequested() {
        if (has_body_) {
            startPage();
        }
    }

    void placeGroupHeader(const std::string& group) {
        PlacedBand band{BandKind::GroupHeaderGroup, 0, kGroupHeaderGroupHeight, {}};
        band.items.push_back(
            text("son_dinsgroup1", 0, 1.9, width_, group, FontStyle::BoldUnderline));
        place(std::move(band), kGroupHeaderEventHeight + kMasterDataHeight);
    }

    // Prints `open_event_`, which run() must set beforehand; place() relies on the same text when
    // it repeats the heading on a later page.
    void placeEventHeader(bool reprint) {
        PlacedBand band{BandKind::GroupHeaderEvent, 0, kGroupHeaderEventHeight, {}};
        band.items.push_back(
            text("son_dinssubgrup", 0, 3.8, width_, open_event_, FontStyle::BoldUnderline));
        band.items.push_back(
            shape(ItemKind::Line, "Line1", 0, kGroupHeaderEventHeight - 1.0, width_, 0));
        if (reprint) {
            // Right after a page header: it fits by construction.
            place(std::move(band));
        } else {
            place(std::move(band), kMasterDataHeight);
        }
    }

    // The last line of a clock-type group keeps its total with it, so a total never stands alone
    // under a repeated heading.
    void placeLine(const AttendanceRow& row, bool closes_group) {
        PlacedBand band{BandKind::MasterData, 0, kMasterDataHeight, {}};
        const std::string name =
            shared_names_.contains(row.name) && !row.userid.empty()
                ? row.name + " (" + row.userid + ")"
                : row.name;
        band.items.push_back(text("son_dinsNM", 15.1, 3.8, 313.7, name, FontStyle::Regular));
        band.items.push_back(
            text("son_dinsgroup", 332.6, 3.8, 158.7, row.group, FontStyle::Regular));
        band.items.push_back(
            text("son_dinsdatahora", 495.1, 3.8, 181.4, row.date_time, FontStyle::Regular));
        const bool ticked = content_.ticked.contains(row.userid);
        band.items.push_back(shape(ticked ? ItemKind::TickedSquare : ItemKind::Square, "Shape1",
                                   684.1, 3.8, 18.9, 18.9));
        // On the default page the body ends at about 1024.2. Without a group header, 33 lines
        // bring `y_` to 71.8 + 26.5 + 33 * 26.5 = 972.8. A 34th line ends at 999.3 and fits, but
        // if it closes its group the total would end at 1025.8, so line and total move to the next
        // page together.
        place(std::move(band), closes_group ? kGroupFooterHeight : 0);
    }

    void placeFooter(std::size_t count) {
        PlacedBand band{BandKind::GroupFooter, 0, kGroupFooterHeight, {}};
        band.items.push_back(text("Memo2", 521.6, 3.8, 181.4, "Total: " + std::to_string(count),
                                  FontStyle::Bold, Align::Right));
        place(std::move(band));
    }

    // Second pass: the page footers, now that the number of pages is known.
    void finishPages() {
        const std::string total = std::to_string(pages_.size());
        for (std::size_t i = 0; i < pages_.size(); ++i) {
            PlacedBand footer{BandKind::PageFooter, body_bottom_, kPageFooterHeight, {}};
            Item number = text("Memo1", 0, 1.9, width_, std::to_string(i + 1) + "/" + total,
                               FontStyle::Regular, Align::Center);
            // The shift that place() would make is done by hand, since the footer sits at a fixed
            // height whatever `y_` is.
            number.y += body_bottom_;
            footer.items.push_back(std::move(number));
            pages_[i].bands.push_back(std::move(footer));
        }
    }

    const ReportContent& content_;
    const TextWidth& measure_;
    double width_;
    double body_bottom_;
    std::vector<Page> pages_;
    // Where the next band goes, measured from the top of the printable area of the last page.
    double y_ = 0;
    // Whether the last page holds a band that justifies a break; both kinds of page break depend
    // on it.
    bool has_body_ = false;
    std::string open_event_;
    std::set<std::string> shared_names_;
};

} // namespace

std::string PlacedBand::text(std::string_view name) const {
    for (const Item& item : items) {
        if (item.name == name) {
            return item.text;
        }
    }
    return {};
}

std::string windowBound(const std::string& iso) {
    if (iso.empty()) {
        return "now";
    }
    const std::optional<Moment> moment = tryParseIso8601(iso);
    return moment ? formatDateTime("yyyy-mm-dd hh:nn", localParts(*moment)) : iso;
}

std::string listedWindow(const std::string& from, const std::string& until,
                         const std::string& zone) {
    // An empty `until` is caught before windowBound(), so the text reads "Presence now" and not
    // "Presence at now".
    return "Presence " + (until.empty() ? std::string("now") : "at " + windowBound(until)) +
           ", events from " + windowBound(from) + " - Zone: " + (zone.empty() ? "All Zones" : zone);
}

ReportContent rollCallContent(const Muster& muster, const std::vector<RollCallLine>& lines,
                              const std::string& printed_at) {
    ReportContent content;
    content.header = "Roll call of the muster of " + muster.started;
    content.printed_at = printed_at;
    const PeopleCount count = countPeople(0, lines);
    content.window = (muster.ended.empty() ? std::string("Open") : "Ended " + muster.ended) +
                     ": " + std::to_string(count.inside) + " inside, " +
                     std::to_string(count.unaccounted) + " unaccounted, " +
                     std::to_string(count.accounted) + " accounted";
    // One pass per part, unaccounted first. Each part is sorted on its own, so the two never mix.
    for (const bool accounted : {false, true}) {
        std::vector<AttendanceRow> part;
        for (const RollCallLine& line : lines) {
            if (line.accounted != accounted) {
                continue;
            }
            if (accounted) {
                content.ticked.insert(line.userid);
            }
            AttendanceRow row;
            row.userid = line.userid;
            row.name = line.name;
            // The row fields are reused to steer the layout: the part goes into `zone`, so the
            // change of part starts a new page, and the real zone goes into `event`, so each zone
            // gets a heading and a total. `by_group` stays false, so differing "marked by" texts
            // in `group` print in their column without splitting anything.
            row.zone = accounted ? "Accounted" : "Unaccounted";
            row.event = line.zone.empty() ? "(no zone)" : line.zone;
            row.group = accounted ? "marked by " + line.marked_by : line.group;
            row.date_time = accounted ? line.marked_at : line.since;
            part.push_back(std::move(row));
        }
        // Brings equal zones together, as the layout compares neighbours only and would otherwise
        // repeat a heading with partial totals. Being stable, it keeps the people of one zone in
        // the order of `lines`.
        std::stable_sort(part.begin(), part.end(),
                         [](const AttendanceRow& a, const AttendanceRow& b) {
                             return a.event < b.event;
                         });
        std::move(part.begin(), part.end(), std::back_inserter(content.rows));
    }
    return content;
}

std::string fitText(std::string_view text, double width, FontStyle font, const TextWidth& measure) {
    if (text.empty() || measure(text, font) <= width) {
        return std::string(text);
    }
    // Character boundaries, then the longest beginning that fits (widths grow with length).
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < text.size();) {
        // The limit to the text's size matters when the last character is incomplete: its first
        // byte may announce more bytes than are left.
        i = std::min(text.size(), i + utf8Length(static_cast<unsigned char>(text[i])));
        ends.push_back(i);
    }
    std::size_t low = 0; // characters known to fit
    // The whole text is already known to be too wide, so `high` is always a count that does not
    // fit. With 5 characters of which 3 fit, the search tries 2, 3 and 4 and ends with `low` at 3.
    // If not even one fits, `low` stays 0 and the result is empty.
    std::size_t high = ends.size();
    while (low + 1 < high) {
        const std::size_t mid = (low + high) / 2;
        if (measure(text.substr(0, ends[mid - 1]), font) <= width) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return std::string(text.substr(0, low == 0 ? 0 : ends[low - 1]));
}

std::vector<Page> layoutReport(const ReportContent& content, const TextWidth& measure,
                               const PageGeometry& geometry) {
    // The temporary layout lives until run() has returned, and the pages own their strings, so
    // they stay valid after `content` is gone.
    return Layout(content, measure, geometry).run();
}

} // namespace quillmere::report
