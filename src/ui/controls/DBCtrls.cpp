#include "DBCtrls.h"

#include "Dialogs.h"

#include "base/Exception.h"
#include "base/Reader.h"
#include "store/dataset/DB.h"
#include "store/picture/Graphics.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <cmath>

namespace {

// Line breaks. The field stores CR LF; the editor's document keeps each line
// as a block (and a soft line break as a line separator). A lone CR or LF in
// the field is a line break too.
bool IsDocumentBreak(QChar ch)
{
    return ch == QChar::ParagraphSeparator || ch == QChar::LineSeparator || ch == u'\n' || ch == u'\r';
}

QString StoredToEditor(const QString &stored)
{
    // Most texts have no line break: they are shown as they are, not copied.
    if (!stored.contains(u'\r'))
        return stored;
    QString text;
    text.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const QChar ch = stored.at(i);
        if (ch == u'\r') {
            if (i + 1 < stored.size() && stored.at(i + 1) == u'\n')
                ++i;
            text += u'\n';
        } else {
            text += ch;
        }
    }
    return text;
}

QString EditorToStored(const QString &raw)
{
    QString text;
    text.reserve(raw.size() + raw.size() / 16);
    for (const QChar ch : raw) {
        if (IsDocumentBreak(ch))
            text += QStringLiteral("\r\n");
        else
            text += ch;
    }
    return text;
}

// Length of a text as the field stores it: every line break counts twice.
qsizetype StoredLength(const QString &raw)
{
    qsizetype n = raw.size();
    for (const QChar ch : raw)
        if (IsDocumentBreak(ch))
            ++n;
    return n;
}

// The longest start of raw (with '\n' as its line break) whose stored form
// takes at most room characters; a line break is never split.
QString FitToRoom(const QString &raw, qsizetype room)
{
    qsizetype used = 0;
    qsizetype i = 0;
    for (; i < raw.size(); ++i) {
        const qsizetype w = IsDocumentBreak(raw.at(i)) ? 2 : 1;
        if (used + w > room)
            break;
        used += w;
    }
    // Keep a surrogate pair whole.
    if (i > 0 && i < raw.size() && raw.at(i - 1).isHighSurrogate())
        --i;
    return raw.left(i);
}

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

bool FocusReallyMoved(const QFocusEvent *e)
{
    // The window losing activation (a message box, another application)
    // or a popup menu opening is not leaving the control.
    return e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason;
}

void BindDataSource(const TPropValue &value, TReader &reader, const std::function<void(TDataSource *)> &apply)
{
    if (value.kind != TPropValue::Ident)
        throw EPropertyError(QStringLiteral("Invalid property value"));
    reader.Fixup(value.text, [apply](TComponent *c) {
        auto *source = dynamic_cast<TDataSource *>(c);
        if (!source)
            throw EPropertyError(QStringLiteral("Invalid property value"));
        apply(source);
    });
}

// What the editor widget asks of its control.
struct MemoEvents
{
    virtual ~MemoEvents() = default;
    virtual void Guarded(const std::function<void()> &f) = 0;
    virtual void KeyPress(QKeyEvent *e) = 0;
    virtual bool BeginEdit() = 0;
    virtual qsizetype Room() const = 0;
    virtual void Enter() = 0;
    virtual void Exit() = 0;
    virtual void ContextMenu(QContextMenuEvent *e) = 0;
    virtual void TextChanged() = 0;
    virtual void Flush() = 0;
};

// What the picture box widget asks of its control.
struct ImageEvents
{
    virtual ~ImageEvents() = default;
    virtual void Guarded(const std::function<void()> &f) = 0;
    virtual void Paint(QPainter &painter, const QRect &bounds, bool focused) = 0;
    virtual void KeyPress(QKeyEvent *e) = 0;
    virtual bool TabStop() const = 0;
    virtual void Click() = 0;
    virtual void Exit() = 0;
};

} // namespace

// =================================================================== TDBMemo

class MemoEditor;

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
    // Room left for typed text, in stored characters, after the current
    // selection is replaced; -1 when the field sets no limit.
    qsizetype Room() const override;

    void Guarded(const std::function<void()> &f) override { q->Guard(f); }
    void KeyPress(QKeyEvent *e) override;
    void Enter() override;
    void Exit() override;
    void ContextMenu(QContextMenuEvent *e) override;
    void TextChanged() override
    {
        if (!loading) {
            edited = true;
            link.SetModified();
        }
    }
};

class MemoEditor : public QPlainTextEdit
{
public:
    MemoEvents *p = nullptr;

    MemoEditor() = default;

    // Puts a pending text into the document once the events already
    // waiting have been handled, in the same pass of the event loop and
    // before the window's repaint (whose request waits at a lower
    // priority).
    void FlushLater()
    {
        if (flushPosted)
            return;
        flushPosted = true;
        QCoreApplication::postEvent(this, new QEvent(FlushEvent()));
    }

    void CallKeyPress(QKeyEvent *e) { QPlainTextEdit::keyPressEvent(e); }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override
    {
        if (p)
            p->Flush();
        return QPlainTextEdit::inputMethodQuery(query);
    }

protected:
    // Whatever reaches the editor or its viewport (a paint, a key, the
    // mouse, the focus) sees the current record's text.
    bool event(QEvent *e) override
    {
        if (e->type() == FlushEvent())
            flushPosted = false;
        if (p)
            p->Flush();
        return e->type() == FlushEvent() || QPlainTextEdit::event(e);
    }

    bool viewportEvent(QEvent *e) override
    {
        if (p)
            p->Flush();
        return QPlainTextEdit::viewportEvent(e);
    }

    void keyPressEvent(QKeyEvent *e) override
    {
        if (const int step = FocusStepKey(e)) {
            focusNextPrevChild(step > 0);
            return;
        }
        if (!p) {
            QPlainTextEdit::keyPressEvent(e);
            return;
        }
        e->accept();
        p->Guarded([&] { p->KeyPress(e); });
    }

    void inputMethodEvent(QInputMethodEvent *e) override
    {
        if (p && !e->commitString().isEmpty()) {
            bool take = false;
            p->Guarded([&] { take = p->BeginEdit(); });
            const qsizetype room = p->Room();
            if (!take || (room >= 0 && StoredLength(e->commitString()) > room)) {
                if (take)
                    QApplication::beep();
                e->setCommitString(QString());
            }
        }
        QPlainTextEdit::inputMethodEvent(e);
    }

    void insertFromMimeData(const QMimeData *source) override
    {
        if (!p || !source->hasText()) {
            QPlainTextEdit::insertFromMimeData(source);
            return;
        }
        // Pasted or dropped text: as much as the field takes; the rest is
        // refused with a beep, so nothing is dropped unseen later.
        QString text = StoredToEditor(source->text());
        const qsizetype room = p->Room();
        if (room >= 0 && StoredLength(text) > room) {
            text = FitToRoom(text, room);
            QApplication::beep();
        }
        if (!text.isEmpty()) {
            textCursor().insertText(text);
            ensureCursorVisible();
        }
    }

    void focusInEvent(QFocusEvent *e) override
    {
        QPlainTextEdit::focusInEvent(e);
        if (p && FocusReallyMoved(e))
            p->Guarded([&] { p->Enter(); });
    }

    void focusOutEvent(QFocusEvent *e) override
    {
        QPlainTextEdit::focusOutEvent(e);
        if (p && FocusReallyMoved(e))
            p->Guarded([&] { p->Exit(); });
    }

    void contextMenuEvent(QContextMenuEvent *e) override
    {
        if (!p) {
            QPlainTextEdit::contextMenuEvent(e);
            return;
        }
        p->Guarded([&] { p->ContextMenu(e); });
    }

private:
    static QEvent::Type FlushEvent()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

    bool flushPosted = false;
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
    SetWidget(editor);
    SetTabStop(true);
    editor->p = d.get();

    QObject::connect(editor->document(), &QTextDocument::contentsChange, editor,
                     [editor](int, int removed, int added) {
                         if (editor->p && (removed || added))
                             editor->p->TextChanged();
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

// ================================================================== TDBImage

class ImageBox;

struct TDBImage::Private final : ImageEvents
{
    TDBImage *q;
    TFieldDataLink link;
    TPicture picture;
    QPointer<ImageBox> box; // null once Qt has deleted it with its parent
    bool stretch = false;
    bool center = true;
    bool quickDraw = true;
    bool saving = false;  // the box is writing its own picture into the field
    // The field content the picture was last read from, while the box
    // shows what was read from it (no change since, and the read succeeded).
    QByteArray loadedContent;
    bool showsLoaded = false;

    Private(TDBImage *control)
        : q(control)
        , link(control)
    {
    }

    void LoadFromField();
    void WriteField();
    void Guarded(const std::function<void()> &f) override { q->Guard(f); }
    void Paint(QPainter &painter, const QRect &bounds, bool focused) override;
    void KeyPress(QKeyEvent *e) override;
    bool TabStop() const override { return q->TabStop(); }
    void Click() override
    {
        if (q->OnClick)
            q->OnClick(q);
    }
    void Exit() override;
};

class ImageBox : public QWidget
{
public:
    ImageEvents *p = nullptr;
    bool clickArmed = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (p)
            p->Guarded([&] { p->Paint(painter, rect(), hasFocus()); });
    }

    void keyPressEvent(QKeyEvent *e) override
    {
        if (const int step = FocusStepKey(e)) {
            focusNextPrevChild(step > 0);
            return;
        }
        if (!p) {
            QWidget::keyPressEvent(e);
            return;
        }
        p->Guarded([&] { p->KeyPress(e); });
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        if (!p || e->button() != Qt::LeftButton) {
            QWidget::mousePressEvent(e);
            return;
        }
        // A left press gives the box the focus; the click follows on the
        // release inside the box.
        if (p->TabStop())
            setFocus(Qt::MouseFocusReason);
        clickArmed = true;
    }

    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        // The first press and release already made the click.
        if (!p || e->button() != Qt::LeftButton) {
            QWidget::mouseDoubleClickEvent(e);
            return;
        }
        if (p->TabStop())
            setFocus(Qt::MouseFocusReason);
    }

    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (!p || e->button() != Qt::LeftButton) {
            QWidget::mouseReleaseEvent(e);
            return;
        }
        const bool click = clickArmed && rect().contains(e->position().toPoint());
        clickArmed = false;
        if (click)
            p->Guarded([this] { p->Click(); });
    }

    void focusInEvent(QFocusEvent *e) override
    {
        QWidget::focusInEvent(e);
        update();
    }

    void focusOutEvent(QFocusEvent *e) override
    {
        QWidget::focusOutEvent(e);
        update();
        if (p && FocusReallyMoved(e))
            p->Guarded([&] { p->Exit(); });
    }
};

void TDBImage::Private::LoadFromField()
{
    if (saving)
        return; // the field took the box's own picture
    // Loading never counts as a change, also when it fails: the box then
    // shows no picture and the field keeps its bytes.
    link.SetModified(false);
    TField *field = link.Field();
    const bool readable = field && field->IsBlob();
    const QByteArray content = readable ? field->AsBytes() : QByteArray();
    // The picture it shows already: nothing to read, nothing to repaint.
    if (showsLoaded && readable && content == loadedContent)
        return;
    showsLoaded = false;
    loadedContent = QByteArray();
    picture.SetGraphicSilently(nullptr);
    if (box)
        box->update();
    if (!readable)
        return;
    std::unique_ptr<TBitmap> bitmap = LoadPictureFromField(content);
    // Converted for the screen once, here, rather than at every paint.
    bitmap->DisplayImage();
    picture.SetGraphicSilently(std::move(bitmap));
    loadedContent = content;
    showsLoaded = true;
    link.SetModified(false);
}

void TDBImage::Private::WriteField()
{
    TField *field = link.Field();
    if (!field || !link.Modified())
        return;
    const QByteArray content = SavePictureToField(picture.Graphic());
    saving = true;
    try {
        field->SetAsBytes(content);
    } catch (...) {
        saving = false;
        throw;
    }
    saving = false;
    link.SetModified(false);
}

// On a screen of a fractional scale, a logical rectangle filled as it is
// leaves device pixels that its edges cut to the rasteriser; every part of
// the picture box is filled on its edges rounded to whole device pixels, so
// that the frame's lines, the area inside and the picture meet without gap
// or overlap.
static QRectF Snapped(const QRect &r, qreal scale)
{
    const auto snap = [scale](int v) { return std::floor(v * scale + 0.5) / scale; };
    return QRectF(QPointF(snap(r.left()), snap(r.top())), QPointF(snap(r.left() + r.width()), snap(r.top() + r.height())));
}

// A one-pixel line of rectangles just inside r: top, left, bottom, right,
// each in its own colour.
static void FillEdges(QPainter &painter, const QRect &r, qreal scale, const QColor &top, const QColor &left,
                      const QColor &bottom, const QColor &right)
{
    const int x = r.x(), y = r.y(), w = r.width(), h = r.height();
    painter.fillRect(Snapped(QRect(x, y, 1, h - 1), scale), left);
    painter.fillRect(Snapped(QRect(x, y, w - 1, 1), scale), top);
    painter.fillRect(Snapped(QRect(x, y + h - 1, w, 1), scale), bottom);
    painter.fillRect(Snapped(QRect(x + w - 1, y, 1, h), scale), right);
}

// The 2-pixel sunken frame of a window panel: dark over shadow at the top
// and left, light over midlight at the bottom and right.
static void DrawSunkenFrame(QPainter &painter, const QRect &r, const QPalette &pal, qreal scale)
{
    if (r.width() < 4 || r.height() < 4)
        return;
    const QColor dark = pal.dark().color(), light = pal.light().color();
    const QColor shadow = pal.shadow().color(), midlight = pal.midlight().color();
    FillEdges(painter, r, scale, dark, dark, light, light);
    FillEdges(painter, r.adjusted(1, 1, -1, -1), scale, shadow, shadow, midlight, midlight);
}

void TDBImage::Private::Paint(QPainter &painter, const QRect &bounds, bool focused)
{
    // A 2-pixel sunken frame; inside it the picture, or the background.
    const qreal scale = box->devicePixelRatioF();
    DrawSunkenFrame(painter, bounds, box->palette(), scale);
    const QRect client = bounds.adjusted(2, 2, -2, -2);
    if (client.isEmpty())
        return;
    const QRectF inside = Snapped(client, scale);
    painter.fillRect(inside, SystemColor(clWindow));
    if (const TGraphic *g = picture.Graphic(); g && !g->Empty()) {
        QRect target = client;
        if (!stretch) {
            target = QRect(client.topLeft(), QSize(g->Width(), g->Height()));
            if (center)
                target.moveCenter(client.center());
        }
        painter.save();
        painter.setClipRect(inside);
        g->Draw(painter, target);
        painter.restore();
    }
    if (focused) {
        const QColor frame = SystemColor(clWindowFrame);
        FillEdges(painter, client, scale, frame, frame, frame, frame);
    }
}

void TDBImage::Private::KeyPress(QKeyEvent *e)
{
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = (mods & Qt::ControlModifier) && !(mods & (Qt::AltModifier | Qt::MetaModifier));
    const bool shiftOnly = mods == Qt::ShiftModifier;
    switch (e->key()) {
    case Qt::Key_C:
        if (ctrl)
            return q->CopyToClipboard();
        break;
    case Qt::Key_X:
        if (ctrl)
            return q->CutToClipboard();
        break;
    case Qt::Key_V:
        if (ctrl)
            return q->PasteFromClipboard();
        break;
    case Qt::Key_Insert:
        if (shiftOnly)
            return q->PasteFromClipboard();
        if (mods == Qt::ControlModifier)
            return q->CopyToClipboard();
        break;
    case Qt::Key_Delete:
        if (shiftOnly)
            return q->CutToClipboard();
        break;
    case Qt::Key_Escape:
        // Back to the field's picture, dropping an unwritten change.
        link.Reset();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // The keyboard's click: the same import.
        if (mods == Qt::NoModifier)
            return Click();
        break;
    default:
        break;
    }
    e->ignore();
}

void TDBImage::Private::Exit()
{
    if (q->IsDestroying() || !link.Editing() || !link.Modified())
        return;
    try {
        link.UpdateRecord();
    } catch (...) {
        box->setFocus(Qt::OtherFocusReason);
        throw;
    }
}

TDBImage::TDBImage(TComponent *owner)
    : TWinControl(owner)
    , d(std::make_unique<Private>(this))
{
    auto *box = new ImageBox;
    d->box = box;
    box->setAttribute(Qt::WA_OpaquePaintEvent);
    SetWidget(box);
    SetTabStop(true);
    box->p = d.get();

    d->picture.OnChange = [this] {
        // Any change but the box's own load from the field.
        d->showsLoaded = false;
        d->link.SetModified();
        if (d->box)
            d->box->update();
    };
    d->link.OnDataChange = [this] { d->LoadFromField(); };
    d->link.OnEditingChange = [this] { d->link.SetModified(false); };
    d->link.OnUpdateData = [this] { d->WriteField(); };
    d->link.OnActiveChange = [this] {
        if (d->box)
            d->box->update();
    };
}

TDBImage::~TDBImage()
{
    if (d->box)
        d->box->p = nullptr;
    d->picture.OnChange = nullptr;
    try {
        d->link.SetDataSource(nullptr);
    } catch (...) {
        // Unbinding raises nothing; a destructor lets nothing through.
    }
}

TDataSource *TDBImage::DataSource() const { return d->link.DataSource(); }
void TDBImage::SetDataSource(TDataSource *source) { d->link.SetDataSource(source); }
QString TDBImage::DataField() const { return d->link.FieldName(); }
void TDBImage::SetDataField(const QString &fieldName) { d->link.SetFieldName(fieldName); }
TField *TDBImage::Field() const { return d->link.Field(); }
TPicture *TDBImage::Picture() const { return &d->picture; }
bool TDBImage::PictureChanged() const { return d->link.Modified(); }

bool TDBImage::Stretch() const { return d->stretch; }
void TDBImage::SetStretch(bool stretch)
{
    d->stretch = stretch;
    if (d->box)
        d->box->update();
}
bool TDBImage::Center() const { return d->center; }
void TDBImage::SetCenter(bool center)
{
    d->center = center;
    if (d->box)
        d->box->update();
}
bool TDBImage::QuickDraw() const { return d->quickDraw; }
void TDBImage::SetQuickDraw(bool quickDraw) { d->quickDraw = quickDraw; }

void TDBImage::CopyToClipboard()
{
    const TGraphic *g = d->picture.Graphic();
    if (!g || g->Empty())
        return;
    QImage image;
    if (const auto *bitmap = dynamic_cast<const TBitmap *>(g)) {
        image = bitmap->ToImage();
    } else if (g->Width() > 0 && g->Height() > 0) {
        image = QImage(g->Width(), g->Height(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        g->Draw(painter, image.rect());
    }
    if (!image.isNull())
        QGuiApplication::clipboard()->setImage(image);
}

void TDBImage::CutToClipboard()
{
    if (!d->link.CanModify() || !d->link.Edit())
        return;
    CopyToClipboard();
    d->picture.Clear();
}

void TDBImage::PasteFromClipboard()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasImage())
        return;
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull())
        return;
    if (!d->link.CanModify() || !d->link.Edit())
        return;
    d->picture.SetGraphic(TBitmap::FromImage(image));
}

void TDBImage::ReadProperty(const QString &name, const TPropValue &value, TReader &reader)
{
    if (name == u"DataField") {
        SetDataField(value.AsString());
    } else if (name == u"DataSource") {
        BindDataSource(value, reader, [this](TDataSource *s) { SetDataSource(s); });
    } else if (name == u"Stretch") {
        SetStretch(value.AsBool());
    } else if (name == u"Center") {
        SetCenter(value.AsBool());
    } else if (name == u"QuickDraw") {
        SetQuickDraw(value.AsBool());
    } else if (name == u"OnClick") {
        if (value.kind != TPropValue::Ident)
            throw EPropertyError(QStringLiteral("Invalid property value"));
        TNotifyEvent handler = reader.Root()->FindNotifyHandler(value.text);
        if (!handler)
            throw EPropertyError(QStringLiteral("Invalid property value: method %1 not found").arg(value.text));
        OnClick = std::move(handler);
    } else {
        TWinControl::ReadProperty(name, value, reader);
    }
}

// ============================================================== registration

void RegisterDBCtrlsClasses()
{
    auto placed = [](TControl *control, TComponent *parent) {
        if (auto *p = dynamic_cast<TWinControl *>(parent))
            control->SetParent(p);
        return control;
    };
    TReader::RegisterClass(QStringLiteral("TDBMemo"), [placed](TComponent *owner, TComponent *parent) -> TComponent * {
        return placed(new TDBMemo(owner), parent);
    });
    TReader::RegisterClass(QStringLiteral("TDBImage"), [placed](TComponent *owner, TComponent *parent) -> TComponent * {
        return placed(new TDBImage(owner), parent);
    });
    TReader::RegisterClass(QStringLiteral("TOpenDialog"), [](TComponent *owner, TComponent *) -> TComponent * {
        return new TOpenDialog(owner);
    });
}
