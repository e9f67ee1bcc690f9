#pragma once

// The presence date-time dialog: current presence or presence at a chosen date and time, and how
// far back the report reads events. The choice itself lives in PresenceWindow; this dialog only
// shows it and hands the operator's clicks to it.

#include "core/attendance/presence_window.h"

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

class PresenceDialog : public QDialog {
    Q_OBJECT

public:
    // Create: the dialog over `owner`, describing its choice on `until_button`
    // (not owned). `now` gives the current moment (the system clock when empty).
    PresenceDialog(QWidget* owner, QAbstractButton* until_button, PresenceWindow::Clock now = {});

    // The button's click handler: shows the dialog modally, then the button's caption becomes
    // getDescription().
    void setParameters();
    // The event search bounds (see PresenceWindow::getParameters). Raises Error when no entry is
    // selected.
    void getParameters(std::string& from, std::string& until) const;
    QString getDescription() const;
    // Back to current presence, the read-back entries rebuilt from `entries` with the stored one
    // selected, and the button's caption updated. False (the caption left as it was) when an
    // element is not a whole number or the settings cannot be read.
    bool startingValue(const QString& entries);

    const PresenceWindow& presenceWindow() const { return window_; }

private:
    void setNow();
    void selectReadBack(int index);
    void showMoment();

    PresenceWindow window_;
    QAbstractButton* untilButton_;
    QPushButton* nowButton_;
    QDateEdit* dateEdit_;
    QTimeEdit* timeEdit_;
    QLabel* header_;
    QComboBox* readBackBox_;
};

} // namespace quillmere
