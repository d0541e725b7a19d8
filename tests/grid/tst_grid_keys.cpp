// Where the grid's navigation keys go, decided without a grid: from a
// position (current row, rows, the rows shown, the selected column, the
// columns that take room and the Tab stops) to a target row and column.

#include "ui/controls/DBGridKeys.h"

#include <QtTest>

namespace {

// The window's grid on 30 records: 11 whole rows; "#" is read-only (no Tab
// stop), the picture column is 0 wide but a Tab stop.
GridPosition Window(int row, int column, int rowCount = 30, int topRow = 0)
{
    GridPosition at;
    at.row = row;
    at.rowCount = rowCount;
    at.topRow = topRow;
    // With 11 whole rows the last one shown is topRow + 10: row 10 from top row 0, row 29 from top
    // row 19.
    at.fullRows = 11;
    at.column = column;
    // Both lists are indexed by column and need the same length. They differ at the two ends:
    // column 0 has room but is no Tab stop, column 7 is a stop without room, so a mix-up of the
    // two lists shows in the targets.
    at.shown = {true, true, true, true, true, true, true, false};
    at.tabStops = {false, true, true, true, true, true, true, true};
    at.canAppend = true;
    return at;
}

// Takes the position by value, so the change lands on a copy and a shared base such as
// untouchedLast can serve several rows.
GridPosition With(GridPosition at, const std::function<void(GridPosition &)> &change)
{
    change(at);
    return at;
}

// From Stay on, the values are compared with int(target->row), so their order has to match that of
// GridTarget::Row. None is -1, outside that range, and means that no target is returned at all.
enum Kind { None = -1, Stay, To, First, Last, Append };

} // namespace

// Lets a GridPosition travel in a QVariant, which the test table's column and QFETCH need. The
// macro specialises a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(GridPosition)

class TestGridKeys : public QObject
{
    Q_OBJECT

private slots:
    void navigationTarget_data();
    void navigationTarget();
};

void TestGridKeys::navigationTarget_data()
{
    // Each row streams its values in this column order, and Qt Test checks their types at run
    // time; that is why the keys and kinds are cast to int.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<GridPosition>("at");
    QTest::addColumn<int>("kind");
    // Read only when the kind is To; the other rows carry 0 as a filler. In the next column -1
    // stands for a target that names no column.
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("column");

    const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier;
    const auto untouched = [](GridPosition &a) { a.untouchedInsert = true; };
    const auto readOnly = [](GridPosition &a) { a.canAppend = false; };
    // The new record counts as a row: 31 rows with the current one at index 30, the last.
    const GridPosition untouchedLast = With(Window(30, 0, 31), untouched);

    QTest::newRow("Down: the next record") << int(Qt::Key_Down) << none << Window(5, 2) << int(To) << 6 << -1;
    QTest::newRow("Down on the last record: a new one") << int(Qt::Key_Down) << none << Window(29, 2) << int(Append) << 0 << -1;
    QTest::newRow("Down on an empty table: a new one") << int(Qt::Key_Down) << none << Window(0, 0, 0) << int(Append) << 0 << -1;
    QTest::newRow("Down on the last of a read-only table") << int(Qt::Key_Down) << none << With(Window(29, 2), readOnly) << int(Stay) << 0 << -1;
    // On a last row Down would otherwise append; the untouched record turns that into Stay. The
    // next case has the same flag on row 4 of 30, where Down still moves on to 5.
    QTest::newRow("Down on an untouched new last record") << int(Qt::Key_Down) << none << untouchedLast << int(Stay) << 0 << -1;
    QTest::newRow("Down on an untouched inserted record") << int(Qt::Key_Down) << none << With(Window(4, 0), untouched) << int(To) << 5 << -1;
    QTest::newRow("Up: the previous record") << int(Qt::Key_Up) << none << Window(5, 2) << int(To) << 4 << -1;
    // The index is expected unclamped: 0 - 1 gives -1.
    QTest::newRow("Up on the first: before it, the move keeps it") << int(Qt::Key_Up) << none << Window(0, 2) << int(To) << -1 << -1;
    QTest::newRow("Ctrl+Up: the top row shown") << int(Qt::Key_Up) << ctrl << Window(25, 2, 30, 19) << int(To) << 19 << -1;
    QTest::newRow("Ctrl+Down: the bottom row shown") << int(Qt::Key_Down) << ctrl << Window(3, 2) << int(To) << 10 << -1;
    // The bottom of the page would be row 0 + 11 - 1 = 10, but with 4 records the last index, 3,
    // is the limit.
    QTest::newRow("Ctrl+Down: the last of fewer rows") << int(Qt::Key_Down) << ctrl << Window(1, 2, 4) << int(To) << 3 << -1;
    // A page is the 11 whole rows: 3 + 11 = 14 here, and 20 - 11 = 9 for Page Up. With Ctrl the
    // page shown decides instead: 10 + 11 - 1 = 20.
    QTest::newRow("Page Down: by the rows shown") << int(Qt::Key_PageDown) << none << Window(3, 2) << int(To) << 14 << -1;
    QTest::newRow("Page Up: by the rows shown") << int(Qt::Key_PageUp) << none << Window(20, 2, 30, 10) << int(To) << 9 << -1;
    QTest::newRow("Ctrl+Page Up: the top row shown") << int(Qt::Key_PageUp) << ctrl << Window(20, 2, 30, 10) << int(To) << 10 << -1;
    QTest::newRow("Ctrl+Page Down: the bottom row shown") << int(Qt::Key_PageDown) << ctrl << Window(12, 2, 30, 10) << int(To) << 20 << -1;
    QTest::newRow("Ctrl+Home: the first record") << int(Qt::Key_Home) << ctrl << Window(12, 2) << int(First) << 0 << -1;
    QTest::newRow("Ctrl+End: the last record") << int(Qt::Key_End) << ctrl << Window(12, 2) << int(Last) << 0 << -1;
    QTest::newRow("Left: the previous column") << int(Qt::Key_Left) << none << Window(0, 3) << int(Stay) << 0 << 2;
    QTest::newRow("Left on the first column: nowhere") << int(Qt::Key_Left) << none << Window(0, 0) << int(Stay) << 0 << -1;
    QTest::newRow("Right stops before the width-0 column") << int(Qt::Key_Right) << none << Window(0, 6) << int(Stay) << 0 << -1;
    QTest::newRow("Ctrl+Left: the first column") << int(Qt::Key_Left) << ctrl << Window(0, 5) << int(Stay) << 0 << 0;
    QTest::newRow("Ctrl+Right: the last column with room") << int(Qt::Key_Right) << ctrl << Window(0, 1) << int(Stay) << 0 << 6;
    QTest::newRow("Home: the first column") << int(Qt::Key_Home) << none << Window(0, 5) << int(Stay) << 0 << 0;
    // Column 0 is expected although it is already selected, unlike Left on the first column, which
    // gives -1.
    QTest::newRow("Home on it: selected again (scrolled into view)") << int(Qt::Key_Home) << none << Window(0, 0) << int(Stay) << 0 << 0;
    QTest::newRow("End: the last column with room") << int(Qt::Key_End) << none << Window(0, 1) << int(Stay) << 0 << 6;
    QTest::newRow("Tab: the next stop, the width-0 one too") << int(Qt::Key_Tab) << none << Window(2, 6) << int(Stay) << 0 << 7;
    // Column 7 has no stop after it, so the target is the next row, 3, and its first stop, which
    // is 1 because column 0 is none.
    QTest::newRow("Tab on the last stop: the next record's first") << int(Qt::Key_Tab) << none << Window(2, 7) << int(To) << 3 << 1;
    QTest::newRow("Tab on the last record's last stop: a new one") << int(Qt::Key_Tab) << none << Window(29, 7) << int(Append) << 0 << 1;
    QTest::newRow("Tab there on a read-only table") << int(Qt::Key_Tab) << none << With(Window(29, 7), readOnly) << int(Stay) << 0 << -1;
    QTest::newRow("Tab on an untouched new last record's last stop")
        << int(Qt::Key_Tab) << none << With(untouchedLast, [](GridPosition &a) { a.column = 7; }) << int(Stay) << 0 << -1;
    // Rows follow row 3, yet without a stop there is no column to land on, so neither the row nor
    // the column changes.
    QTest::newRow("Tab with no stop at all") << int(Qt::Key_Tab) << none
                                             << With(Window(3, 2), [](GridPosition &a) { a.tabStops.assign(8, false); }) << int(Stay) << 0 << -1;
    QTest::newRow("Shift+Tab: the previous stop") << int(Qt::Key_Backtab) << shift << Window(2, 3) << int(Stay) << 0 << 2;
    // Shift+Tab can come as Key_Backtab or as Key_Tab with Shift; both have to give the same
    // target.
    QTest::newRow("Shift+Tab as Tab with Shift") << int(Qt::Key_Tab) << shift << Window(2, 3) << int(Stay) << 0 << 2;
    QTest::newRow("Shift+Tab on the first stop: the previous record's last") << int(Qt::Key_Backtab) << shift << Window(2, 1) << int(To) << 1 << 7;
    QTest::newRow("Shift+Tab on the first record's first stop") << int(Qt::Key_Backtab) << shift << Window(0, 1) << int(Stay) << 0 << -1;
    QTest::newRow("Ctrl+Tab is no move in the grid") << int(Qt::Key_Tab) << ctrl << Window(2, 3) << int(None) << 0 << -1;
    QTest::newRow("Ctrl+Shift+Tab neither") << int(Qt::Key_Backtab) << (ctrl | shift) << Window(2, 3) << int(None) << 0 << -1;
    QTest::newRow("Alt+Tab neither") << int(Qt::Key_Tab) << alt << Window(2, 3) << int(None) << 0 << -1;
    QTest::newRow("Insert is editing, not navigation") << int(Qt::Key_Insert) << none << Window(2, 3) << int(None) << 0 << -1;
    QTest::newRow("a letter neither") << int(Qt::Key_A) << none << Window(2, 3) << int(None) << 0 << -1;
}

void TestGridKeys::navigationTarget()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(GridPosition, at);
    QFETCH(int, kind);
    QFETCH(int, index);
    QFETCH(int, column);
    const std::optional<GridTarget> target = NavigationTarget(key, Qt::KeyboardModifiers(modifiers), at);
    // A failed QCOMPARE leaves the function, so past this check and the return below the target
    // can be dereferenced.
    QCOMPARE(target.has_value(), kind != None);
    if (!target)
        return;
    QCOMPARE(int(target->row), kind);
    if (target->row == GridTarget::Row::To)
        QCOMPARE(target->index, index);
    // Checked for every kind that has a target, since a row change can carry a column too: Tab on
    // the last stop expects Append together with column 1.
    QCOMPARE(target->column, column);
}

QTEST_APPLESS_MAIN(TestGridKeys)
#include "tst_grid_keys.moc"
