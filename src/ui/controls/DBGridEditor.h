#pragma once

// The grid's cell editor: a line edit laid over the selected cell of the
// current record. Opened on a column, it shows the field's edit text (long
// text and byte data show only their kind and take no typing), takes at most
// the field's size, and counts as changed once typed into. Write puts the
// changed text into the field; Close hides it with the grid keeping the
// focus. The keys that move in the grid (rows, Tab, Enter, Escape, Insert,
// Ctrl+Delete, F2, and Left/Right/Home/End once the caret stands at the
// edge) go to the grid; a key that would change the text first asks the
// grid for edit state and is refused with a beep when it cannot be had or
// the field does not take the character.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>

class QFont;
class QKeyEvent;
class QWidget;
class TColumn;
class TDataSet;
class TField;
class CellEditorWidget;

class GridCellEditor : public QObject
{
public:
    // What the cell editor asks of its grid.
    class Host
    {
    public:
        virtual ~Host() = default;
        virtual TDataSet *EditDataSet() const = 0;
        virtual QWidget *GridWidget() const = 0;
        // Neither the grid nor its data link is read-only.
        virtual bool CanChangeCells() const = 0;
        // Asks for edit state; false refuses the change.
        virtual bool BeginEdit() = 0;
        virtual void GridKey(QKeyEvent *e) = 0;
        virtual void EditorFocusLost(Qt::FocusReason reason, QWidget *newFocus) = 0;
        virtual void Guarded(const std::function<void()> &f) = 0;
    };

    // The editor's widget is a hidden child of parent until opened.
    GridCellEditor(Host &host, QWidget *parent);
    ~GridCellEditor() override;

    bool IsOpen() const { return m_open; }
    bool Modified() const { return m_modified; }
    TColumn *Column() const { return m_column; }
    // The field the editor edits, or nullptr.
    TField *Field() const;
    // The editor's widget; null once Qt has deleted it with the grid.
    QWidget *Widget() const;
    bool HasFocus() const;

    void SetFont(const QFont &font);
    // Opens on the column's field with its text; the caller places it.
    void Open(TColumn *column);
    // Takes the focus with the whole text selected.
    void TakeFocus();
    // Writes the changed text into the field (in edit or insert state only).
    void Write();
    // Shows the field's value again when the text was not changed.
    void Reload();
    // Drops the typed change and shows the field's value again.
    void Restore();
    // Hides the editor, the grid keeping the focus.
    void Close();
    // Over cell (clipped to the data area), or hidden when it is empty.
    void Place(const QRect &cell);
    // A key pressed in the editor.
    void Key(QKeyEvent *e);

private:
    friend class CellEditorWidget;
    QString TextFor(TField *field) const;
    void ShowText(const QString &text);
    bool AcceptsEditKey(const QKeyEvent *e) const;
    void GiveFocusToGrid();

    Host &m_host;
    QPointer<CellEditorWidget> m_widget;
    TColumn *m_column = nullptr;
    bool m_open = false;
    bool m_modified = false;
};
