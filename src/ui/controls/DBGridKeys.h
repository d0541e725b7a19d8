#pragma once

// The grid's navigation keys as a pure decision: from where the grid stands
// (current row, rows, the rows shown, the selected column, the columns that
// take room and the Tab stops) to where a key goes: which row (a place, the
// first or last record, a new record appended) and which column. The grid
// then makes that one move. The editing keys (Insert, Ctrl+Delete, F2,
// Enter, Escape, typing) are not navigation and are not decided here.

#include <Qt>
#include <optional>
#include <vector>

struct GridPosition
{
    int row = 0;          // the current record's view row (0 on an empty table)
    int rowCount = 0;     // rows of the view, the new record included; 0 when empty
    int topRow = 0;       // the first row shown
    int fullRows = 1;     // rows shown whole
    int column = 0;       // the selected column
    std::vector<bool> shown;    // per column: visible and wider than 0
    std::vector<bool> tabStops; // per column: Tab stops there
    bool untouchedInsert = false; // a new record nothing was typed into
    bool canAppend = false;       // the table can take a new record
};

struct GridTarget
{
    enum class Row { Stay, To, First, Last, Append };
    Row row = Row::Stay;
    int index = 0;    // the view row for Row::To; the move clamps it
    int column = -1;  // the column to select (and scroll into view), -1: keep
};

// Where a navigation key goes; nullopt when the key does not navigate.
std::optional<GridTarget> NavigationTarget(int key, Qt::KeyboardModifiers modifiers, const GridPosition &at);
