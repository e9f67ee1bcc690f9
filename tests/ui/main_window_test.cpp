// The main window driven by objectName against the BioStar 2 simulator: first start, a stored
// connection opening the report page, the bottom panel on each page, a grid run, a failing run,
// no clock type ticked, the report header.

#include "../settings/temp_config.h"
#include "../support/hostile_server.h"
#include "attendance/ui/attendance_grid.h"
#include "base/text.h"
#include "base/time.h"
#include "bs2sim/server.h"
#include "bs2sim/site_settings.h"
#include "settings/password_codec.h"
#include "settings/registry.h"
#include "shell/ui/bottom_panel.h"
#include "shell/ui/main_window.h"
#include "widgets/dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillmere {
namespace {

using ::testing::ElementsAre;

// "yyyy-mm-ddThh:nn:ssZ", `hours` before now.
std::string hoursAgo(int hours) {
    return QDateTime::currentDateTimeUtc()
        .addSecs(-3600 * hours)
        .toString(Qt::ISODate)
        .toStdString();
}

// Main Entrance: key 1 "in" and key 2 "out" in Plant; Greenhouse: no key "count" in Offices.
// Ana is in, Carla went out again, bruno counted at the greenhouse.
std::string site() {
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
    void storeSite() {
        server_ = std::make_unique<bs2sim::Server>(bs2sim::loadFixtureText(site()));
        const int port = server_->start();
        std::vector<SettingChange> changes;
        server_->readSite([&](const bs2sim::Site& s) {
            for (SettingValue& value : bs2sim::siteSettings(s, {false, "127.0.0.1", port})) {
                changes.push_back({std::move(value), false});
            }
        });
        TAPIRegistry registry(settingsFolder(), true);
        registry.Apply(changes);
        registry.WriteString(
            "bs2-password",
            EncodeStoredPassword("admin", utf16ToUtf8(TCrypt::DefaultPasswordSecurityString())));
    }

    void open() {
        window_ = std::make_unique<TFMain>();
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    template <typename T> T* child(const char* name) {
        T* found = window_->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString page() { return child<QStackedWidget>("TC")->currentWidget()->objectName(); }
    void click(const char* name) {
        QTest::mouseClick(child<QAbstractButton>(name), Qt::LeftButton);
    }
    // A control of the bottom panel (the report title has an imgAplicacio of its own).
    template <typename T = QAbstractButton> T* onPanel(const char* name) {
        T* found =
            child<TFAppBottomPanel>("FAppBottomPanel")->findChild<T*>(QString::fromUtf8(name));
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
        const QAbstractItemModel* model = child<QTableView>("sg_ar")->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            rows.push_back(
                QString(
                    model->index(r, sc_le_name).data().toString() + u' ' +
                    model->index(r, sc_le_zone).data().toString() + u' ' +
                    model->index(r, gc_le_ICO).data(TAttendanceGridModel::ImageNameRole).toString())
                    .toStdString());
        }
        return rows;
    }
    // The bottom panel: "name" for a shown control, "name~" for a shown, faded one.
    std::vector<std::string> panel() {
        std::vector<std::string> shown;
        for (const char* name :
             {"Btn_AccesAplicacio", "imgConfig", "imgSettings", "imgTest", "imgUserIdChange",
              "imgAplicacio", "btnRefresh_A", "btnRefresh_B"}) {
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
    std::unique_ptr<TFMain> window_;
};

TEST_F(MainWindowTest, FirstStartWithAnEmptyStoreStaysOnTheConfigurationPage) {
    open();
    EXPECT_EQ(page(), QStringLiteral("TI_config"));
    EXPECT_FALSE(child<TFAppBottomPanel>("FAppBottomPanel")->isVisible());
    EXPECT_FALSE(child<QPushButton>("Btn_AccesAplicacio")->isEnabled());
    EXPECT_TRUE(child<QCheckBox>("show_clock_type_in")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("show_clock_type_out")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("show_clock_type_count")->isChecked());
    EXPECT_EQ(TFMain::CheckedClockTypes(child<QWidget>("r_show_clock_type")),
              QStringLiteral("\"in\",\"count\""));
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Quillmere - Biostar2 (V.2.1.0)"));
    EXPECT_TRUE(dialogs_->shown().empty());
}

TEST_F(MainWindowTest, StoredConnectionOpensTheReportPageAndThePanelFollowsThePage) {
    storeSite();
    open();
    EXPECT_EQ(page(), QStringLiteral("TI_Report"));
    auto* zones = child<QComboBox>("cb_zones");
    ASSERT_EQ(zones->count(), 3);
    EXPECT_EQ(zones->itemText(0), QStringLiteral("All Zones"));
    EXPECT_EQ(zones->itemText(2), QStringLiteral("Plant"));
    EXPECT_THAT(panel(), ElementsAre("imgConfig~", "imgSettings", "imgAplicacio~"));

    clickPanel("imgSettings");
    EXPECT_EQ(page(), QStringLiteral("TI_aplicacio"));
    EXPECT_THAT(panel(), ElementsAre("imgConfig", "imgSettings~", "imgAplicacio", "btnRefresh_A"));

    clickPanel("imgConfig");
    EXPECT_EQ(page(), QStringLiteral("TI_config"));
    EXPECT_THAT(panel(), ::testing::IsEmpty()); // the panel is hidden on the settings view
    EXPECT_TRUE(!onPanel("Btn_AccesAplicacio")->isHidden());

    clickPanel("Btn_AccesAplicacio");
    EXPECT_EQ(page(), QStringLiteral("TI_aplicacio"));
    clickPanel("imgAplicacio");
    EXPECT_EQ(page(), QStringLiteral("TI_Report"));
    zones->setCurrentIndex(2);
    EXPECT_EQ(TAPIRegistry(settingsFolder(), true).ReadInteger("zone_list_selected"), 2);
    // The title's own image leads back to the connection.
    QTest::mouseClick(
        child<QWidget>("TI_Report")->findChild<QToolButton*>(QStringLiteral("imgAplicacio")),
        Qt::LeftButton);
    EXPECT_EQ(page(), QStringLiteral("TI_config"));
    EXPECT_TRUE(dialogs_->shown().empty());
}

TEST_F(MainWindowTest, NoStoredZoneListSaysSoAndOpensTheSettingsPageWhichCreatesIt) {
    storeSite();
    TAPIRegistry(settingsFolder(), true).DeleteValue("json_zones");
    open();
    EXPECT_THAT(shownTexts(), ElementsAre("--> ERROR: No \"ZONE\" Exits"));
    EXPECT_EQ(page(), QStringLiteral("TI_aplicacio"));
    EXPECT_EQ(TAPIRegistry(settingsFolder(), true).ReadString("json_zones"), "{\"zones\":[]}");
    clickPanel("imgAplicacio");
    EXPECT_EQ(page(), QStringLiteral("TI_Report"));
    EXPECT_EQ(child<QComboBox>("cb_zones")->count(), 1); // All Zones
    EXPECT_EQ(shownTexts().size(), 1u);
}

TEST_F(MainWindowTest, GridRunShowsTheRowsWithTheirCirclesAndTheCountInTheCaption) {
    storeSite();
    open();
    auto* grid = child<QTableView>("sg_ar");
    EXPECT_TRUE(grid->isColumnHidden(sc_le_userid));
    EXPECT_TRUE(grid->isColumnHidden(sc_le_event));
    EXPECT_EQ(grid->columnWidth(sc_le_name), 200);
    EXPECT_EQ(grid->columnWidth(gc_le_ICO), 25);

    click("b_update_report"); // default ticks: Carla's "out" hides her
    EXPECT_EQ(child<QPushButton>("b_update_report")->text(), QStringLiteral("Upd.Rep. (#2)"));
    EXPECT_THAT(gridRows(),
                ElementsAre("bruno Vidal Offices Purple-Circle", "Ana Puig Plant Red-Circle"));

    setTicks(true, true, true);
    EXPECT_TRUE(TAPIRegistry(settingsFolder(), true).ReadBool("show_clock_type_out"));
    click("b_update_report_by_group");
    EXPECT_EQ(child<QPushButton>("b_update_report_by_group")->text(),
              QStringLiteral("Upd.Rep. by Grp (#3)"));
    EXPECT_EQ(child<QPushButton>("b_update_report")->text(), QStringLiteral("Upd.Rep. (#2)"));
    EXPECT_THAT(gridRows(),
                ElementsAre("bruno Vidal Offices Purple-Circle", "Ana Puig Plant Red-Circle",
                            "Carla Serra Plant Green-Circle"));

    child<QComboBox>("cb_zones")->setCurrentIndex(2); // Plant
    click("b_update_report");
    EXPECT_EQ(child<QPushButton>("b_update_report")->text(), QStringLiteral("Upd.Rep. (#2)"));
    EXPECT_THAT(gridRows(),
                ElementsAre("Ana Puig Plant Red-Circle", "Carla Serra Plant Green-Circle"));
    EXPECT_TRUE(dialogs_->shown().empty());
    EXPECT_FALSE(window_->reportRunning());
    EXPECT_TRUE(child<QWidget>("r_report")->isEnabled());
}

TEST_F(MainWindowTest, RowsThatCouldNotBeReadStandBesideTheCount) {
    storeSite();
    // A server whose one device sends two rows that cannot be read beside a good one.
    testing::HostileServer hostile;
    const std::string recent = formatUtc(
        std::chrono::time_point_cast<Moment::duration>(std::chrono::system_clock::now()) -
        std::chrono::hours(1));
    hostile.on("events/search", [&](int, const std::string&) {
        return testing::HostileReply{
            200, testing::eventReply(testing::eventRow(9999999999LL, recent, 1) + "," +
                                     testing::eventRow(11, recent, 2) + "," +
                                     testing::eventRow(12, "no date", 3))};
    });
    {
        TAPIRegistry registry(settingsFolder(), true);
        // The settings page writes the URL from the address fields again when it opens.
        registry.WriteString("bs2-api-url", hostile.apiUrl());
        registry.WriteString("bs2-api-port", std::to_string(hostile.port()));
        registry.WriteBool("device_1", true);
        registry.WriteString("1_tnakey_1_url", "in");
        registry.WriteString("1_tnakey_1_location_id", "Plant");
    }
    open();
    click("b_update_report");
    EXPECT_EQ(child<QPushButton>("b_update_report")->text(),
              QStringLiteral("Upd.Rep. (#1, 2 skipped)"));
    EXPECT_THAT(gridRows(), ElementsAre("User 2 Plant Red-Circle"));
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
            if (preview == nullptr || preview->objectName() != QStringLiteral("ReportPreview")) {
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
    EXPECT_EQ(previewPages("b_pdf_report"), 2);
    // By group: Production heads the first page, Plant still starts a page of its own.
    EXPECT_EQ(previewPages("b_pdf_report_by_group"), 2);
    setTicks(false, true, false); // Carla's "out" only
    EXPECT_EQ(previewPages("b_pdf_report"), 1);
    EXPECT_TRUE(dialogs_->shown().empty());
    EXPECT_EQ(child<QPushButton>("b_update_report")->text(), QStringLiteral("Update Report"));
    EXPECT_FALSE(window_->reportRunning());
}

TEST(CircleImages, AreOurOwn48PixelCirclesInTheirColours) {
    struct Case {
        const char* clock;
        const char* name;
        QColor colour;
    };
    for (const Case& c : {Case{"in", "Red-Circle", Qt::red}, Case{"out", "Green-Circle", Qt::green},
                          Case{"count", "Purple-Circle", QColor(128, 0, 128)}}) {
        EXPECT_EQ(circleImageName(c.clock), QString::fromUtf8(c.name));
        const QImage image = circleImage(QString::fromUtf8(c.name)).toImage();
        ASSERT_EQ(image.size(), QSize(48, 48)) << c.name;
        const QColor centre = image.pixelColor(24, 24);
        EXPECT_NEAR(centre.hueF(), c.colour.hueF(), 0.06) << c.name;
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << c.name; // round, not square
    }
}

TEST_F(MainWindowTest, FailingRunShowsOneMessageAndLeavesTheGrid) {
    storeSite();
    open();
    click("b_update_report");
    ASSERT_EQ(gridRows().size(), 2u);
    server_->setFault("events/search=status:503");
    click("b_update_report");
    EXPECT_THAT(shownTexts(), ElementsAre("--> ERROR: PDF Report: HTTPProtocolError:503"));
    EXPECT_EQ(child<QPushButton>("b_update_report")->text(), QStringLiteral("Upd.Rep. (#2)"));
    EXPECT_EQ(gridRows().size(), 2u);
    EXPECT_TRUE(child<QWidget>("r_report")->isEnabled());
}

TEST_F(MainWindowTest, NoClockTypeTickedMakesEveryReportButtonDoNothing) {
    storeSite();
    open();
    setTicks(false, false, false);
    EXPECT_EQ(TFMain::CheckedClockTypes(child<QWidget>("r_show_clock_type")), QStringLiteral(""));
    server_->clearRequests();
    for (const char* button :
         {"b_update_report", "b_update_report_by_group", "b_pdf_report", "b_pdf_report_by_group"}) {
        click(button);
    }
    EXPECT_TRUE(server_->requests().empty());
    EXPECT_TRUE(dialogs_->shown().empty());
    EXPECT_EQ(child<QPushButton>("b_update_report")->text(), QStringLiteral("Update Report"));
    EXPECT_EQ(child<QPushButton>("b_update_report_by_group")->text(),
              QStringLiteral("Update Report by Group"));
}

TEST_F(MainWindowTest, ReportHeaderIsShownOnTheSettingsPageAndStoredOnEveryChange) {
    storeSite();
    open();
    clickPanel("imgSettings");
    auto* header = child<QLineEdit>("E_ReportHeader");
    EXPECT_EQ(header->text(), QStringLiteral("LIST OF EMPLOYEES IN THE COMPANY"));
    EXPECT_EQ(TAPIRegistry(settingsFolder(), true).ReadString("E_ReportHeader"), "");
    header->selectAll();
    QTest::keyClicks(header, QStringLiteral("Ab"));
    EXPECT_EQ(TAPIRegistry(settingsFolder(), true).ReadString("E_ReportHeader"), "Ab");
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
        buttonsEnabledMeanwhile = child<QWidget>("r_report")->isEnabled();
        panelEnabledMeanwhile = child<QWidget>("FAppBottomPanel")->isEnabled();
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
    click("b_update_report");
    EXPECT_TRUE(runningMeanwhile);
    EXPECT_FALSE(buttonsEnabledMeanwhile);
    EXPECT_FALSE(panelEnabledMeanwhile);
    EXPECT_FALSE(closedMeanwhile);
    EXPECT_NE(window_->gAPI(), nullptr);
    EXPECT_TRUE(label.startsWith(QStringLiteral("Reading device "))) << label.toStdString();
    EXPECT_EQ(child<QPushButton>("b_update_report")->text(), QStringLiteral("Update Report"));
    EXPECT_TRUE(gridRows().empty());
    EXPECT_TRUE(dialogs_->shown().empty());
    EXPECT_TRUE(child<QWidget>("r_report")->isEnabled());
    EXPECT_TRUE(child<QWidget>("FAppBottomPanel")->isEnabled());
}

TEST_F(MainWindowTest, LeavingTheZonesTabRefreshesTheTabsAndOtherChangesDoNot) {
    storeSite();
    open();
    int refreshes = 0;
    window_->setZonesRefresh([&refreshes] { ++refreshes; });
    clickPanel("imgSettings");
    EXPECT_EQ(refreshes, 1);
    auto* tabs = child<QTabWidget>("TC_aplicacio");
    tabs->setCurrentIndex(1); // header -> devices
    EXPECT_EQ(refreshes, 1);
    tabs->setCurrentIndex(2); // devices -> zones
    EXPECT_EQ(refreshes, 1);
    tabs->setCurrentIndex(0); // zones -> header
    EXPECT_EQ(refreshes, 2);
}

TEST_F(MainWindowTest, GridStaysCentredAndTheGeometryIsStoredOnClose) {
    storeSite();
    open();
    window_->resize(900, 640);
    QTest::qWait(20);
    auto* grid = child<QTableView>("sg_ar");
    auto* pages = child<QStackedWidget>("TC");
    EXPECT_EQ(grid->width(), 650);
    const int left = grid->mapTo(pages, QPoint(0, 0)).x();
    EXPECT_EQ(left, (pages->width() - 650) / 2);
    window_->close();
    TAPIRegistry registry(settingsFolder(), true);
    EXPECT_EQ(registry.ReadInteger("Width"), 900);
    EXPECT_EQ(registry.ReadInteger("Height"), 640);
    EXPECT_EQ(registry.ReadInteger("WindowState"), 0);
}

// The bottom panel alone, over a page control of its own.
class BottomPanelTest : public ::testing::Test {
protected:
    void start(TFHelp mode, const char* help) {
        if (help != nullptr) {
            TAPIRegistry::SetString(settingsFolder(), "help", help);
        }
        for (QWidget* p : {config_, settings_, report_}) {
            pages_.addWidget(p);
        }
        panel_.setUrlOpener([this](const QUrl& url) {
            opened_.push_back(url.toString().toStdString());
            return true;
        });
        panel_.Inicialitzar(&pages_, config_, settings_, nullptr, nullptr, report_, mode);
    }
    std::vector<std::string> menu() {
        std::vector<std::string> items;
        for (QAction* action : panel_.PUpMnu_help()->actions()) {
            items.push_back(action->text().toStdString());
        }
        return items;
    }

    testing::TempConfigDir config_dir_;
    QStackedWidget pages_;
    QWidget* config_ = new QWidget;
    QWidget* settings_ = new QWidget;
    QWidget* report_ = new QWidget;
    TFAppBottomPanel panel_;
    std::vector<std::string> opened_;
};

TEST_F(BottomPanelTest, SingleHelpTakesTheMembersWithoutLanguageAndOpensOnlyWebAndFileLinks) {
    start(TFHelp::helpSingle,
          R"json([{"name_": "Manual", "url_": "https://example.com/manual"},
              {"name_ENG": "English only", "url_ENG": "https://example.com/en"},
              {"name_": "No link"},
              {"name_": "Script", "url_": "javascript:alert(1)"},
              {"name_": "Local", "url_": "/usr/share/doc/quillmere/help.html"}])json");
    EXPECT_THAT(menu(), ElementsAre("Manual", "Script", "Local"));
    EXPECT_TRUE(panel_.CB_Language()->isHidden());
    EXPECT_FALSE(panel_.imgHelp()->isHidden());
    for (QAction* action : panel_.PUpMnu_help()->actions()) {
        action->trigger();
    }
    EXPECT_THAT(opened_, ElementsAre("https://example.com/manual",
                                     "file:///usr/share/doc/quillmere/help.html"));
}

TEST_F(BottomPanelTest, MultiLanguageSelectsTheStoredLanguageOrEnglishAndStoresAChange) {
    TAPIRegistry::SetString(settingsFolder(), "language", "FRA");
    start(TFHelp::helpMultiLanguage,
          R"([{"name_ENG": "Manual", "url_ENG": "https://example.com/en",
               "name_CAT": "Manual CAT", "url_CAT": "https://example.com/ca"}])");
    EXPECT_EQ(panel_.CB_Language()->currentText(), QStringLiteral("ENG"));
    EXPECT_FALSE(panel_.CB_Language()->isHidden());
    EXPECT_THAT(menu(), ElementsAre("Manual"));
    panel_.CB_Language()->setCurrentText(QStringLiteral("CAT"));
    EXPECT_EQ(TAPIRegistry::GetString(settingsFolder(), "language"), "CAT");
    EXPECT_THAT(menu(), ElementsAre("Manual CAT"));
}

TEST_F(BottomPanelTest, MissingOrMalformedHelpHidesTheHelpImageAndTheLanguages) {
    for (const char* help : {static_cast<const char*>(nullptr), "{\"name_\": \"x\"}", "[oops"}) {
        TFAppBottomPanel panel;
        if (help != nullptr) {
            TAPIRegistry::SetString(settingsFolder(), "help", help);
        }
        panel.Inicialitzar(&pages_, config_, settings_, nullptr, nullptr, report_,
                           TFHelp::helpMultiLanguage);
        EXPECT_TRUE(panel.imgHelp()->isHidden()) << (help ? help : "none");
        EXPECT_TRUE(panel.CB_Language()->isHidden()) << (help ? help : "none");
        EXPECT_TRUE(panel.PUpMnu_help()->actions().isEmpty());
    }
}

} // namespace
} // namespace quillmere
