#include "Forms.h"

#include "WindowFrame.h"

#include "base/Exception.h"
#include "base/Reader.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QChildEvent>
#include <QCloseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The client area: as large as the controls need, so that the scroll area
// shows scroll bars once the window is smaller.
class ClientArea : public QWidget
{
public:
    using QWidget::QWidget;
    QSize minimumSizeHint() const override
    {
        QRect r;
        for (QObject *o : children())
            if (auto *w = qobject_cast<QWidget *>(o); w && !w->isWindow())
                r |= w->geometry();
        return QSize(std::max(0, r.right() + 1), std::max(0, r.bottom() + 1));
    }

protected:
    // The scroll range follows the controls: a control that moves or grows
    // past the area changes what the window's scroll bars reach.
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::ChildAdded)
            if (auto *w = qobject_cast<QWidget *>(static_cast<QChildEvent *>(e)->child()))
                w->installEventFilter(this);
        return QWidget::event(e);
    }
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Move || e->type() == QEvent::Resize)
            setMinimumSize(minimumSizeHint());
        return QWidget::eventFilter(watched, e);
    }
};

// The window is a frame to assistive tools, named by its title.
QAccessibleInterface *FormFactory(const QString &, QObject *object)
{
    TForm *form = TControl::OfOwnWidget<TForm>(object);
    if (!form || !form->Widget()->isWindow())
        return nullptr;
    return new QAccessibleWidget(form->Widget(), QAccessible::Window);
}

class FormWindow : public QWidget
{
public:
    explicit FormWindow(TForm *form)
        : m_form(form)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_scroll = new QScrollArea(this);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setFocusPolicy(Qt::NoFocus);
        m_scroll->setWidgetResizable(true);
        m_client = new ClientArea;
        m_client->setAutoFillBackground(false);
        m_scroll->setWidget(m_client);
        m_scroll->viewport()->setAutoFillBackground(false);
        layout->addWidget(m_scroll);
    }

    QWidget *Client() const { return m_client; }
    // Keeps the scroll range in step with the controls' places.
    void UpdateScrollRange() { m_client->setMinimumSize(m_client->minimumSizeHint()); }

    // Frame extents as the window manager draws them; zero before the first show.
    QMargins FrameMargins() const
    {
        const QRect f = frameGeometry();
        const QRect g = geometry();
        return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
    }

    std::function<void()> closed;
    std::function<void()> firstExposed;
    std::function<void()> firstActivated;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // The close query decides; an error it raises is reported and keeps
        // the window open.
        try {
            if (!m_form->CloseQuery()) {
                event->ignore();
                return;
            }
        } catch (const Exception &e) {
            event->ignore();
            m_form->HandleError(e);
            return;
        } catch (...) {
            event->ignore();
            throw;
        }
        event->accept();
        if (closed)
            closed();
    }
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate && firstActivated) {
            auto f = std::move(firstActivated);
            firstActivated = nullptr;
            f();
        }
        return QWidget::event(event);
    }
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        UpdateScrollRange();
        if (firstExposed) {
            auto f = std::move(firstExposed);
            firstExposed = nullptr;
            // The frame is known once the window manager has framed the window.
            QTimer::singleShot(50, this, f);
        }
    }

private:
    TForm *m_form;
    QScrollArea *m_scroll;
    ClientArea *m_client;
};

} // namespace

struct TForm::Private
{
    FormWindow *window = nullptr;
    QString caption;
    TFontSpec font;
    TSystemColor color = clBtnFace;
    bool oldCreateOrder = false;
    int pixelsPerInch = 96;
    int textHeight = 13;
};

TForm::TForm(TComponent *owner)
    : TWinControl(owner)
    , d(std::make_unique<Private>())
{
    d->window = new FormWindow(this);
    d->window->setAttribute(Qt::WA_QuitOnClose, false);
    QAccessible::installFactory(FormFactory);
    SetWidget(d->window);
    d->window->setFont(d->font.ToQFont());
    d->window->closed = [this] {
        if (OnClosed)
            OnClosed();
    };
}

TForm::~TForm()
{
    // Controls go before the other components, each the last created first;
    // an error can no longer travel from here.
    try {
        DestroyComponents();
    } catch (...) {
    }
}

void TForm::DestroyComponents()
{
    if (d->window)
        d->window->hide();
    SetDestroying();
    for (;;) {
        TControl *last = nullptr;
        for (int i = ComponentCount() - 1; i >= 0 && !last; --i)
            if (auto *c = dynamic_cast<TControl *>(Components(i)))
                last = c;
        if (!last)
            break;
        last->DestroyComponents();
        delete last;
    }
    TComponent::DestroyComponents();
}

QWidget *TForm::ClientWidget() const { return d->window->Client(); }

void TForm::SetBounds(int left, int top, int width, int height)
{
    // Stores the outer geometry and applies it to the window: its frame
    // position, and the client size left inside the frame (the window is
    // never given the outer size itself).
    StoreBounds(left, top, width, height);
    if (!d || !d->window)
        return;
    const QMargins m = d->window->FrameMargins();
    d->window->resize(std::max(1, width - m.left() - m.right()), std::max(1, height - m.top() - m.bottom()));
    d->window->move(left, top);
}

int TForm::ClientWidth() const { return d->window->Client()->parentWidget()->width(); }
int TForm::ClientHeight() const { return d->window->Client()->parentWidget()->height(); }

QString TForm::Caption() const { return d->caption; }

void TForm::SetCaption(const QString &caption)
{
    d->caption = caption;
    d->window->setWindowTitle(caption);
}

const TFontSpec &TForm::Font() const { return d->font; }
bool TForm::OldCreateOrder() const { return d->oldCreateOrder; }

void TForm::ReadProperty(const QString &name, const TPropValue &value, TReader &reader)
{
    if (name == u"Caption") {
        SetCaption(value.AsString());
    } else if (name == u"Color") {
        if (value.kind != TPropValue::Ident || !SystemColorFromIdent(value.text, &d->color))
            throw EPropertyError(QStringLiteral("Invalid property value"));
        QPalette pal = d->window->palette();
        pal.setColor(QPalette::Window, SystemColor(d->color));
        d->window->setPalette(pal);
    } else if (name.startsWith(u"Font.")) {
        if (!d->font.ReadProperty(name.mid(5), value))
            TWinControl::ReadProperty(name, value, reader);
        d->window->setFont(d->font.ToQFont());
    } else if (name == u"PixelsPerInch") {
        d->pixelsPerInch = value.AsInt();
    } else if (name == u"TextHeight") {
        d->textHeight = value.AsInt();
    } else if (name == u"OldCreateOrder") {
        d->oldCreateOrder = value.AsBool();
    } else if (name == u"OnCloseQuery") {
        auto *root = dynamic_cast<TForm *>(reader.Root());
        OnCloseQuery = root ? root->FindCloseQueryHandler(value.text) : TCloseQueryEvent();
        if (!OnCloseQuery)
            throw EPropertyError(QStringLiteral("Invalid property value: method %1 not found").arg(value.text));
    } else if (name == u"OnCreate") {
        OnCreate = reader.Root()->FindNotifyHandler(value.text);
        if (!OnCreate)
            throw EPropertyError(QStringLiteral("Invalid property value: method %1 not found").arg(value.text));
    } else {
        TWinControl::ReadProperty(name, value, reader);
    }
}

void TForm::Loaded()
{
    TWinControl::Loaded();
    UpdateTabOrder();
}

void TForm::DoCreate()
{
    if (!OnCreate)
        return;
    try {
        OnCreate(this);
    } catch (const Exception &e) {
        HandleError(e);
    }
}

void TForm::Show()
{
    d->window->UpdateScrollRange();
    // The window shows once at its stored outer size: the frame it will get
    // is asked for first, where the platform can tell.
    if (!d->window->isVisible())
        if (const std::optional<QMargins> m = ExpectedFrameMargins(d->window))
            d->window->resize(std::max(1, Width() - m->left() - m->right()), std::max(1, Height() - m->top() - m->bottom()));
    d->window->firstExposed = [this] {
        // Now that the frame is known, the outer size is the stored one (no
        // change when the frame was known before the show).
        SetBounds(Left(), Top(), Width(), Height());
    };
    // When the window first becomes active, the first control in tab order
    // receives the focus.
    d->window->firstActivated = [this] { FocusFirstControl(); };
    d->window->move(Left(), Top());
    d->window->show();
}

void TForm::FocusFirstControl()
{
    // The first control in tab order that takes the focus gets it.
    TControl *first = nullptr;
    for (int i = 0; i < ControlCount(); ++i) {
        TControl *c = Controls(i);
        if (!c->Widget() || c->TabOrder() < 0 || c->Widget()->focusPolicy() == Qt::NoFocus || !c->Visible())
            continue;
        if (!first || c->TabOrder() < first->TabOrder())
            first = c;
    }
    if (first)
        first->Widget()->setFocus(Qt::ActiveWindowFocusReason);
}

bool TForm::CloseQuery()
{
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    return canClose;
}

TCloseQueryEvent TForm::FindCloseQueryHandler(const QString &name)
{
    (void)name;
    return {};
}

void TForm::Hide() { d->window->hide(); }
void TForm::Close() { d->window->close(); }
