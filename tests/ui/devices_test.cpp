// The devices tab against the BioStar 2 simulator: one block per shown device, the tick, the
// start date, editing a device through the T&A parameters dialog and the update the simulator
// received, Copy and Paste between two devices, the calls to the server off the interface thread,
// and the tab inside the main window.

#include "../settings/temp_config.h"
#include "../support/stored_report.h"
#include "../zones/recorded_puts.h"
#include "bs2sim/server.h"
#include "bs2sim/site_settings.h"
#include "core/attendance/report_run.h"
#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/text.h"
#include "core/biostar/biostar_client.h"
#include "core/settings/password_codec.h"
#include "core/settings/registry.h"
#include "core/zones/device_settings.h"
#include "core/zones/zone_tree.h"
#include "ui/shell/main_window.h"
#include "ui/widgets/background_call.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/qt_text.h"
#include "ui/zones/device_block.h"
#include "ui/zones/device_parameters_dialog.h"
#include "ui/zones/devices_tab.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillmere {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Main (keys "In", "Out"), a controller of type 33 and an I/O module of type 6 (hidden),
// Lobby of type 0 without keys, Old Gate disconnected, Spare of type 32.
constexpr const char* kSite = R"({
  "zones": ["Plant", "Plant#Hall", "Offices"],
  "devices": [
    {"id": "1001", "name": "Main", "device_type_id": {"id": 8, "name": "BioStation 2"},
     "tna": {"mode": "1", "required": true, "fixed_code": 1,
             "tna_keys": [{"enabled": true, "label": "In"}, {"enabled": true, "label": "Out"}]},
     "keys": {"0": {"clock": "count", "zone": "Offices"}, "1": {"clock": "in", "zone": "Plant"}}},
    {"id": "1002", "name": "CoreStation", "device_type_id": {"id": 33, "name": "CS-40"}},
    {"id": "1003", "name": "Lobby", "device_type_id": {"id": 0, "name": "BioEntry"},
     "tna": {"mode": "0", "required": false, "fixed_code": 0, "tna_keys": []}},
    {"id": "1004", "name": "Secure I/O", "device_type_id": {"id": 6, "name": "SIO2"}},
    {"id": "1005", "name": "Old Gate [OLD]", "status": 0, "device_type_id": {"id": 8, "name": "BS2"},
     "tna": {"mode": "2", "required": false, "fixed_code": 1, "tna_keys": [{"label": "In"}]}},
    {"id": "1006", "name": "Spare", "device_type_id": {"id": 32, "name": "X"},
     "tna": {"mode": "4", "required": false, "fixed_code": 3, "tna_keys": []}}
  ]
})";

// A server that lists only the keys in use, here 1, 2 and 4: "Break" is listed third but is
// key 4, and its punches carry 4. Ana punches "Break" at 10:00, Joan "In" at 08:00.
constexpr const char* kSiteWithAGap = R"({
  "now": "2026-03-01T12:00:00Z",
  "zones": ["Plant", "Canteen"],
  "users": [{"user_id": "2", "name": "Ana Puig"}, {"user_id": "3", "name": "Joan Soler"}],
  "devices": [
    {"id": "1001", "name": "Main", "device_type_id": {"id": 8, "name": "BioStation 2"},
     "tna": {"mode": "1", "required": false, "fixed_code": 1,
             "tna_keys": [{"enabled": true, "label": "In"}, {"enabled": true, "label": "Out"},
                          {"enabled": false, "label": ""}, {"enabled": true, "label": "Break"}]},
     "keys": {"1": {"clock": "in", "zone": "Plant"}, "2": {"clock": "out", "zone": "Plant"}}}],
  "events": [
    {"datetime": "2026-03-01T08:00:00Z", "device_id": "1001", "user_id": "3",
     "event_type_id": 4865, "tna_key": 1},
    {"datetime": "2026-03-01T10:00:00Z", "device_id": "1001", "user_id": "2",
     "event_type_id": 4865, "tna_key": 4}]
})";

// Acts on the next modal dialog called `name` once it is shown.
void onModal(const QString& name, std::function<void(QDialog*)> act) {
    // A modal dialog holds up the code that opens it, so the handler has to be armed before the
    // action that shows the dialog. The timer then polls every 5 ms from inside the dialog's own
    // event loop. Name and handler are captured by value, since this function has returned long
    // before the timer fires.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, name, act] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog != nullptr && dialog->objectName() == name && dialog->isVisible()) {
            // Stopped before the handler runs: the handler may enter a nested event loop, where a
            // running timer would fire again and act twice on the same dialog. It is freed with
            // deleteLater because this code runs inside the timer's own signal.
            timer->stop();
            timer->deleteLater();
            act(dialog);
        }
    });
    timer->start();
}

// A missing button ends just this helper, not the test that called it, so the dialog would then
// stay open until something else closes it.
void clickButton(QDialog* dialog, const char* name) {
    auto* button = dialog->findChild<QPushButton*>(QString::fromUtf8(name));
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

// A simulator, a settings store, a logged-in client and a shown tab for each test. SetUp connects
// them in that order: the port of the started server goes into the stored settings and the
// client's login, and the tab is filled last. Tests then act on widgets and check three results:
// the stored values, the PUT requests the simulator recorded and the message texts.
class DevicesTabTest : public ::testing::Test {
protected:
    DevicesTabTest() = default;
    // Replaces the default site and version while the members are built, because SetUp starts the
    // server from them before a test body could change anything.
    DevicesTabTest(const char* site, bs2sim::ServerVersion version)
        : server_(bs2sim::loadFixtureText(site)), version_(version) {}

    void SetUp() override {
        port_ = server_.start({.version = version_});
        std::vector<SettingChange> changes;
        // The changes are collected while the site is being read and applied after readSite has
        // returned, so the store is written in one go outside the callback.
        server_.readSite([&](const bs2sim::Site& s) {
            for (SettingValue& value : bs2sim::siteSettings(s, {false, "127.0.0.1", port_})) {
                changes.push_back({std::move(value), false});
            }
        });
        registry().apply(changes);
        // A failed login ends SetUp, and GoogleTest then skips the test body, so no test runs
        // against a client without a session.
        ASSERT_NO_THROW(api_.logIn(server_.apiUrl(), "admin", "admin", ""));
        tab_ = std::make_unique<DevicesTab>(nullptr, &api_, QStringLiteral("Devices to Punch"),
                                            "device_");
        tab_->resize(640, 400);
        // The tests click, focus and check the visibility of the tab's widgets, which needs a tab
        // that is really shown.
        tab_->show();
        upload();
        // Comes last so that the login and the first device list do not count among the requests a
        // test looks at.
        server_.clearRequests();
    }
    // A refresh as the tests need it: empty the tab, then load the list again with the zones
    // stored at that moment. The highest key is 16, which gives the T&A dialog 17 rows, keys 0 to
    // 16. Look blocks up by id again after this call and do not keep pointers to them.
    void upload() {
        tab_->clean();
        tab_->upload(mainWindowClockTypesJson(), storedZonesJson(registry()), 16, true);
    }
    SettingsStore& registry() { return registry_; }
    // The ids in the tab's own order, so comparing with ElementsAre checks the order of the blocks
    // as well as which devices are shown.
    std::vector<std::string> blockIds() {
        std::vector<std::string> ids;
        for (DeviceBlock* block : tab_->blocks()) {
            ids.push_back(block->deviceId());
        }
        return ids;
    }
    // One text per recorded update, the path, a space and the JSON body, which lets a test compare
    // a whole request with a single string.
    std::vector<std::string> puts() { return testing::recordedPuts(server_); }
    // The texts pile up from the start of the test and are not reset between steps, so a later
    // check also covers the earlier steps.
    std::vector<std::string> shownTexts() {
        std::vector<std::string> texts;
        for (const auto& box : dialogs_->shown()) {
            texts.push_back(box.text.toStdString());
        }
        return texts;
    }
    // Gives null for a dialog of another class, so use it just in handlers armed for "FDevSCT".
    DeviceParametersDialog* params(QDialog* dialog) {
        return qobject_cast<DeviceParametersDialog*>(dialog);
    }
    // The main window over the site's stored connection, past its start-up login test, on the
    // application page.
    std::unique_ptr<MainWindow> openMainWindow() {
        // The window logs in for itself from the stored settings; the session SetUp opened on api_
        // is of no use to it. The store holds the password encoded, so the plain text is encoded
        // first.
        registry().writeString(
            "bs2-password",
            encodeStoredPassword("admin",
                                 utf16ToUtf8(PasswordCodec::defaultPasswordSecurityString())));
        auto window = std::make_unique<MainWindow>();
        window->show();
        // Waits at most 2000 times 5 ms, about ten seconds. qWait keeps the event loop running,
        // without which the start-up could not finish.
        for (int i = 0; i < 2000 && window->startUpPending(); ++i) {
            QTest::qWait(5);
        }
        window->showApplicationPage();
        return window;
    }

    // The order of these members matters. They are built from top to bottom and destroyed in
    // reverse: the temporary configuration is there before the store opens and outlives it, and
    // the tab, which holds a pointer to api_, goes before the client.
    testing::TempConfigDir config_;
    SettingsStore registry_{"BS2_Quillmere", true};
    ScopedScriptedDialogs dialogs_;
    bs2sim::Server server_{bs2sim::loadFixtureText(kSite)};
    bs2sim::ServerVersion version_ = bs2sim::ServerVersion::Current;
    int port_ = 0;
    BioStarClient api_;
    std::unique_ptr<DevicesTab> tab_;
};

TEST_F(DevicesTabTest, OneBlockPerShownDeviceWithItsTickDateAndStyle) {
    // Six devices in the site give four blocks: the controller 1002 and the I/O module 1004 are
    // left out, while the disconnected 1005 stays.
    EXPECT_THAT(blockIds(), ElementsAre("1001", "1003", "1005", "1006"));
    DeviceBlock* main = tab_->block("1001");
    EXPECT_EQ(main->objectName(), QStringLiteral("device_1001"));
    EXPECT_TRUE(main->selectedBox()->isChecked()); // the site's settings tick punch devices
    EXPECT_EQ(main->dateLabel()->text(), QStringLiteral("Main [--]"));
    EXPECT_TRUE(main->deviceIdEdit()->font().bold());
    DeviceBlock* old = tab_->block("1005");
    EXPECT_TRUE(old->deviceIdEdit()->font().italic());
    // Grey italics set the disconnected device apart from the connected one above, which is bold.
    EXPECT_EQ(old->deviceIdEdit()->palette().color(QPalette::Text), QColor(0x80, 0x80, 0x80));
    EXPECT_TRUE(shownTexts().empty());

    // Three kinds of stored date: one in UTC, one that is no date, and one with an offset of its
    // own.
    registry().writeString("1003_ultim_llegit", "2024-03-01T08:00:00Z");
    registry().writeString("1006_ultim_llegit", "not a date");
    registry().writeString("1005_ultim_llegit", "2024-03-02T09:15:00+01:00");
    upload();
    // Local "yyyy-mm-dd hh:nn"; a name holding brackets keeps them.
    EXPECT_EQ(tab_->block("1003")->dateLabel()->text(), QStringLiteral("Lobby [2024-03-01 08:00]"));
    // 09:15 at +01:00 is 08:15 in UTC. The label shows local time, so these expectations hold
    // where the local zone is UTC.
    EXPECT_EQ(tab_->block("1005")->dateLabel()->text(),
              QStringLiteral("Old Gate [OLD] [2024-03-02 08:15]"));
    // The unreadable date is reported once and does not cost the device its block: the check below
    // still finds 1006.
    EXPECT_THAT(shownTexts(), ElementsAre("Error on TDeviceBlock.Create: 'not a date' is not a "
                                          "valid ISO 8601 date and time"));
    EXPECT_THAT(blockIds(), ElementsAre("1001", "1003", "1005", "1006"));
}

TEST_F(DevicesTabTest, TheTickIsStoredAtOnceAndBuildingWritesNothing) {
    // SetUp has stored a tick for this device. Without the value the box must start unticked, and
    // building the block must not write that default back.
    registry().deleteValue("device_1003");
    upload();
    EXPECT_FALSE(registry().valueExists("device_1003"));
    QCheckBox* tick = tab_->block("1003")->selectedBox();
    EXPECT_FALSE(tick->isChecked());
    tick->click();
    EXPECT_EQ(registry().readValue("device_1003")->integer, 1);
    tick->click();
    // Unticking stores a false value of the Boolean kind and does not delete the entry, so
    // "switched off" stays distinct from "never set".
    EXPECT_EQ(registry().readValue("device_1003")->integer, 0);
    EXPECT_EQ(registry().readValue("device_1003")->kind, ValueKind::Boolean);
}

TEST_F(DevicesTabTest, AShortClickOnTheLabelChangesTheStartDate) {
    QLabel* label = tab_->block("1003")->dateLabel();
    bool sawToday = false;
    // The handler runs inside the mouse click below, which returns once the dialog has closed.
    // That is why sawToday can be checked right after the click. With no stored date the dialog
    // has to propose today.
    onModal(QStringLiteral("FDeviceParameters"), [&](QDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("1003"));
        sawToday = dialog->findChild<QDateEdit*>(QStringLiteral("start_date"))->date() ==
                   QDate::currentDate();
        dialog->findChild<QDateEdit*>(QStringLiteral("start_date"))->setDate(QDate(2024, 5, 6));
        dialog->findChild<QTimeEdit*>(QStringLiteral("start_time"))->setTime(QTime(7, 30, 0));
        clickButton(dialog, "start_date_ok");
    });
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_TRUE(sawToday);
    // The chosen 07:30 is stored with milliseconds and the offset of the local zone, here +00:00,
    // while the label shortens it to minutes.
    EXPECT_EQ(registry().readString("1003_ultim_llegit"), "2024-05-06T07:30:00.000+00:00");
    EXPECT_EQ(label->text(), QStringLiteral("Lobby [2024-05-06 07:30]"));
    // The dialog also stores its own width when it closes.
    EXPECT_TRUE(registry().valueExists("FDeviceParameters.Width"));

    // A drop of Lobby's label on Main's starts from Lobby's date; closing cancels.
    onModal(QStringLiteral("FDeviceParameters"), [](QDialog* dialog) {
        EXPECT_EQ(dialog->findChild<QDateEdit*>(QStringLiteral("start_date"))->date(),
                  QDate(2024, 5, 6));
        dialog->reject();
    });
    // Calls the drop handler directly with the text a drag would carry, so no mouse drag has to be
    // played. The dialog opens on Lobby's date, but after the cancel neither Main's label nor its
    // stored date may have changed.
    tab_->block("1001")->dateDropped(qtext(tab_->block("1003")->startDate()));
    EXPECT_EQ(tab_->block("1001")->dateLabel()->text(), QStringLiteral("Main [--]"));
    EXPECT_FALSE(registry().valueExists("1001_ultim_llegit"));

    // Dropped on a device whose name holds brackets: the name stays whole.
    onModal(QStringLiteral("FDeviceParameters"),
            [](QDialog* dialog) { clickButton(dialog, "start_date_ok"); });
    tab_->block("1005")->dateDropped(qtext(tab_->block("1003")->startDate()));
    EXPECT_EQ(tab_->block("1005")->dateLabel()->text(),
              QStringLiteral("Old Gate [OLD] [2024-05-06 07:30]"));
    EXPECT_EQ(registry().readString("1005_ultim_llegit"), "2024-05-06T07:30:00.000+00:00");
}

// One edit checked at both ends. The dialog first shows the server's labels beside the stored
// clock types and zones. After OK the labels go to the server in one update, while clock types and
// zones go to the store, and there just the fields marked as changed.
TEST_F(DevicesTabTest, EditingADeviceWritesMarkedKeysAndSendsTheDialogsSettings) {
    int rows = 0;
    onModal(QStringLiteral("FDevSCT"), [&](QDialog* dialog) {
        DeviceParametersDialog* form = params(dialog);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Main (1001) - ACTIVE"));
        QLineEdit* id =
            tab_->block("1001")->deviceIdEdit(); // blue and bold while the dialog is open
        EXPECT_EQ(id->palette().color(QPalette::Text), QColor(0, 0, 0xFF));
        EXPECT_TRUE(id->font().bold());
        EXPECT_FALSE(id->font().italic());
        rows = form->keyRowCount();
        // Each header cell starts where the fields of its column start.
        const auto x = [dialog](const QWidget* w) { return w->mapTo(dialog, QPoint(0, 0)).x(); };
        // Both edges are mapped to the dialog's coordinates, because the header cells and the
        // fields may sit in different parents, where their own x values could not be compared.
        EXPECT_EQ(x(dialog->findChild<QWidget*>(QStringLiteral("key_header_clock"))),
                  x(form->clockTypeSelector(0)));
        EXPECT_EQ(x(dialog->findChild<QWidget*>(QStringLiteral("key_header_zone"))),
                  x(form->zoneSelector(0)));
        EXPECT_FALSE(form->labelField(0)->isEnabled()); // key 0
        EXPECT_EQ(form->labelField(1)->text(), QStringLiteral("In"));
        EXPECT_EQ(form->clockTypeSelector(1)->currentText(), QStringLiteral("In")); // stored "in"
        EXPECT_EQ(form->zoneSelector(0)->currentText(),
                  QStringLiteral("Offices")); // stored zone of key 0
        EXPECT_EQ(form->clockTypeSelector(2)->currentText(), QStringLiteral("<no use>"));
        // With mode "1" the switch for a required key is shown and the fixed code is hidden; mode
        // "4" in a later test turns this round.
        EXPECT_TRUE(dialog->findChild<QCheckBox*>(QStringLiteral("required"))->isVisibleTo(dialog));
        EXPECT_FALSE(
            dialog->findChild<QComboBox*>(QStringLiteral("fixed_code"))->isVisibleTo(dialog));
        // A label typed, key 2 set to "Out".
        QTest::keyClicks(form->labelField(2), QStringLiteral("\\\""));
        // Entry 2 is "Out" and is stored as "out"; entry 1 is "In". A change made in code marks
        // the selector just as a choice by the user does.
        form->clockTypeSelector(2)->setCurrentIndex(2);
        EXPECT_TRUE(DeviceParametersDialog::isMarked(form->clockTypeSelector(2)));
        EXPECT_FALSE(DeviceParametersDialog::isMarked(form->clockTypeSelector(1)));
        clickButton(dialog, "ok");
    });
    QTest::mouseDClick(tab_->block("1001")->deviceIdEdit(), Qt::LeftButton);
    // Key 0 and keys 1 to 16 make 17 rows, but the update below carries 16 labels, as key 0 has
    // none.
    EXPECT_EQ(rows, 17);
    // The typed backslash and quote are appended to "Out" and have to arrive escaped: in the JSON
    // text the backslash becomes two and the quote gets one of its own. Keys 3 to 16 follow with
    // empty labels, so the list has its full length.
    std::string expected = R"(/api/devices/1001 {"Device":{"tna":{"mode":"1","fixed_code":1,)"
                           R"("required":true,"tna_keys":[{"label":"In"},{"label":"Out\\\""})";
    for (int k = 3; k <= 16; ++k) {
        expected += R"(,{"label":""})";
    }
    expected += "]}}}";
    EXPECT_THAT(puts(), ElementsAre(expected));
    // The simulator's list starts at key 1, so index 1 is key 2. Its label is the typed text
    // without JSON escapes.
    server_.readSite(
        [](const bs2sim::Site& site) { EXPECT_EQ(site.devices[0].tna_keys[1].label, "Out\\\""); });
    // Key 2 had its clock type changed but not its zone, so the type and its id are stored and no
    // zone entry appears. Key 1 keeps what SetUp stored.
    EXPECT_EQ(registry().readString("1001_tnakey_2_url"), "out");
    EXPECT_TRUE(registry().valueExists("1001_tnakey_2_id"));
    EXPECT_FALSE(registry().valueExists("1001_tnakey_2_location_id")); // zone not marked
    EXPECT_EQ(registry().readString("1001_tnakey_1_url"), "in");
    EXPECT_TRUE(shownTexts().empty());
    // Once the dialog is closed the id field is black again and still bold; the blue was for the
    // time of the edit.
    EXPECT_TRUE(tab_->block("1001")->deviceIdEdit()->font().bold());
    EXPECT_EQ(tab_->block("1001")->deviceIdEdit()->palette().color(QPalette::Text),
              QColor(0, 0, 0));
}

class DevicesTabKeysInUseTest : public DevicesTabTest {
protected:
    DevicesTabKeysInUseTest() : DevicesTabTest(kSiteWithAGap, bs2sim::ServerVersion::V2_9) {}
};

// Follows one key from the dialog to the report. "Break" comes third in the server's list but is
// key 4, so a setup by list position would store it as key 3, and Ana's punch, which carries 4,
// would not find its zone.
TEST_F(DevicesTabKeysInUseTest, AKeyAfterAGapIsSetUpUnderItsNumberAndItsPunchesLandInItsZone) {
    int break_key = -1;
    onModal(QStringLiteral("FDevSCT"), [&](QDialog* dialog) {
        DeviceParametersDialog* form = params(dialog);
        EXPECT_EQ(form->labelField(3)->text(), QString()); // key 3 is not in use
        // The operator picks the row labelled "Break": "Out" into the canteen.
        for (int row = 0; row < form->keyRowCount(); ++row) {
            // The row is found by its label, as an operator would find it, and is then asked for
            // its key number. With no such row break_key stays -1 and the check after the dialog
            // fails.
            if (form->labelField(row)->text() == QStringLiteral("Break")) {
                break_key = form->keyOfRow(row);
                form->clockTypeSelector(row)->setCurrentIndex(2);
                QComboBox* zone = form->zoneSelector(row);
                zone->setCurrentIndex(zone->findText(QStringLiteral("Canteen")));
            }
        }
        clickButton(dialog, "ok");
    });
    QTest::mouseDClick(tab_->block("1001")->deviceIdEdit(), Qt::LeftButton);
    EXPECT_EQ(break_key, 4);
    EXPECT_EQ(registry().readString("1001_tnakey_4_url"), "out");
    EXPECT_EQ(registry().readString("1001_tnakey_4_location_id"), "Canteen");
    // The labels go back in key order: key 3 stays empty and out of use.
    ASSERT_EQ(puts().size(), 1u);
    // The whole key list goes back, with an empty label in third place to hold key 3. Without that
    // placeholder "Break" would move up to key 3.
    EXPECT_THAT(puts()[0], ::testing::HasSubstr(R"("tna_keys":[{"label":"In"},{"label":"Out"},)"
                                                R"({"label":""},{"label":"Break"},{"label":""})"));
    server_.readSite([](const bs2sim::Site& site) {
        // Index 2 is key 3 and index 3 is key 4: sending an empty label must not switch the unused
        // key on.
        EXPECT_FALSE(site.devices[0].tna_keys[2].enabled);
        EXPECT_EQ(site.devices[0].tna_keys[3].label, "Break");
    });

    // The report runs over a client of its own that logs in from the stored settings, so the
    // password has to be in the store first.
    registry().writeString(
        "bs2-password",
        encodeStoredPassword("admin", utf16ToUtf8(PasswordCodec::defaultPasswordSecurityString())));
    ReportRunRequest request;
    request.clock_types = {"in", "out"};
    request.from = "2026-03-01T00:00:00Z";
    const ReportRunResult result = testing::runStoredReport(request);
    std::vector<std::string> rows;
    for (const AttendanceRow& row : result.rows) {
        rows.push_back(row.userid + " " + row.zone + " " + row.event);
    }
    // Ana is user 2, whose key 4 now means "out" in the canteen; Joan is user 3 with key 1, still
    // "in" at the plant. The order of the rows does not matter here.
    EXPECT_THAT(rows, ::testing::UnorderedElementsAre("2 Canteen out", "3 Plant in"));
}

TEST_F(DevicesTabTest, CancelAfterAChangeAsksAndNoBringsTheDialogBack) {
    int shown = 0;
    QPoint firstPlace;
    // Held in a named std::function because the handler arms itself again for the second showing.
    // It refers to itself and to the locals by reference, which is sound as long as the double
    // click below returns after the last dialog has closed.
    std::function<void(QDialog*)> act = [&](QDialog* dialog) {
        DeviceParametersDialog* form = params(dialog);
        ++shown;
        if (shown == 1) {
            // Some change is needed, since Cancel asks its question just when there is something
            // to lose.
            form->zoneSelector(3)->setCurrentIndex(1);
            // Dragged by its title bar: the window system moves the native window. (A
            // QWidget::move would mark the dialog as placed by code, and Qt alone would then
            // keep that place.)
            const QPoint opened = dialog->pos();
            if (QWindow* native = dialog->windowHandle()) {
                native->setPosition(native->position() + QPoint(37, 23));
                // The move of the native window reaches the widget as an event; without handling
                // it here pos() would still give the old place.
                QCoreApplication::processEvents();
            }
            EXPECT_EQ(dialog->pos(), opened + QPoint(37, 23));
            // Shows that the move did not count as placed by code. Qt therefore does not keep the
            // position by itself, and the check in the second showing really tests the dialog.
            EXPECT_FALSE(dialog->testAttribute(Qt::WA_Moved));
            firstPlace = dialog->pos();
            // Armed before the click, because the dialog comes back as a result of it.
            onModal(QStringLiteral("FDevSCT"), act);
            clickButton(dialog, "cancel"); // answered No: shown again
        } else {
            EXPECT_EQ(dialog->pos(), firstPlace); // back where it was
            EXPECT_EQ(form->zoneSelector(3)->currentText(),
                      QStringLiteral("Plant")); // the edit is still there
            clickButton(dialog, "cancel");      // answered Yes
        }
    };
    // The answers are used up in order: No to the first question brings the dialog back, Yes to
    // the second lets it close.
    dialogs_->answerNext(false);
    dialogs_->answerNext(true);
    onModal(QStringLiteral("FDevSCT"), act);
    QTest::mouseDClick(tab_->block("1001")->deviceIdEdit(), Qt::LeftButton);
    EXPECT_EQ(shown, 2);
    EXPECT_THAT(shownTexts(),
                ElementsAre("Changes made to the device configuration will be lost.\r\nAre you "
                            "sure?",
                            "Changes made to the device configuration will be lost.\r\nAre you "
                            "sure?"));
    // The preset answer is No, so a hasty Enter keeps the changes.
    EXPECT_EQ(dialogs_->shown()[0].preset, DefaultAnswer::No);
    EXPECT_THAT(puts(), IsEmpty());
    // The zone chosen for key 3 was dropped with the dialog: it reached neither the server nor the
    // store.
    EXPECT_FALSE(registry().valueExists("1001_tnakey_3_location_id"));
}

TEST_F(DevicesTabTest, AllRowsZoneDragAndModeInTheDialog) {
    onModal(QStringLiteral("FDevSCT"), [&](QDialog* dialog) {
        DeviceParametersDialog* form = params(dialog);
        auto* all = dialog->findChild<QComboBox*>(QStringLiteral("all_zones"));
        // The next step picks entry 2 by number, so the test stops here if that entry is another
        // zone.
        ASSERT_EQ(all->itemText(2), QStringLiteral("Plant#Hall"));
        all->setCurrentIndex(2); // on every row
        // The selector goes back to no choice, so picking the same zone a second time counts as a
        // change again.
        EXPECT_EQ(all->currentIndex(), -1);
        for (int i = 0; i < form->keyRowCount(); ++i) {
            EXPECT_EQ(form->zoneSelector(i)->currentText(), QStringLiteral("Plant#Hall")) << i;
            EXPECT_TRUE(DeviceParametersDialog::isMarked(form->zoneSelector(i))) << i;
        }
        // Key row 3 dragged onto key row 1.
        form->labelField(3)->setText(QStringLiteral("Three"));
        // Rows 1 to 3 read "In", "Out", "Three" before the move and "Three", "In", "Out" after it:
        // the dragged row is inserted and the others shift down by one.
        form->moveKeyRow(3, 1);
        EXPECT_EQ(form->labelField(1)->text(), QStringLiteral("Three"));
        EXPECT_EQ(form->labelField(2)->text(), QStringLiteral("In"));
        EXPECT_EQ(form->labelField(3)->text(), QStringLiteral("Out"));
        // The contents move but the key numbers stay with their places, so the first place below
        // key 0 is still key 1.
        EXPECT_EQ(form->keyOfRow(1), 1);
        // Nobody touched this selector, but its value now belongs to another key, so it has to be
        // marked or the store would keep the old assignment.
        EXPECT_TRUE(DeviceParametersDialog::isMarked(form->clockTypeSelector(3)));
        // The mode switches the visibility of the fixed code and the switch.
        auto* mode = dialog->findChild<QComboBox*>(QStringLiteral("tna_mode"));
        // Entry 4 goes out as mode "4" in the update below. The fixed code appears and the switch
        // disappears.
        mode->setCurrentIndex(4);
        EXPECT_TRUE(
            dialog->findChild<QComboBox*>(QStringLiteral("fixed_code"))->isVisibleTo(dialog));
        EXPECT_FALSE(
            dialog->findChild<QCheckBox*>(QStringLiteral("required"))->isVisibleTo(dialog));
        clickButton(dialog, "ok");
    });
    QTest::mouseDClick(tab_->block("1001")->deviceIdEdit(), Qt::LeftButton);
    ASSERT_EQ(puts().size(), 1u);
    // The switch is hidden in this mode, yet its value is sent along as it was, "required":true,
    // and so is the fixed code 1.
    EXPECT_THAT(puts()[0], ::testing::HasSubstr(R"({"Device":{"tna":{"mode":"4","fixed_code":1,)"
                                                R"("required":true,"tna_keys":[{"label":"Three"},)"
                                                R"({"label":"In"},{"label":"Out"},{"label":""})"));
    EXPECT_EQ(registry().readString("1001_tnakey_0_location_id"), "Plant#Hall");
    EXPECT_EQ(registry().readString("1001_tnakey_16_location_id"), "Plant#Hall");
    EXPECT_EQ(registry().readString("1001_tnakey_2_url"), "in"); // old key 1 is key 2 now
    // The row moved to key 1 had no clock type. This is stored as an existing but empty entry,
    // which replaces the old "in"; the next check tells it from a deleted entry.
    EXPECT_EQ(registry().readString("1001_tnakey_1_url"), "");
    EXPECT_TRUE(registry().valueExists("1001_tnakey_1_url"));
}

TEST_F(DevicesTabTest, OkWithoutChangesSendsNothingAndTheHeaderAloneWritesNoKey) {
    // With nothing changed, OK closes the dialog without an update to the server.
    onModal(QStringLiteral("FDevSCT"), [](QDialog* dialog) { clickButton(dialog, "ok"); });
    QTest::mouseDClick(tab_->block("1003")->deviceIdEdit(), Qt::LeftButton);
    EXPECT_THAT(puts(), IsEmpty());
    EXPECT_EQ(registry().readValue("FDevSCT.Width")->integer, 890); // stored on every close
    EXPECT_EQ(registry().readValue("FDevSCT.Height")->integer, 550);

    // Lobby: mode 0 hides the fixed code and the switch; its fixed code 0 shows "Code 1".
    onModal(QStringLiteral("FDevSCT"), [this](QDialog* dialog) {
        DeviceParametersDialog* form = params(dialog);
        auto* fixed = dialog->findChild<QComboBox*>(QStringLiteral("fixed_code"));
        EXPECT_FALSE(fixed->isVisibleTo(dialog));
        EXPECT_FALSE(
            dialog->findChild<QCheckBox*>(QStringLiteral("required"))->isVisibleTo(dialog));
        EXPECT_EQ(fixed->currentText(), QStringLiteral("Code 1"));
        // A typed label undone comes back in black and goes out as it was.
        QTest::keyClicks(form->labelField(1), QStringLiteral("Typed"));
        EXPECT_EQ(form->labelField(1)->palette().color(QPalette::Text), QColor(0xFF, 0, 0));
        // The undo is an action inside the line edit, so it is looked up there by name and
        // triggered as a click on it would.
        form->labelField(1)->findChild<QAction*>(QStringLiteral("key_undo"))->trigger();
        EXPECT_EQ(form->labelField(1)->text(), QStringLiteral(""));
        EXPECT_EQ(form->labelField(1)->palette().color(QPalette::Text), QColor(0, 0, 0));
        // Just the mode changes here, which is enough for an update with the full key list but
        // marks no key field.
        dialog->findChild<QComboBox*>(QStringLiteral("tna_mode"))->setCurrentIndex(1);
        EXPECT_TRUE(form->tnaModified());
        clickButton(dialog, "ok");
    });
    QTest::mouseDClick(tab_->block("1003")->deviceIdEdit(), Qt::LeftButton);
    // The device came with fixed code 0, which the dialog shows as "Code 1", and that shown value
    // is what goes out: "fixed_code":1.
    std::string expected = R"(/api/devices/1003 {"Device":{"tna":{"mode":"1","fixed_code":1,)"
                           R"("required":false,"tna_keys":[{"label":""})";
    for (int k = 2; k <= 16; ++k) {
        expected += R"(,{"label":""})";
    }
    expected += "]}}}";
    EXPECT_THAT(puts(), ElementsAre(expected));
    // Goes through the names of the whole store and not a few chosen entries, so a value written
    // for some unexpected key would be found too.
    for (const SettingValue& value : registry().values()) {
        EXPECT_FALSE(value.name.starts_with("1003_tnakey_")) << value.name;
    }
}

TEST_F(DevicesTabTest, AnInactiveDeviceIsEditedButNothingIsSent) {
    onModal(QStringLiteral("FDevSCT"), [&](QDialog* dialog) {
        DeviceParametersDialog* form = params(dialog);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Old Gate [OLD] (1005) - INACTIVE"));
        EXPECT_FALSE(dialog->findChild<QComboBox*>(QStringLiteral("tna_mode"))->isEnabled());
        EXPECT_FALSE(form->labelField(1)->isEnabled());
        // Mode and label live on the device and are locked while it is disconnected. The clock
        // type lives in the local store, so it can still be chosen and is saved as "in".
        form->clockTypeSelector(1)->setCurrentIndex(1);
        clickButton(dialog, "ok");
    });
    QTest::mouseDClick(tab_->block("1005")->deviceIdEdit(), Qt::LeftButton);
    EXPECT_THAT(puts(), IsEmpty());
    EXPECT_EQ(registry().readString("1005_tnakey_1_url"), "in");
}

TEST_F(DevicesTabTest, CopyAndPasteCarriesTheSettingsAndTheKeyValues) {
    EXPECT_FALSE(tab_->pasteItem()->isEnabled());
    // A leftover on the target with no counterpart on the source. Pasting has to remove it, as the
    // last check on key 5 shows; otherwise the target would be a mix of both devices.
    registry().writeString("1006_tnakey_5_url", "out");
    tab_->deviceInfoCopy(tab_->block("1001"));
    EXPECT_TRUE(tab_->pasteItem()->isEnabled());
    EXPECT_EQ(tab_->pasteItem()->text(), QStringLiteral("Paste [1001]"));

    // Answers the question whether to overwrite the target. After the paste its T&A dialog opens,
    // which the handler below closes; since nothing was changed there, Cancel asks nothing and one
    // question remains in the list of texts.
    dialogs_->answerNext(true);
    bool edited = false;
    onModal(QStringLiteral("FDevSCT"), [&](QDialog* dialog) {
        edited = dialog->windowTitle() == QStringLiteral("Spare (1006) - ACTIVE");
        clickButton(dialog, "cancel"); // no change: nothing more is sent
    });
    tab_->deviceInfoPaste(tab_->block("1006"));
    EXPECT_TRUE(edited);
    EXPECT_THAT(shownTexts(), ElementsAre("Copy ALL the settings defined on Device [1001] to "
                                          "device [1006].\r\nAre you sure?"));
    EXPECT_EQ(dialogs_->shown()[0].kind, ScriptedDialogs::Kind::Question);
    EXPECT_EQ(dialogs_->shown()[0].preset, DefaultAnswer::Yes);
    // The target had mode 4 with fixed code 3 and now gets the source's mode 1, code 1, required
    // switch and labels. The one update comes from the paste itself, not from the dialog that
    // followed.
    std::string expected = R"(/api/devices/1006 {"Device":{"tna":{"mode":"1","fixed_code":1,)"
                           R"("required":true,"tna_keys":[{"label":"In"},{"label":"Out"})";
    for (int k = 3; k <= 16; ++k) {
        expected += R"(,{"label":""})";
    }
    expected += "]}}}";
    EXPECT_THAT(puts(), ElementsAre(expected));
    // Clock types and zones are copied in the store under the target's id, key 0 included, because
    // the update to the server does not carry them.
    EXPECT_EQ(registry().readString("1006_tnakey_0_url"), "count");
    EXPECT_EQ(registry().readString("1006_tnakey_1_location_id"), "Plant");
    EXPECT_FALSE(registry().valueExists("1006_tnakey_5_url"));

    // After a refresh "Paste" is disabled again.
    upload();
    EXPECT_FALSE(tab_->pasteItem()->isEnabled());
}

// On a focused id field: Enter and Space edit the T&A parameters, F2 the start date, Ctrl+C and
// Ctrl+V copy and paste the settings, the Menu key opens the Copy/Paste menu.
TEST_F(DevicesTabTest, EveryDeviceActionByKeyboard) {
    QLineEdit* main = tab_->block("1001")->deviceIdEdit();
    main->setFocus();
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        // A fresh title for each key: one that opened nothing would leave it empty and fail, and
        // could not pass on the title of the round before.
        QString title;
        onModal(QStringLiteral("FDevSCT"), [&](QDialog* dialog) {
            title = dialog->windowTitle();
            clickButton(dialog, "cancel");
        });
        QTest::keyClick(main, key);
        EXPECT_EQ(title, QStringLiteral("Main (1001) - ACTIVE")) << key;
    }
    onModal(QStringLiteral("FDeviceParameters"), [](QDialog* dialog) {
        dialog->findChild<QDateEdit*>(QStringLiteral("start_date"))->setDate(QDate(2024, 5, 6));
        dialog->findChild<QTimeEdit*>(QStringLiteral("start_time"))->setTime(QTime(7, 30, 0));
        clickButton(dialog, "start_date_ok");
    });
    QTest::keyClick(main, Qt::Key_F2);
    EXPECT_EQ(registry().readString("1001_ultim_llegit"), "2024-05-06T07:30:00.000+00:00");

    EXPECT_FALSE(tab_->pasteItem()->isEnabled());
    QTest::keyClick(main, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(tab_->pasteItem()->text(), QStringLiteral("Paste [1001]"));
    QLineEdit* spare = tab_->block("1006")->deviceIdEdit();
    spare->setFocus();
    // Both the answer and the handler are set up before Ctrl+V, because the key press returns
    // after the question and the dialog are done.
    dialogs_->answerNext(true);
    onModal(QStringLiteral("FDevSCT"), [](QDialog* dialog) { clickButton(dialog, "cancel"); });
    QTest::keyClick(spare, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(registry().readString("1006_tnakey_1_location_id"), "Plant");
    // The one update is the paste; the two dialogs opened by Enter and Space were cancelled and
    // sent nothing.
    EXPECT_EQ(puts().size(), 1u);

    QTest::keyClick(spare, Qt::Key_Menu);
    auto* menu = tab_->findChild<QMenu*>(QStringLiteral("copy_paste_menu"));
    ASSERT_NE(menu, nullptr);
    // The key press has returned and the menu is still open, so the menu does not block. It is
    // hidden by hand, as nothing in the test would choose an entry.
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
}

TEST_F(DevicesTabTest, APasteWhoseSourceCannotBeReadStopsAndSendsNothing) {
    // A value of the target that must survive: a paste that cleared the target before reading the
    // source would lose it.
    registry().writeString("1003_tnakey_1_url", "out");
    tab_->deviceInfoCopy(tab_->block("1001"));
    // Set after the copy, so the failure comes from the paste, which reads the source's settings
    // from the server itself.
    server_.setFault("devices/1001/config=status:500");
    tab_->deviceInfoPaste(tab_->block("1003"));
    // A single text, the error: the source is read before the question is asked, so the user is
    // not asked to confirm a paste that cannot happen. The assertion also guards the index below.
    ASSERT_EQ(shownTexts().size(), 1u);
    EXPECT_THAT(shownTexts()[0], ::testing::StartsWith("Error Message: "));
    EXPECT_THAT(shownTexts()[0], ::testing::HasSubstr("Nothing was pasted: the settings of "
                                                      "device [1001] could not be read."));
    EXPECT_THAT(puts(), IsEmpty());
    EXPECT_EQ(registry().readString("1003_tnakey_1_url"), "out");
    // The source has a clock type for key 0, so an entry here would mean that part of the copy had
    // gone through.
    EXPECT_FALSE(registry().valueExists("1003_tnakey_0_url"));
}

TEST_F(DevicesTabTest, ARefusedListLeavesTheTabEmptyAndAFailedOneRaisesItsMessage) {
    // Two kinds of failure are compared. Here the server answers, but with a refusal code in the
    // reply, which the tab shows as its state. Further down the HTTP status itself is 500, which
    // comes out of upload as an Error.
    server_.setFault("devices=code:500,message:Busy");
    // Remembers how many requests there were, so that just those made by the next refresh are
    // looked at.
    const std::size_t before = server_.requests().size();
    EXPECT_NO_THROW(upload());
    EXPECT_THAT(blockIds(), IsEmpty());
    EXPECT_TRUE(shownTexts().empty());
    // One request, the list's: a refusal is no reason to log in again (nor does the CLI).
    std::vector<std::string> asked;
    for (std::size_t i = before; i < server_.requests().size(); ++i) {
        asked.push_back(server_.requests()[i].path);
    }
    EXPECT_THAT(asked, ElementsAre("/api/devices"));
    // Not blank without a word: the tab says what the server answered.
    auto* state = tab_->findChild<QLabel*>(QStringLiteral("devices_state"));
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->isVisibleTo(tab_.get()));
    EXPECT_EQ(state->text(), QStringLiteral("The server gave no device list: Busy (code 500)"));
    // An empty fault lifts the earlier one. The next refresh succeeds and has to take the message
    // away again.
    server_.setFault("devices=");
    upload();
    EXPECT_FALSE(state->isVisibleTo(tab_.get()));
    server_.setFault("devices=code:500,message:Busy");

    server_.setFault("devices=status:500");
    // Caught by hand because the text of the error is checked and not just its type.
    try {
        upload();
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "HTTPProtocolError:500");
    }
    // The tab was emptied before the failed request, so the blocks of an earlier list do not stay
    // behind as if they were current.
    EXPECT_THAT(blockIds(), IsEmpty());
}

TEST_F(DevicesTabTest, TheListAndADeviceAreReadOffTheInterfaceThreadWhileTheTabShowsItIsBusy) {
    // The list: the tab is disabled while the server is slow, and the event loop keeps running.
    server_.setFault("devices=delay:300");
    // The starting values are the opposite of what is expected, so the checks fail if the timer
    // does not fire in time.
    bool looked = false;
    bool enabledMeanwhile = true;
    bool runningMeanwhile = false;
    // The list takes at least 300 ms, so a look after 100 ms falls into the wait. The timer can
    // fire there just because upload keeps the event loop running until the answer is in; a
    // blocking call would hold it back.
    QTimer::singleShot(100, tab_.get(), [&] {
        looked = true;
        enabledMeanwhile = tab_->isEnabled();
        runningMeanwhile = backgroundCallRunning();
    });
    upload();
    EXPECT_TRUE(looked);
    EXPECT_FALSE(enabledMeanwhile);
    EXPECT_TRUE(runningMeanwhile);
    EXPECT_TRUE(tab_->isEnabled());
    EXPECT_FALSE(backgroundCallRunning());
    EXPECT_THAT(blockIds(), ElementsAre("1001", "1003", "1005", "1006"));

    // One device for its T&A dialog: its block is busy, not the window.
    server_.setFault("devices=");
    // The list's delay was lifted first, so from here on the wait comes from reading this one
    // device.
    server_.setFault("devices/1001/config=delay:300");
    // Resetting this one flag is enough: the callback sets the other two whenever it sets looked.
    looked = false;
    QTimer::singleShot(100, tab_.get(), [&] {
        looked = true;
        enabledMeanwhile = tab_->block("1001")->isEnabled();
        runningMeanwhile = backgroundCallRunning();
    });
    // The T&A dialog opens once the device has been read. It is closed at once, so that
    // editDeviceParameters can return.
    onModal(QStringLiteral("FDevSCT"), [](QDialog* dialog) { dialog->reject(); });
    tab_->block("1001")->editDeviceParameters();
    EXPECT_TRUE(looked);
    EXPECT_FALSE(enabledMeanwhile);
    EXPECT_TRUE(runningMeanwhile);
    EXPECT_TRUE(tab_->block("1001")->isEnabled());
    EXPECT_TRUE(shownTexts().empty());
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        // Passes the event on, so the widget still paints itself: the filter counts but holds
        // nothing back.
        return QObject::eventFilter(watched, event);
    }
};

TEST_F(DevicesTabTest, TheTnaSendRunsOffTheInterfaceThreadWhileItsBlockIsBusyAndTheWindowWaits) {
    // The window has a devices tab of its own, separate from tab_, and the test works on that one
    // because it is about closing the window during a send.
    const std::unique_ptr<MainWindow> window = openMainWindow();
    auto* devices = window->findChild<DevicesTab*>();
    ASSERT_NE(devices, nullptr);
    auto* pages = window->findChild<QTabWidget*>(QStringLiteral("application_tabs"));
    ASSERT_NE(pages, nullptr);
    // The block has to be on the current page, since a hidden widget gets no paint events and the
    // count would stay at zero.
    pages->setCurrentWidget(devices->parentWidget());
    DeviceBlock* block = devices->block("1001");
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(block->isVisible());
    PaintCounter painted;
    block->installEventFilter(&painted);
    server_.clearRequests();
    server_.setFault("devices/1001=delay:300"); // the device update answers late

    // What the operator sees 100 ms after OK, while the server has not answered yet.
    struct {
        // Every field starts at the opposite of the value expected below, so the checks also fail
        // if the timer never fired.
        bool looked = false;
        bool dialogShown = true;
        bool blockEnabled = true;
        bool windowEnabled = false;
        bool running = false;
        bool closed = true;
        bool answered = true;
        int paints = 0;
    } meanwhile;
    onModal(QStringLiteral("FDevSCT"), [&](QDialog* dialog) {
        DeviceParametersDialog* form = params(dialog);
        // Selects the old label so that the typing replaces "Out"; without it the result would be
        // "OutExit".
        form->labelField(2)->selectAll();
        QTest::keyClicks(form->labelField(2), QStringLiteral("Exit")); // was "Out"
        // Turns null if the dialog is deleted before the timer fires, where a plain pointer would
        // dangle. It is captured by value because this local is gone by then.
        const QPointer<QDialog> opened(dialog);
        QTimer::singleShot(100, window.get(), [&, opened] {
            meanwhile.looked = true;
            meanwhile.dialogShown = opened != nullptr && opened->isVisible();
            meanwhile.blockEnabled = block->isEnabled();
            meanwhile.windowEnabled = window->isEnabled();
            meanwhile.running = backgroundCallRunning();
            // close() tells whether the window agreed to close, so false here means that it
            // refused while the send was running.
            meanwhile.closed = window->close();
            meanwhile.answered = !puts().empty();
            meanwhile.paints = painted.paints;
        });
        // Forgets what was painted while the dialog opened, so the count covers the time from OK
        // to the look 100 ms later.
        painted.paints = 0;
        clickButton(dialog, "ok");
    });
    // Returns once the dialog is closed and the send has ended, so the values noted in between can
    // be checked from here on.
    QTest::mouseDClick(block->deviceIdEdit(), Qt::LeftButton);

    // A send on the interface thread would hold the timer back until it had ended.
    EXPECT_TRUE(meanwhile.looked);
    // No update was recorded yet at the time of the look, which proves that the other values were
    // really taken during the send.
    EXPECT_FALSE(meanwhile.answered);
    EXPECT_FALSE(meanwhile.dialogShown);  // OK closed the dialog before the send
    EXPECT_FALSE(meanwhile.blockEnabled); // the device's block shows it is busy
    EXPECT_TRUE(meanwhile.windowEnabled);
    EXPECT_TRUE(meanwhile.running);
    EXPECT_GT(meanwhile.paints, 0); // the busy block was painted as such
    EXPECT_FALSE(meanwhile.closed); // the window waits for the send
    EXPECT_TRUE(window->isVisible());

    std::vector<bs2sim::RecordedRequest> sent;
    for (const bs2sim::RecordedRequest& request : server_.requests()) {
        if (request.method == "PUT") {
            sent.push_back(request);
        }
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/api/devices/1001");
    EXPECT_EQ(sent[0].status, 200);
    // Parsed instead of compared as text, as just the two labels matter here: the untouched "In"
    // and the new "Exit".
    const JsonDocument body = JsonDocument::parse(sent[0].body);
    EXPECT_EQ(body.at("Device.tna.tna_keys").element(0).textAt("label"), "In");
    EXPECT_EQ(body.at("Device.tna.tna_keys").element(1).textAt("label"), "Exit");
    server_.readSite(
        [](const bs2sim::Site& site) { EXPECT_EQ(site.devices[0].tna_keys[1].label, "Exit"); });
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(window->findChild<DeviceParametersDialog*>(), nullptr); // the dialog is gone
    EXPECT_TRUE(block->isEnabled());
    EXPECT_FALSE(backgroundCallRunning());
    EXPECT_TRUE(shownTexts().empty());
    // The same call that was refused during the send succeeds now, so the refusal was tied to the
    // send and does not last.
    EXPECT_TRUE(window->close()); // once the send has ended
}

TEST_F(DevicesTabTest, AfterTheSessionExpiredTheTabLogsInAgain) {
    // The simulator forgets its sessions while the client still holds its own. The refresh has to
    // notice this, log in again and load the list without showing a message, unlike the refused
    // list above, where no new login is tried.
    server_.expireSessions();
    upload();
    EXPECT_THAT(blockIds(), ElementsAre("1001", "1003", "1005", "1006"));
    EXPECT_TRUE(shownTexts().empty());
}

TEST_F(DevicesTabTest, TheMainWindowFillsItsDevicesTabOnARefresh) {
    const std::unique_ptr<MainWindow> window = openMainWindow();
    auto* devices = window->findChild<DevicesTab*>();
    ASSERT_NE(devices, nullptr);
    std::vector<std::string> ids;
    // These blocks belong to the window's own tab, which the test never fills by hand: they are
    // there once openMainWindow has shown the application page.
    for (DeviceBlock* block : devices->blocks()) {
        ids.push_back(block->deviceId());
    }
    EXPECT_THAT(ids, ElementsAre("1001", "1003", "1005", "1006"));
    EXPECT_TRUE(shownTexts().empty());
}

} // namespace
} // namespace quillmere
