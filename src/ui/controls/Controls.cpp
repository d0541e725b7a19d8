/*
 * Ties each control to one Qt widget and keeps the control's own record of bounds and visibility,
 * so that these can be set before a widget or a parent exists. SetWidget enters the widget in a
 * shared map, by which FromWidget gets from Qt's objects back to controls. SetParent keeps the
 * parent's child list and the widget's place in step, and UpdateTabOrder turns the stored tab
 * numbers into Qt's focus chain. One global pointer holds the mouse capture. The remaining
 * functions turn stored colours and fonts into Qt's and recognise the keys that step the focus.
 */
#include "Controls.h"

#include "base/Exception.h"
#include "base/Reader.h"

#include <QAccessible>
#include <QApplication>
#include <QFontDatabase>
#include <QHash>
#include <QKeyEvent>
#include <QPalette>
#include <algorithm>
#include <vector>

namespace {

QHash<const QWidget *, TControl *> &WidgetMap()
{
    // Built at first use, so it does not depend on the order in which static objects are
    // initialised.
    static QHash<const QWidget *, TControl *> map;
    return map;
}

// Not owned. ~TControl clears it when the holder goes, so it does not point to a dead control.
TControl *g_capture = nullptr;

} // namespace

QColor SystemColor(TSystemColor color)
{
    // Asked for on each call, so a changed application palette counts from the next call on.
    const QPalette pal = QApplication::palette();
    switch (color) {
    case clBtnFace:
        return pal.color(QPalette::Button);
    case clWindow:
        return pal.color(QPalette::Base);
    case clWindowText:
        return pal.color(QPalette::Text);
    case clHighlight:
        return pal.color(QPalette::Highlight);
    case clHighlightText:
        return pal.color(QPalette::HighlightedText);
    case clWindowFrame:
        return pal.color(QPalette::WindowText);
    case clSilver:
        return QColor(0xC0, 0xC0, 0xC0);
    case clGray:
        return QColor(0x80, 0x80, 0x80);
    case clBlack:
        return QColor(0, 0, 0);
    }
    // Reached only by a value outside the enum; the colour returned is an invalid one.
    return QColor();
}

// Case does not matter: "CLWINDOW" gives clWindow. For an unknown name *color stays as it was, so
// TFontSpec can pass its own field and still have its old colour when it raises the error.
bool SystemColorFromIdent(const QString &ident, TSystemColor *color)
{
    static const struct { const char *name; TSystemColor value; } names[] = {
        {"clBtnFace", clBtnFace},     {"clWindow", clWindow},         {"clWindowText", clWindowText},
        {"clHighlight", clHighlight}, {"clHighlightText", clHighlightText}, {"clWindowFrame", clWindowFrame},
        {"clSilver", clSilver},       {"clGray", clGray},             {"clBlack", clBlack},
    };
    for (const auto &n : names) {
        if (ident.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
            *color = n.value;
            return true;
        }
    }
    return false;
}

// subName is the part after the dot, "Height" for "Font.Height". False means an unknown name,
// which the caller passes to its base class; a known colour or style name with the wrong kind of
// value raises EPropertyError instead.
bool TFontSpec::ReadProperty(const QString &subName, const TPropValue &value)
{
    if (subName.compare(u"Name", Qt::CaseInsensitive) == 0) {
        name = value.AsString();
    } else if (subName.compare(u"Height", Qt::CaseInsensitive) == 0) {
        height = value.AsInt();
    } else if (subName.compare(u"Color", Qt::CaseInsensitive) == 0) {
        if (value.kind != TPropValue::Ident || !SystemColorFromIdent(value.text, &color))
            throw EPropertyError(QStringLiteral("Invalid property value"));
    } else if (subName.compare(u"Style", Qt::CaseInsensitive) == 0) {
        if (value.kind != TPropValue::Set)
            throw EPropertyError(QStringLiteral("Invalid property value"));
        // The set replaces the whole style: [fsBold] turns bold on and the other three off.
        bold = value.set.contains(u"fsBold"_qs, Qt::CaseInsensitive);
        italic = value.set.contains(u"fsItalic"_qs, Qt::CaseInsensitive);
        underline = value.set.contains(u"fsUnderline"_qs, Qt::CaseInsensitive);
        strikeOut = value.set.contains(u"fsStrikeOut"_qs, Qt::CaseInsensitive);
    } else if (subName.compare(u"Charset", Qt::CaseInsensitive) == 0) {
        // Text is Unicode throughout; the character set changes nothing.
    } else {
        return false;
    }
    return true;
}

QFont TFontSpec::ToQFont() const
{
    // "MS Sans Serif" is not on this platform; DejaVu Sans at the same
    // character height has the same 13-pixel text height at 11 pixels.
    QString family = name;
    if (family.compare(u"MS Sans Serif", Qt::CaseInsensitive) == 0 || !QFontDatabase::hasFamily(family))
        family = QStringLiteral("DejaVu Sans");
    QFont font(family);
    // A negative height is the character height in pixels; a positive one
    // includes the internal leading (about a sixth of it for these fonts).
    font.setPixelSize(height < 0 ? -height : std::max(1, height * 11 / 13));
    font.setBold(bold);
    font.setItalic(italic);
    font.setUnderline(underline);
    font.setStrikeOut(strikeOut);
    // Text is drawn as the system's edit controls draw it, glyph after glyph
    // by their advances, without kerning or ligatures: for the scripts of a
    // question bank that looks the same and lays a text out in a little more
    // than half the time (scripts that cannot be read unshaped still are).
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::PreferNoShaping));
    return font;
}

int FocusStepKey(const QKeyEvent *e)
{
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    // Ctrl must be down with Alt and Meta up, so Ctrl+Alt+Tab gives 0.
    if (!(mods & Qt::ControlModifier) || (mods & (Qt::AltModifier | Qt::MetaModifier)))
        return 0;
    // Qt usually reports Shift+Tab as Key_Backtab; the Shift test further down covers a Key_Tab
    // that arrives with Shift.
    if (e->key() == Qt::Key_Backtab)
        return -1;
    if (e->key() == Qt::Key_Tab)
        return (mods & Qt::ShiftModifier) ? -1 : 1;
    return 0;
}

// ---------------------------------------------------------------- TControl

struct TControl::Private
{
    QPointer<QWidget> widget; // null once Qt has deleted it with its parent
    TWinControl *parent = nullptr;
    int left = 0, top = 0, width = 0, height = 0;
    // A negative number keeps the control out of the chain UpdateTabOrder builds.
    int tabOrder = -1;
    bool tabStop = false;
    // What was asked for, not what is on screen: without a parent it waits for SetParent.
    bool visible = true;
};

TControl::TControl(TComponent *owner)
    : TComponent(owner)
    , d(std::make_unique<Private>())
{
}

// The control leaves the capture and its parent's list before its widget is deleted. Deleting the
// widget takes the widgets inside it along; their controls then see a null QPointer and do not
// delete them a second time.
TControl::~TControl()
{
    if (g_capture == this)
        g_capture = nullptr;
    if (d->parent)
        d->parent->RemoveControl(this);
    if (d->widget) {
        WidgetMap().remove(d->widget.data());
        delete d->widget.data();
    }
}

void TControl::SetWidget(QWidget *widget)
{
    Q_ASSERT(!d->widget);
    d->widget = widget;
    WidgetMap().insert(widget, this);
    // Qt may delete the widget with its parent widget while the control lives on, so the map entry
    // has to go by this signal too. The pointer serves only as a key here, as the widget is
    // already being torn down.
    QObject::connect(widget, &QObject::destroyed, [widget] { WidgetMap().remove(widget); });
    // Bounds set before the widget existed take effect here.
    widget->setGeometry(d->left, d->top, d->width, d->height);
    // While a tool listens, Qt may have made the widget's accessible
    // interface as the widget was built, before it belonged to its control:
    // that one goes, and the control's own is made when next asked for.
    if (QAccessible::isActive())
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(widget)));
}

QWidget *TControl::Widget() const { return d->widget; }

TControl *TControl::FromWidget(const QWidget *widget)
{
    return WidgetMap().value(widget, nullptr);
}

TWinControl *TControl::Parent() const { return d->parent; }

void TControl::SetParent(TWinControl *parent)
{
    // Setting the same parent again must not move the control to the end of the list, whose order
    // decides between equal tab numbers.
    if (d->parent == parent)
        return;
    if (d->parent)
        d->parent->RemoveControl(this);
    d->parent = parent;
    if (parent) {
        parent->InsertControl(this);
        if (d->widget) {
            // QWidget::setParent hides the widget and moves it to (0, 0), so bounds and visibility
            // are applied again after it.
            d->widget->setParent(parent->ClientWidget());
            d->widget->setGeometry(d->left, d->top, d->width, d->height);
            d->widget->setVisible(d->visible);
        }
    } else if (d->widget) {
        // The widget is hidden by this and still belongs to the control, which deletes it.
        d->widget->setParent(nullptr);
    }
}

int TControl::Left() const { return d->left; }
int TControl::Top() const { return d->top; }
int TControl::Width() const { return d->width; }
int TControl::Height() const { return d->height; }
// The four single setters go through the virtual SetBounds, so an override sees their changes as
// well.
void TControl::SetLeft(int value) { SetBounds(value, d->top, d->width, d->height); }
void TControl::SetTop(int value) { SetBounds(d->left, value, d->width, d->height); }
void TControl::SetWidth(int value) { SetBounds(d->left, d->top, value, d->height); }
void TControl::SetHeight(int value) { SetBounds(d->left, d->top, d->width, value); }

void TControl::StoreBounds(int left, int top, int width, int height)
{
    d->left = left;
    d->top = top;
    d->width = width;
    d->height = height;
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    StoreBounds(left, top, width, height);
    // A negative size is stored as given but not passed on: Width -5 reads back as -5 while the
    // widget is 0 wide.
    if (d->widget)
        d->widget->setGeometry(left, top, std::max(0, width), std::max(0, height));
}

bool TControl::Visible() const { return d->visible; }

void TControl::SetVisible(bool visible)
{
    d->visible = visible;
    // A widget without a parent would open as a window of its own, so until SetParent only the
    // flag is kept.
    if (d->widget && d->parent)
        d->widget->setVisible(visible);
}

int TControl::TabOrder() const { return d->tabOrder; }

void TControl::SetTabOrder(int order)
{
    d->tabOrder = order;
    // During loading only the number is stored, as siblings may still be missing; UpdateTabOrder
    // has to be called once they are there.
    if (d->parent && !IsLoading())
        d->parent->UpdateTabOrder();
}

bool TControl::TabStop() const { return d->tabStop; }

void TControl::SetTabStop(bool tabStop)
{
    d->tabStop = tabStop;
    // Without a tab stop the control can still get the focus by a click.
    if (d->widget)
        d->widget->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
}

// Names are compared exactly, case included. The four bounds are set one at a time with the other
// three as they stand, so their order in the definition does not matter.
void TControl::ReadProperty(const QString &name, const TPropValue &value, TReader &reader)
{
    if (name == u"Left")
        SetLeft(value.AsInt());
    else if (name == u"Top")
        SetTop(value.AsInt());
    else if (name == u"Width")
        SetWidth(value.AsInt());
    else if (name == u"Height")
        SetHeight(value.AsInt());
    else if (name == u"TabOrder")
        SetTabOrder(value.AsInt());
    else if (name == u"TabStop")
        SetTabStop(value.AsBool());
    else if (name == u"Visible")
        SetVisible(value.AsBool());
    else
        TComponent::ReadProperty(name, value, reader);
}

void TControl::Guard(const std::function<void()> &f)
{
    // An Exception is passed on as it is; another standard error is first turned into one by
    // ToException.
    try {
        f();
    } catch (const Exception &e) {
        HandleError(e);
    } catch (const std::exception &e) {
        HandleError(ToException(e));
    }
}

TControl *TControl::CaptureControl() { return g_capture; }
void TControl::SetCapture() { g_capture = this; }
// Clears the capture whoever holds it, unlike CancelMode, which gives up only this control's own.
void TControl::ReleaseCapture() { g_capture = nullptr; }
void TControl::CancelMode()
{
    if (g_capture == this)
        g_capture = nullptr;
}

// ------------------------------------------------------------- TWinControl

struct TWinControl::Private
{
    std::vector<TControl *> controls;
};

TWinControl::TWinControl(TComponent *owner)
    : TControl(owner)
    , d(std::make_unique<Private>())
{
}

// Runs before ~TControl. With its parent cleared, a child destroyed later does not call
// RemoveControl on an object that is gone.
TWinControl::~TWinControl()
{
    // Child controls still alive are owned elsewhere: they forget this
    // parent; their widgets go with this control's widget.
    for (TControl *c : d->controls)
        c->d->parent = nullptr;
    d->controls.clear();
}

QWidget *TWinControl::ClientWidget() const { return Widget(); }
int TWinControl::ControlCount() const { return int(d->controls.size()); }

TControl *TWinControl::Controls(int index) const
{
    // An index out of range gives null rather than an error, so callers have to test the result.
    if (index < 0 || index >= ControlCount())
        return nullptr;
    return d->controls[size_t(index)];
}

void TWinControl::InsertControl(TControl *control) { d->controls.push_back(control); }

void TWinControl::RemoveControl(TControl *control)
{
    auto it = std::find(d->controls.begin(), d->controls.end(), control);
    if (it != d->controls.end())
        d->controls.erase(it);
}

void TWinControl::UpdateTabOrder()
{
    // Controls A, B, C and D with the numbers 2, 0, 1 and -1 give the chain B, C, A; D is left
    // out. The sort is stable, so equal numbers keep the order of the list.
    std::vector<TControl *> order;
    for (TControl *c : d->controls)
        if (c->Widget() && c->TabOrder() >= 0)
            order.push_back(c);
    std::stable_sort(order.begin(), order.end(), [](TControl *a, TControl *b) { return a->TabOrder() < b->TabOrder(); });
    // setTabOrder places the second widget right behind the first, so the pairs are linked from
    // front to back. Fewer than two controls link nothing.
    for (size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1]->Widget(), order[i]->Widget());
}
