#include "PngEncoder.h"

#include "base/Exception.h"

#include <png.h>

namespace {

void Append(png_structp png, png_bytep data, png_size_t size)
{
    bool failed = false;
    try {
        static_cast<QByteArray *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), qsizetype(size));
    } catch (...) {
        failed = true;
    }
    if (failed)
        png_error(png, "out of memory");
}

void NoFlush(png_structp) {}
void NoWarning(png_structp, png_const_charp) {}
void Error(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// libpng leaves by longjmp on an error: nothing here has a destructor
// between the setjmp and the end.
bool Write(png_structp png, png_infop info, const QImage &image, bool bgr)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Every row with the filter "up" (the difference to the row above),
    // cheap and good for drawings and photographs alike.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    if (bgr)
        png_set_bgr(png);
    for (int y = 0; y < image.height(); ++y)
        png_write_row(png, image.constScanLine(y));
    png_write_end(png, nullptr);
    return true;
}

} // namespace

QByteArray EncodePng(const QImage &source)
{
    Q_ASSERT(!source.isNull());
    // Rows of red, green, blue bytes, or blue, green, red (a 24-bit bitmap
    // as the reader shows it), are written as they are; anything else is
    // converted first.
    const bool bgr = source.format() == QImage::Format_BGR888;
    const QImage image = bgr || source.format() == QImage::Format_RGB888 ? source : source.convertToFormat(QImage::Format_RGB888);
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Error, NoWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = false;
    if (info) {
        png_set_write_fn(png, &out, Append, NoFlush);
        written = Write(png, info, image, bgr);
    }
    png_destroy_write_struct(&png, &info);
    if (!written)
        throw Exception(QStringLiteral("The picture cannot be written as PNG"));
    return out;
}
