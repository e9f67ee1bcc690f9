/*
 * Shows a PresenceWindow in a small modal dialog and passes each edit to it at once, so the
 * widgets hold no choice of their own. StartingValue fills the window from the settings and then
 * the widgets from the window, and it has to run before the read-back list has entries.
 * SetParameters runs the dialog and then writes the resulting description on the caller's button,
 * and GetParameters hands out the search bounds. Wherever code rather than the operator changes a
 * widget that reports to the window, its signals are blocked so that the change does not come back
 * as an edit.
 */
#include "shell/ui/date_time_from.h"

#include "base/time.h"
#include "settings/registry.h"
#include "widgets/dialogs.h"
#include "widgets/qt_text.h"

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

// Free functions have no tr() of their own, so the context is spelled out. It has to match the one
// in the QT_TRANSLATE_NOOP marks, or the lookup finds no translation and gives the source text.
QString translated(const char* text) {
    return QCoreApplication::translate("quillmere::TFDateTimeFrom", text);
}

// The toggle's caption, "Current presense" or "Presence on", in the operator's language.
QString toggleCaption(const PresenceWindow& window) {
    return window.currentPresence()
               ? translated(QT_TRANSLATE_NOOP("quillmere::TFDateTimeFrom", "Current presense"))
               : translated(QT_TRANSLATE_NOOP("quillmere::TFDateTimeFrom", "Presence on"));
}

// A read-back entry as the operator reads it: the window's own words, translated.
QString entryCaption(const ReadBackEntry& entry) {
    // The tag's sign chooses the wording: 24 gives "Read Events From -24h ", 0 today, -1
    // yesterday, and -7 gives "Read Events From -7 days", the minus coming from the number itself.
    const int t = entry.tag;
    if (t >= 1) {
        return translated(QT_TRANSLATE_NOOP("quillmere::TFDateTimeFrom", "Read Events From -%1h "))
            .arg(t);
    }
    if (t == 0) {
        return translated(QT_TRANSLATE_NOOP("quillmere::TFDateTimeFrom", "Read Events From Today"));
    }
    if (t == -1) {
        return translated(
            QT_TRANSLATE_NOOP("quillmere::TFDateTimeFrom", "Read Events From Yesterday"));
    }
    return translated(QT_TRANSLATE_NOOP("quillmere::TFDateTimeFrom", "Read Events From %1 days"))
        .arg(t);
}

// What the presence button shows: the window's description (toggle, moment, read-back entry),
// translated.
QString description(const PresenceWindow& window) {
    // The parts are added in order: "Presence on", then the moment when one is chosen, then the
    // read-back entry in brackets when one is selected. With current presence and no entry, the
    // toggle's caption is the whole text.
    QString text = toggleCaption(window);
    if (!window.currentPresence()) {
        // In this format "nn" is the minutes, since "mm" is the month.
        text += u' ' + qtext(formatDateTime("yyyy-mm-dd hh:nn", window.presenceMoment()));
    }
    if (const std::optional<std::size_t> selected = window.selectedIndex()) {
        text += QStringLiteral(" (") + entryCaption(window.entries()[*selected]) + u')';
    }
    return text;
}

} // namespace

TFDateTimeFrom::TFDateTimeFrom(QWidget* AOwner, QAbstractButton* _btn_read_events_from_until,
                               PresenceWindow::Clock now)
    : QDialog(AOwner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint),
      window_(std::move(now)), btn_read_events_from_until_(_btn_read_events_from_until) {
    setObjectName(QStringLiteral("TFDateTimeFrom"));
    setWindowTitle(tr("Presene on Date Time"));
    setFixedSize(338, 130);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 6);
    layout->setSpacing(2);

    auto* r_precense_datetime = new QWidget(this);
    r_precense_datetime->setObjectName(QStringLiteral("r_precense_datetime"));
    r_precense_datetime->setFixedHeight(28);
    auto* row = new QHBoxLayout(r_precense_datetime);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(8);
    sb_presence_datetime_now_ = new QPushButton(r_precense_datetime);
    sb_presence_datetime_now_->setObjectName(QStringLiteral("sb_presence_datetime_now"));
    sb_presence_datetime_now_->setAccessibleName(translated(
        QT_TRANSLATE_NOOP("quillmere::TFDateTimeFrom", "Current presence or a chosen moment")));
    sb_presence_datetime_now_->setCheckable(true);
    sb_presence_datetime_now_->setChecked(true);
    QFont bold = sb_presence_datetime_now_->font();
    bold.setBold(true);
    sb_presence_datetime_now_->setFont(bold);
    // 105 wide, or wider when the bold caption would be cut.
    const int captionWidth =
        QFontMetrics(bold).horizontalAdvance(
            translated(QT_TRANSLATE_NOOP("quillmere::TFDateTimeFrom", "Current presense"))) +
        16;
    // A bold caption 80 pixels wide needs 96 with its padding and stays at 105; one of 110 makes
    // the button 126 wide.
    sb_presence_datetime_now_->setFixedSize(std::max(105, captionWidth), 22);
    de_presence_datetime_date_ = new QDateEdit(r_precense_datetime);
    de_presence_datetime_date_->setObjectName(QStringLiteral("de_presence_datetime_date"));
    de_presence_datetime_date_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    de_presence_datetime_date_->setAccessibleName(
        translated(QT_TRANSLATE_NOOP("quillmere::TFDateTimeFrom", "Presence date")));
    de_presence_datetime_date_->setCalendarPopup(true);
    de_presence_datetime_date_->setFixedSize(100, 22);
    te_presence_datetime_time_ = new QTimeEdit(r_precense_datetime);
    te_presence_datetime_time_->setObjectName(QStringLiteral("te_presence_datetime_time"));
    te_presence_datetime_time_->setDisplayFormat(QStringLiteral("HH:mm"));
    te_presence_datetime_time_->setAccessibleName(
        translated(QT_TRANSLATE_NOOP("quillmere::TFDateTimeFrom", "Presence time")));
    te_presence_datetime_time_->setFixedSize(100, 22);
    row->addWidget(sb_presence_datetime_now_);
    row->addWidget(de_presence_datetime_date_);
    row->addWidget(te_presence_datetime_time_);
    row->addStretch();
    layout->addWidget(r_precense_datetime);

    L_header_ = new QLabel(tr("Reading From"), this);
    L_header_->setObjectName(QStringLiteral("L_header"));
    L_header_->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(L_header_);

    auto* r_read_events_from = new QWidget(this);
    r_read_events_from->setObjectName(QStringLiteral("r_read_events_from"));
    r_read_events_from->setFixedHeight(28);
    auto* readRow = new QHBoxLayout(r_read_events_from);
    readRow->setContentsMargins(8, 3, 8, 3);
    cb_read_events_from_ = new QComboBox(r_read_events_from);
    cb_read_events_from_->setObjectName(QStringLiteral("cb_read_events_from"));
    cb_read_events_from_->setAccessibleName(tr("Reading From"));
    L_header_->setBuddy(cb_read_events_from_);
    readRow->addWidget(cb_read_events_from_);
    layout->addWidget(r_read_events_from);

    layout->addStretch();
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("btn_ok"));
    ok->setFixedSize(60, 22);
    ok->setDefault(true);
    layout->addWidget(ok, 0, Qt::AlignHCenter);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // clicked comes from a press and not from setChecked, so code that sets the toggle has to call
    // the handler itself, as StartingValue does.
    connect(sb_presence_datetime_now_, &QPushButton::clicked, this,
            &TFDateTimeFrom::sb_presence_datetime_nowClick);
    connect(cb_read_events_from_, &QComboBox::currentIndexChanged, this,
            &TFDateTimeFrom::cb_read_events_fromChange);
    // The date and the time go to the window separately, so changing one leaves the other part of
    // the moment to the window.
    connect(de_presence_datetime_date_, &QDateEdit::dateChanged, this,
            [this](QDate date) { window_.setPresenceDate(date.year(), date.month(), date.day()); });
    connect(te_presence_datetime_time_, &QTimeEdit::timeChanged, this, [this](QTime time) {
        window_.setPresenceTime(time.hour(), time.minute(), time.second());
    });
    // Brings the window, the caption and the two editors in line with the toggle's initial checked
    // state. It has to come last, since it uses the widgets made above.
    sb_presence_datetime_nowClick();
}

// The window is told first, because the caption and the moment shown are read back from it.
// Pressed means current presence, which has no moment to edit, so both editors are hidden.
void TFDateTimeFrom::sb_presence_datetime_nowClick() {
    const bool pressed = sb_presence_datetime_now_->isChecked();
    window_.sb_presence_datetime_nowClick(pressed);
    sb_presence_datetime_now_->setText(toggleCaption(window_));
    sb_presence_datetime_now_->setStyleSheet(
        pressed ? QStringLiteral("text-align: center;")
                : QStringLiteral("text-align: left; padding-left: 4px;"));
    if (!pressed) {
        showMoment();
    }
    de_presence_datetime_date_->setVisible(!pressed);
    te_presence_datetime_time_->setVisible(!pressed);
}

void TFDateTimeFrom::showMoment() {
    const DateTimeParts& moment = window_.presenceMoment();
    // Without the blockers, setting the date would run the dateChanged handler and write to the
    // window while its moment is still being copied out.
    const QSignalBlocker blockDate(de_presence_datetime_date_);
    const QSignalBlocker blockTime(te_presence_datetime_time_);
    de_presence_datetime_date_->setDate(QDate(moment.year, moment.month, moment.day));
    te_presence_datetime_time_->setTime(QTime(moment.hour, moment.minute, moment.second));
}

void TFDateTimeFrom::cb_read_events_fromChange(int index) {
    // An index of -1 means that no entry is selected, so there is nothing to pass on; a cast to
    // size_t would turn it into a huge index.
    if (index < 0) {
        return;
    }
    try {
        TAPIRegistry registry(settingsFolder(), true);
        window_.cb_read_events_fromChange(registry, static_cast<std::size_t>(index));
    } catch (const std::exception& e) {
        Dialogs::current().error(this, QStringLiteral("--> ERROR: ") + QString::fromUtf8(e.what()));
    }
}

// The widgets are refreshed from the window whether or not the window finished, so they show its
// actual state. Only a complete start changes the caller's button, and the result tells the caller
// which case it was.
bool TFDateTimeFrom::StartingValue(const QString& llista) {
    bool complete = false;
    try {
        TAPIRegistry registry(settingsFolder(), true);
        complete = window_.StartingValue(registry, llista.toStdString());
    } catch (const std::exception&) {
        // Left as far as it got, like a list element that is not a number.
    }
    {
        const QSignalBlocker block(sb_presence_datetime_now_);
        sb_presence_datetime_now_->setChecked(window_.currentPresence());
    }
    sb_presence_datetime_nowClick();
    // Adding the first item to an empty combo box makes it current. Unblocked, that would reach
    // the window as if the operator had picked entry 0, before the right one is selected below.
    const QSignalBlocker block(cb_read_events_from_);
    cb_read_events_from_->clear();
    for (const ReadBackEntry& entry : window_.entries()) {
        cb_read_events_from_->addItem(entryCaption(entry), entry.tag);
    }
    // The combo box's positions equal those of entries(), which cb_read_events_fromChange relies
    // on when it passes an index back. No selected entry shows as -1.
    cb_read_events_from_->setCurrentIndex(
        window_.selectedIndex() ? static_cast<int>(*window_.selectedIndex()) : -1);
    if (complete && btn_read_events_from_until_ != nullptr) {
        btn_read_events_from_until_->setText(description(window_));
    }
    return complete;
}

void TFDateTimeFrom::SetParameters() {
    // Opens centred over its owner's window every time, never where the window manager's
    // frame left it the time before.
    if (QWidget* host = parentWidget() != nullptr ? parentWidget()->window() : nullptr) {
        const QRect over = host->frameGeometry();
        // Half the difference in size is added to the host's corner: a host at x 100 and 668 wide
        // puts this 338-wide dialog at 100 + 165 = 265.
        move(over.x() + (over.width() - width()) / 2, over.y() + (over.height() - height()) / 2);
    }
    // The result of exec() is not looked at. The edits have already reached the window by then, so
    // leaving with Escape keeps them just as OK does.
    exec();
    window_.SetParameters();
    if (btn_read_events_from_until_ != nullptr) {
        btn_read_events_from_until_->setText(description(window_));
    }
}

void TFDateTimeFrom::GetParameters(std::string& _from, std::string& _until) const {
    window_.GetParameters(_from, _until);
}

QString TFDateTimeFrom::GetDescription() const {
    return description(window_);
}

} // namespace quillmere
