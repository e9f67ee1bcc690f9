#pragma once

// DevicesTab: the "Devices to Punch" tab. One block per BioStar 2 device (controllers and I/O
// modules left out), stacked in a scroll area, and the Copy/Paste menu that carries every T&A
// setting of one device onto another.

#include "core/base/json.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace quillmere {

class BioStarClient;
class DeviceBlock;

class DevicesTab : public QWidget {
    Q_OBJECT

public:
    // Create: a tab page whose caption is `header`; `shared_client` is borrowed.
    DevicesTab(QWidget* owner, BioStarClient* shared_client, const QString& header,
               const std::string& device_store_key);
    ~DevicesTab() override;

    const QString& header() const { return header_; }
    void setClient(BioStarClient* shared_client) { client_ = shared_client; }

    // Frees every device block.
    void clean();
    // Reads the device list and adds one block per shown device. The arrays are JSON texts
    // (clock types, zones; "" leaves that column out of the T&A dialog). A failure is raised
    // again with its message; the blocks added so far stay.
    void upload(const std::string& clock_types, const std::string& locations, int key_count,
                bool enable_device_select);

    // The blocks, top to bottom.
    std::vector<DeviceBlock*> blocks() const;
    DeviceBlock* block(const std::string& device_id) const;

    // The menu's handlers, for the block the menu was opened on.
    void deviceInfoCopy(DeviceBlock* block);
    void deviceInfoPaste(DeviceBlock* block);
    QMenu* popupMenu() const { return menu_; }
    QAction* pasteItem() const { return paste_; }

private:
    void showMenu(DeviceBlock* block, const QPoint& global);

    BioStarClient* client_;
    QString header_;
    std::string device_store_key_;
    QScrollArea* scrollArea_ = nullptr;
    // Over the blocks: why the server gave no device list (hidden when it gave one).
    QLabel* state_ = nullptr;
    QVBoxLayout* blocksLayout_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* paste_ = nullptr;
    QPointer<DeviceBlock> menuBlock_;   // the block the menu was opened on
    QPointer<DeviceBlock> copiedBlock_; // the block of the last Copy
    JsonDocument clockTypes_;
    JsonDocument zones_;
    bool hasClockTypes_ = false;
    bool hasZones_ = false;
};

} // namespace quillmere
