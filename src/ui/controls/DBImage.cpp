// The data-aware picture box: a widget painting its field's picture in a
// sunken frame, and the control that loads, imports and writes the picture.

#include "DBImage.h"

#include "DBImageAccessible.h"
#include "DBImageGeometry.h"
#include "DataControls.h"

#include "base/Exception.h"
#include "base/Reader.h"
#include "store/dataset/DB.h"
#include "store/picture/Graphics.h"
#include "store/picture/PictureConversion.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace {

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

// The clipboard's image: the one Qt offers, or else the first encoded
// image (PNG, JPEG, GIF, WebP: what the picture import reads) it holds, as
// a screenshot tool may leave it. A null image for none.
QImage ClipboardImage(const QMimeData *data)
{
    if (!data)
        return QImage();
    if (data->hasImage())
        return qvariant_cast<QImage>(data->imageData());
    const QStringList formats = ImageFileFormats();
    for (const QString &format : formats) {
        const QString type = QStringLiteral("image/") + format;
        if (!data->hasFormat(type))
            continue;
        QString problem;
        const QImage image = ReadImageBytes(data->data(type), formats, problem);
        if (!image.isNull())
            return image;
    }
    return QImage();
}

} // namespace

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
        if (p && FocusReallyMoved(e->reason()))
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
    if (!readable) {
        NotifyImageChanged(box);
        return;
    }
    std::unique_ptr<TBitmap> bitmap = LoadPictureFromField(content);
    // Converted for the screen once, here, rather than at every paint.
    bitmap->DisplayImage();
    picture.SetGraphicSilently(std::move(bitmap));
    loadedContent = content;
    showsLoaded = true;
    link.SetModified(false);
    NotifyImageChanged(box);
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

// A one-pixel line just inside r, each edge in its own colour.
static void FillEdges(QPainter &painter, const QRect &r, qreal scale, const QColor &top, const QColor &left,
                      const QColor &bottom, const QColor &right)
{
    const TEdgeLine line = EdgeLine(r, scale);
    painter.fillRect(line.left, left);
    painter.fillRect(line.top, top);
    painter.fillRect(line.bottom, bottom);
    painter.fillRect(line.right, right);
}

// The 2-pixel sunken frame of a window panel: dark over shadow at the top
// and left, light over midlight at the bottom and right.
static void DrawSunkenFrame(QPainter &painter, const QRect &r, const QPalette &pal, qreal scale)
{
    if (!ImageFrameFits(r))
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
    const QRect client = ImageClientArea(bounds);
    if (client.isEmpty())
        return;
    const QRectF inside = SnappedRect(client, scale);
    painter.fillRect(inside, SystemColor(clWindow));
    if (const TGraphic *g = picture.Graphic(); g && !g->Empty()) {
        painter.save();
        painter.setClipRect(inside);
        g->Draw(painter, PictureTarget(client, QSize(g->Width(), g->Height()), stretch, center));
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
    InstallImageAccessibility();
    SetWidget(box);
    SetTabStop(true);
    box->p = d.get();

    d->picture.OnChange = [this] {
        // Any change but the box's own load from the field.
        d->showsLoaded = false;
        d->link.SetModified();
        if (d->box)
            d->box->update();
        NotifyImageChanged(d->box);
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
    const QImage image = ClipboardImage(QGuiApplication::clipboard()->mimeData());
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
