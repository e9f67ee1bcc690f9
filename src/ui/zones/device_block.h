#pragma once

// DeviceBlock: one device of the devices tab. The id field (double-click edits the device's
// T&A parameters, right-click opens the tab's Copy/Paste menu), the tick that says whether the
// report reads the device, and the label with the start reading date in brackets (a short click
// changes it; dragging it onto another block's label copies it there).

#include "core/base/json.h"

#include <QFrame>
#include <QPoint>
#include <QString>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;

namespace quillmere {

class BioStarClient;

class DeviceBlock : public QFrame {
    Q_OBJECT

public:
    // Builds the block in `owner` (the tab's scroll area content), with the device's stored
    // start reading date (ISO 8601, "" when none). The arrays must outlive the block; an absent
    // one hides its column in the T&A dialog.
    DeviceBlock(QWidget* owner, const std::string& device_id, const std::string& device_name,
                bool device_status, bool device_selected, const std::string& start_date,
                BioStarClient* shared_client,
                std::optional<JsonValue> clock_types, std::optional<JsonValue> locations,
                int key_count, bool enable_device_select);

    std::string deviceId() const;
    QLineEdit* deviceIdEdit() const { return deviceIdEdit_; }
    QCheckBox* selectedBox() const { return selected_; }
    // The device's name and, in square brackets, its start reading date as local
    // "yyyy-mm-dd hh:nn" ("--" when none is stored).
    QLabel* dateLabel() const { return label_; }
    // The stored start reading date (ISO 8601, "" when none).
    const std::string& startDate() const { return startDate_; }

    // The tick, stored at once as "device_" + id.
    void parentSelected();
    // A drag of a label whose block's start date is `dragged_date` dropped on this block's
    // label (a short click drops the block's own): the start-date dialog from that date; on OK
    // the date is stored and shown.
    void dateDropped(const QString& dragged_date);
    // Reads the device, opens the T&A parameters dialog and sends what it returns.
    void editDeviceParameters();
    // The device's settings as read from BioStar 2 (Error "Error Message: ..." when it cannot).
    std::string getDeviceParameters();
    // The key values of source_id copied onto this device, and `json` sent to it (status 1, 2).
    void setDeviceParameters(const std::string& json, const std::string& source_id);

signals:
    // The id field asked for the Copy/Paste menu at `global`.
    void menuRequested(DeviceBlock* block, const QPoint& global);
    // Ctrl+C, Ctrl+V on the id field: the tab's Copy and Paste for this block.
    void copyRequested(DeviceBlock* block);
    void pasteRequested(DeviceBlock* block);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restoreIdStyle(bool active);
    void showStartDate();

    QWidget* owner_;
    BioStarClient* client_;
    std::optional<JsonValue> clock_types_;
    std::optional<JsonValue> locations_;
    int key_count_;
    QLineEdit* deviceIdEdit_ = nullptr;
    QCheckBox* selected_ = nullptr;
    QLabel* label_ = nullptr;
    std::string name_;
    std::string startDate_;
    // A press on the label: where it began; a release before a drag starts counts as a drop on
    // the label itself.
    bool pressed_ = false;
    QPoint pressedAt_;
};

} // namespace quillmere
