#include "PngEncoder.h"

#include "base/Exception.h"

#include <QtEndian>

#include <zlib.h>

#include <cstring>
#include <utility>

namespace {

void Chunk(QByteArray &out, const char type[4], const char *data, qsizetype size)
{
    char length[4];
    qToBigEndian(quint32(size), length);
    out.append(length, 4);
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data, size);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(out.constData() + start), uInt(out.size() - start));
    char crcBytes[4];
    qToBigEndian(quint32(crc), crcBytes);
    out.append(crcBytes, 4);
}

[[noreturn]] void Fail()
{
    throw Exception(QStringLiteral("The picture cannot be written as PNG"));
}

} // namespace

struct PngEncoder::Private
{
    z_stream z{};
    bool ready = false;
    QByteArray row;
    QByteArray compressed;
};

PngEncoder::PngEncoder() : d(std::make_unique<Private>())
{
    if (deflateInit(&d->z, 1) != Z_OK)
        Fail();
    d->ready = true;
}

PngEncoder::~PngEncoder()
{
    if (d->ready)
        deflateEnd(&d->z);
}

QByteArray PngEncoder::Encode(const QImage &source)
{
    Q_ASSERT(!source.isNull());
    // Rows of red, green, blue bytes are read as they are; blue, green, red
    // (a 24-bit bitmap as the reader shows it) are swapped while filtering;
    // anything else is converted first.
    const bool bgr = source.format() == QImage::Format_BGR888;
    const QImage image = bgr || source.format() == QImage::Format_RGB888 ? source : source.convertToFormat(QImage::Format_RGB888);
    const int width = image.width(), height = image.height();
    const qsizetype rowBytes = qsizetype(width) * 3;

    char header[13] = {};
    qToBigEndian(quint32(width), header);
    qToBigEndian(quint32(height), header + 4);
    header[8] = 8; // bits per sample
    header[9] = 2; // RGB; deflate, adaptive filtering, not interlaced

    z_stream &z = d->z;
    if (deflateReset(&z) != Z_OK)
        Fail();
    const qsizetype bound = qsizetype(deflateBound(&z, uLong((rowBytes + 1) * height)));
    if (d->compressed.size() < bound)
        d->compressed.resize(bound);
    z.next_out = reinterpret_cast<Bytef *>(d->compressed.data());
    z.avail_out = uInt(d->compressed.size());
    // Every row with the filter "up" (the difference to the row above),
    // cheap and good for drawings and photographs alike.
    d->row.resize(rowBytes + 1);
    d->row[0] = 2;
    for (int y = 0; y < height; ++y) {
        const uchar *line = image.constScanLine(y);
        uchar *out = reinterpret_cast<uchar *>(d->row.data()) + 1;
        if (y == 0) {
            std::memcpy(out, line, size_t(rowBytes));
        } else {
            const uchar *above = image.constScanLine(y - 1);
            for (qsizetype i = 0; i < rowBytes; ++i)
                out[i] = uchar(line[i] - above[i]);
        }
        // The filter works on each byte alone, so the colours can be put
        // in their order after it.
        if (bgr)
            for (qsizetype i = 0; i < rowBytes; i += 3)
                std::swap(out[i], out[i + 2]);
        z.next_in = reinterpret_cast<Bytef *>(d->row.data());
        z.avail_in = uInt(d->row.size());
        if (deflate(&z, Z_NO_FLUSH) != Z_OK)
            Fail();
    }
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        Fail();
    const qsizetype size = qsizetype(z.total_out);

    QByteArray png;
    png.reserve(8 + 25 + 12 + size + 12);
    png.append("\x89PNG\r\n\x1a\n", 8);
    Chunk(png, "IHDR", header, 13);
    Chunk(png, "IDAT", d->compressed.constData(), size);
    Chunk(png, "IEND", nullptr, 0);
    return png;
}
