// The conversions between the picture field, Qt's images and image files.

#include "PictureConversion.h"

#include "base/Exception.h"

#include <QBuffer>
#include <QImageReader>

QImage FieldPictureImage(const QByteArray &content)
{
    if (content.isEmpty())
        return QImage();
    const std::unique_ptr<TBitmap> bitmap = LoadPictureFromField(content);
    // An empty bitmap comes back as a null image without an exception, so callers have to test for
    // null as well as catch.
    return bitmap && !bitmap->Empty() ? bitmap->ToImage() : QImage();
}

QImage ReadImageBytes(const QByteArray &bytes, const QStringList &formats, QString &problem)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The buffer carries no file name, so the format is told from the bytes alone.
    const QString format = QString::fromLatin1(reader.format());
    if (format.isEmpty()) {
        problem = QStringLiteral("the picture is in no image format known here");
        return QImage();
    }
    // With `formats` holding only png, a GIF ends here with "the picture is gif, not one of png",
    // before any pixels are decoded.
    if (!formats.isEmpty() && !formats.contains(format)) {
        problem = QStringLiteral("the picture is %1, not one of %2").arg(format, formats.join(QStringLiteral(", ")));
        return QImage();
    }
    QImage image = reader.read();
    if (image.isNull())
        problem = QStringLiteral("the %1 picture cannot be read: %2").arg(format, reader.errorString());
    return image;
}

QByteArray ImageToFieldPicture(const QByteArray &bytes, const QStringList &formats, QString &problem)
{
    QImage image;
    // Bytes starting with "BM" go to the bitmap reader, which reports bad content by throwing;
    // `formats` is not consulted on this branch.
    if (bytes.startsWith("BM")) {
        try {
            image = FieldPictureImage(bytes);
        } catch (const Exception &e) {
            problem = QStringLiteral("the bitmap cannot be read: %1").arg(e.Message());
            return QByteArray();
        }
    } else {
        image = ReadImageBytes(bytes, formats, problem);
        if (image.isNull())
            return QByteArray();
    }
    // Only the bitmap branch gets here with a null image, and it has set no `problem` yet.
    if (image.isNull()) {
        problem = QStringLiteral("the picture is empty");
        return QByteArray();
    }
    try {
        // Bitmaps are rebuilt too, so the field gets the 24-bit form whatever the depth of the
        // source.
        const std::unique_ptr<TBitmap> bitmap = TBitmap::FromImage(image);
        return SavePictureToField(bitmap.get());
    } catch (const Exception &e) {
        problem = QStringLiteral("the picture cannot be stored: %1").arg(e.Message());
        return QByteArray();
    }
}
