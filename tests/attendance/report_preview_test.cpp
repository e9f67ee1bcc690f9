// The printed report's preview: the report's pages in a modal print preview, and the message of
// a failure instead of an exception.

#include "attendance/ui/report_pdf.h"

#include <QApplication>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace quillmere {
namespace {

class ReportPreviewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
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
            auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || dialog->objectName() != QStringLiteral("ReportPreview")) {
                return;
            }
            seen.shown = true;
            seen.title = dialog->windowTitle();
            auto* pages = dialog->findChild<QPrintPreviewWidget*>();
            pages->updatePreview();
            seen.pages = pages->pageCount();
            seen.zoom = pages->zoomFactor();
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
    std::string msg = "untouched";
    const Seen seen = whilePreviewOpen([&] { ReportPDF(nullptr, rows, false, "Header", msg); });
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, QStringLiteral("Presence report"));
    EXPECT_EQ(seen.pages, 3); // one page per zone
    EXPECT_DOUBLE_EQ(seen.zoom, 1.0);
    EXPECT_EQ(msg, "untouched");
}

TEST_F(ReportPreviewTest, FromTheTableThroughTheGridsFilterAndAnEmptyReport) {
    TAttendanceTable table;
    table.InsertOrUpdate("1", "Ana", "Staff", "2026-03-01 08:00:00", "Plant", "in");
    table.InsertOrUpdate("2", "Bo", "Staff", "2026-03-01 08:00:00", "Plantation", "in");
    table.InsertOrUpdate("3", "Cy", "Staff", "2026-03-01 08:00:00", "Plant#Hall", "out");
    std::string msg;
    AttendanceFilter filter{{"in", "out"}, "Plant"};
    Seen seen = whilePreviewOpen([&] { ReportPDF(nullptr, table, filter, true, "H", msg); });
    EXPECT_EQ(seen.pages, 2); // Plant and Plant#Hall, not Plantation
    EXPECT_EQ(msg, "");

    filter.clock_types = {"count"};
    seen = whilePreviewOpen([&] { ReportPDF(nullptr, table, filter, false, "H", msg); });
    EXPECT_EQ(seen.pages, 1); // page header and footer only
    EXPECT_EQ(msg, "");
}

} // namespace
} // namespace quillmere
