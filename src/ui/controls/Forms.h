#pragma once

// TForm: a top-level window. Left/Top/Width/Height are its outer frame, title
// bar included; child controls are placed in its client area, which scrolls
// (AutoScroll) when the window is smaller than the area its controls cover.

#include "Controls.h"

#include <functional>
#include <memory>

// The window's close query: a handler sets CanClose to false, or raises, to
// keep the window open.
using TCloseQueryEvent = std::function<void(TComponent *Sender, bool &CanClose)>;

class TForm : public TWinControl
{
public:
    explicit TForm(TComponent *owner);
    ~TForm() override;
    const char *ClassName() const override { return "TForm"; }

    QWidget *ClientWidget() const override;
    void SetBounds(int left, int top, int width, int height) override;
    void ReadProperty(const QString &name, const TPropValue &value, TReader &reader) override;
    void Loaded() override;

    QString Caption() const;
    void SetCaption(const QString &caption);
    const TFontSpec &Font() const;
    bool OldCreateOrder() const;
    int ClientWidth() const;
    int ClientHeight() const;

    // Runs the creation handler (OnCreate); an error raised in it is reported
    // and the creation goes on.
    void DoCreate();
    // Shows the window at its stored place and outer size.
    void Show();
    void Hide();
    void FocusFirstControl();
    // Asks the window to close, as its close box does: the close query runs
    // first; when it refuses or raises (the error is reported), the window
    // stays open.
    void Close();
    // The close query alone: whether the window may close. Errors of the
    // handler pass on to the caller.
    bool CloseQuery();
    // When the session ends and the close query could not write what the
    // window holds: keeps it where it outlives the program, returning the
    // file it went to (empty when there was nothing to keep). Raises when it
    // cannot be kept. The plain form keeps nothing.
    virtual QString KeepUnwritten() { return QString(); }
    // The close query handler named in a stored definition; the root form
    // class answers for its own methods.
    virtual TCloseQueryEvent FindCloseQueryHandler(const QString &name);

    // Destroys the controls first, the last created first, then the other
    // components, the last created first.
    void DestroyComponents() override;

    TNotifyEvent OnCreate;
    TCloseQueryEvent OnCloseQuery;
    // Told when the window has been closed (the application ends its loop
    // when its main window closes).
    std::function<void()> OnClosed;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
