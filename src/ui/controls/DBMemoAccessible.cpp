// The text editor's face to assistive tools: an editable text named by the
// field it edits, that says whether its text can be changed (not whether the
// record is in editing yet), and takes a tool's edit the way it takes a typed
// one: the record goes into editing first, and the field's room is kept.

#include "DBMemo.h"
#include "DBMemoEditor.h"

#include "store/dataset/DB.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

class MemoAccessible final : public QAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface
{
public:
    explicit MemoAccessible(MemoEditor *editor)
        : QAccessibleWidget(editor, QAccessible::EditableText)
    {
    }

    MemoEditor *Editor() const { return static_cast<MemoEditor *>(widget()); }

    TDBMemo *Memo() const { return TControl::OfOwnWidget<TDBMemo>(widget()); }

    // The document as it is about to be shown.
    QTextDocument *Document() const
    {
        if (Editor()->p)
            Editor()->p->Flush();
        return Editor()->document();
    }

    // The text is the editor's content; its viewport and scroll bars are no
    // parts of their own.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return Document()->toPlainText();
        if (t == QAccessible::Name && Editor()->accessibleName().isEmpty()) {
            if (TDBMemo *memo = Memo())
                return memo->Field() ? memo->Field()->DisplayName() : memo->DataField();
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiLine = true;
        s.selectableText = true;
        if (Editor()->p && Editor()->p->CanEdit())
            s.editable = true;
        else
            s.readOnly = true;
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (t == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // QAccessibleTextInterface
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        const QTextCursor cursor = Editor()->textCursor();
        if (selectionIndex == 0 && cursor.hasSelection()) {
            *startOffset = cursor.selectionStart();
            *endOffset = cursor.selectionEnd();
        }
    }

    int selectionCount() const override { return Editor()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }

    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex != 0)
            return;
        QTextCursor cursor = Editor()->textCursor();
        cursor.clearSelection();
        Editor()->setTextCursor(cursor);
    }

    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex != 0)
            return;
        Editor()->setTextCursor(Cursor(startOffset, endOffset));
    }

    int cursorPosition() const override
    {
        Document();
        return Editor()->textCursor().position();
    }

    void setCursorPosition(int position) override { Editor()->setTextCursor(Cursor(position, position)); }

    QString text(int startOffset, int endOffset) const override
    {
        const QString all = Document()->toPlainText();
        startOffset = std::clamp(startOffset, 0, int(all.size()));
        endOffset = endOffset < 0 ? int(all.size()) : std::clamp(endOffset, startOffset, int(all.size()));
        return all.mid(startOffset, endOffset - startOffset);
    }

    int characterCount() const override { return Document()->characterCount() - 1; }

    QRect characterRect(int offset) const override
    {
        const QTextCursor at = Cursor(offset, offset);
        QRect r = Editor()->cursorRect(at);
        const QString ch = text(offset, offset + 1);
        r.setWidth(ch.isEmpty() ? 1 : Editor()->fontMetrics().horizontalAdvance(ch));
        return QRect(Editor()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    int offsetAtPoint(const QPoint &point) const override
    {
        Document();
        const QPoint at = Editor()->viewport()->mapFromGlobal(point);
        if (!Editor()->viewport()->rect().contains(at))
            return -1;
        return Editor()->cursorForPosition(at).position();
    }

    void scrollToSubstring(int startIndex, int endIndex) override
    {
        Q_UNUSED(endIndex);
        QTextCursor keep = Editor()->textCursor();
        Editor()->setTextCursor(Cursor(startIndex, startIndex));
        Editor()->ensureCursorVisible();
        const int scrolled = Editor()->verticalScrollBar()->value();
        Editor()->setTextCursor(keep);
        Editor()->verticalScrollBar()->setValue(scrolled);
    }

    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        Q_UNUSED(offset);
        *startOffset = 0;
        *endOffset = characterCount();
        return QString();
    }

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, QString()); }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }

    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        MemoEvents *p = Editor()->p;
        if (!p)
            return;
        bool take = false;
        p->Guarded([&] { take = p->BeginEdit(); });
        if (!take)
            return;
        Editor()->setTextCursor(Cursor(startOffset, endOffset));
        if (text.isEmpty())
            Editor()->textCursor().removeSelectedText();
        else
            Editor()->InsertFitted(text);
    }

private:
    // A cursor over [start, end) of the document, both kept inside it.
    QTextCursor Cursor(int start, int end) const
    {
        QTextDocument *document = Document();
        const int last = document->characterCount() - 1;
        QTextCursor cursor(document);
        cursor.setPosition(std::clamp(start, 0, last));
        cursor.setPosition(std::clamp(end < 0 ? last : end, 0, last), QTextCursor::KeepAnchor);
        return cursor;
    }
};

QAccessibleInterface *MemoFactory(const QString &, QObject *object)
{
    TDBMemo *memo = TControl::OfOwnWidget<TDBMemo>(object);
    return memo ? new MemoAccessible(static_cast<MemoEditor *>(memo->Widget())) : nullptr;
}

} // namespace

void InstallMemoAccessibility()
{
    QAccessible::installFactory(MemoFactory);
}
