/*
 * Turns a picture field's stored bytes into PNG through the caller's encoder, or gives an empty
 * array when they yield no image.
 */
#include "PicturePng.h"

#include "PngEncoder.h"

#include "store/picture/PictureConversion.h"

QByteArray FieldPictureToPng(const QByteArray &content, PngEncoder &encoder)
{
    const QImage image = FieldPictureImage(content);
    if (image.isNull())
        return QByteArray();
    return encoder.Encode(image);
}
