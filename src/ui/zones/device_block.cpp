/*
 * Builds the row of one device and turns clicks, keys and drags on it into stored settings,
 * dialogs and server calls. eventFilter is the hub: the id field's events lead to the parameters
 * dialog, the start date or a signal to the outside, while a click or a drop on the label ends in
 * dateDropped. name_ and startDate_ feed the label's text, and startDate_ is also what a drag
 * carries. Server work goes through inBackground, so other events are still handled while a call
 * waits. getDeviceParameters and setDeviceParameters raise their errors to the caller instead of
 * showing a box.
 */
#include "ui/zones/device_block.h"

#include "adapters/biostar_device_settings.h"
#include "core/base/error.h"
#include "core/base/time.h"
#include "core/settings/registry.h"
#include "core/zones/device_settings.h"
#include "ui/widgets/background_call.h"
#include "ui/widgets/context_menu_key.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/qt_text.h"
#include "ui/zones/device_parameters_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>

namespace quillmere {

namespace {

// A format of the program's own, so the label takes only drags that began on a device label and
// ignores dragged text or files.
const QString kLabelMime = QStringLiteral("application/x-quillmere-device-label");
const QColor kBlack(0x00, 0x00, 0x00);
const QColor kGrey(0x80, 0x80, 0x80);
const QColor kBlue(0x00, 0x00, 0xFF);

// Palette and font are copied, changed and set back, which keeps the field's other colours, font
// family and size.
void styleText(QLineEdit* field, const QColor& colour, bool bold, bool italic) {
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, colour);
    field->setPalette(palette);
    QFont font = field->font();
    font.setBold(bold);
    font.setItalic(italic);
    field->setFont(font);
}

} // namespace

DeviceBlock::DeviceBlock(QWidget* owner, const std::string& device_id,
                         const std::string& device_name, bool device_status, bool device_selected,
                         const std::string& start_date, BioStarClient* shared_client, std::optional<JsonValue> clock_types,
                         std::optional<JsonValue> locations, int key_count,
                         bool enable_device_select)
    : QFrame(owner), owner_(owner), client_(shared_client), clock_types_(clock_types),
      locations_(locations), key_count_(key_count) {
    try {
        // The block.
        const QString name = qtext(deviceSelectedValueName(device_id));
        setObjectName(name);
        setFixedHeight(27);
        setFrameShape(QFrame::NoFrame);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 2, 0, 0);
        // The panel, whose name is the tick's value name.
        auto* panel = new QWidget(this);
        panel->setObjectName(name);
        panel->setFixedHeight(25);
        outer->addWidget(panel);
        auto* layout = new QHBoxLayout(panel);
        layout->setContentsMargins(5, 0, 5, 2);
        layout->setSpacing(10);
        // The id field.
        deviceIdEdit_ = new QLineEdit(qtext(device_id), panel);
        deviceIdEdit_->setObjectName(QStringLiteral("device_id"));
        deviceIdEdit_->setFixedWidth(100);
        deviceIdEdit_->setAccessibleName(tr("Device %1").arg(qtext(device_id)));
        deviceIdEdit_->setReadOnly(true);
        restoreIdStyle(device_status);
        deviceIdEdit_->setToolTip(
            tr("DblClick = \"Edit\" Device Parameters\r\nRightClick = Menu to \"Copy & Paste\" "
               "Device Parameters"));
        deviceIdEdit_->setWhatsThis(tr("Enter or Space: edit the T&A parameters; Ctrl+C, Ctrl+V: "
                                       "copy and paste them; F2: change the start date; Menu "
                                       "key: the Copy/Paste menu"));
        deviceIdEdit_->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(deviceIdEdit_, &QWidget::customContextMenuRequested, this,
                [this](const QPoint& pos) {
                    emit menuRequested(this, deviceIdEdit_->mapToGlobal(pos));
                });
        // Without the filter the double-click and the keys handled in eventFilter do nothing on
        // this field. The right-click menu still works, since it comes through the signal
        // connected above.
        if (enable_device_select) {
            deviceIdEdit_->installEventFilter(this);
        }
        layout->addWidget(deviceIdEdit_);
        // The tick, its handler set after the stored state so that building writes nothing.
        selected_ = new QCheckBox(panel);
        selected_->setObjectName(QStringLiteral("selected"));
        selected_->setFixedWidth(20);
        selected_->setChecked(device_selected);
        selected_->setAccessibleName(tr("Read the punches of device %1").arg(qtext(device_id)));
        connect(selected_, &QCheckBox::toggled, this, &DeviceBlock::parentSelected);
        layout->addWidget(selected_);
        // The label with the start reading date.
        label_ = new QLabel(panel);
        label_->setObjectName(QStringLiteral("device_label"));
        label_->setProperty("tag", qtext(device_id));
        label_->setAcceptDrops(true);
        label_->setAccessibleName(tr("Start reading date of device %1").arg(qtext(device_id)));
        label_->setCursor(Qt::PointingHandCursor);
        label_->setToolTip(
            tr("\"Short Click\" to \"Change\" Start Date for the next reading from the device\r\n"
               "\"Click & Move\" to Drag&Drop \"Start Date\" from on device to another"));
        label_->installEventFilter(this);
        layout->addWidget(label_, 1);
        name_ = device_name;
        startDate_ = start_date;
        // Comes last because it can raise Error on a bad stored date. By then all three controls
        // exist, so after the error box the block is still there, only with no date text.
        showStartDate();
    } catch (const Error& e) {
        Dialogs::current().error(owner, qtext("Error on TDeviceBlock.Create: " + e.message()));
    }
}

// The read-only field is the one place where the id is kept, so its text must stay exactly the
// device id.
std::string DeviceBlock::deviceId() const {
    return deviceIdEdit_ != nullptr ? deviceIdEdit_->text().toStdString() : std::string();
}

void DeviceBlock::restoreIdStyle(bool active) {
    if (active) {
        styleText(deviceIdEdit_, kBlack, true, false);
    } else {
        styleText(deviceIdEdit_, kGrey, false, true);
    }
}

void DeviceBlock::showStartDate() {
    // A stored text that is no ISO 8601 moment raises the parser's Error.
    label_->setText(qtext(startDateLabel(name_, startDate_)));
}

// The value name is read from the panel's object name, which the constructor took from
// deviceSelectedValueName. Renaming the panel would send the tick to a different setting.
void DeviceBlock::parentSelected() {
    try {
        SettingsStore::setBool(settingsFolder(),
                               selected_->parentWidget()->objectName().toStdString(),
                               selected_->isChecked());
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
}

// Shared by a drop from another block, a short click and F2; the last two pass the block's own
// date. A cancelled dialog changes nothing.
void DeviceBlock::dateDropped(const QString& dragged_date) {
    std::string date = dragged_date.toStdString();
    const std::string id = deviceId();
    if (!DeviceParametersDialog::executeStartDate(owner_, qtext(id), date)) {
        return;
    }
    try {
        // Stored before startDate_ and the label change, so when storing fails the block goes on
        // showing the old date.
        SettingsStore::setString(settingsFolder(), startDateValueName(id), date);
        startDate_ = date;
        showStartDate();
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
}

// Works in three steps: read the device on a worker, let the operator edit in a modal dialog, then
// send the result on a worker. The block is disabled only during the two server steps, because the
// local event loop would otherwise let a second gesture on it start while the first waits.
void DeviceBlock::editDeviceParameters() {
    const std::string id = deviceId();
    DeviceTnaSettings device;
    try {
        if (client_ == nullptr) {
            throw Error(ErrorKind::network, "there is no connection to BioStar 2");
        }
        BioStarDeviceSettings server(*client_);
        setEnabled(false); // busy while the device is read
        inBackground([&server, &device, &id] { device = readDeviceOrUnread(server, id); });
        setEnabled(true);
        const bool active = device.status != 0;
        // Blue marks the device being edited. Status 1 gives upright text, while 0 or 2 gives
        // italics; the closing restoreIdStyle call goes back to black or grey.
        styleText(deviceIdEdit_, kBlue, true, device.status != 1);
        const std::string json = DeviceParametersDialog::executeKeys(
            owner_, id, device.name, device.mode, device.fixedCode, device.required, device.keys,
            active, clock_types_, locations_, key_count_);
        // Nothing is sent for a device of status 0 or when the dialog returns an empty text.
        if (active && !json.empty()) {
            setEnabled(false); // busy while the settings are sent
            inBackground([&server, &id, &json] { server.sendSettings(id, json); });
            setEnabled(true);
        }
    } catch (const Error& e) {
        // An Error from either server step skips the line that enables the block again, so it is
        // done here as well.
        setEnabled(true);
        Dialogs::current().error(
            this, qtext("Error on UPDATING DEVICE \"" + id + "\" INFO: " + e.message()));
    }
    restoreIdStyle(device.status != 0);
}

std::string DeviceBlock::getDeviceParameters() {
    if (client_ == nullptr) {
        throw Error(ErrorKind::network, "Error Message: there is no connection to BioStar 2");
    }
    BioStarDeviceSettings server(*client_);
    const std::string id = deviceId();
    // The quillmere:: prefix picks the free function; without it the name would mean this method.
    // Capturing locals by reference works because inBackground does not return before the worker
    // has ended.
    return inBackground([&server, &id] { return quillmere::getDeviceParameters(server, id); });
}

void DeviceBlock::setDeviceParameters(const std::string& json, const std::string& source_id) {
    if (client_ == nullptr) {
        throw Error(ErrorKind::network, "Error Message: there is no connection to BioStar 2");
    }
    try {
        BioStarDeviceSettings server(*client_);
        const std::string id = deviceId();
        setEnabled(false); // busy while the settings are copied and sent
        // Enables the block again on return and on an exception alike, and does so before the
        // catch below runs.
        struct Restore {
            QWidget* block;
            ~Restore() { block->setEnabled(true); }
        } restore{this};
        inBackground([&server, &id, &json, &source_id] {
            SettingsStore registry(settingsFolder(), true);
            quillmere::setDeviceParameters(server, registry, id, json, source_id);
        });
    } catch (const Error& e) {
        const std::string message = e.message();
        // The prefix is added once: "Timeout" becomes "Error Message: Timeout", and a text that
        // already starts with it passes unchanged. The error's kind is kept.
        throw Error(e.kind(),
                    message.starts_with("Error Message: ") ? message : "Error Message: " + message);
    }
}

// Returning true ends the event here, so the widget itself does not see it. Whatever is not
// handled goes on to QFrame.
bool DeviceBlock::eventFilter(QObject* watched, QEvent* event) {
    if (watched == deviceIdEdit_ && event->type() == QEvent::MouseButtonDblClick) {
        editDeviceParameters();
        return true;
    }
    // Every gesture by keyboard too, on the focused id field: Enter or Space edits the T&A
    // parameters, Ctrl+C and Ctrl+V copy and paste them, F2 changes the start date, the Menu
    // key (Shift+F10) opens the Copy/Paste menu.
    if (watched == deviceIdEdit_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
            key->key() == Qt::Key_Space) {
            editDeviceParameters();
            return true;
        }
        if (key->matches(QKeySequence::Copy)) {
            emit copyRequested(this);
            return true;
        }
        if (key->matches(QKeySequence::Paste)) {
            emit pasteRequested(this);
            return true;
        }
        if (key->key() == Qt::Key_F2) {
            dateDropped(qtext(startDate_));
            return true;
        }
        if (isContextMenuKey(key)) {
            // A key press has no mouse position, so the menu opens at the middle of the field.
            emit menuRequested(this, deviceIdEdit_->mapToGlobal(deviceIdEdit_->rect().center()));
            return true;
        }
    }
    if (watched != label_) {
        return QFrame::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            // A press alone decides nothing: moving far enough turns it into a drag, and releasing
            // before that makes it a short click.
            pressed_ = true;
            pressedAt_ = mouse->globalPosition().toPoint();
            return true;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The distance is the sum of the horizontal and vertical moves. With a start distance of
        // 10, moving 6 across and 5 down gives 11 and starts the drag, while 4 and 5 give 9 and do
        // not.
        if (pressed_ && (mouse->globalPosition().toPoint() - pressedAt_).manhattanLength() >=
                            QApplication::startDragDistance()) {
            // Cleared before exec(), which runs until the drag ends, so that a later release is
            // not also taken for a short click.
            pressed_ = false;
            auto* drag = new QDrag(label_);
            auto* mime = new QMimeData;
            mime->setData(kLabelMime, QByteArray::fromStdString(startDate_));
            // The drag takes ownership of the data, and Qt deletes the drag object itself when it
            // is done.
            drag->setMimeData(mime);
            drag->setPixmap(label_->grab());
            drag->exec(Qt::CopyAction);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        if (pressed_) {
            // A short click: dropped on itself.
            pressed_ = false;
            dateDropped(qtext(startDate_));
            return true;
        }
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // DeviceBlockLabel_DragOver: every drag of a label is accepted, as a copy.
        auto* drag = static_cast<QDropEvent*>(event);
        if (drag->mimeData()->hasFormat(kLabelMime)) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->mimeData()->hasFormat(kLabelMime)) {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            // The text is copied out now because the event and its data are gone by the time the
            // timer runs. With this block as the timer's context, the call is dropped if the block
            // is destroyed first.
            const QString text = QString::fromUtf8(drop->mimeData()->data(kLabelMime));
            // The dialog opens once the drag has ended.
            QTimer::singleShot(0, this, [this, text] { dateDropped(text); });
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace quillmere
