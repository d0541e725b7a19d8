// The grid's cell editor and its line edit.

#include "DBGridEditor.h"

#include "Controls.h"
#include "DBGrid.h"
#include "TextShaping.h"
#include "store/dataset/DB.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

// Edits one grid cell in a line edit laid over it. Open loads the field's text, typing raises a
// modified flag, Write hands the text to the field, and Close drops whatever was not written. Key
// presses go to GridCellEditor::Key, which returns the grid's keys to the host, asks for an edit
// before any key that changes text, and passes the rest to QLineEdit. While the flag is up, Reload
// leaves the text alone, so data notifications do not overwrite typing.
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

} // namespace

// The line edit; it reaches its editor only while the editor lives.
class CellEditorWidget : public QLineEdit
{
public:
    CellEditorWidget(GridCellEditor *editor, QWidget *parent) : QLineEdit(parent), p(editor)
    {
        setFrame(false);
        setFocusPolicy(Qt::ClickFocus);
        // The menu, drops and input methods would change the text without a key press, and so
        // without the checks in Key.
        setContextMenuPolicy(Qt::NoContextMenu);
        setAcceptDrops(false);
        setAttribute(Qt::WA_InputMethodEnabled, false);
        // textEdited comes from user edits and not from setText, so loading a text does not count
        // as a change.
        connect(this, &QLineEdit::textEdited, editor, [editor] { editor->m_modified = true; });
        hide();
    }

    QPointer<GridCellEditor> p;

    // Calls QLineEdit's own handler directly; going through keyPressEvent would lead back into Key
    // without end.
    void BaseKey(QKeyEvent *e) { QLineEdit::keyPressEvent(e); }

protected:
    bool event(QEvent *e) override
    {
        if (p && e->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(e);
            // Ctrl+Tab leaves as from the grid itself, in the grid's tab order.
            if (FocusStepKey(k)) {
                QWidget *grid = p->m_host.GridWidget();
                grid->setFocus(Qt::OtherFocusReason);
                return QCoreApplication::sendEvent(grid, k);
            }
            // Tab and Shift+Tab are the grid's, never a move of the focus.
            if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
                // QWidget's event handling would use these keys to move the focus before
                // keyPressEvent saw them, so they are passed on here.
                keyPressEvent(k);
                return true;
            }
        }
        if (p && e->type() == QEvent::ShortcutOverride) {
            // Keys the grid handles must reach keyPressEvent.
            auto *k = static_cast<QKeyEvent *>(e);
            if (k->key() == Qt::Key_Delete && (k->modifiers() & Qt::ControlModifier)) {
                // An accepted override makes Qt deliver the key as an ordinary press and not as a
                // shortcut.
                e->accept();
                return true;
            }
        }
        return QLineEdit::event(e);
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (p)
            p->m_host.Guarded([this, e] { p->Key(e); });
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
        if (p)
            p->m_host.GridWidget()->update();
    }
    void focusOutEvent(QFocusEvent *e) override
    {
        QLineEdit::focusOutEvent(e);
        if (!p)
            return;
        p->m_host.EditorFocusLost(e->reason(), QApplication::focusWidget());
        // Tested again because losing the focus can write data and run other code, during which
        // the editor may be destroyed.
        if (p)
            p->m_host.GridWidget()->update();
    }
};

GridCellEditor::GridCellEditor(Host &host, QWidget *parent)
    : m_host(host)
    , m_widget(new CellEditorWidget(this, parent))
{
}

GridCellEditor::~GridCellEditor() = default;

TField *GridCellEditor::Field() const { return m_column ? m_column->Field() : nullptr; }
QWidget *GridCellEditor::Widget() const { return m_widget; }
bool GridCellEditor::HasFocus() const { return m_widget && m_widget->isVisible() && m_widget->hasFocus(); }

void GridCellEditor::SetFont(const QFont &font)
{
    if (m_widget)
        m_widget->setFont(ShapingFont(font));
}

QString GridCellEditor::TextFor(TField *field) const
{
    TDataSet *ds = m_host.EditDataSet();
    // The blank row of an empty table has no record to read from.
    if (!field || !ds || ds->ViewCount() == 0)
        return QString();
    // Long text and byte data show only their kind; the rest its edit text.
    return field->IsBlob() ? field->DisplayText() : field->Text();
}

void GridCellEditor::Open(TColumn *column)
{
    TField *field = column->Field();
    Q_ASSERT(field);
    // Set before ShowText, which takes the length limit from this column's field. The widget is
    // not shown here; that is left to Place.
    m_column = column;
    m_modified = false;
    // Blob fields show only a description, which must not be typed over.
    m_widget->setReadOnly(field->IsBlob());
    ShowText(TextFor(field));
    m_widget->setAlignment(field->Alignment() == taRightJustify ? Qt::AlignRight : Qt::AlignLeft);
    m_open = true;
}

void GridCellEditor::TakeFocus()
{
    m_widget->setFocus(Qt::OtherFocusReason);
    m_widget->selectAll();
}

void GridCellEditor::GiveFocusToGrid()
{
    // The grid takes the focus before the editor goes, so that the focus
    // never leaves the grid on the way.
    if (m_widget->hasFocus())
        m_host.GridWidget()->setFocus(Qt::OtherFocusReason);
}

void GridCellEditor::Write()
{
    if (!m_open || !m_modified)
        return;
    TDataSet *ds = m_host.EditDataSet();
    TField *field = Field();
    // The record is no longer being edited, so there is nothing to write to; the typed text is
    // given up.
    if (!ds || !field || (ds->State() != dsEdit && ds->State() != dsInsert)) {
        m_modified = false;
        return;
    }
    // If the field refuses the text with an exception, the flag stays up and the typed text is
    // kept.
    field->SetText(m_widget->text());
    m_modified = false;
    // Shows the text as the field now gives it, which may differ from what was typed. It works
    // only once the flag is down.
    Reload();
}

void GridCellEditor::Reload()
{
    if (!m_open || m_modified)
        return;
    const QString text = TextFor(Field());
    // Setting an equal text would still move the caret and clear the selection and the undo
    // history.
    if (text != m_widget->text())
        ShowText(text);
}

void GridCellEditor::ShowText(const QString &text)
{
    // Typing stops at the field's size; a text that another program stored
    // longer is still shown (and so written back) whole.
    TField *field = Field();
    const int limit = field && IsSizedText(field) ? field->Size() : 32767;
    // The limit goes first, because setText cuts to it. For a field of size 10 holding 14
    // characters the limit becomes 14; for a shorter text it stays 10.
    m_widget->setMaxLength(std::max<int>(limit, int(text.size())));
    m_widget->setText(text);
}

void GridCellEditor::Restore()
{
    // Reload does nothing while the flag is up, so it is cleared first.
    m_modified = false;
    Reload();
}

void GridCellEditor::Close()
{
    if (!m_open)
        return;
    // The state is cleared before the focus moves: the move sends a focus-out event back through
    // the host, and a second Close from there returns at once.
    m_open = false;
    m_modified = false;
    m_column = nullptr;
    GiveFocusToGrid();
    m_widget->hide();
    m_host.GridWidget()->update();
}

void GridCellEditor::Place(const QRect &cell)
{
    if (!m_open) {
        m_widget->hide();
        return;
    }
    // Only hidden, not closed: the column and any typed text stay for when the cell comes back
    // into view.
    if (cell.isEmpty()) {
        // Scrolled out of sight: the grid keeps the focus meanwhile.
        GiveFocusToGrid();
        m_widget->hide();
        return;
    }
    m_widget->setGeometry(cell);
    m_widget->show();
}

bool GridCellEditor::AcceptsEditKey(const QKeyEvent *e) const
{
    TField *field = Field();
    if (!field || field->IsBlob() || !field->CanModify() || !m_host.CanChangeCells())
        return false;
    // Holds the characters the key would add. It stays empty for Backspace and Delete, which
    // therefore pass the check.
    QString text;
    if (e->matches(QKeySequence::Paste))
        text = QGuiApplication::clipboard()->text();
    else if (e->key() != Qt::Key_Backspace && e->key() != Qt::Key_Delete)
        text = e->text();
    // One invalid character refuses a whole paste; unprintable ones such as line breaks are not
    // tested.
    for (QChar ch : text)
        if (ch.isPrint() && !field->IsValidChar(ch))
            return false;
    return true;
}

void GridCellEditor::Key(QKeyEvent *e)
{
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const int key = e->key();
    QLineEdit *line = m_widget;
    const int pos = line->cursorPosition();
    const int len = line->text().length();
    // A fully selected text, as right after opening, counts as both start and end, so Left or
    // Right goes straight to the neighbouring cell. In an empty cell the caret is at both ends
    // anyway.
    const bool allSelected = line->hasSelectedText() && line->selectedText().length() == len;
    const bool atStart = (pos == 0 && !line->hasSelectedText()) || allSelected;
    const bool atEnd = (pos == len && !line->hasSelectedText()) || allSelected;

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
        // Shift+Insert and Ctrl+Insert stay with the line edit, where they paste and copy.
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
        toGrid = ctrl || (!shift && pos == 0 && !line->hasSelectedText());
        break;
    case Qt::Key_End:
        toGrid = ctrl || (!shift && pos == len && !line->hasSelectedText());
        break;
    default:
        break;
    }
    if (toGrid) {
        m_host.GridKey(e);
        return;
    }

    // Caret moves, selection and copying are not in this list, so they work in read-only cells and
    // do not start an edit.
    const bool modifying = e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut)
        || e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo)
        || e->matches(QKeySequence::DeleteStartOfWord) || e->matches(QKeySequence::DeleteEndOfWord)
        || e->matches(QKeySequence::DeleteEndOfLine) || e->matches(QKeySequence::DeleteCompleteLine)
        || key == Qt::Key_Backspace || key == Qt::Key_Delete
        || (!ctrl && !(mods & Qt::AltModifier) && !e->text().isEmpty() && e->text().at(0).isPrint());
    if (modifying) {
        // The character check comes first, so a refused key does not put the record into the edit
        // state.
        if (!AcceptsEditKey(e) || !m_host.BeginEdit()) {
            QApplication::beep();
            return;
        }
    }
    m_widget->BaseKey(e);
}
