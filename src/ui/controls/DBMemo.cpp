// The data-aware text editor: a plain-text editor widget showing its field's
// text, and the control that puts the record into editing and writes the text.

#include "DBMemo.h"

#include "DBMemoEditor.h"
#include "DBMemoText.h"
#include "DataControls.h"

#include "base/Reader.h"
#include "store/dataset/DB.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

namespace {

bool IsTextField(const TField *field)
{
    switch (field->DataType()) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
        return true;
    default:
        return false;
    }
}

} // namespace

struct TDBMemo::Private final : MemoEvents
{
    TDBMemo *q;
    TFieldDataLink link;
    QPointer<MemoEditor> editor; // null once Qt has deleted it with its parent
    bool loading = false; // the text is being set from the field
    bool loaded = true;   // false while the field's text exceeds the capacity
    // The stored text the editor shows. While the editor is on screen and
    // not focused, a new text waits (pending) until the end of the pass of
    // the event loop, or until the editor is painted or used before that: a
    // run of moves within one pass lays out only the last record's text,
    // and only once.
    QString shown;
    bool pending = false;
    bool edited = false; // the document was changed other than by showing a text
    int editable = -1; // the read-only state last given to the editor (-1: none yet)

    Private(TDBMemo *control)
        : q(control)
        , link(control)
    {
    }

    QString StoredText() const;
    void SetEditorText(const QString &stored);
    // Puts a pending text into the editor's document.
    void Flush() override;
    void ShowFieldValue();
    void UpdateReadOnly();
    void WriteField();
    // Puts the record into editing before a change; false refuses the change.
    bool BeginEdit() override;
    qsizetype Room() const override;
    bool CanEdit() const override { return loaded && link.CanModify(); }

    void Guarded(const std::function<void()> &f) override { q->Guard(f); }
    void KeyPress(QKeyEvent *e) override;
    void Enter() override;
    void Exit() override;
    void ContextMenu(QContextMenuEvent *e) override;
    void TextChanged(int position, int added) override
    {
        if (!loading) {
            edited = true;
            link.SetModified();
            // Typed or pasted text may need shaping the record's text did not.
            if (editor)
                editor->TextAdded(position, added);
        }
    }
};

// A block of the length an editor shows keeps its shaped text from one
// layout to its painting; a longer one lets it go, as its memory would be
// many times the text's.
static void KeepShaped(const QTextBlock &block, qsizetype length)
{
    constexpr qsizetype kLongestKept = 1 << 14;
    block.layout()->setCacheEnabled(length <= kLongestKept);
}

QString TDBMemo::Private::StoredText() const
{
    if (!editor)
        return QString();
    const_cast<Private *>(this)->Flush();
    return EditorToStored(editor->document()->toRawText());
}

void TDBMemo::Private::SetEditorText(const QString &stored)
{
    if (!editor)
        return;
    // A text the editor shows (or is about to show) already is no work;
    // typing since it was shown makes the document differ from it.
    if (stored == shown && !edited)
        return;
    shown = stored;
    pending = true;
    if (editor->isVisible() && !editor->hasFocus())
        editor->FlushLater();
    else
        Flush();
}

void TDBMemo::Private::Flush()
{
    if (!pending || !editor)
        return;
    pending = false;
    loading = true;
    // The new text replaces the old within the document, as one edit
    // (setPlainText would make every block anew, and the plain-text layout
    // then lays a one-block text out twice). The blocks on show are laid
    // out here, now, not at the next paint, and keep their shaped text, so
    // that placing the caret and painting shape nothing again: the text is
    // shaped once. The replacement is no step to undo, and the previous
    // record's steps go.
    QTextDocument *document = editor->document();
    const QString text = StoredToEditor(shown);
    editor->ShapeFor(text);
    // The first block stays through the edit and may be laid out as it ends;
    // its new text is at most all of the text.
    KeepShaped(document->firstBlock(), text.size());
    // With the caret at the start, the old first character stays while the
    // new text goes in behind it: text put in where a cursor stands moves
    // that cursor along, so the caret would end up behind the new text and
    // have to be put back (which finds its place on screen once more).
    const bool caretStays = [&] {
        const QTextCursor caret = editor->textCursor();
        return caret.position() == 0 && caret.anchor() == 0 && document->characterCount() > 1;
    }();
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    {
        // Within one edit no step lays the text out.
        QTextCursor edit(document);
        edit.beginEditBlock();
        if (caretStays) {
            edit.setPosition(1);
            edit.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            edit.insertText(text);
            edit.setPosition(0);
            edit.setPosition(1, QTextCursor::KeepAnchor);
            edit.removeSelectedText();
        } else {
            edit.select(QTextCursor::Document);
            edit.insertText(text);
        }
        edit.endEditBlock();
    }
    document->setUndoRedoEnabled(undo);
    QAbstractTextDocumentLayout *layout = document->documentLayout();
    const qreal room = editor->viewport()->height();
    qreal height = 0;
    for (QTextBlock block = document->firstBlock(); block.isValid() && height < room; block = block.next()) {
        KeepShaped(block, block.length());
        height += layout->blockBoundingRect(block).height();
    }
    if (!caretStays)
        editor->setTextCursor(QTextCursor(document));
    Q_ASSERT(editor->textCursor().position() == 0 && !editor->textCursor().hasSelection());
    edited = false;
    editor->verticalScrollBar()->setValue(0);
    editor->horizontalScrollBar()->setValue(0);
    loading = false;
}

void TDBMemo::Private::ShowFieldValue()
{
    if (!editor)
        return;
    TField *field = link.Field();
    QString stored;
    bool fits = true;
    if (field) {
        if (field->IsBlob()) {
            stored = field->AsString();
            fits = stored.size() <= TDBMemo::MemoCapacity;
        } else if (editor->hasFocus() && link.CanModify()) {
            stored = field->Text();
        } else {
            stored = field->DisplayText();
        }
    }
    loaded = fits;
    SetEditorText(fits ? stored : QStringLiteral("(%1)").arg(QStringLiteral("Text exceeds memo capacity")));
    UpdateReadOnly();
}

void TDBMemo::Private::UpdateReadOnly()
{
    if (!editor)
        return;
    const bool editable = loaded && link.Editing() && link.CanModify();
    if (int(editable) == this->editable)
        return;
    this->editable = int(editable);
    editor->setReadOnly(!editable);
    // Read-only still lets the keyboard move the caret and select.
    if (!editable)
        editor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void TDBMemo::Private::WriteField()
{
    TField *field = link.Field();
    if (!field || !loaded || !link.Modified())
        return;
    field->SetAsString(StoredText());
}

bool TDBMemo::Private::BeginEdit()
{
    // A field that cannot change refuses the key, as a read-only editor does.
    if (!loaded || !link.CanModify()) {
        QApplication::beep();
        return false;
    }
    if (!link.Edit())
        return false;
    UpdateReadOnly();
    return link.CanModify() && editor && !editor->isReadOnly();
}

qsizetype TDBMemo::Private::Room() const
{
    TField *field = link.Field();
    if (!editor || !field || !IsTextField(field) || field->Size() <= 0)
        return -1;
    const QString raw = editor->document()->toRawText();
    const QString selected = editor->textCursor().selectedText();
    return std::max<qsizetype>(0, field->Size() - (StoredLength(raw) - StoredLength(selected)));
}

void TDBMemo::Private::KeyPress(QKeyEvent *e)
{
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    const int key = e->key();

    if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
        // Back to the field's value, in this editor only.
        link.Reset();
        return;
    }

    const bool ctrlOnly = mods == Qt::ControlModifier;
    const bool lineBreak = key == Qt::Key_Return || key == Qt::Key_Enter || (ctrlOnly && key == Qt::Key_J);
    const bool changes = lineBreak || key == Qt::Key_Backspace || key == Qt::Key_Delete
        || e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) || e->matches(QKeySequence::Undo)
        || (ctrlOnly && (key == Qt::Key_V || key == Qt::Key_X));
    const QString text = e->text();
    const bool printable = !text.isEmpty() && text.at(0).isPrint()
        && !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));

    if (!changes && !printable) {
        editor->CallKeyPress(e);
        return;
    }
    if (!BeginEdit())
        return;

    if (lineBreak || printable) {
        const qsizetype room = Room();
        const qsizetype width = lineBreak ? 2 : text.size();
        if (room >= 0 && width > room) {
            QApplication::beep();
            return;
        }
    }
    if (lineBreak) {
        // Ctrl+J breaks the line like Enter.
        editor->textCursor().insertBlock();
        editor->ensureCursorVisible();
        return;
    }
    editor->CallKeyPress(e);
}

void TDBMemo::Private::Enter()
{
    // A field other than long text shows its edit text while focused.
    TField *field = link.Field();
    if (field && !field->IsBlob() && !link.Modified())
        ShowFieldValue();
}

void TDBMemo::Private::Exit()
{
    if (q->IsDestroying())
        return;
    try {
        link.UpdateRecord();
    } catch (...) {
        editor->setFocus(Qt::OtherFocusReason);
        throw;
    }
    TField *field = link.Field();
    if (field && !field->IsBlob() && !link.Modified())
        ShowFieldValue();
}

void TDBMemo::Private::ContextMenu(QContextMenuEvent *e)
{
    TField *field = link.Field();
    const bool canChange = loaded && field && link.CanModify();
    const bool hasSelection = editor->textCursor().hasSelection();
    const QMimeData *clip = QGuiApplication::clipboard()->mimeData();

    QMenu menu(editor);
    QAction *undo = menu.addAction(QStringLiteral("&Undo"));
    undo->setEnabled(canChange && editor->document()->isUndoAvailable());
    menu.addSeparator();
    QAction *cut = menu.addAction(QStringLiteral("Cu&t"));
    cut->setEnabled(canChange && hasSelection);
    QAction *copy = menu.addAction(QStringLiteral("&Copy"));
    copy->setEnabled(hasSelection);
    QAction *paste = menu.addAction(QStringLiteral("&Paste"));
    paste->setEnabled(canChange && clip && clip->hasText());
    QAction *del = menu.addAction(QStringLiteral("&Delete"));
    del->setEnabled(canChange && hasSelection);
    menu.addSeparator();
    QAction *selectAll = menu.addAction(QStringLiteral("Select &All"));
    selectAll->setEnabled(!editor->document()->isEmpty());

    QAction *chosen = menu.exec(e->globalPos());
    if (!chosen)
        return;
    if (chosen == copy) {
        editor->copy();
    } else if (chosen == selectAll) {
        editor->selectAll();
    } else if (BeginEdit()) {
        if (chosen == undo)
            editor->undo();
        else if (chosen == cut)
            editor->cut();
        else if (chosen == paste)
            editor->paste();
        else if (chosen == del)
            editor->textCursor().removeSelectedText();
    }
}

TDBMemo::TDBMemo(TComponent *owner)
    : TWinControl(owner)
    , d(std::make_unique<Private>(this))
{
    auto *editor = new MemoEditor;
    d->editor = editor;
    editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    editor->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    editor->setTabChangesFocus(true);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    editor->setLineWidth(2);
    editor->document()->setDocumentMargin(1);
    QPalette pal = editor->palette();
    pal.setColor(QPalette::Base, SystemColor(clWindow));
    pal.setColor(QPalette::Text, SystemColor(clWindowText));
    editor->setPalette(pal);
    editor->setReadOnly(true);
    editor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    InstallMemoAccessibility();
    SetWidget(editor);
    SetTabStop(true);
    editor->p = d.get();

    QObject::connect(editor->document(), &QTextDocument::contentsChange, editor,
                     [editor](int position, int removed, int added) {
                         if (editor->p && (removed || added))
                             editor->p->TextChanged(position, added);
                     });

    d->link.OnDataChange = [this] { d->ShowFieldValue(); };
    d->link.OnEditingChange = [this] { d->UpdateReadOnly(); };
    d->link.OnUpdateData = [this] { d->WriteField(); };
    d->link.OnActiveChange = [this] { d->UpdateReadOnly(); };
}

TDBMemo::~TDBMemo()
{
    // The widget outlives this part of the control: it must not call back.
    if (d->editor)
        d->editor->p = nullptr;
    try {
        d->link.SetDataSource(nullptr);
    } catch (...) {
        // Unbinding raises nothing; a destructor lets nothing through.
    }
}

TDataSource *TDBMemo::DataSource() const { return d->link.DataSource(); }
void TDBMemo::SetDataSource(TDataSource *source) { d->link.SetDataSource(source); }
QString TDBMemo::DataField() const { return d->link.FieldName(); }
void TDBMemo::SetDataField(const QString &fieldName) { d->link.SetFieldName(fieldName); }
TField *TDBMemo::Field() const { return d->link.Field(); }
QString TDBMemo::Text() const { return d->StoredText(); }
bool TDBMemo::Modified() const { return d->link.Modified(); }

void TDBMemo::ReadProperty(const QString &name, const TPropValue &value, TReader &reader)
{
    if (name == u"DataField")
        SetDataField(value.AsString());
    else if (name == u"DataSource")
        BindDataSource(value, reader, [this](TDataSource *s) { SetDataSource(s); });
    else
        TWinControl::ReadProperty(name, value, reader);
}
