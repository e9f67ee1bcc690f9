/*
 * Fills, sorts, filters and paints the presence list of a table view. The model keeps the rows in
 * the order they came and, in shown_, the row numbers to display; arranged() builds that list
 * again when the rows, the filter or the sorting change. setUpGrid must run first on a view; then
 * showRows puts in a new list, and updateRows replaces one while keeping the selection, current
 * cell and scroll position. Marks, notes, late rows and highlights are held beside the rows and
 * looked up by key when a cell is drawn.
 */
#include "ui/attendance/attendance_grid.h"

#include "core/base/error.h"
#include "ui/widgets/list_collator.h"
#include "ui/widgets/qt_text.h"

#include <QAction>
#include <QCollator>
#include <QCoreApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <numeric>

// The circle images live in this static library: their resource is registered by hand.
static void initCircleImages() {
    // The macro declares a function at global scope, so this wrapper has to stay outside the
    // namespace.
    Q_INIT_RESOURCE(circles);
}

namespace quillmere {

// Any value but "in" and "out", an empty or unknown one included, gets the purple circle.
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
    // A function-local static is set up once, on the first call, so the resource is registered
    // before an image is read from it.
    static const bool registered = (initCircleImages(), true);
    (void)registered;
    return QPixmap(QStringLiteral(":/circles/") + name);
}

QString shownName(const AttendanceRow& row) {
    // Both must be empty: a row with a user id but no name shows an empty name, not the
    // placeholder.
    return row.userid.empty() && row.name.empty()
               ? QCoreApplication::translate("quillmere::AttendanceGridModel", "(no user)")
               : qtext(row.name);
}

namespace {

// The text a column shows, and sorts by (the glyph column by its clock type).
QString cellText(const AttendanceRow& row, int column) {
    switch (column) {
    case UserIdColumn:
        return qtext(row.userid);
    case NameColumn:
        return shownName(row);
    case GroupColumn:
        return qtext(row.group);
    case ZoneColumn:
        return qtext(row.zone);
    case DateTimeColumn:
        return qtext(row.date_time);
    // EventColumn and GlyphColumn end here and sort by the stored value, so their order does not
    // follow the translated captions.
    default:
        return qtext(row.event);
    }
}

} // namespace

// One arg() call with three texts replaces the places in a single pass, so a "%1" inside a
// translated caption would be left alone. The colours must go with the circles of circleImageName.
QString clockTypeLegend() {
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

int AttendanceGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int AttendanceGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kGridColumnCount;
}

QVariant AttendanceGridModel::data(const QModelIndex& index, int role) const {
    // shownRow does no range check, so a line past the end of the filtered list is turned away
    // here.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const AttendanceRow& row = shownRow(index.row());
    // Answered before the column cases, so a changed row is coloured over its full width, tick and
    // circle columns included.
    if (role == Qt::BackgroundRole) {
        return highlighted(row) ? QVariant(kChangedColour) : QVariant();
    }
    if (index.column() == MarkColumn) {
        // Marks are kept by user id, so a row without a user gets no tick box, nor does any row
        // while no set of marks is given.
        if (!marked_ || row.userid.empty()) {
            return {};
        }
        if (role == Qt::CheckStateRole) {
            return marked(row) ? Qt::Checked : Qt::Unchecked;
        }
        // A note counts only while its person is marked; one held for an unmarked person is not
        // shown.
        const MarkNote* note = marked(row) ? markNote(row) : nullptr;
        if (role == Qt::DisplayRole) {
            return note != nullptr && note->flagged ? QString(QChar(0x2691)) : QVariant(); // a flag
        }
        if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) {
            if (!marked(row)) {
                return tr("Not accounted for");
            }
            return note != nullptr ? tr("Accounted for, %1").arg(note->text) : tr("Accounted for");
        }
        return {};
    }
    if (index.column() == GlyphColumn) {
        if (role == ImageNameRole) {
            return circleImageName(row.event);
        }
        if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) {
            return clockTypeCaption(row.event);
        }
        return {};
    }
    if (index.column() == ZoneColumn && role == Qt::ToolTipRole) {
        return qtext(row.zone);
    }
    if (index.column() == DateTimeColumn && (role == Qt::ToolTipRole || role == Qt::FontRole)) {
        // The key joins the user id and the date text, so a late event does not mark the same
        // person's rows with another time.
        const auto late = late_rows_.find({row.userid, row.date_time});
        if (late == late_rows_.end()) {
            return {};
        }
        if (role == Qt::ToolTipRole) {
            return late->second;
        }
        QFont font;
        font.setItalic(true);
        return font;
    }
    // The tick and circle columns have returned by now, so the gray reaches only text;
    // CircleDelegate::paint fades the circle itself.
    if (role == Qt::ForegroundRole) {
        return stale_ ? QVariant(QColor(Qt::gray)) : QVariant();
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (index.column() == EventColumn) {
        return clockTypeCaption(row.event); // sorted by the stored value, shown in words
    }
    return cellText(row, index.column());
}

QVariant AttendanceGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        switch (section) {
        case UserIdColumn:
            return tr("User Id");
        case EventColumn:
            return tr("Clock Type");
        case NameColumn:
            return tr("Name");
        case GroupColumn:
            return tr("Group");
        case ZoneColumn:
            return tr("Zone");
        case DateTimeColumn:
            return tr("Date/Time");
        case GlyphColumn:
            return QString(QChar(0x25CF)); // the circle the column shows
        case MarkColumn:
            return QString(QChar(0x2713)); // a tick
        default:
            return {};
        }
    }
    if ((role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) && section == GlyphColumn) {
        return tr("Clock type: red in, green out, purple count");
    }
    if ((role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) && section == MarkColumn) {
        return tr("Accounted for (Space ticks the current row)");
    }
    return {};
}

Qt::ItemFlags AttendanceGridModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // data() and setData() test for the same two things, a set of marks and a user id; the three
    // must agree, or a box would show that cannot be ticked.
    if (index.isValid() && index.column() == MarkColumn && marked_ &&
        !shownRow(index.row()).userid.empty()) {
        flags |= Qt::ItemIsUserCheckable;
    }
    return flags;
}

bool AttendanceGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != MarkColumn ||
        !marked_ || shownRow(index.row()).userid.empty()) {
        return false;
    }
    // The model does not change the tick itself: it passes the wish on and answers false, and the
    // box changes when setMarks brings a new set.
    emit markRequested(index.row(), value.toInt() == Qt::Checked);
    return false;
}

// No value means no tick boxes at all; an empty set means boxes that are all unticked.
void AttendanceGridModel::setMarks(std::optional<std::set<std::string>> marked) {
    marked_ = std::move(marked);
    // Under another sort column the marks do not affect the order, so repainting their column is
    // enough.
    if (sort_column_ == MarkColumn) {
        rearrange();
    }
    if (!shown_.empty()) {
        emit dataChanged(index(0, MarkColumn), index(rowCount() - 1, MarkColumn));
    }
}

// The keys must hold the user id and date_time exactly as the rows do. setRows does not clear this
// map, so its entries stay until the next call.
void AttendanceGridModel::setLateRows(std::map<std::pair<std::string, std::string>, QString> late) {
    late_rows_ = std::move(late);
    if (!shown_.empty()) {
        emit dataChanged(index(0, DateTimeColumn), index(rowCount() - 1, DateTimeColumn));
    }
}

void AttendanceGridModel::setMarkNotes(std::map<std::string, MarkNote> notes) {
    mark_notes_ = std::move(notes);
    if (!shown_.empty()) {
        emit dataChanged(index(0, MarkColumn), index(rowCount() - 1, MarkColumn));
    }
}

// The pointer leads into mark_notes_ and is good until the next setMarkNotes.
const AttendanceGridModel::MarkNote* AttendanceGridModel::markNote(const AttendanceRow& row) const {
    const auto it = mark_notes_.find(row.userid);
    return it == mark_notes_.end() ? nullptr : &it->second;
}

bool AttendanceGridModel::marked(const AttendanceRow& row) const {
    return marked_ && marked_->count(row.userid) > 0;
}

// by_person must be the value the keys were built with in rowKey, or the lookups miss.
void AttendanceGridModel::setHighlighted(std::set<std::string> keys, bool by_person) {
    highlighted_ = std::move(keys);
    highlight_by_person_ = by_person;
    if (!shown_.empty()) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, kGridColumnCount - 1));
    }
}

bool AttendanceGridModel::highlighted(const AttendanceRow& row) const {
    return !highlighted_.empty() && highlighted_.count(rowKey(row, highlight_by_person_)) > 0;
}

const AttendanceRow& AttendanceGridModel::shownRow(int row) const {
    return source()[shown_[static_cast<std::size_t>(row)]];
}

namespace {

// A text as a search compares it: lower case, accents left out ("Àlex" as "alex").
QString searchFolded(const QString& text) {
    QString folded;
    // Form D splits a letter from its accent: "À" becomes "A" and a combining mark, the mark is
    // dropped and "A" folds to "a". A letter without such a split, like "ø", stays a letter of its
    // own.
    for (const QChar c : text.normalized(QString::NormalizationForm_D)) {
        if (c.category() != QChar::Mark_NonSpacing) {
            folded += c.toCaseFolded();
        }
    }
    return folded;
}

} // namespace

bool GridFilter::accepts(const AttendanceRow& row) const {
    if (!zoneWithin(row.zone, zone)) {
        return false;
    }
    // Text of blanks only trims to nothing and accepts the whole zone. The name is folded the same
    // way as the text, so "ALEX" finds "Àlex".
    const QString wanted = searchFolded(text.trimmed());
    return wanted.isEmpty() || searchFolded(shownName(row)).contains(wanted) ||
           qtext(row.userid).contains(wanted, Qt::CaseInsensitive);
}

// Returns row numbers of source(), not rows: those the filter accepts, then sorted when a column
// is set. For Cai, Anna, Ben, all accepted, sorting by name upwards gives {1, 2, 0}, and
// sort_column_ -1 gives {0, 1, 2}.
std::vector<std::size_t> AttendanceGridModel::arranged() const {
    const std::vector<AttendanceRow>& rows = source();
    std::vector<std::size_t> lines;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (filter_.accepts(rows[i])) {
            lines.push_back(i);
        }
    }
    if (sort_column_ >= 0 && sort_column_ < kGridColumnCount) {
        // In the operator's language: "Àlex" next to "Alex", not after "Z".
        QCollator collator = listCollator();
        // Numeric mode puts user id 9 before 10; the other columns compare as plain text.
        collator.setNumericMode(sort_column_ == UserIdColumn);
        // One key for each source row, filtered out or not, because the comparison looks keys up
        // by row number and not by line.
        std::vector<QString> keys;
        keys.reserve(rows.size());
        for (const AttendanceRow& row : rows) {
            // "Unaccounted first": the unmarked people, then the marked, each by name; the rows
            // without a user, who are no person, last.
            const QString rank = row.userid.empty() ? QStringLiteral("2 ")
                                 : marked(row)      ? QStringLiteral("1 ")
                                                    : QStringLiteral("0 ");
            keys.push_back(sort_column_ == MarkColumn ? rank + shownName(row)
                                                      : cellText(row, sort_column_));
        }
        const bool ascending = sort_order_ == Qt::AscendingOrder;
        std::stable_sort(lines.begin(), lines.end(),
                         [&keys, &collator, ascending](std::size_t x, std::size_t y) {
                             const int c = collator.compare(keys[x], keys[y]);
                             // Equal keys answer false in both directions, so the stable sort
                             // leaves them in source order. Negating the ascending answer for the
                             // descending case would break the strict ordering the sort requires.
                             return ascending ? c < 0 : c > 0;
                         });
    }
    return lines;
}

// Announces a layout change, not a reset, so a view can keep its selection and current cell. The
// source must be the same before and after, since old and new lines are matched by row number.
void AttendanceGridModel::rearrange() {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after layoutAboutToBeChanged, because a selection model may create its persistent
    // indexes in answer to that signal.
    const QModelIndexList before = persistentIndexList();
    const std::vector<std::size_t> oldShown = shown_;
    shown_ = arranged();
    // Persistent indexes (the selection) follow their rows; a row filtered out loses them.
    std::vector<int> lineOf(source().size(), -1);
    for (std::size_t line = 0; line < shown_.size(); ++line) {
        lineOf[shown_[line]] = static_cast<int>(line);
    }
    QModelIndexList after;
    for (const QModelIndex& index : before) {
        const int line = lineOf[oldShown[static_cast<std::size_t>(index.row())]];
        after << (line < 0 ? QModelIndex() : this->index(line, index.column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// The view calls this on a header click; column -1 gives back the source order. sortChanged comes
// last, when the lines already stand in the new order.
void AttendanceGridModel::sort(int column, Qt::SortOrder order) {
    sort_column_ = column;
    sort_order_ = order;
    rearrange();
    emit sortChanged(column, order);
}

void AttendanceGridModel::setFilter(GridFilter filter) {
    filter_ = std::move(filter);
    rearrange();
}

void AttendanceGridModel::setPeopleShown(std::optional<std::vector<AttendanceRow>> people) {
    // Equal people leave the model untouched, as a reset would cost the view its selection.
    if (people == people_) {
        return;
    }
    // A reset, since the rows behind the numbers in shown_ may change and old lines can no longer
    // be matched to new ones.
    beginResetModel();
    people_ = std::move(people);
    shown_ = arranged();
    endResetModel();
}

// Sorting, filter, marks and late rows outlive the old list, while the gray state and the
// highlights end with it. New highlights must therefore be set after this call.
void AttendanceGridModel::setRows(std::vector<AttendanceRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    shown_ = arranged();
    stale_ = false;
    highlighted_.clear();
    endResetModel();
}

void ZoneDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // The cut falls in the middle, so both ends of a long zone text stay readable; data() gives
    // the full text as the tooltip.
    option->textElideMode = Qt::ElideMiddle;
}

void AttendanceGridModel::setStale(bool stale) {
    if (stale_ == stale) {
        return;
    }
    stale_ = stale;
    if (!shown_.empty()) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, kGridColumnCount - 1));
    }
}

void CircleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    // The base class draws the cell's background and selection, so it goes first; afterwards it
    // could cover the circle.
    QStyledItemDelegate::paint(painter, option, index);
    const QPixmap image = circleImage(index.data(AttendanceGridModel::ImageNameRole).toString());
    if (image.isNull()) {
        return;
    }
    // Leaves 2 pixels on either side of the shorter edge: a cell of 25 by 22 gives 18. The lower
    // bound of 1 keeps a tiny cell from giving a zero or negative size.
    const int side = std::max(1, std::min(option.rect.width(), option.rect.height()) - 4);
    QRect target(0, 0, side, side);
    target.moveCenter(option.rect.center());
    // The painter goes on to other cells, so the hint and the opacity must be undone by restore().
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (const auto* model = qobject_cast<const AttendanceGridModel*>(index.model());
        model != nullptr && model->stale()) {
        painter->setOpacity(0.35);
    }
    painter->drawPixmap(target, image);
    painter->restore();
}

int gridWidth(const QTableView*) {
    return 540;
}

// Must run before showRows or updateRows, which raise Error without its model. An Error raised
// here keeps its kind and gains a prefix: a null grid ends as "InitialitzaSG -> Error Message:no
// grid".
void setUpGrid(QTableView* grid) {
    try {
        if (grid == nullptr) {
            throw Error(ErrorKind::internal, "no grid");
        }
        // The grid is the parent of the model and of both delegates and deletes them with itself;
        // the setter calls take no ownership.
        auto* model = new AttendanceGridModel(grid);
        grid->setModel(model);
        grid->setItemDelegateForColumn(GlyphColumn, new CircleDelegate(grid));
        grid->setItemDelegateForColumn(ZoneColumn, new ZoneDelegate(grid));
        grid->setColumnHidden(UserIdColumn, true);
        grid->setColumnHidden(EventColumn, true);
        grid->horizontalHeader()->setMinimumSectionSize(16);
        grid->horizontalHeader()->setStretchLastSection(false);
        // One width for each column from NameColumn to GlyphColumn, in that order. A column added
        // between them needs its entry here, or the loop reads past the array.
        const int widths[] = {200, 90, 120, 135, 25};
        for (int column = NameColumn; column <= GlyphColumn; ++column) {
            grid->setColumnWidth(column, widths[column - NameColumn]);
        }
        // The roll call's tick comes first, hidden until a muster is open.
        grid->horizontalHeader()->moveSection(grid->horizontalHeader()->visualIndex(MarkColumn), 0);
        grid->setColumnWidth(MarkColumn, 24);
        grid->setColumnHidden(MarkColumn, true);
        grid->horizontalHeader()->setSectionsMovable(true);
        // Without a column number this sets all sections, so it must come before the Stretch calls
        // below, which it would undo.
        grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        grid->horizontalHeader()->setStretchLastSection(false);
        grid->verticalHeader()->setVisible(false);
        grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
        grid->setShowGrid(true);
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setMinimumWidth(gridWidth(grid));
        grid->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // The name and zone columns share the width the window gives beyond the others.
        grid->horizontalHeader()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
        grid->horizontalHeader()->setSectionResizeMode(ZoneColumn, QHeaderView::Stretch);
        // Sorted by a header click; a third click on the same header gives back the run's order.
        QHeaderView* header = grid->horizontalHeader();
        header->setSortIndicatorClearable(true);
        header->setSortIndicator(-1, Qt::AscendingOrder);
        // Enabling sorting sorts at once by the header's indicator, which is why the indicator is
        // cleared to -1 first.
        grid->setSortingEnabled(true);
        header->setContextMenuPolicy(Qt::ActionsContextMenu);
        auto* showUserId = new QAction(QCoreApplication::translate("quillmere::AttendanceGridModel",
                                                                   "Show the User Id column"),
                                       header);
        showUserId->setObjectName(QStringLiteral("show_user_id"));
        showUserId->setCheckable(true);
        QObject::connect(showUserId, &QAction::toggled, grid, [grid](bool shown) {
            grid->setColumnHidden(UserIdColumn, !shown);
            if (shown) {
                // The column starts at 80 pixels each time it is shown, whatever width it had
                // before.
                grid->setColumnWidth(UserIdColumn, 80);
            }
        });
        header->addAction(showUserId);
        // Tab leaves the grid instead of walking its cells.
        grid->setTabKeyNavigation(false);
    } catch (const Error& e) {
        throw Error(e.kind(), "InitialitzaSG -> Error Message:" + e.message());
    }
}

// Null for a null grid, a grid without a model and one with a model of another class, so a caller
// has one result to test.
AttendanceGridModel* gridModel(const QTableView* grid) {
    return grid == nullptr ? nullptr : qobject_cast<AttendanceGridModel*>(grid->model());
}

void showRows(QTableView* grid, std::vector<AttendanceRow> rows) {
    AttendanceGridModel* model = gridModel(grid);
    if (model == nullptr) {
        throw Error(ErrorKind::internal, "RefrescarSG->Error Message:the grid is not set up");
    }
    // A new list is shown in the run's order, from its first line.
    model->sort(-1);
    // The sort column is already -1 here, so the new rows are arranged once, in the run's order; a
    // filter that is set still applies.
    model->setRows(std::move(rows));
    grid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    grid->scrollToTop();
}

// The separator keeps the fields apart: user "1" named "2A" and user "12" named "A" would
// otherwise both start with "12A". By person the zone is left out, so somebody who changed zone
// keeps the key.
std::string rowKey(const AttendanceRow& row, bool by_person) {
    return by_person ? row.userid : row.userid + '\x1f' + row.name + '\x1f' + row.zone;
}

// Works in three steps: note the view's state as row keys, exchange the rows, then find the keys
// again. Keys are needed because the model reset makes indexes invalid and a line number may then
// mean another row.
void updateRows(QTableView* grid, std::vector<AttendanceRow> rows,
                const std::vector<AttendanceRow>& changed, bool by_person,
                std::optional<std::vector<AttendanceRow>> people) {
    AttendanceGridModel* model = gridModel(grid);
    if (model == nullptr) {
        throw Error(ErrorKind::internal, "UpdateSG->Error Message:the grid is not set up");
    }
    // What the operator looks at, by the rows' keys and the scroll bars.
    std::set<std::string> selected;
    for (const QModelIndex& index : grid->selectionModel()->selectedRows()) {
        selected.insert(rowKey(model->shownRow(index.row()), by_person));
    }
    const QModelIndex current = grid->currentIndex();
    const std::string currentKey =
        current.isValid() ? rowKey(model->shownRow(current.row()), by_person) : std::string();
    const int currentColumn = current.isValid() ? current.column() : NameColumn;
    // The line at the top stays at the top when it is still listed, whatever came above it.
    const int topLine = grid->rowAt(0);
    // rowAt gives -1 when no row lies at the top edge, as in an empty list; the key is then empty
    // and the scroll bar's old value is used below.
    const std::string topKey =
        topLine >= 0 ? rowKey(model->shownRow(topLine), by_person) : std::string();
    const int vertical = grid->verticalScrollBar()->value();
    const int horizontal = grid->horizontalScrollBar()->value();

    // The model keeps its sorting and filter.
    model->setPeopleShown(std::move(people));
    model->setRows(std::move(rows));
    std::set<std::string> keys;
    for (const AttendanceRow& row : changed) {
        keys.insert(rowKey(row, by_person));
    }
    model->setHighlighted(std::move(keys), by_person);

    QItemSelection selection;
    QModelIndex again;
    QModelIndex top;
    // There is no early exit, because by person one key can stand on several lines and each of
    // them is selected again. For the top and current lines the last match counts.
    for (int line = 0; line < model->rowCount(); ++line) {
        const std::string key = rowKey(model->shownRow(line), by_person);
        if (!topKey.empty() && key == topKey) {
            top = model->index(line, NameColumn);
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
        grid->selectionModel()->setCurrentIndex(again, QItemSelectionModel::NoUpdate);
    }
    grid->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // Scroll positions come last, since changing the current cell can itself scroll the view.
    grid->horizontalScrollBar()->setValue(horizontal);
    if (top.isValid()) {
        grid->scrollTo(top, QAbstractItemView::PositionAtTop);
    } else {
        // No listed line has the old top key, so the former value is used; the scroll bar limits
        // it to its range when the list has become shorter.
        grid->verticalScrollBar()->setValue(vertical);
    }
}

void showMarkColumn(QTableView* grid, bool shown) {
    // Equal sides mean the column is already as wanted: with shown true and the column visible,
    // false is compared with false.
    if (grid->isColumnHidden(MarkColumn) == !shown) {
        return; // as it is: a width the operator set stays
    }
    grid->setColumnHidden(MarkColumn, !shown);
    // 176 is 200 less the 24 pixels setUpGrid gives the tick column.
    grid->setColumnWidth(NameColumn, shown ? 176 : 200);
}

} // namespace quillmere
