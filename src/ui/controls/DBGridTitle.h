#pragma once

// The grid's title row under the left mouse button: a press on a column's
// right-hand line begins a resize, a press on a title a move; while the
// button is held the resize line follows the pointer, or the place the moved
// column would take (the columns scroll sideways past the data area's
// edges); the release tells the grid "column resized" or "column moved".
// Nothing changes before the release; a cancel ends the gesture unapplied.
// Works on the grid's layout only, so it knows no widget and no data.

#include "DBGridLayout.h"

class GridTitle
{
public:
    // What the title row asks of its grid.
    class Host
    {
    public:
        virtual ~Host() = default;
        virtual GridLayout TitleLayout() const = 0;
        // A resize is about to begin (the grid finishes its cell editing);
        // an error raised here leaves the gesture unstarted.
        virtual void ResizeBeginning() = 0;
        virtual void ColumnResized(int column, int width) = 0;
        virtual void ColumnMoved(int from, int to) = 0;
        // Shifts the first column shown by step (-1 or +1).
        virtual void ScrollColumns(int step) = 0;
        // The resize line or the move mark has changed.
        virtual void TitleChanged() = 0;
    };

    static constexpr int MinColumnWidth = 2;

    enum class Gesture { None, Resize, Move };

    explicit GridTitle(Host &host) : m_host(host) {}

    // A left press at (x, y) inside the title row.
    void Press(int x, int y);
    // The pointer moved to x with the button held.
    void Drag(int x);
    // The button came up at x: a resize or move is applied, then ended.
    void Release(int x);
    // Ends a gesture without applying it.
    void Cancel();

    Gesture Current() const { return m_gesture; }
    int Column() const { return m_column; }
    // While resizing: x of the line that follows the pointer.
    int SizingX() const { return m_sizingX; }
    // While moving: the place the column would take, or -1.
    int MoveTo() const { return m_moveTo; }

private:
    Host &m_host;
    Gesture m_gesture = Gesture::None;
    int m_column = -1;
    int m_pressX = 0;
    int m_sizingX = 0;
    int m_moveTo = -1;
};
