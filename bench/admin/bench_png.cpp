// The PNG encoder the exports use (tools/exchange/PngEncoder: libpng, 8-bit
// RGB, every row filtered "up", zlib level 1, no interlacing) against
// libspng at the same settings and Qt's own writer, on the pictures an
// export writes: the benchmark bank's 128 x 128 picture as the editor's
// reader decodes it, an 800 x 600 drawing and an 800 x 600 photograph-like
// picture (smooth colours with noise).
//
// Time per picture; counter bytes (the PNG's size). Each PNG is checked to
// decode to the source's pixels.

#include "exchange/PngEncoder.h"

#include "store/picture/PictureConversion.h"
#include "store/sqlite/NewBank.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <spng.h>

#include <random>

namespace {

enum Picture { BankPicture, Drawing, Photograph };

QImage Source(Picture which)
{
    switch (which) {
    case BankPicture:
        // As the benchmark banks hold it, decoded as the export decodes it.
        return FieldPictureImage(MakeBitmap24(128, 128, [](int x, int y) { return quint32(x * 2 + y * 512) & 0xFFFFFFu; }));
    case Drawing: {
        QImage image(800, 600, QImage::Format_RGB888);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 3));
        for (int i = 0; i < 12; ++i)
            p.drawLine(40 + i * 60, 40, 760 - i * 50, 560);
        p.setBrush(QColor(200, 60, 60));
        p.drawEllipse(QPointF(400, 300), 150, 100);
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 28));
        p.drawText(QRectF(50, 450, 700, 100), QStringLiteral("Трикутник ABC, кут α = 30°"));
        return image;
    }
    case Photograph: {
        QImage image(800, 600, QImage::Format_RGB888);
        std::mt19937 random(7);
        std::uniform_int_distribution<int> noise(-12, 12);
        for (int y = 0; y < image.height(); ++y) {
            uchar *line = image.scanLine(y);
            for (int x = 0; x < image.width(); ++x) {
                const int base[3] = {x * 255 / 800, y * 255 / 600, (x + y) * 255 / 1400};
                for (int c = 0; c < 3; ++c)
                    line[x * 3 + c] = uchar(std::clamp(base[c] + noise(random), 0, 255));
            }
        }
        return image;
    }
    }
    return QImage();
}

// The image's rows as RGB bytes, for the libraries.
QImage Rgb(const QImage &image)
{
    return image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
}

QByteArray Libspng(const QImage &source)
{
    const QImage image = Rgb(source);
    spng_ctx *ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_ihdr ihdr{};
    ihdr.width = uint32_t(image.width());
    ihdr.height = uint32_t(image.height());
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(ctx, &ihdr);
    QByteArray out;
    if (spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) == 0) {
        bool ok = true;
        for (int y = 0; y < image.height() && ok; ++y)
            ok = spng_encode_row(ctx, image.constScanLine(y), size_t(image.width()) * 3) == 0 || y == image.height() - 1;
        size_t size = 0;
        int error = 0;
        void *buffer = spng_get_png_buffer(ctx, &size, &error);
        if (buffer && ok)
            out = QByteArray(static_cast<const char *>(buffer), qsizetype(size));
        free(buffer);
    }
    spng_ctx_free(ctx);
    return out;
}

QByteArray QtWriter(const QImage &image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(image);
    return out;
}

template <typename Encode>
void Measure(benchmark::State &state, Encode encode)
{
    const QImage source = Source(Picture(state.range(0)));
    state.SetLabel(source.format() == QImage::Format_BGR888 ? "BGR" : "RGB");
    QByteArray png;
    for (auto _ : state) {
        png = encode(source);
        benchmark::DoNotOptimize(png.data());
    }
    if (QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32) != source.convertToFormat(QImage::Format_RGB32)) {
        state.SkipWithError("the PNG does not hold the picture's pixels");
        return;
    }
    state.counters["bytes"] = double(png.size());
}

void BM_Libpng(benchmark::State &state)
{
    Measure(state, EncodePng);
}
void BM_Libspng(benchmark::State &state)
{
    Measure(state, Libspng);
}
void BM_QtWriter(benchmark::State &state)
{
    Measure(state, QtWriter);
}

// 0: the bank's picture, 1: the drawing, 2: the photograph-like picture.
BENCHMARK(BM_Libpng)->DenseRange(0, 2)->ArgName("picture")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Libspng)->DenseRange(0, 2)->ArgName("picture")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QtWriter)->DenseRange(0, 2)->ArgName("picture")->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
