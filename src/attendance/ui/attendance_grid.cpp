#include "attendance/ui/attendance_grid.h"

#include "base/error.h"
#include "widgets/qt_text.h"

#include <QHeaderView>
#include <QPainter>
#include <QTableView>

// The circle images live in this static library: their resource is registered by hand.
static void initCircleImages() {
    Q_INIT_RESOURCE(circles);
}

namespace quillmere {

QString circleImageName(const std::string& clockType) {
    if (clockType == "in") {
        return QStringLiteral("Red-Circle");
    }
    if (clockType == "out") {
        return QStringLiteral("Green-Circle");
    }
    return QStringLiteral("Purple-Circle");
}

QPixmap circleImage(const QString& name) {
    static const bool registered = (initCircleImages(), true);
    (void)registered;
    return QPixmap(QStringLiteral(":/circles/") + name);
}

int TAttendanceGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TAttendanceGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kGridColumnCount;
}

QVariant TAttendanceGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const AttendanceRow& row = rows_[static_cast<std::size_t>(index.row())];
    if (index.column() == gc_le_ICO) {
        if (role == ImageNameRole || role == Qt::ToolTipRole) {
            return circleImageName(row.event);
        }
        return {};
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (index.column()) {
    case sc_le_userid:
        return qtext(row.userid);
    case sc_le_event:
        return qtext(row.event);
    case sc_le_name:
        return qtext(row.name);
    case sc_le_group:
        return qtext(row.group);
    case sc_le_zone:
        return qtext(row.zone);
    case sc_le_datahora:
        return qtext(row.datahora);
    default:
        return {};
    }
}

QVariant TAttendanceGridModel::headerData(int, Qt::Orientation, int role) const {
    return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
}

void TAttendanceGridModel::setRows(std::vector<AttendanceRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void TCircleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    const QPixmap image = circleImage(index.data(TAttendanceGridModel::ImageNameRole).toString());
    if (image.isNull()) {
        return;
    }
    const int side = std::max(1, std::min(option.rect.width(), option.rect.height()) - 4);
    QRect target(0, 0, side, side);
    target.moveCenter(option.rect.center());
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(target, image);
    painter->restore();
}

int WidthSG(const QTableView*) {
    return 650;
}

void InicialitzaSG(QTableView* _sg) {
    try {
        if (_sg == nullptr) {
            throw Error("no grid");
        }
        auto* model = new TAttendanceGridModel(_sg);
        _sg->setModel(model);
        _sg->setItemDelegateForColumn(gc_le_ICO, new TCircleDelegate(_sg));
        _sg->setColumnHidden(sc_le_userid, true);
        _sg->setColumnHidden(sc_le_event, true);
        _sg->horizontalHeader()->setMinimumSectionSize(16);
        _sg->horizontalHeader()->setStretchLastSection(false);
        const int widths[] = {200, 100, 150, 150, 25};
        for (int column = sc_le_name; column <= gc_le_ICO; ++column) {
            _sg->setColumnWidth(column, widths[column - sc_le_name]);
        }
        _sg->horizontalHeader()->setSectionsMovable(true);
        _sg->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        _sg->horizontalHeader()->setStretchLastSection(false);
        _sg->verticalHeader()->setVisible(false);
        _sg->verticalHeader()->setDefaultSectionSize(_sg->fontMetrics().height() + 6);
        _sg->setShowGrid(true);
        _sg->setSelectionBehavior(QAbstractItemView::SelectRows);
        _sg->setEditTriggers(QAbstractItemView::NoEditTriggers);
        _sg->setFixedWidth(WidthSG(_sg));
    } catch (const Error& e) {
        throw Error("InitialitzaSG -> Error Message:" + e.message());
    }
}

TAttendanceGridModel* gridModel(const QTableView* _sg) {
    return _sg == nullptr ? nullptr : qobject_cast<TAttendanceGridModel*>(_sg->model());
}

void RefrescarSG(QTableView* _sg, std::vector<AttendanceRow> rows) {
    TAttendanceGridModel* model = gridModel(_sg);
    if (model == nullptr) {
        throw Error("RefrescarSG->Error Message:the grid is not set up");
    }
    model->setRows(std::move(rows));
}

} // namespace quillmere
