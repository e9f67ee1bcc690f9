/*
 * Builds a scrolling column of device blocks from the server's device list and lets the operator
 * carry one device's settings over to another. upload() makes a new menu, parses the two column
 * arrays, fetches the list in the background and inserts one block per shown device; it doesn't
 * remove earlier blocks, which is the work of clean(). One menu serves the whole tab: showMenu()
 * notes the block it was opened on, and Copy and Paste act on that note when clicked. Paste reads
 * the source block, asks, writes to the target block and then opens the target's editor.
 */
#include "ui/zones/devices_tab.h"

#include "core/base/error.h"
#include "core/biostar/biostar_client.h"
#include "core/settings/registry.h"
#include "core/settings/value_map.h"
#include "core/zones/device_settings.h"
#include "ui/widgets/background_call.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/qt_text.h"
#include "ui/zones/device_block.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillmere {

DevicesTab::DevicesTab(QWidget* owner, BioStarClient* shared_client, const QString& header,
                       const std::string& device_store_key)
    : QWidget(owner), client_(shared_client), header_(header), device_store_key_(device_store_key) {
    setObjectName(QStringLiteral("devices_tab"));
    scrollArea_ = new QScrollArea(this);
    scrollArea_->setObjectName(QStringLiteral("devices_scroll"));
    scrollArea_->setWidgetResizable(true);
    auto* content = new QWidget;
    blocksLayout_ = new QVBoxLayout(content);
    blocksLayout_->setContentsMargins(0, 0, 0, 0);
    blocksLayout_->setSpacing(0);
    // This stretch stays the last layout item and takes the spare height, so a few blocks stay at
    // the top instead of spreading out.
    blocksLayout_->addStretch(1);
    scrollArea_->setWidget(content);
    state_ = new QLabel(this);
    state_->setObjectName(QStringLiteral("devices_state"));
    state_->setWordWrap(true);
    state_->setStyleSheet(QStringLiteral("color: #B00000;"));
    state_->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(state_);
    layout->addWidget(scrollArea_);
}

DevicesTab::~DevicesTab() = default;

void DevicesTab::clean() {
    // blocks() returns a separate vector, so removing items from the layout inside the loop
    // doesn't disturb the iteration. Deleting a block also clears menuBlock_ or copiedBlock_ if it
    // pointed there, as both are QPointers.
    for (DeviceBlock* block : blocks()) {
        blocksLayout_->removeWidget(block);
        delete block;
    }
}

std::vector<DeviceBlock*> DevicesTab::blocks() const {
    std::vector<DeviceBlock*> found;
    for (int i = 0; i < blocksLayout_->count(); ++i) {
        // The layout also holds the closing stretch, whose widget() is null; the cast then gives
        // null and the item is skipped.
        if (auto* block = qobject_cast<DeviceBlock*>(blocksLayout_->itemAt(i)->widget())) {
            found.push_back(block);
        }
    }
    return found;
}

DeviceBlock* DevicesTab::block(const std::string& device_id) const {
    for (DeviceBlock* block : blocks()) {
        if (block->deviceId() == device_id) {
            return block;
        }
    }
    return nullptr;
}

void DevicesTab::upload(const std::string& clock_types, const std::string& locations, int key_count,
                        bool enable_device_select) {
    SettingsStore registry(settingsFolder(), true);
    // A fresh menu: "Paste" is disabled until the next Copy.
    delete menu_;
    // Deleting the old menu also deleted its actions, so paste_ has to be set again below before
    // it is used.
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("copy_paste_menu"));
    QAction* copy = menu_->addAction(tr("Copy"));
    copy->setObjectName(QStringLiteral("copy_device_settings"));
    paste_ = menu_->addAction(tr("Paste"));
    paste_->setObjectName(QStringLiteral("paste_device_settings"));
    paste_->setEnabled(false);
    copiedBlock_ = nullptr;
    // menuBlock_ is read when the action fires, not when it is connected. If that block has been
    // deleted meanwhile, the handler receives null and returns.
    connect(copy, &QAction::triggered, this, [this] { deviceInfoCopy(menuBlock_); });
    connect(paste_, &QAction::triggered, this, [this] { deviceInfoPaste(menuBlock_); });

    // The two flags keep "no column" apart from an empty array: an empty text isn't parsed and
    // reaches the blocks as nullopt, while "[]" is parsed and passed on as a value.
    hasClockTypes_ = !clock_types.empty();
    hasZones_ = !locations.empty();
    clockTypes_ = hasClockTypes_ ? JsonDocument::parse(clock_types) : JsonDocument();
    zones_ = hasZones_ ? JsonDocument::parse(locations) : JsonDocument();
    const std::optional<JsonValue> clockTypes =
        hasClockTypes_ ? std::optional<JsonValue>(clockTypes_.root()) : std::nullopt;
    const std::optional<JsonValue> zones =
        hasZones_ ? std::optional<JsonValue>(zones_.root()) : std::nullopt;

    // Without a client the menu is ready, but no block is added and the state label stays as it
    // was.
    if (client_ == nullptr) {
        return;
    }
    std::optional<ServerRefusal> refused;
    DeviceList devices;
    {
        // Read off the user-interface thread; the tab shows it is busy meanwhile.
        setEnabled(false);
        scrollArea_->widget()->setToolTip(tr("Reading the devices ..."));
        struct Restore {
            DevicesTab* tab;
            ~Restore() {
                tab->setEnabled(true);
                tab->scrollArea_->widget()->setToolTip(QString());
            }
        } restore{this};
        // The worker gets its own copy of the pointer, while refused and devices are captured by
        // reference. They are read right after this scope, so inBackground must not return before
        // the call has ended. Restore enables the tab again on leaving the scope, also by an
        // exception.
        BioStarClient* api = client_;
        inBackground([api, &refused, &devices] {
            // An expired session is logged in again by the client itself (its answer to a 401),
            // as for the CLI; a refusal is said as it stands.
            refused = refusalOf([&] { api->getDevicesList(devices); });
        });
    }
    // With an empty message and the code "20" the label reads "The server gave no device list: no
    // answer (code 20)". Without a refusal it is emptied and hidden.
    state_->setVisible(refused.has_value());
    state_->setText(
        !refused
            ? QString()
            : qtext("The server gave no device list: " +
                    (refused->message.empty() ? std::string("no answer") : refused->message) +
                    (refused->code.empty() ? std::string() : " (code " + refused->code + ")")));
    // One block per device the tab shows, ticked as stored.
    for (const auto& device : devices.device) {
        if (!isShownInDevicesTab(device->DeviceType.Id)) {
            continue;
        }
        // The tick is stored per device under the key prefix plus the id: prefix "dev_" and id "7"
        // read the value "dev_7".
        const bool selected = readBoolOrDefault(registry, device_store_key_ + device->Id);
        auto* block =
            new DeviceBlock(scrollArea_->widget(), device->Id, device->Name, device->Status != 0,
                            selected, registry.readString(startDateValueName(device->Id)), client_, clockTypes, zones, key_count, enable_device_select);
        connect(block, &DeviceBlock::menuRequested, this, &DevicesTab::showMenu);
        connect(block, &DeviceBlock::copyRequested, this, &DevicesTab::deviceInfoCopy);
        connect(block, &DeviceBlock::pasteRequested, this, [this](DeviceBlock* target) {
            if (paste_->isEnabled()) {
                deviceInfoPaste(target);
            }
        });
        // Inserts before the closing stretch: with two blocks there are three items, so the new
        // block goes to index 2.
        blocksLayout_->insertWidget(blocksLayout_->count() - 1, block);
    }
}

void DevicesTab::showMenu(DeviceBlock* block, const QPoint& global) {
    if (menu_ == nullptr) {
        return;
    }
    // Must be set before the menu opens, because popup() returns at once and the actions read it
    // later.
    menuBlock_ = block;
    menu_->popup(global);
}

void DevicesTab::deviceInfoCopy(DeviceBlock* block) {
    if (block == nullptr || paste_ == nullptr) {
        return;
    }
    // Only the block is remembered. Its settings are read at paste time, so the paste carries what
    // getDeviceParameters() gives then.
    copiedBlock_ = block;
    paste_->setEnabled(true);
    paste_->setText(tr("Paste [%1]").arg(qtext(block->deviceId())));
}

void DevicesTab::deviceInfoPaste(DeviceBlock* block) {
    if (block == nullptr || copiedBlock_ == nullptr || paste_ == nullptr || !paste_->isEnabled()) {
        return;
    }
    DeviceBlock* source = copiedBlock_;
    const std::string sourceId = source->deviceId();
    const std::string targetId = block->deviceId();
    // The source's settings: a source that cannot be read stops the paste before anything
    // is copied or sent.
    std::string json;
    try {
        json = source->getDeviceParameters();
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext(e.message() +
                                             "\r\nNothing was pasted: the settings of device [" +
                                             sourceId + "] could not be read."));
        return;
    }
    if (!Dialogs::current().question(this, tr("Paste"),
                                     qtext("Copy ALL the settings defined on Device [" + sourceId +
                                           "] to device [" + targetId + "].\r\nAre you sure?"),
                                     DefaultAnswer::Yes)) {
        return;
    }
    try {
        block->setDeviceParameters(json, sourceId);
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext(e.message()));
        return;
    }
    // Reached only when the settings were written without an Error; the operator then sees them in
    // the target's own editor.
    block->editDeviceParameters();
}

} // namespace quillmere
