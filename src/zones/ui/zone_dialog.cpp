/*
 * Asks for one zone name in a small borderless modal window and hands the text back to the caller.
 * Execute is the way in: it builds the dialog on the stack, fills in the header and the current
 * name, blocks in exec, and copies the field out after OK. While it runs, key presses for the name
 * field pass through eventFilter first, which swallows those E_nomKeyDown matches. showEvent
 * places the window and puts the cursor in the field.
 */
#include "zones/ui/zone_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere {

TFZone::TFZone(QWidget* _Owner)
    : QDialog(_Owner, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("FZone"));
    setWindowTitle(tr("New / Rename Zone"));
    setFixedSize(306, 124);

    // Without a window border the panel draws its own edge.
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("R_zone"));
    panel->setFrameShape(QFrame::StyledPanel);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);

    L_header_ = new QLabel(tr("NEW ZONE / RENAME ZONE"), panel);
    L_header_->setObjectName(QStringLiteral("L_header"));
    L_header_->setStyleSheet(QStringLiteral("color: red;"));
    QFont bold = L_header_->font();
    bold.setBold(true);
    L_header_->setFont(bold);

    auto* name = new QLabel(tr("Name:"), panel);
    name->setObjectName(QStringLiteral("L_nom"));
    E_nom_ = new QLineEdit(panel);
    E_nom_->setObjectName(QStringLiteral("E_nom"));
    E_nom_->setFixedSize(225, 22);
    E_nom_->setAccessibleName(tr("Zone name"));
    E_nom_->setPlaceholderText(tr("<zone name (# \" ' disabled)>"));
    // Without this filter the key presses would go straight to the line edit and E_nomKeyDown
    // would not be asked.
    E_nom_->installEventFilter(this);
    name->setBuddy(E_nom_);

    btn_ok_ = new QPushButton(tr("OK"), panel);
    btn_ok_->setObjectName(QStringLiteral("btn_ok"));
    // Enter in the name field presses the default button, so it accepts the dialog just like a
    // click on OK.
    btn_ok_->setDefault(true);
    btn_cancel_ = new QPushButton(tr("Cancel"), panel);
    btn_cancel_->setObjectName(QStringLiteral("btn_cancel"));
    connect(btn_ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn_cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 10, 16, 12);
    layout->setSpacing(8);
    layout->addWidget(L_header_);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(name);
    nameRow->addStretch(1);
    nameRow->addWidget(E_nom_);
    layout->addLayout(nameRow);
    layout->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btn_ok_);
    buttons->addWidget(btn_cancel_);
    layout->addLayout(buttons);
}

bool TFZone::Execute(QWidget* _Owner, const QString& titol, QString& ANom) {
    TFZone dialog(_Owner);
    dialog.L_header_->setText(titol);
    dialog.E_nom_->setText(ANom);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    // The text goes back as typed, neither trimmed nor checked, and may be empty; the zones tab
    // tests for that itself.
    ANom = dialog.E_nom_->text();
    return true;
}

bool TFZone::E_nomKeyDown(const QKeyEvent& key) {
    // Compares the character the key produces, not its key code, so the test holds on keyboard
    // layouts that place these characters elsewhere.
    const QString text = key.text();
    return text == QStringLiteral("#") || text == QStringLiteral("\"") ||
           text == QStringLiteral("'");
}

bool TFZone::eventFilter(QObject* watched, QEvent* event) {
    if (watched == E_nom_ && event->type() == QEvent::KeyPress &&
        E_nomKeyDown(*static_cast<QKeyEvent*>(event))) {
        // Returning true ends the event here, so the character does not reach the field.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFZone::showEvent(QShowEvent* event) {
    // Centred on the main window.
    if (QWidget* owner = parentWidget()) {
        const QWidget* main = owner->window();
        // The centre of the main window on the screen, less half the dialog. For a 1000 x 700
        // window the centre is (499, 349) and the dialog's own is (152, 61), so the dialog lands
        // at (347, 288) from that window's top left corner.
        move(main->mapToGlobal(main->rect().center()) - rect().center());
    }
    E_nom_->setFocus();
    QDialog::showEvent(event);
}

} // namespace quillmere
