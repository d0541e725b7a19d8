#pragma once

// The text editor's widget (for TDBMemo's own sources and its accessible
// interface): a plain-text editor that hands keys, typed and pasted text, the
// focus and its context menu to its control, and shows the control's pending
// text before anything sees the document.

#include <QPlainTextEdit>
#include <functional>

class QContextMenuEvent;
class QKeyEvent;

// What the editor widget asks of its control.
struct MemoEvents
{
    virtual ~MemoEvents() = default;
    virtual void Guarded(const std::function<void()> &f) = 0;
    virtual void KeyPress(QKeyEvent *e) = 0;
    // Puts the record into editing before a change; false refuses it.
    virtual bool BeginEdit() = 0;
    // Room left for text, in stored characters, after the current selection
    // is replaced; -1 when the field sets no limit.
    virtual qsizetype Room() const = 0;
    // Whether the text can be changed at all: the field's whole text is
    // shown, and the data source lets it change.
    virtual bool CanEdit() const = 0;
    virtual void Enter() = 0;
    virtual void Exit() = 0;
    virtual void ContextMenu(QContextMenuEvent *e) = 0;
    // The document changed: added characters at position (0 when only removed).
    virtual void TextChanged(int position, int added) = 0;
    virtual void Flush() = 0;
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
    void FlushLater();

    void CallKeyPress(QKeyEvent *e) { QPlainTextEdit::keyPressEvent(e); }

    // Puts text (in the stored form or the document's) in place of the
    // selection: as much as the field takes; the rest is refused with a
    // beep, so nothing is dropped unseen later.
    void InsertFitted(const QString &text);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // The document's font: the editor's own, unshaped, for a text that needs
    // no shaping; its shaping form for one that does (TextShaping.h). Set
    // before a record's text goes in, and once typed or pasted text needs it.
    void ShapeFor(QStringView text);
    void TextAdded(int position, int added);

protected:
    void changeEvent(QEvent *e) override;
    bool event(QEvent *e) override;
    bool viewportEvent(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    void insertFromMimeData(const QMimeData *source) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    static QEvent::Type FlushEvent();

    void ApplyShaping();

    bool flushPosted = false;
    bool shaping = false;
};

// Installs the editor's accessible interface (DBMemoAccessible.cpp) with
// Qt's accessibility; every editor does, the first one installs it.
void InstallMemoAccessibility();
