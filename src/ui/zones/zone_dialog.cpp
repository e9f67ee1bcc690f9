/*
 * Asks for one zone name in a small frameless modal dialog. execute() fills the header and the
 * field, runs the dialog and writes the text back only after OK. While it is open, eventFilter()
 * sees the field's key presses first and swallows those that isAcceptKey() matches, and
 * showEvent() centres the dialog and puts the cursor in the field.
 */
#include "ui/zones/zone_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere {

ZoneDialog::ZoneDialog(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("zone_dialog"));
    setWindowTitle(tr("New / Rename Zone"));
    setFixedSize(306, 124);

    // Without a window border the panel draws its own edge.
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("zone_panel"));
    panel->setFrameShape(QFrame::StyledPanel);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);

    header_ = new QLabel(tr("NEW ZONE / RENAME ZONE"), panel);
    header_->setObjectName(QStringLiteral("header"));
    header_->setStyleSheet(QStringLiteral("color: red;"));
    QFont bold = header_->font();
    bold.setBold(true);
    header_->setFont(bold);

    auto* name = new QLabel(tr("Name:"), panel);
    name->setObjectName(QStringLiteral("name_label"));
    nameEdit_ = new QLineEdit(panel);
    nameEdit_->setObjectName(QStringLiteral("name"));
    nameEdit_->setFixedSize(225, 22);
    nameEdit_->setAccessibleName(tr("Zone name"));
    nameEdit_->setPlaceholderText(tr("<zone name (# \" ' disabled)>"));
    nameEdit_->installEventFilter(this);
    name->setBuddy(nameEdit_);

    okButton_ = new QPushButton(tr("OK"), panel);
    okButton_->setObjectName(QStringLiteral("ok"));
    // As the default button it is also pressed by Enter in the name field.
    okButton_->setDefault(true);
    cancelButton_ = new QPushButton(tr("Cancel"), panel);
    cancelButton_->setObjectName(QStringLiteral("cancel"));
    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 10, 16, 12);
    layout->setSpacing(8);
    layout->addWidget(header_);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(name);
    nameRow->addStretch(1);
    nameRow->addWidget(nameEdit_);
    layout->addLayout(nameRow);
    layout->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    layout->addLayout(buttons);
}

bool ZoneDialog::execute(QWidget* owner, const QString& title, QString& name) {
    ZoneDialog dialog(owner);
    dialog.header_->setText(title);
    dialog.nameEdit_->setText(name);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    // The text is returned as typed, neither trimmed nor checked for being empty; the caller
    // decides what an empty name means.
    name = dialog.nameEdit_->text();
    return true;
}

bool ZoneDialog::isAcceptKey(const QKeyEvent& key) {
    // Compares the character the key produces, not the key code, so it works on keyboard layouts
    // that place these characters elsewhere.
    const QString text = key.text();
    return text == QStringLiteral("#") || text == QStringLiteral("\"") ||
           text == QStringLiteral("'");
}

bool ZoneDialog::eventFilter(QObject* watched, QEvent* event) {
    // The type is tested before the cast, since only a key event may be treated as a QKeyEvent.
    // Returning true keeps the key from the field.
    if (watched == nameEdit_ && event->type() == QEvent::KeyPress &&
        isAcceptKey(*static_cast<QKeyEvent*>(event))) {
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ZoneDialog::showEvent(QShowEvent* event) {
    // Centred on the main window.
    if (QWidget* owner = parentWidget()) {
        const QWidget* main = owner->window();
        // Subtracts the dialog's own centre, (152, 61) at 306 by 124. If the main window's centre
        // is at (599, 499) on the screen, the top left corner goes to (447, 438).
        move(main->mapToGlobal(main->rect().center()) - rect().center());
    }
    nameEdit_->setFocus();
    QDialog::showEvent(event);
}

} // namespace quillmere
