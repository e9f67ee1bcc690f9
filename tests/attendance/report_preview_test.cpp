// The printed report's preview: the report's pages in a modal print preview, and the message of
// a failure instead of an exception.

#include "pdf_text.h"
#include "ui/attendance/report_pdf.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace quillmere {
namespace {

// Drives the report preview as an operator would, with timers standing in for the user. reportPdf
// opens a modal dialog and does not return until it closes, so each test queues its timer work
// first and the dialog's own event loop runs it. The suite shares one QApplication, which must
// exist before any widget is made. One test group only inspects the open preview and dismisses it,
// while the saving test goes on through the file dialog and reads the written PDF back.
class ReportPreviewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so both
        // are static rather than locals of this function.
        static int argc = 1;
        static char name[] = "test_report_preview";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }

    struct Seen {
        bool shown = false;
        int pages = 0;
        double zoom = 0;
        QString title;
    };

    // Runs `show` with a timer that looks at the preview once it is open, then closes it.
    static Seen whilePreviewOpen(const std::function<void()>& show) {
        Seen seen;
        QTimer::singleShot(0, [&seen] {
            // With no matching preview in front, the callback returns early and `seen` keeps its
            // defaults, so `shown` stays false.
            auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || dialog->objectName() != QStringLiteral("report_preview")) {
                return;
            }
            seen.shown = true;
            seen.title = dialog->windowTitle();
            auto* pages = dialog->findChild<QPrintPreviewWidget*>();
            // Lays the pages out now, so the count and zoom read next do not depend on whether the
            // widget has painted yet.
            pages->updatePreview();
            seen.pages = pages->pageCount();
            seen.zoom = pages->zoomFactor();
            // Ends the dialog's modal loop; without it show() would never return.
            dialog->reject();
        });
        show();
        return seen;
    }

    static QApplication* app_;
};
QApplication* ReportPreviewTest::app_ = nullptr;

AttendanceRow row(std::string name, std::string zone) {
    return {"1", std::move(name), "Staff", "2026-03-01 08:00:00", std::move(zone), "in"};
}

TEST_F(ReportPreviewTest, ShowsTheReportsPagesAtFullSize) {
    const std::vector<AttendanceRow> rows = {row("Ana", "Plant"), row("Bo", "Plant#Hall"),
                                             row("Cy", "Offices")};
    // A sentinel rather than an empty string, so that even clearing the message on success would
    // be noticed.
    std::string msg = "untouched";
    const Seen seen = whilePreviewOpen([&] { reportPdf(nullptr, rows, false, "Header", msg); });
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, QStringLiteral("Presence report"));
    EXPECT_EQ(seen.pages, 3); // one page per zone
    EXPECT_DOUBLE_EQ(seen.zoom, 1.0);
    EXPECT_EQ(msg, "untouched");
}

TEST_F(ReportPreviewTest, FromTheTableThroughTheGridsFilterAndAnEmptyReport) {
    AttendanceTable table;
    table.insertOrUpdate("1", "Ana", "Staff", "2026-03-01 08:00:00", "Plant", "in");
    // Shares the letters of "Plant" but has no "#" after them; plain prefix matching would give
    // three pages instead of two.
    table.insertOrUpdate("2", "Bo", "Staff", "2026-03-01 08:00:00", "Plantation", "in");
    table.insertOrUpdate("3", "Cy", "Staff", "2026-03-01 08:00:00", "Plant#Hall", "out");
    std::string msg;
    AttendanceFilter filter{{"in", "out"}, "Plant"};
    Seen seen = whilePreviewOpen([&] { reportPdf(nullptr, table, filter, true, "H", msg); });
    EXPECT_EQ(seen.pages, 2); // Plant and Plant#Hall, not Plantation
    EXPECT_EQ(msg, "");

    // No row in the table is a "count", so the filter leaves nothing to print.
    filter.clock_types = {"count"};
    seen = whilePreviewOpen([&] { reportPdf(nullptr, table, filter, false, "H", msg); });
    EXPECT_EQ(seen.pages, 1); // page header and footer only
    EXPECT_EQ(msg, "");
}

TEST_F(ReportPreviewTest, SaveAsPdfWritesTheReportToTheChosenFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.pdf"));
    bool saving = false;
    bool chosen = false;
    int waits = 0;
    QTimer poll;
    poll.setInterval(10);
    // The preview: Save as PDF once, then close; the file dialog: the chosen path.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // The file dialog opens on top of the preview and is then the active modal widget; once it
        // closes, the preview is found here again.
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            files->selectFile(path);
            chosen = true;
            // QFileDialog declares accept() protected; through QDialog it is public, and the
            // virtual call still reaches the override.
            static_cast<QDialog*>(files)->accept(); // the dialog's own accept, as its Save button
        } else if (auto* preview = qobject_cast<QPrintPreviewDialog*>(modal)) {
            if (!saving) {
                saving = true;
                auto* save = preview->findChild<QAction*>(QStringLiteral("save_as_pdf"));
                // A failure leaves only this lambda. `saving` is already set, so later ticks count
                // up `waits` and still close the preview.
                ASSERT_NE(save, nullptr);
                // Queued so that this handler returns before the file dialog blocks, leaving the
                // poll free to tick again and answer it.
                QTimer::singleShot(0, save, &QAction::trigger);
            } else if (chosen || ++waits > 2000) { // closed without a file dialog after 20 s
                preview->reject();
            }
        }
    });
    poll.start();
    std::string msg;
    reportPdf(nullptr, {row("Ana", "Plant"), row("Bo", "Offices")}, false, "Saved header", msg);
    EXPECT_EQ(msg, "");
    const std::vector<std::string> pages = testing::pdfPages(path);
    // Stops here on a wrong count, since both pages are indexed below.
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(testing::contains(pages[0], "Saved header")) << pages[0];
    EXPECT_TRUE(testing::contains(pages[0], "Plant --> in")) << pages[0];
    // Pages follow the order of the rows passed in: sorted by zone, Offices would come first.
    EXPECT_TRUE(testing::contains(pages[1], "Offices --> in")) << pages[1];
}

} // namespace
} // namespace quillmere
