// The printed report written as a PDF and read back with pdftotext, as a reader sees it.

#include "core/base/error.h"
#include "painter/report_painter.h"
#include "painter/report_pdf_file.h"
#include "pdf_text.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPdfWriter>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace quillmere::report {
namespace {

using testing::contains;
using testing::pdfPages;

AttendanceRow row(std::string name, std::string group, std::string zone, std::string event) {
    return testing::reportRow(std::move(name), std::move(group), std::move(zone), std::move(event));
}

// Shares one GuiApplicationScope among the tests of the suite: it is made before the first and
// deleted after the last, since Qt allows a single application object in a process. The folder, in
// contrast, is new for every test, because the fixture object is.
class ReportPdfTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { app_ = new GuiApplicationScope(); }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }
    QString pdf(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

    // Deletes the folder and the files in it when the test's fixture is destroyed.
    QTemporaryDir dir_;
    static GuiApplicationScope* app_;
};
GuiApplicationScope* ReportPdfTest::app_ = nullptr;

TEST_F(ReportPdfTest, ZonesClockTypesNamesTotalsAndPageNumbers) {
    ReportContent content;
    content.header = "Who is inside the plant";
    content.printed_at = "2026-03-01 09:30:00";
    content.rows = {row("Anna Vidal", "Staff", "Plant", "in"),
                    row("Bruno Roca", "Staff", "Plant", "in"),
                    row("Carla Soler", "Visitors", "Plant", "count"),
                    row("Dani Puig", "Staff", "Plant#Hall", "in")};
    ASSERT_NO_THROW(writeReportPdf(pdf("zones.pdf"), content));
    const std::vector<std::string> pages = pdfPages(pdf("zones.pdf"));
    // The first three rows share the zone Plant, and the row in Plant#Hall opens the second page.
    // That is why the person there must be missing from the first page, not merely present on the
    // second.
    ASSERT_EQ(pages.size(), 2u);
    for (const std::string& page : pages) {
        EXPECT_TRUE(contains(page, "Who is inside the plant")) << page;
        EXPECT_TRUE(contains(page, "2026-03-01 09:30:00")) << page;
    }
    EXPECT_TRUE(contains(pages[0], "Plant --> in")) << pages[0];
    EXPECT_TRUE(contains(pages[0], "Anna Vidal")) << pages[0];
    EXPECT_TRUE(contains(pages[0], "Staff")) << pages[0];
    // No row of this test gives a time; it is the one that reportRow fills in.
    EXPECT_TRUE(contains(pages[0], "2026-03-01 08:15:00")) << pages[0];
    EXPECT_TRUE(contains(pages[0], "Total: 2")) << pages[0];
    EXPECT_TRUE(contains(pages[0], "Plant --> count")) << pages[0];
    EXPECT_TRUE(contains(pages[0], "Total: 1")) << pages[0];
    EXPECT_TRUE(contains(pages[0], "1/2")) << pages[0];
    EXPECT_FALSE(contains(pages[0], "Dani Puig")) << pages[0];
    EXPECT_TRUE(contains(pages[1], "Plant#Hall --> in")) << pages[1];
    EXPECT_TRUE(contains(pages[1], "Dani Puig")) << pages[1];
    EXPECT_TRUE(contains(pages[1], "2/2")) << pages[1];
}

TEST_F(ReportPdfTest, ByGroupHeadsEachGroupsPage) {
    ReportContent content;
    content.by_group = true;
    content.header = "By group";
    // Both rows have the same zone and clock type, so the page break can only come from the group.
    content.rows = {row("Anna Vidal", "Staff", "Plant", "in"),
                    row("Carla Soler", "Visitors", "Plant", "in")};
    ASSERT_NO_THROW(writeReportPdf(pdf("groups.pdf"), content));
    const std::vector<std::string> pages = pdfPages(pdf("groups.pdf"));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(contains(pages[0], "Staff")) << pages[0];
    EXPECT_FALSE(contains(pages[0], "Visitors")) << pages[0];
    EXPECT_TRUE(contains(pages[1], "Visitors")) << pages[1];
    EXPECT_TRUE(contains(pages[1], "Plant --> in")) << pages[1];
}

TEST_F(ReportPdfTest, EmptyReportAndLongHeader) {
    ReportContent content;
    // The tail " END" lies behind 120 wide letters, far past the edge of the header's box, so
    // finding it on the page would mean that the text was not cut.
    content.header = "A header far too long for its box: " + std::string(120, 'W') + " END";
    ASSERT_NO_THROW(writeReportPdf(pdf("empty.pdf"), content));
    const std::vector<std::string> pages = pdfPages(pdf("empty.pdf"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(contains(pages[0], "A header far too long")) << pages[0];
    EXPECT_FALSE(contains(pages[0], "END")) << pages[0];
    // Without rows there is no group to close and so no total, but the report still has one page
    // with its header and "1/1".
    EXPECT_FALSE(contains(pages[0], "Total:")) << pages[0];
    EXPECT_TRUE(contains(pages[0], "1/1")) << pages[0];
}

TEST_F(ReportPdfTest, AFileThatCannotBeWrittenIsAnError) {
    const QString path = dir_.filePath(QStringLiteral("no/such/folder/report.pdf"));
    try {
        writeReportPdf(path, ReportContent{});
        FAIL() << "no error";
    } catch (const Error& e) {
        // The wording is the same as for the file written through cairo, so the operator reads one
        // message whichever writer was used.
        EXPECT_EQ(e.message(), "Cannot write the PDF file \"" + path.toStdString() + "\"");
    }
}

// The words of a page in reading order, whatever the spacing between them.
std::vector<std::string> words(const std::string& page) {
    std::vector<std::string> found;
    std::istringstream in(page);
    // Extraction with >> splits at any run of blanks, line ends or page marks, and the loop stops
    // when no word is left.
    for (std::string word; in >> word;) {
        found.push_back(word);
    }
    return found;
}

// The desktop's painter and the CLI's cairo file paint one layout: each page reads the same.
TEST_F(ReportPdfTest, TheCairoFileReadsAsTheDesktopsPdfPageByPage) {
    ReportContent content;
    content.header = "Presència · Presencia " + std::string(120, 'W') + " FI";
    content.printed_at = "2026-03-01 09:30:00";
    content.window = listedWindow("2026-03-01T00:00:00Z", "", "");
    // Forty lines of one zone and clock type fill a page with 34 and a second with 6, and the row
    // in Fàbrica#Moll adds the third page. The groups alternate but split nothing, as by_group is
    // off. The running number makes each name different, so a lost or swapped line changes the
    // words of its page.
    for (int i = 0; i < 40; ++i) {
        content.rows.push_back(row("Núria Peña Ibáñez " + std::to_string(i),
                                   i % 2 ? "Producció" : "Logística", "Fàbrica", "in"));
    }
    content.rows.push_back(row("Lluïsa Çanet Muñoz", "Visitants", "Fàbrica#Moll", "count"));
    ASSERT_NO_THROW(writeReportPdf(pdf("qt.pdf"), content));
    ASSERT_NO_THROW(writeReportPdfFile(pdf("cairo.pdf").toStdString(), content));
    const std::vector<std::string> qt = pdfPages(pdf("qt.pdf"));
    const std::vector<std::string> cairo = pdfPages(pdf("cairo.pdf"));
    ASSERT_EQ(qt.size(), 3u);
    // Asserted before the loop, which uses the same index for both lists.
    ASSERT_EQ(cairo.size(), qt.size());
    for (std::size_t i = 0; i < qt.size(); ++i) {
        // Words are compared instead of the raw text because the two writers may place the same
        // text with slightly different gaps, which pdftotext turns into different spacing.
        EXPECT_EQ(words(cairo[i]), words(qt[i])) << "page " << i + 1;
        // The header ends in " FI" behind 120 wide letters, so its absence shows that the cairo
        // file cuts the header at its box as well.
        EXPECT_FALSE(contains(cairo[i], " FI")) << cairo[i];
    }
}

// A plain picture of one colour, saved as a PNG at `path`.
void saveLogo(const QString& path, QSize size, Qt::GlobalColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    // A failed assertion leaves only this helper: the calling test is marked as failed but carries
    // on. The picture format follows from the .png ending of the path.
    ASSERT_TRUE(image.save(path));
}

// The printed roll call as a reader sees it: the accounted people's boxes carry a tick, the
// unaccounted ones' are empty (the pages rendered at 96 dpi, one pixel a report unit).
TEST_F(ReportPdfTest, TheRollCallTicksTheBoxesOfTheAccountedPeople) {
    const std::vector<RollCallLine> lines = {
        {"4", "Carla", "Staff", "Plant", "2026-12-20 08:00:00", false, "", ""},
        {"2", "Ana", "Staff", "Plant", "2026-12-20 08:10:00", true, "warden", "2026-12-20 09:05:00"}};
    const ReportContent content =
        rollCallContent(Muster{1, "2026-12-20 09:00:00", ""}, lines, "2026-12-20 09:10:00");
    const QString path = pdf("roll_call.pdf");
    writeReportPdf(path, content);
    // The same content is laid out a second time to learn where the boxes lie and which should be
    // ticked. The measure of 6 units a byte only stands in for real text widths; the boxes have
    // fixed places in their line.
    const std::vector<Page> pages = layoutReport(
        content, [](std::string_view text, FontStyle) { return 6.0 * text.size(); });
    ASSERT_EQ(pages.size(), 2u); // the unaccounted, then the accounted
    // pdftoppm adds "-1.png" and "-2.png" to this prefix; with fewer than ten pages the number has
    // no leading zero.
    const std::string prefix = pdf("page").toStdString();
    ASSERT_EQ(std::system(("pdftoppm -r 96 -png '" + path.toStdString() + "' '" + prefix + "'")
                              .c_str()),
              0);
    // Layout positions start inside the page margin while the picture starts at the edge of the
    // paper, so the margin is added to reach an item's pixels.
    const double margin = PageGeometry{}.margin;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const QImage image(QString::fromStdString(prefix + "-" + std::to_string(i + 1) + ".png"));
        ASSERT_FALSE(image.isNull()) << i;
        int boxes = 0;
        for (const PlacedBand& band : pages[i].bands) {
            for (const Item& item : band.items) {
                // In a line's band, the item of this name is the box; the texts beside it are
                // passed over.
                if (item.name != "Shape1") {
                    continue;
                }
                ++boxes;
                // The dark pixels inside the box, its outline left out.
                int dark = 0;
                // Three pixels are left out on every side, so the outline and its softened edge do
                // not count as part of a tick.
                for (int y = static_cast<int>(item.y + margin) + 3;
                     y < static_cast<int>(item.y + item.h + margin) - 3; ++y) {
                    for (int x = static_cast<int>(item.x + margin) + 3;
                         x < static_cast<int>(item.x + item.w + margin) - 3; ++x) {
                        dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
                    }
                }
                const bool ticked = item.kind == ItemKind::TickedSquare;
                // The second page (index 1) is the one of the accounted people, so the layout must
                // ask for a tick there and nowhere else. The pixels are then checked against what
                // the layout asked for.
                EXPECT_EQ(ticked, i == 1) << band.text("son_dinsNM");
                if (ticked) {
                    EXPECT_GT(dark, 5) << band.text("son_dinsNM");
                } else {
                    EXPECT_EQ(dark, 0) << band.text("son_dinsNM");
                }
            }
        }
        // Each page has one person. Without this count, a page on which no box was found would
        // pass unchecked.
        EXPECT_EQ(boxes, 1) << i;
    }
}

TEST_F(ReportPdfTest, LogoFromTheCurrentFolderThenTheSettingsFolderThenBuiltIn) {
    const QString previous = QDir::currentPath();
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing; the restoring at the end relies on that difference.
    const QByteArray previous_config = qgetenv("QUILLMERE_CONFIG_DIR");
    const QString work = dir_.filePath(QStringLiteral("work"));
    const QString config = dir_.filePath(QStringLiteral("config"));
    ASSERT_TRUE(QDir().mkpath(work));
    ASSERT_TRUE(QDir().mkpath(config));
    ASSERT_TRUE(QDir::setCurrent(work));
    qputenv("QUILLMERE_CONFIG_DIR", QFile::encodeName(config));
    const QString work_logo = work + QStringLiteral("/logo.png");
    const QString config_logo = config + QStringLiteral("/logo.png");
    // The list is in order of preference. The first entry is a relative path, so it depends on the
    // current folder set just above.
    EXPECT_EQ(logoFiles(), QStringList({QStringLiteral("logo.png"), config_logo}));

    // Neither folder has one.
    EXPECT_EQ(reportLogo(), builtInLogo());

    // A logo.png that is no picture, in either folder, is passed over.
    for (const QString& path : {work_logo, config_logo}) {
        // The file object is local to the loop, so each file is closed and written out before the
        // logo is read.
        QFile broken(path);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture");
    }
    EXPECT_EQ(reportLogo(), builtInLogo());

    // The settings folder's logo serves while the current folder's cannot be read.
    saveLogo(config_logo, QSize(30, 12), Qt::blue);
    // The current folder still holds the unreadable logo.png, so this shows that a bad file does
    // not end the search. The logo is also read anew on each call: the same process got the
    // built-in one a moment ago.
    QImage read = reportLogo();
    EXPECT_EQ(read.size(), QSize(30, 12));
    EXPECT_EQ(read.pixelColor(3, 3), QColor(Qt::blue));

    // The current folder's comes first.
    saveLogo(work_logo, QSize(20, 10), Qt::green);
    read = reportLogo();
    // The two logos differ in size and colour, so either check tells which file was taken.
    EXPECT_EQ(read.size(), QSize(20, 10));
    EXPECT_EQ(read.pixelColor(3, 3), QColor(Qt::green));

    // The current folder lies inside the temporary one, so it is left before that is deleted.
    QDir::setCurrent(previous);
    if (previous_config.isNull()) {
        qunsetenv("QUILLMERE_CONFIG_DIR");
    } else {
        qputenv("QUILLMERE_CONFIG_DIR", previous_config);
    }
}

} // namespace
} // namespace quillmere::report
