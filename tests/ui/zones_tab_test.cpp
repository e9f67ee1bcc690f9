// The zones tab and its name dialog driven by objectName: adding, renaming and deleting zones
// through the right-click menus and the stored "json_zones"; the T&A key zones a rename moves;
// the characters the name field drops; the main window's refresh after a rename.

#include "../settings/temp_config.h"
#include "core/base/error.h"
#include "core/settings/registry.h"
#include "ui/shell/main_window.h"
#include "ui/widgets/dialogs.h"
#include "ui/zones/zone_dialog.h"
#include "ui/zones/zones_tab.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Failures show the text, not its UTF-16 units.
static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quillmere {
namespace {

using ::testing::ElementsAre;

// Plant (Hall (Bay 1), Store), Offices.
constexpr const char* kSite =
    R"({"zones":[{"id":"Plant","nom":"Plant","fills":[{"id":"Hall","nom":"Plant#Hall","fills":)"
    R"([{"id":"Bay 1","nom":"Plant#Hall#Bay 1","fills":[]}]},{"id":"Store","nom":"Plant#Store",)"
    R"("fills":[]}]},{"id":"Offices","nom":"Offices","fills":[]}]})";

// Each call opens its own SettingsStore on the settings folder, so a test sees what was written
// there and not what the tab holds in its buttons.
std::string stored(const char* name = "json_zones") {
    return SettingsStore(settingsFolder(), true).readString(name);
}

// What the name dialog showed when it opened.
struct DialogSeen {
    // Set by answerNameDialog and not cleared by it. When a test reuses one DialogSeen, true means
    // only that at least one of its dialogs opened; the text fields below are overwritten by each
    // dialog.
    bool opened = false;
    QString title;
    QString header;
    QString field;
    QString typed; // the field after typing
};

// The next ZoneDialog to open gets `keys` typed over its selected name, then OK (or Cancel).
// `during` runs on the open dialog before the answer.
void answerNameDialog(DialogSeen& seen, const QString& keys, bool ok = true,
                      std::function<void(QLineEdit*)> during = {}) {
    // Call this before the action that opens the dialog. The dialog runs its own modal event loop
    // and blocks the caller, so the answer has to be queued already and fires inside that loop.
    // `seen` is captured by reference and must outlive the timer; the other arguments are copied.
    QTimer::singleShot(0, [&seen, keys, ok, during] {
        auto* dialog = qobject_cast<ZoneDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return; // no dialog: the test sees opened == false
        }
        seen.opened = true;
        seen.title = dialog->windowTitle();
        seen.header = dialog->findChild<QLabel*>(QStringLiteral("header"))->text();
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("name"));
        seen.field = field->text();
        // The selection makes the typed keys replace the old name. With empty `keys` nothing is
        // typed and the old name stays, still selected: an edit of "Hall" answered with "" and OK
        // submits "Hall" again.
        field->selectAll();
        QTest::keyClicks(field, keys);
        // Runs after the typing and before the field is read back, so a paste made here shows up
        // in `typed`.
        if (during) {
            during(field);
        }
        // Read before the click below, while the dialog is still waiting for its answer.
        seen.typed = field->text();
        QTest::mouseClick(
            dialog->findChild<QPushButton*>(ok ? QStringLiteral("ok") : QStringLiteral("cancel")),
            Qt::LeftButton);
    });
}

// Keeps the menu's own order, so ElementsAre on the result checks the order of the items as well
// as their texts.
QStringList itemsOf(const QMenu* menu) {
    QStringList items;
    for (const QAction* action : menu->actions()) {
        items << action->text();
    }
    return items;
}

// Runs the action with the given text as a click would. trigger() calls the action's handler
// directly, so an item that opens a modal dialog returns only after the dialog is answered; queue
// the answer with answerNameDialog or answerNext first. Texts must match exactly, and a missing
// item is recorded as a failure without stopping the test.
void choose(QMenu* menu, const QString& item) {
    for (QAction* action : menu->actions()) {
        if (action->text() == item) {
            action->trigger();
            return;
        }
    }
    ADD_FAILURE() << "no menu item " << item.toStdString();
}

// The tree of buttons as "Plant(Hall(Bay 1),Store),Offices".
QString shown(const QList<ZoneButton*>& buttons) {
    QStringList parts;
    for (const ZoneButton* button : buttons) {
        const QList<ZoneButton*> children = button->subZones();
        // A zone without sub-zones gets no parentheses. For Plant the recursion first gives "Bay
        // 1", then "Hall(Bay 1),Store", and so "Plant(Hall(Bay 1),Store)".
        parts << button->text() + (children.isEmpty() ? QString() : u'(' + shown(children) + u')');
    }
    return parts.join(QLatin1Char(','));
}

// A zones tab in a bare host window. SetUp does not load any zones: a test calls seed() or
// upload() itself, which lets it choose what the store holds at the first read. From there tests
// act through the popup menus and compare two results, the buttons through tree() and the settings
// through stored().
class ZonesTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        host_.resize(700, 420);
        tab_ = new ZonesTab(&host_, QStringLiteral("Define Zones"), &host_);
        tab_->resize(host_.size());
        host_.show();
        // Focus, key events and popup menus need a window that is really on screen, so a host that
        // does not get exposed ends SetUp here.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host_));
    }
    void seed(const char* json) {
        // The write must come before upload(), which fills the tab from the store.
        SettingsStore(settingsFolder(), true).writeString("json_zones", json);
        tab_->upload();
    }
    // Searches zones at every depth by their own name, such as "Bay 1", not by the full
    // "Plant#Hall#Bay 1". If two zones share a caption, the first one found is returned. An
    // unknown caption records a failure and returns null.
    ZoneButton* zone(const QString& caption) {
        for (ZoneButton* button : tab_->findChildren<ZoneButton*>()) {
            if (button->text() == caption) {
                return button;
            }
        }
        ADD_FAILURE() << "no zone button " << caption.toStdString();
        return nullptr;
    }
    // Deleted buttons leave once the event loop runs.
    QString tree() {
        // Handles the pending deleteLater() requests and no other posted events. Without it the
        // removed buttons could still exist when the tree is read, as a test body does not return
        // to the event loop by itself.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return shown(tab_->topZones());
    }

    // Members are built in this order and destroyed in reverse, so the configuration folder is in
    // place before the tab exists and outlives it.
    testing::TempConfigDir config_;
    ScopedScriptedDialogs dialogs_;
    QWidget host_;
    // Owned by host_ as its Qt parent, so it is not deleted here.
    ZonesTab* tab_ = nullptr;
};

TEST_F(ZonesTabTest, AddingATopZoneAndASubZoneStoresTheTreeAtOnce) {
    EXPECT_EQ(tab_->objectName(), QStringLiteral("zones_page"));
    EXPECT_EQ(tab_->header(), QStringLiteral("Define Zones"));
    EXPECT_EQ(tab_->scrollArea()->objectName(), QStringLiteral("zones_scroll"));
    EXPECT_EQ(tab_->scrollArea()->toolTip(),
              QStringLiteral("\"Press Right-Mouse-Button\" to Add, Edit or Delete Zones"));
    tab_->upload();
    // On a fresh store the key reads as an empty list after upload(), not as an empty string.
    EXPECT_EQ(stored(), R"({"zones":[]})");
    EXPECT_EQ(tree(), QStringLiteral(""));

    DialogSeen seen;
    // Queued first, because choose() does not return until the dialog has been answered.
    answerNameDialog(seen, QStringLiteral("Plant"));
    choose(tab_->popupMenu(), QStringLiteral("Add Zone"));
    ASSERT_TRUE(seen.opened);
    EXPECT_EQ(seen.title, QStringLiteral("New / Rename Zone"));
    EXPECT_EQ(seen.header, QStringLiteral("Zone Name"));
    EXPECT_EQ(seen.field, QStringLiteral(""));
    EXPECT_EQ(stored(), R"({"zones":[{"id":"Plant","nom":"Plant","fills":[]}]})");

    answerNameDialog(seen, QStringLiteral("Hall"));
    choose(zone(QStringLiteral("Plant"))->popupMenu(), QStringLiteral("Add Zone"));
    // "id" holds the zone's own name and "nom" the path from the top zone, joined with '#': Hall
    // under Plant is stored as "Hall" and "Plant#Hall".
    EXPECT_EQ(stored(), R"({"zones":[{"id":"Plant","nom":"Plant","fills":[{"id":"Hall",)"
                        R"("nom":"Plant#Hall","fills":[]}]}]})");
    answerNameDialog(seen, QStringLiteral("Offices"));
    choose(tab_->popupMenu(), QStringLiteral("Add Zone"));
    EXPECT_EQ(tree(), QStringLiteral("Plant(Hall),Offices"));
    // The nested tree becomes a flat list, each parent directly before its sub-zones. Both "id"
    // and "name" carry the full path here, and an entry with an empty id comes first for the
    // choice of no zone.
    EXPECT_EQ(ZonesTab::storedZonesJson(),
              R"([{"id":"","name":"<none>"},{"id":"Plant","name":"Plant"},)"
              R"({"id":"Plant#Hall","name":"Plant#Hall"},{"id":"Offices","name":"Offices"}])");

    // Top zones side by side, 300 wide; the sub-zone inside its parent, below the caption.
    QTest::qWait(10);
    ZoneButton* plant = zone(QStringLiteral("Plant"));
    ZoneButton* offices = zone(QStringLiteral("Offices"));
    ZoneButton* hall = zone(QStringLiteral("Hall"));
    EXPECT_EQ(plant->width(), 300);
    EXPECT_EQ(offices->width(), 300);
    // Strictly greater, so there must be a gap between the two 300-wide boxes.
    EXPECT_GT(offices->x(), plant->x() + 300);
    EXPECT_EQ(offices->y(), plant->y());
    EXPECT_EQ(hall->parentWidget(), plant);
    EXPECT_EQ(hall->height(), 22);
    // A child's position is relative to its parent, so this leaves at least the top 20 pixels of
    // Plant for its caption.
    EXPECT_GE(hall->y(), 20);
    EXPECT_LT(hall->width(), 300);
    EXPECT_TRUE(QFont(hall->font()).bold());
}

TEST_F(ZonesTabTest, CancelAndAnEmptyNameChangeNothing) {
    seed(kSite);
    DialogSeen seen;
    answerNameDialog(seen, QStringLiteral("Lab"), false);
    choose(tab_->popupMenu(), QStringLiteral("Add Zone"));
    answerNameDialog(seen, QStringLiteral(""), true);
    choose(zone(QStringLiteral("Plant"))->popupMenu(), QStringLiteral("Add Zone"));
    // Nothing is typed over "Hall", so OK confirms the unchanged name; the two cases before it are
    // Cancel and OK on an empty field.
    answerNameDialog(seen, QStringLiteral(""), true);
    choose(zone(QStringLiteral("Hall"))->popupMenu(), QStringLiteral("Edit Zone"));
    EXPECT_EQ(seen.field, QStringLiteral("Hall"));
    answerNameDialog(seen, QStringLiteral("Lobby"), false);
    choose(zone(QStringLiteral("Hall"))->popupMenu(), QStringLiteral("Edit Zone"));
    EXPECT_TRUE(seen.opened);
    // Compared as text with the seeded string, so even a change of key order or spacing in the
    // stored JSON would fail.
    EXPECT_EQ(stored(), kSite);
    EXPECT_EQ(tree(), QStringLiteral("Plant(Hall(Bay 1),Store),Offices"));
    EXPECT_TRUE(dialogs_->shown().empty());
}

TEST_F(ZonesTabTest, RenamingMovesTheFullNamesAndTheStoredKeyZones) {
    {
        // The three keys cover the renamed zone itself, a zone two levels below it and an
        // unrelated zone. The block closes this store before the tab reads and writes the same
        // folder.
        SettingsStore registry(settingsFolder(), true);
        registry.writeString("541531001_tnakey_1_location_id", "Plant");
        registry.writeString("541531001_tnakey_2_location_id", "Plant#Hall#Bay 1");
        registry.writeString("541531002_tnakey_0_location_id", "Offices");
    }
    seed(kSite);
    DialogSeen seen;
    answerNameDialog(seen, QStringLiteral("Factory"));
    choose(zone(QStringLiteral("Plant"))->popupMenu(), QStringLiteral("Edit Zone"));
    EXPECT_EQ(seen.field, QStringLiteral("Plant"));
    EXPECT_EQ(seen.header, QStringLiteral("Zone Name"));
    // Only the renamed zone gets a new "id". The "nom" of every zone beneath it changes too,
    // because each one starts with the parent's path.
    EXPECT_EQ(stored(),
              R"({"zones":[{"id":"Factory","nom":"Factory","fills":[{"id":"Hall","nom":)"
              R"("Factory#Hall","fills":[{"id":"Bay 1","nom":"Factory#Hall#Bay 1","fills":[]}]},)"
              R"({"id":"Store","nom":"Factory#Store","fills":[]}]},{"id":"Offices","nom":)"
              R"("Offices","fills":[]}]})");
    EXPECT_EQ(stored("541531001_tnakey_1_location_id"), "Factory");
    // Only the first part of the path is replaced: "Plant#Hall#Bay 1" becomes "Factory#Hall#Bay
    // 1".
    EXPECT_EQ(stored("541531001_tnakey_2_location_id"), "Factory#Hall#Bay 1");
    EXPECT_EQ(stored("541531002_tnakey_0_location_id"), "Offices");
    // Sub-zones keep their own names.
    EXPECT_EQ(tree(), QStringLiteral("Factory(Hall(Bay 1),Store),Offices"));
}

TEST_F(ZonesTabTest, DeletingAZoneWithSubZonesOrUsedByAKeyAsksFirst) {
    // The key names the deepest zone, so the questions below show that use is counted through the
    // sub-zones and not just for the zone being deleted.
    SettingsStore(settingsFolder(), true)
        .writeString("541531001_tnakey_1_location_id", "Plant#Hall#Bay 1");
    seed(kSite);
    // Store has no sub-zone and no key names it: it goes at once.
    choose(zone(QStringLiteral("Store"))->popupMenu(), QStringLiteral("Delete Zone"));
    EXPECT_EQ(tree(), QStringLiteral("Plant(Hall(Bay 1)),Offices"));
    EXPECT_TRUE(dialogs_->shown().empty());

    // Hall holds Bay 1, which a T&A key uses: asked, No by default, and No keeps it.
    choose(zone(QStringLiteral("Hall"))->popupMenu(), QStringLiteral("Delete Zone"));
    ASSERT_EQ(dialogs_->shown().size(), 1u);
    EXPECT_EQ(dialogs_->shown()[0].kind, ScriptedDialogs::Kind::Question);
    EXPECT_EQ(dialogs_->shown()[0].preset, DefaultAnswer::No);
    // The zone is named by its full path. The one sub-zone is Bay 1, and the one key is the one
    // stored above.
    EXPECT_EQ(dialogs_->shown()[0].text,
              QStringLiteral("Delete the zone \"Plant#Hall\" with its 1 sub-zone(s), used by 1 "
                             "T&A key(s)?"));
    EXPECT_EQ(tree(), QStringLiteral("Plant(Hall(Bay 1)),Offices"));

    // Must be set before the deletion, since the question is asked and answered inside choose().
    dialogs_->answerNext(true);
    choose(zone(QStringLiteral("Plant"))->popupMenu(), QStringLiteral("Delete Zone"));
    // shown() accumulates: the refused question for Hall plus this one for Plant.
    EXPECT_EQ(dialogs_->shown().size(), 2u);
    EXPECT_EQ(tree(), QStringLiteral("Offices"));
    EXPECT_EQ(stored(), R"({"zones":[{"id":"Offices","nom":"Offices","fills":[]}]})");
    // The key keeps the zone it named.
    EXPECT_EQ(stored("541531001_tnakey_1_location_id"), "Plant#Hall#Bay 1");
    // A zone added after the deletions lands after the remaining ones.
    DialogSeen seen;
    answerNameDialog(seen, QStringLiteral("Lab"));
    choose(tab_->popupMenu(), QStringLiteral("Add Zone"));
    EXPECT_EQ(tree(), QStringLiteral("Offices,Lab"));
}

TEST_F(ZonesTabTest, MenusOfTheScrollBoxAndOfEachZone) {
    seed(kSite);
    EXPECT_THAT(itemsOf(tab_->popupMenu()), ElementsAre(QStringLiteral("Add Zone")));
    EXPECT_EQ(tab_->popupMenu()->parent(), tab_->scrollArea());
    ZoneButton* bay = zone(QStringLiteral("Bay 1"));
    EXPECT_THAT(itemsOf(bay->popupMenu()),
                ElementsAre(QStringLiteral("Add Zone"), QStringLiteral("Edit Zone"),
                            QStringLiteral("Delete Zone")));
    EXPECT_EQ(bay->popupMenu()->parent(), bay);

    // A right click on a sub-zone opens its own menu, not its parent's; on scrollArea,
    // scrollArea's.
    QContextMenuEvent onBay(QContextMenuEvent::Mouse, QPoint(5, 5), bay->mapToGlobal(QPoint(5, 5)));
    // Qt passes a context menu event that a widget ignores on to its parent, so the check on
    // Hall's menu proves that Bay 1 accepted it.
    QApplication::sendEvent(bay, &onBay);
    EXPECT_TRUE(bay->popupMenu()->isVisible());
    EXPECT_FALSE(zone(QStringLiteral("Hall"))->popupMenu()->isVisible());
    // Hidden before the next event, so that an open popup cannot interfere with it.
    bay->popupMenu()->hide();
    QWidget* area = tab_->scrollArea()->widget();
    // Five pixels in from the bottom right corner, away from the zones, which are laid out from
    // the left.
    const QPoint free(area->width() - 5, area->height() - 5);
    QContextMenuEvent onArea(QContextMenuEvent::Mouse, free, area->mapToGlobal(free));
    QApplication::sendEvent(area, &onArea);
    EXPECT_TRUE(tab_->popupMenu()->isVisible());
    tab_->popupMenu()->hide();
}

// Every zone action without the mouse: the "Add zone" button, and the Menu key or Shift+F10 on
// a focused zone or on the empty area.
TEST_F(ZonesTabTest, EveryZoneActionByKeyboard) {
    seed(kSite);
    DialogSeen seen;
    answerNameDialog(seen, QStringLiteral("Yard"));
    auto* add = tab_->findChild<QPushButton*>(QStringLiteral("add_zone"));
    ASSERT_NE(add, nullptr);
    add->setFocus();
    // Space presses a focused button. The dialog opens inside this call, which returns once the
    // queued answer has been given.
    QTest::keyClick(add, Qt::Key_Space);
    ASSERT_TRUE(seen.opened);
    // The comma before Yard and no parenthesis after it mean that it was added as the last top
    // zone, not inside Offices.
    EXPECT_TRUE(tree().endsWith(QStringLiteral(",Yard"))) << tree().toStdString();

    ZoneButton* bay = zone(QStringLiteral("Bay 1"));
    bay->setFocus();
    QTest::keyClick(bay, Qt::Key_Menu);
    EXPECT_TRUE(bay->popupMenu()->isVisible());
    // Each menu is hidden before the next key, or the following visibility check would pass on the
    // popup left from the previous one.
    bay->popupMenu()->hide();
    QTest::keyClick(bay, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(bay->popupMenu()->isVisible());
    bay->popupMenu()->hide();
    QTest::keyClick(bay, Qt::Key_F10); // F10 alone is not the menu
    EXPECT_FALSE(bay->popupMenu()->isVisible());

    // The empty area takes the focus from Tab, and shows the scroll box's menu.
    QWidget* area = tab_->scrollArea()->widget();
    // A bit test, as the focus policy is a set of flags: a policy that also allows focus by click
    // passes too.
    EXPECT_TRUE(area->focusPolicy() & Qt::TabFocus);
    area->setFocus();
    QTest::keyClick(area, Qt::Key_Menu);
    EXPECT_TRUE(tab_->popupMenu()->isVisible());
    tab_->popupMenu()->hide();
}

TEST_F(ZonesTabTest, TypedHashAndQuotesAreDroppedPastedTextIsNot) {
    tab_->upload();
    DialogSeen seen;
    // The keys arrive one by one, and '#', '"' and '\'' are left out while the spaces stay: the
    // typed text ends as "Hall 1 A B".
    answerNameDialog(seen, QStringLiteral("Hall #1 \"A\" 'B'"), true, [](QLineEdit* field) {
        EXPECT_EQ(field->placeholderText(), QStringLiteral("<zone name (# \" ' disabled)>"));
        EXPECT_EQ(field->size(), QSize(225, 22));
    });
    choose(tab_->popupMenu(), QStringLiteral("Add Zone"));
    EXPECT_EQ(seen.typed, QStringLiteral("Hall 1 A B"));
    EXPECT_EQ(stored(), R"({"zones":[{"id":"Hall 1 A B","nom":"Hall 1 A B","fills":[]}]})");

    QApplication::clipboard()->setText(QStringLiteral("Lab \"North\""));
    // No keys are typed here; the name comes from the clipboard through the hook, which runs
    // before `typed` is read and OK is clicked.
    answerNameDialog(seen, QStringLiteral(""), true, [](QLineEdit* field) { field->paste(); });
    choose(tab_->popupMenu(), QStringLiteral("Add Zone"));
    EXPECT_EQ(seen.typed, QStringLiteral("Lab \"North\""));
    EXPECT_EQ(tree(), QStringLiteral("Hall 1 A B,Lab \"North\""));
    // The pasted quotes are escaped in the JSON, so the list stays readable with them in a name.
    EXPECT_EQ(stored(), R"({"zones":[{"id":"Hall 1 A B","nom":"Hall 1 A B","fills":[]},)"
                        R"({"id":"Lab \"North\"","nom":"Lab \"North\"","fills":[]}]})");
}

TEST_F(ZonesTabTest, AnUnreadableListIsShownAsNothingAndNotOverwritten) {
    // Cut off inside the "fills" array, so it cannot be parsed as JSON.
    const char* corrupt = R"({"zones":[{"id":"Plant","fills":[)";
    SettingsStore(settingsFolder(), true).writeString("json_zones", corrupt);
    // upload() is called directly because seed() would let the same exception escape.
    EXPECT_THROW(tab_->upload(), Error);
    EXPECT_EQ(tree(), QStringLiteral(""));
    DialogSeen seen;
    answerNameDialog(seen, QStringLiteral("Hall"));
    choose(tab_->popupMenu(), QStringLiteral("Add Zone"));
    // One message for the refused change and one for the failed new read.
    ASSERT_EQ(dialogs_->shown().size(), 2u);
    EXPECT_EQ(dialogs_->shown()[0].text,
              QStringLiteral("--> ERROR: The zone list has not been read from the settings; zones "
                             "cannot be changed"));
    // Reading the store again fails as well, and says why.
    EXPECT_EQ(dialogs_->shown()[1].kind, ScriptedDialogs::Kind::Error);
    EXPECT_TRUE(dialogs_->shown()[1].text.startsWith(QStringLiteral("--> ERROR: ")));
    // The damaged text must survive unchanged: writing the empty tab back would destroy whatever
    // could still be recovered from it.
    EXPECT_EQ(stored(), corrupt);
    EXPECT_EQ(tree(), QStringLiteral(""));
}

TEST_F(ZonesTabTest, CleanEmptiesTheTabAndUploadShowsTheStoreAgain) {
    seed(kSite);
    tab_->clean();
    EXPECT_EQ(tree(), QStringLiteral(""));
    // clean() clears only what is displayed; the stored list is the source for the next upload().
    EXPECT_EQ(stored(), kSite);
    tab_->upload();
    tab_->upload(); // twice: still one tree
    EXPECT_EQ(tree(), QStringLiteral("Plant(Hall(Bay 1),Store),Offices"));
}

// The main window: its zones tab, refreshed on leaving it, so the devices tab is offered the
// names just edited.
TEST(ZonesTabInMainWindow, ARefreshAfterARenameOffersTheNewNames) {
    testing::TempConfigDir config;
    ScopedScriptedDialogs dialogs;
    // Written before the window is created, so that the zones are there whenever it first reads
    // them.
    SettingsStore(settingsFolder(), true).writeString("json_zones", kSite);
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    std::vector<std::string> offered;
    // Records the zone list as the store holds it at each refresh, which shows whether the rename
    // was already saved by then.
    window.setDevicesRefresh([&offered] { offered.push_back(ZonesTab::storedZonesJson()); });
    window.showApplicationPage();
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("application_tabs"));
    auto* zones = window.findChild<ZonesTab*>(QStringLiteral("zones_page"));
    ASSERT_NE(zones, nullptr);
    EXPECT_EQ(tabs->indexOf(zones), 2);
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Define &Zones"));
    EXPECT_EQ(shown(zones->topZones()), QStringLiteral("Plant(Hall(Bay 1),Store),Offices"));
    // The zones tab has to be the current one, or the switch to tab 0 further down would not count
    // as leaving it.
    tabs->setCurrentWidget(zones);

    // Plant is the first top zone and Hall its first sub-zone in kSite.
    ZoneButton* hall = zones->topZones()[0]->subZones()[0];
    DialogSeen seen;
    answerNameDialog(seen, QStringLiteral("Lobby"));
    choose(hall->popupMenu(), QStringLiteral("Edit Zone"));
    ASSERT_TRUE(seen.opened);
    tabs->setCurrentIndex(0);
    ASSERT_EQ(offered.size(), 2u);
    // Renaming Hall changes its own full name and that of Bay 1 below it; Plant, Store and Offices
    // keep theirs, and the order stays the same.
    EXPECT_EQ(offered[1],
              R"([{"id":"","name":"<none>"},{"id":"Plant","name":"Plant"},)"
              R"({"id":"Plant#Lobby","name":"Plant#Lobby"},)"
              R"({"id":"Plant#Lobby#Bay 1","name":"Plant#Lobby#Bay 1"},)"
              R"({"id":"Plant#Store","name":"Plant#Store"},{"id":"Offices","name":"Offices"}])");
    // The fixture's tree() is not available in this plain TEST, so pending deletions are handled
    // here before the buttons are read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shown(zones->topZones()), QStringLiteral("Plant(Lobby(Bay 1),Store),Offices"));
}

} // namespace
} // namespace quillmere
