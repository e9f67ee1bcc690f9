/*
 * Shows the zone tree as nested buttons and turns menu clicks into changes of the stored list.
 * Upload opens the settings, lets the model read the tree and builds one button per node; each
 * button keeps a raw pointer to its node, so buttons must go whenever the nodes do. A click
 * handler asks for what it needs, changes the model, which saves at once, and then touches the
 * buttons. If the model throws, failed shows the message and rebuilds the tab from the settings.
 * Heights follow from sizeHint, which adds up the sub-zones recursively.
 */
#include "zones/ui/zones_tab.h"

#include "base/error.h"
#include "settings/registry.h"
#include "widgets/dialogs.h"
#include "widgets/qt_text.h"
#include "zones/ui/zone_dialog.h"
#include "zones/zone_tree.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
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

// The zones area of SB: its right-click menu is SB's.
class ZonesCanvas : public QWidget {
public:
    explicit ZonesCanvas(TZonesTI* tab) : tab_(tab) {}

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        // Looked up at each click, because the tab creates this canvas before its menu exists.
        if (QMenu* menu = tab_->popupMenu()) {
            menu->popup(event->globalPos());
            event->accept();
        }
    }

private:
    TZonesTI* tab_;
};

// After a change of the sub-zones of `button`, every enclosing zone takes its new height.
void resizeUpFrom(QWidget* widget) {
    // The update comes before the test, so the first ancestor that is not a zone button, normally
    // the canvas, is refreshed too before the loop stops. A null widget does nothing.
    for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        w->updateGeometry();
        if (qobject_cast<TZoneButton*>(w) == nullptr) {
            break;
        }
    }
}

} // namespace

TZoneButton::TZoneButton(const QString& caption, ZoneNode* zone, QWidget* parent)
    : QPushButton(caption, parent), zone_(zone) {
    setObjectName(QStringLiteral("ZoneButton"));
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    fills_ = new QVBoxLayout(this);
    // The top margin is 20 + 5 = 25, which keeps sub-zones clear of the caption; the bottom one is
    // 5 + 2 = 7. sizeHint reads these margins back, so a change here carries over to the height.
    fills_->setContentsMargins(kMargin, kCaptionBand + kMargin, kMargin, kMargin + 2);
    fills_->setSpacing(2 * kMargin);
    // This stretch stays last and pushes the sub-zones up; addSubZone inserts in front of it,
    // hence its count() - 1.
    fills_->addStretch(1);
}

bool TZoneButton::isTopZone() const {
    return qobject_cast<TZoneButton*>(parentWidget()) == nullptr;
}

QList<TZoneButton*> TZoneButton::subZones() const {
    // Direct children only: sub-zones further down belong to their own parent button and are
    // counted in its sizeHint.
    return findChildren<TZoneButton*>(QString(), Qt::FindDirectChildrenOnly);
}

void TZoneButton::addSubZone(TZoneButton* button) {
    button->setParent(this);
    // Fixed height makes the layout take the sub-zone's sizeHint exactly, while its width fills
    // the parent.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    fills_->insertWidget(fills_->count() - 1, button);
    button->show();
    resizeUpFrom(this);
}

QSize TZoneButton::sizeHint() const {
    const QList<TZoneButton*> fills = subZones();
    if (fills.isEmpty()) {
        return {kTopZoneWidth - 4 * kMargin, kSubZoneHeight};
    }
    const QMargins margins = fills_->contentsMargins();
    // Two sub-zones without children give 25 + 7 + 10 * 1 = 42, plus 2 * 22, so 86. A zone holding
    // just that one is 32 + 86 = 118 high.
    int height = margins.top() + margins.bottom() + fills_->spacing() * (int(fills.size()) - 1);
    for (const TZoneButton* fill : fills) {
        height += fill->sizeHint().height();
    }
    return {kTopZoneWidth - 4 * kMargin, height};
}

QSize TZoneButton::minimumSizeHint() const {
    // The height may not drop below the hint, or sub-zones would be cut off. The width may shrink,
    // since the caption is elided to fit.
    return {4 * kMargin, sizeHint().height()};
}

void TZoneButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // With text and icon cleared the style draws just the button's face. Its usual centred caption
    // would end up behind the sub-zones.
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButtonBevel, option);
    // The caption at the top, above the sub-zones.
    const QRect band(kMargin, 1, width() - 2 * kMargin, kCaptionBand);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(band, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, band.width()));
}

void TZoneButton::contextMenuEvent(QContextMenuEvent* event) {
    if (popupMenu_ != nullptr) {
        popupMenu_->popup(event->globalPos());
    }
    // Accepted even without a menu; otherwise the click would travel on to the enclosing zone or
    // the canvas and open a menu that acts on the wrong target.
    event->accept();
}

TZonesTI::TZonesTI(QWidget* _AOwner, const QString& _header, QWidget* parent)
    : QWidget(parent), AOwner_(_AOwner), header_(_header) {
    setObjectName(QStringLiteral("TI_Zones"));
    SB_ = new QScrollArea(this);
    SB_->setObjectName(QStringLiteral("SB"));
    SB_->setWidgetResizable(true);
    SB_->setToolTip(tr("\"Press Right-Mouse-Button\" to Add, Edit or Delete Zones"));
    canvas_ = new ZonesCanvas(this);
    canvas_->setObjectName(QStringLiteral("SB_zones"));
    topRow_ = new QHBoxLayout(canvas_);
    topRow_->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    topRow_->setSpacing(2 * kMargin);
    // Keeps the top zones to the left; AddZoneButton inserts each new one before this stretch.
    topRow_->addStretch(1);
    SB_->setWidget(canvas_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SB_);
    SBMenu_ = CreatePopupMenu(SB_);
}

TZonesTI::~TZonesTI() = default;

QList<TZoneButton*> TZonesTI::topZones() const {
    return canvas_->findChildren<TZoneButton*>(QString(), Qt::FindDirectChildrenOnly);
}

TZonesModel& TZonesTI::model() {
    // The model is missing until an Upload has got as far as creating it. After Clean it still
    // exists but counts as not loaded, and then its own check refuses changes.
    if (!model_) {
        throw Error("The zone list has not been read from the settings; zones cannot be changed");
    }
    return *model_;
}

void TZonesTI::removeButton(TZoneButton* button) {
    // Taken before the button is cut loose, since the old parent is the one that has to shrink.
    QWidget* parent = button->parentWidget();
    // It may be the button whose menu is still returning from the click: it goes later, and is
    // out of the tree now.
    button->hide();
    button->setParent(nullptr);
    button->deleteLater();
    resizeUpFrom(parent);
}

void TZonesTI::Clean() {
    // Buttons go before the model's tree, because they point at the nodes that model_->Clean
    // frees.
    for (TZoneButton* button : topZones()) {
        removeButton(button);
    }
    if (model_) {
        model_->Clean();
    }
}

void TZonesTI::Upload() {
    for (TZoneButton* button : topZones()) {
        removeButton(button);
    }
    // The model works on the registry, so it is dropped first. If the reading below fails, the tab
    // stays without buttons and changes are refused.
    model_.reset();
    registry_.reset();
    try {
        registry_ = TAPIRegistry::Create(settingsFolder(), true);
        model_ = std::make_unique<TZonesModel>(*registry_);
        model_->Upload();
    } catch (const std::exception& e) {
        // Whatever the cause, callers get an Error, the one type the handlers and failed catch.
        throw Error(e.what());
    }
    for (const auto& zone : model_->tree().zones()) {
        addButtons(SB_, zone.get());
    }
}

void TZonesTI::addButtons(QWidget* target, ZoneNode* zone) {
    // The new button is the target for the zone's own sub-zones, so the recursion nests buttons as
    // the nodes are nested, parents first.
    TZoneButton* button = AddZoneButton(qtext(zone->name), target, zone);
    for (const auto& fill : zone->fills) {
        addButtons(button, fill.get());
    }
}

std::string TZonesTI::Get_JA_Zones() {
    // Opens the settings afresh instead of using a tab's registry, so it needs no tab and sees
    // what is stored now. An empty stored list raises an Error here.
    TAPIRegistry registry(settingsFolder(), true);
    return quillmere::Get_JA_Zones(registry);
}

QMenu* TZonesTI::CreatePopupMenu(QWidget* _pare) {
    // The menu is a child of the widget it acts on and is deleted with it, so its actions cannot
    // fire later with a stale pointer.
    auto* menu = new QMenu(_pare);
    menu->setObjectName(QStringLiteral("PopupMenu"));
    QAction* add = menu->addAction(tr("Add Zone"));
    add->setObjectName(QStringLiteral("AddZone"));
    connect(add, &QAction::triggered, this, [this, _pare] { AddZoneClick(_pare); });
    if (auto* button = qobject_cast<TZoneButton*>(_pare)) {
        QAction* edit = menu->addAction(tr("Edit Zone"));
        edit->setObjectName(QStringLiteral("EditZone"));
        connect(edit, &QAction::triggered, this, [this, button] { EditZoneClick(button); });
        QAction* remove = menu->addAction(tr("Delete Zone"));
        remove->setObjectName(QStringLiteral("DeleteZone"));
        connect(remove, &QAction::triggered, this, [this, button] { DeleteZoneClick(button); });
    }
    return menu;
}

TZoneButton* TZonesTI::AddZoneButton(const QString& name, QWidget* target, ZoneNode* zone) {
    TZoneButton* button = nullptr;
    if (auto* parent = qobject_cast<TZoneButton*>(target)) {
        button = new TZoneButton(name, zone, parent);
        parent->addSubZone(button);
    } else {
        // A target that is not a zone button gives a top zone. Its parent is the canvas, not the
        // scroll area passed as target, because topZones searches the canvas.
        button = new TZoneButton(name, zone, canvas_);
        button->setFixedWidth(kTopZoneWidth);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        topRow_->insertWidget(topRow_->count() - 1, button);
        button->show();
    }
    // Made after the button, which becomes the menu's owner and target.
    button->setPopupMenu(CreatePopupMenu(button));
    return button;
}

void TZonesTI::failed(const std::string& message) {
    Dialogs::current().error(this, qtext("--> ERROR: " + message));
    // The tab shows the store again, whatever part of the change was lost.
    try {
        // Replaces every button, including the one whose menu was used; removeButton's delayed
        // deletion keeps that one alive until the handler has returned. A second failure is just
        // reported, without another try.
        Upload();
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
}

void TZonesTI::AddZoneClick(QWidget* target) {
    QString name;
    if (!TFZone::Execute(AOwner_ != nullptr ? AOwner_ : window(), tr("Zone Name"), name) ||
        name.isEmpty()) {
        return;
    }
    try {
        auto* parent = qobject_cast<TZoneButton*>(target);
        // The model saves before the button is made, so a failed save adds no button. For SB the
        // cast gives null, which the model takes as a new top zone.
        ZoneNode* zone = model().AddZone(parent ? parent->zone() : nullptr, name.toStdString());
        AddZoneButton(name, parent ? static_cast<QWidget*>(parent) : SB_, zone);
    } catch (const Error& e) {
        failed(e.message());
    }
}

void TZonesTI::EditZoneClick(TZoneButton* target) {
    QString name = target->text();
    if (!TFZone::Execute(AOwner_ != nullptr ? AOwner_ : window(), tr("Zone Name"), name) ||
        name.isEmpty()) {
        return;
    }
    try {
        // The model also renames the T&A key settings that name this zone or its sub-zones. The
        // caption changes after that has worked.
        model().EditZone(target->zone(), name.toStdString());
        target->setText(name);
    } catch (const Error& e) {
        failed(e.message());
    }
}

void TZonesTI::DeleteZoneClick(TZoneButton* target) {
    try {
        ZoneNode* zone = target->zone();
        // A null zone skips the question and is left for DeleteZone to refuse.
        if (zone != nullptr) {
            // The zone's full name and those of its sub-zones, for the stored T&A key zones.
            ZoneRenames names;
            const std::function<void(const ZoneNode&)> collect = [&](const ZoneNode& node) {
                names.emplace_back(node.fullName(), std::string());
                for (const auto& fill : node.fills) {
                    collect(*fill);
                }
            };
            collect(*zone);
            // Used just to count: each name is paired with an empty text, which differs from any
            // stored zone, so every key using one of them yields one entry. Nothing of it is
            // applied.
            const std::size_t keys =
                registry_ ? keyZoneRenames(registry_->Values(), names).size() : 0;
            // A zone with no sub-zones and no keys is deleted without a question.
            if (!zone->fills.empty() || keys > 0) {
                QString text = tr("Delete the zone \"%1\"").arg(qtext(zone->fullName()));
                if (!zone->fills.empty()) {
                    // names includes the zone itself, hence the - 1: a zone with two sub-zones,
                    // one of which has a child, collects 4 names and reports 3.
                    text += tr(" with its %1 sub-zone(s)").arg(names.size() - 1);
                }
                if (keys > 0) {
                    text += tr(", used by %1 T&A key(s)").arg(keys);
                }
                if (!Dialogs::current().question(this, tr("Delete Zone"), text + tr("?"),
                                                 DefaultAnswer::No)) {
                    return;
                }
            }
        }
        model().DeleteZone(target->zone());
        // The node is freed by now and the button's pointer to it is dead, so the button leaves
        // the tree at once, taking its sub-zone buttons along.
        removeButton(target);
    } catch (const Error& e) {
        failed(e.message());
    }
}

} // namespace quillmere
