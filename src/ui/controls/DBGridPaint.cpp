// Drawing the grid from its layout, rows and state.

#include "DBGridPaint.h"

#include "Controls.h"
#include "TextShaping.h"
#include "store/dataset/DB.h"

#include <QPainter>
#include <algorithm>
#include <climits>

namespace {

// Draws the whole grid in one pass from a prepared picture. PaintGrid lays down the frame, clips
// to the data area, then paints the indicator column, the columns from left to right, and last the
// mark of a title gesture, so that later fills cover earlier ones. The helpers each draw one part
// of a cell through the same painter. Its pen, font and clip are shared state, which the text and
// glyph helpers save and restore around their own changes.
constexpr int kMargin = 2; // inner margin of cell and title text

// A horizontal or vertical line of whole logical pixels, from (x0, y0) to
// (x1, y1) inclusive. Filled as a rectangle, so that it covers exactly its
// device pixels on a screen of any density.
void Line(QPainter &p, int x0, int y0, int x1, int y1, const QColor &color)
{
    // The ends may come in either order; a QRect built from two corners includes both, so equal
    // ends still give one pixel.
    p.fillRect(QRect(QPoint(std::min(x0, x1), std::min(y0, y1)), QPoint(std::max(x0, x1), std::max(y0, y1))), color);
}

// The white edges stop one pixel short, leaving the top-right and bottom-left corners to the gray
// ones. Below 2 pixels either way only the face colour is drawn.
void RaisedCell(QPainter &p, const QRect &r)
{
    p.fillRect(r, SystemColor(clBtnFace));
    if (r.width() < 2 || r.height() < 2)
        return;
    Line(p, r.left(), r.top(), r.right() - 1, r.top(), Qt::white);
    Line(p, r.left(), r.top(), r.left(), r.bottom() - 1, Qt::white);
    Line(p, r.left(), r.bottom(), r.right(), r.bottom(), SystemColor(clGray));
    Line(p, r.right(), r.top(), r.right(), r.bottom(), SystemColor(clGray));
}

// The focus rectangle: every other pixel just inside the cell.
void FocusRect(QPainter &p, const QRect &r)
{
    const QColor c = SystemColor(clHighlightText);
    for (int x = r.left(); x <= r.right(); x += 2) {
        Line(p, x, r.top(), x, r.top(), c);
        Line(p, x, r.bottom(), x, r.bottom(), c);
    }
    for (int y = r.top(); y <= r.bottom(); y += 2) {
        Line(p, r.left(), y, r.left(), y, c);
        Line(p, r.right(), y, r.right(), y, c);
    }
}

void CellText(QPainter &p, const QRect &cell, const QString &text, bool right)
{
    if (cell.width() <= 0 || text.isEmpty())
        return;
    p.save();
    // Intersecting keeps the data area's clip in force, so a partly visible cell cannot draw over
    // the frame or scroll bars.
    p.setClipRect(cell, Qt::IntersectClip);
    const QRect inner(cell.x() + kMargin, cell.y() + kMargin, std::max(0, cell.width() - 2 * kMargin), cell.height() - kMargin);
    const QString line = GridShownText(text);
    // The font must be settled before the width is measured below, as the painter's metrics follow
    // its current font.
    if (TextNeedsShaping(line))
        p.setFont(ShapingFont(p.font()));
    if (right) {
        // Right alignment is worked out by hand: a cell at x 100, 50 wide, has its inner right
        // edge at 147, so text 30 wide starts at 118. Text 60 wide starts at 88 and loses its
        // beginning to the clip, keeping its last characters in view.
        const int tw = p.fontMetrics().horizontalAdvance(line);
        p.drawText(QRect(inner.right() + 1 - tw, inner.y(), tw, inner.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
    } else {
        // The oversized rectangle leaves the cutting to the cell's clip, so long text runs through
        // the right margin up to the cell's edge.
        p.drawText(QRect(inner.x(), inner.y(), cell.width() + 4096, inner.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
    }
    p.restore();
}

void Glyph(QPainter &p, const QRect &cell, TDataSetState state)
{
    const int cx = cell.x() + cell.width() / 2;
    const int cy = cell.y() + cell.height() / 2;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(SystemColor(clBlack), 1));
    p.setBrush(SystemColor(clBlack));
    switch (state) {
    case dsEdit: // an I-beam
        p.drawLine(cx, cy - 4, cx, cy + 4);
        p.drawLine(cx - 2, cy - 4, cx + 2, cy - 4);
        p.drawLine(cx - 2, cy + 4, cx + 2, cy + 4);
        break;
    case dsInsert: // a star
        p.drawLine(cx, cy - 3, cx, cy + 3);
        p.drawLine(cx - 3, cy - 2, cx + 3, cy + 2);
        p.drawLine(cx - 3, cy + 2, cx + 3, cy - 2);
        break;
    default: { // a right-pointing triangle
        const QPoint tri[3] = {QPoint(cx - 2, cy - 4), QPoint(cx + 2, cy), QPoint(cx - 2, cy + 4)};
        p.drawPolygon(tri, 3);
        break;
    }
    }
    p.restore();
}

} // namespace

// Replaces character by character, so the length stays the same and a CR LF pair becomes two
// spaces.
QString GridShownText(const QString &text)
{
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

// The layout and title must be set, and columns needs an entry for each layout column, as it is
// indexed by layout position. A null data set still paints titles and blank cells.
void PaintGrid(QPainter &p, const GridPicture &picture)
{
    const GridLayout &layout = *picture.layout;
    const int frame = GridLayout::Frame;
    const int indicator = GridLayout::IndicatorWidth;
    const int w = layout.Size().width();
    const int h = layout.Size().height();
    const QColor window = SystemColor(clWindow);
    const QColor black = SystemColor(clBlack);

    // The sunken frame.
    Line(p, 0, 0, w - 2, 0, SystemColor(clGray));
    Line(p, 0, 0, 0, h - 2, SystemColor(clGray));
    Line(p, w - 1, 0, w - 1, h - 1, Qt::white);
    Line(p, 0, h - 1, w - 1, h - 1, Qt::white);
    Line(p, 1, 1, w - 3, 1, black);
    Line(p, 1, 1, 1, h - 3, black);
    Line(p, w - 2, 1, w - 2, h - 2, SystemColor(clBtnFace));
    Line(p, 1, h - 2, w - 2, h - 2, SystemColor(clBtnFace));

    const QRect data = layout.DataRect();
    // The corner between the two scroll bars.
    if (picture.hbarShown)
        p.fillRect(QRect(data.right() + 1, data.bottom() + 1, GridLayout::ScrollBarExtent, GridLayout::ScrollBarExtent),
                   SystemColor(clBtnFace));
    // Set only after the frame and the scroll bar corner, which lie outside the data area and
    // would be clipped away.
    p.setClipRect(data);
    p.fillRect(data, window);

    TDataSet *ds = picture.dataSet;
    const int th = layout.TitleHeight();
    const int rh = layout.RowHeight();
    const int topRow = picture.topRow;
    // On a silver window background silver lines would vanish, so gray takes their place.
    const QColor cellLine = window == SystemColor(clSilver) ? SystemColor(clGray) : SystemColor(clSilver);

    int visibleRows = 0;
    // Counts a last row that is only partly visible. With both text heights 13, rows start at 20
    // and repeat every 18 pixels; if the data area ends at y 100, the fifth row, at 92, still
    // counts and the sixth, at 110, does not.
    while (topRow + visibleRows < picture.rowCount && layout.RowY(visibleRows) <= data.bottom())
        ++visibleRows;

    // Indicator column: title cell, row cells, black lines.
    RaisedCell(p, QRect(frame, frame, indicator, th));
    for (int i = 0; i < visibleRows; ++i) {
        const QRect cell(frame, layout.RowY(i), indicator, rh);
        RaisedCell(p, cell);
        if (ds && topRow + i == picture.currentRow)
            Glyph(p, cell, ds->State());
    }
    const int rowsBottom = visibleRows > 0 ? layout.RowY(visibleRows - 1) + rh : frame + th; // last row's line y
    Line(p, frame + indicator, frame, frame + indicator, rowsBottom, black);
    for (int i = 0; i < visibleRows; ++i)
        Line(p, frame, layout.RowY(i) + rh, frame + indicator - 1, layout.RowY(i) + rh, black);

    // Columns: title cell and its black line, data cells and their silver lines.
    int x = layout.ColumnsLeft();
    // A hidden column is skipped without advancing x, while a visible one of width 0 still draws
    // its line and takes that one pixel.
    for (int c = layout.LeftCol(); c < layout.ColumnCount() && x <= data.right(); ++c) {
        if (!layout.Showing(c))
            continue;
        const GridPaintColumn &col = picture.columns[size_t(c)];
        const int cw = layout.ColumnWidth(c);
        TField *field = ds ? col.field : nullptr;
        if (cw > 0) {
            const QRect title(x, frame, cw, th);
            RaisedCell(p, title);
            p.setFont(picture.titleFont);
            p.setPen(picture.titleColor);
            CellText(p, title, col.title, false);
        }
        Line(p, x + cw, frame, x + cw, frame + th, black);
        p.setFont(picture.cellFont);
        for (int i = 0; i < visibleRows; ++i) {
            const int row = topRow + i;
            const QRect cell(x, layout.RowY(i), cw, rh);
            // An open cell editor lies over the selected cell, so the highlight and focus
            // rectangle give way to it.
            const bool highlight = picture.focused && !picture.editorOpen && row == picture.currentRow && c == picture.selected && ds;
            if (cw > 0) {
                p.fillRect(cell, highlight ? SystemColor(clHighlight) : window);
                // An empty table still draws one blank row; the view has no such row, so its text
                // is not asked for.
                if (field && ds->ViewCount() > 0) {
                    p.setPen(highlight ? SystemColor(clHighlightText) : picture.textColor);
                    CellText(p, cell, ds->ViewDisplayText(row, field), field->Alignment() == taRightJustify);
                }
                if (highlight)
                    FocusRect(p, cell);
            }
            Line(p, x, cell.y() + rh, x + cw, cell.y() + rh, cellLine);
            Line(p, x + cw, cell.y(), x + cw, cell.y() + rh, cellLine);
        }
        // Steps over the cells and their line: from x 14 a column 50 wide fills 14 to 63, has its
        // line at 64, and the next starts at 65.
        x += cw + GridLayout::Line;
    }
    const int lastLine = x - 1; // x of the last column's grid line
    Line(p, frame, frame + th, std::max(frame + indicator, lastLine), frame + th, black);

    // The resize line following the pointer; the place a moved column would take.
    const GridTitle &gesture = *picture.title;
    if (gesture.Current() == GridTitle::Gesture::Resize) {
        Line(p, gesture.SizingX(), frame, gesture.SizingX(), data.bottom(), black);
    } else if (gesture.Current() == GridTitle::Gesture::Move && gesture.MoveTo() >= 0 && gesture.MoveTo() != gesture.Column()) {
        const int tx = layout.ColumnX(gesture.MoveTo());
        if (tx != INT_MIN) {
            // A column moved right lands after the target, so the mark sits on the target's
            // right-hand line; moved left, on the line before it. For a target at x 65, 50 wide,
            // that is 115 or 64, and the bar covers one pixel more on each side.
            const int edge = gesture.MoveTo() > gesture.Column() ? tx + layout.ColumnWidth(gesture.MoveTo()) : tx - GridLayout::Line;
            p.fillRect(QRect(edge - 1, frame, 3, data.height()), black);
        }
    }
}
