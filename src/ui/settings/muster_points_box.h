#pragma once

// The muster points on the application-settings page: the stored "muster-points" listed, one
// added from a device id, an optional T&A key and an optional user group, the one selected
// removed; each change stored at once.

#include "core/settings/muster_points.h"

#include <QGroupBox>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace quillmere {

class MusterPointsBox : public QGroupBox {
    Q_OBJECT

public:
    explicit MusterPointsBox(QWidget* parent = nullptr);

    // Reads the stored points again (a stored text that cannot be read is shown, the list empty
    // and disabled, so that nothing overwrites it).
    void reload();
    const std::vector<MusterPoint>& points() const { return points_; }

private:
    void show();
    void store(std::vector<MusterPoint> points);
    void add();
    void removeSelected();

    std::vector<MusterPoint> points_;
    QListWidget* list_ = nullptr;
    QLineEdit* device_ = nullptr;
    QSpinBox* key_ = nullptr;
    QLineEdit* group_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
};

} // namespace quillmere
