#pragma once

// Image files in memory for the tests of the picture import and paste: an
// image encoded by Qt's writers, and a GIF (which Qt does not write).

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace fixture {

// The image encoded by Qt's writer of `format` ("PNG", "JPEG", "WEBP").
inline QByteArray EncodedImage(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        qFatal("cannot write %s", format);
    return bytes;
}

// A 2 x 2 GIF, red with blue on the other diagonal (written by ImageMagick).
inline QByteArray TinyGif()
{
    return QByteArray::fromHex("47494638396102000200f00000ff00000000ff21f904000000"
                               "00002c0000000002000200000203440205003b");
}

} // namespace fixture
