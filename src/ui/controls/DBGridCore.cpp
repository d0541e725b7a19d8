// The grid's core: its data, layout, cell editing glue, moves, editing keys,
// mouse and focus, and what it does on each data link notification.

#include "DBGridPrivate.h"

#include "DBGridPaint.h"
#include "DBImage.h"
#include "DBMemo.h"
#include "DataControls.h"

#include "base/Exception.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QWheelEvent>
#include <algorithm>

namespace {

// Keeps the grid's state and turns keys, clicks and wheel steps into calls on the data set. Input
// is first reduced to a target row and column; a row move then writes the open cell editor, has
// the data set leave its record and steps to the target. Layouts are built on demand from the
// columns, fonts and scroll position, and Relayout applies them to the scroll bars and the editor.
// The data link notifications at the end rebind or reload as needed and finish in Relayout, so the
// display follows the data set whoever moved it.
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

TDBGrid::Private::Private(TDBGrid *grid)
    : q(grid)
{
}

// The widgets go later, with the control; the link leaves its data source
// without a word.
TDBGrid::Private::~Private() = default;

// ------------------------------------------------------------------- data

TDataSet *TDBGrid::Private::DataSet() const
{
    // Null stands for both no data set and an inactive link, so callers test the pointer alone.
    return link->Active() ? link->DataSet() : nullptr;
}

bool TDBGrid::Private::CanModifyTable() const
{
    TDataSet *ds = DataSet();
    return ds && ds->CanModify() && !readOnly && !link->ReadOnly();
}

// Looks only at the grid and the link, so it is true even with no open data set; the cell editor
// combines it with the field's own CanModify.
bool TDBGrid::Private::CanChangeCells() const { return !readOnly && !link->ReadOnly(); }

int TDBGrid::Private::RowCount() const
{
    TDataSet *ds = DataSet();
    // At least one row even when nothing is open or the table is empty: the blank row can still be
    // drawn and clicked.
    return ds ? std::max(1, ds->ViewCount()) : 1;
}

// Gives -1 with no open data set and 0 for an empty one; a negative view index is also raised to
// 0.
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
    // Text still in the cell editor has not reached the data set, so its Modified alone would miss
    // it and FocusLost would drop a record the user had begun to fill.
    return ds && ds->State() == dsInsert && !ds->Modified() && !editor->Modified();
}

void TDBGrid::Private::Bind()
{
    TDataSet *ds = DataSet();
    for (int i = 0; i < columns->Count(); ++i) {
        TColumn *c = columns->Items(i);
        // With the data set closed every pointer is cleared, so no column keeps a field of a data
        // set that is no longer active.
        c->d->field = ds ? ds->FindField(c->d->fieldName) : nullptr;
    }
}

// ----------------------------------------------------------------- layout

GridLayout TDBGrid::Private::MakeLayout() const
{
    // Hidden columns are passed too, with their flag, so that layout indexes equal column indexes.
    // The result is a snapshot: after a change to leftCol, a width or a font it must be made
    // again.
    std::vector<GridColumnExtent> extents;
    extents.reserve(size_t(columns->Count()));
    for (int i = 0; i < columns->Count(); ++i) {
        const TColumn *c = columns->Items(i);
        extents.push_back({c->Width(), c->Visible()});
    }
    return GridLayout(std::move(extents), leftCol, titleTextHeight, cellTextHeight, widget->size());
}

void TDBGrid::Private::FontsChanged()
{
    titleFont = titleFontSpec.ToQFont();
    cellFont = fontSpec.ToQFont();
    // The text heights feed every layout, so they are measured before Relayout runs.
    titleTextHeight = QFontMetrics(titleFont).height();
    cellTextHeight = QFontMetrics(cellFont).height();
    editor->SetFont(cellFont);
    Relayout();
}

void TDBGrid::Private::Relayout()
{
    const int w = widget->width();
    const int h = widget->height();
    const int frame = GridLayout::Frame;
    const int extent = GridLayout::ScrollBarExtent;
    // The need for the horizontal bar is settled first, because its height is taken off the
    // vertical bar. With a frame of 1, an extent of 16 and a height of 200, the vertical bar gets
    // 182 when both show and 198 otherwise.
    const bool needH = MakeLayout().HBarNeeded();
    hbar->setVisible(needH);
    const int hExtent = needH ? extent : 0;
    vbar->setGeometry(w - frame - extent, frame, extent, std::max(0, h - 2 * frame - hExtent));
    vbar->setVisible(true);
    if (needH)
        hbar->setGeometry(frame, h - frame - extent, std::max(0, w - 2 * frame - extent), extent);
    // When no bar is needed the first column comes back to the left edge; otherwise columns
    // scrolled off could not be reached with a bar.
    if (!needH)
        leftCol = 0;
    // Columns may have been removed since leftCol was set. The inner max keeps the upper bound at
    // 0 with no columns, as std::clamp needs its low bound not above its high one.
    leftCol = std::clamp(leftCol, 0, std::max(0, columns->Count() - 1));
    // A new layout is made here because leftCol may just have changed.
    topRow = MakeLayout().TopRowShowing(topRow, CurrentRow(), RowCount());
    SyncScrollBars();
    PlaceEditor();
    widget->update();
    NotifyAccessible(AccessibleChange::Moved);
}

void TDBGrid::Private::SyncScrollBars()
{
    const GridLayout layout = MakeLayout();
    // Setting ranges and values makes the bars emit their change signals; the flag is up meanwhile
    // to mark these as the grid's own changes and not the user's.
    syncing = true;
    TDataSet *ds = DataSet();
    const int count = ds ? ds->ViewCount() : 0;
    // The vertical bar counts records, not top rows: with 50 records it runs from 0 to 49 and its
    // value is the current record.
    vbar->setRange(0, std::max(0, count - 1));
    vbar->setPageStep(layout.FullRows());
    vbar->setSingleStep(1);
    vbar->setValue(std::max(0, ds ? ds->ViewIndex() : 0));
    vbar->setEnabled(ds && count > 1);
    // leftCol may lie beyond the layout's maximum; without it in the range the bar would clamp the
    // value set below and disagree with the grid.
    hbar->setRange(0, std::max(layout.MaxLeftCol(), leftCol));
    hbar->setSingleStep(1);
    hbar->setPageStep(1);
    hbar->setValue(leftCol);
    syncing = false;
}

// Changes leftCol only; the caller follows with Relayout to move the bars and the editor.
void TDBGrid::Private::ScrollToColumn(int index) { leftCol = MakeLayout().LeftColShowing(index); }

bool TDBGrid::Private::Focused() const { return widget->hasFocus() || editor->HasFocus(); }

void TDBGrid::Private::Paint(QPainter &painter)
{
    // Qt does not support exceptions passing through its event handling, so both kinds are caught
    // here and handed on as one type.
    try {
        const GridLayout layout = MakeLayout();
        GridPicture picture;
        picture.layout = &layout;
        picture.title = &title;
        picture.dataSet = DataSet();
        for (int i = 0; i < columns->Count(); ++i) {
            const TColumn *c = columns->Items(i);
            picture.columns.push_back({c->TitleCaption(), c->Field()});
        }
        picture.titleFont = titleFont;
        picture.cellFont = cellFont;
        picture.titleColor = SystemColor(titleFontSpec.color);
        picture.textColor = SystemColor(fontSpec.color);
        picture.topRow = topRow;
        picture.rowCount = RowCount();
        picture.currentRow = CurrentRow();
        picture.selected = selected;
        picture.focused = Focused();
        picture.editorOpen = editor->IsOpen();
        // isVisibleTo gives the bar's own state relative to the grid, even while the window itself
        // is hidden.
        picture.hbarShown = hbar->isVisibleTo(widget);
        PaintGrid(painter, picture);
    } catch (const Exception &e) {
        PaintFailed(e);
    } catch (const std::exception &e) {
        PaintFailed(ToException(e));
    }
}

// An error while drawing is reported once, after the paint, and not again
// until the data change: the error box would otherwise bring the next paint.
void TDBGrid::Private::PaintFailed(const Exception &error)
{
    if (paintErrorReported)
        return;
    paintErrorReported = true;
    // The caught exception ends with its handler while the queued call runs later, so the call
    // owns a copy. With this object as context, Qt drops the call if the object is destroyed
    // first.
    std::shared_ptr<Exception> copy(error.Clone());
    QMetaObject::invokeMethod(this, [this, copy] { q->HandleError(*copy); }, Qt::QueuedConnection);
}

// ------------------------------------------------------------ cell editor

bool TDBGrid::Private::OpenEditor()
{
    TDataSet *ds = DataSet();
    // A false result means the cell cannot be edited; the key and mouse handlers answer it with a
    // beep.
    if (!ds || selected < 0 || selected >= columns->Count())
        return false;
    TColumn *col = columns->Items(selected);
    if (!col->Field() || !col->Visible() || col->Width() <= 0)
        return false;
    // Opening the same column again would reload the text and lose what was typed.
    if (editor->IsOpen() && editor->Column() == col)
        return true;
    editor->Open(col);
    ScrollToColumn(selected);
    // Relayout places and shows the line edit, so it comes before the focus is taken.
    Relayout();
    editor->TakeFocus();
    return true;
}

void TDBGrid::Private::CommitEditor()
{
    // If the write throws, Close is not reached: the editor stays open with the typed text, and
    // the move that asked for the commit stops there.
    editor->Write();
    editor->Close();
}

void TDBGrid::Private::PlaceEditor()
{
    QRect cell;
    if (editor->IsOpen()) {
        const GridLayout layout = MakeLayout();
        const int col = editor->Column() ? editor->Column()->Index() : -1;
        // The layout counts rows from the top one shown: record 12 with topRow 10 is layout row 2.
        // A record above the top gives a negative row and leaves the rectangle empty, which hides
        // the editor without closing it.
        const int row = CurrentRow() - topRow;
        if (col >= 0 && row >= 0)
            cell = layout.CellRect(row, col).intersected(layout.DataRect());
    }
    editor->Place(cell);
}

bool TDBGrid::Private::BeginEdit()
{
    // An edit already under way is not requested twice; the result tells the cell editor whether
    // the key may change the text.
    if (link->Editing())
        return true;
    return link->Edit();
}

// ------------------------------------------------------------------ moves

void TDBGrid::Private::MoveToRow(int target)
{
    TDataSet *ds = DataSet();
    if (!ds || ds->ViewCount() == 0)
        return;
    // The position, state and count are taken before the commit, since leaving the record can
    // change all three.
    const int from = ds->ViewIndex();
    const bool inserting = ds->State() == dsInsert;
    const int countBefore = ds->ViewCount();
    CommitEditor();
    // Leaving the record: a pending change is written, an untouched new
    // record is dropped.
    ds->CheckBrowseMode();
    // Dropping the new record shifts those after it up by one. With a new record at 3 among 10 and
    // a target of 7, 9 records remain and the wanted one is now at 6.
    if (inserting && ds->ViewCount() < countBefore && target > from)
        --target;
    const int count = ds->ViewCount();
    if (count == 0)
        return;
    // Wheel steps can ask for rows before the first or past the last; they end at the nearest
    // record.
    target = std::clamp(target, 0, count - 1);
    // The index is read again because writing the record may have moved it. MoveBy takes a
    // distance: from 3 to 6 it is given 3.
    const int now = ds->ViewIndex();
    if (now >= 0 && target != now)
        ds->MoveBy(target - now);
}

void TDBGrid::Private::SelectColumn(int index)
{
    if (index < 0 || index >= columns->Count())
        return;
    // Choosing the column already selected leaves an open editor alone. For another column the
    // commit comes first, so a failed write keeps the old selection.
    if (index != selected)
        CommitEditor();
    selected = index;
    ScrollToColumn(index);
    Relayout();
}

bool TDBGrid::Private::IsTabStop(int index) const
{
    const TColumn *column = columns->Items(index);
    if (!column->Visible())
        return false;
    TField *field = column->d->field;
    // Without a bound field, or with a read-only field or grid, the column is no tab stop.
    return field && !field->ReadOnly() && !readOnly;
}

GridPosition TDBGrid::Private::Position() const
{
    const GridLayout layout = MakeLayout();
    TDataSet *ds = DataSet();
    GridPosition at;
    at.row = CurrentRow();
    // The true count, 0 for an empty table, unlike RowCount, which reports the blank row as 1.
    at.rowCount = ds ? ds->ViewCount() : 0;
    at.topRow = topRow;
    at.fullRows = layout.FullRows();
    at.column = selected;
    for (int i = 0; i < columns->Count(); ++i) {
        // A visible column of zero width counts as not shown, so that navigation can tell it from
        // one the user can see.
        at.shown.push_back(layout.Showing(i) && layout.ColumnWidth(i) > 0);
        at.tabStops.push_back(IsTabStop(i));
    }
    at.untouchedInsert = UntouchedInsert();
    at.canAppend = CanModifyTable();
    return at;
}

// One move: to the target's row (leaving the record as every move does),
// then to its column.
void TDBGrid::Private::Go(const GridTarget &target)
{
    TDataSet *ds = DataSet();
    if (!ds)
        return;
    switch (target.row) {
    case GridTarget::Row::Stay:
        break;
    case GridTarget::Row::To:
        MoveToRow(target.index);
        break;
    case GridTarget::Row::First:
        // First, Last and Append do not pass through MoveToRow, so each of them writes the open
        // editor itself before the data set leaves the record.
        CommitEditor();
        ds->First();
        break;
    case GridTarget::Row::Last:
        CommitEditor();
        ds->Last();
        break;
    case GridTarget::Row::Append:
        CommitEditor();
        ds->Append();
        break;
    }
    // A negative column keeps the selection. The column comes after the row, so an exception while
    // leaving the record also leaves the column unchanged.
    if (target.column >= 0)
        SelectColumn(target.column);
}

// ----------------------------------------------------------- editing keys

void TDBGrid::Private::InsertKey()
{
    TDataSet *ds = DataSet();
    if (!ds || !CanModifyTable())
        return;
    // The typed text belongs to the record being left, so it is written before Insert makes a new
    // one current.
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
    QPointer<Private> self(this);
    const int answer = box.exec();
    if (answer == QMessageBox::Cancel || box.clickedButton() == box.button(QMessageBox::Cancel))
        return;
    // The grid or its data set may have gone while the box was up.
    if (!self || DataSet() != ds)
        return;
    // Closed without a write: the text belongs to the record about to be deleted.
    editor->Close();
    ds->Delete();
}

void TDBGrid::Private::EnterKey()
{
    // Enter toggles the editor. Closing it writes the text to the field only; the record itself is
    // not posted here.
    if (editor->IsOpen())
        CommitEditor();
    else if (!OpenEditor())
        QApplication::beep();
}

void TDBGrid::Private::EscapeKey()
{
    TDataSet *ds = DataSet();
    // Escape works in two steps: with typed text pending it drops only that text and closes the
    // editor, and the next Escape cancels the record's changes.
    if (editor->IsOpen() && editor->Modified())
        editor->Restore();
    else if (ds)
        ds->Cancel();
    editor->Close();
}

void TDBGrid::Private::TypeKey(QKeyEvent *e)
{
    if (!editor->IsOpen() && !OpenEditor()) {
        QApplication::beep();
        return;
    }
    // A freshly opened editor has its whole text selected, so the first character typed replaces
    // the cell's content; in an editor already open the key acts at the caret.
    editor->Key(e);
}

void TDBGrid::Private::KeyDown(QKeyEvent *e)
{
    if (!DataSet())
        return;
    // Navigation has the first claim on a key; the switch below sees only what it did not turn
    // into a target.
    if (const std::optional<GridTarget> target = NavigationTarget(e->key(), e->modifiers(), Position())) {
        Go(*target);
        return;
    }
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const bool alt = mods & Qt::AltModifier;
    switch (e->key()) {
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
        // Backspace is named because its text is a control character and fails the printable test.
        // Ctrl and Alt combinations are kept out so that shortcuts do not open the editor.
        if (e->key() == Qt::Key_Backspace || (!ctrl && !alt && !e->text().isEmpty() && e->text().at(0).isPrint()))
            TypeKey(e);
        break;
    }
}

// ------------------------------------------------------- mouse and focus

void TDBGrid::Private::MousePress(QMouseEvent *e)
{
    q->Guard([this, e] {
        // Taken before the focus is set: the click that brings the focus to the grid may select a
        // cell but must not open its editor.
        const bool hadFocus = Focused();
        if (!Focused())
            widget->setFocus(Qt::MouseFocusReason);
        if (e->button() != Qt::LeftButton)
            return;
        leftPressed = true;
        // With the capture, the release reaches the grid even when the button comes up outside it.
        q->SetCapture();
        const QPoint pos = e->position().toPoint();
        const GridLayout layout = MakeLayout();
        if (!layout.DataRect().contains(pos))
            return;
        if (pos.y() <= GridLayout::Frame + layout.TitleHeight()) {
            title.Press(pos.x(), pos.y());
            return;
        }
        // RowAt counts from the top row shown. The check against RowCount lets the blank row of an
        // empty table through and stops clicks below the last record.
        const int row = topRow + layout.RowAt(pos.y());
        if (row >= RowCount() || !DataSet())
            return;
        // A click inside the current record leaves nothing: its pending
        // change stays pending (Escape can still cancel it).
        const bool otherRecord = row != CurrentRow();
        // Left of the columns a click chooses the record and keeps the selected column.
        if (pos.x() < layout.ColumnsLeft()) {
            if (otherRecord)
                MoveToRow(row);
            return;
        }
        const int col = layout.ColumnAt(pos.x());
        if (col < 0)
            return;
        // Only a click on the cell that was already current, with the focus already in the grid,
        // opens the editor.
        if (hadFocus && !otherRecord && col == selected && !editor->IsOpen()) {
            if (!OpenEditor())
                QApplication::beep();
            return;
        }
        if (otherRecord)
            MoveToRow(row);
        SelectColumn(col);
    });
}

void TDBGrid::Private::MouseMove(QMouseEvent *e)
{
    q->Guard([this, e] {
        const QPoint pos = e->position().toPoint();
        // A running title gesture takes every move, wherever the pointer is, so the sizing cursor
        // is not reconsidered until it ends.
        if (title.Current() != GridTitle::Gesture::None) {
            title.Drag(pos.x());
            return;
        }
        if (!(e->buttons() & Qt::LeftButton)) {
            if (MakeLayout().SizingColumnAt(pos.x(), pos.y()) >= 0)
                widget->setCursor(Qt::SplitHCursor);
            else
                widget->unsetCursor();
        }
    });
}

void TDBGrid::Private::MouseRelease(QMouseEvent *e)
{
    const bool left = e->button() == Qt::LeftButton;
    // Copied before the flag is reset below; it lets a release outside the grid still reach
    // OnMouseUp when the press began here.
    const bool pressedHere = leftPressed;
    const QPoint pos = e->position().toPoint();
    QPointer<Private> self(this);
    // First what the press began: a resize or a move is applied.
    q->Guard([&] {
        if (!left)
            return;
        leftPressed = false;
        if (TControl::CaptureControl() == q)
            TControl::ReleaseCapture();
        title.Release(pos.x());
    });
    // Null means the grid was destroyed while the gesture was applied; no member may be touched
    // after that.
    if (!self)
        return;
    // Then the event, with the widths and order the gesture left.
    if (widget->rect().contains(pos) || (left && pressedHere)) {
        q->Guard([&] {
            if (q->OnMouseUp) {
                const TMouseButton button = left ? mbLeft : e->button() == Qt::RightButton ? mbRight : mbMiddle;
                // Qt leaves the released button out of buttons(), so the shift state names only
                // those still held.
                q->OnMouseUp(q, button, ShiftFromQt(e->modifiers(), e->buttons()), pos.x(), pos.y());
            }
        });
    }
}

void TDBGrid::Private::Wheel(QWheelEvent *e)
{
    q->Guard([this, e] {
        // A wheel notch is 120 units: 240 gives two steps, and anything under 120 gives none.
        // Rolling up is positive, hence the subtraction that moves towards the first record.
        const int steps = e->angleDelta().y() / 120;
        if (steps != 0 && DataSet())
            MoveToRow(CurrentRow() - steps);
    });
}

// Whether the focus went to one of the window's own editors or its picture
// box bound to the grid's data source: that control edits the current
// record too, so a new record stays for it.
bool TDBGrid::Private::EditsTheSameRecord(QWidget *newFocus) const
{
    // Plain Qt widgets on the way up are skipped; the nearest ancestor that is a TControl decides.
    // With no new focus widget the answer is false.
    for (QWidget *w = newFocus; w; w = w->parentWidget()) {
        TControl *control = TControl::FromWidget(w);
        if (!control)
            continue;
        if (w->window() != widget->window())
            return false;
        TDataSource *source = nullptr;
        if (auto *memo = dynamic_cast<TDBMemo *>(control))
            source = memo->DataSource();
        else if (auto *image = dynamic_cast<TDBImage *>(control))
            source = image->DataSource();
        return source && source == link->DataSource();
    }
    return false;
}

void TDBGrid::Private::FocusLost(Qt::FocusReason reason, QWidget *newFocus)
{
    // Focus passing between the grid and its own line edit is no loss and must not commit
    // anything.
    if (newFocus == widget || (newFocus && newFocus == editor->Widget()))
        return;
    // Another window becoming active takes no focus from the grid's own window.
    if (!FocusReallyMoved(reason))
        return;
    TDataSet *ds = DataSet();
    if (!ds)
        return;
    bool ok = false;
    q->Guard([&] {
        if (UntouchedInsert() && !EditsTheSameRecord(newFocus)) {
            editor->Close();
            ds->Cancel();
        } else {
            CommitEditor();
        }
        // Reached only when nothing above threw, so a false value after Guard means the write or
        // the cancel failed.
        ok = true;
    });
    if (!ok) {
        // The error has been reported; the focus goes back to the grid.
        QPointer<QWidget> target = editor->IsOpen() ? editor->Widget() : widget.data();
        // Queued because the focus change is still being delivered. The guarded pointer covers a
        // widget destroyed before the call runs.
        QMetaObject::invokeMethod(
            this, [target] {
                if (target)
                    target->setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
    }
}

// The focus came to the grid: assistive tools hear of the current cell once
// Qt has told them of the grid itself.
void TDBGrid::Private::FocusGained()
{
    QMetaObject::invokeMethod(this, [this] { NotifyAccessible(AccessibleChange::Moved); }, Qt::QueuedConnection);
}

// ------------------------------------------------- data link notifications

void TDBGrid::Private::OnActiveChanged()
{
    // Fields are bound first, since the relayout and the paint after it use them.
    Bind();
    topRow = 0;
    if (!DataSet())
        editor->Close();
    Relayout();
    NotifyAccessible(AccessibleChange::Refreshed);
}

void TDBGrid::Private::OnDataChanged()
{
    paintErrorReported = false;
    // Reload leaves typed text that has not been written yet, so a notification does not wipe what
    // the user is entering.
    editor->Reload();
    Relayout();
}

void TDBGrid::Private::OnRecordChanged(TField *field)
{
    // A null field stands for the whole record; a change in another column's field does not touch
    // the editor.
    if (!field || field == editor->Field())
        editor->Reload();
    Relayout();
    NotifyAccessible(AccessibleChange::Edited, field);
}

void TDBGrid::Private::ColumnsChanged()
{
    // With column 4 selected and 3 columns left, the selection becomes 2. With none left it is 0,
    // which OpenEditor refuses.
    if (selected >= columns->Count())
        selected = std::max(0, columns->Count() - 1);
    Relayout();
}
