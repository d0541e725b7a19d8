#pragma once

// The state of a TBitmap, shared by the stream reader, the writer and the
// image builder.

#include "Graphics.h"

#include <QByteArray>
#include <QImage>
#include <vector>

namespace qb::picture {

// Compression codes of the information header.
enum : quint32 {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
};

// The largest image a bitmap stream may describe: 2^25 pixels (for example
// 8192 x 4096) and a pixel array of at most 2^27 bytes. Larger headers are
// refused before anything is allocated for them.
constexpr qint64 kMaxPixels = qint64(1) << 25;
constexpr qint64 kMaxPixelBytes = qint64(1) << 27;

inline qint64 Stride(qint64 width, int bitCount)
{
    return ((width * bitCount + 31) / 32) * 4;
}

} // namespace qb::picture

struct TBitmap::Private
{
    bool empty = true;
    InfoHeader header;
    bool core = false;
    quint32 masks[3] = {0, 0, 0}; // red, green, blue; compression 3 only
    // Colour table entries as read: blue | green << 8 | red << 16 | reserved << 24.
    std::vector<quint32> colours;
    // Uncompressed: the pixel array, stride x rows bytes, held top row first
    // (the writer puts the rows back in the stream's order); bytes missing
    // from a short stream are 0. Empty for compressed bitmaps.
    QByteArray pixels;
    // Compressed only: the whole input from the file header on, and where in
    // it the run-length data lies.
    QByteArray retained;
    qint64 rleOffset = 0;
    qint64 rleSize = 0;

    mutable QImage image;
    mutable bool imageBuilt = false;
    // The image in a format the painter draws as it stands (built once).
    mutable QImage display;
    mutable bool displayBuilt = false;

    int Rows() const { return int(header.height < 0 ? -qint64(header.height) : qint64(header.height)); }
    bool TopDown() const { return header.height < 0; }
    QImage BuildImage() const;
};

// The image in the screen's painting format: 32 bits a pixel, alpha
// premultiplied where there is alpha; the image itself when it is in it.
QImage PaintableImage(const QImage &shown);
