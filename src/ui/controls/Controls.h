#pragma once

// Controls: a TControl owns one Qt widget, the way a window handle belongs to
// its control. Left/Top/Width/Height are the widget's geometry in its
// parent's client coordinates, applied and read back unchanged. The Qt
// camelCase API stays on the widget; the control has the system's names.
//
// Errors raised while a control handles an event are caught in that control
// (Guard) and handed to the error handler of its owner chain; no exception
// crosses Qt's event loop.

#include "base/Component.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QKeyEvent;
class TWinControl;

// System colours (clBtnFace, clWindow, ...) as the platform's palette gives them.
enum TSystemColor {
    clBtnFace,
    clWindow,
    clWindowText,
    clHighlight,
    clHighlightText,
    clWindowFrame,
    clSilver,
    clGray,
    clBlack,
};
QColor SystemColor(TSystemColor color);
// Parses a stored colour identifier (clBtnFace, clWindow, ...).
bool SystemColorFromIdent(const QString &ident, TSystemColor *color);

// The stored font: name, Height (negative: character height in pixels),
// style, colour. "MS Sans Serif" is replaced by a font of the same text height
// that the machine has.
struct TFontSpec
{
    QString name = QStringLiteral("MS Sans Serif");
    int height = -11;
    TSystemColor color = clWindowText;
    bool bold = false, italic = false, underline = false, strikeOut = false;
    // Reads Font.Name, Font.Height, Font.Style, Font.Color, Font.Charset.
    bool ReadProperty(const QString &subName, const TPropValue &value);
    QFont ToQFont() const;
};

// The keys that take the focus to the next (+1) or previous (-1) control in
// tab order from any control, also from one that keeps Tab for itself:
// Ctrl+Tab and Ctrl+Shift+Tab. 0 for every other key.
int FocusStepKey(const QKeyEvent *e);

class TControl : public TComponent
{
public:
    explicit TControl(TComponent *owner);
    ~TControl() override;
    const char *ClassName() const override { return "TControl"; }

    QWidget *Widget() const;
    static TControl *FromWidget(const QWidget *widget);
    // The control of class T whose own widget the object is, or null (for
    // what Qt hands about: an accessible interface's factory, for one).
    template <class T>
    static T *OfOwnWidget(const QObject *object)
    {
        if (!object || !object->isWidgetType())
            return nullptr;
        const auto *widget = static_cast<const QWidget *>(object);
        auto *control = dynamic_cast<T *>(FromWidget(widget));
        return control && control->Widget() == widget ? control : nullptr;
    }

    TWinControl *Parent() const;
    virtual void SetParent(TWinControl *parent);

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int value);
    void SetTop(int value);
    void SetWidth(int value);
    void SetHeight(int value);
    virtual void SetBounds(int left, int top, int width, int height);

    bool Visible() const;
    void SetVisible(bool visible);
    int TabOrder() const;
    void SetTabOrder(int order);
    bool TabStop() const;
    void SetTabStop(bool tabStop);

    // Reads Left, Top, Width, Height, TabOrder, TabStop, Visible and the
    // design-only properties; the rest goes to TComponent.
    void ReadProperty(const QString &name, const TPropValue &value, TReader &reader) override;

    // Runs f; an error it raises goes to the owner chain's error handler.
    void Guard(const std::function<void()> &f);

    // The mouse capture: the control that receives every mouse event from a
    // press to its release. Error reporting cancels it first (CancelMode).
    static TControl *CaptureControl();
    void SetCapture();
    static void ReleaseCapture();
    // Ends a drag or any mode that holds the capture.
    virtual void CancelMode();

protected:
    // Records the bounds without placing the widget (a form places its own
    // window inside the frame).
    void StoreBounds(int left, int top, int width, int height);
    // Takes ownership of the widget; called once by a concrete control.
    void SetWidget(QWidget *widget);

private:
    friend class TWinControl;
    struct Private;
    std::unique_ptr<Private> d;
};

class TWinControl : public TControl
{
public:
    explicit TWinControl(TComponent *owner);
    ~TWinControl() override;
    const char *ClassName() const override { return "TWinControl"; }
    // Where child controls' widgets live (the client area).
    virtual QWidget *ClientWidget() const;
    // Child controls in creation order.
    int ControlCount() const;
    TControl *Controls(int index) const;
    // Places the child widgets in tab order (TabOrder values).
    void UpdateTabOrder();

private:
    friend class TControl;
    void InsertControl(TControl *control);
    void RemoveControl(TControl *control);
    struct Private;
    std::unique_ptr<Private> d;
};
