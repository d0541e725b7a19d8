// The image a bitmap shows, built from its pixel array, colour table and
// masks, or decoded from its run-length data.

#include "BitmapPrivate.h"

#include <QList>
#include <algorithm>
#include <bit>
#include <cstring>

using namespace qb::picture;

namespace {

// Palette images show through a full 256-entry table, so that an index
// beyond the bitmap's own colour table shows black.
QList<QRgb> ColourTable(const std::vector<quint32> &colours)
{
    QList<QRgb> table(256, qRgb(0, 0, 0));
    const size_t n = std::min<size_t>(colours.size(), 256);
    for (size_t i = 0; i < n; ++i) {
        const quint32 c = colours[i];
        table[qsizetype(i)] = qRgb(int((c >> 16) & 0xff), int((c >> 8) & 0xff), int(c & 0xff));
    }
    return table;
}

void ReleaseBuffer(void *info)
{
    delete static_cast<QByteArray *>(info);
}

// An image over the bitmap's own pixel array (its rows are held top row first
// with the stride Qt uses too), read-only: a change to it copies.
QImage ShareRows(const QByteArray &pixels, int width, int rows, qint64 stride, QImage::Format format)
{
    auto *keep = new QByteArray(pixels);
    return QImage(reinterpret_cast<const uchar *>(keep->constData()), width, rows, qsizetype(stride), format,
                  ReleaseBuffer, keep);
}

// One colour channel of a bit-field pixel, scaled to 0..255 over the full
// range of its mask (a 5-bit 31 gives 255).
class Channel
{
public:
    explicit Channel(quint32 mask) : m_mask(mask)
    {
        if (mask == 0)
            return;
        m_shift = std::countr_zero(mask);
        m_max = mask >> m_shift;
        if (m_max < (1u << 16)) {
            m_lut.resize(m_max + 1);
            for (quint32 v = 0; v <= m_max; ++v)
                m_lut[v] = Scale(v);
        }
    }
    uint operator()(quint32 pixel) const
    {
        if (m_mask == 0)
            return 0;
        const quint32 v = (pixel & m_mask) >> m_shift;
        return m_lut.empty() ? Scale(v) : m_lut[v];
    }

private:
    uchar Scale(quint32 v) const { return uchar((quint64(v) * 255 + m_max / 2) / m_max); }

    quint32 m_mask;
    int m_shift = 0;
    quint32 m_max = 0;
    std::vector<uchar> m_lut;
};

// Run-length data, bottom row first, into an image of `rows` rows whose
// pixels all start as index 0. Pixels that the data does not reach keep index
// 0; what runs past the end of a row is dropped; data past the last row or
// after the end-of-bitmap code is ignored.
// RLE8 decodes straight into the image and writes every pixel of it exactly
// once, so the image need not be cleared first. Runs and copies go 8 bytes at
// a time while they stay inside the row's own bytes; what they spill beyond
// their end is overwritten by the codes that follow or cleared when the row
// ends, so that at every step the row's pixels before x are final.
void DecodeRle8(const uchar *p, qint64 n, uchar *bits, qsizetype bytesPerLine, int width, int rows)
{
    const uchar *const end = p + n;
    qint64 x = 0;
    qint64 y = 0; // from the bottom
    auto rowBits = [&](qint64 r) { return bits + qsizetype(rows - 1 - r) * bytesPerLine; };
    uchar *row = rowBits(0);
    auto clear = [&](qint64 from, qint64 to) { // within the current row
        to = std::min<qint64>(to, width);
        if (from < to)
            std::memset(row + from, 0, size_t(to - from));
    };
    auto clearRows = [&](qint64 from, qint64 to) {
        for (qint64 r = from; r < std::min<qint64>(to, rows); ++r)
            std::memset(rowBits(r), 0, size_t(width));
    };
    while (end - p >= 2) {
        const uint count = p[0];
        const uint value = p[1];
        p += 2;
        if (count > 0) {
            if (x < width) {
                const qint64 rounded = (count + 15) & ~15u;
                if (x + rounded <= bytesPerLine) {
                    const quint64 half = value * 0x0101010101010101ull;
                    const quint64 pattern[2] = {half, half};
                    for (qint64 i = 0; i < rounded; i += 16)
                        std::memcpy(row + x + i, pattern, 16);
                } else {
                    std::memset(row + x, int(value), size_t(std::min<qint64>(count, width - x)));
                }
            }
            x += count;
        } else if (value == 0) { // end of line
            clear(x, width);
            x = 0;
            if (++y >= rows)
                return;
            row -= bytesPerLine;
        } else if (value == 1) { // end of bitmap
            break;
        } else if (value == 2) { // delta: right and up
            if (end - p < 2)
                break;
            const uint dx = p[0], dy = p[1];
            p += 2;
            if (dy > 0) {
                clear(x, width);
                clearRows(y + 1, y + dy);
                y += dy;
                if (y >= rows)
                    return;
                row = rowBits(y);
                clear(0, x + dx);
            } else {
                clear(x, x + dx);
            }
            x += dx;
        } else { // absolute run, padded to a 16-bit word
            if (x < width) {
                const qint64 rounded = (value + 7) & ~7u;
                if (x + rounded <= bytesPerLine && end - p >= rounded) {
                    for (qint64 i = 0; i < rounded; i += 8)
                        std::memcpy(row + x + i, p + i, 8);
                } else {
                    const qint64 copy = std::min<qint64>(std::min<qint64>(value, width - x), end - p);
                    std::memcpy(row + x, p, size_t(copy));
                    if (copy < std::min<qint64>(value, width - x)) // the data ended inside the run
                        clear(x + copy, x + value);
                }
            }
            x += value;
            if (end - p < qint64(value + (value & 1)))
                break;
            p += value + (value & 1);
        }
    }
    clear(x, width);
    clearRows(y + 1, rows);
}

void DecodeRle4(const uchar *p, qint64 n, uchar *bits, qsizetype bytesPerLine, int width, int rows)
{
    const uchar *const end = p + n;
    qint64 x = 0;
    qint64 y = 0;
    uchar *row = bits + qsizetype(rows - 1) * bytesPerLine;
    while (end - p >= 2) {
        const uint count = p[0];
        const uint value = p[1];
        p += 2;
        if (count > 0) { // two indices in turn, high nibble first
            const qint64 stop = std::min<qint64>(x + count, width);
            const uchar pair[2] = {uchar(value >> 4), uchar(value & 0x0f)};
            for (qint64 i = x; i < stop; ++i)
                row[i] = pair[(i - x) & 1];
            x += count;
        } else if (value == 0) {
            x = 0;
            if (++y >= rows)
                return;
            row -= bytesPerLine;
        } else if (value == 1) {
            return;
        } else if (value == 2) {
            if (end - p < 2)
                return;
            x += p[0];
            y += p[1];
            p += 2;
            if (y >= rows)
                return;
            row = bits + qsizetype(rows - 1 - y) * bytesPerLine;
        } else { // `value` indices in (value + 1) / 2 bytes, padded to a word
            const qint64 bytes = (value + 1) / 2;
            const qint64 avail = std::min<qint64>(bytes, end - p);
            const qint64 stop = std::min<qint64>(x + std::min<qint64>(value, 2 * avail), width);
            for (qint64 i = x; i < stop; ++i) {
                const uchar b = p[(i - x) >> 1];
                row[i] = ((i - x) & 1) ? (b & 0x0f) : (b >> 4);
            }
            x += value;
            const qint64 step = (bytes + 1) & ~qint64(1);
            if (end - p < step)
                return;
            p += step;
        }
    }
}

} // namespace

QImage TBitmap::Private::BuildImage() const
{
    const int width = header.width;
    const int rows = Rows();
    const int bits = header.bitCount;
    const qint64 stride = Stride(width, bits);
    const uchar *data = reinterpret_cast<const uchar *>(pixels.constData());

    if (header.compression == kRle8 || header.compression == kRle4) {
        QImage image(width, rows, QImage::Format_Indexed8);
        if (image.isNull())
            return image;
        image.setColorTable(ColourTable(colours));
        const uchar *rle = reinterpret_cast<const uchar *>(retained.constData()) + rleOffset;
        if (header.compression == kRle8)
            DecodeRle8(rle, rleSize, image.bits(), image.bytesPerLine(), width, rows);
        else {
            image.fill(0);
            DecodeRle4(rle, rleSize, image.bits(), image.bytesPerLine(), width, rows);
        }
        return image;
    }

    switch (bits) {
    case 8: {
        QImage image = ShareRows(pixels, width, rows, stride, QImage::Format_Indexed8);
        image.setColorTable(ColourTable(colours));
        return image;
    }
    case 24:
        return ShareRows(pixels, width, rows, stride, QImage::Format_BGR888);
    case 1:
    case 4: {
        QImage image(width, rows, QImage::Format_Indexed8);
        if (image.isNull())
            return image;
        image.setColorTable(ColourTable(colours));
        for (int y = 0; y < rows; ++y) {
            const uchar *src = data + y * stride;
            uchar *dst = image.scanLine(y);
            if (bits == 1) {
                for (int x = 0; x < width; ++x)
                    dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
            } else {
                for (int x = 0; x < width; ++x)
                    dst[x] = (x & 1) ? (src[x >> 1] & 0x0f) : (src[x >> 1] >> 4);
            }
        }
        return image;
    }
    default:
        break;
    }

    // 16 and 32 bits per pixel.
    QImage image(width, rows, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    quint32 red, green, blue;
    // Bit fields whose red mask is 0 show through the default masks, the
    // ones the writer stores in their place, so that a bitmap looks the same
    // before and after it is stored.
    if (header.compression == kBitFields && masks[0] != 0) {
        red = masks[0];
        green = masks[1];
        blue = masks[2];
    } else if (bits == 16 && header.compression == kBitFields) {
        red = 0xF800;
        green = 0x07E0;
        blue = 0x001F;
    } else if (bits == 16) {
        red = 0x7C00;
        green = 0x03E0;
        blue = 0x001F;
    } else {
        red = 0xFF0000;
        green = 0xFF00;
        blue = 0xFF;
    }
    if (bits == 32 && red == 0xFF0000 && green == 0xFF00 && blue == 0xFF) {
        for (int y = 0; y < rows; ++y) {
            const uchar *src = data + y * stride;
            QRgb *dst = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                quint32 v;
                std::memcpy(&v, src + 4 * x, 4);
                dst[x] = 0xff000000u | (v & 0x00ffffffu);
            }
        }
        return image;
    }
    const Channel r(red), g(green), b(blue);
    for (int y = 0; y < rows; ++y) {
        const uchar *src = data + y * stride;
        QRgb *dst = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const quint32 v = bits == 16 ? quint32(src[2 * x] | (src[2 * x + 1] << 8))
                                         : (quint32(src[4 * x]) | (quint32(src[4 * x + 1]) << 8)
                                            | (quint32(src[4 * x + 2]) << 16) | (quint32(src[4 * x + 3]) << 24));
            dst[x] = qRgb(int(r(v)), int(g(v)), int(b(v)));
        }
    }
    return image;
}

namespace {

// Rows of blue, green, red bytes (a 24-bit bitmap's order) as 32-bit pixels
// 0xffRRGGBB. Qt's own conversion from this format goes pixel by pixel
// through a generic path, several times slower than this.
QImage Bgr888ToRgb32(const QImage &shown)
{
    const int width = shown.width();
    const int rows = shown.height();
    QImage out(width, rows, QImage::Format_RGB32);
    if (out.isNull())
        return out;
    const uchar *in = shown.constBits();
    const qsizetype inStride = shown.bytesPerLine();
    uchar *bits = out.bits();
    const qsizetype outStride = out.bytesPerLine();
    for (int y = 0; y < rows; ++y) {
        const uchar *s = in + y * inStride;
        quint32 *d = reinterpret_cast<quint32 *>(bits + y * outStride);
        int x = 0;
        // Four pixels from three words, on a little-endian machine.
        for (; std::endian::native == std::endian::little && x + 4 <= width; x += 4, s += 12) {
            quint32 a, b, c;
            std::memcpy(&a, s, 4);
            std::memcpy(&b, s + 4, 4);
            std::memcpy(&c, s + 8, 4);
            d[x] = 0xff000000u | a;
            d[x + 1] = 0xff000000u | (a >> 24) | (b << 8);
            d[x + 2] = 0xff000000u | (b >> 16) | (c << 16);
            d[x + 3] = 0xff000000u | (c >> 8);
        }
        for (; x < width; ++x, s += 3)
            d[x] = 0xff000000u | (quint32(s[2]) << 16) | (quint32(s[1]) << 8) | s[0];
    }
    out.setDotsPerMeterX(shown.dotsPerMeterX());
    out.setDotsPerMeterY(shown.dotsPerMeterY());
    return out;
}

} // namespace

QImage PaintableImage(const QImage &shown)
{
    switch (shown.format()) {
    case QImage::Format_Invalid:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return shown;
    case QImage::Format_BGR888:
        return Bgr888ToRgb32(shown);
    default:
        return shown.convertToFormat(shown.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    }
}
