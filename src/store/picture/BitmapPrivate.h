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

// An image of up to 2^25 pixels with a pixel array of up to 2^27 bytes is
// accepted however little of its pixel data the stream holds (the rest shows
// index 0). A larger one is accepted when its pixel data could fill at least
// 1/kFillFactor of it: uncompressed, that share of the pixel array is
// present; run-length coded, the data could paint that share of the pixels,
// a two-byte run painting at most 255. Any other header is refused before
// anything is allocated for it, and so is a pixel array that the format's
// 32-bit sizes cannot describe.
constexpr qint64 kMaxPixels = qint64(1) << 25;
constexpr qint64 kMaxPixelBytes = qint64(1) << 27;
constexpr qint64 kFillFactor = 16;
constexpr qint64 kMaxArrayBytes = qint64(0xFFFFFFFF) - 14 - 124 - 1024;

inline qint64 Stride(qint64 width, int bitCount)
{
    return ((width * bitCount + 31) / 32) * 4;
}

// Stride x rows, or a value above kMaxArrayBytes when that overflows.
inline qint64 ArrayBytes(qint64 width, int bitCount, qint64 rows)
{
    qint64 bytes = 0;
    if (__builtin_mul_overflow(Stride(width, bitCount), rows, &bytes))
        return kMaxArrayBytes + 1;
    return bytes;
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
