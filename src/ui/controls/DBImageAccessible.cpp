// The picture box's face to assistive tools: a graphic named by its field,
// that says whether it holds a picture and the picture's size, and offers its
// click (the import of a picture from a file) as its action.

#include "DBImageAccessible.h"

#include "DBImage.h"

#include "store/dataset/DB.h"
#include "store/picture/Graphics.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

// Width and height are ignored when hasPicture is false, so a caller without a picture can pass
// zeros. With 640 and 480 the text is "Picture, 640 × 480 pixels".
QString ImageAccessibleDescription(bool hasPicture, int width, int height)
{
    if (!hasPicture)
        return QStringLiteral("No picture");
    return QStringLiteral("Picture, %1 × %2 pixels").arg(width).arg(height);
}

namespace {

class ImageAccessible final : public QAccessibleWidget, public QAccessibleImageInterface
{
public:
    explicit ImageAccessible(QWidget *box)
        : QAccessibleWidget(box, QAccessible::Graphic)
    {
    }

    // Looks the control up on each call instead of keeping a pointer to it; callers must check for
    // null.
    TDBImage *Image() const { return TControl::OfOwnWidget<TDBImage>(widget()); }

    // Null for a missing control, a missing graphic and an empty one alike, so the description and
    // the size treat all three as no picture.
    const TGraphic *Shown() const
    {
        TDBImage *image = Image();
        const TGraphic *g = image ? image->Picture()->Graphic() : nullptr;
        return g && !g->Empty() ? g : nullptr;
    }

    // A name or description set on the widget itself wins. Otherwise the name is the field's
    // display name, or the DataField text while no field is bound.
    QString text(QAccessible::Text t) const override
    {
        TDBImage *image = Image();
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty() && image)
            return image->Field() ? image->Field()->DisplayName() : image->DataField();
        if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty())
            return imageDescription();
        return QAccessibleWidget::text(t);
    }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        // Qt reaches the image methods only through this query. The cast matters: the second base
        // lies at another address than this, and a void pointer cannot be adjusted later.
        if (t == QAccessible::ImageInterface)
            return static_cast<QAccessibleImageInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // QAccessibleImageInterface
    QString imageDescription() const override
    {
        const TGraphic *g = Shown();
        return ImageAccessibleDescription(g != nullptr, g ? g->Width() : 0, g ? g->Height() : 0);
    }

    QSize imageSize() const override
    {
        const TGraphic *g = Shown();
        // Without a picture the size is the invalid QSize (-1 by -1), not 0 by 0.
        return g ? QSize(g->Width(), g->Height()) : QSize();
    }

    // The corner of the whole box on the screen, frame included, even when a centred picture is
    // drawn further in.
    QPoint imagePosition() const override { return rect().topLeft(); }

    // The actions: the box's click, and the focus.
    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    QString localizedActionDescription(const QString &name) const override
    {
        if (name == pressAction())
            return QStringLiteral("Import a picture from a file");
        return QAccessibleWidget::localizedActionDescription(name);
    }

    QStringList keyBindingsForAction(const QString &name) const override
    {
        if (name == pressAction())
            return {QStringLiteral("Return"), QStringLiteral("Space")};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

    void doAction(const QString &name) override
    {
        if (name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        // The click opens the file dialog, modal: after the tool's call has
        // been answered, not inside it.
        QPointer<QWidget> box = widget();
        // The lambda captures the guarded widget and not this, as the interface may be deleted
        // before the event loop runs it. With box as the context object, Qt drops the call if the
        // widget is destroyed first.
        QMetaObject::invokeMethod(
            box, [box] {
                // Looked up when the call runs, since the control may have gone or OnClick been
                // cleared after posting.
                TDBImage *image = TControl::OfOwnWidget<TDBImage>(box.data());
                if (image && image->OnClick)
                    image->Guard([image] { image->OnClick(image); });
            },
            Qt::QueuedConnection);
    }
};

QAccessibleInterface *ImageFactory(const QString &, QObject *object)
{
    TDBImage *image = TControl::OfOwnWidget<TDBImage>(object);
    // Null for other objects lets Qt go on to its other factories.
    return image ? new ImageAccessible(image->Widget()) : nullptr;
}

} // namespace

void NotifyImageChanged(QWidget *box)
{
    if (!box || !QAccessible::isActive())
        return;
    QAccessibleEvent event(box, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

void InstallImageAccessibility()
{
    // Qt ignores a factory that is already installed, so repeated calls do no harm.
    QAccessible::installFactory(ImageFactory);
}
