// The bitmap stream (BMP) reader and writer and the TBitmap that holds what
// they read and write.

#include "BitmapPrivate.h"
#include "ByteReader.h"

#include "base/Exception.h"

#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

using namespace qb::picture;

namespace {

// Raised when the input ends inside the file header, the three masks after a 40-byte header or the
// colour table. An information header that is cut short goes to InvalidBitmap instead.
[[noreturn]] void ReadError()
{
    throw EReadError(QStringLiteral("Stream read error"));
}

[[noreturn]] void InvalidBitmap()
{
    throw EInvalidGraphic(QStringLiteral("Bitmap image is not valid"));
}

// The system refused memory for the image: its error code and its text.
[[noreturn]] void OutOfMemory()
{
    // Set by hand because std::bad_alloc and a null QImage carry no error code, and errno may hold
    // the result of some other call.
    const int code = ENOMEM;
    throw EOSError(QStringLiteral("System Error.  Code: %1.\r\n%2")
                       .arg(code)
                       .arg(QString::fromLocal8Bit(std::strerror(code))));
}

bool ValidBitCount(int bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Whether the image that the header describes can be built at all: the
// dimensions, the depth and its compression.
void CheckBuildable(const TBitmap::InfoHeader &h)
{
    // A negative height is valid and marks a top-down image. The smallest qint32 is refused
    // because its negation, which Rows() returns as an int, does not fit.
    if (h.width <= 0 || h.height == 0 || h.height == std::numeric_limits<qint32>::min())
        InvalidBitmap();
    if (!ValidBitCount(h.bitCount))
        InvalidBitmap();
    switch (h.compression) {
    case kRgb:
        break;
    case kBitFields:
        if (h.bitCount != 16 && h.bitCount != 32)
            InvalidBitmap();
        break;
    case kRle8:
        // Run-length data is always stored bottom-up.
        if (h.bitCount != 8 || h.height < 0)
            InvalidBitmap();
        break;
    case kRle4:
        if (h.bitCount != 4 || h.height < 0)
            InvalidBitmap();
        break;
    default:
        InvalidBitmap();
    }
}

// Whether `present` bytes of pixel data could fill the image the header
// describes (see kFillFactor), checked before anything is allocated for it.
void CheckFillable(const TBitmap::InfoHeader &h, qint64 rows, qint64 arrayBytes, qint64 present, bool compressed)
{
    // The limit leaves room for the headers and a 256-entry table, so the file size that the
    // writer stores still fits in 32 bits.
    if (arrayBytes > kMaxArrayBytes)
        InvalidBitmap();
    // Both factors are below 2^31, so the 64-bit product cannot overflow.
    const qint64 pixels = qint64(h.width) * rows;
    if (pixels <= kMaxPixels && arrayBytes <= kMaxPixelBytes)
        return;
    // Example: 10000 x 10000 pixels at 8 bits is over kMaxPixels. Run-length coded, it must be
    // able to paint 100000000 / 16 = 6250000 pixels, which takes 24510 runs or 49020 bytes.
    // Uncompressed at 24 bits, the array is 300000000 bytes and 18750000 of them must be present.
    const qint64 fillable = compressed ? (present / 2) * 255 : present;
    const qint64 needed = compressed ? pixels : arrayBytes;
    if (fillable < needed / kFillFactor)
        InvalidBitmap();
}

// Splits the value by shifts, low byte first, so the output is little-endian whatever the byte
// order of the host.
void Put16(QByteArray &out, quint16 v)
{
    const char b[2] = {char(v & 0xff), char(v >> 8)};
    out.append(b, 2);
}

void Put32(QByteArray &out, quint32 v)
{
    const char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)};
    out.append(b, 4);
}

// Appends exactly 14 bytes, the count that both branches of WriteBitmapStream include in offBits.
// The two zero words are the reserved fields.
void PutFileHeader(QByteArray &out, quint32 fileSize, quint32 offBits)
{
    out.append("BM", 2);
    Put32(out, fileSize);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, offBits);
}

// The pixel array in the stream's row order: bottom row first unless the
// height is negative.
void AppendRows(QByteArray &out, const QByteArray &pixels, qint64 stride, qint64 rows, bool topDown)
{
    // The array is held top row first, so a top-down image goes out in one piece; the loop below
    // reverses the rows for the other order.
    if (topDown) {
        out.append(pixels.constData(), qsizetype(stride * rows));
        return;
    }
    for (qint64 i = rows - 1; i >= 0; --i)
        out.append(pixels.constData() + i * stride, qsizetype(stride));
}

} // namespace

// ---------------------------------------------------------------------------
// TGraphic, TBitmap

TGraphic::~TGraphic() = default;

TBitmap::TBitmap() : d(std::make_unique<Private>()) {}
TBitmap::~TBitmap() = default;
// Copies the cached images together with their flags, so a copy does not build them again. Qt's
// byte arrays and images share their data until one side changes it; the colour table is
// duplicated.
TBitmap::TBitmap(const TBitmap &other) : d(std::make_unique<Private>(*other.d)) {}

TBitmap &TBitmap::operator=(const TBitmap &other)
{
    if (this != &other)
        *d = *other.d;
    return *this;
}

bool TBitmap::Empty() const { return d->empty; }
int TBitmap::Width() const { return d->empty ? 0 : d->header.width; }
int TBitmap::Height() const { return d->empty ? 0 : d->Rows(); }
const TBitmap::InfoHeader &TBitmap::Header() const { return d->header; }
bool TBitmap::IsCoreForm() const { return d->core; }
const QByteArray &TBitmap::RetainedStream() const { return d->retained; }

std::unique_ptr<TGraphic> TBitmap::Clone() const
{
    return std::make_unique<TBitmap>(*this);
}

// Builds on first use and keeps the result, even a null one, so a failed build is not repeated.
// Nothing clears the flags except assignment, which replaces the whole state; code that alters the
// header, colours or pixels of a built bitmap has to reset both imageBuilt and displayBuilt.
QImage TBitmap::ToImage() const
{
    if (d->empty)
        return QImage();
    if (!d->imageBuilt) {
        d->image = d->BuildImage();
        d->imageBuilt = true;
    }
    return d->image;
}

QImage TBitmap::DisplayImage() const
{
    if (d->empty)
        return QImage();
    if (!d->displayBuilt) {
        d->display = PaintableImage(ToImage());
        d->displayBuilt = true;
    }
    return d->display;
}

// The image is scaled to fill the rectangle. An empty bitmap yields a null image and paints
// nothing.
void TBitmap::Draw(QPainter &painter, const QRect &rect) const
{
    const QImage image = DisplayImage();
    if (!image.isNull())
        painter.drawImage(rect, image);
}

std::unique_ptr<TBitmap> TBitmap::FromImage(const QImage &source)
{
    auto bitmap = std::make_unique<TBitmap>();
    // A null source gives an empty bitmap rather than an error.
    if (source.isNull())
        return bitmap;
    const qint64 width = source.width();
    const qint64 rows = source.height();
    // An image already in memory has its pixels: only the format's own
    // sizes limit it.
    if (ArrayBytes(width, 24, rows) > kMaxArrayBytes)
        InvalidBitmap();
    QImage image;
    if (source.hasAlphaChannel()) {
        // Transparent parts show on white, as on a page.
        image = QImage(source.size(), QImage::Format_RGB888);
        if (image.isNull())
            OutOfMemory();
        // A new QImage has undefined contents, so the white has to be laid down before the source
        // is blended over it.
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.drawImage(0, 0, source);
    } else {
        // The conversion returns a null image when it cannot allocate, which the check below turns
        // into the memory error.
        image = source.convertToFormat(QImage::Format_RGB888);
    }
    if (image.isNull())
        OutOfMemory();
    Private &p = *bitmap->d;
    // The positive height makes the writer emit the rows bottom-up, although they are held top row
    // first here as everywhere.
    p.header.size = 40;
    p.header.width = qint32(width);
    p.header.height = qint32(rows);
    p.header.planes = 1;
    p.header.bitCount = 24;
    p.header.compression = kRgb;
    // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, and (120 + 31) / 32 * 4
    // gives a stride of 16.
    const qint64 stride = Stride(width, 24);
    p.header.sizeImage = quint32(stride * rows);
    try {
        // The zero fill settles the padding at the end of each row, which the copy loop below does
        // not write.
        p.pixels = QByteArray(qsizetype(stride * rows), '\0');
    } catch (const std::bad_alloc &) {
        OutOfMemory();
    }
    for (qint64 y = 0; y < rows; ++y) {
        const uchar *src = image.constScanLine(int(y));
        uchar *dst = reinterpret_cast<uchar *>(p.pixels.data()) + y * stride;
        for (qint64 x = 0; x < width; ++x) {
            // RGB888 stores red first while the bitmap stores blue first, so the outer two bytes
            // change places.
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    p.empty = false;
    return bitmap;
}

// ---------------------------------------------------------------------------
// Reading

std::unique_ptr<TBitmap> ReadBitmapStream(const char *data, qint64 size)
{
    auto bitmap = std::make_unique<TBitmap>();
    // No input is an empty bitmap, not an error; WriteBitmapStream turns that back into an empty
    // array.
    if (size <= 0 || data == nullptr)
        return bitmap;

    const uchar *bytes = reinterpret_cast<const uchar *>(data);
    ByteReader in(bytes, size);

    // The file header: only its type is consulted.
    if (in.Remaining() < 14)
        ReadError();
    quint16 type = 0;
    in.U16(type);
    if (type != 0x4D42) // "BM"
        InvalidBitmap();
    // Passes over the file size, the reserved words and the pixel offset. The pixel data is
    // therefore taken to start right after the colour table, wherever the reader then stands.
    in.Skip(12);

    // The information header, always held in its 40-byte form.
    TBitmap::Private &p = *bitmap->d;
    TBitmap::InfoHeader &h = p.header;
    quint32 headerSize = 0;
    if (!in.U32(headerSize))
        InvalidBitmap();
    // Steps back over the size field just read, so that offsets into the header count from its
    // first byte.
    const uchar *headerStart = in.Here() - 4;
    // The short header has unsigned 16-bit dimensions, so its height cannot be negative and the
    // rows are always bottom-up.
    if (headerSize == 12) {
        quint16 w = 0, ht = 0, planes = 0, bits = 0;
        if (!in.U16(w) || !in.U16(ht) || !in.U16(planes) || !in.U16(bits))
            InvalidBitmap();
        h.size = 40;
        h.width = w;
        h.height = ht;
        h.planes = planes;
        h.bitCount = bits;
        p.core = true;
    } else {
        // The size field is already consumed, hence the 4. Once this passes, at least 36 bytes
        // remain, exactly what the ten reads below take, so their results need no check.
        if (headerSize < 40 || qint64(headerSize) - 4 > in.Remaining())
            InvalidBitmap();
        quint32 compression = 0, sizeImage = 0, clrUsed = 0, clrImportant = 0;
        qint32 w = 0, ht = 0, xRes = 0, yRes = 0;
        quint16 planes = 0, bits = 0;
        in.I32(w);
        in.I32(ht);
        in.U16(planes);
        in.U16(bits);
        in.U32(compression);
        in.U32(sizeImage);
        in.I32(xRes);
        in.I32(yRes);
        in.U32(clrUsed);
        in.U32(clrImportant);
        // Whatever the header's length, the 40-byte form is kept; apart from the masks, the
        // further bytes are dropped and will not be written back.
        h.size = 40;
        h.width = w;
        h.height = ht;
        h.planes = planes;
        h.bitCount = bits;
        h.compression = compression;
        h.sizeImage = sizeImage;
        h.xPelsPerMeter = xRes;
        h.yPelsPerMeter = yRes;
        h.clrUsed = clrUsed;
        h.clrImportant = clrImportant;
        // A longer header carries the masks in its bytes 40 to 51.
        if (headerSize >= 52 && compression == kBitFields) {
            p.masks[0] = ByteReader::Le32(headerStart + 40);
            p.masks[1] = ByteReader::Le32(headerStart + 44);
            p.masks[2] = ByteReader::Le32(headerStart + 48);
        }
        in.Skip(qint64(headerSize) - 40);
    }

    // A compressed bitmap keeps the whole input as it came.
    if (h.compression != kRgb && h.compression != kBitFields)
        try {
            // A copy of its own, so the bitmap does not depend on the caller's buffer. Unknown
            // compression codes also come through here and are refused later by CheckBuildable.
            p.retained = QByteArray(data, qsizetype(size));
        } catch (const std::bad_alloc &) {
            OutOfMemory();
        }

    if (h.planes != 1)
        InvalidBitmap();

    // These 12 bytes lie between the header and the colour table, so they must be consumed before
    // the table is read.
    if (headerSize == 40 && (h.bitCount == 16 || h.bitCount == 32) && h.compression == kBitFields) {
        if (!in.U32(p.masks[0]) || !in.U32(p.masks[1]) || !in.U32(p.masks[2]))
            ReadError();
    }
    // Bit fields whose masks are neither after a 40-byte header nor inside a
    // longer one cannot be shown.
    const bool masksMissing = h.compression == kBitFields && headerSize != 12 && headerSize < 52
        && !(headerSize == 40 && (h.bitCount == 16 || h.bitCount == 32));

    // Zero means the full table for the depth. At 16, 24 and 32 bits it stays zero and no table is
    // read, but a count given there is honoured and its entries are consumed.
    if (h.clrUsed == 0) {
        if (h.bitCount == 1)
            h.clrUsed = 2;
        else if (h.bitCount == 4)
            h.clrUsed = 16;
        else if (h.bitCount == 8)
            h.clrUsed = 256;
    }
    if (h.clrUsed > 256)
        InvalidBitmap();

    // Entries after the 12-byte header are blue, green and red without the reserved byte, which
    // stays 0 in the held value.
    const int entrySize = p.core ? 3 : 4;
    if (qint64(h.clrUsed) * entrySize > in.Remaining())
        ReadError();
    p.colours.resize(h.clrUsed);
    for (quint32 i = 0; i < h.clrUsed; ++i) {
        const uchar *e = in.Here();
        p.colours[i] = p.core ? (quint32(e[0]) | (quint32(e[1]) << 8) | (quint32(e[2]) << 16))
                              : ByteReader::Le32(e);
        in.Skip(entrySize);
    }

    // Tested only after the colour table, so a table cut short is reported as a read error first.
    if (masksMissing)
        InvalidBitmap();
    // Has to come before the sizes are worked out: Rows() and the stride rely on a positive width,
    // a height that can be negated and a known depth.
    CheckBuildable(h);

    const qint64 rows = p.Rows();
    const qint64 arraySize = ArrayBytes(h.width, h.bitCount, rows);
    if (arraySize > kMaxArrayBytes)
        InvalidBitmap();
    const bool compressed = h.compression == kRle8 || h.compression == kRle4;
    if (h.sizeImage == 0)
        h.sizeImage = quint32(arraySize);
    // A declared size below the full array is accepted and the remainder becomes zeros; one above
    // it is refused. Run-length data has no such bound, since its size does not follow from the
    // dimensions.
    if (!compressed && qint64(h.sizeImage) > arraySize)
        InvalidBitmap();

    const qint64 present = std::min<qint64>(h.sizeImage, in.Remaining());
    CheckFillable(h, rows, arraySize, present, compressed);
    try {
        if (compressed) {
            // Only the position is recorded. It counts from the start of the input and so also
            // indexes the retained copy.
            p.rleOffset = in.Position();
            p.rleSize = present;
        } else {
            // Held top row first whatever the stream's order; bytes missing
            // from the end of the stream are 0.
            const qint64 stride = Stride(h.width, h.bitCount);
            // Can start uninitialised because the loop writes every byte of every row, by copy or
            // by zero fill.
            p.pixels = QByteArray(qsizetype(arraySize), Qt::Uninitialized);
            char *dst = p.pixels.data();
            const char *src = reinterpret_cast<const char *>(in.Here());
            for (qint64 i = 0; i < rows; ++i) {
                char *row = dst + (p.TopDown() ? i : rows - 1 - i) * stride;
                // Example: stride 8, 3 rows, 13 bytes present. Row 0 of the stream gets 8 bytes,
                // row 1 gets 5 and 3 zeros, row 2 gets none. In a bottom-up stream that last one
                // is the top row of the picture.
                const qint64 have = std::clamp<qint64>(present - i * stride, 0, stride);
                if (have > 0)
                    std::memcpy(row, src + i * stride, size_t(have));
                if (have < stride)
                    std::memset(row + have, 0, size_t(stride - have));
            }
        }
    } catch (const std::bad_alloc &) {
        OutOfMemory();
    }
    p.empty = false;
    if (compressed) {
        // The image shown is decoded into the full size now, so that one
        // that does not fit in memory fails here and not when it is drawn.
        p.image = p.BuildImage();
        if (p.image.isNull())
            OutOfMemory();
        p.imageBuilt = true;
    }
    return bitmap;
}

// ---------------------------------------------------------------------------
// Writing

QByteArray WriteBitmapStream(const TBitmap &bitmap)
{
    const TBitmap::Private &p = *bitmap.d;
    // A compressed bitmap is written back byte for byte, its original headers included; the code
    // below deals only with uncompressed pixels.
    if (!p.retained.isEmpty())
        return p.retained;
    if (p.empty)
        return QByteArray();

    const TBitmap::InfoHeader &h = p.header;
    // Cannot overflow: both ReadBitmapStream and FromImage refuse an array above kMaxArrayBytes.
    const qint64 arraySize = Stride(h.width, h.bitCount) * p.Rows();
    QByteArray out;

    if (p.core) {
        // The 12-byte header has no field for a colour count, so the table must be complete for
        // the depth. At 8 bits, 256 entries of 3 bytes put the pixels at 14 + 12 + 768 = 794.
        const quint32 entries = h.bitCount <= 8 ? (1u << h.bitCount) : 0;
        const quint32 offBits = 14 + 12 + 3 * entries;
        out.reserve(qsizetype(offBits + arraySize));
        PutFileHeader(out, quint32(offBits + arraySize), offBits);
        Put32(out, 12);
        Put16(out, quint16(h.width));
        Put16(out, quint16(h.height));
        Put16(out, 1);
        Put16(out, h.bitCount);
        for (quint32 i = 0; i < entries; ++i) {
            const quint32 c = i < p.colours.size() ? p.colours[i] : 0;
            const char e[3] = {char(c & 0xff), char((c >> 8) & 0xff), char((c >> 16) & 0xff)};
            out.append(e, 3);
        }
        AppendRows(out, p.pixels, Stride(h.width, h.bitCount), p.Rows(), p.TopDown());
        return out;
    }

    const bool masks = h.bitCount > 8 && h.compression == kBitFields;
    const quint32 entries = std::min<quint32>(h.clrUsed, 256);
    // Example: 8 bits with 256 colours gives 14 + 40 + 1024 = 1078; 16-bit fields without a table
    // give 14 + 40 + 12 = 66.
    const quint32 offBits = 14 + 40 + (masks ? 12 : 0) + 4 * entries;
    out.reserve(qsizetype(offBits + arraySize));
    PutFileHeader(out, quint32(offBits + arraySize), offBits);
    Put32(out, 40);
    Put32(out, quint32(h.width));
    // The sign is kept, and AppendRows orders the rows by the same sign, so the two always agree.
    Put32(out, quint32(h.height));
    Put16(out, 1);
    Put16(out, h.bitCount);
    Put32(out, h.compression);
    // The full array size, not the one read: rows missing from a short stream were filled with
    // zeros and are written out too.
    Put32(out, quint32(arraySize));
    Put32(out, quint32(h.xPelsPerMeter));
    Put32(out, quint32(h.yPelsPerMeter));
    Put32(out, h.clrUsed);
    Put32(out, h.clrImportant);
    if (masks) {
        // A red mask of 0 counts as no masks at all, and the usual 5-6-5 or 8-8-8 layout is
        // written in place of all three.
        if (p.masks[0] == 0) {
            const bool is16 = h.bitCount == 16;
            Put32(out, is16 ? 0xF800 : 0xFF0000);
            Put32(out, is16 ? 0x07E0 : 0xFF00);
            Put32(out, is16 ? 0x001F : 0xFF);
        } else {
            Put32(out, p.masks[0]);
            Put32(out, p.masks[1]);
            Put32(out, p.masks[2]);
        }
    }
    // Pads with black up to the count stored in the header, since offBits was computed from that
    // count.
    for (quint32 i = 0; i < entries; ++i)
        Put32(out, i < p.colours.size() ? p.colours[i] : 0);
    AppendRows(out, p.pixels, Stride(h.width, h.bitCount), p.Rows(), p.TopDown());
    return out;
}
