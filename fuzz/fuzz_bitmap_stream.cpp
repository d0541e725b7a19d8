// libFuzzer entry point: any bytes as a bitmap stream. A stream either fails
// with one of the reader's errors or gives a bitmap whose image can be built
// and read whole, and whose written stream reads back to the same image.

#include "base/Exception.h"
#include "store/picture/Graphics.h"

#include <QImage>

#include <cstdint>
#include <cstdlib>

namespace {

// Reads every byte of the image so that the sanitizers see each access.
unsigned Touch(const QImage &image)
{
    unsigned sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *line = image.constScanLine(y);
        const qsizetype used = (qsizetype(image.width()) * image.depth() + 7) / 8;
        for (qsizetype i = 0; i < used; ++i)
            sum += line[i];
    }
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::unique_ptr<TBitmap> bitmap;
    try {
        bitmap = ReadBitmapStream(reinterpret_cast<const char *>(data), qint64(size));
    } catch (const EReadError &) {
        return 0;
    } catch (const EInvalidGraphic &) {
        return 0;
    } catch (const EOSError &) {
        return 0;
    }
    // Anything else escaping the reader is a fault: let it terminate.

    const QImage image = bitmap->ToImage();
    if (bitmap->Empty() != image.isNull())
        std::abort();
    // Headers may ask for images far larger than the input; the full checks
    // below are kept to sizes that leave the fuzzer time to explore.
    if (qint64(image.width()) * image.height() > (qint64(1) << 20))
        return 0;
    static volatile unsigned sink;
    sink = Touch(image);

    const QByteArray written = WriteBitmapStream(*bitmap);
    if (bitmap->Empty() != written.isEmpty())
        std::abort();
    if (written.isEmpty())
        return 0;
    std::unique_ptr<TBitmap> again;
    try {
        again = ReadBitmapStream(written.constData(), written.size());
    } catch (const Exception &) {
        std::abort(); // what the writer wrote must read again
    }
    if (again->ToImage().convertToFormat(QImage::Format_RGB32) != image.convertToFormat(QImage::Format_RGB32))
        std::abort();
    return 0;
}
