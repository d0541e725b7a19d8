// The bitmap stream reader and writer and the picture field content, on small
// synthetic streams.

#include "BmpFixture.h"
#include "store/picture/Graphics.h"

#include <QBuffer>
#include <QProcess>
#include <cerrno>
#include <cstring>
#include <QImage>
#include <QtTest>

using namespace fixture;

namespace {

std::unique_ptr<TBitmap> Read(const QByteArray &bytes)
{
    return ReadBitmapStream(bytes.constData(), bytes.size());
}

// The alpha byte is forced to 255 so that the result compares equal to qRgb values, which are
// opaque, whatever alpha the bitmap's image carries.
QRgb Pixel(const TBitmap &bitmap, int x, int y)
{
    return bitmap.ToImage().pixel(x, y) | 0xff000000u;
}

// A canonical 24-bit bitmap: 3 x 2 pixels, rows of 9 bytes + 3 padding.
QByteArray Canonical24()
{
    // The resolutions are not 0, so a byte-for-byte round trip of this stream also shows that
    // those two header fields are kept. The whole stream is 14 + 40 + 24 = 78 bytes, and tests
    // below cut it at offsets counted from that layout.
    Bmp b;
    b.width = 3;
    b.height = 2;
    b.pixels = QByteArray::fromHex("0000ff 00ff00 ff0000 000000" // bottom row: red, green, blue
                                   "ffffff 808080 102030 000000"); // top row
    b.xRes = 2835;
    b.yRes = 2835;
    return b.Build();
}

// The encoded file is written straight into the byte array through the buffer. If Qt has no JPEG
// writer, save fails and the result is empty, so callers must check the first bytes before relying
// on it.
QByteArray Jpeg()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

const QList<quint32> kGrey4 = {0x000000, 0x555555, 0xaaaaaa, 0xffffff};

// An 8-bit run-length bitmap of 8200 x 4100 (more than 2^25 pixels) whose
// rows are runs of 255 pixels, each of index (x + y) & 255 for its first x,
// y counted from the bottom.
Bmp LargeRle8()
{
    // Each row takes 32 runs of 255 pixels and one of 40, which is 66 bytes, plus 2 bytes for the
    // end of line. The run data is therefore 4100 x 68 + 2 = 278,802 bytes for 33,620,000 pixels:
    // a small stream with a large decoded image, which the memory test below depends on.
    Bmp rle;
    rle.width = 8200;
    rle.height = 4100;
    rle.bitCount = 8;
    rle.compression = 1;
    for (quint32 i = 0; i < 256; ++i)
        rle.colours << (i | i << 8 | i << 16);
    for (qint32 y = 0; y < rle.height; ++y) {
        for (qint32 x = 0; x < rle.width;) {
            // A run's count is one byte, so 255 is the longest run. The loop condition keeps the
            // count at 1 or more, which matters because a count byte of 0 would start an escape
            // code instead of a run.
            const int run = std::min(255, rle.width - x);
            rle.pixels.append(char(run));
            rle.pixels.append(char((x + y) & 0xff));
            x += run;
        }
        // The escape 00 00 ends the line. Every row gets one, the last included, and 00 01 after
        // the loop ends the bitmap.
        rle.pixels.append(QByteArray::fromHex("0000"));
    }
    rle.pixels.append(QByteArray::fromHex("0001"));
    return rle;
}

} // namespace

// Checks the bitmap classes from outside: a test builds a stream with the fixture, passes it to
// the reader or the field loader, and compares header fields, shown pixels or the bytes written
// back. Failures are compared as text through ErrorOf, where an empty text means that nothing was
// thrown. Qt Test calls each slot once per row of the slot with the same name and the ending
// _data, so the columns declared there must match the QFETCH names and types. The tests share no
// state and can run alone, which the memory test uses when it starts this program again for
// itself.
class TestBitmapStream : public QObject
{
    Q_OBJECT

private slots:
    // --- the field's content forms
    void fieldContent_data();
    void fieldContent();
    void graphicHeaderInFrontIsSkippedAndNotWrittenBack();
    void emptyBitmapLeavesFieldNull();
    void iconOrMetafileOrNothingEmptiesField();
    void jpegInFieldFailsEveryLoad();

    // --- reader failures
    void malformedStream_data();
    void malformedStream();
    void hugeHeaderOnShortStreamFailsBeforeAllocating();
    void largeBitmapsWithTheirPixelDataAreAccepted_data();
    void largeBitmapsWithTheirPixelDataAreAccepted();
    void imageThatDoesNotFitInMemoryGivesSystemError();

    // --- written bytes
    void canonical24BitRoundTripsByteForByte();
    void eightBitWithColoursUsedZeroWritesFullTable();
    void runLengthBitmapWrittenBackWithTrailingBytes();
    void longHeaderWithBitFieldsWrittenAsInfoHeaderAndMasks();
    void zeroMasksWrittenAsDefaults_data();
    void zeroMasksWrittenAsDefaults();
    void coreFormWrittenInCoreForm();
    void normalisedFormDropsReservedWordsGapAndTrailingBytes();
    void topDownBitmapKeepsItsRowOrder();
    void clipboardImageBecomes24BitBitmap();

    // --- reading the pixel data
    void pixelsShown_data();
    void pixelsShown();
    void twentyFourBitPaintedImageShowsEveryPixel_data();
    void twentyFourBitPaintedImageShowsEveryPixel();
    void shortPixelDataIsWrittenWithTheFullPixelArray();
    void coreFormHeaderIsHeldInItsFortyByteForm();
    void palettedPixels_data();
    void palettedPixels();

    // --- run-length data
    void rle8Decoding_data();
    void rle8Decoding();
    void rle8WideRowsClearWhatRunsSpill_data();
    void rle8WideRowsClearWhatRunsSpill();
    void rle4Decoding_data();
    void rle4Decoding();
    void topDownRunLengthIsRejected();
};

// Content of the picture field -> what loading gives.
void TestBitmapStream::fieldContent_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("width"); // 0: an empty bitmap

    const QByteArray bmp = Canonical24();
    // The graphic header is 8 bytes: four fixed bytes, then the length of what follows as a
    // little-endian number. The rows below show that it is recognised when that length matches the
    // bytes really left.
    QByteArray header = QByteArray::fromHex("01000001") + Le32(quint32(bmp.size()));
    QTest::newRow("null") << QByteArray() << QString() << 0;
    // This array is empty but not null, unlike the row above. Both must load as an empty bitmap
    // and not as a failed read.
    QTest::newRow("no bytes") << QByteArray("") << QString() << 0;
    // Eight bytes whose length field is 0, with 0 bytes following: the length matches, so this is
    // a valid header around an empty picture.
    QTest::newRow("graphic header of size 0") << QByteArray::fromHex("0100000100000000") << QString() << 0;
    QTest::newRow("graphic header then bitmap") << header + bmp << QString() << 3;
    QTest::newRow("bitmap alone") << bmp << QString() << 3;
    QTest::newRow("1 byte") << QByteArray("B") << kReadError << 0;
    QTest::newRow("7 bytes") << QByteArray("BM\0\0\0\0\0", 7) << kReadError << 0;
    // One byte less than the 14-byte file header. Content too short for that header gives the read
    // error, while a complete file header with wrong contents gives the invalid bitmap error.
    QTest::newRow("13 bytes") << bmp.left(13) << kReadError << 0;
    // The length field says 5 but 78 bytes follow, so the 8 bytes are not skipped. They are then
    // read as the start of a file header, and the stream is refused because it does not begin with
    // BM.
    QTest::newRow("graphic header with a wrong size, 14 bytes and more")
        << QByteArray::fromHex("0100000105000000") + bmp << kInvalidBitmap << 0;
    // The same mismatch, but with the 8 bytes alone there are fewer than 14 to read, so the short
    // read is reported before the missing BM can be.
    QTest::newRow("graphic header with a wrong size, 8 bytes")
        << QByteArray::fromHex("0100000101000000") << kReadError << 0;
    QTest::newRow("not BM") << QByteArray("XM") + bmp.mid(2) << kInvalidBitmap << 0;
}

void TestBitmapStream::fieldContent()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    QFETCH(int, width);
    std::unique_ptr<TBitmap> bitmap;
    // The lambda assigns to the outer pointer, so one call gives both the error text and the
    // bitmap. After an expected failure the pointer stays null, and the checks below are skipped.
    QCOMPARE(ErrorOf([&] { bitmap = LoadPictureFromField(content); }), error);
    if (error.isEmpty()) {
        QVERIFY(bitmap);
        QCOMPARE(bitmap->Empty(), width == 0);
        QCOMPARE(bitmap->Width(), width);
    }
}

void TestBitmapStream::graphicHeaderInFrontIsSkippedAndNotWrittenBack()
{
    const QByteArray bmp = Canonical24();
    const QByteArray content = QByteArray::fromHex("01000001") + Le32(quint32(bmp.size())) + bmp;
    auto bitmap = LoadPictureFromField(content);
    // The stream's first row is the bottom one and begins with 00 00 ff, which is blue, green,
    // red. Pixel (0, 1) is therefore red if the 8 header bytes were skipped correctly.
    QCOMPARE(Pixel(*bitmap, 0, 1), qRgb(255, 0, 0));
    QCOMPARE(SavePictureToField(bitmap.get()), bmp);
}

void TestBitmapStream::emptyBitmapLeavesFieldNull()
{
    TBitmap empty;
    QVERIFY(empty.Empty());
    QVERIFY(WriteBitmapStream(empty).isEmpty());
    // The field must be null and not just empty, so isNull is checked here, whereas the writer
    // above has only to give no bytes. The same holds for a bitmap that was itself loaded from a
    // null field.
    QVERIFY(SavePictureToField(&empty).isNull());
    auto fromEmptyField = LoadPictureFromField(QByteArray());
    QVERIFY(SavePictureToField(fromEmptyField.get()).isNull());
}

void TestBitmapStream::iconOrMetafileOrNothingEmptiesField()
{
    // An icon directory that announces 0 images is enough here, since the result depends on the
    // kind of graphic and not on its picture.
    auto icon = TIcon::FromBytes(QByteArray::fromHex("000001000000"));
    QVERIFY(SavePictureToField(icon.get()).isNull());
    QVERIFY(SavePictureToField(nullptr).isNull());
}

void TestBitmapStream::jpegInFieldFailsEveryLoad()
{
    const QByteArray jpeg = Jpeg();
    // Guards the checks below: had the JPEG not been written, the content would be empty and would
    // load as an empty bitmap without any error.
    QVERIFY(jpeg.startsWith("\xff\xd8"));
    // The load is tried twice, so that a failed first attempt cannot leave something behind that
    // lets the second one through.
    QCOMPARE(ErrorOf([&] { LoadPictureFromField(jpeg); }), kInvalidBitmap);
    QCOMPARE(ErrorOf([&] { LoadPictureFromField(jpeg); }), kInvalidBitmap);
}

void TestBitmapStream::malformedStream_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QString>("error");

    const QByteArray good = Canonical24();
    // The error depends on where the stream stops. An end inside the information header, from
    // offset 14 on, is an invalid bitmap; an end inside the colour table or the masks, further
    // down, is a read error.
    QTest::newRow("file header only") << good.left(14) << kInvalidBitmap;
    // Two of the four bytes of the header size are present.
    QTest::newRow("ends inside the header size") << good.left(16) << kInvalidBitmap;
    QTest::newRow("ends inside the information header") << good.left(40) << kInvalidBitmap;
    {
        Bmp b;
        b.headerSize = 124;
        b.pixels = QByteArray(16, '\0');
        // 86 of the 124 header bytes are present. That is more than the first 40, so the reader
        // must hold the stream to the size the header states and not just to the fields it needs.
        QTest::newRow("ends inside a long header") << b.Build().left(100) << kInvalidBitmap;
    }
    {
        QByteArray s = good;
        // Offset 14 is the lowest byte of the little-endian header size. The other three are
        // already 0, so changing this one byte sets the whole value.
        s[14] = 16; // header size 16: neither the core form nor 40 or more
        QTest::newRow("header size 16") << s << kInvalidBitmap;
    }
    {
        QByteArray s = good;
        s[14] = 0;
        QTest::newRow("header size 0") << s << kInvalidBitmap;
    }
    {
        Bmp b;
        b.bitCount = 8;
        b.clrUsed = 300;
        // All 300 entries are really supplied, so the refusal comes from the count, which is above
        // the 256 that 8 bits can address, and not from missing data.
        b.colours = QList<quint32>(300, 0);
        b.pixels = QByteArray(8, '\0');
        QTest::newRow("colours used 300") << b.Build() << kInvalidBitmap;
    }
    {
        Bmp b;
        // The data is made 17 bytes long as well, so that the stated size is present in full and
        // is refused for exceeding the pixel array.
        b.sizeImage = 17; // stride x rows is 16
        b.pixels = QByteArray(17, '\0');
        QTest::newRow("image size above stride x rows") << b.Build() << kInvalidBitmap;
    }
    {
        Bmp b;
        b.planes = 2;
        b.pixels = QByteArray(16, '\0');
        QTest::newRow("planes 2") << b.Build() << kInvalidBitmap;
    }
    {
        Bmp b;
        b.planes = 0;
        b.pixels = QByteArray(16, '\0');
        QTest::newRow("planes 0") << b.Build() << kInvalidBitmap;
    }
    {
        Bmp b;
        b.bitCount = 8;
        b.clrUsed = 4;
        b.colours = kGrey4;
        QByteArray s = b.Build();
        // Ten of the table's 16 bytes remain: two whole entries and half of the third.
        QTest::newRow("colour table ends early") << s.left(14 + 40 + 10) << kReadError;
    }
    {
        Bmp b;
        b.bitCount = 16;
        b.compression = 3;
        b.masks = {0xF800, 0x07E0, 0x001F};
        // Eight bytes after the header hold two of the three masks.
        QTest::newRow("masks end early") << b.Build().left(14 + 40 + 8) << kReadError;
    }
    // Depths outside 1, 4, 8, 16, 24 and 32 are refused. For 2 bits a matching table of four
    // colours is supplied, so that the depth itself is the one thing wrong with that stream.
    for (int bits : {0, 2, 3, 64, 30000}) {
        Bmp b;
        b.bitCount = quint16(bits);
        b.clrUsed = bits == 2 ? 4 : 0;
        b.colours = bits == 2 ? kGrey4 : QList<quint32>();
        b.pixels = QByteArray(64, '\0');
        QTest::addRow("%d bits per pixel", bits) << b.Build() << kInvalidBitmap;
    }
    for (qint32 w : {0, -1, -127}) {
        Bmp b;
        b.width = w;
        // An image size of 0 is accepted elsewhere in these tests, so here the width is left as
        // the reason for the refusal.
        b.sizeImage = 0;
        b.pixels = QByteArray(16, '\0');
        QTest::addRow("width %d", w) << b.Build() << kInvalidBitmap;
    }
    {
        Bmp b;
        b.height = 0;
        QTest::newRow("height 0") << b.Build() << kInvalidBitmap;
    }
    // The last value has its top bit set and would turn negative in a signed comparison, where a
    // test for being above 3 would let it through.
    for (quint32 c : {4u, 5u, 6u, 7u, 0x80000000u}) {
        Bmp b;
        b.compression = c;
        b.sizeImage = 16;
        b.pixels = QByteArray(16, '\0');
        QTest::addRow("compression %u", c) << b.Build() << kInvalidBitmap;
    }
    {
        Bmp b;
        b.compression = 1; // run-length data needs 8 bits per pixel
        b.pixels = QByteArray::fromHex("00000001");
        QTest::newRow("RLE8 at 24 bits") << b.Build() << kInvalidBitmap;
    }
    {
        Bmp b;
        b.bitCount = 8;
        b.clrUsed = 1;
        b.colours = {0};
        b.compression = 2; // RLE4 needs 4 bits per pixel
        b.pixels = QByteArray::fromHex("00000001");
        QTest::newRow("RLE4 at 8 bits") << b.Build() << kInvalidBitmap;
    }
    {
        Bmp b;
        b.bitCount = 8;
        b.clrUsed = 1;
        b.colours = {0};
        b.compression = 3; // bit fields need 16 or 32 bits per pixel
        b.pixels = QByteArray(8, '\0');
        QTest::newRow("bit fields at 8 bits") << b.Build() << kInvalidBitmap;
    }
    {
        Bmp b;
        // A 44-byte header has 4 bytes beyond the basic 40, where three masks need 12. Such masks
        // may follow a 40-byte header or lie inside a long one, but this length fits neither case.
        b.headerSize = 44; // too short to carry the masks
        b.bitCount = 32;
        b.compression = 3;
        b.pixels = QByteArray(16, '\0');
        QTest::newRow("bit fields in a 44-byte header") << b.Build() << kInvalidBitmap;
    }
    QTest::newRow("OS/2 bitmap array") << QByteArray("BA") + good.mid(2) << kInvalidBitmap;
}

void TestBitmapStream::malformedStream()
{
    QFETCH(QByteArray, stream);
    QFETCH(QString, error);
    // The bitmap is discarded; only the error text matters, and each row of this test expects one.
    QCOMPARE(ErrorOf([&] { Read(stream); }), error);
}

// The pixel array this header describes could not even be allocated under the
// sanitizers; it must be refused from the header alone.
void TestBitmapStream::hugeHeaderOnShortStreamFailsBeforeAllocating()
{
    // A row takes 180,000 bytes, so 60,000 rows need 10.8 billion, more than 32 bits can count.
    // The negative height checks that the size is judged by the number of rows and not by the
    // signed field.
    for (qint32 height : {60000, -60000}) {
        Bmp b;
        b.width = 60000;
        b.height = height;
        b.sizeImage = 0;
        // The 46 bytes bring the stream to 100 in all, 54 of them headers. The check below
        // confirms that the fixture added nothing else.
        b.pixels = QByteArray(100 - 54, '\0');
        const QByteArray s = b.Build();
        QCOMPARE(s.size(), 100);
        QCOMPARE(ErrorOf([&] { Read(s); }), kInvalidBitmap);
    }
    Bmp b; // the same for run-length data, whose image is decoded into the full size
    b.width = 60000;
    b.height = 60000;
    b.bitCount = 8;
    b.compression = 1;
    b.clrUsed = 1;
    b.colours = {0};
    // The data is a lone end-of-bitmap code. It is well formed, so the refusal has to come from
    // comparing the dimensions with the amount of data.
    b.pixels = QByteArray::fromHex("0001");
    QCOMPARE(ErrorOf([&] { Read(b.Build()); }), kInvalidBitmap);
    // With the largest signed 32-bit width, even rounding the row up to a multiple of 4 leaves the
    // signed 32-bit range. A size check done in that type would wrap and could let the stream
    // pass.
    b.width = 0x7fffffff;
    b.height = 0x7fffffff;
    QCOMPARE(ErrorOf([&] { Read(b.Build()); }), kInvalidBitmap);
}

// Beyond 2^25 pixels a bitmap is read when its pixel data is there.
void TestBitmapStream::largeBitmapsWithTheirPixelDataAreAccepted_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("missingRows"); // rows at the top without pixel data (index 0)

    const qint32 width = 8200, height = 4100; // 33,620,000 pixels
    Bmp b;
    b.width = width;
    b.height = height;
    b.bitCount = 8;
    for (quint32 i = 0; i < 256; ++i)
        b.colours << (i | i << 8 | i << 16);
    // Leaving the array uninitialized is fine because 8200 is a multiple of 4: rows have no
    // padding, and the loops below write every byte.
    b.pixels = QByteArray(qsizetype(Stride(width, 8)) * height, Qt::Uninitialized);
    for (qint32 y = 0; y < height; ++y) // bottom row first: index (x + y) & 255 counted from the bottom
        for (qint32 x = 0; x < width; ++x)
            b.pixels[qsizetype(y) * Stride(width, 8) + x] = char((x + y) & 0xff);
    QTest::newRow("8 bits, 8200 x 4100") << b.Build() << QString() << 0;

    Bmp half = b;
    // 2050 of the 4100 rows remain. As rows are stored bottom up, the missing ones are the top
    // 2050, which must show index 0.
    half.pixels.truncate(qsizetype(Stride(width, 8)) * (height / 2));
    QTest::newRow("8 bits, half of the rows present") << half.Build() << QString() << height / 2;

    Bmp sixteenth = b;
    // This leaves 1,977,647 bytes, a little under a sixteenth of the 33,620,000 that the full
    // array takes. With the row above it brackets the limit: half of the data is enough, this much
    // is not.
    sixteenth.pixels.truncate(qsizetype(Stride(width, 8)) * height / 17);
    QTest::newRow("8 bits, less than a sixteenth present") << sixteenth.Build() << kInvalidBitmap << 0;

    const Bmp rle = LargeRle8();
    QTest::newRow("8-bit run-length, 8200 x 4100") << rle.Build() << QString() << 0;

    Bmp rleShort = rle;
    // Two runs of 255 and an end of bitmap paint 510 pixels at most, far too few for an image of
    // this size.
    rleShort.pixels = QByteArray::fromHex("ff01ff020001");
    QTest::newRow("run-length data that could never paint it") << rleShort.Build() << kInvalidBitmap << 0;
}

void TestBitmapStream::largeBitmapsWithTheirPixelDataAreAccepted()
{
    QFETCH(QByteArray, stream);
    QFETCH(QString, error);
    QFETCH(int, missingRows);
    std::unique_ptr<TBitmap> bitmap;
    QCOMPARE(ErrorOf([&] { bitmap = Read(stream); }), error);
    if (!error.isEmpty())
        return;
    QCOMPARE(bitmap->Width(), 8200);
    QCOMPARE(bitmap->Height(), 4100);
    const QImage image = bitmap->ToImage();
    QCOMPARE(image.size(), QSize(8200, 4100));
    // Row r from the top is row 4099 - r of the stream; a run-length row
    // shows its run's index over each run of 255.
    const bool rle = bitmap->Header().compression == 1;
    // The points take in both bottom corners, the top right corner and two places inside. With
    // half of the rows missing, the last three lie in the missing part.
    for (const QPoint at : {QPoint(0, 4099), QPoint(8199, 4099), QPoint(300, 2000), QPoint(8199, 0), QPoint(17, 1)}) {
        const int streamRow = 4099 - at.y();
        // For the bottom right pixel, x = 8199 lies in the run that starts at 8160, so a
        // run-length image shows 8160 & 255 = 224 there. The plain bitmap shows 8199 & 255 = 7.
        const int x = rle ? at.x() - at.x() % 255 : at.x();
        const int expected = at.y() < missingRows ? 0 : (x + streamRow) & 0xff;
        QCOMPARE(image.pixelIndex(at), expected);
    }
    // A run-length bitmap is written back as the stream it came from. Other bitmaps get the full
    // pixel array, so the stream with half of its rows also grows to the complete 33,621,078
    // bytes.
    QCOMPARE(WriteBitmapStream(*bitmap).size(), rle ? stream.size() : 14 + 40 + 1024 + 8200 * 4100);
}

// The decoded image of a run-length bitmap is made as it is read; when the
// system refuses the memory, the read fails with the system's error. Run in a
// child whose allocations the address sanitizer limits to 16 MB, so that the
// 33.6 MB image cannot be had while the small stream can.
void TestBitmapStream::imageThatDoesNotFitInMemoryGivesSystemError()
{
#if !defined(__SANITIZE_ADDRESS__)
    // The limit is set through the sanitizer's own options, so without it there is no way here to
    // make the allocation fail, and the test is skipped.
    QSKIP("needs the address sanitizer's allocation limit");
#else
    const QByteArray stream = LargeRle8().Build();
    // The variable tells the child from the parent. The child does the real check and returns
    // here; without this branch it would start a further child, and so on.
    if (qEnvironmentVariableIsSet("QB_ALLOCATIONS_LIMITED")) {
        // The code and text are taken from the platform's ENOMEM instead of being written out, as
        // both can differ between systems.
        const QString expected = QStringLiteral("EOSError: System Error.  Code: %1.\r\n%2")
                                     .arg(ENOMEM)
                                     .arg(QString::fromLocal8Bit(std::strerror(ENOMEM)));
        QCOMPARE(ErrorOf([&] { Read(stream); }), expected);
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QB_ALLOCATIONS_LIMITED"), QStringLiteral("1"));
    // By default the sanitizer aborts on a request above the limit; returning null lets the reader
    // see the failure and report it. Leak detection is turned off so that a leak report at exit
    // cannot change the child's exit code.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("allocator_may_return_null=1:max_allocation_size_mb=16:detect_leaks=0"));
    child.setProcessEnvironment(env);
    // The function name as argument makes the child run this one test. The others need more memory
    // than the limit allows.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("imageThatDoesNotFitInMemoryGivesSystemError")});
    QVERIFY(child.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput() + child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(out));
    // The exit code alone proves too little, because a skipped test also exits with 0. The PASS
    // line shows that the child really made the comparison.
    QVERIFY2(out.contains(u"PASS   : TestBitmapStream::imageThatDoesNotFitInMemoryGivesSystemError()"), qPrintable(out));
#endif
}

void TestBitmapStream::canonical24BitRoundTripsByteForByte()
{
    const QByteArray in = Canonical24();
    auto bitmap = Read(in);
    QCOMPARE(WriteBitmapStream(*bitmap), in);
    QCOMPARE(SavePictureToField(bitmap.get()), in);
}

void TestBitmapStream::eightBitWithColoursUsedZeroWritesFullTable()
{
    Bmp b;
    b.bitCount = 8;
    b.clrUsed = 0;
    b.colours = QList<quint32>(256, 0);
    for (int i = 0; i < 256; ++i)
        b.colours[i] = quint32(i * 0x010101);
    b.pixels = QByteArray::fromHex("01020000" "03040000");
    auto bitmap = Read(b.Build());
    // A count of 0 stands for the full table of the depth, here 2^8 entries. The bitmap holds the
    // resolved number, and that is also what gets written.
    QCOMPARE(bitmap->Header().clrUsed, 256u);
    const QByteArray out = WriteBitmapStream(*bitmap);
    QCOMPARE(out.size(), 14 + 40 + 1024 + 8);
    QCOMPARE(out.mid(14 + 32, 4), Le32(256));              // colours used
    QCOMPARE(out.mid(10, 4), Le32(14 + 40 + 1024));         // pixel data offset
    QCOMPARE(out.mid(14 + 40 + 4 * 200, 4), Le32(0xC8C8C8)); // entry 200
    QCOMPARE(out.right(8), b.pixels);
    b.clrUsed = 256;
    // The output must equal the input with nothing but the colour count changed from 0 to 256,
    // which covers all fields not picked out above.
    QCOMPARE(out, b.Build());
}

void TestBitmapStream::runLengthBitmapWrittenBackWithTrailingBytes()
{
    for (quint32 compression : {1u, 2u}) {
        Bmp b;
        b.width = 4;
        b.height = 2;
        b.bitCount = compression == 1 ? 8 : 4;
        b.compression = compression;
        b.clrUsed = 2;
        b.colours = {0x000000, 0xffffff};
        // The same bytes serve both kinds of run-length data. The code 04 01 paints four pixels of
        // index 1 at 8 bits, and the alternating indices 0, 1, 0, 1 at 4 bits.
        b.pixels = QByteArray::fromHex("04010000" "04000001");
        b.trailing = QByteArray("trailing bytes");
        b.reserved1 = 7;     // kept as well: the stream is stored as it came
        b.fileSize = 12345;
        b.gap = QByteArray(6, 'g');
        const QByteArray in = b.Build();
        auto bitmap = Read(in);
        QCOMPARE(bitmap->RetainedStream(), in);
        QCOMPARE(WriteBitmapStream(*bitmap), in);
        // a copy keeps the stream
        TBitmap copy(*bitmap);
        QCOMPARE(WriteBitmapStream(copy), in);
        // Clone must carry the retained stream along just as the copy constructor does; otherwise
        // the copy could not be written back byte for byte.
        QCOMPARE(WriteBitmapStream(static_cast<TBitmap &>(*bitmap->Clone())), in);
    }
}

void TestBitmapStream::longHeaderWithBitFieldsWrittenAsInfoHeaderAndMasks()
{
    Bmp b;
    b.headerSize = 124;
    b.bitCount = 32;
    b.compression = 3;
    b.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    b.pixels = QByteArray::fromHex("0000ff00 00ff0000" "ff000000 ffffff00");
    auto bitmap = Read(b.Build());
    // The first stored pixel is 00 00 ff 00, or 0x00FF0000 as a little-endian number, which the
    // red mask selects. It belongs to the bottom row, hence y = 1.
    QCOMPARE(Pixel(*bitmap, 0, 1), qRgb(255, 0, 0));
    QCOMPARE(Pixel(*bitmap, 0, 0), qRgb(0, 0, 255));
    const QByteArray out = WriteBitmapStream(*bitmap);

    Bmp expected = b;
    expected.headerSize = 40;
    // The fourth mask, for alpha, has no place in the written form: 12 bytes of masks follow the
    // 40-byte header, and the pixel data starts at 66.
    expected.masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
    QCOMPARE(out, expected.Build());
    QCOMPARE(out.mid(14, 4), Le32(40));
    QCOMPARE(out.mid(10, 4), Le32(14 + 40 + 12));
}

void TestBitmapStream::zeroMasksWrittenAsDefaults_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<QByteArray>("masks");
    QTest::newRow("16") << 16 << Le32(0xF800) + Le32(0x07E0) + Le32(0x001F);
    QTest::newRow("32") << 32 << Le32(0xFF0000) + Le32(0xFF00) + Le32(0xFF);
}

void TestBitmapStream::zeroMasksWrittenAsDefaults()
{
    QFETCH(int, bits);
    QFETCH(QByteArray, masks);
    Bmp b;
    b.bitCount = quint16(bits);
    b.compression = 3;
    b.masks = {0, 0, 0};
    // The fill byte sets bits in every channel under the default masks. If the zero masks were
    // applied as they are, each channel would be 0 and the pixels black, which the check on the
    // shown image would catch.
    b.pixels = QByteArray(int(Stride(2, bits) * 2), '\x5a');
    auto bitmap = Read(b.Build());
    const QByteArray out = WriteBitmapStream(*bitmap);
    QCOMPARE(out.mid(14 + 40, 12), masks);
    QCOMPARE(out.size(), 14 + 40 + 12 + b.pixels.size());
    // shown as it will be stored
    const QImage shown = bitmap->ToImage();
    QVERIFY(shown.pixel(0, 0) != qRgb(0, 0, 0));
    // Reading the written stream, which now carries explicit masks, must give the same picture.
    // This ties the masks used for showing to those used for writing.
    QCOMPARE(Read(out)->ToImage(), shown);
}

void TestBitmapStream::coreFormWrittenInCoreForm()
{
    // 8 bits: 256 entries of 3 bytes
    QList<quint32> colours(256, 0);
    // One entry with three different bytes shows that the order within the three-byte entries
    // survives the round trip.
    colours[1] = 0x112233;
    const QByteArray in8 = CoreBmp(3, 2, 8, colours, QByteArray::fromHex("00010000" "01000100"));
    auto bitmap = Read(in8);
    QVERIFY(bitmap->IsCoreForm());
    // The 12-byte core header has no fields for colour count or compression, so the bitmap must
    // fill them in: 256 follows from the 8 bits per pixel, and 0 means uncompressed.
    QCOMPARE(bitmap->Header().clrUsed, 256u);
    QCOMPARE(bitmap->Header().compression, 0u);
    QCOMPARE(WriteBitmapStream(*bitmap), in8);
    QCOMPARE(WriteBitmapStream(*bitmap).mid(10, 4), Le32(14 + 12 + 768));

    // 24 bits: no colour table
    const QByteArray in24 = CoreBmp(1, 1, 24, {}, QByteArray::fromHex("010203" "00"));
    QCOMPARE(WriteBitmapStream(*Read(in24)), in24);
    QCOMPARE(WriteBitmapStream(*Read(in24)).mid(10, 4), Le32(14 + 12));
}

void TestBitmapStream::normalisedFormDropsReservedWordsGapAndTrailingBytes()
{
    Bmp b;
    b.width = 3;
    b.height = 2;
    // Skips the 14-byte file header and the 40-byte information header, leaving the 24 bytes of
    // pixel rows.
    b.pixels = Canonical24().mid(54);
    b.reserved1 = 0x1234;
    b.reserved2 = 0x5678;
    // An image size of 0 and a file size of 1 do not match the data. The writer has to work both
    // out again and not copy them.
    b.sizeImage = 0;
    b.fileSize = 1;
    b.headerSize = 108;
    b.trailing = QByteArray("after");
    const QByteArray out = WriteBitmapStream(*Read(b.Build()));
    Bmp expected;
    expected.width = 3;
    expected.height = 2;
    expected.pixels = b.pixels;
    // The expected stream is given nothing but the dimensions and the pixels, so whatever else was
    // set on the input must be gone or recomputed in the output.
    QCOMPARE(out, expected.Build());
}

void TestBitmapStream::topDownBitmapKeepsItsRowOrder()
{
    Bmp b;
    b.height = -2;
    b.pixels = QByteArray::fromHex("0000ff 00ff00 0000" "ff0000 ffffff 0000");
    const QByteArray in = b.Build();
    auto bitmap = Read(in);
    // Height gives the number of rows, while the header keeps the negative sign that marks
    // top-down storage. The writer needs that sign to reproduce the stream.
    QCOMPARE(bitmap->Height(), 2);
    QCOMPARE(bitmap->Header().height, -2);
    QCOMPARE(WriteBitmapStream(*bitmap), in);
}

void TestBitmapStream::clipboardImageBecomes24BitBitmap()
{
    QImage image(3, 2, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(0, 255, 0));
    image.setPixel(2, 0, qRgb(0, 0, 255));
    image.setPixel(0, 1, qRgb(1, 2, 3));
    image.setPixel(1, 1, qRgb(4, 5, 6));
    image.setPixel(2, 1, qRgb(7, 8, 9));
    auto bitmap = TBitmap::FromImage(image);
    QCOMPARE(bitmap->Header().bitCount, quint16(24));
    QCOMPARE(bitmap->Header().height, 2); // bottom-up
    const QByteArray stream = WriteBitmapStream(*bitmap);
    QCOMPARE(stream.size(), 54 + 24);
    // The first stored pixel is the image's (0, 1), with red 1, green 2 and blue 3, so the bytes
    // are 03 02 01.
    QCOMPARE(stream.mid(54, 3), QByteArray::fromHex("030201")); // bottom row first, blue first
    auto back = Read(stream);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            QCOMPARE(Pixel(*back, x, y), image.pixel(x, y));
    // A null image must give an empty bitmap and not an error.
    QVERIFY(TBitmap::FromImage(QImage())->Empty());
}

// A stream -> the pixels its image shows, top row first, row by row.
void TestBitmapStream::pixelsShown_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<QRgb>>("shown");

    {
        Bmp b;
        b.width = 1;
        b.height = 1;
        // The gap is exactly one row long, so reading right after the header and reading at the
        // stated offset both give a full pixel, and the colour tells which one took place.
        b.gap = QByteArray::fromHex("0000ff00"); // the offset points past these bytes
        b.pixels = QByteArray::fromHex("ff000000");
        // The gap's bytes are taken as the pixel: red, not blue.
        QTest::newRow("gap before the pixel data") << b.Build() << 1 << QList<QRgb>{qRgb(255, 0, 0)};
    }
    {
        Bmp b;
        b.width = 1;
        b.height = 3;
        b.bitCount = 8;
        b.clrUsed = 2;
        b.colours = {0x0000ff, 0x00ff00};
        // Five of the 12 bytes are present. The middle pixel's own byte is there and only its
        // padding is missing, so it shows index 1 (green), while the top pixel falls back to index
        // 0 (blue).
        b.pixels = QByteArray::fromHex("01000000" "01"); // bottom row, part of the middle row
        QTest::newRow("short pixel data: the missing pixels show index 0")
            << b.Build() << 1 << QList<QRgb>{qRgb(0, 0, 255), qRgb(0, 255, 0), qRgb(0, 255, 0)};
        b.pixels.clear();
        QTest::newRow("no pixel data at all")
            << b.Build() << 1 << QList<QRgb>{qRgb(0, 0, 255), qRgb(0, 0, 255), qRgb(0, 0, 255)};
    }
    {
        Bmp b;
        b.width = 2;
        b.height = 1;
        b.bitCount = 8;
        b.clrUsed = 1;
        b.colours = {0xffffff};
        // The second index is 0xc8 = 200, while the table has the single entry 0. The lookup must
        // not go past the table's end.
        b.pixels = QByteArray::fromHex("00c80000");
        QTest::newRow("an index beyond the colour table shows black")
            << b.Build() << 2 << QList<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 0)};
    }
    {
        Bmp b;
        b.width = 3;
        b.height = 1;
        b.bitCount = 16;
        // 5-5-5: white with the unused top bit set, red 31, blue 1
        b.pixels = QByteArray::fromHex("ffff" "007c" "0100" "0000");
        // The stored words are 0xffff, 0x7c00 and 0x0001. A channel of 31 becomes 255, and 1
        // becomes 8, since 1 x 255 / 31 is about 8.2.
        QTest::newRow("16 bits, 5-5-5 channels scaled to the full range")
            << b.Build() << 3 << QList<QRgb>{qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(0, 0, 8)};
        b.compression = 3;
        b.masks = {0xF800, 0x07E0, 0x001F};
        // The words are 0x07e0, 0x0020 and 0x001f. Green has six bits here, so its smallest step
        // is 255 / 63, shown as 4, while five-bit channels move in steps of about 8.
        b.pixels = QByteArray::fromHex("e007" "2000" "1f00" "0000");
        QTest::newRow("16 bits, 5-6-5 bit fields")
            << b.Build() << 3 << QList<QRgb>{qRgb(0, 255, 0), qRgb(0, 4, 0), qRgb(0, 0, 255)};
    }
    {
        Bmp b;
        b.width = 2;
        b.height = 1;
        b.bitCount = 32;
        // Both pixels hold the same blue, green and red and differ in the fourth byte alone, so
        // they must show the same opaque colour.
        b.pixels = QByteArray::fromHex("30201000" "302010ff");
        QTest::newRow("32 bits, the unused byte ignored")
            << b.Build() << 2 << QList<QRgb>{qRgb(0x10, 0x20, 0x30), qRgb(0x10, 0x20, 0x30)};
    }
    {
        Bmp b;
        b.width = 1;
        b.height = 1;
        b.bitCount = 32;
        b.compression = 3;
        b.masks = {0x000000FF, 0xFF000000, 0x0000FF00}; // red low, green high, blue second
        // As a little-endian number the pixel is 0x44332211. The masks pick red 0x11 from the
        // lowest byte, green 0x44 from the highest and blue 0x22 from the second.
        b.pixels = QByteArray::fromHex("11223344");
        QTest::newRow("bit field masks pick the channels") << b.Build() << 1 << QList<QRgb>{qRgb(0x11, 0x44, 0x22)};
        b.masks = {0x3FF00000, 0x000FFC00, 0x000003FF}; // 10 bits each
        // Channels wider than 8 bits are scaled down: 1023 becomes 255, and 512 becomes 128. Plain
        // truncation of 512 x 255 / 1023 = 127.6 would give 127.
        b.pixels = Le32((1023u << 20) | (0u << 10) | 512u);
        QTest::newRow("10-bit bit fields") << b.Build() << 1 << QList<QRgb>{qRgb(255, 0, 128)};
        // A single zero mask is taken as it stands and its channel shows 0. The default masks are
        // put in for the case, tested above, where all three are 0.
        b.masks = {0xFF0000, 0xFF00, 0}; // no blue at all
        b.pixels = QByteArray::fromHex("ffffff00");
        QTest::newRow("a blue mask of 0") << b.Build() << 1 << QList<QRgb>{qRgb(255, 255, 0)};
    }
    // The byte 0x40 is 01 in its top two bits, so the pixels use indices 0 and 1 from left to
    // right.
    QTest::newRow("core form: three-byte colours")
        << CoreBmp(2, 1, 1, {0x102030, 0x405060}, QByteArray::fromHex("40000000")) << 2
        << QList<QRgb>{qRgb(0x10, 0x20, 0x30), qRgb(0x40, 0x50, 0x60)};
    {
        Bmp b;
        b.width = 1;
        b.height = -2;
        // The two rows are a red and a blue pixel. The same bytes are used with both signs of the
        // height, so the expected colours simply swap.
        b.pixels = QByteArray::fromHex("0000ff00" "ff000000");
        QTest::newRow("top-down rows: the top row first") << b.Build() << 1 << QList<QRgb>{qRgb(255, 0, 0), qRgb(0, 0, 255)};
        b.height = 2;
        QTest::newRow("bottom-up rows: the bottom row first") << b.Build() << 1 << QList<QRgb>{qRgb(0, 0, 255), qRgb(255, 0, 0)};
    }
}

void TestBitmapStream::pixelsShown()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, width);
    QFETCH(QList<QRgb>, shown);
    auto bitmap = Read(stream);
    const QImage image = bitmap->ToImage();
    // The height is not a column of its own; it follows from the number of expected pixels. A row
    // must therefore list width x height colours.
    QCOMPARE(image.size(), QSize(width, int(shown.size()) / width));
    for (int i = 0; i < shown.size(); ++i)
        QCOMPARE(image.pixel(i % width, i / width), shown[i]);
}

void TestBitmapStream::twentyFourBitPaintedImageShowsEveryPixel_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // Widths around the four pixels the conversion takes at a time, rows
    // stored bottom up and top down.
    for (int width : {1, 2, 3, 4, 5, 7, 8, 9, 13}) {
        QTest::addRow("%d x 3", width) << width << 3;
        QTest::addRow("%d x 2, top down", width) << width << -2;
    }
}

// The image the picture box paints from a 24-bit bitmap (converted once,
// with the bitmap's own conversion) shows each pixel's colour exactly, at
// the right place, whatever the width and row order.
void TestBitmapStream::twentyFourBitPaintedImageShowsEveryPixel()
{
    QFETCH(int, width);
    QFETCH(int, height);
    const int rows = height < 0 ? -height : height;
    // The three channels follow different formulas, so swapped channels or shifted pixels show up.
    // For example (1, 0) is 37, 5, 236 and (0, 1) is 11, 200, 255.
    const auto colour = [](int x, int y) { return qRgb((x * 37 + y * 11) & 0xff, (x * 5 + 200 * y) & 0xff, (255 - x * 19) & 0xff); };
    Bmp b;
    b.width = width;
    b.height = height;
    for (int r = 0; r < rows; ++r) {
        const int y = height < 0 ? r : rows - 1 - r; // the stream's row r shows as image row y
        QByteArray row;
        for (int x = 0; x < width; ++x) {
            const QRgb c = colour(x, y);
            row.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
        }
        // The row is filled up to a multiple of 4 bytes: width 5 has 15 colour bytes and gets one
        // more, width 4 has 12 and gets none. The filler is not 0, so a conversion that strays
        // into it would show wrong colours.
        row.append(QByteArray(qsizetype(fixture::Stride(width, 24)) - row.size(), '\x5a')); // padding, never shown
        b.pixels.append(row);
    }
    auto bitmap = Read(b.Build());
    const QImage painted = bitmap->DisplayImage();
    QCOMPARE(painted.format(), QImage::Format_RGB32);
    QCOMPARE(painted.size(), QSize(width, rows));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x)
            QCOMPARE(painted.pixel(x, y), colour(x, y));
    // The conversion used for painting and the general one must agree on the whole image, so a
    // change to either has to keep both in step.
    QCOMPARE(painted, bitmap->ToImage().convertToFormat(QImage::Format_RGB32));
}

void TestBitmapStream::shortPixelDataIsWrittenWithTheFullPixelArray()
{
    Bmp b;
    b.width = 1;
    b.height = 3;
    b.bitCount = 8;
    b.clrUsed = 2;
    b.colours = {0x0000ff, 0x00ff00};
    b.pixels = QByteArray::fromHex("01000000" "01");
    // The input holds 5 bytes of pixel data, but three rows of 4 bytes are written, so the stored
    // stream is complete: 14 + 40 + 8 + 12 = 74 bytes.
    QCOMPARE(WriteBitmapStream(*Read(b.Build())).size(), 14 + 40 + 8 + 12);
}

void TestBitmapStream::coreFormHeaderIsHeldInItsFortyByteForm()
{
    const QByteArray in = CoreBmp(2, 1, 1, {0x102030, 0x405060}, QByteArray::fromHex("40000000"));
    auto bitmap = Read(in);
    QCOMPARE(bitmap->Header().size, 40u);
    // The core header states no image size. The bitmap computes it: one row of 2 bits, rounded up
    // to 4 bytes.
    QCOMPARE(bitmap->Header().sizeImage, 4u);
    QCOMPARE(WriteBitmapStream(*bitmap), in);
}

void TestBitmapStream::palettedPixels_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("width");
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QList<int>>("indices");
    // The highest bit is the leftmost pixel: 0xa5 gives 1, 0, 1, 0, 0, 1, 0, 1 and the top bit of
    // 0x80 gives the ninth.
    QTest::newRow("1 bit, 9 wide") << 1 << 9 << QByteArray::fromHex("a5800000") << QList<int>{1, 0, 1, 0, 0, 1, 0, 1, 1};
    // The high half of a byte comes first: 0x12 gives 1 and 2, 0x30 gives 3, and its low half is
    // beyond the width and unused.
    QTest::newRow("4 bits, 3 wide") << 4 << 3 << QByteArray::fromHex("12300000") << QList<int>{1, 2, 3};
    QTest::newRow("8 bits, 5 wide") << 8 << 5 << QByteArray::fromHex("0302010003000000") << QList<int>{3, 2, 1, 0, 3};
}

void TestBitmapStream::palettedPixels()
{
    QFETCH(int, bits);
    QFETCH(int, width);
    QFETCH(QByteArray, row);
    QFETCH(QList<int>, indices);
    const QList<QRgb> colours = {qRgb(10, 20, 30), qRgb(40, 50, 60), qRgb(70, 80, 90), qRgb(100, 110, 120)};
    Bmp b;
    b.width = width;
    b.height = 1;
    b.bitCount = quint16(bits);
    b.clrUsed = 4;
    for (QRgb c : colours)
        b.colours.append(c & 0xffffff); // the entry bytes are blue, green, red, 0
    b.pixels = row;
    auto bitmap = Read(b.Build());
    for (int x = 0; x < width; ++x)
        QCOMPARE(Pixel(*bitmap, x, 0), colours[indices[x]]);
}

// Run-length data for a 4 x 3 image, and the indices shown, top row first.
void TestBitmapStream::rle8Decoding_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("runs and end of line")
        << QByteArray::fromHex("0401 0000 0202 0203 0000 0404 0001")
        << QByteArray::fromHex("04040404" "02020303" "01010101");
    // A count of 0 followed by 3 or more introduces that many literal indices. Their bytes are
    // padded to an even number, so the 00 after 03 must be skipped, or all later codes would be
    // read one byte out of step.
    QTest::newRow("odd absolute run with padding byte")
        << QByteArray::fromHex("0003 010203 00 0000 0104 0001")
        << QByteArray::fromHex("00000000" "04000000" "01020300");
    QTest::newRow("run continues after an absolute run")
        << QByteArray::fromHex("0003 010203 00 0104 0001")
        << QByteArray::fromHex("00000000" "00000000" "01020304");
    QTest::newRow("even absolute run")
        << QByteArray::fromHex("0004 01020304 0001")
        << QByteArray::fromHex("00000000" "00000000" "01020304");
    // After one pixel the position is x = 1. The delta moves 2 right and 1 up to x = 3 in the
    // middle row, where the 3 is painted; what is passed over stays 0.
    QTest::newRow("delta right and up")
        << QByteArray::fromHex("0101 0002 0201 0103 0001")
        << QByteArray::fromHex("00000000" "00000003" "01000000");
    // The two runs after the 00 01 code must not be painted.
    QTest::newRow("early end of bitmap leaves index 0")
        << QByteArray::fromHex("0205 0001 0404 0404")
        << QByteArray::fromHex("00000000" "00000000" "05050000");
    // Six pixels are asked for in a row of four. The extra two are neither wrapped into the next
    // row nor written past the end, and the following end of line still moves up by one row.
    QTest::newRow("run past the row end is dropped")
        << QByteArray::fromHex("0601 0000 0102 0001")
        << QByteArray::fromHex("00000000" "02000000" "01010101");
    // The literals 05 and 06 are not shown, but their bytes must still be consumed, or 05 06 would
    // be read as a run of five.
    QTest::newRow("absolute run past the row end is dropped")
        << QByteArray::fromHex("0006 010203040506 0000 0107 0001")
        << QByteArray::fromHex("00000000" "07000000" "01020304");
    // The last byte is a count without its index. Such a half code ends decoding without an error.
    QTest::newRow("data ends without end of bitmap")
        << QByteArray::fromHex("0409 0000 02")
        << QByteArray::fromHex("00000000" "00000000" "09090909");
    // Four literals are announced and two are there; those two are painted and the rest stays 0.
    QTest::newRow("absolute run cut short by the end of data")
        << QByteArray::fromHex("0004 0102")
        << QByteArray::fromHex("00000000" "00000000" "01020000");
    // The delta moves up 255 rows in an image of three. The run after it has no row to go to and
    // must not be written anywhere.
    QTest::newRow("delta beyond the last row stops")
        << QByteArray::fromHex("0401 000200ff 0402")
        << QByteArray::fromHex("00000000" "00000000" "01010101");
    // Three line ends already leave the image, and the fourth goes further still. The run that
    // follows must be ignored.
    QTest::newRow("end of line past the last row stops")
        << QByteArray::fromHex("0000 0000 0000 0000 0403")
        << QByteArray::fromHex("00000000" "00000000" "00000000");
}

// The colour indices a 4 x 3 run-length bitmap shows, top row first (the
// colour table maps index i to red 20 * i).
static QByteArray ShownIndices(quint16 bitCount, quint32 compression, const QByteArray &data)
{
    // The index is carried in the red channel, so it can be read back from the decoded image as
    // red / 20. This works for indices 0 to 9; a higher one has no table entry and would look like
    // 0.
    Bmp b;
    b.width = 4;
    b.height = 3;
    b.bitCount = bitCount;
    b.compression = compression;
    b.clrUsed = 10;
    for (int i = 0; i < 10; ++i)
        b.colours.append(quint32(i * 20) << 16);
    b.pixels = data;
    const QImage image = Read(b.Build())->ToImage();
    // Returns a text no test row expects, so a wrong size fails the comparison instead of leading
    // to reads outside the image.
    if (image.size() != QSize(4, 3))
        return QByteArray("wrong size");
    QByteArray got;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            got.append(char(qRed(image.pixel(x, y)) / 20));
    return got;
}

void TestBitmapStream::rle8Decoding()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, shown);
    // Comparing as hex makes a failure message show the indices, which are unprintable as raw
    // bytes.
    QCOMPARE(ShownIndices(8, 1, data).toHex(), shown.toHex());
}

// Rows wide enough for the decoder to write runs in whole words: the bytes
// past a short run's end must not show.
void TestBitmapStream::rle8WideRowsClearWhatRunsSpill_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<QList<int>>>("rows"); // bottom row first: (x, index) pairs not 0
    QTest::newRow("short run then end of line")
        << QByteArray::fromHex("0205 0000 0106 0001") << QList<QList<int>>{{0, 5, 1, 5}, {0, 6}};
    // After three pixels the delta skips columns 3 to 7. Anything the run's word-wide write left
    // there must be cleared, so those columns are expected to be 0, as is all that is not listed.
    QTest::newRow("run, delta in the row, run, odd absolute run")
        << QByteArray::fromHex("0307 0002 0500 0109 0003 010203 00 0001")
        << QList<QList<int>>{{0, 7, 1, 7, 2, 7, 8, 9, 9, 1, 10, 2, 11, 3}, {}};
    // The first run ends at x = 2 and the delta adds 3, so painting goes on at x = 5 in the row
    // above and not at its start.
    QTest::newRow("delta up keeps the column")
        << QByteArray::fromHex("0205 0002 0301 0206 0001") << QList<QList<int>>{{0, 5, 1, 5}, {5, 6, 6, 6}};
    // The count 0x21 is 33, one more than a multiple of 8, so the run ends just after a word
    // boundary. The next pixel must follow at x = 33.
    QTest::newRow("long run then a short one")
        << QByteArray::fromHex("2101 0102 0001")
        << [] {
               QList<int> r;
               for (int x = 0; x < 33; ++x)
                   r << x << 1;
               r << 33 << 2;
               return QList<QList<int>>{r, {}};
           }();
    QTest::newRow("data ends after a short run") << QByteArray::fromHex("0203") << QList<QList<int>>{{0, 3, 1, 3}, {}};
}

void TestBitmapStream::rle8WideRowsClearWhatRunsSpill()
{
    QFETCH(QByteArray, data);
    QFETCH(QList<QList<int>>, rows);
    Bmp b;
    b.width = 48;
    b.height = 2;
    b.bitCount = 8;
    b.compression = 1;
    b.clrUsed = 10;
    for (int i = 0; i < 10; ++i)
        b.colours.append(quint32(i * 20) << 16);
    b.pixels = data;
    const QImage image = Read(b.Build())->ToImage();
    for (int y = 0; y < 2; ++y) {
        QList<int> expected(48, 0);
        // Unlisted columns keep the 0 they were filled with; each pair sets the index of one
        // column.
        for (int i = 0; i + 1 < rows[y].size(); i += 2)
            expected[rows[y][i]] = rows[y][i + 1];
        QList<int> got;
        // The expected rows count from the bottom and image rows from the top, hence 1 - y for
        // this height of two.
        for (int x = 0; x < 48; ++x)
            got << qRed(image.pixel(x, 1 - y)) / 20;
        QCOMPARE(got, expected);
    }
}

void TestBitmapStream::rle4Decoding_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("shown");
    // At 4 bits a run alternates between the two halves of its second byte: 05 12 gives 1, 2, 1,
    // 2, 1, and the fifth is dropped at the row's end.
    QTest::newRow("alternating run, end of line")
        << QByteArray::fromHex("0512 0000 0234 0001")
        << QByteArray::fromHex("00000000" "03040000" "01020102");
    // Three indices take two bytes, which is already an even number, so no padding byte follows.
    // The unused last half byte must not be painted.
    QTest::newRow("odd absolute run of 3 indices padded to a word")
        << QByteArray::fromHex("0003 5670 0000 0181 0001")
        << QByteArray::fromHex("00000000" "08000000" "05060700");
    // Five indices take three bytes, so one padding byte follows. The fifth index lies beyond the
    // row and is dropped, though its byte is consumed.
    QTest::newRow("absolute run of 5 indices in 3 bytes and a padding byte")
        << QByteArray::fromHex("0005 123450 00 0001")
        << QByteArray::fromHex("00000000" "00000000" "01020304");
    QTest::newRow("delta")
        << QByteArray::fromHex("0002 0101 0199 0001")
        << QByteArray::fromHex("00000000" "00090000" "00000000");
}

void TestBitmapStream::rle4Decoding()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, shown);
    QCOMPARE(ShownIndices(4, 2, data).toHex(), shown.toHex());
}

void TestBitmapStream::topDownRunLengthIsRejected()
{
    Bmp b;
    b.width = 4;
    b.height = -3;
    b.bitCount = 8;
    b.compression = 1;
    b.clrUsed = 1;
    b.colours = {0};
    // The data would be valid for a bottom-up image, which leaves the negative height as the
    // reason for the refusal.
    b.pixels = QByteArray::fromHex("0401 0001");
    QCOMPARE(ErrorOf([&] { Read(b.Build()); }), kInvalidBitmap);
}

// This main creates a QCoreApplication without a GUI, which is enough for QImage and gives the
// memory test its applicationFilePath. The moc output is included below because the class with
// Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestBitmapStream)
#include "tst_BitmapStream.moc"
