// The text editor's widget: what reaches it goes to its control.

#include "DBMemoEditor.h"

#include "Controls.h"
#include "DBMemoText.h"
#include "DataControls.h"
#include "TextShaping.h"

#include <QApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>

void MemoEditor::FlushLater()
{
    if (flushPosted)
        return;
    flushPosted = true;
    QCoreApplication::postEvent(this, new QEvent(FlushEvent()));
}

void MemoEditor::InsertFitted(const QString &stored)
{
    QString text = StoredToEditor(stored);
    const qsizetype room = p ? p->Room() : -1;
    if (room >= 0 && StoredLength(text) > room) {
        text = FitToRoom(text, room);
        QApplication::beep();
    }
    if (!text.isEmpty()) {
        textCursor().insertText(text);
        ensureCursorVisible();
    }
}

void MemoEditor::ShapeFor(QStringView text)
{
    const bool shape = TextNeedsShaping(text);
    if (shape == shaping)
        return;
    shaping = shape;
    ApplyShaping();
}

void MemoEditor::TextAdded(int position, int added)
{
    if (shaping || added <= 0)
        return;
    QTextCursor range(document());
    range.setPosition(position);
    range.setPosition(std::min(position + added, document()->characterCount() - 1), QTextCursor::KeepAnchor);
    if (!TextNeedsShaping(range.selectedText()))
        return;
    shaping = true;
    // Not within the document's own change.
    QMetaObject::invokeMethod(this, [this] { ApplyShaping(); }, Qt::QueuedConnection);
}

void MemoEditor::ApplyShaping()
{
    document()->setDefaultFont(shaping ? ShapingFont(font()) : font());
}

void MemoEditor::changeEvent(QEvent *e)
{
    // The editor gives its document its font anew; the shaping stays.
    QPlainTextEdit::changeEvent(e);
    if (e->type() == QEvent::FontChange && shaping)
        ApplyShaping();
}

QVariant MemoEditor::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (p)
        p->Flush();
    return QPlainTextEdit::inputMethodQuery(query);
}

// Whatever reaches the editor or its viewport (a paint, a key, the mouse, the
// focus) sees the current record's text.
bool MemoEditor::event(QEvent *e)
{
    if (e->type() == FlushEvent())
        flushPosted = false;
    if (p)
        p->Flush();
    return e->type() == FlushEvent() || QPlainTextEdit::event(e);
}

bool MemoEditor::viewportEvent(QEvent *e)
{
    if (p)
        p->Flush();
    return QPlainTextEdit::viewportEvent(e);
}

void MemoEditor::keyPressEvent(QKeyEvent *e)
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

void MemoEditor::inputMethodEvent(QInputMethodEvent *e)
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

void MemoEditor::insertFromMimeData(const QMimeData *source)
{
    if (!p || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    // Pasted or dropped text.
    InsertFitted(source->text());
}

void MemoEditor::focusInEvent(QFocusEvent *e)
{
    QPlainTextEdit::focusInEvent(e);
    if (p && FocusReallyMoved(e->reason()))
        p->Guarded([&] { p->Enter(); });
}

void MemoEditor::focusOutEvent(QFocusEvent *e)
{
    QPlainTextEdit::focusOutEvent(e);
    if (p && FocusReallyMoved(e->reason()))
        p->Guarded([&] { p->Exit(); });
}

void MemoEditor::contextMenuEvent(QContextMenuEvent *e)
{
    if (!p) {
        QPlainTextEdit::contextMenuEvent(e);
        return;
    }
    p->Guarded([&] { p->ContextMenu(e); });
}

QEvent::Type MemoEditor::FlushEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}
