#pragma once

// DeviceParametersDialog: one form in two modes. The start-date dialog picks the moment from which
// a device's punches are read next; the T&A parameters dialog gives every T&A key of a device a
// clock type and a zone, edits the key labels and the device's own T&A mode, fixed code and
// "required" switch, and returns the device-settings JSON to send.

#include "core/base/json.h"
#include "core/zones/device_settings.h"

#include <QDialog>
#include <QString>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QTimeEdit;
class QVBoxLayout;

namespace quillmere {

class SettingsStore;

class DeviceParametersDialog : public QDialog {
    Q_OBJECT

public:
    // The start-date dialog over `owner` with `device` as caption, starting from `date` (ISO
    // 8601; today and now when it is not). On return `date` holds the chosen moment as ISO 8601
    // local time with its offset; true when the operator pressed OK.
    static bool executeStartDate(QWidget* owner, const QString& device, std::string& date);

    // The T&A parameters dialog of one device. The clock-type and zone arrays are JSON arrays
    // ({"id","url","text","icon"} and {"id","name"}); an absent one hides its column. Returns
    // the device-settings JSON when the operator confirmed changes, otherwise "".
    static std::string executeKeys(QWidget* owner, const std::string& device_id,
                                   const std::string& device_name, const std::string& tna_mode,
                                   std::int32_t fixed_code, bool required,
                                   const std::vector<TnaKeyLabel>& tna_keys, bool active,
                                   std::optional<JsonValue> clock_types,
                                   std::optional<JsonValue> zones, int key_count);

    // --- The T&A parameters dialog while it is shown (for the handlers and for tests) -------
    bool tnaModified() const { return tnaModified_; }
    // The key rows in list order.
    int keyRowCount() const { return static_cast<int>(rows_.size()); }
    QLineEdit* labelField(int listIndex) const;
    QComboBox* clockTypeSelector(int listIndex) const;
    QComboBox* zoneSelector(int listIndex) const;
    int keyOfRow(int listIndex) const;
    // moveKeyRow: the key row at list index `dragged` dropped on the one at
    // `target`.
    void moveKeyRow(int dragged, int target);
    // True when the text or the selected entry carries the modified mark.
    static bool isMarked(const QLineEdit* field);
    static bool isMarked(const QComboBox* selector);

protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct KeyRow {
        QWidget* row = nullptr;
        QLabel* number = nullptr;
        QLineEdit* label = nullptr;
        QString openedLabel;
        QComboBox* clock = nullptr;
        QComboBox* zone = nullptr;
        int key = 0;
    };

    explicit DeviceParametersDialog(QWidget* owner);
    void buildStartDatePage();
    void buildClockTypePage();
    void buildHeaderRow(const std::string& tna_mode, std::int32_t fixed_code, bool required,
                        std::optional<JsonValue> clock_types, std::optional<JsonValue> zones);
    // The key's stored choices are read from `registry`.
    void addKeyRow(SettingsStore& registry, int key, const QString& label,
                   std::optional<JsonValue> clock_types,
                   std::optional<JsonValue> zones);
    void relayRows();
    std::string writeAndBuildResult();

    void keyChanged();
    void markModified(QLineEdit* field);
    void markModified(QComboBox* selector);
    void undoKeyChange(KeyRow& row);
    void modeChanged();
    void setAllToTaCloudApp();

    bool tnaModified_ = false;
    bool active_ = false;
    std::string deviceId_;
    std::string originalMode_;

    QStackedWidget* tabs_ = nullptr;
    QWidget* startDatePage_ = nullptr;
    QWidget* clockTypePage_ = nullptr;
    QDateEdit* startDateEdit_ = nullptr;
    QTimeEdit* startTimeEdit_ = nullptr;
    QScrollArea* keyList_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QComboBox* modeSelector_ = nullptr;
    QComboBox* fixedCodeSelector_ = nullptr;
    QCheckBox* requiredSwitch_ = nullptr;
    QLabel* requiredLabel_ = nullptr;
    QComboBox* allZones_ = nullptr;
    std::vector<KeyRow> rows_;
    // A press on a key row's number: where it began, for a drag.
    int pressedRow_ = -1;
    QPoint pressedAt_;
};

} // namespace quillmere
