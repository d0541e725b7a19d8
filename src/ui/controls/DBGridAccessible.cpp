// The grid's face to assistive tools (a screen reader): a table of the data
// set's rows as the grid shows them, one row a record, one column for each
// visible grid column, named by its title; each cell's text as the grid
// paints it (a long-text field's "(MEMO)"), the indicator column as the row
// headers, the current cell focused and selected. It reads the layout and the
// data the painter reads, when a tool asks: no row has anything made for it
// until then, and a cell made for a tool is kept only until the rows change.

#include "DBGridPrivate.h"

#include "DBGridPaint.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <climits>

// Answers an assistive tool's questions about the grid as a table, and tells the tool when the
// grid changes. Qt asks the factory for a widget's interface, the table makes small cell and
// header objects on demand, and each of these holds just a kind and a place, going back through
// the table to the grid's private state for text, position and state. Table columns count visible
// grid columns alone, so a column number is translated before it reaches the grid. In the other
// direction, the grid calls NotifyAccessible, which compares the present row count, cell and focus
// with those last told and sends the matching events.
class GridAccessible;

namespace {

// A cell, a column header, a row header or the corner above the indicator
// column. Made when a tool first asks for it; it belongs to Qt's registry of
// accessible objects and goes with its table.
class GridCellAccessible final : public QAccessibleInterface, public QAccessibleTableCellInterface
{
public:
    // The value goes into the top byte of the key that GridAccessible::Part builds, so it has to
    // fit in eight bits.
    enum Kind : quint8 { Cell, ColumnHeader, RowHeader, Corner };

    GridCellAccessible(const GridAccessible *table, Kind kind, int row, int column)
        : m_table(table)
        , m_kind(kind)
        , m_row(row)
        , m_column(column)
    {
    }

    Kind CellKind() const { return m_kind; }

    bool isValid() const override;
    // A cell has no QObject behind it. Qt knows it by its registered id alone, and indexOfChild
    // recognises it by its C++ type instead.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        // Headers and the corner answer null here, so a tool gets row, column and selection
        // details from data cells alone.
        if (t == QAccessible::TableCellInterface && m_kind == Cell)
            return static_cast<QAccessibleTableCellInterface *>(this);
        return nullptr;
    }

    bool isSelected() const override;
    QList<QAccessibleInterface *> columnHeaderCells() const override;
    QList<QAccessibleInterface *> rowHeaderCells() const override;
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override;

private:
    // Not owned, and used by nearly every method without a check. The table's destructor deletes
    // its cells through DropCells, so a cell must not be kept beyond its table.
    const GridAccessible *m_table;
    Kind m_kind;
    int m_row;    // -1 for a column header and the corner
    int m_column; // -1 for a row header and the corner
};

} // namespace

// The table: the grid's widget, its cells and headers as children. A friend
// of TDBGrid, reading its private state.
class GridAccessible final : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit GridAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::Table)
    {
        // Leaves the grid a direct pointer to its table, so NotifyAccessible can trim cells
        // without asking Qt for an interface, which could create one.
        if (TDBGrid::Private *g = Grid())
            g->accessibleTable = this;
    }

    ~GridAccessible() override
    {
        // The pointer is cleared just when it still names this table; if another table has
        // registered itself since, its entry stays.
        if (TDBGrid::Private *g = Grid(); g && g->accessibleTable == this)
            g->accessibleTable = nullptr;
        // The cells hold a plain pointer to this table, so they have to be deleted before it is
        // gone.
        DropCells();
    }

    // The grid behind the widget, or null once it is gone.
    TDBGrid::Private *Grid() const
    {
        auto *grid = TControl::OfOwnWidget<TDBGrid>(widget());
        return grid ? grid->d.get() : nullptr;
    }

    // The grid columns the table shows, in order: the visible ones.
    std::vector<int> Shown() const
    {
        // Built afresh on each call, so a column shown, hidden or moved counts at once. With four
        // grid columns of which the second is hidden, the result is 0, 2, 3.
        std::vector<int> shown;
        if (TDBGrid::Private *g = Grid())
            for (int i = 0; i < g->columns->Count(); ++i)
                if (g->columns->Items(i)->Visible())
                    shown.push_back(i);
        return shown;
    }

    // From a table column to a grid column, or -1 when out of range. With 0, 2, 3 shown, table
    // column 1 gives grid column 2; the -1 that row headers and the corner carry stays -1.
    int GridColumn(int column) const
    {
        const std::vector<int> shown = Shown();
        return column >= 0 && column < int(shown.size()) ? shown[size_t(column)] : -1;
    }

    // The reverse of GridColumn: with 0, 2, 3 shown, grid column 2 gives 1, and the hidden grid
    // column 1 gives -1.
    int TableColumn(int gridColumn) const
    {
        const std::vector<int> shown = Shown();
        const auto it = std::find(shown.begin(), shown.end(), gridColumn);
        return it == shown.end() ? -1 : int(it - shown.begin());
    }

    // The current cell's place in the table, or false while there is none.
    bool Current(int *row, int *column) const
    {
        TDBGrid::Private *g = Grid();
        TDataSet *ds = g ? g->DataSet() : nullptr;
        if (!ds || ds->ViewCount() == 0)
            return false;
        *row = g->CurrentRow();
        *column = TableColumn(g->selected);
        // A selected column that is hidden has no place in the table, so there is no current cell
        // then. The outputs have already been written at this point, and callers must use them
        // just when the result is true.
        return *column >= 0;
    }

    // The interface of a cell or header, made on first use.
    GridCellAccessible *Part(GridCellAccessible::Kind kind, int row, int column) const
    {
        // Packs kind, row and column into one key: kind from bit 56, row + 1 in the 32 bits from
        // bit 24, column + 1 below. Adding one turns the -1 of headers into 0. Row 2, column 1
        // becomes 3 shifted left by 24, plus 2. TrimCells takes the key apart again, so the two
        // must change together.
        const quint64 key = (quint64(kind) << 56) | (quint64(quint32(row + 1)) << 24) | quint64(quint32(column + 1));
        // The map holds ids, not pointers. If Qt has already deleted the object, the lookup gives
        // null and a new part is registered under the same key.
        if (const auto it = m_parts.constFind(key); it != m_parts.cend())
            if (QAccessibleInterface *part = QAccessible::accessibleInterface(*it))
                return static_cast<GridCellAccessible *>(part);
        auto *part = new GridCellAccessible(this, kind, row, column);
        // Registering hands ownership to Qt, so the part has to be removed with
        // deleteAccessibleInterface and not with delete.
        m_parts.insert(key, QAccessible::registerAccessibleInterface(part));
        return part;
    }

    // Once many rows have had cells made for them, those of the rows other
    // than the current one go (a walk through a million records would keep
    // them all otherwise). Called between a tool's questions, never while
    // one is answered.
    void TrimCells(int currentRow)
    {
        constexpr qsizetype kMostParts = 4096;
        if (m_parts.size() <= kMostParts)
            return;
        // erase returns the next entry, so the iterator is advanced by hand just for the entries
        // that stay. Column headers and the corner stay too, as their number does not grow with
        // the rows visited.
        for (auto it = m_parts.begin(); it != m_parts.end();) {
            const auto kind = GridCellAccessible::Kind(it.key() >> 56);
            // Undoes the packing in Part: the cast to 32 bits cuts off the kind, and subtracting
            // one restores the row, so a stored 3 is row 2.
            const int row = int(quint32(it.key() >> 24)) - 1;
            if ((kind == GridCellAccessible::Cell || kind == GridCellAccessible::RowHeader) && row != currentRow) {
                QAccessible::deleteAccessibleInterface(*it);
                it = m_parts.erase(it);
            } else {
                ++it;
            }
        }
    }

    void DropCells()
    {
        // The map is emptied before the first deletion, so the loop runs over a local copy and
        // m_parts holds no id of a deleted object meanwhile.
        const QHash<quint64, QAccessible::Id> parts = std::exchange(m_parts, {});
        for (const QAccessible::Id id : parts)
            QAccessible::deleteAccessibleInterface(id);
    }

    // Where a cell of a row shown stands, on the screen; empty when the row
    // or the column is not on show.
    QRect CellRect(int row, int gridColumn) const
    {
        TDBGrid::Private *g = Grid();
        if (!g || !widget()->isVisible())
            return QRect();
        const GridLayout layout = g->MakeLayout();
        // Rows are numbered through the whole view, while the layout counts from the top row on
        // screen: with topRow 10, row 12 is visible row 2. Rows above the top come out negative
        // and have no place.
        const int visibleRow = row - g->topRow;
        if (visibleRow < 0 || layout.RowY(visibleRow) > layout.DataRect().bottom())
            return QRect();
        QRect r;
        if (gridColumn < 0) {
            r = QRect(GridLayout::Frame, layout.RowY(visibleRow), GridLayout::IndicatorWidth, layout.RowHeight());
        } else {
            r = layout.CellRect(visibleRow, gridColumn);
        }
        // Cuts a partly shown row or column down to what can be seen. A gridColumn below zero has
        // selected the indicator column above.
        r = r.intersected(layout.DataRect());
        return r.isEmpty() ? QRect() : QRect(widget()->mapToGlobal(r.topLeft()), r.size());
    }

    QRect TitleRect(int gridColumn) const
    {
        TDBGrid::Private *g = Grid();
        if (!g || !widget()->isVisible())
            return QRect();
        const GridLayout layout = g->MakeLayout();
        QRect r;
        if (gridColumn < 0) {
            r = QRect(GridLayout::Frame, GridLayout::Frame, GridLayout::IndicatorWidth, layout.TitleHeight());
        } else {
            const int x = layout.ColumnX(gridColumn);
            // INT_MIN from ColumnX stands for a column without a position. It must be caught
            // before it is used as a coordinate.
            if (x == INT_MIN)
                return QRect();
            r = QRect(x, GridLayout::Frame, layout.ColumnWidth(gridColumn), layout.TitleHeight());
        }
        r = r.intersected(layout.DataRect());
        return r.isEmpty() ? QRect() : QRect(widget()->mapToGlobal(r.topLeft()), r.size());
    }

    // QAccessibleInterface
    int childCount() const override
    {
        // One extra row for the titles and one extra column for the indicator, plus the cell
        // editor while it is open. Five records in three columns give 6 * 4 = 24 children, or 25
        // with the editor. The sum is done in 64 bits because many records times many columns can
        // exceed an int, and is then capped.
        const qint64 n = (qint64(rowCount()) + 1) * (qint64(columnCount()) + 1) + (EditorChild() ? 1 : 0);
        return int(std::min<qint64>(n, INT_MAX));
    }

    // Children are numbered row by row, starting with the title row. With three columns each row
    // takes four numbers: 0 is the corner, 1 to 3 are the column headers, 4 is the header of row
    // 0, and 6 gives row 6 / 4 - 1 = 0, column 6 % 4 - 1 = 1. An open editor comes right after the
    // last cell. indexOfChild is the inverse and must keep the same order.
    QAccessibleInterface *child(int index) const override
    {
        const int columns = columnCount() + 1;
        const qint64 cells = (qint64(rowCount()) + 1) * columns;
        if (index < 0)
            return nullptr;
        if (index >= cells) {
            QWidget *editor = EditorChild();
            return editor && index == cells ? QAccessible::queryAccessibleInterface(editor) : nullptr;
        }
        const int row = index / columns - 1;
        const int column = index % columns - 1;
        if (row < 0)
            return column < 0 ? Part(GridCellAccessible::Corner, -1, -1) : Part(GridCellAccessible::ColumnHeader, -1, column);
        return column < 0 ? Part(GridCellAccessible::RowHeader, row, -1) : Part(GridCellAccessible::Cell, row, column);
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        if (const auto *part = dynamic_cast<const GridCellAccessible *>(child)) {
            // A part of another grid's table has the same C++ type, so its owner is compared
            // before its place is turned into an index.
            if (part->table() != this)
                return -1;
            // The -1 of headers makes the formula fit all four kinds: the corner gives 0, and with
            // three columns row 0, column 1 gives 1 * 4 + 1 + 1 = 6. An index beyond the int range
            // is reported as not found, not wrapped.
            const qint64 index = (qint64(part->rowIndex()) + 1) * (columnCount() + 1) + part->columnIndex() + 1;
            return index <= INT_MAX ? int(index) : -1;
        }
        if (QWidget *editor = EditorChild(); editor && child->object() == editor) {
            const qint64 cells = (qint64(rowCount()) + 1) * (columnCount() + 1);
            return cells <= INT_MAX ? int(cells) : -1;
        }
        return -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        TDBGrid::Private *g = Grid();
        if (!g)
            return nullptr;
        const QPoint pos = widget()->mapFromGlobal(QPoint(x, y));
        const GridLayout layout = g->MakeLayout();
        if (!layout.DataRect().contains(pos))
            return nullptr;
        const int gridColumn = pos.x() < layout.ColumnsLeft() ? -1 : layout.ColumnAt(pos.x());
        const int column = gridColumn < 0 ? -1 : TableColumn(gridColumn);
        // A grid column that has no table column must not fall through, since a column of -1 would
        // be taken for the indicator below.
        if (gridColumn >= 0 && column < 0)
            return nullptr;
        if (pos.y() < layout.RowsTop())
            return column < 0 ? Part(GridCellAccessible::Corner, -1, -1) : Part(GridCellAccessible::ColumnHeader, -1, column);
        const int row = g->topRow + layout.RowAt(pos.y());
        // The space beneath the last record belongs to no cell.
        if (row >= rowCount())
            return nullptr;
        return column < 0 ? Part(GridCellAccessible::RowHeader, row, -1) : Part(GridCellAccessible::Cell, row, column);
    }

    QAccessibleInterface *focusChild() const override
    {
        TDBGrid::Private *g = Grid();
        if (!g || !g->Focused())
            return nullptr;
        // While a cell is being edited, the editor's widget has the input, so it is reported in
        // place of the cell. GridCellAccessible::state leaves out the focused flag in the same
        // case.
        if (QWidget *editor = EditorChild())
            return QAccessible::queryAccessibleInterface(editor);
        int row, column;
        return Current(&row, &column) ? Part(GridCellAccessible::Cell, row, column) : nullptr;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Adds the grid's own idea of focus to the widget's; it sets the flag and does not clear
        // one that the base class has set.
        if (TDBGrid::Private *g = Grid(); g && g->Focused())
            s.focused = true;
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // QAccessibleTableInterface
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }

    // Takes table coordinates of data cells and gives null outside them. Headers are reached
    // through child or the cell's header lists.
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
            return nullptr;
        return Part(GridCellAccessible::Cell, row, column);
    }

    int selectedCellCount() const override
    {
        int row, column;
        return Current(&row, &column) ? 1 : 0;
    }

    QList<QAccessibleInterface *> selectedCells() const override
    {
        int row, column;
        if (!Current(&row, &column))
            return {};
        return {Part(GridCellAccessible::Cell, row, column)};
    }

    QString columnDescription(int column) const override
    {
        TDBGrid::Private *g = Grid();
        const int gridColumn = GridColumn(column);
        return g && gridColumn >= 0 ? g->columns->Items(gridColumn)->TitleCaption() : QString();
    }

    // The record's place counted from 1, the same text that the row header gives as its name.
    QString rowDescription(int row) const override
    {
        return row >= 0 && row < rowCount() ? QString::number(row + 1) : QString();
    }

    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override { return int(Shown().size()); }

    // Counts all rows of the data set's view, not just those on screen, and is 0 without a data
    // set. Rows scrolled out of sight therefore have cells too, with an empty rectangle.
    int rowCount() const override
    {
        TDBGrid::Private *g = Grid();
        TDataSet *ds = g ? g->DataSet() : nullptr;
        return ds ? ds->ViewCount() : 0;
    }

    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    // The current cell is the selection; assistive tools move it with the
    // grid's own keys, which leave the record as every move does.
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }

    // Qt calls this from updateAccessibility when it is given a table model event, as
    // NotifyAccessible does after a refresh. A DataChanged event keeps the cells, since they read
    // their text anew at each question.
    void modelChange(QAccessibleTableModelChangeEvent *event) override
    {
        // Cells stand for places; once rows come or go, the places hold
        // other records.
        if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged)
            DropCells();
    }

private:
    QWidget *EditorChild() const
    {
        TDBGrid::Private *g = Grid();
        return g && g->editor->IsOpen() && g->editor->Widget() && g->editor->Widget()->isVisible() ? g->editor->Widget()
                                                                                                   : nullptr;
    }

    // Mutable because the const query methods create parts on first use.
    mutable QHash<quint64, QAccessible::Id> m_parts;
};

namespace {

bool GridCellAccessible::isValid() const
{
    if (!m_table->isValid() || !m_table->Grid())
        return false;
    if (m_kind == Corner)
        return true;
    // A tool may keep a cell after rows or columns have gone; the cell then reports itself
    // invalid. A header's -1 passes the test for the direction it does not use.
    return (m_row < 0 || m_row < m_table->rowCount()) && (m_column < 0 || m_column < m_table->columnCount());
}

QWindow *GridCellAccessible::window() const { return m_table->window(); }
QAccessibleInterface *GridCellAccessible::parent() const { return const_cast<GridAccessible *>(m_table); }
QAccessibleInterface *GridCellAccessible::table() const { return const_cast<GridAccessible *>(m_table); }

QString GridCellAccessible::text(QAccessible::Text t) const
{
    auto *g = m_table->Grid();
    if (!g)
        return QString();
    // Is -1 for row headers and the corner, and for a column beyond those now visible; the cases
    // below give an empty text then where they need a column.
    const int gridColumn = m_table->GridColumn(m_column);
    switch (m_kind) {
    case Cell: {
        if (t != QAccessible::Name && t != QAccessible::Value)
            return QString();
        TDataSet *ds = g->DataSet();
        TField *field = gridColumn >= 0 ? g->columns->Items(gridColumn)->Field() : nullptr;
        // Goes through GridShownText, so the spoken text is the painted one and not the raw field
        // value.
        return ds && field ? GridShownText(ds->ViewDisplayText(m_row, field)) : QString();
    }
    case ColumnHeader:
        return t == QAccessible::Name && gridColumn >= 0 ? g->columns->Items(gridColumn)->TitleCaption() : QString();
    case RowHeader: {
        if (t == QAccessible::Name)
            return QString::number(m_row + 1);
        // The indicator's mark of the current record.
        TDataSet *ds = g->DataSet();
        if (t != QAccessible::Description || !ds || m_row != g->CurrentRow())
            return QString();
        switch (ds->State()) {
        case dsEdit:
            return QStringLiteral("Editing");
        case dsInsert:
            return QStringLiteral("Inserting");
        default:
            return QStringLiteral("Current record");
        }
    }
    case Corner:
        return QString();
    }
    return QString();
}

// An empty rectangle is the sign for not on show, and state relies on it. That covers rows
// scrolled away as well as columns without any visible width.
QRect GridCellAccessible::rect() const
{
    const int gridColumn = m_table->GridColumn(m_column);
    switch (m_kind) {
    case Cell:
        return gridColumn >= 0 ? m_table->CellRect(m_row, gridColumn) : QRect();
    case RowHeader:
        return m_table->CellRect(m_row, -1);
    case ColumnHeader:
        return gridColumn >= 0 ? m_table->TitleRect(gridColumn) : QRect();
    case Corner:
        return m_table->TitleRect(-1);
    }
    return QRect();
}

QAccessible::Role GridCellAccessible::role() const
{
    switch (m_kind) {
    case Cell:
        return QAccessible::Cell;
    case ColumnHeader:
        return QAccessible::ColumnHeader;
    case RowHeader:
        return QAccessible::RowHeader;
    case Corner:
        return QAccessible::Pane;
    }
    return QAccessible::Cell;
}

QAccessible::State GridCellAccessible::state() const
{
    QAccessible::State s;
    auto *g = m_table->Grid();
    if (!g)
        return s;
    if (rect().isEmpty()) {
        s.invisible = true;
        s.offscreen = true;
    }
    if (m_kind != Cell)
        return s;
    s.selectable = true;
    s.focusable = true;
    if (isSelected()) {
        s.selected = true;
        // The current cell stays selected during editing, but the focus then belongs to the
        // editor.
        s.focused = g->Focused() && !g->editor->IsOpen();
    }
    const int gridColumn = m_table->GridColumn(m_column);
    // Editable needs the column, the grid and the data set to agree; if one of them refuses, the
    // cell is announced as read-only.
    if (gridColumn >= 0 && g->IsTabStop(gridColumn) && g->CanChangeCells() && g->DataSet() && g->DataSet()->CanModify())
        s.editable = true;
    else
        s.readOnly = true;
    return s;
}

bool GridCellAccessible::isSelected() const
{
    int row, column;
    // The order of the tests matters: row and column have no values until Current has returned
    // true.
    return m_kind == Cell && m_table->Current(&row, &column) && row == m_row && column == m_column;
}

QList<QAccessibleInterface *> GridCellAccessible::columnHeaderCells() const
{
    return {m_table->Part(ColumnHeader, -1, m_column)};
}

QList<QAccessibleInterface *> GridCellAccessible::rowHeaderCells() const
{
    return {m_table->Part(RowHeader, m_row, -1)};
}

// Qt offers each installed factory objects of many classes. Null for anything that is not a grid's
// own widget leaves the object to the other factories.
QAccessibleInterface *GridFactory(const QString &, QObject *object)
{
    TDBGrid *grid = TControl::OfOwnWidget<TDBGrid>(object);
    return grid ? new GridAccessible(grid->Widget()) : nullptr;
}

// Asking Qt may create the table through GridFactory. The cast gives null if the widget is
// answered for by some other kind of interface.
GridAccessible *TableOf(QWidget *widget)
{
    return widget ? dynamic_cast<GridAccessible *>(QAccessible::queryAccessibleInterface(widget)) : nullptr;
}

void Send(QAccessibleInterface *iface, QAccessible::Event type)
{
    QAccessibleEvent event(iface, type);
    QAccessible::updateAccessibility(&event);
}

} // namespace

void InstallGridAccessibility()
{
    QAccessible::installFactory(GridFactory);
}

// Brings tools up to date after a change in the grid. Refreshed compares row counts and forgets
// the last announced cell, any change but Moved also reports the current record's texts, and all
// of them end with the check for a new current cell or focus. A null field means that any of the
// record's fields may have changed.
void TDBGrid::Private::NotifyAccessible(AccessibleChange change, TField *field)
{
    // Stands before the test for active tools, so the stock of cells is also trimmed if
    // accessibility has been switched off since they were made.
    if (accessibleTable)
        accessibleTable->TrimCells(CurrentRow());
    // Without a listening tool nothing further is done, so no table is created for nobody.
    if (!QAccessible::isActive() || !widget)
        return;
    GridAccessible *table = TableOf(widget);
    if (!table)
        return;
    if (change == AccessibleChange::Refreshed) {
        // Rows may have come or gone: the cells made so far go, and the
        // current cell is told again.
        const int rows = table->rowCount();
        // With an equal row count the event is DataChanged over the full range, and the cells are
        // kept; with a different count it is ModelReset, and modelChange drops them. Going from 10
        // records to 11 is a reset.
        QAccessibleTableModelChangeEvent event(widget, rows == accessibleRows ? QAccessibleTableModelChangeEvent::DataChanged
                                                                             : QAccessibleTableModelChangeEvent::ModelReset);
        if (rows == accessibleRows && rows > 0) {
            event.setFirstRow(0);
            event.setLastRow(rows - 1);
            event.setFirstColumn(0);
            event.setLastColumn(std::max(0, table->columnCount() - 1));
        }
        QAccessible::updateAccessibility(&event);
        accessibleRows = rows;
        // No real cell has the place -1, so the comparison further down counts the current cell as
        // moved and announces it even if it stands where it stood before.
        accessibleRow = accessibleColumn = -1;
    }
    int row = -1, column = -1;
    const bool current = table->Current(&row, &column);
    // A plain move changes no texts. The cells sent here are those of the current row, so changes
    // in other rows are reported through Refreshed.
    if (change != AccessibleChange::Moved && current) {
        // The current record's values changed (an edit, a cancel, a
        // write, another reading): each changed cell's text, and the
        // indicator's mark.
        for (int c = 0; c < table->columnCount(); ++c) {
            TField *cellField = columns->Items(table->GridColumn(c))->Field();
            if (!field || cellField == field)
                Send(table->cellAt(row, c), QAccessible::NameChanged);
        }
        Send(table->Part(GridCellAccessible::RowHeader, row, -1), QAccessible::DescriptionChanged);
    }
    const bool focused = Focused() && !editor->IsOpen();
    // Nothing is sent if place and focus are as last told, so repeated calls do not make a tool
    // repeat itself.
    if (!current || (row == accessibleRow && column == accessibleColumn && focused == accessibleFocused))
        return;
    const bool moved = row != accessibleRow || column != accessibleColumn;
    accessibleRow = row;
    accessibleColumn = column;
    // Stored even when false: opening the editor records the loss of focus, so the first call
    // after it closes finds a difference and sends Focus again for the same cell.
    accessibleFocused = focused;
    QAccessibleInterface *cell = table->cellAt(row, column);
    // Selection goes out for a new place alone, while Focus below also goes out when the grid
    // gains focus without a move.
    if (moved)
        Send(cell, QAccessible::Selection);
    if (focused)
        Send(cell, QAccessible::Focus);
}
