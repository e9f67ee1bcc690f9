#pragma once

// The report page's grid sg_ar: a table model over the rows of the last grid run, one line per
// user and zone, and the glyph column drawing the circle of the row's clock type. The rows come
// in the run's order; a click on a column header sorts them by that column, and a third click
// goes back to the run's order.

#include "core/attendance/attendance_table.h"

#include <QAbstractTableModel>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <vector>

class QTableView;

namespace quillmere {

// The grid's columns, in order.
enum GridColumn : int {
    UserIdColumn = 0, // hidden until the operator shows it (the header's menu)
    EventColumn,      // clock type, hidden
    NameColumn,
    GroupColumn,
    ZoneColumn,
    DateTimeColumn,
    GlyphColumn, // the status circle
    MarkColumn,  // the roll call's tick, shown first while a muster is open
    kGridColumnCount
};

// "Red-Circle" for "in", "Green-Circle" for "out", "Purple-Circle" for any other clock type.
QString circleImageName(const std::string& clockType);
// The 48 x 48 image of that name (":/circles/<name>").
QPixmap circleImage(const QString& name);

// The name a row shows: "(no user)" for a punch without user data, like the CLI.
QString shownName(const AttendanceRow& row);
// The clock types with the colour of their circle, for the legend beside the grid.
QString clockTypeLegend();

// A clock type ("in", "out", "count") as the operator reads it, in the language of the windows;
// the stored and matched value stays the English word. Another text is shown as it is.
QString clockTypeCaption(const std::string& clockType);

// What the grid shows of its rows: those whose name or user id holds `text` (ignoring case and
// accents: "alex" finds "Àlex"), within `zone` (every zone when empty).
struct GridFilter {
    QString text;
    std::string zone;
    bool accepts(const AttendanceRow& row) const;
};

class AttendanceGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // The image name of a row's circle, in the glyph column.
    static constexpr int ImageNameRole = Qt::UserRole + 1;
    // The background of a row that arrived or left at the last refresh.
    static inline const QColor kChangedColour{255, 236, 150};

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A tick set or cleared in the mark column asks for it (markRequested); the model changes
    // when the window gives it the stored marks (setMarks).
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // "User Id", "Clock Type", "Name", "Group", "Zone", "Date/Time" and the glyph; the glyph
    // column's tooltip explains the circles.
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Sorts the shown rows by a column's text in the operator's language (QCollator, ignoring
    // case; the glyph column by clock type); a column below 0 gives back the run's order. The
    // sorting stays for the next rows.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return sort_column_; }
    Qt::SortOrder sortOrder() const { return sort_order_; }
    // Shows only the rows the filter accepts; it stays for the next rows.
    void setFilter(GridFilter filter);
    const GridFilter& filter() const { return filter_; }
    // While given, the view shows these people (each once, at their latest punch) in place of
    // the run's rows, filtered and sorted alike; rows() stays the run's. nullopt: the run's rows.
    void setPeopleShown(std::optional<std::vector<AttendanceRow>> people);

    // The rows of a run, in its order; the view shows them sorted and filtered as before.
    void setRows(std::vector<AttendanceRow> rows);
    // In the run's order, whatever the view's sorting.
    const std::vector<AttendanceRow>& rows() const { return rows_; }
    // A stale list (the run after it failed or was cancelled) is shown greyed: grey text and
    // faded circles. setRows makes the list current again.
    void setStale(bool stale);
    bool stale() const { return stale_; }

    // The row shown on a line, whatever the sorting.
    const AttendanceRow& shownRow(int row) const;
    // The users marked accounted for in the open muster; nullopt: no muster open, no ticks.
    void setMarks(std::optional<std::set<std::string>> marked);
    bool marked(const AttendanceRow& row) const;
    // What a mark says beyond its tick, by user id: a reader's mark ("by reader Gate"), flagged
    // when it was not the person's own muster point (a flag beside the tick). In the tick's
    // tooltip.
    struct MarkNote {
        QString text;
        bool flagged = false;
    };
    void setMarkNotes(std::map<std::string, MarkNote> notes);
    const MarkNote* markNote(const AttendanceRow& row) const;
    // The rows whose punch the server stored late, by user id and date-time, with what the
    // date-time's tooltip says of it; such a date-time is drawn in italics.
    void setLateRows(std::map<std::pair<std::string, std::string>, QString> late);
    // The rows that changed at the last refresh, by rowKey; they are drawn highlighted.
    void setHighlighted(std::set<std::string> keys, bool by_person);
    bool highlighted(const AttendanceRow& row) const;

signals:
    // The operator ticked (true) or cleared the mark of the row on `line`.
    void markRequested(int line, bool mark);
    // The sorting changed (a header click, a "Sort by" choice).
    void sortChanged(int column, Qt::SortOrder order);

private:
    // The rows shown on each line: those the filter accepts, in the sorted order.
    std::vector<std::size_t> arranged() const;
    void rearrange();

    // The rows the lines are drawn from: the people shown when given, else the run's rows.
    const std::vector<AttendanceRow>& source() const { return people_ ? *people_ : rows_; }

    std::vector<AttendanceRow> rows_;
    std::optional<std::vector<AttendanceRow>> people_;
    std::vector<std::size_t> shown_; // the row of source() shown on each line
    bool stale_ = false;
    std::optional<std::set<std::string>> marked_;
    std::map<std::string, MarkNote> mark_notes_;
    std::map<std::pair<std::string, std::string>, QString> late_rows_;
    std::set<std::string> highlighted_;
    bool highlight_by_person_ = false;
    int sort_column_ = -1;
    Qt::SortOrder sort_order_ = Qt::AscendingOrder;
    GridFilter filter_;
};

// Shows a long zone name with its middle left out rather than its end.
class ZoneDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// Draws the circle of the glyph column, centred and scaled to the cell.
class CircleDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// The grid's least width (540); it grows with the window, its name and zone columns sharing the rest.
int gridWidth(const QTableView* grid);
// Sets the grid up once: a AttendanceGridModel, the zone and circle delegates, columns 0 and 1
// hidden, the widths 200/90/120/135/25 of columns 2 to 6 (the name and zone columns sharing the rest), the least width gridWidth, sorting on a
// header click, and a header menu that shows or hides the user id column.
void setUpGrid(QTableView* grid);
// Shows the rows of a grid run (already filtered and ordered by the run) in that order, with the
// view back at the top.
void showRows(QTableView* grid, std::vector<AttendanceRow> rows);
// The key that follows a row from one refresh to the next: its user and zone, or its user alone
// when the list holds each person once.
std::string rowKey(const AttendanceRow& row, bool by_person);
// Shows the rows of a live refresh in place: the sorting, the selection, the current row and the
// line at the top stay (the scroll position when that line is gone); the rows in `changed` (arrived or left) are highlighted until the next.
// `people`, when given, is shown in place of the rows (setPeopleShown).
void updateRows(QTableView* grid, std::vector<AttendanceRow> rows,
                const std::vector<AttendanceRow>& changed, bool by_person,
                std::optional<std::vector<AttendanceRow>> people);
// Shows or hides the roll call's tick column (the name column gives it its width).
void showMarkColumn(QTableView* grid, bool shown);
// The grid's model, as setUpGrid set it.
AttendanceGridModel* gridModel(const QTableView* grid);

} // namespace quillmere
