#pragma once

// The grid's geometry, worked out from the column widths, the first column
// shown, the two text heights and the control's size alone: where each
// column's cells stand, which column or resize zone lies under a point, how
// many rows fit whole. No widget and no data: what every other piece of the
// grid (mouse, painting, the cell editor, the keys) measures with.
//
// Logical pixels: a 2-pixel frame inside the bounds; the indicator column
// 11 pixels wide at the far left; a 1-pixel grid line after every column and
// every row; the vertical scroll bar always at the right, the horizontal one
// at the bottom while the columns do not fit.

#include <QRect>
#include <QSize>
#include <vector>

struct GridColumnExtent
{
    int width = 0;  // of the cells, without the grid line after them; never below 0
    bool visible = true;
};

class GridLayout
{
public:
    static constexpr int Frame = 2;
    static constexpr int IndicatorWidth = 11;
    static constexpr int Line = 1;
    static constexpr int ScrollBarExtent = 16;
    static constexpr int SizeZoneLeft = 3; // resize zone around a column's right-hand line
    static constexpr int SizeZoneRight = 4;

    GridLayout(std::vector<GridColumnExtent> columns, int leftCol, int titleTextHeight, int cellTextHeight, QSize size);

    int ColumnCount() const { return int(m_columns.size()); }
    int LeftCol() const { return m_leftCol; }
    QSize Size() const { return m_size; }

    int TitleHeight() const { return m_titleTextHeight + 4; }
    int RowHeight() const { return m_cellTextHeight + 3 + Line; }
    int ColumnsLeft() const { return Frame + IndicatorWidth + Line; }
    int RowsTop() const { return Frame + TitleHeight() + Line; }
    // Top of a visible row's cells (0: the first row shown).
    int RowY(int visibleRow) const { return RowsTop() + visibleRow * (RowHeight() + Line); }
    // The visible row whose cells or line hold y; y at or below RowsTop().
    int RowAt(int y) const { return (y - RowsTop()) / (RowHeight() + Line); }

    int ColumnWidth(int index) const { return m_columns[size_t(index)].width; }
    bool Showing(int index) const { return m_columns[size_t(index)].visible; }
    // The next column from `from` in direction step (+1 or -1) that takes
    // room (visible, width above 0), or -1.
    int NextShown(int from, int step) const;
    int FirstShown() const { return NextShown(-1, 1); }
    int LastShown() const { return NextShown(ColumnCount(), -1); }

    // Whether the columns run past the data area: the horizontal scroll bar.
    bool HBarNeeded() const;
    // Inside the frame, left of the vertical scroll bar, above the
    // horizontal one while it is needed.
    QRect DataRect() const;
    // Rows shown whole in the data area; at least one.
    int FullRows() const;

    // Left edge of a column's cells, or INT_MIN when it is hidden or scrolled
    // away to the left.
    int ColumnX(int index) const;
    // The column whose cells or grid line hold x, or -1. A column of width 0
    // is never hit: its line belongs to the column left of it.
    int ColumnAt(int x) const;
    // The column whose right-hand line has the resize zone holding (x, y) in
    // the title row, or -1: the nearest line, the later column on a tie (so
    // that a column of width 0 can be widened again).
    int SizingColumnAt(int x, int y) const;
    // The largest first column that sideways scrolling goes to.
    int MaxLeftCol() const;
    // The cells of a column in a visible row; empty when the column is not shown.
    QRect CellRect(int visibleRow, int column) const;

    // The first column shown once `index` has been brought into view.
    int LeftColShowing(int index) const;
    // The first row shown once `currentRow` is inside the full rows, of `rowCount`.
    int TopRowShowing(int topRow, int currentRow, int rowCount) const;

private:
    int ColumnXFrom(int leftCol, int index) const;

    std::vector<GridColumnExtent> m_columns;
    int m_leftCol;
    int m_titleTextHeight;
    int m_cellTextHeight;
    QSize m_size;
};
