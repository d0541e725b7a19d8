// ReadBitmapStream + ToImage (the image as decoded) or DisplayImage (as
// the screen is painted) against QImage::loadFromData (converted the same
// way for the second) and memcpy of the same bytes, for 2000 x 2000 bitmaps made at start: 24 bits per pixel, 8-bit
// palette and 8-bit run-length data, once as a drawing with flat areas made
// by our own writer and run-length coder, and once as a dithered photograph-
// like picture made by ImageMagick's convert (when it is installed).

#include "store/picture/Graphics.h"

#include <QFile>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kSize = 2000;

void Put16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xff));
    out.append(char(v >> 8));
}

void Put32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}

// A picture with flat areas, stripes and a noisy patch: an index per pixel.
std::vector<uchar> Indices()
{
    std::vector<uchar> out(size_t(kSize) * kSize);
    std::mt19937 random(42);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            uchar v = uchar((x / 37 + (y / 53) * 7) & 0xff);
            if ((x + y) % 211 < 3)
                v = 255;
            if (x > 1200 && x < 1500 && y > 300 && y < 900)
                v = uchar(random() & 0xff);
            out[size_t(y) * kSize + size_t(x)] = v;
        }
    }
    return out;
}

QRgb PaletteColour(int i)
{
    return qRgb((i * 37) & 0xff, (i * 91) & 0xff, (i * 53) & 0xff);
}

// File header and 40-byte information header.
QByteArray Headers(int bits, quint32 compression, quint32 imageSize, quint32 colours)
{
    const quint32 offBits = 14 + 40 + 4 * colours;
    QByteArray out("BM");
    Put32(out, offBits + imageSize);
    Put32(out, 0);
    Put32(out, offBits);
    Put32(out, 40);
    Put32(out, kSize);
    Put32(out, kSize);
    Put16(out, 1);
    Put16(out, quint16(bits));
    Put32(out, compression);
    Put32(out, imageSize);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, colours);
    Put32(out, 0);
    for (quint32 i = 0; i < colours; ++i)
        Put32(out, PaletteColour(int(i)) & 0xffffff);
    return out;
}

QByteArray Make24()
{
    const std::vector<uchar> idx = Indices();
    QImage image(kSize, kSize, QImage::Format_RGB32);
    for (int y = 0; y < kSize; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < kSize; ++x)
            line[x] = PaletteColour(idx[size_t(y) * kSize + size_t(x)]) ^ qRgb(x & 0xff, y & 0xff, 0);
    }
    return WriteBitmapStream(*TBitmap::FromImage(image));
}

QByteArray Make8()
{
    const std::vector<uchar> idx = Indices();
    const int stride = (kSize + 3) & ~3;
    QByteArray out = Headers(8, 0, quint32(stride * kSize), 256);
    for (int row = kSize - 1; row >= 0; --row) {
        out.append(reinterpret_cast<const char *>(&idx[size_t(row) * kSize]), kSize);
        out.append(QByteArray(stride - kSize, '\0'));
    }
    return out;
}

// Run-length coding of one row: runs of 3 or more as runs, the rest in
// absolute runs (padded to a 16-bit word), a lone pair as short runs.
void EncodeRow(QByteArray &out, const uchar *row)
{
    int x = 0;
    while (x < kSize) {
        int run = 1;
        while (x + run < kSize && run < 255 && row[x + run] == row[x])
            ++run;
        if (run >= 3) {
            out.append(char(run));
            out.append(char(row[x]));
            x += run;
            continue;
        }
        int end = x;
        while (end < kSize && end - x < 255) {
            if (end + 2 < kSize && row[end] == row[end + 1] && row[end] == row[end + 2])
                break;
            ++end;
        }
        const int n = end - x;
        if (n < 3) {
            for (int i = 0; i < n; ++i) {
                out.append(char(1));
                out.append(char(row[x + i]));
            }
        } else {
            out.append(char(0));
            out.append(char(n));
            out.append(reinterpret_cast<const char *>(row + x), n);
            if (n & 1)
                out.append(char(0));
        }
        x = end;
    }
}

QByteArray MakeRle8()
{
    const std::vector<uchar> idx = Indices();
    QByteArray data;
    for (int row = kSize - 1; row >= 0; --row) {
        EncodeRow(data, &idx[size_t(row) * kSize]);
        data.append(char(0));
        data.append(char(row == 0 ? 1 : 0)); // end of line, end of bitmap after the last
    }
    return Headers(8, 1, quint32(data.size()), 256) + data;
}

// A plasma fractal (fixed seed) written by ImageMagick in the three forms;
// empty streams when convert is not there.
std::vector<QByteArray> MakeWithConvert()
{
    std::vector<QByteArray> out(3);
    QTemporaryDir dir;
    if (!dir.isValid())
        return out;
    const QString source = dir.filePath(QStringLiteral("plasma.png"));
    const QString size = QStringLiteral("%1x%1").arg(kSize);
    if (QProcess::execute(QStringLiteral("convert"), {QStringLiteral("-seed"), QStringLiteral("7"),
                                                      QStringLiteral("-size"), size,
                                                      QStringLiteral("plasma:fractal"), source}) != 0)
        return out;
    const QList<QStringList> forms = {
        {QStringLiteral("-type"), QStringLiteral("TrueColor"), QStringLiteral("BMP3:") + dir.filePath(QStringLiteral("a.bmp"))},
        {QStringLiteral("-colors"), QStringLiteral("256"), QStringLiteral("-type"), QStringLiteral("Palette"),
         QStringLiteral("-compress"), QStringLiteral("None"), QStringLiteral("BMP3:") + dir.filePath(QStringLiteral("b.bmp"))},
        {QStringLiteral("-colors"), QStringLiteral("256"), QStringLiteral("-type"), QStringLiteral("Palette"),
         QStringLiteral("-compress"), QStringLiteral("RLE"), QStringLiteral("BMP3:") + dir.filePath(QStringLiteral("c.bmp"))},
    };
    for (int i = 0; i < 3; ++i) {
        if (QProcess::execute(QStringLiteral("convert"), QStringList{source} + forms[i]) != 0)
            continue;
        QFile file(forms[i].last().mid(5));
        if (file.open(QIODevice::ReadOnly))
            out[size_t(i)] = file.readAll();
    }
    return out;
}

const QByteArray &Stream(int kind)
{
    static const std::vector<QByteArray> streams = [] {
        std::vector<QByteArray> all = {Make24(), Make8(), MakeRle8()};
        for (QByteArray &s : MakeWithConvert())
            all.push_back(s);
        return all;
    }();
    return streams[size_t(kind)];
}

const char *KindName(int kind)
{
    static const char *names[6] = {"drawing_24bit", "drawing_8bit_palette", "drawing_8bit_rle",
                                   "photo_24bit",   "photo_8bit_palette",   "photo_8bit_rle"};
    return names[kind];
}

constexpr int kKinds = 6;

// The image as the painter draws it without converting it at every paint:
// 32 bits a pixel, premultiplied where there is alpha. Both readers end
// here, so that they do the same work.
QImage Paintable(const QImage &image)
{
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied)
        return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

void BM_ReadBitmapStream(benchmark::State &state)
{
    const QByteArray &bytes = Stream(int(state.range(0)));
    if (bytes.isEmpty()) {
        state.SkipWithError("ImageMagick's convert is not installed");
        return;
    }
    const bool paintable = state.range(1) == 1;
    for (auto _ : state) {
        auto bitmap = ReadBitmapStream(bytes.constData(), bytes.size());
        QImage image = paintable ? bitmap->DisplayImage() : bitmap->ToImage();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(QStringLiteral("%1%2").arg(QLatin1String(KindName(int(state.range(0)))), paintable ? QStringLiteral(" paintable") : QString()).toStdString());
    state.SetBytesProcessed(qint64(state.iterations()) * bytes.size());
}

void BM_QtLoadFromData(benchmark::State &state)
{
    const QByteArray &bytes = Stream(int(state.range(0)));
    if (bytes.isEmpty()) {
        state.SkipWithError("ImageMagick's convert is not installed");
        return;
    }
    const bool paintable = state.range(1) == 1;
    for (auto _ : state) {
        QImage image;
        if (!image.loadFromData(bytes, "BMP"))
            state.SkipWithError("Qt could not read the bitmap");
        if (paintable)
            image = Paintable(image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(QStringLiteral("%1%2").arg(QLatin1String(KindName(int(state.range(0)))), paintable ? QStringLiteral(" paintable") : QString()).toStdString());
    state.SetBytesProcessed(qint64(state.iterations()) * bytes.size());
}

void BM_Memcpy(benchmark::State &state)
{
    const QByteArray &bytes = Stream(int(state.range(0)));
    if (bytes.isEmpty()) {
        state.SkipWithError("ImageMagick's convert is not installed");
        return;
    }
    std::vector<char> target(size_t(bytes.size()));
    for (auto _ : state) {
        std::memcpy(target.data(), bytes.constData(), size_t(bytes.size()));
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(KindName(int(state.range(0))));
    state.SetBytesProcessed(qint64(state.iterations()) * bytes.size());
}

// One repaint of the picture box's 128 x 133 picture (24 bits a pixel)
// into a window-sized 32-bit surface: our bitmap's Draw (0) against Qt
// painting the image its own reader made (1).
void BM_PictureRepaint(benchmark::State &state)
{
    QImage source(128, 133, QImage::Format_RGB32);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixel(x, y, qRgb(x * 2, y, (x ^ y) & 0xff));
    const QByteArray bytes = WriteBitmapStream(*TBitmap::FromImage(source));
    const std::unique_ptr<TBitmap> ours = ReadBitmapStream(bytes.constData(), bytes.size());
    ours->DisplayImage();
    QImage qt;
    qt.loadFromData(bytes, "BMP");
    QImage surface(300, 300, QImage::Format_RGB32);
    surface.fill(Qt::white);
    const QRect target(10, 10, 128, 133);
    const bool mine = state.range(0) == 0;
    for (auto _ : state) {
        QPainter painter(&surface);
        if (mine)
            ours->Draw(painter, target);
        else
            painter.drawImage(target, qt);
        painter.end();
        benchmark::DoNotOptimize(surface.constBits());
    }
    state.SetLabel(mine ? "ours" : "Qt");
}

// The three decoders must agree before their times mean anything.
bool SameImages()
{
    for (int kind = 0; kind < kKinds; ++kind) {
        const QByteArray &bytes = Stream(kind);
        if (bytes.isEmpty())
            continue;
        QImage qt;
        if (!qt.loadFromData(bytes, "BMP"))
            return false;
        const QImage ours = ReadBitmapStream(bytes.constData(), bytes.size())->DisplayImage();
        if (ours.convertToFormat(QImage::Format_RGB32) != qt.convertToFormat(QImage::Format_RGB32))
            return false;
    }
    return true;
}

} // namespace

BENCHMARK(BM_Memcpy)->DenseRange(0, kKinds - 1)->Unit(benchmark::kMillisecond);
// Second argument 0: the image as decoded; 1: ending in a paintable image.
BENCHMARK(BM_ReadBitmapStream)->ArgsProduct({benchmark::CreateDenseRange(0, kKinds - 1, 1), {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtLoadFromData)->ArgsProduct({benchmark::CreateDenseRange(0, kKinds - 1, 1), {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    if (!SameImages()) {
        fprintf(stderr, "bench_picture: our image and Qt's differ\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
