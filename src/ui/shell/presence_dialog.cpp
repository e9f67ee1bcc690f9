/*
 * Lets the operator choose a presence moment and how far back events are read, and shows the
 * choice as text on a button outside the dialog. The choice lives in window_: clicks and edits are
 * passed to it as they happen, and captions, visibility and the read-back list are drawn from it
 * again. The constructor leaves the read-back list empty, so startingValue has to fill it before
 * setParameters runs the dialog modally. After that getParameters gives the resulting from and
 * until texts. The chosen read-back tag is also kept in the settings store, from which
 * startingValue reads it.
 */
#include "ui/shell/presence_dialog.h"

#include "core/base/time.h"
#include "core/settings/registry.h"
#include "core/settings/report_settings.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/qt_text.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

namespace quillmere {

namespace {

// The context is spelled out because these free functions have no tr() of their own; it must stay
// equal to the class's qualified name to share its translations.
QString translated(const char* text) {
    return QCoreApplication::translate("quillmere::PresenceDialog", text);
}

// The toggle's caption, "Current presence" or "Presence on", in the operator's language.
QString toggleCaption(const PresenceWindow& window) {
    return window.currentPresence()
               ? translated(QT_TRANSLATE_NOOP("quillmere::PresenceDialog", "Current presence"))
               : translated(QT_TRANSLATE_NOOP("quillmere::PresenceDialog", "Presence on"));
}

// A read-back entry as the operator reads it: the window's own words, translated.
QString entryCaption(const ReadBackEntry& entry) {
    // The tag picks the wording: 3 gives "Read Events From -3h ", 0 gives Today, -1 gives
    // Yesterday, and anything lower falls through to days.
    const int t = entry.tag;
    if (t >= 1) {
        return translated(QT_TRANSLATE_NOOP("quillmere::PresenceDialog", "Read Events From -%1h "))
            .arg(t);
    }
    if (t == 0) {
        return translated(QT_TRANSLATE_NOOP("quillmere::PresenceDialog", "Read Events From Today"));
    }
    if (t == -1) {
        return translated(
            QT_TRANSLATE_NOOP("quillmere::PresenceDialog", "Read Events From Yesterday"));
    }
    // The minus sign comes from the tag itself, so -7 reads "Read Events From -7 days".
    return translated(QT_TRANSLATE_NOOP("quillmere::PresenceDialog", "Read Events From %1 days"))
        .arg(t);
}

// What the presence button shows: the window's description (toggle, moment, read-back entry),
// translated.
QString description(const PresenceWindow& window) {
    QString text = toggleCaption(window);
    if (!window.currentPresence()) {
        text += u' ' + qtext(formatDateTime("yyyy-mm-dd hh:nn", window.presenceMoment()));
    }
    // With no entry selected the bracketed part is left out; with tag 3 and the toggle pressed the
    // text is "Current presence (Read Events From -3h )".
    if (const std::optional<std::size_t> selected = window.selectedIndex()) {
        text += QStringLiteral(" (") + entryCaption(window.entries()[*selected]) + u')';
    }
    return text;
}

} // namespace

// until_button may be null, and each use checks for that. It is kept as a plain pointer, so it
// must outlive the calls that write its caption.
PresenceDialog::PresenceDialog(QWidget* owner, QAbstractButton* until_button,
                               PresenceWindow::Clock now)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowStaysOnTopHint),
      window_(std::move(now)), untilButton_(until_button) {
    setObjectName(QStringLiteral("presence_dialog"));
    setWindowTitle(tr("Presence on Date Time"));
    setFixedSize(338, 130);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 6);
    layout->setSpacing(2);

    auto* momentRow = new QWidget(this);
    momentRow->setObjectName(QStringLiteral("moment_row"));
    momentRow->setFixedHeight(28);
    auto* row = new QHBoxLayout(momentRow);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(8);
    nowButton_ = new QPushButton(momentRow);
    nowButton_->setObjectName(QStringLiteral("now"));
    nowButton_->setAccessibleName(translated(
        QT_TRANSLATE_NOOP("quillmere::PresenceDialog", "Current presence or a chosen moment")));
    nowButton_->setCheckable(true);
    nowButton_->setChecked(true);
    QFont bold = nowButton_->font();
    bold.setBold(true);
    nowButton_->setFont(bold);
    // 105 wide, or wider when the bold caption would be cut.
    const int captionWidth =
        QFontMetrics(bold).horizontalAdvance(
            translated(QT_TRANSLATE_NOOP("quillmere::PresenceDialog", "Current presence"))) +
        16;
    nowButton_->setFixedSize(std::max(105, captionWidth), 22);
    dateEdit_ = new QDateEdit(momentRow);
    dateEdit_->setObjectName(QStringLiteral("date"));
    dateEdit_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dateEdit_->setAccessibleName(
        translated(QT_TRANSLATE_NOOP("quillmere::PresenceDialog", "Presence date")));
    dateEdit_->setCalendarPopup(true);
    dateEdit_->setFixedSize(100, 22);
    timeEdit_ = new QTimeEdit(momentRow);
    timeEdit_->setObjectName(QStringLiteral("time"));
    timeEdit_->setDisplayFormat(QStringLiteral("HH:mm"));
    timeEdit_->setAccessibleName(
        translated(QT_TRANSLATE_NOOP("quillmere::PresenceDialog", "Presence time")));
    timeEdit_->setFixedSize(100, 22);
    row->addWidget(nowButton_);
    row->addWidget(dateEdit_);
    row->addWidget(timeEdit_);
    row->addStretch();
    layout->addWidget(momentRow);

    header_ = new QLabel(tr("Reading From"), this);
    header_->setObjectName(QStringLiteral("header"));
    header_->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(header_);

    auto* readBackRow = new QWidget(this);
    readBackRow->setObjectName(QStringLiteral("read_back_row"));
    readBackRow->setFixedHeight(28);
    auto* readRow = new QHBoxLayout(readBackRow);
    readRow->setContentsMargins(8, 3, 8, 3);
    readBackBox_ = new QComboBox(readBackRow);
    readBackBox_->setObjectName(QStringLiteral("read_back"));
    readBackBox_->setAccessibleName(tr("Reading From"));
    header_->setBuddy(readBackBox_);
    readRow->addWidget(readBackBox_);
    layout->addWidget(readBackRow);

    layout->addStretch();
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setFixedSize(60, 22);
    ok->setDefault(true);
    layout->addWidget(ok, 0, Qt::AlignHCenter);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // clicked, unlike toggled, is not emitted by setChecked, so code that sets the button must
    // call setNow itself.
    connect(nowButton_, &QPushButton::clicked, this, &PresenceDialog::setNow);
    connect(readBackBox_, &QComboBox::currentIndexChanged, this, &PresenceDialog::selectReadBack);
    // dateChanged and timeChanged also fire when code sets the editors, which is why showMoment
    // blocks them.
    connect(dateEdit_, &QDateEdit::dateChanged, this,
            [this](QDate date) { window_.setPresenceDate(date.year(), date.month(), date.day()); });
    connect(timeEdit_, &QTimeEdit::timeChanged, this, [this](QTime time) {
        window_.setPresenceTime(time.hour(), time.minute(), time.second());
    });
    // Gives the button its first caption and hides both editors, since it starts checked.
    setNow();
}

// Takes the mode from the button's checked state, so that state must be right before the call.
void PresenceDialog::setNow() {
    const bool pressed = nowButton_->isChecked();
    window_.setNow(pressed);
    nowButton_->setText(toggleCaption(window_));
    nowButton_->setStyleSheet(pressed ? QStringLiteral("text-align: center;")
                                      : QStringLiteral("text-align: left; padding-left: 4px;"));
    // The editors are refilled just before they are revealed; while the button is pressed they
    // stay hidden.
    if (!pressed) {
        showMoment();
    }
    dateEdit_->setVisible(!pressed);
    timeEdit_->setVisible(!pressed);
}

void PresenceDialog::showMoment() {
    const DateTimeParts& moment = window_.presenceMoment();
    // moment refers to data inside window_. Unblocked, setDate would call setPresenceDate before
    // the time had been read from that same moment.
    const QSignalBlocker blockDate(dateEdit_);
    const QSignalBlocker blockTime(timeEdit_);
    dateEdit_->setDate(QDate(moment.year, moment.month, moment.day));
    timeEdit_->setTime(QTime(moment.hour, moment.minute, moment.second));
}

void PresenceDialog::selectReadBack(int index) {
    // Qt reports -1 when the box has no current item; cast to an unsigned index it would become a
    // huge number.
    if (index < 0) {
        return;
    }
    try {
        // The store is opened only when window_ returns a tag to keep. If that write fails the
        // error is shown, but the choice already given to window_ is not taken back.
        if (const std::optional<int> tag =
                window_.selectReadBack(static_cast<std::size_t>(index))) {
            SettingsStore registry(settingsFolder(), true);
            storeReadBackTag(registry, *tag);
        }
    } catch (const std::exception& e) {
        Dialogs::current().error(this, QStringLiteral("--> ERROR: ") + QString::fromUtf8(e.what()));
    }
}

bool PresenceDialog::startingValue(const QString& entries) {
    bool complete = false;
    try {
        SettingsStore registry(settingsFolder(), true);
        // If this throws, complete stays false: the dialog is still redrawn from window_, but the
        // outside button keeps its old caption.
        complete = window_.startingValue(storedReadBackTag(registry), entries.toStdString());
    } catch (const std::exception&) {
        // Left as far as it got, like a list element that is not a number.
    }
    {
        const QSignalBlocker block(nowButton_);
        // Must come before setNow, which copies the button's state into window_ and would
        // otherwise overwrite the mode just loaded.
        nowButton_->setChecked(window_.currentPresence());
    }
    setNow();
    // Held to the end of the function: clearing, adding the first item and setting the index all
    // change the current index, and each change would run selectReadBack and could store a tag
    // nobody picked.
    const QSignalBlocker block(readBackBox_);
    readBackBox_->clear();
    for (const ReadBackEntry& entry : window_.entries()) {
        // Items keep the order of window_.entries(), because selectReadBack passes the box's index
        // straight on.
        readBackBox_->addItem(entryCaption(entry), entry.tag);
    }
    readBackBox_->setCurrentIndex(
        window_.selectedIndex() ? static_cast<int>(*window_.selectedIndex()) : -1);
    if (complete && untilButton_ != nullptr) {
        untilButton_->setText(description(window_));
    }
    return complete;
}

void PresenceDialog::setParameters() {
    // Opens centred over its owner's window every time, never where the window manager's
    // frame left it the time before.
    if (QWidget* host = parentWidget() != nullptr ? parentWidget()->window() : nullptr) {
        // A frame at x 100 and 1000 wide puts the 338-wide dialog at 100 + 662 / 2 = 431.
        const QRect over = host->frameGeometry();
        move(over.x() + (over.width() - width()) / 2, over.y() + (over.height() - height()) / 2);
    }
    // The result is not looked at, so closing with Escape goes on exactly as OK does.
    exec();
    window_.setParameters();
    if (untilButton_ != nullptr) {
        untilButton_->setText(description(window_));
    }
}

void PresenceDialog::getParameters(std::string& from, std::string& until) const {
    window_.getParameters(from, until);
}

// Built afresh from window_, so it works without an outside button too.
QString PresenceDialog::getDescription() const {
    return description(window_);
}

} // namespace quillmere
