// The grid's geometry from column widths, text heights and size.

#include "DBGridLayout.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

// Measures the grid from values fixed at construction; nothing is cached, so a new width, scroll
// position or size needs a new layout. Columns are placed by walking from ColumnsLeft() and adding
// width plus line for each visible one. HBarNeeded decides the height of DataRect, on which the
// row count rests, while the scrolling methods return a new first column or row for the caller to
// apply.
GridLayout::GridLayout(std::vector<GridColumnExtent> columns, int leftCol, int titleTextHeight, int cellTextHeight, QSize size)
    : m_columns(std::move(columns))
    , m_leftCol(leftCol)
    , m_titleTextHeight(titleTextHeight)
    , m_cellTextHeight(cellTextHeight)
    , m_size(size)
{
    // A negative width would pull the later columns to the left and upset the walks, so it counts
    // as 0.
    for (GridColumnExtent &c : m_columns)
        c.width = std::max(0, c.width);
}

int GridLayout::NextShown(int from, int step) const
{
    for (int i = from + step; i >= 0 && i < ColumnCount(); i += step)
        if (Showing(i) && ColumnWidth(i) > 0)
            return i;
    return -1;
}

bool GridLayout::HBarNeeded() const
{
    const int right = m_size.width() - Frame - ScrollBarExtent; // exclusive
    // The sum starts at column 0, not at the first column shown, so scrolling sideways cannot make
    // the bar vanish. At width 200 the edge is 182: columns of 100 and 66 end at 14 + 101 + 67 =
    // 182 and fit, one pixel more needs the bar.
    int x = ColumnsLeft();
    for (int i = 0; i < ColumnCount(); ++i)
        if (Showing(i))
            x += ColumnWidth(i) + Line;
    return x > right;
}

QRect GridLayout::DataRect() const
{
    const int w = m_size.width() - 2 * Frame - ScrollBarExtent;
    const int h = m_size.height() - 2 * Frame - (HBarNeeded() ? ScrollBarExtent : 0);
    return QRect(Frame, Frame, std::max(0, w), std::max(0, h));
}

int GridLayout::FullRows() const
{
    const QRect r = DataRect();
    const int room = r.y() + r.height() - RowsTop();
    // The last row's grid line need not fit, hence the added Line. With a text height of 13 a row
    // takes 17 plus 1: room 53 gives 54 / 18 = 3 rows, room 52 gives 2.
    return std::max(1, (room + Line) / (RowHeight() + Line));
}

int GridLayout::ColumnXFrom(int leftCol, int index) const
{
    // leftCol is a parameter so that LeftColShowing can try other scroll positions.
    if (index < leftCol || !Showing(index))
        return INT_MIN;
    int x = ColumnsLeft();
    for (int i = leftCol; i < index; ++i)
        if (Showing(i))
            x += ColumnWidth(i) + Line;
    return x;
}

int GridLayout::ColumnX(int index) const { return ColumnXFrom(m_leftCol, index); }

int GridLayout::ColumnAt(int x) const
{
    int cx = ColumnsLeft();
    if (x < cx)
        return -1;
    int last = -1;
    for (int i = m_leftCol; i < ColumnCount(); ++i) {
        if (!Showing(i))
            continue;
        const int w = ColumnWidth(i);
        if (w > 0) {
            last = i;
            if (x <= cx + w) // its cells and the line after them
                return i;
        } else if (x <= cx && last >= 0) {
            // With widths 50, 0 and 40 from x 14, the first line is at 64 and the empty column's
            // at 65; x 65 therefore answers column 0.
            return last;
        }
        cx += w + Line;
    }
    return -1;
}

int GridLayout::SizingColumnAt(int x, int y) const
{
    if (y < Frame || y > Frame + TitleHeight() || x < ColumnsLeft())
        return -1;
    int best = -1;
    int bestDistance = INT_MAX;
    int cx = ColumnsLeft();
    const QRect data = DataRect();
    for (int i = m_leftCol; i < ColumnCount(); ++i) {
        if (!Showing(i))
            continue;
        const int line = cx + ColumnWidth(i);
        if (line > data.right())
            break;
        if (x >= line - SizeZoneLeft && x <= line + SizeZoneRight) {
            const int distance = std::abs(x - line);
            // For widths 50 and 0 the lines are at 64 and 65. At x 66 the distances are 2 and 1,
            // so the empty column wins and can be dragged wider.
            if (distance <= bestDistance) {
                best = i;
                bestDistance = distance;
            }
        }
        cx = line + Line;
    }
    return best;
}

int GridLayout::MaxLeftCol() const
{
    const int right = DataRect().right() + 1;
    int total = 0;
    int result = 0;
    for (int i = ColumnCount() - 1; i >= 0; --i) {
        if (!Showing(i))
            continue;
        total += ColumnWidth(i) + Line;
        if (ColumnsLeft() + total > right) {
            // Column i no longer fits together with those after it, so the next one is the answer.
            // When even the last column is too wide this equals the column count, and the min
            // below brings it back to the last.
            result = i + 1;
            break;
        }
    }
    return std::min(result, std::max(0, ColumnCount() - 1));
}

QRect GridLayout::CellRect(int visibleRow, int column) const
{
    const int x = ColumnX(column);
    if (x == INT_MIN)
        return QRect();
    return QRect(x, RowY(visibleRow), ColumnWidth(column), RowHeight());
}

int GridLayout::LeftColShowing(int index) const
{
    if (index < 0 || index >= ColumnCount())
        return m_leftCol;
    if (index < m_leftCol)
        return index;
    const int right = DataRect().right();
    int left = m_leftCol;
    // Scrolls one column at a time until the right edge of `index` fits. It stops at `index` at
    // the latest, so a column wider than the data area is shown from its left edge.
    while (left < index) {
        const int x = ColumnXFrom(left, index);
        if (x != INT_MIN && x + ColumnWidth(index) - 1 <= right)
            break;
        ++left;
    }
    return left;
}

int GridLayout::TopRowShowing(int topRow, int currentRow, int rowCount) const
{
    const int rows = FullRows();
    if (currentRow >= 0) {
        if (currentRow < topRow)
            topRow = currentRow;
        if (currentRow >= topRow + rows)
            topRow = currentRow - rows + 1;
    }
    // With 5 full rows and current row 7, a top row of 0 becomes 3; if there are only 8 rows, 3 is
    // also the largest allowed. The inner max keeps the upper bound from falling below 0, which
    // std::clamp requires.
    return std::clamp(topRow, 0, std::max(0, rowCount - rows));
}
