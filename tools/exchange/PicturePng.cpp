/*
 * Decodes a picture field's content and encodes it as PNG; no picture gives empty bytes.
 */
#include "PicturePng.h"

#include "PngEncoder.h"

#include "store/picture/PictureConversion.h"

QByteArray FieldPictureToPng(const QByteArray &content)
{
    const QImage image = FieldPictureImage(content);
    if (image.isNull())
        return QByteArray();
    return EncodePng(image);
}
