/*
 * Shows the zone tree as push buttons nested in one another and lets the operator add, rename and
 * delete zones. upload() opens the settings store, has ZonesModel read it and makes one button per
 * node through addButtons(); each button borrows a pointer to its node. A change goes to the model
 * first and to the buttons only when that succeeded. On an Error, failed() shows the message and
 * builds everything again from the store. Until upload() has created a model, model() throws, so
 * it has to run before a change.
 */
#include "ui/zones/zones_tab.h"

#include "core/base/error.h"
#include "core/settings/registry.h"
#include "core/zones/zone_tree.h"
#include "ui/widgets/context_menu_key.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/qt_text.h"
#include "ui/zones/zone_dialog.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>
#include <functional>

namespace quillmere {

namespace {

constexpr int kTopZoneWidth = 300;
constexpr int kSubZoneHeight = 22;
constexpr int kMargin = 5;       // around every zone button
constexpr int kCaptionBand = 20; // above the sub-zones, where the caption is drawn

// The zones area of scrollArea: its right-click menu is scrollArea's, and the Menu key
// (Shift+F10) opens it when the area has the focus.
class ZonesCanvas : public QWidget {
public:
    // A plain QWidget takes no keyboard focus by default; without this policy the Menu key would
    // not reach the empty area.
    explicit ZonesCanvas(ZonesTab* tab) : tab_(tab) { setFocusPolicy(Qt::StrongFocus); }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (QMenu* menu = tab_->popupMenu()) {
            menu->popup(event->globalPos());
            event->accept();
        }
    }
    void keyPressEvent(QKeyEvent* event) override {
        QMenu* menu = tab_->popupMenu();
        if (menu != nullptr && isContextMenuKey(event)) {
            // A key press has no mouse position, so the menu opens just inside the area's top left
            // corner.
            menu->popup(mapToGlobal(QPoint(kMargin, kMargin)));
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        if (hasFocus()) {
            // The focus shows on the empty area too.
            QPainter painter(this);
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
            painter.drawRect(rect().adjusted(1, 1, -1, -1));
        }
    }

private:
    ZonesTab* tab_;
};

// After a change of the sub-zones of `button`, every enclosing zone takes its new height.
void resizeUpFrom(QWidget* widget) {
    // Each zone's height depends on the zones inside it, so each level has to be told. The walk
    // ends after the first widget that isn't a zone button: from a zone two levels down it updates
    // three buttons and then the canvas. A null widget does nothing.
    for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        w->updateGeometry();
        if (qobject_cast<ZoneButton*>(w) == nullptr) {
            break;
        }
    }
}

} // namespace

ZoneButton::ZoneButton(const QString& caption, ZoneNode* zone, QWidget* parent)
    : QPushButton(caption, parent), zone_(zone) {
    setObjectName(QStringLiteral("zone_button"));
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    children_ = new QVBoxLayout(this);
    // The top margin of 20 + 5 = 25 keeps the sub-zones clear of the caption; the bottom margin is
    // 5 + 2 = 7.
    children_->setContentsMargins(kMargin, kCaptionBand + kMargin, kMargin, kMargin + 2);
    children_->setSpacing(2 * kMargin);
    children_->addStretch(1);
}

bool ZoneButton::isTopZone() const {
    // Top zones sit on the canvas, which is no ZoneButton, so the cast gives null for them.
    return qobject_cast<ZoneButton*>(parentWidget()) == nullptr;
}

QList<ZoneButton*> ZoneButton::subZones() const {
    // Direct children only: with deeper ones in the list, sizeHint() would count their heights
    // twice.
    return findChildren<ZoneButton*>(QString(), Qt::FindDirectChildrenOnly);
}

void ZoneButton::addSubZone(ZoneButton* button) {
    button->setParent(this);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Goes before the closing stretch, so new sub-zones line up below the earlier ones. The
    // explicit show() is needed because a child added to a visible parent stays hidden otherwise.
    children_->insertWidget(children_->count() - 1, button);
    button->show();
    resizeUpFrom(this);
}

// Computes the height from the inside out by asking each sub-zone for its own hint. Two empty
// sub-zones give margins of 25 + 7, one gap of 10 and 2 * 22 for the buttons, 86 in all. An empty
// zone is 22 high.
QSize ZoneButton::sizeHint() const {
    const QList<ZoneButton*> children = subZones();
    if (children.isEmpty()) {
        return {kTopZoneWidth - 4 * kMargin, kSubZoneHeight};
    }
    const QMargins margins = children_->contentsMargins();
    int height =
        margins.top() + margins.bottom() + children_->spacing() * (int(children.size()) - 1);
    for (const ZoneButton* fill : children) {
        height += fill->sizeHint().height();
    }
    return {kTopZoneWidth - 4 * kMargin, height};
}

QSize ZoneButton::minimumSizeHint() const {
    // The width may shrink to 20, but the minimum height is the full hint, so a layout that
    // respects it doesn't squeeze the sub-zones.
    return {4 * kMargin, sizeHint().height()};
}

void ZoneButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style would centre the text and icon over the whole button, across the sub-zones. Only
    // the bevel is left to it, and the caption is drawn by hand in the band on top.
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButtonBevel, option);
    // The caption at the top, above the sub-zones.
    const QRect band(kMargin, 1, width() - 2 * kMargin, kCaptionBand);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(band, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, band.width()));
    // The focus shows around the caption, as a push button's does around its text.
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = band.adjusted(2, 1, -2, -1);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

void ZoneButton::contextMenuEvent(QContextMenuEvent* event) {
    if (popupMenu_ != nullptr) {
        popupMenu_->popup(event->globalPos());
    }
    // Accepted even without a menu; otherwise the event would go on to the enclosing zone and open
    // that zone's menu.
    event->accept();
}

void ZoneButton::keyPressEvent(QKeyEvent* event) {
    if (popupMenu_ != nullptr && isContextMenuKey(event)) {
        popupMenu_->popup(mapToGlobal(QPoint(kMargin, kCaptionBand)));
        event->accept();
        return;
    }
    // Other keys keep the push button's normal handling.
    QPushButton::keyPressEvent(event);
}

ZonesTab::ZonesTab(QWidget* owner, const QString& header, QWidget* parent)
    : QWidget(parent), owner_(owner), header_(header) {
    setObjectName(QStringLiteral("zones_page"));
    scrollArea_ = new QScrollArea(this);
    scrollArea_->setObjectName(QStringLiteral("zones_scroll"));
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setToolTip(tr("\"Press Right-Mouse-Button\" to Add, Edit or Delete Zones"));
    canvas_ = new ZonesCanvas(this);
    canvas_->setObjectName(QStringLiteral("zones_canvas"));
    topRow_ = new QHBoxLayout(canvas_);
    topRow_->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    topRow_->setSpacing(2 * kMargin);
    // Top zones are inserted before this stretch, which keeps them at the left edge.
    topRow_->addStretch(1);
    scrollArea_->setWidget(canvas_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A top zone without the mouse; a zone's own menu opens with the Menu key on it.
    addZoneButton_ = new QPushButton(tr("&Add zone"), this);
    addZoneButton_->setObjectName(QStringLiteral("add_zone"));
    addZoneButton_->setToolTip(tr("Adds a top zone; the Menu key (Shift+F10) on a zone opens its "
                                  "menu"));
    connect(addZoneButton_, &QPushButton::clicked, this, [this] { addZone(scrollArea_); });
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(kMargin, kMargin, kMargin, 0);
    buttons->addWidget(addZoneButton_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addWidget(scrollArea_);
    // The scroll area is no ZoneButton, so this menu holds "Add Zone" alone, and the zone it adds
    // is a top zone.
    zoneMenu_ = createPopupMenu(scrollArea_);
}

ZonesTab::~ZonesTab() = default;

QList<ZoneButton*> ZonesTab::topZones() const {
    return canvas_->findChildren<ZoneButton*>(QString(), Qt::FindDirectChildrenOnly);
}

ZonesModel& ZonesTab::model() {
    if (!model_) {
        throw Error(ErrorKind::store,
                    "The zone list has not been read from the settings; zones cannot be changed");
    }
    return *model_;
}

void ZonesTab::removeButton(ZoneButton* button) {
    // The parent must be fetched before the button is detached, as the enclosing zones are resized
    // through it afterwards.
    QWidget* parent = button->parentWidget();
    // It may be the button whose menu is still returning from the click: it goes later, and is
    // out of the tree now.
    button->hide();
    button->setParent(nullptr);
    button->deleteLater();
    resizeUpFrom(parent);
}

void ZonesTab::clean() {
    // The buttons go before the nodes they point to. Removing a top zone takes its sub-zone
    // buttons with it, as they are its child widgets.
    for (ZoneButton* button : topZones()) {
        removeButton(button);
    }
    if (model_) {
        model_->clean();
    }
}

void ZonesTab::upload() {
    for (ZoneButton* button : topZones()) {
        removeButton(button);
    }
    // The model was built on the store, so it is released first, and both only after the buttons
    // are out of the tree.
    model_.reset();
    registry_.reset();
    try {
        registry_ = SettingsStore::create(settingsFolder(), true);
        model_ = std::make_unique<ZonesModel>(*registry_);
        model_->upload();
    } catch (const std::exception& e) {
        // Whatever was thrown leaves as an Error, because failed() and the zone handlers catch
        // only that type.
        throw Error(kindOf(e, ErrorKind::store), e.what());
    }
    for (const auto& zone : model_->tree().zones()) {
        addButtons(scrollArea_, zone.get());
    }
}

void ZonesTab::addButtons(QWidget* target, ZoneNode* zone) {
    // The parent's button is made before its children's, since it is the target they are added to.
    ZoneButton* button = addZoneButton(qtext(zone->name), target, zone);
    for (const auto& fill : zone->children) {
        addButtons(button, fill.get());
    }
}

std::string ZonesTab::storedZonesJson() {
    SettingsStore registry(settingsFolder(), true);
    // Works on a store opened here, so it doesn't depend on upload(). The namespace prefix is
    // needed: inside the class the plain name would find this method and not the free function.
    return quillmere::storedZonesJson(registry);
}

// Builds the menu for a zone button or for the empty area, and only a zone button gets Edit and
// Delete. The menu is a child of owner and is deleted with it, so the captured pointers stay valid
// as long as its actions can fire.
QMenu* ZonesTab::createPopupMenu(QWidget* owner) {
    auto* menu = new QMenu(owner);
    menu->setObjectName(QStringLiteral("zone_menu"));
    QAction* add = menu->addAction(tr("Add Zone"));
    add->setObjectName(QStringLiteral("add_zone"));
    connect(add, &QAction::triggered, this, [this, owner] { addZone(owner); });
    if (auto* button = qobject_cast<ZoneButton*>(owner)) {
        QAction* edit = menu->addAction(tr("Edit Zone"));
        edit->setObjectName(QStringLiteral("edit_zone"));
        connect(edit, &QAction::triggered, this, [this, button] { editZone(button); });
        QAction* remove = menu->addAction(tr("Delete Zone"));
        remove->setObjectName(QStringLiteral("delete_zone"));
        connect(remove, &QAction::triggered, this, [this, button] { deleteZone(button); });
    }
    return menu;
}

// The target decides the level: a ZoneButton gets a sub-zone, anything else leads to a top zone on
// the canvas. Top zones have a fixed width of 300 and stretch in height, while sub-zones stretch
// in width and keep their height.
ZoneButton* ZonesTab::addZoneButton(const QString& name, QWidget* target, ZoneNode* zone) {
    ZoneButton* button = nullptr;
    if (auto* parent = qobject_cast<ZoneButton*>(target)) {
        button = new ZoneButton(name, zone, parent);
        parent->addSubZone(button);
    } else {
        button = new ZoneButton(name, zone, canvas_);
        button->setFixedWidth(kTopZoneWidth);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        topRow_->insertWidget(topRow_->count() - 1, button);
        button->show();
    }
    button->setPopupMenu(createPopupMenu(button));
    return button;
}

// Replaces all zone buttons by way of upload(), so a caller must not use its target button
// afterwards. A second failure is only shown and not retried.
void ZonesTab::failed(const std::string& message) {
    Dialogs::current().error(this, qtext("--> ERROR: " + message));
    // The tab shows the store again, whatever part of the change was lost.
    try {
        upload();
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
}

void ZonesTab::addZone(QWidget* target) {
    QString name;
    // Cancel and an empty name both end here with nothing changed.
    if (!ZoneDialog::execute(owner_ != nullptr ? owner_ : window(), tr("Zone Name"), name) ||
        name.isEmpty()) {
        return;
    }
    try {
        auto* parent = qobject_cast<ZoneButton*>(target);
        // A null parent asks the model for a top zone. The button follows only if this call didn't
        // throw, so a failed change leaves no button without a node.
        ZoneNode* zone = model().addZone(parent ? parent->zone() : nullptr, name.toStdString());
        addZoneButton(name, parent ? static_cast<QWidget*>(parent) : scrollArea_, zone);
    } catch (const Error& e) {
        failed(e.message());
    }
}

void ZonesTab::editZone(ZoneButton* target) {
    // The current caption is put into the dialog as the text to edit.
    QString name = target->text();
    if (!ZoneDialog::execute(owner_ != nullptr ? owner_ : window(), tr("Zone Name"), name) ||
        name.isEmpty()) {
        return;
    }
    try {
        // The caption changes only after the model has taken the new name.
        model().editZone(target->zone(), name.toStdString());
        target->setText(name);
    } catch (const Error& e) {
        failed(e.message());
    }
}

// Asks first only when more than the zone itself is affected: it has sub-zones, or stored T&A keys
// use one of the names. An unused zone without sub-zones is deleted at once.
void ZonesTab::deleteZone(ZoneButton* target) {
    try {
        ZoneNode* zone = target->zone();
        if (zone != nullptr) {
            // The zone's full name and those of its sub-zones, for the stored T&A key zones.
            ZoneRenames names;
            const std::function<void(const ZoneNode&)> collect = [&](const ZoneNode& node) {
                // Collects the zone first and then its sub-zones at all depths. For zone A with B
                // inside it the list holds A and A#B, each with an empty replacement.
                names.emplace_back(node.fullName(), std::string());
                for (const auto& fill : node.children) {
                    collect(*fill);
                }
            };
            collect(*zone);
            // The result is used only for its size, to count the keys concerned; nothing is
            // written here. Without a store the count is 0.
            const std::size_t keys =
                registry_ ? keyZoneRenames(registry_->values(), names).size() : 0;
            if (!zone->children.empty() || keys > 0) {
                QString text = tr("Delete the zone \"%1\"").arg(qtext(zone->fullName()));
                if (!zone->children.empty()) {
                    // The list includes the zone itself, hence the minus one. Two sub-zones, one
                    // of them with a sub-zone of its own, give 4 names and "with its 3
                    // sub-zone(s)".
                    text += tr(" with its %1 sub-zone(s)").arg(names.size() - 1);
                }
                if (keys > 0) {
                    text += tr(", used by %1 T&A key(s)").arg(keys);
                }
                // The default answer is No, so a hasty Enter deletes nothing.
                if (!Dialogs::current().question(this, tr("Delete Zone"), text + tr("?"),
                                                 DefaultAnswer::No)) {
                    return;
                }
            }
        }
        // The model goes first: if it throws, the button is still there and failed() reloads the
        // tab. removeButton() doesn't touch the node, which may be gone by then.
        model().deleteZone(target->zone());
        removeButton(target);
    } catch (const Error& e) {
        failed(e.message());
    }
}

} // namespace quillmere
