// The presence dialog driven by its controls: stored read-back choice, the toggle and its fields,
// captions, and the button it describes.

#include "../settings/temp_config.h"
#include "core/base/time.h"
#include "core/settings/registry.h"
#include "ui/shell/presence_dialog.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace quillmere {
namespace {

// Drives a PresenceDialog through its child widgets and checks the stored read-back tag, the
// captions and the from/until pair it yields. The clock handed to the dialog stands at 2026-03-01
// 14:30 UTC, so expected dates and texts are constants. Apart from the check of the initial look,
// the tests call startingValue() with a comma-separated tag list first, since that fills the combo
// box and selects the stored tag. They then work the controls and read the outcome from the
// button, the dialog or a newly opened SettingsStore.
class DateTimeFromTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so config_ is in place before the
    // dialog exists and the button outlives the dialog that was given its pointer.
    testing::TempConfigDir config_;
    QPushButton button_{QStringLiteral("presence")};
    PresenceDialog dialog_{nullptr, &button_, [] { return parseIso8601("2026-03-01T14:30:00Z"); }};

    // Finds a widget by type and object name, so renaming an object in the dialog breaks the tests
    // here. The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    template <typename T> T* child(const char* name) {
        T* found = dialog_.findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QPushButton* toggle() { return child<QPushButton>("now"); }
    QComboBox* entries() { return child<QComboBox>("read_back"); }
    // isVisibleTo() tells whether a field would appear if the dialog were shown. Most tests never
    // show it, and isVisible() would then be false whatever the toggle did.
    bool fieldsShown() {
        return child<QDateEdit>("date")->isVisibleTo(&dialog_) &&
               child<QTimeEdit>("time")->isVisibleTo(&dialog_);
    }
};

TEST_F(DateTimeFromTest, LooksAsDesigned) {
    EXPECT_EQ(dialog_.windowTitle(), QStringLiteral("Presence on Date Time"));
    EXPECT_EQ(dialog_.size(), QSize(338, 130));
    // Equal limits keep the user from resizing the window.
    EXPECT_EQ(dialog_.minimumSize(), dialog_.maximumSize());
    EXPECT_TRUE(dialog_.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(child<QLabel>("header")->text(), QStringLiteral("Reading From"));
    EXPECT_TRUE(toggle()->isCheckable());
    EXPECT_TRUE(toggle()->isChecked());
    EXPECT_EQ(toggle()->text(), QStringLiteral("Current presence"));
    EXPECT_TRUE(toggle()->font().bold());
    EXPECT_FALSE(fieldsShown());
}

TEST_F(DateTimeFromTest, StoredChoiceSelectsItsEntry) {
    struct Case {
        const char* name;
        std::optional<int> stored;
        int index;
        const char* caption;
    };
    // The index is the tag's position in the list given to startingValue(): 48 is third, so index
    // 2, and -1 is sixth, so index 5. A tag the list lacks, such as 36, selects the first entry,
    // just as an empty store does.
    const Case cases[] = {
        {"48 hours", 48, 2, "Current presence (Read Events From -48h )"},
        {"not in the list", 36, 0, "Current presence (Read Events From -12h )"},
        {"nothing stored", std::nullopt, 0, "Current presence (Read Events From -12h )"},
        {"yesterday", -1, 5, "Current presence (Read Events From Yesterday)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsStore registry(settingsFolder(), true);
        // The rows share one store, so the tag written by the row before has to go, or "nothing
        // stored" would find 36.
        registry.deleteValue("datetime_from_type");
        if (c.stored) {
            registry.writeInteger("datetime_from_type", *c.stored);
        }
        EXPECT_TRUE(dialog_.startingValue(QStringLiteral("12,24,48,72,0,-1,-2,-3")));
        // The same dialog is filled again for each row; a list that was appended to rather than
        // replaced would hold 16 entries on the second pass.
        ASSERT_EQ(entries()->count(), 8);
        // Positive tags are hours back, 0 is today, -1 yesterday and lower ones days back. The
        // hour texts end in a space, which also shows up before the closing bracket of the
        // caption.
        EXPECT_EQ(entries()->itemText(0), QStringLiteral("Read Events From -12h "));
        EXPECT_EQ(entries()->itemText(4), QStringLiteral("Read Events From Today"));
        EXPECT_EQ(entries()->itemText(7), QStringLiteral("Read Events From -3 days"));
        EXPECT_EQ(entries()->currentIndex(), c.index);
        EXPECT_EQ(button_.text(), QString::fromUtf8(c.caption));
        EXPECT_EQ(dialog_.getDescription(), QString::fromUtf8(c.caption));
    }
}

TEST_F(DateTimeFromTest, ChoosingAnEntryStoresItsTag) {
    dialog_.startingValue(QStringLiteral("12,24,48,72,0,-1,-2,-3"));
    entries()->setFocus();
    // With nothing stored the selection starts at index 0, so one key press lands on index 1.
    QTest::keyClick(entries(), Qt::Key_Down); // -24h
    EXPECT_EQ(SettingsStore(settingsFolder(), true).readInteger("datetime_from_type"), 24);
    // Shown again later, the stored entry comes back.
    dialog_.startingValue(QStringLiteral("12,24,48,72,0,-1,-2,-3"));
    EXPECT_EQ(entries()->currentIndex(), 1);
}

TEST_F(DateTimeFromTest, ToggleShowsTheMomentFieldsAndHidesThemAgain) {
    dialog_.startingValue(QStringLiteral("12,24,48,72,0,-1,-2,-3"));
    QTest::mouseClick(toggle(), Qt::LeftButton);
    EXPECT_FALSE(toggle()->isChecked());
    EXPECT_EQ(toggle()->text(), QStringLiteral("Presence on"));
    EXPECT_TRUE(fieldsShown());
    EXPECT_EQ(child<QDateEdit>("date")->date(), QDate(2026, 3, 1));
    EXPECT_EQ(child<QTimeEdit>("time")->time(), QTime(14, 30));
    EXPECT_EQ(dialog_.getDescription(),
              QStringLiteral("Presence on 2026-03-01 14:30 (Read Events From -12h )"));

    // An edited date and time are what the search stops at.
    child<QDateEdit>("date")->setDate(QDate(2026, 2, 27));
    child<QTimeEdit>("time")->setTime(QTime(9, 5));
    std::string from;
    std::string until;
    // The start is counted back from the edited moment, not from the clock, and here it crosses
    // midnight into the previous day.
    dialog_.getParameters(from, until);
    EXPECT_EQ(until, "2026-02-27T09:05:00.000+00:00");
    EXPECT_EQ(from, "2026-02-26T21:05:00.000+00:00"); // 12 hours before that moment

    QTest::mouseClick(toggle(), Qt::LeftButton);
    EXPECT_TRUE(toggle()->isChecked());
    EXPECT_EQ(toggle()->text(), QStringLiteral("Current presence"));
    EXPECT_FALSE(fieldsShown());
    dialog_.getParameters(from, until);
    // An empty end is how current presence is reported: the search has no moment to stop at.
    EXPECT_EQ(until, "");
}

TEST_F(DateTimeFromTest, ShownAgainTheDialogIsBackInCurrentPresence) {
    dialog_.startingValue(QStringLiteral("12,0"));
    QTest::mouseClick(toggle(), Qt::LeftButton);
    dialog_.startingValue(QStringLiteral("12,0"));
    EXPECT_TRUE(toggle()->isChecked());
    EXPECT_FALSE(fieldsShown());
}

TEST_F(DateTimeFromTest, ANonNumberStopsTheListAndLeavesTheCaption) {
    button_.setText(QStringLiteral("before"));
    // 12 is added before x is met, and 24 after it is not reached, which leaves one entry and a
    // false result.
    EXPECT_FALSE(dialog_.startingValue(QStringLiteral("12,x,24")));
    ASSERT_EQ(entries()->count(), 1);
    EXPECT_EQ(entries()->itemText(0), QStringLiteral("Read Events From -12h "));
    EXPECT_EQ(button_.text(), QStringLiteral("before"));
}

TEST_F(DateTimeFromTest, ClosingTheDialogDescribesTheChoiceOnTheButton) {
    dialog_.startingValue(QStringLiteral("12,24,48,72,0,-1,-2,-3"));
    // Queued before setParameters(), which returns only once the dialog is closed; the timer then
    // fires while the dialog is open.
    QTimer::singleShot(0, &dialog_, [this] {
        QTest::mouseClick(toggle(), Qt::LeftButton);
        entries()->setCurrentIndex(4);
        dialog_.close(); // any way of closing keeps the choice
    });
    dialog_.setParameters();
    EXPECT_EQ(button_.text(),
              QStringLiteral("Presence on 2026-03-01 14:30 (Read Events From Today)"));
    // Index 4 holds tag 0, the entry for today.
    EXPECT_EQ(SettingsStore(settingsFolder(), true).readInteger("datetime_from_type"), 0);
}

} // namespace
} // namespace quillmere
