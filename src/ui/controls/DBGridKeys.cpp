// Where the grid's navigation keys go.

#include "DBGridKeys.h"

#include <algorithm>

namespace {

// Works out where a navigation key leads from a snapshot of the grid, without moving anything or
// keeping state. NavigationTarget picks the case; Down and Tab hold the rules about new records,
// and the two scans find the next column by its flag. Row numbers may come out beyond either end
// of the view, since the move clamps them. An empty GridTarget means the key is handled but
// nothing moves, whereas nullopt leaves the key to the caller.
int NextShown(const GridPosition &at, int from, int step)
{
    const int n = int(at.shown.size());
    for (int i = from + step; i >= 0 && i < n; i += step)
        if (at.shown[size_t(i)])
            return i;
    return -1;
}

// The column `from` itself is not tested, so -1 with step 1 finds the first stop and the list's
// size with step -1 the last. With stops at columns 1 and 3, going right from 1 gives 3 and from 3
// gives -1.
int NextTabStop(const GridPosition &at, int from, int step)
{
    const int n = int(at.tabStops.size());
    for (int i = from + step; i >= 0 && i < n; i += step)
        if (at.tabStops[size_t(i)])
            return i;
    return -1;
}

GridTarget ToRow(int index, int column = -1) { return GridTarget{GridTarget::Row::To, index, column}; }
// A failed scan passes -1 on, which means "keep the column", so Left on the first shown column
// stays put.
GridTarget ToColumn(int column) { return GridTarget{GridTarget::Row::Stay, 0, column}; }

// An empty table counts as being on the last row, so Down can append its first record.
bool OnLastRow(const GridPosition &at) { return at.rowCount == 0 || at.row == at.rowCount - 1; }

// Down: the next record; on the last one a new record, unless the last is an
// untouched new record already.
GridTarget Down(const GridPosition &at)
{
    if (at.untouchedInsert)
        return at.row == at.rowCount - 1 ? GridTarget{} : ToRow(at.row + 1);
    if (OnLastRow(at))
        return at.canAppend ? GridTarget{GridTarget::Row::Append} : GridTarget{};
    return ToRow(at.row + 1);
}

// Tab: the next Tab stop of the row, else the first of the next record (a
// new one after the last); Shift+Tab the same backwards, never before the
// first record.
GridTarget Tab(const GridPosition &at, bool back)
{
    const int first = NextTabStop(at, -1, 1);
    const int last = NextTabStop(at, int(at.tabStops.size()), -1);
    if (first < 0)
        return {};
    if (!back) {
        if (const int next = NextTabStop(at, at.column, 1); next >= 0)
            return ToColumn(next);
        // Tested only after the search for a later stop, so Tab still walks the cells of an
        // untouched new record and halts at its last stop.
        if (at.untouchedInsert && at.row == at.rowCount - 1)
            return {};
        if (OnLastRow(at))
            return at.canAppend ? GridTarget{GridTarget::Row::Append, 0, first} : GridTarget{};
        return ToRow(at.row + 1, first);
    }
    if (const int previous = NextTabStop(at, at.column, -1); previous >= 0)
        return ToColumn(previous);
    if (at.row <= 0)
        return {};
    // With stops at columns 1 and 3, Shift+Tab at row 4, column 1 goes to row 3, column 3.
    return ToRow(at.row - 1, last);
}

} // namespace

std::optional<GridTarget> NavigationTarget(int key, Qt::KeyboardModifiers modifiers, const GridPosition &at)
{
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool alt = modifiers & Qt::AltModifier;
    // The last row shown whole. With topRow 10 and fullRows 5 it is 14 in a view of 100 rows, but
    // 11 when there are only 12; the max gives row 0 instead of -1 on an empty table.
    const int bottom = std::min(at.topRow + at.fullRows, std::max(1, at.rowCount)) - 1;
    switch (key) {
    case Qt::Key_Up:
        return ToRow(ctrl ? at.topRow : at.row - 1);
    case Qt::Key_Down:
        return ctrl ? ToRow(bottom) : Down(at);
    case Qt::Key_PageUp:
        return ToRow(ctrl ? at.topRow : at.row - at.fullRows);
    case Qt::Key_PageDown:
        return ToRow(ctrl ? bottom : at.row + at.fullRows);
    case Qt::Key_Left:
        return ToColumn(ctrl ? NextShown(at, -1, 1) : NextShown(at, at.column, -1));
    case Qt::Key_Right:
        return ToColumn(ctrl ? NextShown(at, int(at.shown.size()), -1) : NextShown(at, at.column, 1));
    case Qt::Key_Home:
        return ctrl ? GridTarget{GridTarget::Row::First} : ToColumn(NextShown(at, -1, 1));
    case Qt::Key_End:
        return ctrl ? GridTarget{GridTarget::Row::Last} : ToColumn(NextShown(at, int(at.shown.size()), -1));
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (ctrl || alt)
            return std::nullopt;
        // Qt normally reports Shift+Tab as Key_Backtab, so either form means backwards.
        return Tab(at, shift || key == Qt::Key_Backtab);
    default:
        return std::nullopt;
    }
}
