#pragma once

// The report page's grid sg_ar: a table model over the rows of the last grid run, one line per
// user and zone, and the glyph column drawing the circle of the row's clock type.

#include "attendance/attendance_table.h"

#include <QAbstractTableModel>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <vector>

class QTableView;

namespace quillmere {

// The grid's columns, in order.
enum GridColumn : int {
    sc_le_userid = 0, // hidden
    sc_le_event,      // clock type, hidden
    sc_le_name,
    sc_le_group,
    sc_le_zone,
    sc_le_datahora,
    gc_le_ICO, // the status circle
    kGridColumnCount
};

// "Red-Circle" for "in", "Green-Circle" for "out", "Purple-Circle" for any other clock type.
QString circleImageName(const std::string& clockType);
// The 48 x 48 image of that name (":/circles/<name>").
QPixmap circleImage(const QString& name);

class TAttendanceGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // The image name of a row's circle, in the glyph column.
    static constexpr int ImageNameRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Every header text is empty.
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void setRows(std::vector<AttendanceRow> rows);
    const std::vector<AttendanceRow>& rows() const { return rows_; }
    // A stale list (the run after it failed or was cancelled) is shown greyed: grey text and
    // faded circles. setRows makes the list current again.
    void setStale(bool stale);
    bool stale() const { return stale_; }

private:
    std::vector<AttendanceRow> rows_;
    bool stale_ = false;
};

// Draws the circle of the glyph column, centred and scaled to the cell.
class TCircleDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// The grid's width: always 650.
int WidthSG(const QTableView* _sg);
// Sets the grid up once: a TAttendanceGridModel and the circle delegate, columns 0 and 1
// hidden, the widths 200/100/150/150/25 of columns 2 to 6, the width WidthSG.
void InicialitzaSG(QTableView* _sg);
// Shows the rows of a grid run (already filtered and ordered by the run).
void RefrescarSG(QTableView* _sg, std::vector<AttendanceRow> rows);
// The grid's model, as InicialitzaSG set it.
TAttendanceGridModel* gridModel(const QTableView* _sg);

} // namespace quillmere
