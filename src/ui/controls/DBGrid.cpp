// TDBGrid's public face: its columns, the control with its widget and
// scroll bars, its properties and its stored definition.

#include "DBGridPrivate.h"

#include "DataControls.h"

#include "base/Exception.h"
#include "base/Reader.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

namespace {

// Used while a column has no width of its own; a width that was set counts even if it is the same
// number.
constexpr int kDefaultColumnWidth = 64;

// The Qt side of the grid: it draws and decides nothing itself but passes its events to
// GridEvents. Overrides that do not call QWidget's version replace Qt's own handling of that
// event.
class DBGridWidget : public QWidget
{
public:
    explicit DBGridWidget(GridEvents *events) : p(events)
    {
        // Qt does not clear the background for such a widget, so Paint has to fill the whole area.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Moves arrive also with no button down.
        setMouseTracking(true);
        // The grid takes the focus itself on a press, so that it knows
        // whether the clicked cell was already the focused one.
        setFocusPolicy(Qt::TabFocus);
    }

    // Turns null by itself when the grid's private part is destroyed. That happens before
    // ~TControl deletes this widget, so events arriving in between must find the null and do
    // nothing.
    QPointer<GridEvents> p;

protected:
    bool event(QEvent *e) override
    {
        // Tab and Shift+Tab move between columns; they never leave the grid.
        // Ctrl+Tab and Ctrl+Shift+Tab do: to the next or previous control.
        if (p && e->type() == QEvent::KeyPress) {
            // Caught here because QWidget::event would use Tab to move the focus before
            // keyPressEvent saw it. The Ctrl combinations are tested first; otherwise they would
            // be taken as moves between columns. True tells Qt that the key is used up.
            auto *k = static_cast<QKeyEvent *>(e);
            if (const int step = FocusStepKey(k)) {
                focusNextPrevChild(step > 0);
                return true;
            }
            if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
                keyPressEvent(k);
                return true;
            }
        }
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent *) override
    {
        if (!p)
            return;
        QPainter painter(this);
        p->Paint(painter);
    }
    void resizeEvent(QResizeEvent *) override
    {
        if (p)
            p->Resized();
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (p)
            p->KeyPress(e);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        if (p)
            p->MousePress(e);
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (p)
            p->MouseMove(e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (p)
            p->MouseRelease(e);
    }
    void wheelEvent(QWheelEvent *e) override
    {
        if (p)
            p->Wheel(e);
    }
    void focusInEvent(QFocusEvent *e) override
    {
        QWidget::focusInEvent(e);
        if (p)
            p->FocusGained();
        update();
    }
    void focusOutEvent(QFocusEvent *e) override
    {
        QWidget::focusOutEvent(e);
        // By now focusWidget() is the widget that gets the focus, or null when none in the program
        // does, so FocusLost can tell where it went.
        if (p)
            p->FocusLost(e->reason(), QApplication::focusWidget());
        update();
    }
};

} // namespace

// ---------------------------------------------------------- TColumn (API)

TColumn::TColumn(TDBGridColumns *collection)
    : d(std::make_unique<Private>())
{
    d->collection = collection;
}

TColumn::~TColumn() = default;

TDBGridColumns *TColumn::Collection() const { return d->collection; }
TDBGrid *TColumn::Grid() const { return d->collection->Grid(); }

// Found by a search for the column's own address rather than stored, so it stays right when
// columns are moved or removed. -1 when the collection does not hold the column.
int TColumn::Index() const
{
    const auto &items = d->collection->d->items;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].get() == this)
            return int(i);
    return -1;
}

// Moves the column and keeps the same column selected, not the same number. With A, B, C, D and B
// selected (1), moving A to 2 gives B, C, A, D, and selected becomes 0.
void TColumn::SetIndex(int index)
{
    auto &items = d->collection->d->items;
    const int from = Index();
    // Positions out of range go to the nearest end: with four columns, 9 means 3.
    index = std::clamp(index, 0, int(items.size()) - 1);
    if (from < 0 || from == index)
        return;
    TDBGrid::Private *g = Grid()->d.get();
    // Remembered by address before the move. The columns stay where they are in memory, as only
    // the pointers to them change places.
    TColumn *selectedColumn = g->selected < int(items.size()) ? items[size_t(g->selected)].get() : nullptr;
    auto moved = std::move(items[size_t(from)]);
    items.erase(items.begin() + from);
    // The position counts in the list already shortened by one, so the column ends up exactly at
    // index.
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

// The field is looked up once and remembered. The name is kept even when no dataset or no such
// field is there, and TitleCaption then shows it in place of the field's display name.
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
    // The remembered pointer is handed out only while the grid has a dataset; without one it may
    // belong to fields that are gone.
    return Grid()->d->DataSet() ? d->field : nullptr;
}

bool TColumn::Visible() const { return d->visible; }

void TColumn::SetVisible(bool visible)
{
    d->visible = visible;
    Grid()->d->ColumnsChanged();
}

bool TColumn::Expanded() const { return d->expanded; }
// Only stored: unlike width and visibility, it calls for no new layout.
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
    // A bad index raises an error here, so callers get no null to test for.
    if (index < 0 || index >= Count())
        throw EInvalidOperation(QStringLiteral("List index out of bounds (%1)").arg(index));
    return d->items[size_t(index)].get();
}

// The collection owns the new column. The pointer returned stays good while more are added, since
// the list holds pointers, and ends with Clear.
TColumn *TDBGridColumns::Add()
{
    d->items.push_back(std::unique_ptr<TColumn>(new TColumn(this)));
    d->grid->d->ColumnsChanged();
    return d->items.back().get();
}

// The editor is closed first, while the column it stands in still exists. selected and leftCol go
// back to 0 before ColumnsChanged, which would otherwise run with numbers of columns that are
// gone.
void TDBGridColumns::Clear()
{
    TDBGrid::Private *g = d->grid->d.get();
    g->editor->Close();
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
    // The parts are built in the order of their needs: the scroll bars and the editor are given
    // the widget, and SetWidget then hands it to the control. The bars go with the widget when it
    // is deleted.
    Private *g = d.get();
    g->columns.reset(new TDBGridColumns(this));
    g->link = std::make_unique<Private::Link>(g);
    auto *widget = new DBGridWidget(g);
    g->widget = widget;
    g->vbar = new QScrollBar(Qt::Vertical, widget);
    g->hbar = new QScrollBar(Qt::Horizontal, widget);
    g->vbar->setFocusPolicy(Qt::NoFocus);
    g->hbar->setFocusPolicy(Qt::NoFocus);
    // While the thumb is dragged the bar's value stays as it is; sliderReleased then makes the one
    // move. The horizontal bar keeps tracking and scrolls during the drag.
    g->vbar->setTracking(false);
    g->hbar->hide();
    g->editor = std::make_unique<GridCellEditor>(*g, widget);
    InstallGridAccessibility();
    SetWidget(widget);
    SetTabStop(true);
    // SetTabStop has just set StrongFocus, by which Qt would focus the grid on a click before
    // MousePress runs, so this line must come after it.
    widget->setFocusPolicy(Qt::TabFocus);

    // The vertical scroll bar moves the current record: its arrows by one
    // record, its page areas by the visible rows, its thumb on release. The
    // connections end with the grid (their context).
    QObject::connect(g->vbar, &QAbstractSlider::actionTriggered, g, [this, g](int action) {
        if (g->syncing)
            return;
        Guard([g, action] {
            // Targets go to MoveToRow unchecked. With 10 full rows, a page down from row 25 asks
            // for 35 and a page up from row 3 asks for -7; with no rows, the end asks for -1.
            const int cur = g->CurrentRow();
            const int page = g->MakeLayout().FullRows();
            switch (action) {
            case QAbstractSlider::SliderSingleStepAdd:
                g->MoveToRow(cur + 1);
                break;
            case QAbstractSlider::SliderSingleStepSub:
                g->MoveToRow(cur - 1);
                break;
            case QAbstractSlider::SliderPageStepAdd:
                g->MoveToRow(cur + page);
                break;
            case QAbstractSlider::SliderPageStepSub:
                g->MoveToRow(cur - page);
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
        // Qt sends actionTriggered after moving the slider position but before taking it over as
        // the value. Syncing here, outside Guard's function, sets the bar by the grid again even
        // when the move raised an error.
        g->SyncScrollBars();
    });
    QObject::connect(g->vbar, &QAbstractSlider::sliderReleased, g, [this, g] {
        if (g->syncing)
            return;
        // The value is still the old one at this point, as tracking is off; sliderPosition is
        // where the thumb was let go.
        Guard([g] { g->MoveToRow(g->vbar->sliderPosition()); });
        g->SyncScrollBars();
    });
    QObject::connect(g->hbar, &QAbstractSlider::valueChanged, g, [this, g](int value) {
        if (g->syncing)
            return;
        Guard([g, value] {
            // The horizontal bar counts in columns, not pixels: its value is the first column
            // shown.
            g->leftCol = value;
            g->Relayout();
        });
    });

    // Runs last, when the widget, the bars and the editor are all there.
    g->FontsChanged();
}

// Nothing to undo by hand: the widgets hold the grid by QPointer, the
// connections and queued calls end with it.
TDBGrid::~TDBGrid()
{
    // ~TControl would drop the capture too, but only after the grid's private part is gone.
    if (CaptureControl() == this)
        ReleaseCapture();
}

TDataSource *TDBGrid::DataSource() const { return d->link->DataSource(); }

void TDBGrid::SetDataSource(TDataSource *source)
{
    // Setting the same source again leaves the editor and the scroll position alone.
    if (source == d->link->DataSource())
        return;
    // The editor is closed while the old source is still linked. Bind follows the change of
    // source, and the rows start from the top, since the old topRow meant rows of the other data.
    d->editor->Close();
    d->link->SetDataSource(source);
    d->Bind();
    d->topRow = 0;
    d->Relayout();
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
    // An index out of range is ignored, unlike TColumn::SetIndex, which takes the nearest one.
    if (index < 0 || index >= d->columns->Count())
        return;
    d->SelectColumn(index);
}

bool TDBGrid::EditorMode() const { return d->editor->IsOpen(); }

void TDBGrid::SetEditorMode(bool open)
{
    // Closing this way goes through CommitEditor, not through the editor's plain Close that Clear
    // and SetDataSource use.
    if (open)
        d->OpenEditor();
    else
        d->CommitEditor();
}

int TDBGrid::LeftCol() const { return d->leftCol; }
int TDBGrid::VisibleRowCount() const { return d->MakeLayout().FullRows(); }

// Ends the title's mode and the pressed state before the base class gives up the capture, so no
// half-done drag is left to go on with.
void TDBGrid::CancelMode()
{
    d->title.Cancel();
    d->leftPressed = false;
    d->widget->update();
    TWinControl::CancelMode();
}

void TDBGrid::ReadProperty(const QString &name, const TPropValue &value, TReader &reader)
{
    const auto invalid = [] { return EPropertyError(QStringLiteral("Invalid property value")); };
    if (name == u"DataSource") {
        BindDataSource(value, reader, [this](TDataSource *s) { SetDataSource(s); });
    } else if (name.startsWith(u"TitleFont.")) {
        // Works on a copy, so an error on the way leaves the grid's font as it was. mid(10) cuts
        // off "TitleFont.", as mid(5) does "Font." further down: "TitleFont.Height" is read as
        // "Height".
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
        // The stored value is a handler's name, looked up in the root of the definition. Without a
        // root, or with a name it does not know, the handler is empty, and loading fails here
        // rather than at the first click.
        TMouseEvent handler = reader.Root() ? reader.Root()->FindMouseHandler(value.text) : TMouseEvent();
        if (!handler)
            throw invalid();
        OnMouseUp = std::move(handler);
    } else if (name == u"Columns") {
        if (value.kind != TPropValue::Collection)
            throw invalid();
        // The stored list replaces the columns there were. Each item becomes a column first and
        // then gets its properties in stored order; an unknown one raises an error that names the
        // grid.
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
        // A parent that is no TWinControl leaves the grid without one, and its widget is then not
        // shown.
        if (auto *p = dynamic_cast<TWinControl *>(parent))
            grid->SetParent(p);
        return grid;
    });
}
