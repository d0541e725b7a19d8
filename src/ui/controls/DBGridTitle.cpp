// The title row's resize and move gestures.

#include "DBGridTitle.h"

#include <algorithm>

// Starts a gesture and stores the column and the pressed x, from which Drag and Release measure.
// The sizing line is tested before the title, as both can lie under the same x. A move starts with
// its own column as target, so a plain click moves nothing.
void GridTitle::Press(int x, int y)
{
    const GridLayout layout = m_host.TitleLayout();
    if (x < layout.ColumnsLeft())
        return;
    const int sizing = layout.SizingColumnAt(x, y);
    if (sizing >= 0) {
        // Called before any field is set, so that an error leaves no half-started gesture.
        m_host.ResizeBeginning();
        m_gesture = Gesture::Resize;
        m_column = sizing;
        m_pressX = x;
        m_sizingX = layout.ColumnX(sizing) + layout.ColumnWidth(sizing);
        m_host.TitleChanged();
        return;
    }
    const int column = layout.ColumnAt(x);
    if (column >= 0) {
        m_gesture = Gesture::Move;
        m_column = column;
        m_moveTo = column;
        m_pressX = x;
    }
}

void GridTitle::Drag(int x)
{
    GridLayout layout = m_host.TitleLayout();
    if (m_column < 0 || m_column >= layout.ColumnCount())
        return;
    if (m_gesture == Gesture::Resize) {
        const int left = layout.ColumnX(m_column);
        // The line keeps its distance from the pointer. With left 100, width 60 and a press at
        // 158, x 170 gives 172, while x 80 gives 82, held at 100.
        m_sizingX = std::max(left, left + layout.ColumnWidth(m_column) + (x - m_pressX));
        m_host.TitleChanged();
    } else if (m_gesture == Gesture::Move) {
        const QRect data = layout.DataRect();
        // Past the left or right edge the columns scroll sideways.
        if (x < layout.ColumnsLeft() && layout.LeftCol() > 0) {
            // One column per call; the layout is then stale and must be fetched again.
            m_host.ScrollColumns(-1);
            layout = m_host.TitleLayout();
        } else if (x > data.right() && layout.LeftCol() < layout.MaxLeftCol()) {
            m_host.ScrollColumns(1);
            layout = m_host.TitleLayout();
        }
        const int column = layout.ColumnAt(std::clamp(x, layout.ColumnsLeft(), data.right()));
        if (column >= 0)
            m_moveTo = column;
        m_host.TitleChanged();
    }
}

void GridTitle::Release(int x)
{
    const Gesture gesture = m_gesture;
    const int column = m_column;
    const int moveTo = m_moveTo;
    // The gesture ends before the host is told, so a repaint or error there finds none active.
    // Cancel leaves m_pressX alone, which the width below needs.
    Cancel();
    const GridLayout layout = m_host.TitleLayout();
    if (column >= 0 && column < layout.ColumnCount()) {
        if (gesture == Gesture::Resize) {
            const int width = layout.ColumnWidth(column) + (x - m_pressX);
            // A width that is too small is dropped, not raised to the minimum.
            if (width >= MinColumnWidth && width != layout.ColumnWidth(column))
                m_host.ColumnResized(column, width);
        } else if (gesture == Gesture::Move && moveTo >= 0 && moveTo != column) {
            m_host.ColumnMoved(column, moveTo);
        }
    }
    m_host.TitleChanged();
}

void GridTitle::Cancel()
{
    m_gesture = Gesture::None;
    m_column = -1;
    m_moveTo = -1;
}
