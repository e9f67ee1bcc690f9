// The main window driven by objectName against the BioStar 2 simulator: first start, a stored
// connection opening the report page, the bottom panel on each page, a grid run, a failing run,
// no clock type ticked, the report header.

#include "../attendance/pdf_text.h"
#include "../attendance/stored_rows.h"
#include "../settings/temp_config.h"
#include "../support/hostile_server.h"
#include "../support/hostile_settings.h"
#include "bs2sim/server.h"
#include "bs2sim/site_settings.h"
#include "core/attendance/muster_store.h"
#include "core/base/text.h"
#include "core/base/time.h"
#include "core/settings/password_codec.h"
#include "core/settings/registry.h"
#include "core/settings/value_map.h"
#include "stored_site.h"
#include "ui/attendance/attendance_grid.h"
#include "ui/attendance/live_refresher.h"
#include "ui/shell/bottom_panel.h"
#include "ui/settings/muster_points_box.h"
#include "ui/shell/main_window.h"
#include "ui/widgets/dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillmere {
namespace {

using ::testing::ElementsAre;

// "yyyy-mm-ddThh:nn:ssZ", `hours` before now.
std::string hoursAgo(int hours) {
    // Subtracts by adding negative seconds, 3600 for each hour, and starts from UTC because
    // Qt::ISODate then writes the trailing Z. At 12:00:00 UTC hoursAgo(3) ends in T09:00:00Z, and
    // hoursAgo(0) is the current second.
    return QDateTime::currentDateTimeUtc()
        .addSecs(-3600 * hours)
        .toString(Qt::ISODate)
        .toStdString();
}

// Main Entrance: key 1 "in" and key 2 "out" in Plant; Greenhouse: no key "count" in Offices.
// Ana is in, Carla went out again, bruno counted at the greenhouse.
std::string site() {
    // The times are relative to now, so the punches stay equally recent on whatever day the tests
    // run. Carla has two events, key 1 four hours ago and key 2 two hours ago, so her newest is
    // "out". With the default ticks a run therefore lists two people, and with "out" ticked it
    // lists three. Many expected captions below rest on this 2 and 3.
    return R"({
  "now": ")" +
           hoursAgo(0) + R"(",
  "user_groups": [{"id": "1", "name": "Production"}],
  "users": [
    {"user_id": "2", "name": "Ana Puig", "user_group_id": "1"},
    {"user_id": "3", "name": "bruno Vidal", "user_group_id": "1"},
    {"user_id": "4", "name": "Carla Serra", "user_group_id": "1"}
  ],
  "zones": ["Offices", "Plant"],
  "devices": [
    {"id": "541531001", "name": "Main Entrance", "device_type_id": {"id": 8, "name": "BioStation 2"},
     "keys": {"1": {"clock": "in", "zone": "Plant"}, "2": {"clock": "out", "zone": "Plant"}}},
    {"id": "541531002", "name": "Greenhouse", "device_type_id": {"id": 8, "name": "BioStation 2"},
     "keys": {"0": {"clock": "count", "zone": "Offices"}}}
  ],
  "events": [
    {"datetime": ")" +
           hoursAgo(3) +
           R"(", "device_id": "541531001", "user_id": "2", "event_type_id": 4865, "tna_key": 1},
    {"datetime": ")" +
           hoursAgo(4) +
           R"(", "device_id": "541531001", "user_id": "4", "event_type_id": 4865, "tna_key": 1},
    {"datetime": ")" +
           hoursAgo(2) +
           R"(", "device_id": "541531001", "user_id": "4", "event_type_id": 4865, "tna_key": 2},
    {"datetime": ")" +
           hoursAgo(1) + R"(", "device_id": "541531002", "user_id": "3", "event_type_id": 4865}
  ]
})";
}

class MainWindowTest : public ::testing::Test {
protected:
    // The simulated site's settings and password in the store, as after a successful test.
    void storeSite() { server_ = testing::serveAndStoreSite(site()); }

    void open() {
        window_ = std::make_unique<MainWindow>();
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        waitForStartUp();
    }
    // The start-up login test runs once the window shows.
    void waitForStartUp() {
        for (int i = 0; i < 2000 && window_->startUpPending(); ++i) {
            QTest::qWait(5);
        }
        ASSERT_FALSE(window_->startUpPending());
    }

    template <typename T> T* child(const char* name) {
        T* found = window_->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Runs the layout a resize or a shown control asked for, at once: the posted layout requests
    // delivered and the window's layout activated down to its last control.
    void settleLayout() {
        QCoreApplication::sendPostedEvents();
        window_->layout()->activate();
        QCoreApplication::sendPostedEvents();
    }
    QString page() { return child<QStackedWidget>("tabs")->currentWidget()->objectName(); }
    void click(const char* name) {
        QTest::mouseClick(child<QAbstractButton>(name), Qt::LeftButton);
    }
    // A control of the bottom panel (the report title has an applicationPageButton of its own).
    template <typename T = QAbstractButton> T* onPanel(const char* name) {
        T* found = child<BottomPanel>("bottom_panel")->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void clickPanel(const char* name) { QTest::mouseClick(onPanel(name), Qt::LeftButton); }
    void setTicks(bool in, bool out, bool count) {
        child<QCheckBox>("show_clock_type_in")->setChecked(in);
        child<QCheckBox>("show_clock_type_out")->setChecked(out);
        child<QCheckBox>("show_clock_type_count")->setChecked(count);
    }
    // Each grid row as "name zone circle".
    std::vector<std::string> gridRows() {
        std::vector<std::string> rows;
        const QAbstractItemModel* model = child<QTableView>("grid")->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            rows.push_back(QString(model->index(r, NameColumn).data().toString() + u' ' +
                                   model->index(r, ZoneColumn).data().toString() + u' ' +
                                   model->index(r, GlyphColumn)
                                       .data(AttendanceGridModel::ImageNameRole)
                                       .toString())
                               .toStdString());
        }
        return rows;
    }
    // The bottom panel: "name" for a shown control, "name~" for a shown, faded one.
    std::vector<std::string> panel() {
        std::vector<std::string> shown;
        for (const char* name :
             {"application_button", "connection_button", "settings_button", "test_button",
              "user_id_button", "application_page_button", "refresh_a", "refresh_b"}) {
            auto* control = onPanel<QWidget>(name);
            if (!control->isVisible()) {
                continue;
            }
            auto* effect = qobject_cast<QGraphicsOpacityEffect*>(control->graphicsEffect());
            const bool faded = effect != nullptr && effect->opacity() < 1.0;
            EXPECT_EQ(faded, !control->isEnabled()) << name;
            shown.push_back(std::string(name) + (faded ? "~" : ""));
        }
        return shown;
    }
    std::vector<std::string> shownTexts() {
        std::vector<std::string> texts;
        for (const auto& box : dialogs_->shown()) {
            texts.push_back(box.text.toStdString());
        }
        return texts;
    }

    testing::TempConfigDir config_;
    ScopedScriptedDialogs dialogs_;
    std::unique_ptr<bs2sim::Server> server_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(MainWindowTest, FirstStartWithAnEmptyStoreStaysOnTheConfigurationPage) {
    open();
    EXPECT_EQ(page(), QStringLiteral("connection_page"));
    EXPECT_FALSE(child<BottomPanel>("bottom_panel")->isVisible());
    EXPECT_FALSE(child<QPushButton>("application_button")->isEnabled());
    EXPECT_TRUE(child<QCheckBox>("show_clock_type_in")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("show_clock_type_out")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("show_clock_type_count")->isChecked());
    EXPECT_EQ(MainWindow::checkedClockTypes(child<QWidget>("clock_types")),
              QStringLiteral("\"in\",\"count\""));
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Quillmere - Biostar2 (V.2.2.0)"));
    // A prompt for the server's address, not a failed connection to a guessed one.
    EXPECT_EQ(child<QLabel>("connection_header")->text(),
              QStringLiteral("Enter the address of the BioStar 2 server"));
    EXPECT_TRUE(child<QLineEdit>("address")->text().isEmpty());
    EXPECT_TRUE(child<QLineEdit>("address")->hasFocus());
    // Nothing stored: no way past the connection, neither "Back" nor Esc.
    EXPECT_FALSE(child<QPushButton>("back")->isVisible());
    QTest::keyClick(child<QLineEdit>("address"), Qt::Key_Escape);
    EXPECT_EQ(page(), QStringLiteral("connection_page"));
    EXPECT_TRUE(dialogs_->shown().empty());
}

TEST_F(MainWindowTest, TheWindowShowsBeforeTheStartUpLoginAnswersAndCannotCloseMeanwhile) {
    storeSite();
    server_->setFault("login=delay:250");
    server_->clearRequests();
    window_ = std::make_unique<MainWindow>();
    // Built without waiting for the server: the test runs once the window shows.
    EXPECT_TRUE(window_->startUpPending());
    EXPECT_TRUE(server_->requests().empty());
    EXPECT_EQ(page(), QStringLiteral("connection_page"));
    EXPECT_FALSE(child<BottomPanel>("bottom_panel")->isVisibleTo(window_.get()));
    bool looked = false;
    bool closed = true;
    QString caption;
    QTimer::singleShot(80, window_.get(), [&] {
        looked = true;
        caption = child<QPushButton>("test_login")->text();
        window_->close(); // refused: the test uses the client that closing releases
        closed = !window_->isVisible();
    });
    window_->show();
    waitForStartUp();
    EXPECT_TRUE(looked);
    EXPECT_EQ(caption, QStringLiteral("Testing the login ..."));
    EXPECT_FALSE(closed);
    EXPECT_EQ(page(), QStringLiteral("report_page"));
    EXPECT_TRUE(child<QLineEdit>("password")->text().isEmpty());
    EXPECT_TRUE(dialogs_->shown().empty());
}

TEST_F(MainWindowTest, ConnectionPageLeadsBackToTheReportWhileATestedConnectionIsStored) {
    storeSite();
    open();
    const auto toConnection = [this] {
        QTest::mouseClick(child<QWidget>("report_page")
                              ->findChild<QToolButton*>(QStringLiteral("application_page_button")),
                          Qt::LeftButton);
        ASSERT_EQ(page(), QStringLiteral("connection_page"));
        EXPECT_FALSE(child<BottomPanel>("bottom_panel")->isVisible());
        EXPECT_TRUE(child<QPushButton>("back")->isVisible());
    };
    toConnection();
    // A test of a wrong port fails and stores nothing: the stored connection still leads back.
    const QString port = child<QLineEdit>("port")->text();
    child<QLineEdit>("port")->setText(QStringLiteral("1"));
    click("test_login");
    EXPECT_TRUE(child<QPushButton>("back")->isVisible());
    click("back");
    EXPECT_EQ(page(), QStringLiteral("report_page"));
    EXPECT_TRUE(child<BottomPanel>("bottom_panel")->isVisible());
    EXPECT_EQ(child<QLineEdit>("port")->text(), port); // the stored one again
    EXPECT_TRUE(child<QLineEdit>("password")->text().isEmpty());
    click("update_report");
    EXPECT_EQ(child<QPushButton>("update_report")->text(), QStringLiteral("&Upd.Rep. (#2)"));

    toConnection();
    QTest::keyClick(child<QLineEdit>("address"), Qt::Key_Escape);
    EXPECT_EQ(page(), QStringLiteral("report_page"));
    EXPECT_TRUE(dialogs_->shown().empty());
}

TEST_F(MainWindowTest, AServerDownAtStartLeavesTheWayToTheReportOpen) {
    storeSite();
    server_->setFault("login=status:503");
    open();
    EXPECT_EQ(page(), QStringLiteral("connection_page"));
    ASSERT_TRUE(child<QPushButton>("back")->isVisible());
    server_->setFault("login=");
    click("back");
    EXPECT_EQ(page(), QStringLiteral("report_page"));
    click("update_report"); // the run logs in with the stored connection
    EXPECT_EQ(child<QPushButton>("update_report")->text(), QStringLiteral("&Upd.Rep. (#2)"));
}

TEST_F(MainWindowTest, StoredConnectionOpensTheReportPageAndThePanelFollowsThePage) {
    storeSite();
    open();
    EXPECT_EQ(page(), QStringLiteral("report_page"));
    auto* zones = child<QComboBox>("zone");
    ASSERT_EQ(zones->count(), 3);
    EXPECT_EQ(zones->itemText(0), QStringLiteral("All Zones"));
    EXPECT_EQ(zones->itemText(2), QStringLiteral("Plant"));
    EXPECT_THAT(panel(),
                ElementsAre("connection_button~", "settings_button", "application_page_button~"));

    clickPanel("settings_button");
    EXPECT_EQ(page(), QStringLiteral("application_page"));
    EXPECT_THAT(panel(), ElementsAre("connection_button", "settings_button~",
                                     "application_page_button", "refresh_a"));

    clickPanel("connection_button");
    EXPECT_EQ(page(), QStringLiteral("connection_page"));
    EXPECT_THAT(panel(), ::testing::IsEmpty()); // the panel is hidden on the settings view
    EXPECT_TRUE(!onPanel("application_button")->isHidden());

    clickPanel("application_button");
    EXPECT_EQ(page(), QStringLiteral("application_page"));
    clickPanel("application_page_button");
    EXPECT_EQ(page(), QStringLiteral("report_page"));
    zones->setCurrentIndex(2);
    EXPECT_EQ(SettingsStore(settingsFolder(), true).readInteger("zone_list_selected"), 2);
    // The title's own image leads back to the connection.
    QTest::mouseClick(child<QWidget>("report_page")
                          ->findChild<QToolButton*>(QStringLiteral("application_page_button")),
                      Qt::LeftButton);
    EXPECT_EQ(page(), QStringLiteral("connection_page"));
    EXPECT_TRUE(dialogs_->shown().empty());
}

TEST_F(MainWindowTest, NoStoredZoneListSaysSoAndOpensTheSettingsPageWhichCreatesIt) {
    storeSite();
    SettingsStore(settingsFolder(), true).deleteValue("json_zones");
    open();
    EXPECT_THAT(shownTexts(), ElementsAre("--> ERROR: No \"ZONE\" Exits"));
    EXPECT_EQ(page(), QStringLiteral("application_page"));
    EXPECT_EQ(SettingsStore(settingsFolder(), true).readString("json_zones"), "{\"zones\":[]}");
    clickPanel("application_page_button");
    EXPECT_EQ(page(), QStringLiteral("report_page"));
    EXPECT_EQ(child<QComboBox>("zone")->count(), 1); // All Zones
    EXPECT_EQ(shownTexts().size(), 1u);
}

TEST_F(MainWindowTest, GridRunShowsTheRowsWithTheirCirclesAndTheCountInTheCaption) {
    storeSite();
    open();
    auto* grid = child<QTableView>("grid");
    EXPECT_TRUE(grid->isColumnHidden(UserIdColumn));
    EXPECT_TRUE(grid->isColumnHidden(EventColumn));
    EXPECT_GE(grid->columnWidth(NameColumn), 130);
    EXPECT_EQ(grid->columnWidth(GlyphColumn), 25);

    click("update_report"); // default ticks: Carla's "out" hides her
    EXPECT_EQ(child<QPushButton>("update_report")->text(), QStringLiteral("&Upd.Rep. (#2)"));
    EXPECT_THAT(gridRows(),
                ElementsAre("bruno Vidal Offices Purple-Circle", "Ana Puig Plant Red-Circle"));

    setTicks(true, true, true);
    EXPECT_TRUE(SettingsStore(settingsFolder(), true).readBool("show_clock_type_out"));
    click("update_report_by_group");
    EXPECT_EQ(child<QPushButton>("update_report_by_group")->text(),
              QStringLiteral("Upd.Rep. by &Grp (#3)"));
    EXPECT_EQ(child<QPushButton>("update_report")->text(), QStringLiteral("&Upd.Rep. (#2)"));
    EXPECT_THAT(gridRows(),
                ElementsAre("bruno Vidal Offices Purple-Circle", "Ana Puig Plant Red-Circle",
                            "Carla Serra Plant Green-Circle"));

    child<QComboBox>("zone")->setCurrentIndex(2); // Plant
    click("update_report");
    EXPECT_EQ(child<QPushButton>("update_report")->text(), QStringLiteral("&Upd.Rep. (#2)"));
    EXPECT_THAT(gridRows(),
                ElementsAre("Ana Puig Plant Red-Circle", "Carla Serra Plant Green-Circle"));
    EXPECT_TRUE(dialogs_->shown().empty());
    EXPECT_FALSE(window_->reportRunning());
    EXPECT_TRUE(child<QWidget>("report_buttons")->isEnabled());
}

TEST_F(MainWindowTest, GridHasHeadersSortsOnAClickAndCountsEachZoneAndClockType) {
    storeSite();
    open();
    auto* grid = child<QTableView>("grid");
    const QAbstractItemModel* model = grid->model();
    QStringList headers;
    for (int column = NameColumn; column <= GlyphColumn; ++column) {
        headers << model->headerData(column, Qt::Horizontal).toString();
    }
    EXPECT_EQ(headers,
              QStringList({QStringLiteral("Name"), QStringLiteral("Group"), QStringLiteral("Zone"),
                           QStringLiteral("Date/Time"), QString(QChar(0x25CF))}));
    EXPECT_FALSE(grid->tabKeyNavigation()); // Tab leaves the grid

    setTicks(true, true, true);
    click("update_report");
    const std::vector<std::string> runOrder = {"bruno Vidal Offices Purple-Circle",
                                               "Ana Puig Plant Red-Circle",
                                               "Carla Serra Plant Green-Circle"};
    EXPECT_EQ(gridRows(), runOrder);
    // The glyph says its clock type to the pointer and to assistive tools.
    EXPECT_EQ(model->index(1, GlyphColumn).data(Qt::ToolTipRole).toString(), QStringLiteral("in"));
    EXPECT_EQ(model->index(2, GlyphColumn).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("out"));
    EXPECT_EQ(model->index(0, ZoneColumn).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Offices"));
    EXPECT_TRUE(child<QLabel>("clock_type_legend")->text().contains(QStringLiteral("count")));

    QHeaderView* header = grid->horizontalHeader();
    const auto clickHeader = [header](int column) {
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
    };
    clickHeader(NameColumn);
    EXPECT_THAT(gridRows(),
                ElementsAre("Ana Puig Plant Red-Circle", "bruno Vidal Offices Purple-Circle",
                            "Carla Serra Plant Green-Circle"));
    clickHeader(NameColumn);
    EXPECT_THAT(gridRows(),
                ElementsAre("Carla Serra Plant Green-Circle", "bruno Vidal Offices Purple-Circle",
                            "Ana Puig Plant Red-Circle"));
    clickHeader(NameColumn); // a third click: the run's order again
    EXPECT_EQ(gridRows(), runOrder);
    clickHeader(GlyphColumn); // by clock type: count, in, out
    EXPECT_THAT(gridRows(),
                ElementsAre("bruno Vidal Offices Purple-Circle", "Ana Puig Plant Red-Circle",
                            "Carla Serra Plant Green-Circle"));
    clickHeader(ZoneColumn);
    click("update_report"); // a new run comes in its own order
    EXPECT_EQ(gridRows(), runOrder);
    EXPECT_EQ(header->sortIndicatorSection(), -1);

    // The user id column is there for people with one name, hidden until asked for.
    EXPECT_TRUE(grid->isColumnHidden(UserIdColumn));
    auto* showUserId = header->findChild<QAction*>(QStringLiteral("show_user_id"));
    ASSERT_NE(showUserId, nullptr);
    EXPECT_TRUE(header->actions().contains(showUserId));
    showUserId->trigger();
    EXPECT_FALSE(grid->isColumnHidden(UserIdColumn));
    EXPECT_EQ(model->index(1, UserIdColumn).data().toString(), QStringLiteral("2"));
    EXPECT_EQ(model->headerData(UserIdColumn, Qt::Horizontal).toString(),
              QStringLiteral("User Id"));

    // Each zone with its rows per clock type.
    auto* counts = child<QTreeWidget>("zone_counts");
    ASSERT_EQ(counts->topLevelItemCount(), 2);
    const auto line = [](const QTreeWidgetItem* item) {
        return QStringList({item->text(0), item->text(1), item->text(2), item->text(3)})
            .join(u' ')
            .toStdString();
    };
    EXPECT_EQ(line(counts->topLevelItem(0)), "Offices 0 0 1");
    EXPECT_EQ(line(counts->topLevelItem(1)), "Plant 1 1 0");
    setTicks(true, false, false);
    click("update_report");
    ASSERT_EQ(counts->topLevelItemCount(), 1);
    EXPECT_EQ(line(counts->topLevelItem(0)), "Plant 1 0 0");
}

TEST(AttendanceGrid, RowsWithoutUserLongZonesAndANewListFromTheTop) {
    QTableView grid;
    setUpGrid(&grid);
    grid.resize(650, 200);
    std::vector<AttendanceRow> rows;
    rows.push_back({"", "", "", "2026-03-01 08:00:00", "Plant#Hall", "in"});
    for (int i = 0; i < 200; ++i) {
        rows.push_back({std::to_string(i), "Person " + std::to_string(i), "G",
                        "2026-03-01 08:00:00",
                        "A very long zone name#With a sub-zone#And another one", "count"});
    }
    showRows(&grid, rows);
    const QAbstractItemModel* model = grid.model();
    EXPECT_EQ(model->index(0, NameColumn).data().toString(), QStringLiteral("(no user)"));
    EXPECT_EQ(model->index(1, ZoneColumn).data(Qt::ToolTipRole).toString(),
              QStringLiteral("A very long zone name#With a sub-zone#And another one"));
    // The zone column leaves out the middle of a name too long for it.
    struct Zones : ZoneDelegate {
        using ZoneDelegate::initStyleOption;
    } zones;
    QStyleOptionViewItem option;
    zones.initStyleOption(&option, model->index(1, ZoneColumn));
    EXPECT_EQ(option.textElideMode, Qt::ElideMiddle);

    grid.show();
    grid.scrollToBottom();
    ASSERT_GT(grid.verticalScrollBar()->value(), 0);
    showRows(&grid, rows);
    EXPECT_EQ(grid.verticalScrollBar()->value(), 0);
}

// Rows that could not be read are counted beside the run's count, and on the Live line.
TEST_F(MainWindowTest, RowsThatCouldNotBeReadStandBesideTheCount) {
    storeSite();
    // A server whose one device sends two rows that cannot be read beside a good one.
    testing::HostileServer hostile;
    const std::string recent =
        formatUtc(std::chrono::time_point_cast<Moment::duration>(std::chrono::system_clock::now()) -
                  std::chrono::hours(1));
    hostile.on("events/search", [&](int, const std::string&) {
        return testing::HostileReply{
            200, testing::eventReply(testing::eventRow(9999999999LL, recent, 1) + "," +
                                     testing::eventRow(11, recent, 2) + "," +
                                     testing::eventRow(12, "no date", 3))};
    });
    testing::storeHostileDevice(hostile, "Plant");
    open();
    click("update_report");
    EXPECT_EQ(child<QPushButton>("update_report")->text(),
              QStringLiteral("&Upd.Rep. (#1, 2 skipped)"));
    EXPECT_THAT(gridRows(), ElementsAre("User 2 Plant Red-Circle"));
    // Live says so on its line.
    QSignalSpy refreshed(window_->liveRefresher(), &LiveRefresher::refreshed);
    child<QCheckBox>("live_switch")->setChecked(true);
    ASSERT_TRUE(refreshed.wait(10000));
    const QString line = child<QLabel>("report_state")->text();
    EXPECT_TRUE(line.startsWith(QStringLiteral("1 person in 1 zone row, as of "))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("), 2 skipped"))) << line.toStdString();
    EXPECT_THAT(gridRows(), ElementsAre("User 2 Plant Red-Circle"));
    child<QCheckBox>("live_switch")->setChecked(false);
    EXPECT_TRUE(dialogs_->shown().empty());
    window_.reset(); // its client's connection goes before the server
}

TEST_F(MainWindowTest, ExportToPdfShowsThePrintedReportOfTheRunInAPreview) {
    storeSite();
    open();
    // Looks at the preview once the run has opened it, then closes it: its page count, or -1
    // when no preview came.
    const auto previewPages = [this](const char* button) {
        int pages = -1;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&pages, &poll] {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            if (preview == nullptr || preview->objectName() != QStringLiteral("report_preview")) {
                return;
            }
            poll.stop();
            auto* widget = preview->findChild<QPrintPreviewWidget*>();
            widget->updatePreview();
            pages = widget->pageCount();
            preview->reject();
        });
        poll.start();
        QTimer::singleShot(20000, &poll, &QTimer::stop); // never waits for ever
        click(button);
        return pages;
    };
    // Default ticks: bruno counted in Offices, Ana in Plant; one page per zone.
    EXPECT_EQ(previewPages("pdf_report"), 2);
    // By group: Production heads the first page, Plant still starts a page of its own.
    EXPECT_EQ(previewPages("pdf_report_by_group"), 2);
    setTicks(false, true, false); // Carla's "out" only
    EXPECT_EQ(previewPages("pdf_report"), 1);
    EXPECT_TRUE(dialogs_->shown().empty());
    EXPECT_EQ(child<QPushButton>("update_report")->text(), QStringLiteral("&Update Report"));
    EXPECT_FALSE(window_->reportRunning());
}

TEST(CircleImages, AreOurOwn48PixelCirclesInTheirColours) {
    struct Case {
        const char* clock;
        const char* name;
        QColor colour;
    };
    // Each clock type is followed through both steps, from type to image name and from name to
    // picture, so a mix-up in either one shows.
    for (const Case& c : {Case{"in", "Red-Circle", Qt::red}, Case{"out", "Green-Circle", Qt::green},
                          Case{"count", "Purple-Circle", QColor(128, 0, 128)}}) {
        EXPECT_EQ(circleImageName(c.clock), QString::fromUtf8(c.name));
        const QImage image = circleImage(QString::fromUtf8(c.name)).toImage();
        // Stops here for a wrong or empty image, because the pixels read below have to lie inside
        // it.
        ASSERT_EQ(image.size(), QSize(48, 48)) << c.name;
        const QColor centre = image.pixelColor(24, 24);
        // Compares the hue alone, so shading does not matter. Hues run from 0 to 1: red is 0,
        // green a third and purple 300/360, about 0.83, so a tolerance of 0.06 still keeps the
        // three well apart.
        EXPECT_NEAR(centre.hueF(), c.colour.hueF(), 0.06) << c.name;
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << c.name; // round, not square
    }
}

TEST_F(MainWindowTest, FailingRunShowsOneMessageAndLeavesTheGrid) {
    storeSite();
    open();
    click("update_report");
    ASSERT_EQ(gridRows().size(), 2u);
    server_->setFault("events/search=status:503");
    click("update_report");
    // The failure names what failed.
    EXPECT_THAT(shownTexts(), ElementsAre("Update Report: HTTPProtocolError:503"));
    EXPECT_EQ(dialogs_->shown()[0].kind, ScriptedDialogs::Kind::Error);
    EXPECT_EQ(dialogs_->shown()[0].title, QStringLiteral("Quillmere"));
    EXPECT_EQ(child<QPushButton>("update_report")->text(), QStringLiteral("&Upd.Rep. (#2)"));
    EXPECT_EQ(gridRows().size(), 2u);
    EXPECT_TRUE(child<QWidget>("report_buttons")->isEnabled());
}

TEST_F(MainWindowTest, TheListSaysWhenItIsFromAndAFailedOrCancelledRunMarksItStale) {
    storeSite();
    open();
    auto* state = child<QLabel>("report_state");
    const QAbstractItemModel* model = child<QTableView>("grid")->model();
    EXPECT_TRUE(state->text().isEmpty());
    click("update_report");
    const QRegularExpression current(
        QStringLiteral("^2 people in 2 zone rows, as of (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) "
                       "\\(events from \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d until now\\)$"));
    const QRegularExpressionMatch fresh = current.match(state->text());
    ASSERT_TRUE(fresh.hasMatch()) << state->text().toStdString();
    EXPECT_FALSE(model->index(0, NameColumn).data(Qt::ForegroundRole).isValid());

    server_->setFault("events/search=status:503");
    click("update_report");
    EXPECT_EQ(gridRows().size(), 2u); // kept, but greyed and said to be stale
    EXPECT_EQ(model->index(0, NameColumn).data(Qt::ForegroundRole).value<QColor>(),
              QColor(Qt::gray));
    EXPECT_TRUE(state->text().startsWith(QStringLiteral("STALE: the list of ") + fresh.captured(1) +
                                         QStringLiteral(" (events from ")))
        << state->text().toStdString();
    EXPECT_TRUE(state->text().endsWith(
        QStringLiteral(") is shown; the last run failed: HTTPProtocolError:503")))
        << state->text().toStdString();

    // Cancelled while the server holds a search: still the old list, now for that reason.
    server_->setFault("events/search=hold");
    QTimer cancel;
    cancel.setInterval(5);
    QObject::connect(&cancel, &QTimer::timeout, window_.get(), [this, &cancel] {
        if (server_->heldCalls() == 0) {
            return; // no search has reached the server yet
        }
        cancel.stop();
        for (auto* button :
             child<QProgressDialog>("report_progress")->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("Cancel")) {
                button->click();
            }
        }
        server_->releaseHeld();
    });
    cancel.start();
    click("update_report");
    EXPECT_EQ(gridRows().size(), 2u);
    EXPECT_TRUE(state->text().endsWith(QStringLiteral(") is shown; the last run was cancelled")))
        << state->text().toStdString();

    server_->setFault("events/search=");
    click("update_report");
    EXPECT_TRUE(current.match(state->text()).hasMatch()) << state->text().toStdString();
    EXPECT_FALSE(model->index(0, NameColumn).data(Qt::ForegroundRole).isValid());
}

TEST_F(MainWindowTest, NoClockTypeTickedMakesEveryReportButtonDoNothing) {
    storeSite();
    open();
    setTicks(false, false, false);
    EXPECT_EQ(MainWindow::checkedClockTypes(child<QWidget>("clock_types")), QStringLiteral(""));
    server_->clearRequests();
    for (const char* button :
         {"update_report", "update_report_by_group", "pdf_report", "pdf_report_by_group"}) {
        click(button);
    }
    EXPECT_TRUE(server_->requests().empty());
    EXPECT_TRUE(dialogs_->shown().empty());
    EXPECT_EQ(child<QPushButton>("update_report")->text(), QStringLiteral("&Update Report"));
    EXPECT_EQ(child<QPushButton>("update_report_by_group")->text(),
              QStringLiteral("Update Report by &Group"));
    EXPECT_EQ(child<QLabel>("report_state")->text(),
              QStringLiteral("No clock type is ticked: tick in, out or count to run a report."));
}

TEST_F(MainWindowTest, AFreshStoreGetsThePunchEventTypesFromTheServerAndCanProduceAReport) {
    storeSite();
    SettingsStore(settingsFolder(), true).deleteValue("event_type_punches");
    open();
    // None chosen: the run says so and where, and reads nothing.
    server_->clearRequests();
    click("update_report");
    ASSERT_EQ(dialogs_->shown().size(), 1u);
    EXPECT_EQ(dialogs_->shown()[0].kind, ScriptedDialogs::Kind::Error);
    EXPECT_TRUE(dialogs_->shown()[0].text.contains(QStringLiteral("\"Punch Event Types\"")));
    EXPECT_TRUE(server_->requests().empty());
    dialogs_->clear();

    // The settings page lists the server's event types; the verify and identify successes are
    // ticked and stored.
    clickPanel("settings_button");
    auto* list = child<QListWidget>("event_types_list");
    ASSERT_EQ(list->count(), 9);
    EXPECT_EQ(
        list->item(0)->text(),
        QStringLiteral("4097  VERIFY_SUCCESS_ID_PIN  (1:1 authentication succeeded (ID + PIN))"));
    EXPECT_EQ(list->item(4)->checkState(), Qt::Unchecked); // VERIFY_FAIL_CARD
    EXPECT_EQ(SettingsStore(settingsFolder(), true).readString("event_type_punches"),
              "'4097','4102','4865','4867'");
    list->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(SettingsStore(settingsFolder(), true).readString("event_type_punches"),
              "'4102','4865','4867'");
    click("suggest_event_types");
    EXPECT_EQ(SettingsStore(settingsFolder(), true).readString("event_type_punches"),
              "'4097','4102','4865','4867'");

    clickPanel("application_page_button");
    click("update_report");
    EXPECT_EQ(child<QPushButton>("update_report")->text(), QStringLiteral("&Upd.Rep. (#2)"));
    EXPECT_TRUE(dialogs_->shown().empty());
}

// A stored list that is not one of codes is shown as the fault it is: nothing ticked, nothing
// stored in its place, the report refused with the same message; ticking stores a good list.
TEST_F(MainWindowTest, StoredPunchEventTypesThatAreNotCodesAreLeftAsTheyAreAndNamed) {
    storeSite();
    const std::string hostile = "'4865'],\"injected\":[\"x";
    SettingsStore(settingsFolder(), true).writeString("event_type_punches", hostile);
    const QString message = QStringLiteral(
        "\"event_type_punches\" must list event-type codes as '4865','4867' (whole numbers from 0 "
        "to 2147483647, each in single quotes, separated by commas): \"'4865']\" is not one");
    open();
    clickPanel("settings_button");
    auto* list = child<QListWidget>("event_types_list");
    ASSERT_EQ(list->count(), 9);
    for (int i = 0; i < list->count(); ++i) {
        EXPECT_EQ(list->item(i)->checkState(), Qt::Unchecked) << i;
    }
    EXPECT_EQ(child<QLabel>("event_types_note")->text(), message);
    EXPECT_EQ(SettingsStore(settingsFolder(), true).readString("event_type_punches"), hostile);

    clickPanel("application_page_button");
    server_->clearRequests();
    click("update_report");
    ASSERT_EQ(dialogs_->shown().size(), 1u);
    EXPECT_TRUE(dialogs_->shown()[0].text.contains(message))
        << dialogs_->shown()[0].text.toStdString();
    for (const auto& request : server_->requests()) {
        EXPECT_NE(request.path, "/api/events/search");
    }
    dialogs_->clear();

    clickPanel("settings_button");
    list->item(2)->setCheckState(Qt::Checked);
    EXPECT_EQ(SettingsStore(settingsFolder(), true).readString("event_type_punches"), "'4865'");
}

TEST_F(MainWindowTest, ARefusedEventTypeListSaysWhatTheServerAnswered) {
    storeSite();
    server_->setFault("event_types=code:500,message:Busy");
    open();
    clickPanel("settings_button");
    // Only the stored codes are listed, as the server did not list them.
    auto* list = child<QListWidget>("event_types_list");
    ASSERT_GT(list->count(), 0);
    for (int i = 0; i < list->count(); ++i) {
        EXPECT_TRUE(list->item(i)->text().endsWith(QStringLiteral("(not listed by the server)")));
    }
    EXPECT_EQ(child<QLabel>("event_types_note")->text(),
              QStringLiteral("The server gave no event types: Busy (code 500)"));
}

TEST_F(MainWindowTest, ReportHeaderIsShownOnTheSettingsPageAndStoredOnEveryChange) {
    storeSite();
    open();
    clickPanel("settings_button");
    auto* header = child<QLineEdit>("E_ReportHeader");
    EXPECT_EQ(header->text(), QStringLiteral("LIST OF EMPLOYEES IN THE COMPANY"));
    EXPECT_EQ(SettingsStore(settingsFolder(), true).readString("E_ReportHeader"), "");
    header->selectAll();
    QTest::keyClicks(header, QStringLiteral("Ab"));
    EXPECT_EQ(SettingsStore(settingsFolder(), true).readString("E_ReportHeader"), "Ab");
}

TEST_F(MainWindowTest, CancelStopsTheRunWhileTheWindowKeepsItsControlsDisabled) {
    storeSite();
    open();
    server_->setFault("events/search=delay:500");
    bool runningMeanwhile = false;
    bool buttonsEnabledMeanwhile = true;
    bool panelEnabledMeanwhile = true;
    bool closedMeanwhile = true;
    QString label;
    QTimer::singleShot(250, window_.get(), [&] {
        runningMeanwhile = window_->reportRunning();
        buttonsEnabledMeanwhile = child<QWidget>("report_buttons")->isEnabled();
        panelEnabledMeanwhile = child<QWidget>("bottom_panel")->isEnabled();
        window_->close(); // refused: the run uses the client that closing releases
        closedMeanwhile = !window_->isVisible();
        auto* progress = child<QProgressDialog>("report_progress");
        label = progress->labelText();
        for (auto* button : progress->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("Cancel")) {
                button->click();
            }
        }
    });
    click("update_report");
    EXPECT_TRUE(runningMeanwhile);
    EXPECT_FALSE(buttonsEnabledMeanwhile);
    EXPECT_FALSE(panelEnabledMeanwhile);
    EXPECT_FALSE(closedMeanwhile);
    EXPECT_NE(window_->sharedClient(), nullptr);
    EXPECT_TRUE(label.startsWith(QStringLiteral("Reading device "))) << label.toStdString();
    EXPECT_EQ(child<QPushButton>("update_report")->text(), QStringLiteral("&Update Report"));
    EXPECT_TRUE(gridRows().empty());
    EXPECT_EQ(child<QLabel>("report_state")->text(),
              QStringLiteral("No list: the last run was cancelled"));
    EXPECT_TRUE(dialogs_->shown().empty());
    EXPECT_TRUE(child<QWidget>("report_buttons")->isEnabled());
    EXPECT_TRUE(child<QWidget>("bottom_panel")->isEnabled());
}

TEST_F(MainWindowTest, LeavingTheZonesTabRefreshesTheTabsAndOtherChangesDoNot) {
    storeSite();
    open();
    int refreshes = 0;
    window_->setZonesRefresh([&refreshes] { ++refreshes; });
    clickPanel("settings_button");
    EXPECT_EQ(refreshes, 1);
    auto* tabs = child<QTabWidget>("application_tabs");
    tabs->setCurrentIndex(1); // header -> devices
    EXPECT_EQ(refreshes, 1);
    tabs->setCurrentIndex(2); // devices -> zones
    EXPECT_EQ(refreshes, 1);
    tabs->setCurrentIndex(0); // zones -> header
    EXPECT_EQ(refreshes, 2);
}

TEST_F(MainWindowTest, TheGridAndTheZoneTreeGrowWithTheWindowAndTheGeometryIsStoredOnClose) {
    storeSite();
    open();
    window_->resize(900, 640);
    settleLayout();
    auto* grid = child<QTableView>("grid");
    auto* tree = child<QTreeWidget>("zone_counts");
    const QSize gridBefore = grid->size();
    const int treeBefore = tree->height();
    window_->resize(1600, 1000);
    settleLayout();
    // The grid takes three parts of the width beside the counts, and both the whole height.
    EXPECT_GT(grid->width(), gridBefore.width() + 450);
    EXPECT_GT(tree->width(), 300);
    EXPECT_GT(grid->height(), gridBefore.height() + 200);
    EXPECT_GT(tree->height(), treeBefore + 50);
    window_->resize(900, 640);
    settleLayout();
    window_->close();
    SettingsStore registry(settingsFolder(), true);
    EXPECT_EQ(registry.readInteger("Width"), 900);
    EXPECT_EQ(registry.readInteger("Height"), 640);
    EXPECT_EQ(registry.readInteger("WindowState"), 0);
}

TEST_F(MainWindowTest, ReportPageTabOrderEnterOnAButtonAndTheWholePresenceCaption) {
    storeSite();
    open();
    // What Tab visits from the zone selector on.
    std::vector<std::string> visited;
    QWidget* w = child<QWidget>("zone");
    visited.push_back(w->objectName().toStdString());
    while (visited.size() < 17) {
        w = w->nextInFocusChain();
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) != 0) {
            visited.push_back(w->objectName().toStdString());
        }
    }
    EXPECT_THAT(visited,
                ElementsAre("zone", "presence", "show_clock_type_in", "show_clock_type_out",
                            "show_clock_type_count", "update_report", "update_report_by_group",
                            "pdf_report", "pdf_report_by_group", "live_switch", "per_person",
                            "start_muster", "find_person", "zone_filter", "sort_by",
                            "view_button", "grid"));

    QTest::keyClick(child<QPushButton>("update_report"), Qt::Key_Return);
    EXPECT_EQ(child<QPushButton>("update_report")->text(), QStringLiteral("&Upd.Rep. (#2)"));

    auto* presence = child<QPushButton>("presence");
    presence->setText(QStringLiteral("Presence on 2026-03-01 14:30 (Read Events From Yesterday)"));
    // The window grows to the caption once its layout has run.
    EXPECT_TRUE(QTest::qWaitFor(
        [presence] { return presence->width() >= presence->sizeHint().width(); }));
    EXPECT_GE(presence->width(), presence->sizeHint().width());
    EXPECT_GE(presence->width(), 350);
}

TEST_F(MainWindowTest, ThePresenceDialogOpensCentredOverTheWindowEachTime) {
    storeSite();
    open();
    window_->move(40, 30);
    std::vector<QPoint> places;
    for (int i = 0; i < 3; ++i) {
        QTimer::singleShot(50, window_.get(), [&places] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            places.push_back(dialog->pos());
            dialog->move(dialog->pos() + QPoint(0, 20)); // moved away before it closes
            dialog->accept();
        });
        click("presence");
    }
    ASSERT_EQ(places.size(), 3u);
    auto* dialog = window_->findChild<QDialog*>(QStringLiteral("presence_dialog"));
    const QRect over = window_->frameGeometry();
    const QPoint centred(over.x() + (over.width() - dialog->width()) / 2,
                         over.y() + (over.height() - dialog->height()) / 2);
    EXPECT_THAT(places, ElementsAre(centred, centred, centred));
}

// A 1600 x 1000 screen at QT_SCALE_FACTOR=2 gives 800 x 500 points, less the title bar: the
// window fits, and its grid shows at least 10 rows.
TEST_F(MainWindowTest, TheWindowFitsASmallScreenWithTenGridRows) {
    storeSite();
    open();
    EXPECT_LE(window_->minimumSizeHint().width(), 780);
    EXPECT_LE(window_->minimumSizeHint().height(), 460);
    window_->resize(780, 460);
    settleLayout();
    auto* grid = child<QTableView>("grid");
    const int rowHeight = grid->verticalHeader()->defaultSectionSize();
    EXPECT_GE(grid->viewport()->height() / rowHeight, 10)
        << grid->viewport()->height() << " / " << rowHeight;
    // A muster's large count takes the title's place, not a row of the grid's.
    click("update_report");
    click("start_muster");
    settleLayout();
    EXPECT_TRUE(child<QLabel>("muster_count")->isVisible());
    EXPECT_FALSE(child<QLabel>("report_title")->isVisible());
    EXPECT_GE(grid->viewport()->height() / rowHeight, 10)
        << grid->viewport()->height() << " / " << rowHeight;
    // A stored size larger than the screen opens within it.
    EXPECT_TRUE(window_->close());
    SettingsStore::setInteger(settingsFolder(), "Height", 5000);
    SettingsStore::setInteger(settingsFolder(), "Width", 5000);
    window_.reset();
    open();
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(window_->width(), free.width());
    EXPECT_LE(window_->frameGeometry().bottom(), free.bottom() + 1);
}

TEST_F(MainWindowTest, TheWindowShrinksBackToItsMinimumAfterGrowing) {
    storeSite();
    open();
    const int designed = window_->minimumSizeHint().width();
    // Within the 800 points a 1600 pixel wide screen gives at scale 2.
    EXPECT_LE(designed, 780);
    for (int width : {1200, 1600}) {
        window_->resize(width, 640);
        settleLayout();
        EXPECT_EQ(window_->minimumSizeHint().width(), designed) << width;
    }
    window_->resize(designed, 640);
    settleLayout();
    EXPECT_EQ(window_->width(), designed);
}

// The muster points' tab: a point added from its fields and one removed are stored at once, as
// the CLI and the board read them; a stored text that cannot be read is left alone.
TEST(MusterPointsBoxTest, AddsAndRemovesPointsStoredAtOnceAndLeavesAnUnreadableTextAlone) {
    testing::TempConfigDir config;
    const auto storedText = [] {
        SettingsStore registry(settingsFolder(), true);
        return readStringOrDefault(registry, "muster-points");
    };
    MusterPointsBox box;
    auto* device = box.findChild<QLineEdit*>(QStringLiteral("muster_point_device"));
    auto* key = box.findChild<QSpinBox*>(QStringLiteral("muster_point_key"));
    auto* group = box.findChild<QLineEdit*>(QStringLiteral("muster_point_group"));
    auto* list = box.findChild<QListWidget*>(QStringLiteral("muster_points_list"));
    ASSERT_TRUE(device && key && group && list);
    EXPECT_EQ(list->count(), 0);

    device->setText(QStringLiteral("541531002"));
    key->setValue(1);
    group->setText(QStringLiteral("Production"));
    QTest::mouseClick(box.findChild<QPushButton*>(QStringLiteral("add_muster_point")),
                      Qt::LeftButton);
    device->setText(QStringLiteral(" 541531003 "));
    key->setValue(-1);
    group->clear();
    QTest::keyClick(device, Qt::Key_Return);
    EXPECT_EQ(storedText(), "[{\"device\":\"541531002\",\"key\":1,\"group\":\"Production\"},"
                            "{\"device\":\"541531003\"}]");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("device 541531002 key 1 for group Production"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("device 541531003 for everyone"));

    list->setCurrentRow(0);
    QTest::mouseClick(box.findChild<QPushButton*>(QStringLiteral("remove_muster_point")),
                      Qt::LeftButton);
    EXPECT_EQ(storedText(), "[{\"device\":\"541531003\"}]");

    SettingsStore::setString(settingsFolder(), "muster-points", "not json");
    box.reload();
    EXPECT_FALSE(box.isEnabled());
    EXPECT_TRUE(box.toolTip().startsWith(QStringLiteral("\"muster-points\": not JSON")))
        << box.toolTip().toStdString();
    EXPECT_EQ(storedText(), "not json");
}

// --- Live list and roll call ------------------------------------------------------------------

// `people` users punched in at the main entrance (Plant), "Person 01" an hour ago, each next one
// a minute earlier; Ana Puig, Bruno Vidal and Carla Serra of site() besides. Key 4 counts at the
// yard.
std::string crowdSite(int people) {
    std::string users = R"({"user_id": "2", "name": "Ana Puig", "user_group_id": "1"})";
    std::string events;
    for (int i = 1; i <= people; ++i) {
        const QString name = QStringLiteral("Person %1").arg(i, 2, 10, QLatin1Char('0'));
        users += R"(, {"user_id": ")" + std::to_string(100 + i) + R"(", "name": ")" +
                 name.toStdString() + R"(", "user_group_id": "1"})";
        events += std::string(i > 1 ? "," : "") + R"({"datetime": ")" +
                  QDateTime::currentDateTimeUtc()
                      .addSecs(-3600 - 60 * i)
                      .toString(Qt::ISODate)
                      .toStdString() +
                  R"(", "device_id": "541531001", "user_id": ")" + std::to_string(100 + i) +
                  R"(", "event_type_id": 4865, "tna_key": 1})";
    }
    return R"({"now": ")" + hoursAgo(0) + R"(",
  "user_groups": [{"id": "1", "name": "Production"}],
  "users": [)" + users + R"(],
  "zones": ["Offices", "Plant", "Yard"],
  "devices": [
    {"id": "541531001", "name": "Main Entrance", "device_type_id": {"id": 8, "name": "BioStation 2"},
     "keys": {"1": {"clock": "in", "zone": "Plant"}, "2": {"clock": "out", "zone": "Plant"},
              "3": {"clock": "in", "zone": "Yard"}, "4": {"clock": "count", "zone": "Yard"}}}],
  "events": [)" + events + "]}";
}

class LiveBoardTest : public MainWindowTest {
protected:
    LiveRefresher* live() { return window_->liveRefresher(); }
    QTableView* grid() { return child<QTableView>("grid"); }
    AttendanceGridModel* model() { return gridModel(grid()); }
    QString state() { return child<QLabel>("report_state")->text(); }
    // Does `action` and waits until the refresh it starts has been shown.
    template <typename F> bool refreshAfter(F&& action) {
        QSignalSpy spy(live(), &LiveRefresher::refreshed);
        action();
        return spy.wait(10000);
    }
    bool refresh() {
        return refreshAfter([this] { live()->refreshNow(); });
    }
    // A punch of user `user` on the main entrance's key `key`, `seconds_ago` seconds ago.
    void punch(const char* user, int key, int seconds_ago = 1) {
        bs2sim::Event event;
        server_->readSite([&](const bs2sim::Site& s) {
            event.device = s.findDevice("541531001");
            event.user = s.findUser(user);
        });
        event.datetime_ms = QDateTime::currentMSecsSinceEpoch() - 1000LL * seconds_ago;
        event.type_code = 4865;
        event.tna_key = static_cast<int16_t>(key);
        server_->addEvents({event});
    }
    // Ana in at Plant and then in the yard; Person 01 to the yard and out through Plant.
    void punchAnaAndPersonOne() {
        punch("2", 1, 40);
        punch("2", 3, 30);
        punch("101", 3, 40);
        punch("101", 2, 30);
    }
    int lineOf(const QString& name) {
        for (int line = 0; line < model()->rowCount(); ++line) {
            if (model()->index(line, NameColumn).data().toString() == name) {
                return line;
            }
        }
        return -1;
    }
    bool highlighted(const QString& name) {
        return model()->index(lineOf(name), ZoneColumn).data(Qt::BackgroundRole).value<QColor>() ==
               AttendanceGridModel::kChangedColour;
    }
    QString selectedName() {
        const QModelIndexList rows = grid()->selectionModel()->selectedRows(NameColumn);
        return rows.size() == 1 ? rows[0].data().toString() : QString();
    }
    // The roll call's rows in muster.db.
    std::vector<std::string> stored(const char* sql) {
        return testing::storedRows(musterFilePath(), sql);
    }
    // Clicks `button`, prints the print preview it opens to `pdf` and closes it: the text of the
    // pages, and the preview's title in `title`.
    std::vector<std::string> printedPages(const char* button, const QString& pdf,
                                          QString* title = nullptr) {
        QFile::remove(pdf);
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&poll, &pdf, title] {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            if (preview == nullptr) {
                return;
            }
            poll.stop();
            if (title != nullptr) {
                *title = preview->windowTitle();
            }
            preview->printer()->setOutputFormat(QPrinter::PdfFormat);
            preview->printer()->setOutputFileName(pdf);
            preview->findChild<QPrintPreviewWidget*>()->print();
            preview->reject();
        });
        poll.start();
        QTimer::singleShot(20000, &poll, &QTimer::stop); // never waits for ever
        click(button);
        return testing::pdfPages(pdf);
    }
    // Saves the roll call's CSV through its button: the file's text.
    std::string savedCsv() {
        const std::string path = (config_.folder() / "roll.csv").string();
        dialogs_->saveNextTo(QString::fromStdString(path));
        click("roll_call_csv");
        std::ifstream file(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), {});
    }
};

TEST_F(LiveBoardTest, LiveRefreshesTheGridInPlaceKeepingTheSelectionAndTheTopLine) {
    server_ = testing::serveAndStoreSite(crowdSite(60));
    open();
    // The interval is set beside the other run settings and stored at once.
    auto* interval = child<QSpinBox>("live_interval");
    EXPECT_EQ(interval->value(), 10);
    interval->setValue(7);
    EXPECT_EQ(SettingsStore::getInteger(settingsFolder(), "live-interval"), 7);
    ASSERT_TRUE(refreshAfter([this] { child<QCheckBox>("live_switch")->setChecked(true); }));
    EXPECT_EQ(model()->rowCount(), 60);
    // The first list is all new: none of it stands out.
    EXPECT_FALSE(highlighted(QStringLiteral("Person 40")));
    // This server has no event stream: once the stream was tried the line says so.
    const QRegularExpression current(
        QStringLiteral("^(\\d+) people in \\d+ zone rows, as of \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "
                       "\\(events from \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d until now\\)"
                       "(; refreshing every 7 s: The server refused the event stream: HTTP 404)?$"));
    EXPECT_EQ(current.match(state()).captured(1), QStringLiteral("60")) << state().toStdString();
    // The interval is the stored one; the run's selectors wait while the list is live.
    const auto* timer = live()->findChild<QTimer*>(QStringLiteral("live_timer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 7000);
    EXPECT_FALSE(child<QComboBox>("zone")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("update_report")->isEnabled());

    // The operator looks at Person 40, with Person 30 at the top of the grid.
    grid()->selectRow(lineOf(QStringLiteral("Person 40")));
    grid()->scrollTo(model()->index(lineOf(QStringLiteral("Person 30")), NameColumn),
                     QAbstractItemView::PositionAtTop);
    ASSERT_EQ(grid()->rowAt(0), lineOf(QStringLiteral("Person 30")));
    // Ana comes in (she is listed before everyone), Person 05 leaves.
    punch("2", 1);
    punch("105", 2);
    ASSERT_TRUE(refresh());
    EXPECT_EQ(current.match(state()).captured(1), QStringLiteral("60")) << state().toStdString();
    EXPECT_EQ(lineOf(QStringLiteral("Ana Puig")), 0);
    EXPECT_EQ(lineOf(QStringLiteral("Person 05")), -1);
    EXPECT_EQ(selectedName(), QStringLiteral("Person 40"));
    EXPECT_EQ(grid()->currentIndex().row(), lineOf(QStringLiteral("Person 40")));
    EXPECT_EQ(grid()->rowAt(0), lineOf(QStringLiteral("Person 30")));
    EXPECT_TRUE(highlighted(QStringLiteral("Ana Puig")));
    EXPECT_FALSE(highlighted(QStringLiteral("Person 40")));
    EXPECT_EQ(child<QTreeWidget>("zone_counts")->topLevelItem(0)->text(1), QStringLiteral("60"));
    // Nothing new: the highlight goes with the next refresh.
    ASSERT_TRUE(refresh());
    EXPECT_FALSE(highlighted(QStringLiteral("Ana Puig")));

    // Ana goes on to the yard: listed in both zones (each person once lists her once).
    punch("2", 3);
    ASSERT_TRUE(refresh());
    EXPECT_EQ(model()->rowCount(), 61);

    // Each person once: Ana's row says her zone and since when; the selection stays.
    grid()->selectRow(lineOf(QStringLiteral("Person 40")));
    ASSERT_TRUE(refreshAfter([this] { child<QCheckBox>("per_person")->setChecked(true); }));
    EXPECT_EQ(model()->rowCount(), 60);
    EXPECT_EQ(model()->index(0, ZoneColumn).data().toString(), QStringLiteral("Plant"));
    EXPECT_EQ(selectedName(), QStringLiteral("Person 40"));

    // Off: no more refreshes, the selectors are back.
    child<QCheckBox>("live_switch")->setChecked(false);
    EXPECT_FALSE(live()->active());
    EXPECT_FALSE(timer->isActive());
    EXPECT_TRUE(child<QComboBox>("zone")->isEnabled());
    const std::size_t started = live()->started();
    live()->refreshNow();
    EXPECT_EQ(live()->started(), started);
    EXPECT_TRUE(dialogs_->shown().empty());
}

// With a minute between refreshes, only the server's event stream can bring a punch to the grid
// within seconds.
TEST_F(LiveBoardTest, ThePushedPunchReachesTheGridLongBeforeTheInterval) {
    server_ = testing::serveAndStoreSite(site(), {.stream = true});
    open();
    child<QSpinBox>("live_interval")->setValue(60);
    ASSERT_TRUE(refreshAfter([this] { child<QCheckBox>("live_switch")->setChecked(true); }));
    ASSERT_EQ(model()->rowCount(), 2) << state().toStdString();
    // The stream opens and asks for a refresh of what came before it.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return live()->streamState() == StreamState::Streaming; }, 10000))
        << live()->streamReason();
    ASSERT_TRUE(QTest::qWaitFor([this] { return live()->started() == 2 && !live()->busy(); },
                                10000));

    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(refreshAfter([this] { punch("4", 1); })); // Carla is back
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(model()->rowCount(), 3);
    EXPECT_TRUE(highlighted(QStringLiteral("Carla Serra")));
    EXPECT_TRUE(state().startsWith(QStringLiteral("3 people in 3 zone rows, as of "))) << state().toStdString();
    EXPECT_FALSE(state().contains(QStringLiteral("refreshing every"))) << state().toStdString();
    EXPECT_EQ(live()->findChild<QTimer*>(QStringLiteral("live_timer"))->interval(), 60000);

    // Off: the stream goes with the list.
    child<QCheckBox>("live_switch")->setChecked(false);
    EXPECT_FALSE(live()->active());
    EXPECT_TRUE(QTest::qWaitFor([this] { return server_->streams() == 0; }, 5000));
    EXPECT_TRUE(dialogs_->shown().empty());
}

// A server that refuses the stream: the list refreshes at the interval, and the line says so.
TEST_F(LiveBoardTest, ARefusedStreamRefreshesAtTheIntervalAndTheLineSaysSo) {
    server_ = testing::serveAndStoreSite(site(), {.stream = true});
    server_->setFault("wsapi=status:503");
    open();
    child<QSpinBox>("live_interval")->setValue(1);
    ASSERT_TRUE(refreshAfter([this] { child<QCheckBox>("live_switch")->setChecked(true); }));
    const QString refused =
        QStringLiteral("; refreshing every 1 s: The server refused the event stream: HTTP 503");
    ASSERT_TRUE(QTest::qWaitFor([&] { return state().endsWith(refused); }, 10000))
        << state().toStdString();
    EXPECT_TRUE(state().startsWith(QStringLiteral("2 people in 2 zone rows, as of "))) << state().toStdString();

    ASSERT_TRUE(refreshAfter([this] { punch("4", 1); })); // by the clock
    EXPECT_EQ(model()->rowCount(), 3);
    EXPECT_TRUE(state().startsWith(QStringLiteral("3 people in 3 zone rows, as of "))) << state().toStdString();
    EXPECT_TRUE(state().endsWith(refused)) << state().toStdString();
    for (const auto& r : server_->requests()) {
        EXPECT_NE(r.path, "/api/events/start");
    }
    EXPECT_TRUE(dialogs_->shown().empty());
}

TEST_F(LiveBoardTest, AFailedRefreshShowsTheListStaleAndTheNextGoodOneClearsIt) {
    storeSite();
    open();
    ASSERT_TRUE(refreshAfter([this] { child<QCheckBox>("live_switch")->setChecked(true); }));
    const QString asOf = state().section(QStringLiteral(" as of "), 1).left(19);
    ASSERT_EQ(model()->rowCount(), 2) << state().toStdString();

    server_->setFault("events/search=status:503");
    punch("4", 1); // Carla is back, but the server fails
    ASSERT_TRUE(refresh());
    EXPECT_EQ(model()->rowCount(), 2);
    EXPECT_EQ(model()->index(0, NameColumn).data(Qt::ForegroundRole).value<QColor>(),
              QColor(Qt::gray));
    EXPECT_TRUE(state().startsWith(QStringLiteral("STALE: the list of ") + asOf +
                                   QStringLiteral(" (events from ")))
        << state().toStdString();
    EXPECT_TRUE(state().endsWith(
        QStringLiteral(") is shown; the last refresh failed: HTTPProtocolError:503")))
        << state().toStdString();
    // Failed again: the next try by the clock waits twice as long.
    const auto* timer = live()->findChild<QTimer*>(QStringLiteral("live_timer"));
    EXPECT_EQ(timer->interval(), 10000);
    ASSERT_TRUE(refresh());
    EXPECT_EQ(timer->interval(), 20000);

    server_->clearFaults();
    ASSERT_TRUE(refresh());
    EXPECT_EQ(timer->interval(), 10000);
    EXPECT_EQ(model()->rowCount(), 3);
    EXPECT_TRUE(state().startsWith(QStringLiteral("3 people in 3 zone rows, as of "))) << state().toStdString();
    EXPECT_FALSE(model()->index(0, NameColumn).data(Qt::ForegroundRole).isValid());
    EXPECT_TRUE(highlighted(QStringLiteral("Carla Serra")));

    // Closing while a refresh waits for a slow server: the window waits for it, then closes.
    // The server holds the search until the test lets it answer.
    server_->setFault("events/search=hold");
    const std::size_t started = live()->started();
    live()->refreshNow();
    ASSERT_TRUE(live()->busy());
    live()->refreshNow(); // one refresh at a time: not started again
    EXPECT_EQ(live()->started(), started + 1);
    ASSERT_TRUE(QTest::qWaitFor([this] { return server_->heldCalls() == 1; }, 10000))
        << "the search never reached the server";
    ASSERT_TRUE(live()->busy());
    // Live is switched off while the close waits, and the server answers: that stop ends the
    // wait.
    QTimer::singleShot(50, window_.get(), [this] {
        child<QCheckBox>("live_switch")->setChecked(false);
        server_->releaseHeld();
    });
    EXPECT_TRUE(window_->close());
    EXPECT_FALSE(live()->busy());
    EXPECT_FALSE(live()->active());
    EXPECT_TRUE(dialogs_->shown().empty());
}

TEST_F(LiveBoardTest, TheRollCallTicksAreStoredSurviveARestartAndArePrinted) {
    storeSite();
    open();
    click("update_report"); // Ana in Plant, bruno counted in Offices
    ASSERT_EQ(model()->rowCount(), 2);
    EXPECT_TRUE(grid()->isColumnHidden(MarkColumn));
    EXPECT_FALSE(child<QPushButton>("end_muster")->isEnabled());

    click("start_muster");
    ASSERT_TRUE(window_->musterOpen());
    const std::string started = window_->muster()->started;
    EXPECT_EQ(stored("SELECT started, ended FROM musters"),
              std::vector<std::string>{started + "|NULL"});
    EXPECT_FALSE(grid()->isColumnHidden(MarkColumn));
    EXPECT_EQ(grid()->horizontalHeader()->visualIndex(MarkColumn), 0);
    EXPECT_TRUE(state().startsWith(QStringLiteral("2 people in 2 zone rows, 2 unaccounted, as of ")))
        << state().toStdString();

    // Space ticks the current row, and again takes the tick away.
    const int ana = lineOf(QStringLiteral("Ana Puig"));
    grid()->setFocus();
    grid()->setCurrentIndex(model()->index(ana, NameColumn));
    QTest::keyClick(grid(), Qt::Key_Space);
    EXPECT_EQ(model()->index(ana, MarkColumn).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    const std::vector<std::string> marks =
        stored("SELECT userid, name, zone, marked_by, marked_at FROM marks");
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_TRUE(QString::fromStdString(marks[0]).contains(QRegularExpression(
        QStringLiteral("^2\\|Ana Puig\\|Plant\\|admin\\|\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))))
        << marks[0];
    EXPECT_TRUE(state().startsWith(QStringLiteral("2 people in 2 zone rows, 1 unaccounted, "))) << state().toStdString();
    QTest::keyClick(grid(), Qt::Key_Space);
    EXPECT_TRUE(stored("SELECT userid FROM marks").empty());
    EXPECT_EQ(model()->index(ana, MarkColumn).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    QTest::keyClick(grid(), Qt::Key_Space);
    // A click on bruno's tick box marks him too.
    const int bruno = lineOf(QStringLiteral("bruno Vidal"));
    const QRect cell = grid()->visualRect(model()->index(bruno, MarkColumn));
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(stored("SELECT userid FROM marks ORDER BY seq"),
              (std::vector<std::string>{"2", "3"}));
    EXPECT_TRUE(state().startsWith(QStringLiteral("2 people in 2 zone rows, 0 unaccounted, ")))
        << state().toStdString();
    const std::string anaMarkedAt =
        stored("SELECT marked_at FROM marks WHERE userid = '2'").at(0);

    // A restart opens the muster again with its ticks; Carla is back meanwhile.
    EXPECT_TRUE(window_->close());
    window_.reset();
    punch("4", 1);
    open();
    ASSERT_TRUE(window_->musterOpen());
    EXPECT_EQ(window_->muster()->started, started);
    click("update_report");
    ASSERT_EQ(model()->rowCount(), 3);
    EXPECT_EQ(model()
                  ->index(lineOf(QStringLiteral("Ana Puig")), MarkColumn)
                  .data(Qt::CheckStateRole)
                  .toInt(),
              Qt::Checked);
    EXPECT_EQ(model()
                  ->index(lineOf(QStringLiteral("Carla Serra")), MarkColumn)
                  .data(Qt::CheckStateRole)
                  .toInt(),
              Qt::Unchecked);
    EXPECT_TRUE(state().startsWith(QStringLiteral("3 people in 3 zone rows, 1 unaccounted, ")))
        << state().toStdString();

    // End muster asks first (No by default), then stores the end; the ticks go.
    dialogs_->answerNext(true);
    click("end_muster");
    ASSERT_FALSE(window_->musterOpen());
    const std::string ended = window_->muster()->ended;
    EXPECT_EQ(stored("SELECT started, ended FROM musters"),
              std::vector<std::string>{started + "|" + ended});
    EXPECT_TRUE(grid()->isColumnHidden(MarkColumn));
    EXPECT_TRUE(child<QPushButton>("start_muster")->isEnabled());

    // The ended muster's CSV and printed roll call.
    const std::string csv = savedCsv();
    EXPECT_TRUE(testing::contains(csv, "2,Ana Puig,Plant,")) << csv;
    EXPECT_TRUE(testing::contains(csv, ",yes,admin," + anaMarkedAt + ",safe\r\n")) << csv;
    EXPECT_TRUE(testing::contains(csv, "4,Carla Serra,Plant,")) << csv;
    EXPECT_TRUE(testing::contains(csv, ",no,,,unknown\r\n")) << csv;

    QString title;
    const std::vector<std::string> pages = printedPages(
        "print_roll_call", QString::fromStdString((config_.folder() / "roll.pdf").string()), &title);
    EXPECT_EQ(title, QStringLiteral("Roll call"));
    ASSERT_EQ(pages.size(), 2u);
    for (const std::string& page : pages) {
        EXPECT_TRUE(testing::contains(page, "Roll call of the muster of " + started)) << page;
        EXPECT_TRUE(testing::contains(
            page, "Ended " + ended + ": 3 inside, 1 unaccounted, 2 accounted"))
            << page;
    }
    EXPECT_TRUE(testing::contains(pages[0], "Unaccounted --> Plant")) << pages[0];
    EXPECT_TRUE(testing::contains(pages[0], "Carla Serra")) << pages[0];
    EXPECT_FALSE(testing::contains(pages[0], "Ana Puig")) << pages[0];
    EXPECT_TRUE(testing::contains(pages[1], "Accounted --> Offices")) << pages[1];
    EXPECT_TRUE(testing::contains(pages[1], "Accounted --> Plant")) << pages[1];
    EXPECT_TRUE(testing::contains(pages[1], "Ana Puig")) << pages[1];
    EXPECT_TRUE(testing::contains(pages[1], "marked by admin")) << pages[1];
    EXPECT_TRUE(testing::contains(pages[1], anaMarkedAt)) << pages[1];
    EXPECT_TRUE(dialogs_->shown().size() == 2u); // the End question and the CSV file's choice
}

// The count is of people, the same in every view of the same list: Ana is listed in Plant and
// in the yard; Person 01 went to the yard and left through Plant (his yard row stays "in").
// During a muster, a punch at a muster point's reader ticks the person in the Live list within a
// refresh, "by reader <name>", and a flag beside the tick when it was another group's point.
TEST_F(LiveBoardTest, APunchAtAMusterPointTicksThePersonByTheReaderFlaggedAtAnotherGroups) {
    server_ = testing::serveAndStoreSite(site(), {.stream = true});
    {
        SettingsStore registry(settingsFolder(), true);
        registry.apply({SettingChange{
            SettingValue::Text("muster-points",
                               "[{\"device\":\"541531001\",\"key\":1},"
                               "{\"device\":\"541531002\",\"group\":\"Visitors\"}]"),
            false}});
    }
    open();
    click("start_muster");
    ASSERT_TRUE(window_->musterOpen());
    ASSERT_TRUE(refreshAfter([this] { child<QCheckBox>("live_switch")->setChecked(true); }));
    const int ana = lineOf(QStringLiteral("Ana Puig"));
    const int bruno = lineOf(QStringLiteral("bruno Vidal"));
    ASSERT_GE(ana, 0);
    ASSERT_GE(bruno, 0);
    EXPECT_EQ(model()->index(ana, MarkColumn).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);

    // Ana at the entrance's key 1 (everyone's point), bruno at the greenhouse (the visitors').
    bs2sim::Event greenhouse;
    server_->readSite([&](const bs2sim::Site& s) {
        greenhouse.device = s.findDevice("541531002");
        greenhouse.user = s.findUser("3");
    });
    greenhouse.datetime_ms = QDateTime::currentMSecsSinceEpoch();
    greenhouse.type_code = 4865;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (!live()->busy()) {
                punch("2", 1, 0);
                server_->addEvents({greenhouse});
                return true;
            }
            return false;
        },
        10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return model()->index(lineOf(QStringLiteral("bruno Vidal")), MarkColumn)
                           .data(Qt::CheckStateRole)
                           .toInt() == Qt::Checked &&
                   model()->index(lineOf(QStringLiteral("Ana Puig")), MarkColumn)
                           .data(Qt::CheckStateRole)
                           .toInt() == Qt::Checked;
        },
        10000))
        << state().toStdString();
    const QModelIndex ana_mark = model()->index(lineOf(QStringLiteral("Ana Puig")), MarkColumn);
    const QModelIndex bruno_mark =
        model()->index(lineOf(QStringLiteral("bruno Vidal")), MarkColumn);
    EXPECT_EQ(ana_mark.data(Qt::ToolTipRole).toString(),
              QStringLiteral("Accounted for, by reader Main Entrance"));
    EXPECT_FALSE(ana_mark.data(Qt::DisplayRole).isValid());
    EXPECT_EQ(bruno_mark.data(Qt::ToolTipRole).toString(),
              QStringLiteral("Accounted for, by reader Greenhouse, not at their group's point"));
    EXPECT_EQ(bruno_mark.data(Qt::DisplayRole).toString(), QString(QChar(0x2691)));
    EXPECT_EQ(stored("SELECT userid, marked_by, point, wrong_point FROM marks ORDER BY userid"),
              (std::vector<std::string>{"2|reader Main Entrance|Main Entrance|0",
                                        "3|reader Greenhouse|Greenhouse|1"}));
    EXPECT_EQ(stored("SELECT DISTINCT address FROM audit WHERE action = 'mark'"),
              std::vector<std::string>{"desktop"});
    EXPECT_TRUE(state().contains(QStringLiteral(", 0 unaccounted, "))) << state().toStdString();

    EXPECT_TRUE(dialogs_->shown().empty());

    // The roll call saved is noted, for the board to say when it is out of date.
    EXPECT_NE(savedCsv().find("2,Ana Puig,Plant,"), std::string::npos);
    EXPECT_EQ(stored("SELECT account, address FROM audit WHERE action = 'roll call saved'"),
              std::vector<std::string>{"admin|desktop"});
}

// A punch the server stored long after it was made (a device that was offline) is marked in the
// Live list: its date-time in italics, the tooltip saying when it was stored.
TEST_F(LiveBoardTest, APunchUploadedLateIsMarkedInTheLiveList) {
    server_ = testing::serveAndStoreSite(site(), {.stream = true});
    open();
    ASSERT_TRUE(refreshAfter([this] { child<QCheckBox>("live_switch")->setChecked(true); }));
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return live()->streamState() == StreamState::Streaming; }, 10000))
        << live()->streamReason();
    ASSERT_TRUE(QTest::qWaitFor([this] { return live()->started() == 2 && !live()->busy(); },
                                10000));
    // Carla's "in" of 30 minutes ago, stored now; Ana's punch of now, stored at once.
    bs2sim::Event late;
    server_->readSite([&](const bs2sim::Site& s) {
        late.device = s.findDevice("541531001");
        late.user = s.findUser("4");
    });
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    late.datetime_ms = now - 30 * 60 * 1000;
    late.server_datetime_ms = now;
    late.type_code = 4865;
    late.tna_key = 1;
    server_->addEvents({late});
    ASSERT_TRUE(QTest::qWaitFor([this] { return lineOf(QStringLiteral("Carla Serra")) >= 0; },
                                10000))
        << state().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !live()->busy(); }, 10000));
    const QModelIndex carla = model()->index(lineOf(QStringLiteral("Carla Serra")), DateTimeColumn);
    EXPECT_TRUE(carla.data(Qt::ToolTipRole)
                    .toString()
                    .startsWith(QStringLiteral("Uploaded late: stored at ")))
        << carla.data(Qt::ToolTipRole).toString().toStdString();
    EXPECT_TRUE(carla.data(Qt::FontRole).value<QFont>().italic());
    const QModelIndex ana = model()->index(lineOf(QStringLiteral("Ana Puig")), DateTimeColumn);
    EXPECT_FALSE(ana.data(Qt::ToolTipRole).isValid());
    EXPECT_FALSE(ana.data(Qt::FontRole).isValid());
    EXPECT_TRUE(dialogs_->shown().empty());
}

TEST_F(LiveBoardTest, TheCountIsOfPeopleWhateverTheViewAndStaysWhenTheListIsStale) {
    server_ = testing::serveAndStoreSite(crowdSite(3));
    punchAnaAndPersonOne();
    open();
    click("update_report");
    // In and count ticked: Ana twice, Person 01 in the yard, Person 02 and 03; Person 01's
    // latest punch is "out": three people inside.
    ASSERT_EQ(model()->rowCount(), 5);
    EXPECT_TRUE(state().startsWith(QStringLiteral("3 people in 5 zone rows, as of ")))
        << state().toStdString();
    click("start_muster");
    grid()->setFocus();
    grid()->setCurrentIndex(model()->index(lineOf(QStringLiteral("Ana Puig")), NameColumn));
    QTest::keyClick(grid(), Qt::Key_Space);
    auto* count = child<QLabel>("muster_count");
    EXPECT_TRUE(count->isVisible());
    EXPECT_EQ(count->text(), QStringLiteral("2 unaccounted of 3 people inside, 1 accounted"));
    EXPECT_TRUE(state().startsWith(QStringLiteral("3 people in 5 zone rows, 2 unaccounted, ")))
        << state().toStdString();
    // The unaccounted only: each unaccounted person once, at their latest zone; Person 01's yard
    // row is no one inside.
    child<QCheckBox>("unaccounted_only")->setChecked(true);
    EXPECT_THAT(gridRows(), ElementsAre("Person 02 Plant Red-Circle", "Person 03 Plant Red-Circle"));
    child<QCheckBox>("unaccounted_only")->setChecked(false);
    ASSERT_EQ(model()->rowCount(), 5);
    // "out" ticked too: one more row, the same people.
    setTicks(true, true, true);
    click("update_report");
    ASSERT_EQ(model()->rowCount(), 6);
    EXPECT_TRUE(state().startsWith(QStringLiteral("3 people in 6 zone rows, 2 unaccounted, ")))
        << state().toStdString();
    // Each person once: the rows are the people, the count is the same.
    setTicks(true, false, true);
    child<QCheckBox>("per_person")->setChecked(true);
    click("update_report");
    ASSERT_EQ(model()->rowCount(), 3);
    EXPECT_TRUE(state().startsWith(QStringLiteral("3 people in 3 zone rows, 2 unaccounted, ")))
        << state().toStdString();
    EXPECT_EQ(count->text(), QStringLiteral("2 unaccounted of 3 people inside, 1 accounted"));
    // The roll call's CSV is of the same people.
    const std::string csv = savedCsv();
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4) << csv; // the header and 3 people
    EXPECT_EQ(std::count(csv.begin(), csv.end(), ','), 28) << csv; // 8 fields a record
    EXPECT_FALSE(testing::contains(csv, "Person 01")) << csv;

    // A failed run: the count stays beside the stale text, the zone tree and count go grey.
    server_->setFault("events/search=status:503");
    click("update_report");
    EXPECT_TRUE(state().startsWith(QStringLiteral("STALE: the list of "))) << state().toStdString();
    EXPECT_TRUE(state().contains(QStringLiteral(", 3 people in 3 zone rows, 2 unaccounted) is shown; ")))
        << state().toStdString();
    auto* tree = child<QTreeWidget>("zone_counts");
    ASSERT_GT(tree->topLevelItemCount(), 0);
    EXPECT_EQ(tree->topLevelItem(0)->foreground(1).color(), QColor(Qt::gray));
    EXPECT_TRUE(count->styleSheet().contains(QStringLiteral("gray")));
    server_->clearFaults();
    click("update_report");
    EXPECT_NE(tree->topLevelItem(0)->foreground(1).color(), QColor(Qt::gray));
    EXPECT_FALSE(count->styleSheet().contains(QStringLiteral("gray")));

    // End muster: the line and the large count no longer speak of the unaccounted.
    dialogs_->answerNext(true);
    click("end_muster");
    EXPECT_FALSE(state().contains(QStringLiteral("unaccounted"))) << state().toStdString();
    EXPECT_FALSE(count->isVisible());
}

// The unaccounted only lists each person the count calls unaccounted, at their latest punch,
// whatever clock types the grid shows: Person 02 counts at the yard with only "in" ticked.
TEST_F(LiveBoardTest, TheUnaccountedOnlyListsEveryoneTheCountCallsUnaccounted) {
    server_ = testing::serveAndStoreSite(crowdSite(3));
    punchAnaAndPersonOne();
    punch("102", 4, 20); // Person 02 counts at the yard
    open();
    setTicks(true, false, false);
    click("update_report");
    click("start_muster");
    auto* count = child<QLabel>("muster_count");
    EXPECT_EQ(count->text(), QStringLiteral("3 unaccounted of 3 people inside, 0 accounted"));
    auto* unaccounted = child<QCheckBox>("unaccounted_only");
    unaccounted->setChecked(true);
    const auto threeInside = ElementsAre("Person 03 Plant Red-Circle", "Person 02 Yard Purple-Circle",
                                         "Ana Puig Yard Red-Circle");
    EXPECT_THAT(gridRows(), threeInside);
    // Only "out" ticked: no row of anyone inside, the same three people.
    setTicks(false, true, false);
    click("update_report");
    EXPECT_THAT(gridRows(), threeInside);
    EXPECT_TRUE(state().startsWith(QStringLiteral("3 people in 1 zone row, 3 unaccounted, ")))
        << state().toStdString();
    // Ticked from that list, Person 02 leaves it; the next person takes the current line.
    grid()->setFocus();
    grid()->setCurrentIndex(model()->index(lineOf(QStringLiteral("Person 02")), NameColumn));
    QTest::keyClick(grid(), Qt::Key_Space);
    EXPECT_THAT(gridRows(), ElementsAre("Person 03 Plant Red-Circle", "Ana Puig Yard Red-Circle"));
    EXPECT_EQ(grid()->currentIndex().row(), lineOf(QStringLiteral("Ana Puig")));
    EXPECT_EQ(count->text(), QStringLiteral("2 unaccounted of 3 people inside, 1 accounted"));
    unaccounted->setChecked(false);
    EXPECT_THAT(gridRows(), ElementsAre("Person 01 Plant Green-Circle"));
    // The Plant alone: one person inside, one row, said in the singular.
    auto* zone = child<QComboBox>("zone");
    zone->setCurrentIndex(zone->findText(QStringLiteral("Plant")));
    click("update_report");
    EXPECT_TRUE(state().startsWith(QStringLiteral("1 person in 1 zone row, 1 unaccounted, ")))
        << state().toStdString();
    EXPECT_EQ(count->text(), QStringLiteral("1 unaccounted of 1 person inside, 1 accounted"));
}

// Live switched on over a list already shown highlights what changed since that list.
TEST_F(LiveBoardTest, TheFirstLiveListOverAShownListHighlightsWhatChanged) {
    storeSite();
    open();
    click("update_report"); // Ana in Plant, bruno in Offices
    ASSERT_EQ(model()->rowCount(), 2);
    punch("4", 1); // Carla comes back
    ASSERT_TRUE(refreshAfter([this] { child<QCheckBox>("live_switch")->setChecked(true); }));
    ASSERT_EQ(model()->rowCount(), 3);
    EXPECT_TRUE(highlighted(QStringLiteral("Carla Serra")));
    EXPECT_FALSE(highlighted(QStringLiteral("Ana Puig")));
    EXPECT_FALSE(highlighted(QStringLiteral("bruno Vidal")));
    child<QCheckBox>("live_switch")->setChecked(false);
}

// Ana, Àlex, Alex, bea and Zoe at the main entrance, Zoe in the yard.
std::string namesSite() {
    std::string users;
    std::string events;
    const std::vector<std::pair<const char*, int>> people = {
        {"Zoe Vidal", 3}, {"\xc3\x80lex Pou", 1}, {"bea Roca", 1}, {"Alex Puig", 1}};
    for (std::size_t i = 0; i < people.size(); ++i) {
        const std::string id = std::to_string(11 + i);
        users += std::string(i > 0 ? ", " : "") + R"({"user_id": ")" + id + R"(", "name": ")" +
                 people[i].first + R"(", "user_group_id": "1"})";
        events += std::string(i > 0 ? ", " : "") + R"({"datetime": ")" + hoursAgo(1) +
                  R"(", "device_id": "541531001", "user_id": ")" + id +
                  R"(", "event_type_id": 4865, "tna_key": )" + std::to_string(people[i].second) +
                  "}";
    }
    return R"({"now": ")" + hoursAgo(0) + R"(",
  "user_groups": [{"id": "1", "name": "Production"}],
  "users": [)" + users + R"(],
  "zones": ["Plant", "Yard"],
  "devices": [
    {"id": "541531001", "name": "Main Entrance", "device_type_id": {"id": 8, "name": "BioStation 2"},
     "keys": {"1": {"clock": "in", "zone": "Plant"}, "3": {"clock": "in", "zone": "Yard"}}}],
  "events": [)" + events + "]}";
}

TEST_F(LiveBoardTest, FindSortAndFilterByKeyboardKeptThroughRefreshesAndARestart) {
    server_ = testing::serveAndStoreSite(namesSite());
    open();
    click("update_report");
    ASSERT_EQ(model()->rowCount(), 4);
    const auto names = [this] {
        std::vector<std::string> shown;
        for (int line = 0; line < model()->rowCount(); ++line) {
            shown.push_back(model()->index(line, NameColumn).data().toString().toStdString());
        }
        return shown;
    };
    // "Sort by" from the keyboard: Name, in the operator's language ("Àlex" beside "Alex").
    auto* sortBy = child<QComboBox>("sort_by");
    sortBy->setFocus();
    QTest::keyClick(sortBy, Qt::Key_Down);
    EXPECT_EQ(sortBy->currentText(), QStringLiteral("Name"));
    EXPECT_THAT(names(), ElementsAre("\xc3\x80lex Pou", "Alex Puig", "bea Roca", "Zoe Vidal"));
    EXPECT_EQ(grid()->horizontalHeader()->sortIndicatorSection(), NameColumn);
    // The header's sorting says the same.
    QTest::mouseClick(grid()->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(grid()->horizontalHeader()->sectionViewportPosition(NameColumn) + 5, 5));
    EXPECT_THAT(names(), ElementsAre("Zoe Vidal", "bea Roca", "Alex Puig", "\xc3\x80lex Pou"));
    QTest::keyClick(sortBy, Qt::Key_Down); // User Id, numerically
    EXPECT_THAT(names(), ElementsAre("Zoe Vidal", "\xc3\x80lex Pou", "bea Roca", "Alex Puig"));

    // The user id column from the View menu.
    auto* view = child<QPushButton>("view_button");
    ASSERT_NE(view->menu(), nullptr);
    QAction* userId = view->menu()->actions().value(0);
    ASSERT_NE(userId, nullptr);
    EXPECT_TRUE(grid()->isColumnHidden(UserIdColumn));
    userId->trigger();
    EXPECT_FALSE(grid()->isColumnHidden(UserIdColumn));

    // Ctrl+F finds a person by name or user id as the operator types.
    grid()->setFocus();
    QTest::keyClick(grid(), Qt::Key_F, Qt::ControlModifier);
    auto* find = child<QLineEdit>("find_person");
    EXPECT_TRUE(find->hasFocus());
    QTest::keyClicks(find, QStringLiteral("pou"));
    EXPECT_THAT(names(), ElementsAre("\xc3\x80lex Pou"));
    find->clear();
    // Without its accent too.
    QTest::keyClicks(find, QStringLiteral("ALEX"));
    EXPECT_THAT(names(), ElementsAre("\xc3\x80lex Pou", "Alex Puig"));
    find->clear();
    QTest::keyClicks(find, QStringLiteral("14"));
    EXPECT_THAT(names(), ElementsAre("Alex Puig"));
    find->clear();
    // The zone filter: the yard holds Zoe only.
    auto* zone = child<QComboBox>("zone_filter");
    zone->setCurrentIndex(zone->findText(QStringLiteral("Yard")));
    EXPECT_THAT(names(), ElementsAre("Zoe Vidal"));
    zone->setCurrentIndex(0);

    // The unaccounted only, while a muster is open; the choice stays through Live refreshes.
    auto* unaccounted = child<QCheckBox>("unaccounted_only");
    EXPECT_FALSE(unaccounted->isEnabled());
    click("start_muster");
    ASSERT_TRUE(unaccounted->isEnabled());
    grid()->setFocus();
    grid()->setCurrentIndex(model()->index(0, NameColumn)); // Zoe
    QTest::keyClick(grid(), Qt::Key_Space);
    unaccounted->setChecked(true);
    EXPECT_THAT(names(), ElementsAre("\xc3\x80lex Pou", "bea Roca", "Alex Puig"));
    ASSERT_TRUE(refreshAfter([this] { child<QCheckBox>("live_switch")->setChecked(true); }));
    ASSERT_TRUE(refresh());
    EXPECT_THAT(names(), ElementsAre("\xc3\x80lex Pou", "bea Roca", "Alex Puig"));
    EXPECT_EQ(sortBy->currentText(), QStringLiteral("User Id"));
    // The caption counts the Live list's rows.
    EXPECT_EQ(child<QPushButton>("update_report")->text(), QStringLiteral("&Upd.Rep. (#4)"));
    child<QCheckBox>("live_switch")->setChecked(false);

    // A restart with the muster open shows its list at once, Zoe still ticked.
    EXPECT_TRUE(window_->close());
    window_.reset();
    open();
    ASSERT_TRUE(window_->musterOpen());
    ASSERT_EQ(model()->rowCount(), 4);
    EXPECT_EQ(model()->index(lineOf(QStringLiteral("Zoe Vidal")), MarkColumn)
                  .data(Qt::CheckStateRole)
                  .toInt(),
              Qt::Checked);
    EXPECT_TRUE(state().startsWith(QStringLiteral("4 people in 4 zone rows, 3 unaccounted, ")))
        << state().toStdString();
    EXPECT_TRUE(dialogs_->shown().empty());
}

TEST_F(LiveBoardTest, ExportToPdfPrintsTheListShownWithItsMomentUnlessAskedToReadAgain) {
    storeSite();
    open();
    click("update_report"); // Ana in Plant, bruno in Offices
    punch("4", 1);          // Carla comes back: not in the list shown
    const QString pdf = QString::fromStdString((config_.folder() / "report.pdf").string());
    const auto printed = [this, &pdf](bool shown_list) {
        dialogs_->answerNext(shown_list);
        std::string all;
        for (const std::string& page : printedPages("pdf_report", pdf)) {
            all += page;
        }
        return all;
    };
    const std::string shown = printed(true);
    EXPECT_TRUE(testing::contains(shown, "Ana Puig")) << shown;
    EXPECT_FALSE(testing::contains(shown, "Carla Serra")) << shown;
    const std::string asOf =
        state().section(QStringLiteral(", as of "), 1).left(19).toStdString();
    EXPECT_TRUE(testing::contains(shown, "list of " + asOf)) << shown;
    ASSERT_FALSE(dialogs_->shown().empty());
    EXPECT_EQ(dialogs_->shown().back().kind, ScriptedDialogs::Kind::Question);
    // Asked to read again: the server's list of now, Carla in it.
    const std::string again = printed(false);
    EXPECT_TRUE(testing::contains(again, "Carla Serra")) << again;
    EXPECT_FALSE(testing::contains(again, "list of ")) << again;
}

TEST_F(MainWindowTest, ThePanelsImagesCarryTheirCaptionsUnderThem) {
    storeSite();
    open();
    const std::pair<const char*, const char*> images[] = {{"connection_button", "Connection"},
                                                          {"settings_button", "Settings"},
                                                          {"application_page_button", "Report"}};
    for (const auto& [name, caption] : images) {
        auto* image = onPanel<QToolButton>(name);
        EXPECT_EQ(image->text(), QString::fromUtf8(caption)) << name;
        EXPECT_EQ(image->toolButtonStyle(), Qt::ToolButtonTextUnderIcon) << name;
        // The whole caption fits under the image.
        EXPECT_GE(image->width(), image->fontMetrics().horizontalAdvance(image->text())) << name;
    }
    // A flat image stands raised while it has the focus, so the focus shows.
    auto* settings = onPanel<QToolButton>("settings_button");
    EXPECT_TRUE(settings->autoRaise());
    window_->activateWindow();
    settings->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(QTest::qWaitFor([settings] { return !settings->autoRaise(); }));
    child<QWidget>("grid")->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(QTest::qWaitFor([settings] { return settings->autoRaise(); }));
}

TEST_F(MainWindowTest, EscapeLeavesTheSettingsPage) {
    storeSite();
    open();
    ASSERT_EQ(page(), QStringLiteral("report_page"));
    clickPanel("application_button");
    ASSERT_EQ(page(), QStringLiteral("application_page"));
    QTest::keyClick(child<QTabWidget>("application_tabs"), Qt::Key_Escape);
    EXPECT_EQ(page(), QStringLiteral("report_page"));
}


// The real boxes: errors with the critical icon under the program's name, questions with the
// question icon and the default the caller chose.
TEST(MessageBoxes, ErrorsAreCriticalAndTitledQuillmereQuestionsTakeTheirDefault) {
    struct Seen {
        // The defaults differ from every expected value, so a box that was not seen fails the
        // checks.
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QMessageBox::StandardButton preset = QMessageBox::NoButton;
    };
    // Looks at the next box once it is open, then closes it with Escape.
    const auto look = [](Seen& seen) {
        // On the heap because look() returns before the timer fires. It deletes itself once it has
        // seen a box, with deleteLater since it is still inside its own signal.
        auto* poll = new QTimer;
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [poll, &seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            poll->stop();
            poll->deleteLater();
            seen.icon = box->icon();
            seen.title = box->windowTitle();
            // The box knows its default as a button object, and standardButton() turns it into the
            // Yes or No that can be compared.
            seen.preset = box->standardButton(box->defaultButton());
            box->reject();
        });
        poll->start();
    };
    MessageBoxDialogs boxes;
    Seen error;
    look(error);
    boxes.error(nullptr, QStringLiteral("--> ERROR: x"));
    EXPECT_EQ(error.icon, QMessageBox::Critical);
    EXPECT_EQ(error.title, QStringLiteral("Quillmere"));
    // Each answer gets a new record and its own look, since a look ends with the first box it
    // sees. The record is written by reference and outlives the box, which has closed when
    // question() returns.
    for (DefaultAnswer preset : {DefaultAnswer::Yes, DefaultAnswer::No}) {
        Seen question;
        look(question);
        boxes.question(nullptr, QStringLiteral("Paste"), QStringLiteral("Sure?"), preset);
        EXPECT_EQ(question.icon, QMessageBox::Question);
        EXPECT_EQ(question.title, QStringLiteral("Paste"));
        EXPECT_EQ(question.preset,
                  preset == DefaultAnswer::Yes ? QMessageBox::Yes : QMessageBox::No);
    }
}

// The bottom panel alone, over a page control of its own.
class BottomPanelTest : public ::testing::Test {
protected:
    void start(HelpMode mode, const char* help) {
        if (help != nullptr) {
            SettingsStore::setString(settingsFolder(), "help", help);
        }
        for (QWidget* p : {config_, settings_, report_}) {
            pages_.addWidget(p);
        }
        panel_.setUrlOpener([this](const QUrl& url) {
            opened_.push_back(url.toString().toStdString());
            return true;
        });
        panel_.initialize(&pages_, config_, settings_, nullptr, nullptr, report_, mode);
    }
    std::vector<std::string> menu() {
        std::vector<std::string> items;
        for (QAction* action : panel_.helpMenu()->actions()) {
            items.push_back(action->text().toStdString());
        }
        return items;
    }

    testing::TempConfigDir config_dir_;
    QStackedWidget pages_;
    QWidget* config_ = new QWidget;
    QWidget* settings_ = new QWidget;
    QWidget* report_ = new QWidget;
    BottomPanel panel_;
    std::vector<std::string> opened_;
};

TEST_F(BottomPanelTest, SingleHelpTakesTheMembersWithoutLanguageAndOpensOnlyWebAndFileLinks) {
    start(HelpMode::helpSingle,
          R"json([{"name_": "Manual", "url_": "https://example.com/manual"},
              {"name_ENG": "English only", "url_ENG": "https://example.com/en"},
              {"name_": "No link"},
              {"name_": "Script", "url_": "javascript:alert(1)"},
              {"name_": "Local", "url_": "/usr/share/doc/quillmere/help.html"}])json");
    EXPECT_THAT(menu(), ElementsAre("Manual", "Script", "Local"));
    EXPECT_TRUE(panel_.languageBox()->isHidden());
    EXPECT_FALSE(panel_.helpButton()->isHidden());
    for (QAction* action : panel_.helpMenu()->actions()) {
        action->trigger();
    }
    EXPECT_THAT(opened_, ElementsAre("https://example.com/manual",
                                     "file:///usr/share/doc/quillmere/help.html"));
}

TEST_F(BottomPanelTest, MultiLanguageSelectsTheStoredLanguageOrEnglishAndStoresAChange) {
    SettingsStore::setString(settingsFolder(), "language", "FRA");
    start(HelpMode::helpMultiLanguage,
          R"([{"name_ENG": "Manual", "url_ENG": "https://example.com/en",
               "name_CAT": "Manual CAT", "url_CAT": "https://example.com/ca"}])");
    EXPECT_EQ(panel_.languageBox()->currentText(), QStringLiteral("ENG"));
    EXPECT_FALSE(panel_.languageBox()->isHidden());
    EXPECT_THAT(menu(), ElementsAre("Manual"));
    panel_.languageBox()->setCurrentText(QStringLiteral("CAT"));
    EXPECT_EQ(SettingsStore::getString(settingsFolder(), "language"), "CAT");
    EXPECT_THAT(menu(), ElementsAre("Manual CAT"));
}

TEST_F(BottomPanelTest, MissingOrMalformedHelpHidesTheHelpImageAndTheLanguages) {
    for (const char* help : {static_cast<const char*>(nullptr), "{\"name_\": \"x\"}", "[oops"}) {
        BottomPanel panel;
        if (help != nullptr) {
            SettingsStore::setString(settingsFolder(), "help", help);
        }
        panel.initialize(&pages_, config_, settings_, nullptr, nullptr, report_,
                         HelpMode::helpMultiLanguage);
        EXPECT_TRUE(panel.helpButton()->isHidden()) << (help ? help : "none");
        EXPECT_TRUE(panel.languageBox()->isHidden()) << (help ? help : "none");
        EXPECT_TRUE(panel.helpMenu()->actions().isEmpty());
    }
}

} // namespace
} // namespace quillmere
