// The bitmap reader against real third-party bitmaps: the BMP Suite with its
// author's reference renderings, and bitmaps from other image libraries' test
// folders. Where a suite's label and this system's rules differ, the rules
// hold; the tables say what each such file does and why.

#include "BmpFixture.h"
#include "store/picture/Graphics.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QtTest>

using namespace fixture;

namespace {

// Root of the test data; file and reference names in the tables are relative to it.
// QB_TESTDATA_DIR has to be a string literal at compile time, because QStringLiteral accepts
// nothing else.
const QString kData = QStringLiteral(QB_TESTDATA_DIR);

// An unreadable file and an empty one both come back as an empty array, so a caller that needs to
// tell "missing" from "decoded badly" has to check for emptiness before handing the bytes to the
// reader.
QByteArray FileBytes(const QString &relative)
{
    QFile file(kData + QLatin1Char('/') + relative);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// What a file is to do.
enum Outcome {
    Matches, // loads and shows the reference's pixels (within `tolerance`)
    // When such a row does name a reference, Check demands that the picture differs from it;
    // without one, only loading and the round trip are checked.
    Loads,   // loads; the reference, if any, is not what these rules show
    Fails,   // raises `error`
};

// The largest channel difference between our image and the reference over
// the reference's opaque pixels; -1 when the sizes differ.
int LargestDifference(const QImage &ours, const QImage &reference)
{
    // -1 lies outside the range of real differences (0 to 255), so a wrong size fails a Matches
    // row and counts as "differs" for a Loads row.
    if (ours.size() != reference.size())
        return -1;
    // Either image may be indexed or 24-bit. ARGB32 gives both one 32-bit value per pixel with
    // colours not multiplied by alpha, which the QRgb casts below depend on.
    const QImage a = ours.convertToFormat(QImage::Format_ARGB32);
    const QImage b = reference.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const QRgb *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // A reference without one opaque pixel would therefore give 0, the same as a perfect
            // match.
            if (qAlpha(pb[x]) != 255)
                continue; // the alpha masks are not shown; the colour of a transparent pixel is free
            // The channels are measured separately and the worst one counts: (10, 200, 30) against
            // (12, 199, 30) gives 2, not the sum 3.
            largest = qMax(largest, qAbs(qRed(pa[x]) - qRed(pb[x])));
            largest = qMax(largest, qAbs(qGreen(pa[x]) - qGreen(pb[x])));
            largest = qMax(largest, qAbs(qBlue(pa[x]) - qBlue(pb[x])));
        }
    }
    return largest;
}

// Has to run before the first Row of a data function. The order and types here must stay in step
// with the values Row streams in. The "why" column is documentation for the table's reader; Check
// does not fetch it.
void AddColumns()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("why");
}

// The file name doubles as the row's name, so a failure report points at the bitmap. The expected
// error is derived from the outcome: the invalid-bitmap text for Fails, otherwise the empty string
// that ErrorOf returns when nothing is raised. A failure with another exception class or message
// therefore needs a change here.
void Row(const char *file, Outcome outcome, const char *reference = "", const char *why = "", int tolerance = 0)
{
    QTest::newRow(file) << QString::fromLatin1(file) << int(outcome) << QString::fromLatin1(reference) << tolerance
                        << (outcome == Fails ? kInvalidBitmap : QString()) << QString::fromLatin1(why);
}

// Common body of the suite tests. It reads the file, compares what the reader raised with the
// expected error, then checks the decoded image, the reference if one is named, and finally a
// write and second read. A failing check returns from here, so a slot that adds steps after
// Check() would still run them.
void Check()
{
    QFETCH(QString, file);
    QFETCH(int, outcome);
    QFETCH(QString, reference);
    QFETCH(int, tolerance);
    QFETCH(QString, error);

    const QByteArray bytes = FileBytes(file);
    // Stops a missing file from being judged as a bitmap: an error raised for an empty stream says
    // nothing about the file the row names.
    QVERIFY2(!bytes.isEmpty(), qPrintable(file + QStringLiteral(" is missing")));
    std::unique_ptr<TBitmap> bitmap;
    // One comparison serves both kinds of row: a Fails row needs exactly this class and message,
    // the others need no exception at all. The lambda stores the result outside itself because
    // ErrorOf returns only the text.
    QCOMPARE(ErrorOf([&] { bitmap = ReadBitmapStream(bytes.constData(), bytes.size()); }), error);
    // After a raise the assignment never took place and bitmap is still null, so nothing below may
    // run.
    if (outcome == Fails)
        return;

    QVERIFY(!bitmap->Empty());
    const QImage image = bitmap->ToImage();
    QVERIFY(!image.isNull());
    // A QImage has no negative height, so Height() must give the number of rows even for a bitmap
    // stored top-down.
    QCOMPARE(image.size(), QSize(bitmap->Width(), bitmap->Height()));
    // Holds for files with an alpha mask too: their pictures are expected to be opaque.
    QVERIFY(!image.hasAlphaChannel());

    if (!reference.isEmpty()) {
        const QImage expected(kData + QLatin1Char('/') + reference);
        // A reference that failed to load would have size 0 x 0 and yield -1, which would let a
        // Loads row pass unnoticed.
        QVERIFY(!expected.isNull());
        const int difference = LargestDifference(image, expected);
        if (outcome == Matches) {
            // The lower bound is needed because -1, the size mismatch, is also below any
            // tolerance. With tolerance 1, differences 0 and 1 pass and 2 fails.
            QVERIFY2(difference >= 0 && difference <= tolerance,
                     qPrintable(QStringLiteral("largest difference %1").arg(difference)));
        } else {
            // Keeps the table honest: if a change to the reader makes the file show its reference,
            // this fails and the row has to become Matches.
            QVERIFY2(difference != 0, "shows the reference although the table says these rules differ");
        }
    }

    // What the writer makes of it reads back to the same picture.
    const QByteArray written = WriteBitmapStream(*bitmap);
    auto again = ReadBitmapStream(written.constData(), written.size());
    // QImage equality also compares the format, and the reread bitmap may decode to a different
    // one; converting both to RGB32 leaves just the colours to compare.
    QCOMPARE(again->ToImage().convertToFormat(QImage::Format_RGB32), image.convertToFormat(QImage::Format_RGB32));
    // Compressions 1 and 2 are the run-length ones. For them the writer must give back the file's
    // bytes unchanged, headers included; for the rest the same picture is enough.
    if (bitmap->Header().compression == 1 || bitmap->Header().compression == 2)
        QCOMPARE(written, bytes);
}

} // namespace

// Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each row
// added there. The suites differ only in their tables and share Check(); the last two tests have
// bodies of their own, and greyRampDecodesExactly has no table and runs once.
class TestBitmapConformance : public QObject
{
    Q_OBJECT

private slots:
    void suiteGood_data();
    void suiteGood() { Check(); }
    void suiteQuestionable_data();
    void suiteQuestionable() { Check(); }
    void suiteBad_data();
    void suiteBad() { Check(); }
    void imageRs_data();
    void imageRs() { Check(); }
    void pillow_data();
    void pillow() { Check(); }
    void windows2Bitmaps_data();
    void windows2Bitmaps() { Check(); }
    void greyRampDecodesExactly();
    void displayImageIsPaintableAndKept_data();
    void displayImageIsPaintableAndKept();
};

// The strictest table: these files have to load and equal their reference exactly, as Row's
// default tolerance is 0. Several files share a reference because they store the same picture in
// different ways.
void TestBitmapConformance::suiteGood_data()
{
    AddColumns();
    const char *g = "bmpsuite/good/";
    const char *r = "bmpsuite/reference/";
    const QList<QPair<const char *, const char *>> files = {
        {"pal1.bmp", "pal1.png"},         {"pal1bg.bmp", "pal1bg.png"},
        {"pal1wb.bmp", "pal1.png"},       {"pal4.bmp", "pal4.png"},
        {"pal4gs.bmp", "pal4gs.png"},     {"pal4rle.bmp", "pal4.png"},
        {"pal8-0.bmp", "pal8.png"},       {"pal8.bmp", "pal8.png"},
        {"pal8gs.bmp", "pal8gs.png"},     {"pal8nonsquare.bmp", "pal8nonsquare-e.png"},
        {"pal8os2.bmp", "pal8.png"},      {"pal8rle.bmp", "pal8.png"},
        {"pal8topdown.bmp", "pal8.png"},  {"pal8v4.bmp", "pal8.png"},
        {"pal8v5.bmp", "pal8.png"},       {"pal8w124.bmp", "pal8w124.png"},
        {"pal8w125.bmp", "pal8w125.png"}, {"pal8w126.bmp", "pal8w126.png"},
        {"rgb16-565.bmp", "rgb16-565.png"}, {"rgb16-565pal.bmp", "rgb16-565.png"},
        {"rgb16.bmp", "rgb16.png"},       {"rgb16bfdef.bmp", "rgb16.png"},
        {"rgb24.bmp", "rgb24.png"},       {"rgb24pal.bmp", "rgb24.png"},
        {"rgb32.bmp", "rgb24.png"},       {"rgb32bf.bmp", "rgb24.png"},
        {"rgb32bfdef.bmp", "rgb24.png"},
    };
    // The joined paths are kept in named arrays so that the pointers passed to Row stay valid
    // during the call.
    for (const auto &[file, ref] : files) {
        const QByteArray path = QByteArray(g) + file;
        const QByteArray refPath = QByteArray(r) + ref;
        Row(path.constData(), Matches, refPath.constData());
    }
}

void TestBitmapConformance::suiteQuestionable_data()
{
    AddColumns();
// Adjacent string literals are joined by the compiler, so Q "pal2.bmp" is one constant path.
#define Q "bmpsuite/questionable/"
// Not undefined at the end of this function: suiteBad_data below still uses R and undefines it
// there.
#define R "bmpsuite/reference/"
    Row(Q "pal1huffmsb.bmp", Fails, "", "compression 3 (bit fields to this reader) at 1 bit per pixel");
    Row(Q "pal1p1.bmp", Matches, R "pal1p1.png");
    Row(Q "pal2.bmp", Fails, "", "2 bits per pixel is not a depth this system shows");
    Row(Q "pal2color.bmp", Fails, "", "2 bits per pixel");
    Row(Q "pal4rlecut.bmp", Matches, R "pal4rlecut-0.png", "pixels the run-length data skips show index 0");
    Row(Q "pal4rletrns.bmp", Matches, R "pal4rletrns-0.png", "skipped pixels show index 0");
    // The gap bytes are taken as the first pixels, which shifts the picture against the reference,
    // so the row is Loads and not Matches.
    Row(Q "pal8offs.bmp", Loads, R "pal8.png", "pixel data read right after the colour table, the gap included");
    Row(Q "pal8os2-hs.bmp", Matches, R "pal8.png", "reserved words not consulted");
    Row(Q "pal8os2-sz.bmp", Matches, R "pal8.png", "file size not consulted");
    // Core colour entries take 3 bytes, so the 12 bytes are 4 entries: the file stores 252 where
    // 256 are read.
    Row(Q "pal8os2sp.bmp", Loads, R "pal8.png",
        "a core 8-bit bitmap has 256 colours: the table eats 12 bytes of the pixel data");
    Row(Q "pal8os2v2-16.bmp", Fails, "", "header size 16: below 40 and not 12");
    Row(Q "pal8os2v2-40sz.bmp", Matches, R "pal8.png");
    Row(Q "pal8os2v2-sz.bmp", Matches, R "pal8.png", "64-byte header read by its first 40 bytes");
    Row(Q "pal8os2v2.bmp", Matches, R "pal8.png", "64-byte header read by its first 40 bytes");
    Row(Q "pal8oversizepal.bmp", Fails, "", "colours used 300");
    Row(Q "pal8rlecut.bmp", Matches, R "pal8rlecut-0.png", "skipped pixels show index 0");
    Row(Q "pal8rletrns.bmp", Matches, R "pal8rletrns-0.png", "skipped pixels show index 0");
    Row(Q "rgb16-231.bmp", Matches, R "rgb16-231.png");
    Row(Q "rgb16-3103.bmp", Matches, R "rgb16-3103.png");
    Row(Q "rgb16faketrns.bmp", Matches, R "rgb16.png", "the unused top bit is ignored");
    Row(Q "rgb24jpeg.bmp", Fails, "", "compression 4 (JPEG) is not decoded");
    // The limit on colours used holds even at 24 bits per pixel, where no pixel is an index into
    // the table.
    Row(Q "rgb24largepal.bmp", Fails, "", "colours used 300");
    Row(Q "rgb24lprof.bmp", Matches, R "rgb24.png", "colour profile not consulted");
    Row(Q "rgb24png.bmp", Fails, "", "compression 5 (PNG) is not decoded");
    Row(Q "rgb24prof.bmp", Matches, R "rgb24.png", "colour profile not consulted");
    Row(Q "rgb24prof2.bmp", Loads, R "rgb24.png", "the profile that swaps red and green back is not applied");
    Row(Q "rgb24rle24.bmp", Fails, "", "compression 4 to this reader");
    // The one row with a tolerance, since ways of scaling can differ by a step: the 10-bit value 3
    // becomes 1 when rounded (3 x 255 / 1023 = 0.75) but 0 when the low two bits are dropped.
    Row(Q "rgb32-111110.bmp", Matches, R "rgb24.png", "10- and 11-bit channels scaled to 8 bits", 1);
    Row(Q "rgb32-7187.bmp", Matches, R "rgb32-7187.png");
    Row(Q "rgb32-xbgr.bmp", Matches, R "rgb24.png", "masks inside the V5 header");
    Row(Q "rgb32fakealpha.bmp", Matches, R "rgb24.png", "the unused byte is ignored");
    Row(Q "rgb32h52.bmp", Matches, R "rgb24.png", "masks inside the 52-byte header");
    Row(Q "rgba16-1924.bmp", Matches, R "rgba16-1924.png", "alpha mask not shown: opaque");
    Row(Q "rgba16-4444.bmp", Matches, R "rgba16-4444.png", "alpha mask not shown: opaque");
    Row(Q "rgba16-5551.bmp", Matches, R "rgba16-5551.png", "alpha mask not shown: opaque");
    Row(Q "rgba32-1.bmp", Matches, R "rgba32.png", "alpha mask not shown: opaque");
    Row(Q "rgba32-1010102.bmp", Matches, R "rgba32-1010102.png", "alpha mask not shown: opaque");
    Row(Q "rgba32-2.bmp", Matches, R "rgba32.png", "alpha mask not shown: opaque");
    Row(Q "rgba32-61754.bmp", Matches, R "rgba32-61754.png", "alpha mask not shown: opaque");
    Row(Q "rgba32-81284.bmp", Matches, R "rgba32-81284.png", "alpha mask not shown: opaque");
    Row(Q "rgba32abf.bmp", Fails, "", "compression 6 (alpha bit fields) is not decoded");
    Row(Q "rgba32h56.bmp", Matches, R "rgba32.png", "masks inside the 56-byte header; alpha not shown");
    Row(Q "rgba64.bmp", Fails, "", "64 bits per pixel");
#undef Q
}

// Being in the suite's "bad" folder does not mean a file must fail. Damage in fields that are not
// consulted has to leave the picture intact, while impossible depths, planes, sizes and palettes
// have to raise.
void TestBitmapConformance::suiteBad_data()
{
    AddColumns();
#define B "bmpsuite/bad/"
    Row(B "badbitcount.bmp", Fails, "", "bits per pixel 30000");
    // The size check works in one direction: a field that is too large is refused here, while
    // shortfile.bmp below, with too little data, loads.
    Row(B "badbitssize.bmp", Fails, "", "image size above stride x rows");
    Row(B "baddens1.bmp", Matches, R "pal1.png", "resolutions are only kept");
    Row(B "baddens2.bmp", Matches, R "pal1.png", "resolutions are only kept");
    Row(B "badfilesize.bmp", Matches, R "pal1.png", "file size not consulted");
    Row(B "badheadersize.bmp", Matches, R "pal1.png", "a 66-byte header is read by its first 40 bytes");
    Row(B "badpalettesize.bmp", Fails, "", "colours used 305402420");
    Row(B "badplanes.bmp", Fails, "", "planes 30000");
    // With no reference in the run-length rows, what is pinned down is that the file loads, is
    // opaque and is written back byte for byte when its compression is 1 or 2.
    Row(B "badrle.bmp", Loads, "", "runs past the row or the image are dropped");
    Row(B "badrle4.bmp", Loads, "", "runs past the row or the image are dropped");
    Row(B "badrle4bis.bmp", Loads, "", "runs past the row or the image are dropped");
    Row(B "badrle4ter.bmp", Loads, "", "runs past the row or the image are dropped");
    Row(B "badrlebis.bmp", Loads, "", "runs past the row or the image are dropped");
    Row(B "badrleter.bmp", Loads, "", "runs past the row or the image are dropped");
    Row(B "badwidth.bmp", Fails, "", "width -127");
    Row(B "pal8badindex.bmp", Loads, R "pal8.png", "indices beyond the 101-entry table show black");
    // Even at 1 bit per pixel this would take 375000 bytes a row, 750 billion bytes in all.
    Row(B "reallybig.bmp", Fails, "", "3000000 x 2000000 is beyond the size limit");
    Row(B "rgb16-880.bmp", Matches, R "rgb16-880.png", "blue mask 0: no blue");
    Row(B "rletopdown.bmp", Fails, "", "run-length data cannot be stored top-down");
    Row(B "shortfile.bmp", Loads, R "pal1.png", "too little pixel data is accepted; the missing pixels show index 0");
    Row("bmpsuite/related/ba-bm.bmp", Fails, "", "an OS/2 bitmap array, not \"BM\"");
#undef B
#undef R
}

// Rows come from the folder's contents, sorted by name, and the name's prefix decides the outcome.
// A bitmap added to the folder is tested without a change here, but needs a reference picture
// unless it has one of the three prefixes.
void TestBitmapConformance::imageRs_data()
{
    AddColumns();
    const QString dir = QStringLiteral("bmp-extra/image-rs/");
    const QStringList files = QDir(kData + QLatin1Char('/') + dir).entryList({QStringLiteral("*.bmp")}, QDir::Files, QDir::Name);
    // Without this, a missing folder would quietly reduce the test to the two fixed rows at the
    // end.
    QVERIFY(!files.isEmpty());
    for (const QString &name : files) {
        const QByteArray path = (dir + name).toLatin1();
        if (name.startsWith(QLatin1String("Info_")) || name.startsWith(QLatin1String("V3_"))) {
            // Their image size field counts two bytes more than stride x rows.
            Row(path.constData(), Fails, "", "uncompressed image size above stride x rows");
        } else if (name.startsWith(QLatin1String("imagemagick_"))) {
            Row(path.constData(), Loads, "", "runs across row ends are dropped at the row end");
        } else {
            // The reference keeps the full bitmap name: x.bmp is compared with
            // reference/x.bmp.png.
            const QByteArray ref = (dir + QStringLiteral("reference/") + name + QStringLiteral(".png")).toLatin1();
            Row(path.constData(), Matches, ref.constData());
        }
    }
    // The listing above does not descend into subfolders, so the files in lenient/ are named one
    // by one.
    Row("bmp-extra/image-rs/lenient/V5_A8_R8_G8_B8_Rgb_BadMask.bmp", Loads, "", "masks of a 32-bit BI_RGB bitmap are not consulted");
    Row("bmp-extra/image-rs/lenient/rle_overflow.bmp", Loads, "", "the absolute run is cut at the row end");
}

void TestBitmapConformance::pillow_data()
{
    AddColumns();
#define P "bmp-extra/pillow/"
    Row(P "hopper_rle8.bmp", Loads);
    // Only loading and the round trip are checked through this row; greyRampDecodesExactly
    // compares the pixels of the same file.
    Row(P "hopper_rle8_grayscale.bmp", Loads);
    Row(P "hopper_rle8_row_overflow.bmp", Loads, "", "excess run-length data in a row is dropped");
    Row(P "l2rgb_read.bmp", Fails, "", "planes 12336");
    Row(P "mmap_error.bmp", Matches, "bmpsuite/reference/pal8.png", "pixel data offset not consulted; a short last row");
    Row(P "rgb32bf-abgr.bmp", Matches, "bmpsuite/reference/rgb24.png");
    Row(P "rgb32bf-rgba.bmp", Loads, "bmpsuite/reference/rgb24.png", "its masks permute the channels");
#undef P
}

void TestBitmapConformance::windows2Bitmaps_data()
{
    AddColumns();
    for (const char *name : {"bmp-extra/cppbmploader-v1/16.bmp", "bmp-extra/cppbmploader-v1/2.bmp",
                             "bmp-extra/cppbmploader-v1/256.bmp"})
        Row(name, Fails, "", "no \"BM\": a device-dependent Windows 1.x/2.x bitmap");
}

// The file is a ramp whose column number is its grey level, so the expected colours can be
// computed instead of read from a reference: column 200 must be (200, 200, 200) in all 10 rows,
// with no tolerance.
void TestBitmapConformance::greyRampDecodesExactly()
{
    const QByteArray bytes = FileBytes(QStringLiteral("bmp-extra/pillow/hopper_rle8_grayscale.bmp"));
    auto bitmap = ReadBitmapStream(bytes.constData(), bytes.size());
    const QImage image = bitmap->ToImage();
    // Needed before the loops, which run over the image's own size and would pass without
    // comparing anything if it were empty.
    QCOMPARE(image.size(), QSize(256, 10));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(image.pixel(x, y), qRgb(x, x, x));
}

// Runs with a QCoreApplication, so no display is needed. That is enough for QImage but not for
// QPixmap or widgets, which the tests here must therefore avoid.
QTEST_GUILESS_MAIN(TestBitmapConformance)
#include "tst_BitmapConformance.moc"

void TestBitmapConformance::displayImageIsPaintableAndKept_data()
{
    // This table has a single column of its own and does not use AddColumns or Row. The row is
    // named by the bare file name, while the value carries the folder as well.
    QTest::addColumn<QString>("file");
    for (const char *name : {"rgb24.bmp", "pal8.bmp", "pal8rle.bmp", "pal4rle.bmp", "pal1.bmp", "rgb16.bmp", "rgb32.bmp",
                             "rgb32bf.bmp", "pal8os2.bmp"})
        QTest::newRow(name) << QStringLiteral("bmpsuite/good/") + QLatin1String(name);
}

// The image the picture box paints is in the painting format of the screen
// (so no paint converts it), shows the same pixels as the decoded image, and
// is made once: every later request gets the same image.
void TestBitmapConformance::displayImageIsPaintableAndKept()
{
    QFETCH(QString, file);
    const QByteArray bytes = FileBytes(file);
    QVERIFY(!bytes.isEmpty());
    auto bitmap = ReadBitmapStream(bytes.constData(), bytes.size());
    const QImage shown = bitmap->ToImage();
    const QImage display = bitmap->DisplayImage();
    QVERIFY(display.format() == QImage::Format_RGB32 || display.format() == QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(display.size(), shown.size());
    // Equality includes the format, so the decoded image is first brought to whichever of the two
    // formats the display image has.
    QCOMPARE(display, shown.convertToFormat(display.format()));
    // Equal pixels would not prove that the image is kept. The cache key does: copies of a QImage
    // that share their data have the same key, while a fresh conversion would get a new one.
    QCOMPARE(bitmap->DisplayImage().cacheKey(), display.cacheKey());
    // A copy of the bitmap paints the same kept image.
    const TBitmap copy(*bitmap);
    // The copy is taken after the display image was made, so this covers handing on an existing
    // image, not copying a bitmap that has not yet been shown.
    QCOMPARE(copy.DisplayImage().cacheKey(), display.cacheKey());
}
