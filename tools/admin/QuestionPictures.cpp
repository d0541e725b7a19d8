/*
 * Converts pictures in both directions between a bank field and image files. Towards the outside,
 * field bytes become a bitmap, then a QImage, then PNG. Towards the bank, the file's bytes are
 * decoded, flattened onto white if they carry alpha, and saved as a bitmap field. Reading a field
 * lets the reader's exception through, while ImageToFieldPicture turns it into text in `problem`.
 */
#include "QuestionPictures.h"

#include "PngEncoder.h"

#include "base/Exception.h"
#include "store/picture/Graphics.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

QImage FieldPictureImage(const QByteArray &content)
{
    if (content.isEmpty())
        return QImage();
    const std::unique_ptr<TBitmap> bitmap = LoadPictureFromField(content);
    // A bitmap that loads but holds no pixels counts as no picture, so callers need to test only
    // for a null image.
    return bitmap && !bitmap->Empty() ? bitmap->ToImage() : QImage();
}

QByteArray FieldPictureToPng(const QByteArray &content, PngEncoder &encoder)
{
    const QImage image = FieldPictureImage(content);
    if (image.isNull())
        return QByteArray();
    return encoder.Encode(image);
}

QByteArray ImageToFieldPicture(const QByteArray &bytes, const QStringList &formats, QString &problem)
{
    QImage image;
    if (bytes.startsWith("BM")) {
        try {
            image = FieldPictureImage(bytes);
        } catch (const Exception &e) {
            problem = QStringLiteral("the bitmap cannot be read: %1").arg(e.Message());
            return QByteArray();
        }
    } else {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QString format = QString::fromLatin1(reader.format());
        if (format.isEmpty()) {
            problem = QStringLiteral("the picture is in no image format known here");
            return QByteArray();
        }
        // The comparison is exact, so the list has to use Qt's own lower-case format names. An
        // empty list skips the test.
        if (!formats.isEmpty() && !formats.contains(format)) {
            problem = QStringLiteral("the picture is %1, not one of %2").arg(format, formats.join(QStringLiteral(", ")));
            return QByteArray();
        }
        image = reader.read();
        if (image.isNull()) {
            problem = QStringLiteral("the %1 picture cannot be read: %2").arg(format, reader.errorString());
            return QByteArray();
        }
    }
    // Reached by a bitmap that was read without an exception but has no pixels; the other formats
    // have already returned on a null image.
    if (image.isNull()) {
        problem = QStringLiteral("the picture is empty");
        return QByteArray();
    }
    if (image.hasAlphaChannel()) {
        // Transparent parts show on white, as on a page.
        QImage flat(image.size(), QImage::Format_RGB888);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        // Painting has to be finished before `flat` is shared with `image`.
        painter.end();
        image = flat;
    }
    try {
        const std::unique_ptr<TBitmap> bitmap = TBitmap::FromImage(image);
        return SavePictureToField(bitmap.get());
    } catch (const Exception &e) {
        problem = QStringLiteral("the picture cannot be stored: %1").arg(e.Message());
        return QByteArray();
    }
}
