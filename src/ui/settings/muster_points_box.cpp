/*
 * Edits the list of muster points: a device, optionally one T&A key and a user group. points_
 * mirrors the stored setting, and the list widget shows it row for row. add() and removeSelected()
 * change a copy and pass it to store(), which takes it over only once it has been written.
 * reload() reads the setting again and disables the box when it cannot be read.
 */
#include "ui/settings/muster_points_box.h"

#include "core/base/error.h"
#include "core/settings/registry.h"
#include "core/settings/value_map.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/qt_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace quillmere {

MusterPointsBox::MusterPointsBox(QWidget* parent) : QGroupBox(tr("Muster points"), parent) {
    setObjectName(QStringLiteral("muster_points"));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("muster_points_list"));
    list_->setAccessibleName(tr("Muster points"));
    device_ = new QLineEdit(this);
    device_->setObjectName(QStringLiteral("muster_point_device"));
    device_->setPlaceholderText(tr("Device id"));
    device_->setAccessibleName(tr("Device id of the muster point"));
    key_ = new QSpinBox(this);
    key_->setObjectName(QStringLiteral("muster_point_key"));
    key_->setRange(-1, 16);
    // The minimum, -1, is displayed as "any key" and stands for no key chosen; add() turns it into
    // an empty key.
    key_->setValue(-1);
    key_->setSpecialValueText(tr("any key"));
    key_->setAccessibleName(tr("T&A key of the muster point"));
    group_ = new QLineEdit(this);
    group_->setObjectName(QStringLiteral("muster_point_group"));
    group_->setPlaceholderText(tr("Group (empty: everyone)"));
    group_->setAccessibleName(tr("User group of the muster point"));
    add_ = new QPushButton(tr("Add"), this);
    add_->setObjectName(QStringLiteral("add_muster_point"));
    remove_ = new QPushButton(tr("Remove"), this);
    remove_->setObjectName(QStringLiteral("remove_muster_point"));
    auto* note = new QLabel(
        tr("During a muster a punch at a muster point marks the person safe; the device must "
           "take part in reports."),
        this);
    note->setWordWrap(true);
    auto* row = new QHBoxLayout;
    row->addWidget(device_, 2);
    row->addWidget(key_, 1);
    row->addWidget(group_, 2);
    row->addWidget(add_);
    row->addWidget(remove_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addWidget(list_, 1);
    layout->addLayout(row);
    connect(add_, &QPushButton::clicked, this, &MusterPointsBox::add);
    connect(device_, &QLineEdit::returnPressed, this, &MusterPointsBox::add);
    connect(remove_, &QPushButton::clicked, this, &MusterPointsBox::removeSelected);
    // Comes last because it ends in show(), which needs the list and the Remove button to exist.
    reload();
}

void MusterPointsBox::reload() {
    try {
        SettingsStore registry(settingsFolder(), true);
        points_ = parseMusterPoints(readStringOrDefault(registry, "muster-points"));
        setEnabled(true);
        setToolTip({});
    } catch (const Error& e) {
        // With the box disabled the operator cannot add a point, which would replace the
        // unreadable text by a list holding just that point. The error is given as the tooltip,
        // and a later good reload clears it.
        points_.clear();
        setEnabled(false);
        setToolTip(qtext(e.message()));
    }
    show();
}

// Hides QWidget::show() for this class: it redraws the list and does not make the box visible. Row
// i must stay points_[i], since removeSelected() uses the row as an index.
void MusterPointsBox::show() {
    list_->clear();
    for (const MusterPoint& point : points_) {
        list_->addItem(qtext(musterPointDescription(point)));
    }
    remove_->setEnabled(!points_.empty());
}

void MusterPointsBox::store(std::vector<MusterPoint> points) {
    try {
        // Written before points_ is changed: if this raises, points_ still holds what was there
        // before, and show() draws that again.
        SettingsStore::setString(settingsFolder(), "muster-points", musterPointsText(points));
        points_ = std::move(points);
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
    show();
}

void MusterPointsBox::add() {
    const std::string device = device_->text().trimmed().toStdString();
    // A point needs a device, so an empty or blank field just gets the focus and nothing is
    // stored.
    if (device.empty()) {
        device_->setFocus();
        return;
    }
    MusterPoint point{device, std::nullopt, group_->text().trimmed().toStdString()};
    // Zero is a key of its own, so only -1 leaves the key empty.
    if (key_->value() >= 0) {
        point.key = key_->value();
    }
    std::vector<MusterPoint> points = points_;
    // A point equal to one already there is not added twice; the device field is cleared all the
    // same.
    if (std::find(points.begin(), points.end(), point) == points.end()) {
        points.push_back(std::move(point));
        store(std::move(points));
    }
    // Key and group stay as entered, so several devices can be added in a row with the same
    // choice.
    device_->clear();
}

void MusterPointsBox::removeSelected() {
    const int row = list_->currentRow();
    // Remove is enabled whenever there are points, even with no row selected; currentRow() is then
    // -1 and nothing happens.
    if (row < 0 || static_cast<std::size_t>(row) >= points_.size()) {
        return;
    }
    std::vector<MusterPoint> points = points_;
    points.erase(points.begin() + row);
    store(std::move(points));
}

} // namespace quillmere
