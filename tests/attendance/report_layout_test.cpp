// The printed report's layout: which band lands on which page, the headings and totals, the page
// numbers and the texts cut by their boxes.

#include "core/attendance/layout/report_layout.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace quillmere::report {
namespace {

// Every character is 5 units wide, so a box of width w holds (w - gaps) / 5 characters.
double fixedWidth(std::string_view text, FontStyle) {
    double characters = 0;
    for (unsigned char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx, so skipping them counts characters and
        // not bytes: "À" (C3 80) measures 5 units, not 10, and the three-byte "…" also measures 5.
        // The cut lengths expected below depend on this.
        if ((c & 0xC0) != 0x80) {
            ++characters;
        }
    }
    return characters * 5.0;
}

// The id is built from the name before the name is moved. A braced list is evaluated from left to
// right, so the id has to stay ahead of std::move(name).
AttendanceRow row(std::string name, std::string group, std::string zone, std::string event) {
    return {"id-" + name,          std::move(name), std::move(group),
            "2026-03-01 08:00:00", std::move(zone), std::move(event)};
}

// A page as a text: one letter per band (H page header, G group, Z zone, E clock type, L line,
// F group footer, P page footer).
std::string shape(const Page& page) {
    static const std::map<BandKind, char> letters = {
        {BandKind::PageHeader, 'H'},      {BandKind::GroupHeaderGroup, 'G'},
        {BandKind::GroupHeaderZone, 'Z'}, {BandKind::GroupHeaderEvent, 'E'},
        {BandKind::MasterData, 'L'},      {BandKind::GroupFooter, 'F'},
        {BandKind::PageFooter, 'P'}};
    std::string text;
    for (const PlacedBand& band : page.bands) {
        // at() throws for a band kind that has no letter, so a kind added later fails these tests
        // instead of vanishing from the shape.
        text += letters.at(band.kind);
    }
    return text;
}

std::vector<std::string> shapes(const std::vector<Page>& pages) {
    std::vector<std::string> result;
    for (const Page& page : pages) {
        result.push_back(shape(page));
    }
    return result;
}

// The texts of the headings, lines and totals of a page, in page order.
std::vector<std::string> texts(const Page& page) {
    // One item stands for each band: a line gives the person's name but not the group or time
    // beside it. Page headers, page footers and zone bands have no entry and are skipped, so a
    // page shaped HZELLFELFP yields seven texts for its ten bands.
    static const std::map<BandKind, const char*> items = {
        {BandKind::GroupHeaderGroup, "son_dinsgroup1"},
        {BandKind::GroupHeaderEvent, "son_dinssubgrup"},
        {BandKind::MasterData, "son_dinsNM"},
        {BandKind::GroupFooter, "Memo2"}};
    std::vector<std::string> result;
    for (const PlacedBand& band : page.bands) {
        if (const auto item = items.find(band.kind); item != items.end()) {
            result.push_back(band.text(item->second));
        }
    }
    return result;
}

// Makes n rows that share group, zone and clock type, so they form a single run with one heading
// and one total. Numbering from U100 gives names of equal length up to 900 rows, and none of them
// repeats.
std::vector<AttendanceRow> lines(int n, const std::string& zone, const std::string& event) {
    std::vector<AttendanceRow> rows;
    for (int i = 0; i < n; ++i) {
        std::string name = "U";
        name += std::to_string(100 + i);
        rows.push_back(row(name, "G", zone, event));
    }
    return rows;
}

// Joins two row lists in order, which lets a case put one run directly after another. The first
// list is taken by value, so the appending works on a copy.
std::vector<AttendanceRow> operator+(std::vector<AttendanceRow> a,
                                     const std::vector<AttendanceRow>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The body of a page runs from the page header (71.8) to the page footer (1046.9 - 22.7 =
// 1024.2): 952.4 units. A clock-type heading (26.5) and 34 lines of 26.5 fill 927.5 of it; a
// 35th line would end at 1025.8.
constexpr int kLinesUnderHeading = 34;

// One report and the pages it must give, each page written in the letters of shape(). The text in
// why names the case when an expectation fails.
struct PagingCase {
    const char* why;
    std::vector<AttendanceRow> rows;
    bool by_group;
    std::vector<std::string> pages;
};

TEST(ReportLayoutTest, PutsEachBandOnItsPage) {
    // There is no F in this page because its group goes on overleaf; a total is printed only where
    // the group ends. The zone band Z takes no room of its own: one heading and 34 lines end at
    // 71.8 + 35 x 26.5 = 999.3.
    const std::string full_page = "HZE" + std::string(kLinesUnderHeading, 'L') + "P";
    const std::vector<PagingCase> cases = {
        {"an empty report has the page header and footer only", {}, false, {"HP"}},
        {"a zone's clock types follow each other, each closed by its total; the next zone starts "
         "a new page",
         {row("Ana", "G", "A", "in"), row("Bo", "G", "A", "in"), row("Cy", "G", "A", "count"),
          row("Di", "G", "B", "in")},
         false,
         {"HZELLFELFP", "HZELFP"}},
        {"by groups: each group starts a new page with its heading, and so does each zone in it",
         {row("Ana", "G1", "A", "in"), row("Bo", "G1", "B", "in"), row("Cy", "G2", "A", "in")},
         true,
         {"HGZELFP", "HZELFP", "HGZELFP"}},
        {"a long clock-type group goes on on the next page under its heading again",
         lines(kLinesUnderHeading + 6, "A", "in"),
         false,
         {full_page, "HELLLLLLFP"}},
        {"a total that no longer fits takes the group's last line with it to the next page, so "
         "it never stands alone under the heading again",
         lines(kLinesUnderHeading, "A", "in"),
         false,
         {"HZE" + std::string(kLinesUnderHeading - 1, 'L') + "P", "HELFP"}},
        {"by groups, the same: the last line of a group goes with its total",
         lines(kLinesUnderHeading, "A", "in") + std::vector{row("Zed", "H", "A", "in")},
         true,
         {"HGZE" + std::string(kLinesUnderHeading - 1, 'L') + "P", "HELFP", "HGZELFP"}},
        {"a heading that would end the page without a line under it moves to the next page",
         lines(kLinesUnderHeading - 1, "A", "in") + lines(2, "A", "out"),
         false,
         {"HZE" + std::string(kLinesUnderHeading - 1, 'L') + "FP", "HELLFP"}},
    };
    for (const PagingCase& c : cases) {
        SCOPED_TRACE(c.why);
        // The window text is left out here, so the header band carries an empty one; the shapes do
        // not depend on it.
        ReportContent content{c.rows, c.by_group, "Header", "2026-03-01 09:00:00"};
        EXPECT_EQ(shapes(layoutReport(content, fixedWidth)), c.pages);
    }
}

TEST(ReportLayoutTest, HeadingsNamesAndTotals) {
    ReportContent content;
    content.rows = {
        row("Ana", "Staff", "Plant", "in"),       row("Bo", "Staff", "Plant", "in"),
        row("Cy", "Staff", "Plant", "count"),     row("Di", "Guests", "Plant#Hall", "in"),
        row("Eve", "Guests", "Plant#Hall", "in"), row("Fay", "Guests", "Plant#Hall", "in")};
    // With by_group off, the change from Staff to Guests causes no heading. The second page comes
    // from the change of zone, from Plant to Plant#Hall.
    const std::vector<Page> pages = layoutReport(content, fixedWidth);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(texts(pages[0]), (std::vector<std::string>{"Plant --> in", "Ana", "Bo", "Total: 2",
                                                         "Plant --> count", "Cy", "Total: 1"}));
    EXPECT_EQ(texts(pages[1]),
              (std::vector<std::string>{"Plant#Hall --> in", "Di", "Eve", "Fay", "Total: 3"}));

    // The same content object is laid out again by groups. Both rows now share zone and clock
    // type, so only the change of group can start the second page, and the zone's clock-type
    // heading and the total begin afresh there.
    content.by_group = true;
    content.rows = {row("Ana", "Staff", "Plant", "in"), row("Bo", "Visitors", "Plant", "in")};
    const std::vector<Page> grouped = layoutReport(content, fixedWidth);
    ASSERT_EQ(grouped.size(), 2u);
    EXPECT_EQ(texts(grouped[0]),
              (std::vector<std::string>{"Staff", "Plant --> in", "Ana", "Total: 1"}));
    EXPECT_EQ(texts(grouped[1]),
              (std::vector<std::string>{"Visitors", "Plant --> in", "Bo", "Total: 1"}));
}

TEST(ReportLayoutTest, EveryPageHasItsHeaderAndPageNumberOfAllPages) {
    // The last page holds 100 - 68 = 32 lines, which end at 946.3 and leave room for the total, so
    // no line has to move and the count stays at three pages.
    ReportContent content{lines(100, "A", "in"), false, "Present today", "2026-03-01 09:00:00"};
    const std::vector<Page> pages = layoutReport(content, fixedWidth);
    ASSERT_EQ(pages.size(), 3u); // 34 + 34 + 32 lines, each page under the heading
    const PageGeometry a4;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        // The page header is the first band of a page and the footer the last, so front() and
        // back() find them without a search; the kinds are asserted before their items are read.
        const PlacedBand& header = pages[i].bands.front();
        const PlacedBand& footer = pages[i].bands.back();
        ASSERT_EQ(header.kind, BandKind::PageHeader);
        EXPECT_EQ(header.top, 0.0);
        EXPECT_EQ(header.text("Capcalera"), "Present today");
        EXPECT_EQ(header.text("Periode"), "2026-03-01 09:00:00");
        EXPECT_EQ(header.text("Finestra"), ""); // no window given, none printed
        ASSERT_EQ(footer.kind, BandKind::PageFooter);
        EXPECT_EQ(footer.text("Memo1"), std::to_string(i + 1) + "/3");
        // The footer's bottom edge is a sum of fractions and is compared with a tolerance, while
        // the header's top is exactly 0.
        EXPECT_NEAR(footer.top + footer.height, a4.printableHeight(), 1e-6);
        for (const PlacedBand& band : pages[i].bands) {
            // The footer is left out because it would be measured against its own top. Every other
            // band, the header included, must end at or above that edge.
            if (band.kind != BandKind::PageFooter) {
                EXPECT_LE(band.top + band.height, footer.top + 1e-6);
            }
        }
    }
}

TEST(ReportLayoutTest, ThePageHeaderSaysWhatTheListIsOfUnderThePrintingTime) {
    ReportContent content{lines(40, "A", "in"), false, "Present today", "2026-03-01 09:00:00",
                          "Presence now, events from 2026-02-28 21:00 - Zone: Plant"};
    // Forty lines split as 34 and 6, so the window text is also checked in the header of a page
    // that only continues a group.
    const std::vector<Page> pages = layoutReport(content, fixedWidth);
    ASSERT_EQ(pages.size(), 2u);
    for (const Page& page : pages) {
        const PlacedBand& header = page.bands.front();
        EXPECT_EQ(header.text("Finestra"),
                  "Presence now, events from 2026-02-28 21:00 - Zone: Plant");
        // The header starts at 0, so an item's y can be compared directly with the band's height.
        for (const Item& item : header.items) {
            EXPECT_LE(item.y + item.h, header.height + 1e-6) << item.name;
        }
    }
}

TEST(ReportLayoutTest, TheWindowLineRunsToTheLogoAndSaysWhenItIsCut) {
    // 5 units a character: the line holds 99 characters before the logo.
    const std::string whole = "Presence at 2027-01-01 06:00, events from 2026-12-31 18:00 - Zone: "
                              "Offices#Meeting Room#Floor";
    ASSERT_GT(whole.size(), 86u); // more than the header's own box holds
    ASSERT_LT(whole.size(), 99u);
    // The first text has 93 characters and fits within 99. This one has 119 and is cut to 98
    // characters plus the ellipsis, which the measure counts as one: 99 again. The header text, in
    // contrast, is cut without any mark.
    const std::string longer = whole + "#Corner by the window#East";
    for (const auto& [window, printed] :
         {std::pair{whole, whole}, std::pair{longer, longer.substr(0, 98) + "\u2026"}}) {
        ReportContent content{lines(1, "A", "in"), false, "H", "T", window};
        const std::vector<Page> pages = layoutReport(content, fixedWidth);
        ASSERT_FALSE(pages.empty());
        const PlacedBand& header = pages.front().bands.front();
        EXPECT_EQ(header.text("Finestra"), printed);
        for (const Item& item : header.items) {
            if (item.name == "Finestra") {
                EXPECT_LE(item.x + item.w, 551.8 + 1e-6); // never over the logo
            }
        }
    }
}

TEST(ReportLayoutTest, PlacesTheItemsOfALineWithinTheirBand) {
    ReportContent content{{row("Ana", "Staff", "Plant", "in")}, false, "H", "T"};
    const std::vector<Page> pages = layoutReport(content, fixedWidth);
    // The bands before the first line are page header, zone and clock-type heading, hence index 3.
    const PlacedBand& line = pages[0].bands[3];
    ASSERT_EQ(line.kind, BandKind::MasterData);
    // The line starts just one heading height below the page header, which shows that the zone
    // band takes no height.
    EXPECT_NEAR(line.top, 71.8 + 26.5, 1e-9);
    ASSERT_EQ(line.items.size(), 4u);
    EXPECT_EQ(line.items[0].name, "son_dinsNM");
    EXPECT_EQ(line.items[0].x, 15.1);
    EXPECT_EQ(line.items[1].x, 332.6);
    EXPECT_EQ(line.items[2].text, "2026-03-01 08:00:00");
    EXPECT_EQ(line.items[2].x, 495.1);
    EXPECT_EQ(line.items[3].kind, ItemKind::Square);
    EXPECT_EQ(line.items[3].x, 684.1);
    // Item positions are measured from the top of the printable page and not from their band, so
    // they are compared with the line's top and bottom.
    for (const Item& item : line.items) {
        EXPECT_GE(item.y, line.top);
        EXPECT_LE(item.y + item.h, line.top + line.height + 1e-9);
    }
}

TEST(ReportLayoutTest, CutsTextsByTheirBoxes) {
    // The header box is 442.2 wide with an inner gap of 10 on the left and 2 on the right: 86
    // characters of 5 units fit. A name box is 313.7 wide with gaps of 2: 61 characters.
    const std::string header(200, 'X');
    std::string name;
    for (int i = 0; i < 70; ++i) {
        name += "\xC3\x80"; // "À", two bytes
    }
    ReportContent content{{row(name, "G", "A", "in")}, false, header, "T"};
    const std::vector<Page> pages = layoutReport(content, fixedWidth);
    EXPECT_EQ(pages[0].bands[0].text("Capcalera"), std::string(86, 'X'));
    const std::string cut = pages[0].bands[3].text("son_dinsNM");
    // The cut falls between characters: 61 of them are 122 bytes. Counting bytes instead would
    // keep too few letters and could split an "À" in half.
    EXPECT_EQ(cut.size(), 61u * 2);
    EXPECT_EQ(cut, name.substr(0, 122));

    EXPECT_EQ(fitText("short", 100, FontStyle::Regular, fixedWidth), "short");
    // A box narrower than one character gives an empty text, and below, a box of exactly three
    // widths (15 units) keeps all three.
    EXPECT_EQ(fitText("abc", 4, FontStyle::Regular, fixedWidth), "");
    EXPECT_EQ(fitText("abcdef", 15, FontStyle::Regular, fixedWidth), "abc");
}

} // namespace
} // namespace quillmere::report
