/*
 * Runs two modal device dialogs from one class: a prompt for a date and time, and an editor for a
 * device's T&A keys with their labels, clock types and zones. The static executeStartDate and
 * executeKeys each build a form on the stack, show one page of the stacked widget and hand back a
 * value. For keys, the stored choices fill the rows before the dialog opens; edits mark the
 * widgets and set the shared tnaModified_ flag, and writeAndBuildResult passes rows and marks on
 * after OK. The order of rows_ is the order on screen, which a drag changes by renumbering the
 * keys and sorting.
 */
#include "ui/zones/device_parameters_dialog.h"

#include "core/base/error.h"
#include "core/base/time.h"
#include "core/settings/registry.h"
#include "core/settings/value_map.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/qt_text.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace quillmere {

namespace {

// A clock type's caption in the selectors, in the operator's language; the stored value is the
// entry's url, whatever the caption.
QString clockTypeText(const std::string& text) {
    // The captions stand here as literals inside QT_TRANSLATE_NOOP because the translation tools
    // collect only literals; the translate call below gets a variable and would leave them out of
    // the catalogue. The context string must be the same in both places or the lookup finds
    // nothing.
    static const char* const known[] = {QT_TRANSLATE_NOOP("quillmere::DeviceParametersDialog",
                                                          "<no use>"),
                                        QT_TRANSLATE_NOOP("quillmere::DeviceParametersDialog", "In"),
                                        QT_TRANSLATE_NOOP("quillmere::DeviceParametersDialog", "Out"),
                                        QT_TRANSLATE_NOOP("quillmere::DeviceParametersDialog",
                                                          "Count")};
    for (const char* caption : known) {
        if (text == caption) {
            return QCoreApplication::translate("quillmere::DeviceParametersDialog", caption);
        }
    }
    // A caption outside the list is shown just as the entry gives it, untranslated.
    return qtext(text);
}

constexpr int kUrlRole = Qt::UserRole;      // a clock-type entry's tag text ("url")
constexpr int kIdRole = Qt::UserRole + 1;   // an entry's Id
constexpr int kMarkRole = Qt::UserRole + 2; // the entry carries the modified mark
const QColor kMarked(0xFF, 0x00, 0x00);
const QColor kBlack(0x00, 0x00, 0x00);
const QColor kHeaderFill(0xDC, 0xDC, 0xDC);
// Format of a row drag. Its data is the row's position in rows_ as decimal text, and eventFilter
// takes drags of this format only, so other dragged content never moves a row.
const QString kRowMime = QStringLiteral("application/x-quillmere-tnakey-row");
// Widget property with the label the row had when the dialog was built; undoKeyChange goes back to
// it.
const char* const kOpenedLabel = "openedLabel";
const char* const kMarkedProperty = "marked";
// The header cells and the fields of the key rows share these two widths, which keeps the columns
// aligned.
constexpr int kSelectorWidth = 250;
constexpr int kLabelWidth = 173;

// The images of the dialog's image list, by name.
QIcon imageNamed(const QString& name) {
    static const std::pair<const char*, QStyle::StandardPixmap> images[] = {
        {"refresh", QStyle::SP_BrowserReload},
        {"nok", QStyle::SP_DialogCancelButton},
        {"ok", QStyle::SP_DialogApplyButton},
        {"work", QStyle::SP_MediaPlay},
        {"pause", QStyle::SP_MediaPause},
        {"count", QStyle::SP_FileDialogListView},
        {"config", QStyle::SP_FileDialogDetailedView},
        {"clock", QStyle::SP_FileDialogInfoView},
        {"project", QStyle::SP_DirIcon},
    };
    for (const auto& [image, pixmap] : images) {
        if (name == QLatin1String(image)) {
            return QApplication::style()->standardIcon(pixmap);
        }
    }
    // An unknown name gives a null icon, so a selector entry with such a name shows its text
    // alone.
    return {};
}

// Sets three roles because widgets and styles differ in the one they paint text with: a line edit
// uses Text, while the closed face of a combo box may use ButtonText. Without a colour group,
// setColor covers the active, inactive and disabled states alike.
void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QComboBox* selector(QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setMaxVisibleItems(20);
    combo->setFixedWidth(kSelectorWidth);
    return combo;
}

QLabel* boldText(const QString& text, QWidget* parent, Qt::Alignment alignment) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

QWidget* filledBand(QWidget* parent) {
    auto* band = new QWidget(parent);
    // A child widget doesn't paint its own Window colour unless it fills its background, so the
    // palette below would have no visible effect without this.
    band->setAutoFillBackground(true);
    QPalette palette = band->palette();
    palette.setColor(QPalette::Window, kHeaderFill);
    band->setPalette(palette);
    return band;
}

// Formats a moment as local time with its UTC offset. The offset is asked for that same moment and
// not for the present, so a date on the other side of a daylight saving change carries the offset
// that belongs to it.
std::string localIso(Moment moment) {
    return formatIso8601(localParts(moment), formatOffset(localOffsetMinutes(moment)));
}

} // namespace

// Both pages are built for each instance, whichever one is shown later. The object name set here
// is also the prefix under which done stores the size, so executeKeys replaces it to keep a size
// of its own. Adding tabs_ to the layout and the pages to tabs_ gives them Qt parents, which
// delete them with the dialog.
DeviceParametersDialog::DeviceParametersDialog(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FDeviceParameters"));
    setModal(true);
    tabs_ = new QStackedWidget(this);
    tabs_->setObjectName(QStringLiteral("tabs"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    buildStartDatePage();
    buildClockTypePage();
}

void DeviceParametersDialog::buildStartDatePage() {
    startDatePage_ = new QWidget;
    startDatePage_->setObjectName(QStringLiteral("start_date_page"));
    auto* layout = new QVBoxLayout(startDatePage_);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->addWidget(new QLabel(tr("Start Reading Date From")));
    startDateEdit_ = new QDateEdit;
    startDateEdit_->setObjectName(QStringLiteral("start_date"));
    startDateEdit_->setCalendarPopup(true);
    startDateEdit_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    startTimeEdit_ = new QTimeEdit;
    startTimeEdit_->setObjectName(QStringLiteral("start_time"));
    startTimeEdit_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    auto* editors = new QHBoxLayout;
    editors->addWidget(startDateEdit_);
    editors->addWidget(startTimeEdit_);
    layout->addLayout(editors);
    auto* ok = new QPushButton(tr("OK"));
    ok->setObjectName(QStringLiteral("start_date_ok"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    tabs_->addWidget(startDatePage_);
}

void DeviceParametersDialog::buildClockTypePage() {
    clockTypePage_ = new QWidget;
    clockTypePage_->setObjectName(QStringLiteral("clock_type_page"));
    auto* layout = new QVBoxLayout(clockTypePage_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    keyList_ = new QScrollArea;
    keyList_->setObjectName(QStringLiteral("key_list"));
    // The key rows are added after the content widget has been handed over, so the scroll area
    // must keep resizing it; otherwise it would stay at the size it had while empty.
    keyList_->setWidgetResizable(true);
    auto* content = new QWidget;
    rowsLayout_ = new QVBoxLayout(content);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    // This stretch stays the last item of the layout and pushes the rows to the top when the area
    // is taller than they are. addKeyRow relies on it being last.
    rowsLayout_->addStretch(1);
    keyList_->setWidget(content);
    layout->addWidget(keyList_, 1);

    auto* bar = new QWidget;
    bar->setFixedHeight(30);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 2, 0, 2);
    auto* ok = new QPushButton(tr("Ok"));
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    barLayout->addStretch(1);
    barLayout->addWidget(ok);
    barLayout->addSpacing(8);
    barLayout->addWidget(cancel);
    barLayout->addStretch(1);
    layout->addWidget(bar);
    tabs_->addWidget(clockTypePage_);
}

// Fills the editors from the given ISO 8601 text, or from the current time when it doesn't parse,
// and runs the dialog. The return value tells whether OK was pressed.
bool DeviceParametersDialog::executeStartDate(QWidget* owner, const QString& device,
                                              std::string& date) {
    DeviceParametersDialog form(owner);
    form.setWindowFlags(Qt::Tool);
    form.setWindowTitle(device);
    form.tabs_->setCurrentWidget(form.startDatePage_);
    form.resize(196, 130);
    if (const std::optional<Moment> moment = tryParseIso8601(date)) {
        const DateTimeParts parts = localParts(*moment);
        form.startDateEdit_->setDate(QDate(parts.year, parts.month, parts.day));
        form.startTimeEdit_->setTime(QTime(parts.hour, parts.minute, parts.second));
    } else {
        const QDateTime now = QDateTime::currentDateTime();
        form.startDateEdit_->setDate(now.date());
        form.startTimeEdit_->setTime(now.time());
    }
    const bool ok = form.exec() == QDialog::Accepted;
    DateTimeParts chosen;
    const QDate day = form.startDateEdit_->date();
    const QTime time = form.startTimeEdit_->time();
    chosen.year = day.year();
    chosen.month = day.month();
    chosen.day = day.day();
    chosen.hour = time.hour();
    chosen.minute = time.minute();
    chosen.second = time.second();
    // The date is written back after Cancel too, reformatted from what the editors show, so a
    // caller has to go by the return value and not by whether the text changed.
    date = localIso(fromLocalParts(chosen));
    return ok;
}

// Shows the key editor and returns what writeAndBuildResult built. The result is empty when the
// operator cancels, when OK is pressed with nothing changed, and when writing fails. Without
// clock_types or zones the matching column is left out of the header and of the rows.
std::string DeviceParametersDialog::executeKeys(QWidget* owner, const std::string& device_id,
                                                const std::string& device_name,
                                                const std::string& tna_mode,
                                                std::int32_t fixed_code, bool required,
                                                const std::vector<TnaKeyLabel>& tna_keys,
                                                bool active, std::optional<JsonValue> clock_types,
                                                std::optional<JsonValue> zones, int key_count) {
    DeviceParametersDialog form(owner);
    try {
        // The dialog's name, title and stored size.
        form.setObjectName(QStringLiteral("FDevSCT"));
        // setWindowFlags replaces the whole set of flags, so the title bar and its close button
        // have to be asked for again here.
        form.setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        form.setSizeGripEnabled(true);
        form.setWindowTitle(
            qtext(device_name + " (" + device_id + ") - " + (active ? "ACTIVE" : "INACTIVE")));
        // These members must be set before the rows are built: addKeyRow uses deviceId_ in the
        // names of the stored values, and active_ decides whether the mode, the required switch,
        // the labels and dragging are available.
        form.deviceId_ = device_id;
        form.active_ = active;
        form.originalMode_ = tna_mode;
        form.tabs_->setCurrentWidget(form.clockTypePage_);
        // The dialog's size and every key's stored choices from one opening of the store.
        SettingsStore registry(settingsFolder(), true);
        form.resize(readIntegerOrDefault(registry, "FDevSCT.Width"),
                    readIntegerOrDefault(registry, "FDevSCT.Height"));
        // The header row, then one row per T&A key, key 0 first.
        form.buildHeaderRow(tna_mode, fixed_code, required, clock_types, zones);
        // Each row shows the label of the key of its number.
        const std::vector<std::string> labels = labelsByKeyNumber(tna_keys);
        // The bound is inclusive, so key_count 8 gives nine rows, keys 0 to 8.
        for (int k = 0; k <= key_count; ++k) {
            // Labels are held from key 1 on, so key 3 reads labels[2]. For key 0 the subtraction
            // wraps to the largest std::size_t, which is why k > 0 is tested before the index is
            // used.
            const std::size_t index = static_cast<std::size_t>(k) - 1;
            const QString label = k > 0 && index < labels.size() ? qtext(labels[index]) : QString();
            form.addKeyRow(registry, k, label, clock_types, zones);
        }
    } catch (const Error& e) {
        Dialogs::current().error(
            owner,
            qtext("Error on \"TFDeviceParameters.Execute_SelectEditFullDeviceParameters\": " +
                  e.message()));
    }

    std::string result;
    std::optional<QPoint> place; // where the operator left the dialog, for its return
    // Runs the same form again when the operator cancels, is warned about lost changes and decides
    // to stay. The widgets keep their contents between runs, so the edits and their marks are
    // still there.
    for (;;) {
        if (place) {
            form.move(*place);
        }
        const bool ok = form.exec() == QDialog::Accepted;
        place = form.pos();
        if (ok) {
            // Pressing OK without having changed anything writes nothing and leaves the result
            // empty.
            if (form.tnaModified_) {
                result = form.writeAndBuildResult();
            }
            break;
        }
        // Cancelling without changes closes at once; the question is asked only if there is
        // something to lose.
        if (!form.tnaModified_) {
            break;
        }
        if (Dialogs::current().question(
                &form, tr("Warning"),
                tr("Changes made to the device configuration will be lost.\r\n"
                   "Are you sure?"),
                DefaultAnswer::No)) {
            form.tnaModified_ = false;
            break;
        }
    }
    return result;
}

// Builds the top row with the device-wide settings and column captions. It goes in at position 0
// of rowsLayout_, and relayRows counts on it staying there. Signals are connected only after the
// starting values are set, so that opening the dialog doesn't count as a change.
void DeviceParametersDialog::buildHeaderRow(const std::string& tna_mode, std::int32_t fixed_code,
                                            bool required, std::optional<JsonValue> clock_types,
                                            std::optional<JsonValue> zones) {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("key_header"));
    header->setFixedHeight(53);
    auto* layout = new QHBoxLayout(header);
    // The left margin spans the key number in the rows below: their margin of 4, the number's
    // width of 20 and the spacing of 8 make 32, so the first header cell starts right above the
    // label field.
    layout->setContentsMargins(32, 0, 0, 3);
    layout->setSpacing(8);
    rowsLayout_->insertWidget(0, header);

    // The label cell: mode on the top band; fixed code and the required switch below. The
    // cells are as wide as the fields of the key rows under them, so each heads its column.
    auto* labelCell = new QWidget(header);
    labelCell->setFixedWidth(kLabelWidth);
    auto* cellLayout = new QVBoxLayout(labelCell);
    cellLayout->setContentsMargins(0, 0, 0, 0);
    cellLayout->setSpacing(0);
    auto* top = filledBand(labelCell);
    top->setFixedHeight(25);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(4, 2, 4, 2);
    topLayout->addWidget(boldText(tr("T&A Label"), top, Qt::AlignLeft), 1);
    modeSelector_ = new QComboBox(top);
    modeSelector_->setObjectName(QStringLiteral("tna_mode"));
    modeSelector_->setAccessibleName(tr("T&A mode"));
    modeSelector_->setFixedWidth(97);
    // The position in this list is the mode itself: writeAndBuildResult sends the index as text,
    // and the tests for 1 (By User) and 4 (Fixed) depend on it. Reordering the entries would
    // change the meaning of stored modes.
    modeSelector_->addItems(
        {tr("Not Use"), tr("By User"), tr("By Schedule"), tr("Last Choice"), tr("Fixed")});
    modeSelector_->setEnabled(active_);
    topLayout->addWidget(modeSelector_);
    auto* lower = filledBand(labelCell);
    auto* lowerLayout = new QHBoxLayout(lower);
    lowerLayout->setContentsMargins(4, 0, 4, 1);
    lowerLayout->addStretch(1);
    requiredLabel_ = boldText(tr("Required:"), lower, Qt::AlignRight);
    requiredLabel_->setObjectName(QStringLiteral("required_label"));
    lowerLayout->addWidget(requiredLabel_);
    requiredSwitch_ = new QCheckBox(lower);
    requiredSwitch_->setObjectName(QStringLiteral("required"));
    requiredSwitch_->setAccessibleName(tr("T&A key required"));
    requiredSwitch_->setChecked(required);
    requiredSwitch_->setEnabled(active_);
    lowerLayout->addWidget(requiredSwitch_);
    fixedCodeSelector_ = new QComboBox(lower);
    fixedCodeSelector_->setObjectName(QStringLiteral("fixed_code"));
    fixedCodeSelector_->setAccessibleName(tr("Fixed T&A key"));
    fixedCodeSelector_->setFixedWidth(97);
    for (int code = 1; code <= 16; ++code) {
        fixedCodeSelector_->addItem(tr("Code ") + QString::number(code));
    }
    // Codes count from 1 and entries from 0, so code 5 selects index 4. Zero and negative codes
    // are raised to 1 and select the first entry.
    fixedCodeSelector_->setCurrentIndex(std::max(fixed_code, 1) - 1);
    lowerLayout->addWidget(fixedCodeSelector_);
    cellLayout->addWidget(top);
    cellLayout->addWidget(lower, 1);
    layout->addWidget(labelCell);

    if (clock_types) {
        auto* clockCell = filledBand(header);
        clockCell->setObjectName(QStringLiteral("key_header_clock"));
        clockCell->setFixedWidth(kSelectorWidth);
        auto* clockLayout = new QVBoxLayout(clockCell);
        clockLayout->addWidget(boldText(tr("T&A to Quillmere"), clockCell, Qt::AlignHCenter));
        layout->addWidget(clockCell);
    }
    if (zones) {
        auto* zoneCell = filledBand(header);
        zoneCell->setObjectName(QStringLiteral("key_header_zone"));
        zoneCell->setFixedWidth(kSelectorWidth);
        auto* zoneLayout = new QVBoxLayout(zoneCell);
        zoneLayout->setContentsMargins(4, 2, 4, 2);
        zoneLayout->setSpacing(0);
        zoneLayout->addWidget(
            boldText(tr("Add \"Location\" to Quillmere"), zoneCell, Qt::AlignHCenter));
        allZones_ = new QComboBox(zoneCell);
        allZones_->setObjectName(QStringLiteral("all_zones"));
        allZones_->setMaxVisibleItems(20);
        for (JsonValue zone : zones->elements()) {
            allZones_->addItem(qtext(zone.textAt("name")), qtext(zone.textAt("id")));
        }
        // Adding the first item to an empty combo box selects it. Clearing the selection lets the
        // operator pick the first zone too, since choosing an entry that is already current emits
        // no change signal.
        allZones_->setCurrentIndex(-1);
        connect(allZones_, &QComboBox::currentIndexChanged, this,
                &DeviceParametersDialog::setAllToTaCloudApp);
        zoneLayout->addWidget(allZones_);
        layout->addWidget(zoneCell);
    }
    layout->addStretch(1);

    // A mode number outside the list leaves nothing selected; writeAndBuildResult then sends
    // originalMode_ in its place.
    modeSelector_->setCurrentIndex(toInt32(tna_mode));
    requiredSwitch_->setVisible(modeSelector_->currentIndex() == 1);
    requiredLabel_->setVisible(modeSelector_->currentIndex() == 1);
    fixedCodeSelector_->setVisible(modeSelector_->currentIndex() == 4);
    connect(modeSelector_, &QComboBox::currentIndexChanged, this,
            &DeviceParametersDialog::modeChanged);
    connect(fixedCodeSelector_, &QComboBox::currentIndexChanged, this,
            &DeviceParametersDialog::keyChanged);
    // clicked comes only from the operator, not from setChecked in code.
    connect(requiredSwitch_, &QCheckBox::clicked, this, &DeviceParametersDialog::keyChanged);
}

// Builds one row from the stored choices of its key, puts it at the end of the list and records
// its widgets in rows_. The widgets' signals are connected after their starting values are set, so
// the row opens unmarked.
void DeviceParametersDialog::addKeyRow(SettingsStore& registry, int key, const QString& label,
                                       std::optional<JsonValue> clock_types,
                                       std::optional<JsonValue> zones) {
    // The stored choices of the key.
    const std::string storedUrl = registry.readString(tnaKeyValueName(deviceId_, key, "_url"));
    const std::string storedId = registry.readString(tnaKeyValueName(deviceId_, key, "_id"));
    const std::string storedZone =
        registry.readString(tnaKeyValueName(deviceId_, key, "_location_id"));
    // The row and its key number, the handle a drag moves it by.
    KeyRow row;
    row.key = key;
    row.row = new QWidget;
    row.row->setObjectName(QStringLiteral("key_row_") + QString::number(key));
    row.row->setFixedHeight(28);
    row.row->setAcceptDrops(active_);
    // The row and its number label both report to eventFilter: the label starts a drag, the row
    // receives the drop.
    row.row->installEventFilter(this);
    auto* layout = new QHBoxLayout(row.row);
    layout->setContentsMargins(4, 3, 0, 3);
    layout->setSpacing(8);
    row.number = new QLabel(QString::number(key), row.row);
    row.number->setObjectName(QStringLiteral("key_number_") + QString::number(key));
    row.number->setFixedWidth(20);
    row.number->setAlignment(Qt::AlignCenter);
    row.number->installEventFilter(this);
    if (active_) {
        row.number->setCursor(Qt::OpenHandCursor);
    }
    layout->addWidget(row.number);
    // The label field with its undo button.
    row.label = new QLineEdit(label, row.row);
    row.label->setObjectName(QStringLiteral("key_label"));
    row.label->setAccessibleName(tr("Label of T&A key %1").arg(key));
    row.label->setFixedWidth(kLabelWidth);
    row.label->setMaxLength(16);
    // Key 0 has a row but its label can't be edited; moveKeyRow applies the same rule again after
    // renumbering.
    row.label->setEnabled(active_ && key != 0);
    row.label->setProperty(kOpenedLabel, label);
    QLineEdit* field = row.label;
    QAction* undo =
        field->addAction(imageNamed(QStringLiteral("refresh")), QLineEdit::TrailingPosition);
    undo->setObjectName(QStringLiteral("key_undo"));
    // Captures the field and not the KeyRow, because rows_ moves its elements when it grows or is
    // sorted, while the widget's address stays the same. The row is looked up when the action
    // fires.
    connect(undo, &QAction::triggered, this, [this, field] {
        for (KeyRow& r : rows_) {
            if (r.label == field) {
                undoKeyChange(r);
            }
        }
    });
    // textEdited is emitted for typing but not for setText, so undoKeyChange can restore the text
    // without marking the field again.
    connect(field, &QLineEdit::textEdited, this, [this, field] { markModified(field); });
    layout->addWidget(row.label);
    // The clock-type selector.
    if (clock_types) {
        row.clock = selector(row.row);
        row.clock->setObjectName(QStringLiteral("key_clock_type"));
        row.clock->setAccessibleName(tr("Clock type of T&A key %1").arg(key));
        int chosen = -1;
        for (JsonValue entry : clock_types->elements()) {
            const std::string url = entry.textAt("url");
            const std::string id = entry.textAt("id");
            row.clock->addItem(imageNamed(qtext(entry.textAt("icon"))),
                               clockTypeText(entry.textAt("text")));
            const int index = row.clock->count() - 1;
            row.clock->setItemData(index, qtext(url), kUrlRole);
            row.clock->setItemData(index, qtext(id), kIdRole);
            // Both the url and the id have to match, so entries that share one of them are told
            // apart. If several entries match, the last one is chosen.
            if (url == storedUrl && id == storedId) {
                chosen = index;
            }
        }
        // Falls back to the first entry if the stored choice is no longer offered. The connection
        // comes after this line, so the fallback isn't marked as a change.
        row.clock->setCurrentIndex(chosen >= 0 ? chosen : 0);
        QComboBox* combo = row.clock;
        connect(combo, &QComboBox::currentIndexChanged, this,
                [this, combo] { markModified(combo); });
        layout->addWidget(row.clock);
    }
    // The zone selector.
    if (zones) {
        row.zone = selector(row.row);
        row.zone->setObjectName(QStringLiteral("key_zone_") + QString::number(key));
        row.zone->setAccessibleName(tr("Zone of T&A key %1").arg(key));
        int chosen = -1;
        for (JsonValue entry : zones->elements()) {
            const std::string id = entry.textAt("id");
            row.zone->addItem(qtext(entry.textAt("name")));
            row.zone->setItemData(row.zone->count() - 1, qtext(id), kIdRole);
            // An empty stored id selects nothing here, and of several entries with the same id the
            // first is chosen.
            if (!storedZone.empty() && chosen < 0 && id == storedZone) {
                chosen = row.zone->count() - 1;
            }
        }
        row.zone->setCurrentIndex(chosen >= 0 ? chosen : 0);
        QComboBox* combo = row.zone;
        connect(combo, &QComboBox::currentIndexChanged, this,
                [this, combo] { markModified(combo); });
        layout->addWidget(row.zone);
    }
    layout->addStretch(1);
    // Inserts in front of the closing stretch. For the first key row the layout holds the header
    // and the stretch, so count() is 2 and the row goes in at 1.
    rowsLayout_->insertWidget(rowsLayout_->count() - 1, row.row);
    rows_.push_back(row);
}

// Brings the layout into the order of rows_. Before step i, positions 1 to i already hold the
// right rows, so taking row i out from further down and inserting it at i + 1 doesn't disturb
// them. The 1 accounts for the header at position 0.
void DeviceParametersDialog::relayRows() {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rowsLayout_->removeWidget(rows_[i].row);
        rowsLayout_->insertWidget(static_cast<int>(i) + 1, rows_[i].row);
    }
}

// Copies the widgets' state into plain structures and passes them to writeAndBuild. Rows go in
// display order with the key numbers they have after any drags. An error is shown to the operator
// and gives an empty result.
std::string DeviceParametersDialog::writeAndBuildResult() {
    TnaHeader header;
    header.mode = modeSelector_->currentIndex() >= 0 ? std::to_string(modeSelector_->currentIndex())
                                                     : originalMode_;
    // The code travels as a zero-based index, so "Code 5" is sent as 4; no selection counts as the
    // first code.
    header.fixedCodeIndex = std::max(fixedCodeSelector_->currentIndex(), 0);
    header.required = requiredSwitch_->isChecked();
    std::vector<TnaKeyRow> rows;
    for (const KeyRow& r : rows_) {
        TnaKeyRow row;
        row.key = r.key;
        row.label = r.label->text().toStdString();
        row.labelMarked = isMarked(r.label);
        // The pointer is null when the dialog was opened without clock types; hasClockType then
        // keeps its default and no url or id is filled in.
        if (r.clock != nullptr) {
            row.hasClockType = true;
            row.clockMarked = isMarked(r.clock);
            row.clockUrl = r.clock->currentData(kUrlRole).toString().toStdString();
            row.clockId = r.clock->currentData(kIdRole).toString().toStdString();
        }
        if (r.zone != nullptr) {
            row.hasZone = true;
            row.zoneMarked = isMarked(r.zone);
            row.zoneId = r.zone->currentData(kIdRole).toString().toStdString();
        }
        rows.push_back(std::move(row));
    }
    try {
        SettingsStore registry(settingsFolder(), true);
        return writeAndBuild(registry, deviceId_, active_, header, rows);
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
        return {};
    }
}

// These accessors take the position in the list, not the key number. A position outside the list,
// negative ones included, makes at() throw std::out_of_range.
QLineEdit* DeviceParametersDialog::labelField(int listIndex) const {
    return rows_.at(static_cast<std::size_t>(listIndex)).label;
}

// Null when the dialog was opened without clock types.
QComboBox* DeviceParametersDialog::clockTypeSelector(int listIndex) const {
    return rows_.at(static_cast<std::size_t>(listIndex)).clock;
}

// Null when the dialog was opened without zones.
QComboBox* DeviceParametersDialog::zoneSelector(int listIndex) const {
    return rows_.at(static_cast<std::size_t>(listIndex)).zone;
}

int DeviceParametersDialog::keyOfRow(int listIndex) const {
    return rows_.at(static_cast<std::size_t>(listIndex)).key;
}

bool DeviceParametersDialog::isMarked(const QLineEdit* field) {
    return field != nullptr && field->property(kMarkedProperty).toBool();
}

// The mark sits on the entry and not on the selector, so the answer depends on which entry is
// current; without a selection it is false.
bool DeviceParametersDialog::isMarked(const QComboBox* selector) {
    return selector != nullptr && selector->currentIndex() >= 0 &&
           selector->currentData(kMarkRole).toBool();
}

void DeviceParametersDialog::keyChanged() {
    tnaModified_ = true;
}

void DeviceParametersDialog::markModified(QLineEdit* field) {
    field->setProperty(kMarkedProperty, true);
    setTextColour(field, kMarked);
    keyChanged();
}

// Marks the entry that has just become current. Going from A to B and back to A leaves both
// marked, since the return is a change as well. Setting item data doesn't alter the current index,
// so this doesn't trigger itself.
void DeviceParametersDialog::markModified(QComboBox* selector) {
    const int index = selector->currentIndex();
    if (index >= 0) {
        selector->setItemData(index, true, kMarkRole);
        selector->setItemData(index, kMarked, Qt::ForegroundRole);
        setTextColour(selector, kMarked);
    }
    keyChanged();
}

// Restores the label and clears its mark only. The clock type, the zone, the key number and
// tnaModified_ stay as they are, so cancelling afterwards still asks about lost changes.
void DeviceParametersDialog::undoKeyChange(KeyRow& row) {
    row.label->setText(row.label->property(kOpenedLabel).toString());
    row.label->setProperty(kMarkedProperty, false);
    setTextColour(row.label, kBlack);
}

// Repeats the visibility tests made in buildHeaderRow; the two must stay in step.
void DeviceParametersDialog::modeChanged() {
    const int mode = modeSelector_->currentIndex();
    requiredSwitch_->setVisible(mode == 1);
    requiredLabel_->setVisible(mode == 1);
    fixedCodeSelector_->setVisible(mode == 4);
    keyChanged();
}

// Copies the zone picked in the header to each row by index, which works because both kinds of
// selector are filled from the same list in the same order. Rows already on that zone emit no
// signal and so aren't marked.
void DeviceParametersDialog::setAllToTaCloudApp() {
    const int index = allZones_->currentIndex();
    if (index < 0) {
        return;
    }
    for (KeyRow& row : rows_) {
        if (row.zone != nullptr) {
            row.zone->setCurrentIndex(index);
        }
    }
    // Clearing the selection allows the same zone to be picked again later. The blocker keeps this
    // reset from calling the method a second time.
    const QSignalBlocker blocker(allZones_);
    allZones_->setCurrentIndex(-1);
}

// Applies a drop: renumbers the affected keys, marks their rows, then sorts rows_ by key and lays
// the rows out again. Both arguments are positions in rows_; for an inactive device or a position
// out of range nothing happens.
void DeviceParametersDialog::moveKeyRow(int dragged, int target) {
    if (!active_ || dragged < 0 || target < 0 || dragged >= keyRowCount() ||
        target >= keyRowCount()) {
        return;
    }
    std::vector<int> keys;
    for (const KeyRow& row : rows_) {
        keys.push_back(row.key);
    }
    for (std::size_t i : renumberAfterDrag(keys, static_cast<std::size_t>(dragged),
                                           static_cast<std::size_t>(target))) {
        KeyRow& row = rows_[i];
        // Stored choices are kept under names that contain the key number, so a row with a new
        // number counts as changed in all its fields even though their contents are the same.
        markModified(row.label);
        if (row.clock != nullptr) {
            markModified(row.clock);
        }
        if (row.zone != nullptr) {
            markModified(row.zone);
            row.zone->setObjectName(QStringLiteral("key_zone_") + QString::number(keys[i]));
        }
        row.key = keys[i];
        row.number->setText(QString::number(row.key));
        row.number->setObjectName(QStringLiteral("key_number_") + QString::number(row.key));
        row.row->setObjectName(QStringLiteral("key_row_") + QString::number(row.key));
    }
    // The rows must be sorted before relayRows, which copies the order of rows_ to the screen.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const KeyRow& a, const KeyRow& b) { return a.key < b.key; });
    relayRows();
    for (KeyRow& row : rows_) {
        // Key 0 may now belong to another row, so the lock on its label has to move along. active_
        // needs no test because inactive devices returned at the top.
        row.label->setEnabled(row.key != 0);
    }
}

// Turns mouse and drag events on the rows into moveKeyRow calls. A left press on a number label is
// remembered in pressedRow_, a long enough move starts the drag, and a drop on a row carries it
// out. For an inactive device all events go straight to the base class.
bool DeviceParametersDialog::eventFilter(QObject* watched, QEvent* event) {
    const auto rowOf = [this](QObject* object) {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (rows_[i].row == object || rows_[i].number == object) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    if (!active_) {
        return QDialog::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The filter also watches the row widgets, and an unhandled press travels from the label
        // up to its row. Requiring a QLabel means only the number works as a handle.
        if (mouse->button() == Qt::LeftButton && qobject_cast<QLabel*>(watched) != nullptr) {
            pressedRow_ = rowOf(watched);
            pressedAt_ = mouse->globalPosition().toPoint();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A move shorter than the platform's drag distance is still a click, so a slightly shaky
        // press doesn't start a drag.
        if (pressedRow_ >= 0 && (mouse->buttons() & Qt::LeftButton) &&
            (mouse->globalPosition().toPoint() - pressedAt_).manhattanLength() >=
                QApplication::startDragDistance()) {
            auto* drag = new QDrag(watched);
            auto* mime = new QMimeData;
            mime->setData(kRowMime, QByteArray::number(pressedRow_));
            drag->setMimeData(mime);
            drag->setPixmap(rows_[static_cast<std::size_t>(pressedRow_)].row->grab());
            // Reset before exec, which runs its own event loop until the drag ends. The label may
            // never see the button release, and a leftover position would let a later move start
            // another drag.
            pressedRow_ = -1;
            drag->exec(Qt::MoveAction);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        pressedRow_ = -1;
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent and QDragMoveEvent both derive from QDropEvent, so one cast serves both.
        // A row must accept these events, or Qt won't deliver the drop to it.
        auto* drag = static_cast<QDropEvent*>(event);
        if (drag->mimeData()->hasFormat(kRowMime)) {
            drag->acceptProposedAction();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const int target = rowOf(watched);
        if (drop->mimeData()->hasFormat(kRowMime) && target >= 0) {
            const int dragged = drop->mimeData()->data(kRowMime).toInt();
            drop->acceptProposedAction();
            moveKeyRow(dragged, target);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

// OK, Cancel and the close button all end here, so the size is saved however the dialog closes,
// and again after each run in the loop of executeKeys. The key editor saves under "FDevSCT", the
// names it reads when opening.
void DeviceParametersDialog::done(int result) {
    // FormClose: the form's client size under its own name.
    try {
        SettingsStore registry(settingsFolder(), true);
        registry.writeInteger(objectName().toStdString() + ".Height", height());
        registry.writeInteger(objectName().toStdString() + ".Width", width());
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
    // Stands outside the try block so that the dialog closes even if the size couldn't be stored.
    QDialog::done(result);
}

} // namespace quillmere
