#pragma once

// The "Define Zones" tab: the zone tree as nested buttons (top zones side by side, each zone's
// sub-zones stacked inside it below its caption) edited through right-click menus. Every change
// goes through the core zone model, which stores it at once as "json_zones".

#include <QPushButton>
#include <QWidget>
#include <memory>
#include <string>

class QHBoxLayout;
class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace quillmere {

class SettingsStore;
class ZonesModel;
struct ZoneNode;

// One zone: its caption is the zone's own name, drawn bold at the top; its sub-zones sit inside
// it. It owns its sub-zone buttons and its right-click menu.
class ZoneButton : public QPushButton {
    Q_OBJECT

public:
    ZoneButton(const QString& caption, ZoneNode* zone, QWidget* parent);

    ZoneNode* zone() const { return zone_; }
    bool isTopZone() const;
    // The right-click menu: "Add Zone", "Edit Zone", "Delete Zone".
    QMenu* popupMenu() const { return popupMenu_; }
    void setPopupMenu(QMenu* menu) { popupMenu_ = menu; }
    // The sub-zone buttons placed directly in this one, in order.
    QList<ZoneButton*> subZones() const;
    // Places a sub-zone button below the existing ones.
    void addSubZone(ZoneButton* button);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // The Menu key (Shift+F10) opens the zone's menu.
    void keyPressEvent(QKeyEvent* event) override;

private:
    ZoneNode* zone_;
    QMenu* popupMenu_ = nullptr;
    QVBoxLayout* children_ = nullptr;
};

class ZonesTab : public QWidget {
    Q_OBJECT

public:
    // The tab "zones_page" with caption header; starts empty until Upload. Dialogs open over
    // owner.
    ZonesTab(QWidget* owner, const QString& header, QWidget* parent = nullptr);
    ~ZonesTab() override;

    const QString& header() const { return header_; }
    QScrollArea* scrollArea() const { return scrollArea_; }
    // The right-click menu of scrollArea ("Add Zone").
    QMenu* popupMenu() const { return zoneMenu_; }
    // The top-zone buttons, in order.
    QList<ZoneButton*> topZones() const;

    // Removes every zone button (the stored list stays).
    void clean();
    // Reads "json_zones" (an empty value is stored as the empty list) and shows its tree in
    // place of the buttons there were. Errors are raised again with the same message.
    void upload();
    // The zone array of the stored "json_zones" offered for each T&A key: {"id":"",
    // "name":"<none>"}, then every zone's full name in pre-order.
    static std::string storedZonesJson();

    // The right-click menu of scrollArea or of a zone button: "Add Zone", and for a zone button
    // "Edit Zone" and "Delete Zone"; each item acts on owner.
    QMenu* createPopupMenu(QWidget* owner);
    // A zone button captioned `name` for `zone`, under `target`: scrollArea gives a top zone, a
    // zone button a sub-zone.
    ZoneButton* addZoneButton(const QString& name, QWidget* target, ZoneNode* zone);

    // The menu items. Each asks for the name (ZoneDialog) where it needs one; an empty name or
    // Cancel changes nothing. A failure shows "--> ERROR: " + its message and the tab is
    // read again from the store.
    void addZone(QWidget* target);
    void editZone(ZoneButton* target);
    void deleteZone(ZoneButton* target);

private:
    ZonesModel& model();
    void removeButton(ZoneButton* button);
    void addButtons(QWidget* target, ZoneNode* zone);
    void failed(const std::string& message);

    QWidget* owner_;
    QString header_;
    QScrollArea* scrollArea_ = nullptr;
    QWidget* canvas_ = nullptr;
    QHBoxLayout* topRow_ = nullptr;
    QMenu* zoneMenu_ = nullptr;
    QPushButton* addZoneButton_ = nullptr;
    std::unique_ptr<SettingsStore> registry_;
    std::unique_ptr<ZonesModel> model_;
};

} // namespace quillmere
