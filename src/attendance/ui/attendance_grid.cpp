/*
 * Feeds a table view through a model that leaves its data in place: rows_ keeps the run's order
 * and shown_ says which row each line shows, so sorting only permutes positions. InicialitzaSG has
 * to run first, since RefrescarSG and UpdateSG find the model through gridModel and throw without
 * it. RefrescarSG replaces the list and drops the sorting; UpdateSG replaces it and rebuilds the
 * operator's view from row keys, because the model reset wipes the selection. Painting pulls its
 * values from data(), and the circle delegate turns an image name into a pixmap.
 */
#include "attendance/ui/attendance_grid.h"

#include "base/error.h"
#include "widgets/qt_text.h"

#include <QAction>
#include <QCoreApplication>
#include <QHeaderView>
#include <QMenu>
#include <QItemSelectionModel>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <numeric>

// The circle images live in this static library: their resource is registered by hand.
static void initCircleImages() {
    // The macro declares a function of the enclosing scope, so it has to be used outside any
    // namespace; inside quillmere it would not link.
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
    // The static's initialiser runs the registration once, on the first call, before any pixmap is
    // looked up.
    static const bool registered = (initCircleImages(), true);
    (void)registered;
    // A name without a matching resource gives a null pixmap, which TCircleDelegate::paint checks
    // for.
    return QPixmap(QStringLiteral(":/circles/") + name);
}

QString shownName(const AttendanceRow& row) {
    // Both fields must be empty: a row with a user id but no name shows a blank name, not "(no
    // user)".
    return row.userid.empty() && row.name.empty()
               ? QCoreApplication::translate("quillmere::TAttendanceGridModel", "(no user)")
               : qtext(row.name);
}

namespace {

// The text a column shows, and sorts by (the glyph column by its clock type).
QString cellText(const AttendanceRow& row, int column) {
    switch (column) {
    case sc_le_userid:
        return qtext(row.userid);
    case sc_le_name:
        return shownName(row);
    case sc_le_group:
        return qtext(row.group);
    case sc_le_zone:
        return qtext(row.zone);
    case sc_le_datahora:
        return qtext(row.datahora);
    // The clock type and glyph columns both land here and give the stored word, so their sort
    // order does not depend on the language of the windows.
    default:
        return qtext(row.event);
    }
}

} // namespace

QString clockTypeLegend() {
    // The three captions go into one arg() call, which replaces all markers in a single pass; a
    // translated caption holding a "%" sequence is not expanded again.
    return QStringLiteral("<span style=\"color:#E00000\">&#9679;</span> %1 &nbsp; "
                          "<span style=\"color:#00B000\">&#9679;</span> %2 &nbsp; "
                          "<span style=\"color:#800080\">&#9679;</span> %3")
        .arg(clockTypeCaption("in"), clockTypeCaption("out"), clockTypeCaption("count"));
}

QString clockTypeCaption(const std::string& clockType) {
    if (clockType == "in") {
        return QCoreApplication::translate("quillmere::ClockType", "in");
    }
    if (clockType == "out") {
        return QCoreApplication::translate("quillmere::ClockType", "out");
    }
    if (clockType == "count") {
        return QCoreApplication::translate("quillmere::ClockType", "count");
    }
    return qtext(clockType);
}

int TAttendanceGridModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so any valid parent must report zero; the same goes for
    // columnCount.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TAttendanceGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kGridColumnCount;
}

QVariant TAttendanceGridModel::data(const QModelIndex& index, int role) const {
    // The row is checked here because shownRow indexes without a check of its own.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const AttendanceRow& row = shownRow(index.row());
    // Answered before the column branches, so the highlight also covers the tick and glyph cells,
    // which return early below. An invalid QVariant leaves the view's own background.
    if (role == Qt::BackgroundRole) {
        return highlighted(row) ? QVariant(kChangedColour) : QVariant();
    }
    // Marks are kept by user id, so a row without one can't be ticked and gets no box; with no
    // muster open no row gets one.
    if (index.column() == gc_le_mark) {
        if (!marked_ || row.userid.empty()) {
            return {};
        }
        if (role == Qt::CheckStateRole) {
            return marked(row) ? Qt::Checked : Qt::Unchecked;
        }
        if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) {
            return marked(row) ? tr("Accounted for") : tr("Not accounted for");
        }
        return {};
    }
    // This column has no display text: the delegate asks for ImageNameRole and draws the picture.
    // The grey of a stale list is not applied here either, so the delegate fades the circle
    // itself.
    if (index.column() == gc_le_ICO) {
        if (role == ImageNameRole) {
            return circleImageName(row.event);
        }
        if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) {
            return clockTypeCaption(row.event);
        }
        return {};
    }
    // The zone delegate may cut the middle out of a long name; the tooltip gives it whole.
    if (index.column() == sc_le_zone && role == Qt::ToolTipRole) {
        return qtext(row.zone);
    }
    if (role == Qt::ForegroundRole) {
        return stale_ ? QVariant(QColor(Qt::gray)) : QVariant();
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (index.column() == sc_le_event) {
        return clockTypeCaption(row.event); // sorted by the stored value, shown in words
    }
    return cellText(row, index.column());
}

QVariant TAttendanceGridModel::headerData(int section, Qt::Orientation orientation,
                                          int role) const {
    if (orientation != Qt::Horizontal) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        switch (section) {
        case sc_le_userid:
            return tr("User Id");
        case sc_le_event:
            return tr("Clock Type");
        case sc_le_name:
            return tr("Name");
        case sc_le_group:
            return tr("Group");
        case sc_le_zone:
            return tr("Zone");
        case sc_le_datahora:
            return tr("Date/Time");
        case gc_le_ICO:
            return QString(QChar(0x25CF)); // the circle the column shows
        case gc_le_mark:
            return QString(QChar(0x2713)); // a tick
        default:
            return {};
        }
    }
    if ((role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) && section == gc_le_ICO) {
        return tr("Clock type: red in, green out, purple count");
    }
    if ((role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) && section == gc_le_mark) {
        return tr("Accounted for (Space ticks the current row)");
    }
    return {};
}

Qt::ItemFlags TAttendanceGridModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == gc_le_mark && marked_ &&
        !shownRow(index.row()).userid.empty()) {
        flags |= Qt::ItemIsUserCheckable;
    }
    return flags;
}

bool TAttendanceGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != gc_le_mark ||
        !marked_ || shownRow(index.row()).userid.empty()) {
        return false;
    }
    // The signal carries the line on screen, not a position in rows_, so a receiver must go
    // through shownRow to reach the row.
    emit markRequested(index.row(), value.toInt() == Qt::Checked);
    // False even though the request went out: no data has changed yet, and the box keeps its old
    // state until setMarks brings the new set.
    return false;
}

void TAttendanceGridModel::setMarks(std::optional<std::set<std::string>> marked) {
    marked_ = std::move(marked);
    // With no rows the last line would be -1 and the index invalid, so nothing is announced.
    if (!rows_.empty()) {
        emit dataChanged(index(0, gc_le_mark), index(rowCount() - 1, gc_le_mark));
    }
}

bool TAttendanceGridModel::marked(const AttendanceRow& row) const {
    return marked_ && marked_->count(row.userid) > 0;
}

void TAttendanceGridModel::setHighlighted(std::set<std::string> keys, bool by_person) {
    // The keys must have been built by rowKey with the same by_person value, or no row will match
    // them.
    highlighted_ = std::move(keys);
    highlight_by_person_ = by_person;
    if (!rows_.empty()) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, kGridColumnCount - 1));
    }
}

bool TAttendanceGridModel::highlighted(const AttendanceRow& row) const {
    // The empty test comes first because data() asks this for each cell's background, and building
    // a key joins strings.
    return !highlighted_.empty() && highlighted_.count(rowKey(row, highlight_by_person_)) > 0;
}

const AttendanceRow& TAttendanceGridModel::shownRow(int row) const {
    return rows_[shown_[static_cast<std::size_t>(row)]];
}

void TAttendanceGridModel::sort(int column, Qt::SortOrder order) {
    // Must be emitted before the persistent indexes are read, since views may save their own state
    // as such indexes in answer to it.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<std::size_t> oldShown = shown_;
    // Each sort starts again from the run's order. A column of -1 therefore simply leaves that
    // order, and rows with equal text keep it instead of an order left by an earlier sort.
    std::iota(shown_.begin(), shown_.end(), std::size_t{0});
    if (column >= 0 && column < kGridColumnCount) {
        // The texts are built once per row and addressed by position in rows_, so the comparison
        // does not rebuild them each time.
        std::vector<QString> keys(rows_.size());
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            keys[i] = cellText(rows_[i], column);
        }
        std::stable_sort(shown_.begin(), shown_.end(),
                         [&keys, order](std::size_t a, std::size_t b) {
                             const int c = QString::compare(keys[a], keys[b], Qt::CaseInsensitive);
                             // Descending swaps the test rather than reversing the result, so ties
                             // stay in the run's order both ways. Equal texts must give false in
                             // both cases, as the sort requires.
                             return order == Qt::AscendingOrder ? c < 0 : c > 0;
                         });
    }
    // Persistent indexes (the selection) follow their rows.
    std::vector<int> lineOf(rows_.size());
    for (std::size_t line = 0; line < shown_.size(); ++line) {
        lineOf[shown_[line]] = static_cast<int>(line);
    }
    QModelIndexList after;
    for (const QModelIndex& index : before) {
        after << this->index(lineOf[oldShown[static_cast<std::size_t>(index.row())]],
                             index.column());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TAttendanceGridModel::setRows(std::vector<AttendanceRow> rows) {
    // The reset invalidates the indexes views hold, selection included, so whoever wants to keep
    // them must save them first. shown_ has to be resized within it to match rows_. Highlights go
    // with the old list, but the marks stay.
    beginResetModel();
    rows_ = std::move(rows);
    shown_.resize(rows_.size());
    std::iota(shown_.begin(), shown_.end(), std::size_t{0});
    stale_ = false;
    highlighted_.clear();
    endResetModel();
}

void TZoneDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->textElideMode = Qt::ElideMiddle;
}

void TAttendanceGridModel::setStale(bool stale) {
    // Returning on an unchanged state spares a repaint of the whole grid.
    if (stale_ == stale) {
        return;
    }
    stale_ = stale;
    if (!rows_.empty()) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, kGridColumnCount - 1));
    }
}

void TCircleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    // The base class paints background, selection and highlight first; the circle then goes on
    // top.
    QStyledItemDelegate::paint(painter, option, index);
    const QPixmap image = circleImage(index.data(TAttendanceGridModel::ImageNameRole).toString());
    if (image.isNull()) {
        return;
    }
    // Leaves a margin of two pixels on each side: a 25 by 20 cell gives a 16 pixel circle. The
    // lower bound of 1 keeps the target from being empty in a tiny cell.
    const int side = std::max(1, std::min(option.rect.width(), option.rect.height()) - 4);
    QRect target(0, 0, side, side);
    target.moveCenter(option.rect.center());
    // The view uses the same painter for other cells, so without save and restore the fading would
    // spread to them.
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (const auto* model = qobject_cast<const TAttendanceGridModel*>(index.model());
        model != nullptr && model->stale()) {
        painter->setOpacity(0.35);
    }
    painter->drawPixmap(target, image);
    painter->restore();
}

int WidthSG(const QTableView*) {
    return 650;
}

void InicialitzaSG(QTableView* _sg) {
    try {
        // Thrown inside the try block, so it reaches the caller with the same prefix as other
        // setup errors.
        if (_sg == nullptr) {
            throw Error("no grid");
        }
        // The view does not take ownership of a model or delegate; making it their parent is what
        // gets them deleted with it.
        auto* model = new TAttendanceGridModel(_sg);
        // Has to precede the column calls below: without a model the header has no sections to
        // hide or size.
        _sg->setModel(model);
        _sg->setItemDelegateForColumn(gc_le_ICO, new TCircleDelegate(_sg));
        _sg->setItemDelegateForColumn(sc_le_zone, new TZoneDelegate(_sg));
        _sg->setColumnHidden(sc_le_userid, true);
        _sg->setColumnHidden(sc_le_event, true);
        _sg->horizontalHeader()->setMinimumSectionSize(16);
        _sg->horizontalHeader()->setStretchLastSection(false);
        const int widths[] = {200, 100, 150, 150, 25};
        // The table holds one width for each column from sc_le_name (2) to gc_le_ICO (6), so
        // column 6 reads widths[4], 25. A column added between them needs an entry here.
        for (int column = sc_le_name; column <= gc_le_ICO; ++column) {
            _sg->setColumnWidth(column, widths[column - sc_le_name]);
        }
        // The roll call's tick comes first, hidden until a muster is open.
        _sg->horizontalHeader()->moveSection(_sg->horizontalHeader()->visualIndex(gc_le_mark), 0);
        _sg->setColumnWidth(gc_le_mark, 24);
        _sg->setColumnHidden(gc_le_mark, true);
        _sg->horizontalHeader()->setSectionsMovable(true);
        _sg->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        _sg->horizontalHeader()->setStretchLastSection(false);
        _sg->verticalHeader()->setVisible(false);
        _sg->verticalHeader()->setDefaultSectionSize(_sg->fontMetrics().height() + 6);
        _sg->setShowGrid(true);
        _sg->setSelectionBehavior(QAbstractItemView::SelectRows);
        _sg->setEditTriggers(QAbstractItemView::NoEditTriggers);
        _sg->setFixedWidth(WidthSG(_sg));
        // Sorted by a header click; a third click on the same header gives back the run's order.
        QHeaderView* header = _sg->horizontalHeader();
        header->setSortIndicatorClearable(true);
        // Set before sorting is enabled, because enabling it sorts at once by the header's current
        // section, and that would disturb the run's order.
        header->setSortIndicator(-1, Qt::AscendingOrder);
        _sg->setSortingEnabled(true);
        header->setContextMenuPolicy(Qt::ActionsContextMenu);
        auto* showUserId =
            new QAction(QCoreApplication::translate("quillmere::TAttendanceGridModel",
                                                    "Show the User Id column"),
                        header);
        showUserId->setObjectName(QStringLiteral("show_user_id"));
        showUserId->setCheckable(true);
        // The action starts unchecked, matching the column hidden above. Each showing sets the
        // width to 80 again.
        QObject::connect(showUserId, &QAction::toggled, _sg, [_sg](bool shown) {
            _sg->setColumnHidden(sc_le_userid, !shown);
            if (shown) {
                _sg->setColumnWidth(sc_le_userid, 80);
            }
        });
        header->addAction(showUserId);
        // Tab leaves the grid instead of walking its cells.
        _sg->setTabKeyNavigation(false);
    } catch (const Error& e) {
        throw Error("InitialitzaSG -> Error Message:" + e.message());
    }
}

TAttendanceGridModel* gridModel(const QTableView* _sg) {
    // Gives null for a missing grid, a grid without a model and a grid with some other model
    // alike; callers test for it.
    return _sg == nullptr ? nullptr : qobject_cast<TAttendanceGridModel*>(_sg->model());
}

void RefrescarSG(QTableView* _sg, std::vector<AttendanceRow> rows) {
    TAttendanceGridModel* model = gridModel(_sg);
    if (model == nullptr) {
        throw Error("RefrescarSG->Error Message:the grid is not set up");
    }
    // This already puts the lines in the run's order; the header's indicator is cleared afterwards
    // so that it doesn't claim a sort the list no longer has.
    model->setRows(std::move(rows));
    // A new list is shown in the run's order, from its first line.
    _sg->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    _sg->scrollToTop();
}

std::string rowKey(const AttendanceRow& row, bool by_person) {
    // The separator keeps neighbouring fields apart: "ab" with "c" and "a" with "bc" give
    // different keys. Time and clock type are left out, so a new punch doesn't make a new row. By
    // person, a row without a user id has an empty key.
    return by_person ? row.userid : row.userid + '\x1f' + row.name + '\x1f' + row.zone;
}

void UpdateSG(QTableView* _sg, std::vector<AttendanceRow> rows,
              const std::vector<AttendanceRow>& changed, bool by_person) {
    TAttendanceGridModel* model = gridModel(_sg);
    if (model == nullptr) {
        throw Error("UpdateSG->Error Message:the grid is not set up");
    }
    // What the operator looks at, by the rows' keys and the scroll bars.
    std::set<std::string> selected;
    // Keys are gathered before setRows, while the lines still refer to the old rows; afterwards
    // the selection is gone and the same line may show someone else.
    for (const QModelIndex& index : _sg->selectionModel()->selectedRows()) {
        selected.insert(rowKey(model->shownRow(index.row()), by_person));
    }
    const QModelIndex current = _sg->currentIndex();
    const std::string currentKey =
        current.isValid() ? rowKey(model->shownRow(current.row()), by_person) : std::string();
    const int currentColumn = current.isValid() ? current.column() : sc_le_name;
    // The line at the top stays at the top when it is still listed, whatever came above it.
    const int topLine = _sg->rowAt(0);
    const std::string topKey =
        topLine >= 0 ? rowKey(model->shownRow(topLine), by_person) : std::string();
    const int vertical = _sg->verticalScrollBar()->value();
    const int horizontal = _sg->horizontalScrollBar()->value();

    model->setRows(std::move(rows));
    const QHeaderView* header = _sg->horizontalHeader();
    // The reset leaves the header's indicator as it was but the lines in the run's order, and an
    // unchanged indicator triggers no sort, so it is applied by hand.
    if (header->sortIndicatorSection() >= 0) {
        model->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
    }
    std::set<std::string> keys;
    for (const AttendanceRow& row : changed) {
        keys.insert(rowKey(row, by_person));
    }
    // Has to follow setRows, which clears the highlights.
    model->setHighlighted(std::move(keys), by_person);

    QItemSelection selection;
    QModelIndex again;
    QModelIndex top;
    for (int line = 0; line < model->rowCount(); ++line) {
        const std::string key = rowKey(model->shownRow(line), by_person);
        // An empty key means there was no such line, or a row without a user id in a by-person
        // list, and is not matched.
        if (!topKey.empty() && key == topKey) {
            top = model->index(line, sc_le_name);
        }
        if (selected.count(key) > 0) {
            selection.select(model->index(line, 0), model->index(line, kGridColumnCount - 1));
        }
        if (!currentKey.empty() && key == currentKey) {
            again = model->index(line, currentColumn);
        }
    }
    if (again.isValid()) {
        // NoUpdate moves the current cell without touching the selection, which the next call
        // replaces as a whole.
        _sg->selectionModel()->setCurrentIndex(again, QItemSelectionModel::NoUpdate);
    }
    _sg->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // The scroll positions are restored last because changing the current cell can itself scroll
    // the view.
    _sg->horizontalScrollBar()->setValue(horizontal);
    if (top.isValid()) {
        _sg->scrollTo(top, QAbstractItemView::PositionAtTop);
    } else {
        _sg->verticalScrollBar()->setValue(vertical);
    }
}

void ShowMarkColumnSG(QTableView* _sg, bool shown) {
    if (_sg->isColumnHidden(gc_le_mark) == !shown) {
        return; // as it is: a width the operator set stays
    }
    _sg->setColumnHidden(gc_le_mark, !shown);
    // The tick column's 24 pixels come out of the name column, 200 - 24 = 176, so the total width
    // stays the same.
    _sg->setColumnWidth(sc_le_name, shown ? 176 : 200);
}

} // namespace quillmere
