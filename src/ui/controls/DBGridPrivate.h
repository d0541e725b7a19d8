#pragma once

// Inside the grid (for its own sources only): the private state of TDBGrid,
// its columns and its data link, and the narrow interface its widget calls.

#include "DBGrid.h"
#include "DBGridEditor.h"
#include "DBGridKeys.h"
#include "DBGridLayout.h"
#include "DBGridTitle.h"

#include "store/dataset/DB.h"

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QScrollBar>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class GridAccessible;
class QKeyEvent;
class QMouseEvent;
class QPainter;
class QWheelEvent;

// What the grid's widget asks of its grid. A QObject, so that the widget
// holds it by QPointer and stops calling once the grid is gone.
class GridEvents : public QObject
{
public:
    virtual void Paint(QPainter &painter) = 0;
    virtual void Resized() = 0;
    virtual void KeyPress(QKeyEvent *e) = 0;
    virtual void MousePress(QMouseEvent *e) = 0;
    virtual void MouseMove(QMouseEvent *e) = 0;
    virtual void MouseRelease(QMouseEvent *e) = 0;
    virtual void Wheel(QWheelEvent *e) = 0;
    virtual void FocusLost(Qt::FocusReason reason, QWidget *newFocus) = 0;
    virtual void FocusGained() = 0;
};

// Installs the grid's accessible interface (DBGridAccessible.cpp) with Qt's
// accessibility; every grid does, the first one installs it.
void InstallGridAccessibility();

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

// The grid itself: its data link, the current place (selected column, first
// row and column shown), and the reactions of the widget, the title row and
// the cell editor, each a piece of its own.
struct TDBGrid::Private final : GridEvents, GridTitle::Host, GridCellEditor::Host
{
    class Link;

    explicit Private(TDBGrid *grid);
    ~Private() override;

    TDBGrid *q;
    std::unique_ptr<TDBGridColumns> columns;
    std::unique_ptr<Link> link;
    QPointer<QWidget> widget;
    QPointer<QScrollBar> vbar;
    QPointer<QScrollBar> hbar;
    std::unique_ptr<GridCellEditor> editor;
    GridTitle title{*this};

    TFontSpec titleFontSpec;
    TFontSpec fontSpec;
    QFont titleFont;
    QFont cellFont;
    int titleTextHeight = 13;
    int cellTextHeight = 13;
    bool readOnly = false;

    int selected = 0; // selected column
    int topRow = 0;   // view row shown first
    int leftCol = 0;  // column shown first after the indicator

    bool leftPressed = false;
    bool syncing = false;
    bool paintErrorReported = false;

    // -- assistive tools (DBGridAccessible.cpp): what they were last told
    enum class AccessibleChange { Moved, Edited, Refreshed };
    // Tells them of a move of the current cell or of the focus, of an edit
    // of the current record (field: the one changed, null for all), or of
    // a refresh of the rows; nothing while no tool listens.
    void NotifyAccessible(AccessibleChange change, TField *field = nullptr);
    GridAccessible *accessibleTable = nullptr; // the table once a tool asked for it
    int accessibleRow = -1;
    int accessibleColumn = -1;
    int accessibleRows = -1;
    bool accessibleFocused = false;

    // -- data
    TDataSet *DataSet() const;
    bool CanModifyTable() const;
    int RowCount() const;   // rows drawn: at least one, the blank row
    int CurrentRow() const; // the current record's view row, -1 when closed
    bool UntouchedInsert() const;
    void Bind();

    // -- layout
    GridLayout MakeLayout() const;
    void FontsChanged();
    void Relayout();
    void SyncScrollBars();
    void ScrollToColumn(int index);
    bool Focused() const;
    void PaintFailed(const Exception &error);

    // -- cell editor
    bool OpenEditor();
    void CommitEditor();
    void PlaceEditor();

    // -- moves
    void MoveToRow(int target);
    void SelectColumn(int index);
    bool IsTabStop(int index) const;
    GridPosition Position() const;
    void Go(const GridTarget &target);

    // -- editing keys
    void InsertKey();
    void DeleteKey();
    void EnterKey();
    void EscapeKey();
    void TypeKey(QKeyEvent *e);
    void KeyDown(QKeyEvent *e);

    // -- data link notifications
    void OnActiveChanged();
    void OnDataChanged();
    void OnRecordChanged(TField *field);
    void ColumnsChanged();

    // GridEvents: the widget
    void Paint(QPainter &painter) override;
    void Resized() override { q->Guard([this] { Relayout(); }); }
    void KeyPress(QKeyEvent *e) override { q->Guard([this, e] { KeyDown(e); }); }
    void MousePress(QMouseEvent *e) override;
    void MouseMove(QMouseEvent *e) override;
    void MouseRelease(QMouseEvent *e) override;
    void Wheel(QWheelEvent *e) override;
    void FocusLost(Qt::FocusReason reason, QWidget *newFocus) override;
    void FocusGained() override;
    bool EditsTheSameRecord(QWidget *newFocus) const;

    // GridTitle::Host: the title row
    GridLayout TitleLayout() const override { return MakeLayout(); }
    void ResizeBeginning() override { CommitEditor(); }
    void ColumnResized(int column, int width) override { columns->Items(column)->SetWidth(width); }
    void ColumnMoved(int from, int to) override { columns->Items(from)->SetIndex(to); }
    void ScrollColumns(int step) override
    {
        leftCol += step;
        Relayout();
    }
    void TitleChanged() override { widget->update(); }

    // GridCellEditor::Host: the cell editor
    TDataSet *EditDataSet() const override { return DataSet(); }
    QWidget *GridWidget() const override { return widget; }
    bool CanChangeCells() const override;
    bool BeginEdit() override;
    void GridKey(QKeyEvent *e) override { KeyDown(e); }
    void EditorFocusLost(Qt::FocusReason reason, QWidget *newFocus) override { FocusLost(reason, newFocus); }
    void Guarded(const std::function<void()> &f) override { q->Guard(f); }
};

class TDBGrid::Private::Link : public TDataLink
{
public:
    explicit Link(TDBGrid::Private *grid) : m_grid(grid) {}

protected:
    void ActiveChanged() override { m_grid->OnActiveChanged(); }
    void EditingChanged() override
    {
        m_grid->OnDataChanged();
        m_grid->NotifyAccessible(AccessibleChange::Refreshed);
    }
    void RecordChanged(TField *field) override { m_grid->OnRecordChanged(field); }
    void DataSetChanged() override
    {
        m_grid->OnDataChanged();
        m_grid->NotifyAccessible(AccessibleChange::Refreshed);
    }
    void DataSetScrolled(int) override { m_grid->OnDataChanged(); }
    void LayoutChanged() override
    {
        m_grid->Bind();
        m_grid->OnDataChanged();
        m_grid->NotifyAccessible(AccessibleChange::Refreshed);
    }
    // The update-record request: the cell editor's text goes into its field.
    void UpdateData() override { m_grid->editor->Write(); }
    // Before posting, cancelling or moving the grid finishes its cell editing.
    void CheckBrowseMode() override { m_grid->editor->Write(); }

private:
    TDBGrid::Private *m_grid;
};
