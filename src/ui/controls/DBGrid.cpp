#include "DBGrid.h"

#include "base/Exception.h"
#include "base/Reader.h"
#include "store/dataset/DB.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kFrame = 2;           // sunken frame inside the bounds
constexpr int kIndicatorWidth = 11; // the indicator column's cells
constexpr int kLine = 1;            // grid line after every column and row
constexpr int kScrollBarExtent = 16;
constexpr int kMargin = 2;          // inner margin of cell and title text
constexpr int kSizeZoneLeft = 3;    // resize zone around a column's right line
constexpr int kSizeZoneRight = 4;
constexpr int kMinColumnWidth = 2;
constexpr int kDefaultColumnWidth = 64;

bool IsSizedText(const TField *field)
{
    switch (field->DataType()) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
        return field->Size() > 0;
    default:
        return false;
    }
}

TShiftState ShiftFromQt(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    TShiftState s = 0;
    if (modifiers & Qt::ShiftModifier)
        s |= ssShift;
    if (modifiers & Qt::AltModifier)
        s |= ssAlt;
    if (modifiers & Qt::ControlModifier)
        s |= ssCtrl;
    if (buttons & Qt::LeftButton)
        s |= ssLeft;
    if (buttons & Qt::RightButton)
        s |= ssRight;
    if (buttons & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

} // namespace

// ------------------------------------------------------------------ TColumn

struct TColumn::Private
{
    TDBGridColumns *collection = nullptr;
    QString fieldName;
    std::optional<int> width;
    bool visible = true;
    bool expanded = false;
    TField *field = nullptr; // bound while the grid's data set is open
};

struct TDBGridColumns::Private
{
    TDBGrid *grid = nullptr;
    std::vector<std::unique_ptr<TColumn>> items;
};

// ------------------------------------------------------------------ TDBGrid

struct TDBGrid::Private
{
    class Link;
    class Widget;
    class Editor;

    enum class Drag { None, Resize, Move };

    explicit Private(TDBGrid *grid);

    TDBGrid *q;
    std::unique_ptr<TDBGridColumns> columns;
    std::unique_ptr<Link> link;
    Widget *widget = nullptr;
    Editor *editor = nullptr;
    QScrollBar *vbar = nullptr;
    QScrollBar *hbar = nullptr;

    TFontSpec titleFontSpec;
    TFontSpec fontSpec;
    QFont titleFont;
    QFont cellFont;
    int titleTextHeight = 13;
    int cellTextHeight = 13;
    bool readOnly = false;
    bool destroying = false;

    int selected = 0;  // selected column
    int topRow = 0;    // view row shown first
    int leftCol = 0;   // column shown first after the indicator

    bool editorOpen = false;
    bool editorModified = false;
    TColumn *editorColumn = nullptr;

    Drag drag = Drag::None;
    TColumn *dragColumn = nullptr;
    int pressX = 0;
    int sizingX = 0;   // where the resize line is drawn
    int moveTo = -1;   // the place a moved column would take
    bool leftPressed = false;
    bool syncing = false;

    // -- data
    TDataSet *DataSet() const;
    bool CanModifyTable() const;
    int RowCount() const;   // rows drawn: at least one, the blank row
    int CurrentRow() const; // the current record's view row, -1 when closed
    bool UntouchedInsert() const;
    void Bind();

    // -- geometry
    int TitleHeight() const { return titleTextHeight + 4; }
    int RowHeight() const { return cellTextHeight + 3 + kLine; }
    int ColumnsLeft() const { return kFrame + kIndicatorWidth + kLine; }
    int RowsTop() const { return kFrame + TitleHeight() + kLine; }
    int RowY(int visibleRow) const { return RowsTop() + visibleRow * (RowHeight() + kLine); }
    bool HBarNeeded() const;
    QRect DataRect() const;
    int FullRows() const;
    int ColumnWidth(int index) const;
    bool Showing(int index) const;
    int ColumnX(int index) const; // left edge of the column's cells, or INT_MIN when scrolled away
    int ColumnAt(int x) const;    // column whose cells (and line) hold x; width-0 columns never
    int SizingColumnAt(int x, int y) const;
    int MaxLeftCol() const;
    QRect CellRect(int visibleRow, int column) const;

    // -- layout and drawing
    void FontsChanged();
    void Layout();
    void SyncScrollBars();
    void EnsureCurrentVisible();
    void ScrollToColumn(int index);
    void Paint(QPainter &p);
    void PaintGlyph(QPainter &p, const QRect &cell, TDataSetState state);
    bool Focused() const;
    void PaintFailed(const Exception &error);
    bool paintErrorReported = false;

    // -- cell editor
    TField *EditorField() const;
    QString EditorTextFor(TField *field) const;
    bool OpenEditor();
    void CloseEditor();
    void WriteEditor();
    void CommitEditor();
    void ReloadEditor();
    void PlaceEditor();
    bool BeginEdit();
    bool AcceptsEditKey(const QKeyEvent *e) const;
    void EditorKey(QKeyEvent *e);

    // -- navigation
    void MoveToRow(int target);
    void Up();
    void Down();
    void SelectColumn(int index);
    int NextShown(int from, int step) const; // next column of width > 0
    int FirstShown() const { return NextShown(-1, 1); }
    int LastShown() const { return NextShown(columns->Count(), -1); }
    bool IsTabStop(int index) const;
    void TabKey(bool back);
    void InsertKey();
    void DeleteKey();
    void EnterKey();
    void EscapeKey();
    void TypeKey(QKeyEvent *e);
    void KeyDown(QKeyEvent *e);

    // -- mouse and focus
    void MousePress(QMouseEvent *e);
    void MouseMove(QMouseEvent *e);
    void MouseRelease(QMouseEvent *e);
    void Wheel(QWheelEvent *e);
    void FocusLost(Qt::FocusReason reason, QWidget *newFocus);

    // -- data link notifications
    void OnActiveChanged();
    void OnDataChanged();
    void OnRecordChanged(TField *field);
    void ColumnsChanged();
};

class TDBGrid::Private::Link : public TDataLink
{
public:
    explicit Link(TDBGrid::Private *grid) : g(grid) {}

protected:
    void ActiveChanged() override
    {
        if (!g->destroying)
            g->OnActiveChanged();
    }
    void EditingChanged() override
    {
        if (!g->destroying)
            g->OnDataChanged();
    }
    void RecordChanged(TField *field) override
    {
        if (!g->destroying)
            g->OnRecordChanged(field);
    }
    void DataSetChanged() override
    {
        if (!g->destroying)
            g->OnDataChanged();
    }
    void DataSetScrolled(int) override
    {
        if (!g->destroying)
            g->OnDataChanged();
    }
    void LayoutChanged() override
    {
        if (!g->destroying) {
            g->Bind();
            g->OnDataChanged();
        }
    }
    // The update-record request: the cell editor's text goes into its field.
    void UpdateData() override
    {
        if (!g->destroying)
            g->WriteEditor();
    }
    // Before posting, cancelling or moving the grid finishes its cell editing.
    void CheckBrowseMode() override
    {
        if (!g->destroying)
            g->WriteEditor();
    }

private:
    TDBGrid::Private *g;
};

class TDBGrid::Private::Widget : public QWidget
{
public:
    explicit Widget(Private *grid) : g(grid)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
        // The grid takes the focus itself on a press, so that it knows
        // whether the clicked cell was already the focused one.
        setFocusPolicy(Qt::TabFocus);
    }
    Private *g;

protected:
    bool event(QEvent *e) override
    {
        // Tab and Shift+Tab move between columns; they never leave the grid.
        if (g && e->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(e);
            if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
                keyPressEvent(k);
                return true;
            }
        }
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent *) override
    {
        if (!g)
            return;
        QPainter p(this);
        try {
            g->Paint(p);
        } catch (const Exception &e) {
            g->PaintFailed(e);
        } catch (const std::exception &e) {
            g->PaintFailed(Exception(QString::fromLocal8Bit(e.what())));
        }
    }
    void resizeEvent(QResizeEvent *) override
    {
        if (g)
            g->q->Guard([this] { g->Layout(); });
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (g)
            g->q->Guard([this, e] { g->KeyDown(e); });
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        if (g)
            g->q->Guard([this, e] { g->MousePress(e); });
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (g)
            g->q->Guard([this, e] { g->MouseMove(e); });
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (g)
            g->MouseRelease(e); // guards its two steps itself
    }
    void wheelEvent(QWheelEvent *e) override
    {
        if (g)
            g->q->Guard([this, e] { g->Wheel(e); });
    }
    void focusInEvent(QFocusEvent *e) override
    {
        QWidget::focusInEvent(e);
        update();
    }
    void focusOutEvent(QFocusEvent *e) override
    {
        QWidget::focusOutEvent(e);
        if (g)
            g->FocusLost(e->reason(), QApplication::focusWidget());
        update();
    }
};

class TDBGrid::Private::Editor : public QLineEdit
{
public:
    Editor(Private *grid, QWidget *parent) : QLineEdit(parent), g(grid)
    {
        setFrame(false);
        setFocusPolicy(Qt::ClickFocus);
        setContextMenuPolicy(Qt::NoContextMenu);
        setAcceptDrops(false);
        setAttribute(Qt::WA_InputMethodEnabled, false);
        connect(this, &QLineEdit::textEdited, this, [this] {
            if (g)
                g->editorModified = true;
        });
        hide();
    }
    Private *g;

    void BaseKey(QKeyEvent *e) { QLineEdit::keyPressEvent(e); }

protected:
    bool event(QEvent *e) override
    {
        if (g && e->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(e);
            if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
                keyPressEvent(k);
                return true;
            }
        }
        if (g && e->type() == QEvent::ShortcutOverride) {
            // Keys the grid handles must reach keyPressEvent.
            auto *k = static_cast<QKeyEvent *>(e);
            if (k->key() == Qt::Key_Delete && (k->modifiers() & Qt::ControlModifier)) {
                e->accept();
                return true;
            }
        }
        return QLineEdit::event(e);
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (g)
            g->q->Guard([this, e] { g->EditorKey(e); });
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // No pasting of the selection with the middle button: every change
        // goes through the edit request.
        if (e->button() == Qt::MiddleButton)
            return;
        QLineEdit::mouseReleaseEvent(e);
    }
    void focusInEvent(QFocusEvent *e) override
    {
        QLineEdit::focusInEvent(e);
        if (g)
            g->widget->update();
    }
    void focusOutEvent(QFocusEvent *e) override
    {
        QLineEdit::focusOutEvent(e);
        if (g) {
            g->FocusLost(e->reason(), QApplication::focusWidget());
            g->widget->update();
        }
    }
};

TDBGrid::Private::Private(TDBGrid *grid)
    : q(grid)
{
}

// ------------------------------------------------------------------- data

TDataSet *TDBGrid::Private::DataSet() const
{
    return link->Active() ? link->DataSet() : nullptr;
}

bool TDBGrid::Private::CanModifyTable() const
{
    TDataSet *ds = DataSet();
    return ds && ds->CanModify() && !readOnly && !link->ReadOnly();
}

int TDBGrid::Private::RowCount() const
{
    TDataSet *ds = DataSet();
    return ds ? std::max(1, ds->ViewCount()) : 1;
}

int TDBGrid::Private::CurrentRow() const
{
    TDataSet *ds = DataSet();
    if (!ds)
        return -1;
    if (ds->ViewCount() == 0)
        return 0; // the blank row of an empty table
    return std::max(0, ds->ViewIndex());
}

bool TDBGrid::Private::UntouchedInsert() const
{
    TDataSet *ds = DataSet();
    return ds && ds->State() == dsInsert && !ds->Modified() && !editorModified;
}

void TDBGrid::Private::Bind()
{
    TDataSet *ds = DataSet();
    for (int i = 0; i < columns->Count(); ++i) {
        TColumn *c = columns->Items(i);
        c->d->field = ds ? ds->FindField(c->d->fieldName) : nullptr;
    }
}

// --------------------------------------------------------------- geometry

int TDBGrid::Private::ColumnWidth(int index) const
{
    return std::max(0, columns->Items(index)->Width());
}

bool TDBGrid::Private::Showing(int index) const
{
    return columns->Items(index)->Visible();
}

bool TDBGrid::Private::HBarNeeded() const
{
    const int right = widget->width() - kFrame - kScrollBarExtent; // exclusive
    int x = ColumnsLeft();
    for (int i = 0; i < columns->Count(); ++i)
        if (Showing(i))
            x += ColumnWidth(i) + kLine;
    return x > right;
}

QRect TDBGrid::Private::DataRect() const
{
    const int w = widget->width() - 2 * kFrame - kScrollBarExtent;
    const int h = widget->height() - 2 * kFrame - (hbar->isVisibleTo(widget) ? kScrollBarExtent : 0);
    return QRect(kFrame, kFrame, std::max(0, w), std::max(0, h));
}

int TDBGrid::Private::FullRows() const
{
    const QRect r = DataRect();
    const int room = r.y() + r.height() - RowsTop();
    return std::max(1, (room + kLine) / (RowHeight() + kLine));
}

int TDBGrid::Private::ColumnX(int index) const
{
    if (index < leftCol || !Showing(index))
        return INT_MIN;
    int x = ColumnsLeft();
    for (int i = leftCol; i < index; ++i)
        if (Showing(i))
            x += ColumnWidth(i) + kLine;
    return x;
}

int TDBGrid::Private::ColumnAt(int x) const
{
    int cx = ColumnsLeft();
    if (x < cx)
        return -1;
    int last = -1;
    for (int i = leftCol; i < columns->Count(); ++i) {
        if (!Showing(i))
            continue;
        const int w = ColumnWidth(i);
        if (w > 0) {
            last = i;
            if (x <= cx + w) // its cells and the line after them
                return i;
        } else if (x <= cx && last >= 0) {
            return last;
        }
        cx += w + kLine;
    }
    return -1;
}

int TDBGrid::Private::SizingColumnAt(int x, int y) const
{
    if (y < kFrame || y > kFrame + TitleHeight() || x < ColumnsLeft())
        return -1;
    // The nearest right-hand line whose zone holds x; on a tie the later
    // column, so that a column of width 0 can be widened again.
    int best = -1;
    int bestDistance = INT_MAX;
    int cx = ColumnsLeft();
    const QRect data = DataRect();
    for (int i = leftCol; i < columns->Count(); ++i) {
        if (!Showing(i))
            continue;
        const int line = cx + ColumnWidth(i);
        if (line > data.right())
            break;
        if (x >= line - kSizeZoneLeft && x <= line + kSizeZoneRight) {
            const int distance = std::abs(x - line);
            if (distance <= bestDistance) {
                best = i;
                bestDistance = distance;
            }
        }
        cx = line + kLine;
    }
    return best;
}

int TDBGrid::Private::MaxLeftCol() const
{
    const int right = DataRect().right() + 1;
    int total = 0;
    int result = 0;
    for (int i = columns->Count() - 1; i >= 0; --i) {
        if (!Showing(i))
            continue;
        total += ColumnWidth(i) + kLine;
        if (ColumnsLeft() + total > right) {
            result = i + 1;
            break;
        }
    }
    return std::min(result, std::max(0, columns->Count() - 1));
}

QRect TDBGrid::Private::CellRect(int visibleRow, int column) const
{
    const int x = ColumnX(column);
    if (x == INT_MIN)
        return QRect();
    return QRect(x, RowY(visibleRow), ColumnWidth(column), RowHeight());
}

// ------------------------------------------------------ layout and drawing

void TDBGrid::Private::FontsChanged()
{
    titleFont = titleFontSpec.ToQFont();
    cellFont = fontSpec.ToQFont();
    titleTextHeight = QFontMetrics(titleFont).height();
    cellTextHeight = QFontMetrics(cellFont).height();
    editor->setFont(cellFont);
    Layout();
}

void TDBGrid::Private::Layout()
{
    if (destroying)
        return;
    const int w = widget->width();
    const int h = widget->height();
    const bool needH = HBarNeeded();
    hbar->setVisible(needH);
    const int hExtent = needH ? kScrollBarExtent : 0;
    vbar->setGeometry(w - kFrame - kScrollBarExtent, kFrame, kScrollBarExtent, std::max(0, h - 2 * kFrame - hExtent));
    vbar->setVisible(true);
    if (needH)
        hbar->setGeometry(kFrame, h - kFrame - kScrollBarExtent, std::max(0, w - 2 * kFrame - kScrollBarExtent), kScrollBarExtent);
    if (!needH)
        leftCol = 0;
    leftCol = std::clamp(leftCol, 0, std::max(0, columns->Count() - 1));
    EnsureCurrentVisible();
    SyncScrollBars();
    PlaceEditor();
    widget->update();
}

void TDBGrid::Private::SyncScrollBars()
{
    syncing = true;
    TDataSet *ds = DataSet();
    const int count = ds ? ds->ViewCount() : 0;
    vbar->setRange(0, std::max(0, count - 1));
    vbar->setPageStep(FullRows());
    vbar->setSingleStep(1);
    vbar->setValue(std::max(0, ds ? ds->ViewIndex() : 0));
    vbar->setEnabled(ds && count > 1);
    hbar->setRange(0, std::max(MaxLeftCol(), leftCol));
    hbar->setSingleStep(1);
    hbar->setPageStep(1);
    hbar->setValue(leftCol);
    syncing = false;
}

void TDBGrid::Private::EnsureCurrentVisible()
{
    const int rows = FullRows();
    const int count = RowCount();
    const int cur = CurrentRow();
    if (cur >= 0) {
        if (cur < topRow)
            topRow = cur;
        if (cur >= topRow + rows)
            topRow = cur - rows + 1;
    }
    topRow = std::clamp(topRow, 0, std::max(0, count - rows));
}

void TDBGrid::Private::ScrollToColumn(int index)
{
    if (index < 0 || index >= columns->Count())
        return;
    if (index < leftCol) {
        leftCol = index;
    } else {
        const int right = DataRect().right();
        while (leftCol < index) {
            const int x = ColumnX(index);
            if (x != INT_MIN && x + ColumnWidth(index) - 1 <= right)
                break;
            ++leftCol;
        }
    }
}

// An error while drawing is reported once, after the paint, and not again
// until the data change: the error box would otherwise bring the next paint.
void TDBGrid::Private::PaintFailed(const Exception &error)
{
    if (paintErrorReported)
        return;
    paintErrorReported = true;
    std::shared_ptr<Exception> copy(error.Clone());
    QMetaObject::invokeMethod(
        widget, [this, copy] {
            if (!destroying)
                q->HandleError(*copy);
        },
        Qt::QueuedConnection);
}

bool TDBGrid::Private::Focused() const
{
    return widget->hasFocus() || (editor->isVisible() && editor->hasFocus());
}

namespace {

// A horizontal or vertical line of whole logical pixels, from (x0, y0) to
// (x1, y1) inclusive. Filled as a rectangle, so that it covers exactly its
// device pixels on a screen of any density.
void Line(QPainter &p, int x0, int y0, int x1, int y1, const QColor &color)
{
    p.fillRect(QRect(QPoint(std::min(x0, x1), std::min(y0, y1)), QPoint(std::max(x0, x1), std::max(y0, y1))), color);
}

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
    p.setClipRect(cell, Qt::IntersectClip);
    const QRect inner(cell.x() + kMargin, cell.y() + kMargin, std::max(0, cell.width() - 2 * kMargin), cell.height() - kMargin);
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (right) {
        const int tw = p.fontMetrics().horizontalAdvance(line);
        p.drawText(QRect(inner.right() + 1 - tw, inner.y(), tw, inner.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
    } else {
        p.drawText(QRect(inner.x(), inner.y(), cell.width() + 4096, inner.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
    }
    p.restore();
}

} // namespace

void TDBGrid::Private::PaintGlyph(QPainter &p, const QRect &cell, TDataSetState state)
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


void TDBGrid::Private::Paint(QPainter &p)
{
    const int w = widget->width();
    const int h = widget->height();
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

    const QRect data = DataRect();
    // The corner between the two scroll bars.
    if (hbar->isVisibleTo(widget))
        p.fillRect(QRect(data.right() + 1, data.bottom() + 1, kScrollBarExtent, kScrollBarExtent), SystemColor(clBtnFace));
    p.setClipRect(data);
    p.fillRect(data, window);

    TDataSet *ds = DataSet();
    const int th = TitleHeight();
    const int rh = RowHeight();
    const int rows = RowCount();
    const int cur = CurrentRow();
    const bool focused = Focused();
    const QColor cellLine = window == SystemColor(clSilver) ? SystemColor(clGray) : SystemColor(clSilver);
    const QColor textColor = SystemColor(fontSpec.color);
    const QColor titleColor = SystemColor(titleFontSpec.color);

    int visibleRows = 0;
    while (topRow + visibleRows < rows && RowY(visibleRows) <= data.bottom())
        ++visibleRows;

    // Indicator column: title cell, row cells, black lines.
    const int indX = kFrame;
    RaisedCell(p, QRect(indX, kFrame, kIndicatorWidth, th));
    for (int i = 0; i < visibleRows; ++i) {
        const QRect cell(indX, RowY(i), kIndicatorWidth, rh);
        RaisedCell(p, cell);
        if (ds && topRow + i == cur)
            PaintGlyph(p, cell, ds->State());
    }
    const int rowsBottom = visibleRows > 0 ? RowY(visibleRows - 1) + rh : kFrame + th; // last row's line y
    Line(p, indX + kIndicatorWidth, kFrame, indX + kIndicatorWidth, rowsBottom, black);
    for (int i = 0; i < visibleRows; ++i)
        Line(p, indX, RowY(i) + rh, indX + kIndicatorWidth - 1, RowY(i) + rh, black);

    // Columns: title cell and its black line, data cells and their silver lines.
    int x = ColumnsLeft();
    for (int c = leftCol; c < columns->Count() && x <= data.right(); ++c) {
        if (!Showing(c))
            continue;
        TColumn *col = columns->Items(c);
        const int cw = ColumnWidth(c);
        TField *field = col->d->field && ds ? col->d->field : nullptr;
        if (cw > 0) {
            const QRect title(x, kFrame, cw, th);
            RaisedCell(p, title);
            p.setFont(titleFont);
            p.setPen(titleColor);
            CellText(p, title, col->TitleCaption(), false);
        }
        Line(p, x + cw, kFrame, x + cw, kFrame + th, black);
        p.setFont(cellFont);
        for (int i = 0; i < visibleRows; ++i) {
            const int row = topRow + i;
            const QRect cell(x, RowY(i), cw, rh);
            const bool highlight = focused && !editorOpen && row == cur && c == selected && ds;
            if (cw > 0) {
                p.fillRect(cell, highlight ? SystemColor(clHighlight) : window);
                if (field && ds->ViewCount() > 0) {
                    p.setPen(highlight ? SystemColor(clHighlightText) : textColor);
                    CellText(p, cell, ds->ViewDisplayText(row, field), field->Alignment() == taRightJustify);
                }
                if (highlight)
                    FocusRect(p, cell);
            }
            Line(p, x, cell.y() + rh, x + cw, cell.y() + rh, cellLine);
            Line(p, x + cw, cell.y(), x + cw, cell.y() + rh, cellLine);
        }
        x += cw + kLine;
    }
    const int lastLine = x - 1; // x of the last column's grid line
    Line(p, kFrame, kFrame + th, std::max(kFrame + kIndicatorWidth, lastLine), kFrame + th, black);

    // The resize line following the pointer; the place a moved column would take.
    if (drag == Drag::Resize) {
        Line(p, sizingX, kFrame, sizingX, data.bottom(), black);
    } else if (drag == Drag::Move && dragColumn && moveTo >= 0 && moveTo != dragColumn->Index()) {
        const int tx = ColumnX(moveTo);
        if (tx != INT_MIN) {
            const int edge = moveTo > dragColumn->Index() ? tx + ColumnWidth(moveTo) : tx - kLine;
            p.fillRect(QRect(edge - 1, kFrame, 3, data.height()), black);
        }
    }
}

// ------------------------------------------------------------ cell editor

TField *TDBGrid::Private::EditorField() const
{
    if (!editorColumn || !DataSet())
        return nullptr;
    return editorColumn->d->field;
}

QString TDBGrid::Private::EditorTextFor(TField *field) const
{
    TDataSet *ds = DataSet();
    if (!field || !ds || ds->ViewCount() == 0)
        return QString();
    // Long text and byte data show only their kind; the rest its edit text.
    return field->IsBlob() ? field->DisplayText() : field->Text();
}

bool TDBGrid::Private::OpenEditor()
{
    TDataSet *ds = DataSet();
    if (!ds || selected < 0 || selected >= columns->Count())
        return false;
    TColumn *col = columns->Items(selected);
    TField *field = col->d->field;
    if (!field || !Showing(selected) || ColumnWidth(selected) == 0)
        return false;
    if (editorOpen && editorColumn == col)
        return true;
    editorColumn = col;
    editorModified = false;
    editor->setMaxLength(IsSizedText(field) ? field->Size() : 32767);
    editor->setReadOnly(field->IsBlob());
    editor->setText(EditorTextFor(field));
    editor->setAlignment(field->Alignment() == taRightJustify ? Qt::AlignRight : Qt::AlignLeft);
    editorOpen = true;
    ScrollToColumn(selected);
    Layout();
    editor->setFocus(Qt::OtherFocusReason);
    editor->selectAll();
    return true;
}

void TDBGrid::Private::CloseEditor()
{
    if (!editorOpen)
        return;
    editorOpen = false;
    editorModified = false;
    editorColumn = nullptr;
    // The grid takes the focus before the editor goes, so that the focus
    // never leaves the grid on the way.
    if (editor->hasFocus())
        widget->setFocus(Qt::OtherFocusReason);
    editor->hide();
    widget->update();
}

void TDBGrid::Private::WriteEditor()
{
    if (!editorOpen || !editorModified)
        return;
    TDataSet *ds = DataSet();
    TField *field = EditorField();
    if (!ds || !field || (ds->State() != dsEdit && ds->State() != dsInsert)) {
        editorModified = false;
        return;
    }
    field->SetText(editor->text());
    editorModified = false;
    ReloadEditor();
}

void TDBGrid::Private::CommitEditor()
{
    WriteEditor();
    CloseEditor();
}

void TDBGrid::Private::ReloadEditor()
{
    if (!editorOpen || editorModified)
        return;
    const QString text = EditorTextFor(EditorField());
    if (text != editor->text())
        editor->setText(text);
}

void TDBGrid::Private::PlaceEditor()
{
    if (!editorOpen) {
        editor->hide();
        return;
    }
    const int col = editorColumn ? editorColumn->Index() : -1;
    const int row = CurrentRow() - topRow;
    const QRect data = DataRect();
    QRect cell = (col >= 0 && row >= 0) ? CellRect(row, col) : QRect();
    cell = cell.intersected(data);
    if (cell.isEmpty()) {
        // Scrolled out of sight: the grid keeps the focus meanwhile.
        if (editor->hasFocus())
            widget->setFocus(Qt::OtherFocusReason);
        editor->hide();
        return;
    }
    editor->setGeometry(cell);
    editor->show();
}

bool TDBGrid::Private::BeginEdit()
{
    if (link->Editing())
        return true;
    return link->Edit();
}

bool TDBGrid::Private::AcceptsEditKey(const QKeyEvent *e) const
{
    TField *field = EditorField();
    if (!field || field->IsBlob() || !field->CanModify() || readOnly || link->ReadOnly())
        return false;
    QString text;
    if (e->matches(QKeySequence::Paste))
        text = QGuiApplication::clipboard()->text();
    else if (e->key() != Qt::Key_Backspace && e->key() != Qt::Key_Delete)
        text = e->text();
    for (QChar ch : text)
        if (ch.isPrint() && !field->IsValidChar(ch))
            return false;
    return true;
}

void TDBGrid::Private::EditorKey(QKeyEvent *e)
{
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const int key = e->key();
    const int pos = editor->cursorPosition();
    const int len = editor->text().length();
    const bool allSelected = editor->hasSelectedText() && editor->selectedText().length() == len;
    const bool atStart = (pos == 0 && !editor->hasSelectedText()) || allSelected;
    const bool atEnd = (pos == len && !editor->hasSelectedText()) || allSelected;

    bool toGrid = false;
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_F2:
        toGrid = true;
        break;
    case Qt::Key_Insert:
        toGrid = !shift && !ctrl;
        break;
    case Qt::Key_Delete:
        toGrid = ctrl;
        break;
    case Qt::Key_Left:
        toGrid = !ctrl && !shift && atStart;
        break;
    case Qt::Key_Right:
        toGrid = !ctrl && !shift && atEnd;
        break;
    // Home and End move the caret; once it is there, the grid's column.
    case Qt::Key_Home:
        toGrid = ctrl || (!shift && pos == 0 && !editor->hasSelectedText());
        break;
    case Qt::Key_End:
        toGrid = ctrl || (!shift && pos == len && !editor->hasSelectedText());
        break;
    default:
        break;
    }
    if (toGrid) {
        KeyDown(e);
        return;
    }

    const bool modifying = e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut)
        || e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo)
        || e->matches(QKeySequence::DeleteStartOfWord) || e->matches(QKeySequence::DeleteEndOfWord)
        || e->matches(QKeySequence::DeleteEndOfLine) || e->matches(QKeySequence::DeleteCompleteLine)
        || key == Qt::Key_Backspace || key == Qt::Key_Delete
        || (!ctrl && !(mods & Qt::AltModifier) && !e->text().isEmpty() && e->text().at(0).isPrint());
    if (modifying) {
        if (!AcceptsEditKey(e) || !BeginEdit()) {
            QApplication::beep();
            return;
        }
    }
    static_cast<Editor *>(editor)->BaseKey(e);
}

// ------------------------------------------------------------- navigation

void TDBGrid::Private::MoveToRow(int target)
{
    TDataSet *ds = DataSet();
    if (!ds || ds->ViewCount() == 0)
        return;
    const int from = ds->ViewIndex();
    const bool inserting = ds->State() == dsInsert;
    const int countBefore = ds->ViewCount();
    CommitEditor();
    // Leaving the record: a pending change is written, an untouched new
    // record is dropped.
    ds->CheckBrowseMode();
    if (inserting && ds->ViewCount() < countBefore && target > from)
        --target;
    const int count = ds->ViewCount();
    if (count == 0)
        return;
    target = std::clamp(target, 0, count - 1);
    const int now = ds->ViewIndex();
    if (now >= 0 && target != now)
        ds->MoveBy(target - now);
}

void TDBGrid::Private::Up()
{
    TDataSet *ds = DataSet();
    if (!ds)
        return;
    MoveToRow(CurrentRow() - 1);
}

void TDBGrid::Private::Down()
{
    TDataSet *ds = DataSet();
    if (!ds)
        return;
    const int count = ds->ViewCount();
    const int cur = ds->ViewIndex();
    if (UntouchedInsert()) {
        if (cur == count - 1)
            return; // an untouched new record at the end stays as it is
        MoveToRow(cur + 1);
        return;
    }
    if (count == 0 || cur == count - 1) {
        if (CanModifyTable()) {
            CommitEditor();
            ds->Append();
        }
        return;
    }
    MoveToRow(cur + 1);
}

int TDBGrid::Private::NextShown(int from, int step) const
{
    for (int i = from + step; i >= 0 && i < columns->Count(); i += step)
        if (Showing(i) && ColumnWidth(i) > 0)
            return i;
    return -1;
}

void TDBGrid::Private::SelectColumn(int index)
{
    if (index < 0 || index >= columns->Count())
        return;
    if (index != selected)
        CommitEditor();
    selected = index;
    ScrollToColumn(index);
    Layout();
}

bool TDBGrid::Private::IsTabStop(int index) const
{
    if (!Showing(index))
        return false;
    TField *field = columns->Items(index)->d->field;
    return field && !field->ReadOnly() && !readOnly;
}

void TDBGrid::Private::TabKey(bool back)
{
    TDataSet *ds = DataSet();
    if (!ds)
        return;
    const int n = columns->Count();
    int first = -1, last = -1;
    for (int i = 0; i < n; ++i) {
        if (IsTabStop(i)) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first < 0)
        return;
    if (!back) {
        for (int i = selected + 1; i < n; ++i) {
            if (IsTabStop(i)) {
                SelectColumn(i);
                return;
            }
        }
        const int count = ds->ViewCount();
        const int cur = ds->ViewIndex();
        if (UntouchedInsert() && cur == count - 1)
            return;
        if (count == 0 || cur == count - 1) {
            if (!CanModifyTable())
                return;
            CommitEditor();
            ds->Append();
        } else {
            MoveToRow(cur + 1);
        }
        SelectColumn(first);
    } else {
        for (int i = selected - 1; i >= 0; --i) {
            if (IsTabStop(i)) {
                SelectColumn(i);
                return;
            }
        }
        const int cur = CurrentRow();
        if (cur <= 0)
            return;
        MoveToRow(cur - 1);
        SelectColumn(last);
    }
}

void TDBGrid::Private::InsertKey()
{
    TDataSet *ds = DataSet();
    if (!ds || !CanModifyTable())
        return;
    CommitEditor();
    ds->Insert();
}

void TDBGrid::Private::DeleteKey()
{
    TDataSet *ds = DataSet();
    if (!ds || !CanModifyTable() || ds->IsEmpty())
        return;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), QStringLiteral("Delete record?"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Cancel"));
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    box.setWindowModality(Qt::ApplicationModal);
    // Without a parent the box is centred on the screen.
    const int answer = box.exec();
    if (answer == QMessageBox::Cancel || box.clickedButton() == box.button(QMessageBox::Cancel))
        return;
    if (destroying || DataSet() != ds)
        return;
    CloseEditor();
    ds->Delete();
}

void TDBGrid::Private::EnterKey()
{
    if (editorOpen) {
        WriteEditor();
        CloseEditor();
    } else if (!OpenEditor()) {
        QApplication::beep();
    }
}

void TDBGrid::Private::EscapeKey()
{
    TDataSet *ds = DataSet();
    if (editorOpen && editorModified) {
        editorModified = false;
        ReloadEditor();
    } else if (ds) {
        ds->Cancel();
    }
    CloseEditor();
}

void TDBGrid::Private::TypeKey(QKeyEvent *e)
{
    if (!editorOpen && !OpenEditor()) {
        QApplication::beep();
        return;
    }
    EditorKey(e);
}

void TDBGrid::Private::KeyDown(QKeyEvent *e)
{
    TDataSet *ds = DataSet();
    if (!ds)
        return;
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const bool alt = mods & Qt::AltModifier;
    const int bottom = std::min(topRow + FullRows(), RowCount()) - 1;
    switch (e->key()) {
    case Qt::Key_Up:
        ctrl ? MoveToRow(topRow) : Up();
        break;
    case Qt::Key_Down:
        ctrl ? MoveToRow(bottom) : Down();
        break;
    case Qt::Key_PageUp:
        MoveToRow(ctrl ? topRow : CurrentRow() - FullRows());
        break;
    case Qt::Key_PageDown:
        MoveToRow(ctrl ? bottom : CurrentRow() + FullRows());
        break;
    case Qt::Key_Left:
        SelectColumn(ctrl ? FirstShown() : NextShown(selected, -1));
        break;
    case Qt::Key_Right:
        SelectColumn(ctrl ? LastShown() : NextShown(selected, 1));
        break;
    case Qt::Key_Home:
        if (ctrl) {
            CommitEditor();
            ds->First();
        } else {
            SelectColumn(FirstShown());
        }
        break;
    case Qt::Key_End:
        if (ctrl) {
            CommitEditor();
            ds->Last();
        } else {
            SelectColumn(LastShown());
        }
        break;
    case Qt::Key_Tab:
        if (!alt && !ctrl)
            TabKey(shift);
        break;
    case Qt::Key_Backtab:
        if (!alt && !ctrl)
            TabKey(true);
        break;
    case Qt::Key_Insert:
        if (!shift && !ctrl && !alt)
            InsertKey();
        break;
    case Qt::Key_Delete:
        if (ctrl && !shift && !alt)
            DeleteKey();
        break;
    case Qt::Key_F2:
        if (!OpenEditor())
            QApplication::beep();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        EnterKey();
        break;
    case Qt::Key_Escape:
        EscapeKey();
        break;
    default:
        if (e->key() == Qt::Key_Backspace
            || (!ctrl && !alt && !e->text().isEmpty() && e->text().at(0).isPrint()))
            TypeKey(e);
        break;
    }
}

// ------------------------------------------------------- mouse and focus

void TDBGrid::Private::MousePress(QMouseEvent *e)
{
    const bool hadFocus = Focused();
    if (!widget->hasFocus() && !(editor->isVisible() && editor->hasFocus()))
        widget->setFocus(Qt::MouseFocusReason);
    if (e->button() != Qt::LeftButton)
        return;
    leftPressed = true;
    q->SetCapture();
    const int x = e->position().toPoint().x();
    const int y = e->position().toPoint().y();
    const QRect data = DataRect();
    if (!data.contains(x, y))
        return;

    if (y <= kFrame + TitleHeight()) {
        if (x < ColumnsLeft())
            return;
        const int sizing = SizingColumnAt(x, y);
        if (sizing >= 0) {
            CommitEditor();
            drag = Drag::Resize;
            dragColumn = columns->Items(sizing);
            pressX = x;
            sizingX = ColumnX(sizing) + ColumnWidth(sizing);
            widget->update();
            return;
        }
        const int col = ColumnAt(x);
        if (col >= 0) {
            drag = Drag::Move;
            dragColumn = columns->Items(col);
            moveTo = col;
            pressX = x;
        }
        return;
    }

    const int visibleRow = (y - RowsTop()) / (RowHeight() + kLine);
    const int row = topRow + visibleRow;
    if (row >= RowCount() || !DataSet())
        return;
    if (x < ColumnsLeft()) {
        MoveToRow(row);
        return;
    }
    const int col = ColumnAt(x);
    if (col < 0)
        return;
    if (hadFocus && row == CurrentRow() && col == selected && !editorOpen) {
        if (!OpenEditor())
            QApplication::beep();
        return;
    }
    MoveToRow(row);
    SelectColumn(col);
}

void TDBGrid::Private::MouseMove(QMouseEvent *e)
{
    const int x = e->position().toPoint().x();
    const int y = e->position().toPoint().y();
    if (drag == Drag::Resize) {
        sizingX = std::max(ColumnX(dragColumn->Index()), ColumnX(dragColumn->Index()) + dragColumn->Width() + (x - pressX));
        widget->update();
        return;
    }
    if (drag == Drag::Move) {
        const QRect data = DataRect();
        // Past the left or right edge the columns scroll sideways.
        if (x < ColumnsLeft() && leftCol > 0) {
            --leftCol;
            Layout();
        } else if (x > data.right() && leftCol < MaxLeftCol()) {
            ++leftCol;
            Layout();
        }
        const int clampedX = std::clamp(x, ColumnsLeft(), data.right());
        const int col = ColumnAt(clampedX);
        if (col >= 0)
            moveTo = col;
        widget->update();
        return;
    }
    if (!(e->buttons() & Qt::LeftButton)) {
        if (SizingColumnAt(x, y) >= 0)
            widget->setCursor(Qt::SplitHCursor);
        else
            widget->unsetCursor();
    }
}

void TDBGrid::Private::MouseRelease(QMouseEvent *e)
{
    const bool left = e->button() == Qt::LeftButton;
    const bool pressedHere = leftPressed;
    const QPoint pos = e->position().toPoint();
    // First what the press began: a resize or a move is applied.
    q->Guard([&] {
        if (!left)
            return;
        const Drag gesture = drag;
        TColumn *column = dragColumn;
        drag = Drag::None;
        dragColumn = nullptr;
        leftPressed = false;
        if (TControl::CaptureControl() == q)
            TControl::ReleaseCapture();
        if (gesture == Drag::Resize && column) {
            const int width = column->Width() + (pos.x() - pressX);
            if (width >= kMinColumnWidth && width != column->Width())
                column->SetWidth(width);
        } else if (gesture == Drag::Move && column && moveTo >= 0 && moveTo != column->Index()) {
            column->SetIndex(moveTo);
        }
        moveTo = -1;
        widget->update();
    });
    if (destroying)
        return;
    // Then the event, with the widths and order the gesture left.
    if (widget->rect().contains(pos) || (left && pressedHere)) {
        q->Guard([&] {
            if (q->OnMouseUp) {
                const TMouseButton button = left ? mbLeft : e->button() == Qt::RightButton ? mbRight : mbMiddle;
                q->OnMouseUp(q, button, ShiftFromQt(e->modifiers(), e->buttons()), pos.x(), pos.y());
            }
        });
    }
}

void TDBGrid::Private::Wheel(QWheelEvent *e)
{
    const int steps = e->angleDelta().y() / 120;
    if (steps != 0 && DataSet())
        MoveToRow(CurrentRow() - steps);
}

void TDBGrid::Private::FocusLost(Qt::FocusReason reason, QWidget *newFocus)
{
    if (destroying || newFocus == widget || (newFocus && newFocus == editor))
        return;
    // Another window becoming active takes no focus from the grid's own window.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return;
    TDataSet *ds = DataSet();
    if (!ds)
        return;
    bool ok = false;
    q->Guard([&] {
        if (UntouchedInsert()) {
            CloseEditor();
            ds->Cancel();
        } else {
            WriteEditor();
            CloseEditor();
        }
        ok = true;
    });
    if (!ok) {
        // The error has been reported; the focus goes back to the grid.
        QPointer<QWidget> target = editorOpen ? static_cast<QWidget *>(editor) : widget;
        QMetaObject::invokeMethod(
            widget, [target] {
                if (target)
                    target->setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
    }
}

// ------------------------------------------------- data link notifications

void TDBGrid::Private::OnActiveChanged()
{
    Bind();
    topRow = 0;
    if (!DataSet()) {
        editorOpen = false;
        editorModified = false;
        editorColumn = nullptr;
        if (editor->hasFocus())
            widget->setFocus(Qt::OtherFocusReason);
        editor->hide();
    }
    Layout();
}

void TDBGrid::Private::OnDataChanged()
{
    paintErrorReported = false;
    ReloadEditor();
    Layout();
}

void TDBGrid::Private::OnRecordChanged(TField *field)
{
    if (!field || field == EditorField())
        ReloadEditor();
    Layout();
}

void TDBGrid::Private::ColumnsChanged()
{
    if (destroying)
        return;
    if (selected >= columns->Count())
        selected = std::max(0, columns->Count() - 1);
    Layout();
}

// ---------------------------------------------------------- TColumn (API)

TColumn::TColumn(TDBGridColumns *collection)
    : d(std::make_unique<Private>())
{
    d->collection = collection;
}

TColumn::~TColumn() = default;

TDBGridColumns *TColumn::Collection() const { return d->collection; }
TDBGrid *TColumn::Grid() const { return d->collection->Grid(); }

int TColumn::Index() const
{
    const auto &items = d->collection->d->items;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].get() == this)
            return int(i);
    return -1;
}

void TColumn::SetIndex(int index)
{
    auto &items = d->collection->d->items;
    const int from = Index();
    index = std::clamp(index, 0, int(items.size()) - 1);
    if (from < 0 || from == index)
        return;
    TDBGrid::Private *g = Grid()->d.get();
    TColumn *selectedColumn = g->selected < int(items.size()) ? items[size_t(g->selected)].get() : nullptr;
    auto moved = std::move(items[size_t(from)]);
    items.erase(items.begin() + from);
    items.insert(items.begin() + index, std::move(moved));
    if (selectedColumn)
        g->selected = selectedColumn->Index();
    g->ColumnsChanged();
}

int TColumn::Width() const { return d->width.value_or(kDefaultColumnWidth); }

void TColumn::SetWidth(int width)
{
    d->width = width;
    Grid()->d->ColumnsChanged();
}

const QString &TColumn::FieldName() const { return d->fieldName; }

void TColumn::SetFieldName(const QString &fieldName)
{
    d->fieldName = fieldName;
    TDBGrid::Private *g = Grid()->d.get();
    TDataSet *ds = g->DataSet();
    d->field = ds ? ds->FindField(fieldName) : nullptr;
    g->ColumnsChanged();
}

TField *TColumn::Field() const
{
    return Grid()->d->DataSet() ? d->field : nullptr;
}

bool TColumn::Visible() const { return d->visible; }

void TColumn::SetVisible(bool visible)
{
    d->visible = visible;
    Grid()->d->ColumnsChanged();
}

bool TColumn::Expanded() const { return d->expanded; }
void TColumn::SetExpanded(bool expanded) { d->expanded = expanded; }

QString TColumn::TitleCaption() const
{
    if (TField *field = Field())
        return field->DisplayName();
    return d->fieldName;
}

// ---------------------------------------------------- TDBGridColumns (API)

TDBGridColumns::TDBGridColumns(TDBGrid *grid)
    : d(std::make_unique<Private>())
{
    d->grid = grid;
}

TDBGridColumns::~TDBGridColumns() = default;

TDBGrid *TDBGridColumns::Grid() const { return d->grid; }
int TDBGridColumns::Count() const { return int(d->items.size()); }

TColumn *TDBGridColumns::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EInvalidOperation(QStringLiteral("List index out of bounds (%1)").arg(index));
    return d->items[size_t(index)].get();
}

TColumn *TDBGridColumns::Add()
{
    d->items.push_back(std::unique_ptr<TColumn>(new TColumn(this)));
    d->grid->d->ColumnsChanged();
    return d->items.back().get();
}

void TDBGridColumns::Clear()
{
    TDBGrid::Private *g = d->grid->d.get();
    g->CloseEditor();
    d->items.clear();
    g->selected = 0;
    g->leftCol = 0;
    g->ColumnsChanged();
}

// ----------------------------------------------------------- TDBGrid (API)

TDBGrid::TDBGrid(TComponent *owner)
    : TWinControl(owner)
    , d(std::make_unique<Private>(this))
{
    d->columns.reset(new TDBGridColumns(this));
    d->link = std::make_unique<Private::Link>(d.get());
    d->widget = new Private::Widget(d.get());
    d->vbar = new QScrollBar(Qt::Vertical, d->widget);
    d->hbar = new QScrollBar(Qt::Horizontal, d->widget);
    d->vbar->setFocusPolicy(Qt::NoFocus);
    d->hbar->setFocusPolicy(Qt::NoFocus);
    d->vbar->setTracking(false);
    d->hbar->hide();
    d->editor = new Private::Editor(d.get(), d->widget);
    SetWidget(d->widget);
    SetTabStop(true);
    d->widget->setFocusPolicy(Qt::TabFocus);

    Private *g = d.get();
    // The vertical scroll bar moves the current record: its arrows by one
    // record, its page areas by the visible rows, its thumb on release.
    QObject::connect(d->vbar, &QAbstractSlider::actionTriggered, d->widget, [this, g](int action) {
        if (g->syncing || g->destroying)
            return;
        Guard([g, action] {
            const int cur = g->CurrentRow();
            switch (action) {
            case QAbstractSlider::SliderSingleStepAdd:
                g->MoveToRow(cur + 1);
                break;
            case QAbstractSlider::SliderSingleStepSub:
                g->MoveToRow(cur - 1);
                break;
            case QAbstractSlider::SliderPageStepAdd:
                g->MoveToRow(cur + g->FullRows());
                break;
            case QAbstractSlider::SliderPageStepSub:
                g->MoveToRow(cur - g->FullRows());
                break;
            case QAbstractSlider::SliderToMinimum:
                g->MoveToRow(0);
                break;
            case QAbstractSlider::SliderToMaximum:
                g->MoveToRow(g->RowCount() - 1);
                break;
            default:
                return; // the thumb moves the record on release only
            }
        });
        g->SyncScrollBars();
    });
    QObject::connect(d->vbar, &QAbstractSlider::sliderReleased, d->widget, [this, g] {
        if (g->syncing || g->destroying)
            return;
        Guard([g] { g->MoveToRow(g->vbar->sliderPosition()); });
        g->SyncScrollBars();
    });
    QObject::connect(d->hbar, &QAbstractSlider::valueChanged, d->widget, [this, g](int value) {
        if (g->syncing || g->destroying)
            return;
        Guard([g, value] {
            g->leftCol = value;
            g->Layout();
        });
    });

    d->FontsChanged();
}

TDBGrid::~TDBGrid()
{
    d->destroying = true;
    QObject::disconnect(d->vbar, nullptr, d->widget, nullptr);
    QObject::disconnect(d->hbar, nullptr, d->widget, nullptr);
    d->widget->g = nullptr;
    d->editor->g = nullptr;
    d->link->SetDataSource(nullptr);
    if (CaptureControl() == this)
        ReleaseCapture();
}

TDataSource *TDBGrid::DataSource() const { return d->link->DataSource(); }

void TDBGrid::SetDataSource(TDataSource *source)
{
    if (source == d->link->DataSource())
        return;
    d->CloseEditor();
    d->link->SetDataSource(source);
    d->Bind();
    d->topRow = 0;
    d->Layout();
}

TDBGridColumns *TDBGrid::Columns() const { return d->columns.get(); }

const TFontSpec &TDBGrid::TitleFont() const { return d->titleFontSpec; }

void TDBGrid::SetTitleFont(const TFontSpec &font)
{
    d->titleFontSpec = font;
    d->FontsChanged();
}

const TFontSpec &TDBGrid::Font() const { return d->fontSpec; }

void TDBGrid::SetFont(const TFontSpec &font)
{
    d->fontSpec = font;
    d->FontsChanged();
}

bool TDBGrid::ReadOnly() const { return d->readOnly; }

void TDBGrid::SetReadOnly(bool readOnly)
{
    d->readOnly = readOnly;
    d->widget->update();
}

int TDBGrid::SelectedIndex() const { return d->selected; }

void TDBGrid::SetSelectedIndex(int index)
{
    if (index < 0 || index >= d->columns->Count())
        return;
    d->SelectColumn(index);
}

bool TDBGrid::EditorMode() const { return d->editorOpen; }

void TDBGrid::SetEditorMode(bool open)
{
    if (open)
        d->OpenEditor();
    else
        d->CommitEditor();
}

int TDBGrid::LeftCol() const { return d->leftCol; }
int TDBGrid::VisibleRowCount() const { return d->FullRows(); }

void TDBGrid::CancelMode()
{
    d->drag = Private::Drag::None;
    d->dragColumn = nullptr;
    d->moveTo = -1;
    d->leftPressed = false;
    if (!d->destroying)
        d->widget->update();
    TWinControl::CancelMode();
}

void TDBGrid::ReadProperty(const QString &name, const TPropValue &value, TReader &reader)
{
    const auto invalid = [] { return EPropertyError(QStringLiteral("Invalid property value")); };
    if (name == u"DataSource") {
        if (value.kind != TPropValue::Ident)
            throw invalid();
        reader.Fixup(value.text, [this, invalid](TComponent *c) {
            auto *source = dynamic_cast<TDataSource *>(c);
            if (!source)
                throw invalid();
            SetDataSource(source);
        });
    } else if (name.startsWith(u"TitleFont.")) {
        TFontSpec font = d->titleFontSpec;
        if (!font.ReadProperty(name.mid(10), value))
            TWinControl::ReadProperty(name, value, reader);
        SetTitleFont(font);
    } else if (name.startsWith(u"Font.")) {
        TFontSpec font = d->fontSpec;
        if (!font.ReadProperty(name.mid(5), value))
            TWinControl::ReadProperty(name, value, reader);
        SetFont(font);
    } else if (name == u"ReadOnly") {
        SetReadOnly(value.AsBool());
    } else if (name == u"OnMouseUp") {
        if (value.kind != TPropValue::Ident)
            throw invalid();
        TMouseEvent handler = reader.Root() ? reader.Root()->FindMouseHandler(value.text) : TMouseEvent();
        if (!handler)
            throw invalid();
        OnMouseUp = std::move(handler);
    } else if (name == u"Columns") {
        if (value.kind != TPropValue::Collection)
            throw invalid();
        d->columns->Clear();
        for (const auto &item : value.items) {
            TColumn *column = d->columns->Add();
            for (const auto &[prop, v] : item) {
                if (prop == u"FieldName")
                    column->SetFieldName(v.AsString());
                else if (prop == u"Expanded")
                    column->SetExpanded(v.AsBool());
                else if (prop == u"Visible")
                    column->SetVisible(v.AsBool());
                else if (prop == u"Width")
                    column->SetWidth(v.AsInt());
                else
                    throw EPropertyError(QStringLiteral("Error reading %1.Columns: Property %2 does not exist").arg(Name(), prop));
            }
        }
    } else {
        TWinControl::ReadProperty(name, value, reader);
    }
}

void RegisterGridClasses()
{
    TReader::RegisterClass(QStringLiteral("TDBGrid"), [](TComponent *owner, TComponent *parent) -> TComponent * {
        auto *grid = new TDBGrid(owner);
        if (auto *p = dynamic_cast<TWinControl *>(parent))
            grid->SetParent(p);
        return grid;
    });
}
