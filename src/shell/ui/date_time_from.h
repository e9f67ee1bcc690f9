#pragma once

// The presence date-time dialog: current presence or presence at a chosen date and time, and how
// far back the report reads events. The choice itself lives in PresenceWindow; this dialog only
// shows it and hands the operator's clicks to it.

#include "attendance/presence_window.h"

#include <QDialog>
#include <QString>
#include <string>

class QAbstractButton;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTimeEdit;

namespace quillmere {

class TFDateTimeFrom : public QDialog {
    Q_OBJECT

public:
    // Create: the dialog over `AOwner`, describing its choice on `_btn_read_events_from_until`
    // (not owned). `now` gives the current moment (the system clock when empty).
    TFDateTimeFrom(QWidget* AOwner, QAbstractButton* _btn_read_events_from_until,
                   PresenceWindow::Clock now = {});

    // The button's click handler: shows the dialog modally, then the button's caption becomes
    // GetDescription().
    void SetParameters();
    // The event search bounds (see PresenceWindow::GetParameters). Raises Error when no entry is
    // selected.
    void GetParameters(std::string& _from, std::string& _until) const;
    QString GetDescription() const;
    // Back to current presence, the read-back entries rebuilt from `llista` with the stored one
    // selected, and the button's caption updated. False (the caption left as it was) when an
    // element is not a whole number or the settings cannot be read.
    bool StartingValue(const QString& llista);

    const PresenceWindow& presenceWindow() const { return window_; }

private:
    void sb_presence_datetime_nowClick();
    void cb_read_events_fromChange(int index);
    void showMoment();

    PresenceWindow window_;
    QAbstractButton* btn_read_events_from_until_;
    QPushButton* sb_presence_datetime_now_;
    QDateEdit* de_presence_datetime_date_;
    QTimeEdit* te_presence_datetime_time_;
    QLabel* L_header_;
    QComboBox* cb_read_events_from_;
};

} // namespace quillmere
