// The picture load from a file by its extension, and the icon and metafile
// checks, on real files and small synthetic ones.

#include "BmpFixture.h"
#include "ImageFiles.h"
#include "store/picture/Graphics.h"
#include "store/picture/PictureConversion.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace fixture;

namespace {

// QB_TESTDATA_DIR has to be a string literal supplied by the build, because QStringLiteral builds
// its data at compile time. DataFile and DataFiles resolve their names against this folder.
const QString kData = QStringLiteral(QB_TESTDATA_DIR);

// Ends the whole program when the file is missing. QVERIFY cannot be used here, since it leaves
// the function with a plain return and this one returns a value.
QByteArray DataFile(const QString &relative)
{
    QFile file(kData + QLatin1Char('/') + relative);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing test file %s", qPrintable(relative));
    return file.readAll();
}

// The paths returned are relative to kData, so each can go straight to DataFile. Sorting by name
// keeps the row order stable. Subfolders are not searched, which lets files that must be refused
// sit in a folder below the accepted ones. A folder without a match gives an empty list and so no
// rows.
QStringList DataFiles(const QString &folder, const QString &pattern)
{
    QStringList out;
    for (const QString &f : QDir(kData + QLatin1Char('/') + folder).entryList({pattern}, QDir::Files, QDir::Name))
        out << folder + QLatin1Char('/') + f;
    return out;
}

// An existing file is replaced, and a short write counts as failure. An empty array still creates
// a file of zero bytes and returns true. The file is closed on return, so the caller can load it
// at once.
bool Write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Reads Linux's /proc. Listing the folder can itself need a descriptor, so the number means
// something only when compared with another call.
int OpenDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

// Valid PNG bytes for files whose name claims a bitmap; the tests need only that the content is
// some other format.
QByteArray Png()
{
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Two colours in a 3 x 2 picture, and a transparent corner where it has alpha.
QImage Sample(QImage::Format format)
{
    QImage image(3, 2, format);
    image.fill(QColor(200, 30, 40));
    image.setPixelColor(1, 0, QColor(10, 20, 230));
    image.setPixelColor(0, 1, QColor(10, 20, 230));
    // Without this check a format with no alpha would get a black corner, as the colour set here
    // is black with alpha 0. For RGB32 the corner keeps the fill colour.
    if (image.hasAlphaChannel())
        image.setPixelColor(2, 1, QColor(0, 0, 0, 0));
    return image;
}

// A picture that counts its change announcements.
struct Watched
{
    TPicture picture;
    int changes = 0;
    Watched()
    {
        // The handler captures this, so a Watched has to stay at the address where it was built.
        picture.OnChange = [this] { ++changes; };
    }
};

// A 22-byte placeable header (key, bounding box, units, checksum) and the
// standard 18-byte metafile header after it.
QByteArray PlaceableMetafile()
{
    // Builds 46 bytes: the 22-byte placeable header, the 18-byte standard header and a 6-byte end
    // record. metafileCheck_data damages single bytes of it by offset, so a change of layout here
    // has to be carried over there.
    QByteArray out;
    Put32(out, 0x9AC6CDD7u);
    Put16(out, 0);                         // handle
    for (quint16 v : {0, 0, 960, 480})     // left, top, right, bottom
        Put16(out, v);
    Put16(out, 480);                       // units per inch
    Put32(out, 0);                         // reserved
    // The checksum is the exclusive or of the ten 16-bit words before it, low byte first. Here the
    // key gives 0xCDD7 ^ 0x9AC6 = 0x5711, the two 480s cancel out, and 960 (0x03C0) makes it
    // 0x54D1. The uchar casts matter because a signed char such as 0xD7 would spread its sign over
    // the high byte.
    quint16 sum = 0;
    for (int i = 0; i < 20; i += 2)
        sum ^= quint16(uchar(out[i]) | (uchar(out[i + 1]) << 8));
    Put16(out, sum);
    // File type, header size in 16-bit words (9 words are 18 bytes) and version.
    for (quint16 v : {1, 9, 0x0300})
        Put16(out, v);
    // The 18-byte header and the 6-byte end record make 24 bytes, or 12 words; the placeable
    // header is not counted.
    Put32(out, 12); // size in words
    Put16(out, 0);  // objects
    Put32(out, 3);  // largest record
    Put16(out, 0);
    Put32(out, 3); // the end record
    Put16(out, 0);
    return out;
}

} // namespace

// Qt Test runs the slots in the order of declaration and calls a test once for each row of the
// slot with the same name and the suffix _data. All tests write into one temporary folder that
// lasts for the whole run, so a file left by one test is still there for the next. The names
// missing.bmp and missing.wmf therefore must not be written by any test.
class TestPictureLoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void fileExtension_data();
    void fileExtension();
    void failedLoadKeepsPicture_data();
    void failedLoadKeepsPicture();
    void kindFollowsExtensionInAnyLetterCase_data();
    void kindFollowsExtensionInAnyLetterCase();
    void missingFileNamesItsFullPath();
    void folderNamedLikeABitmapCannotBeOpened();
    void fileLockedForWritingCannotBeOpened();
    void fileIsClosedOnEveryPath();
    void emptyBitmapFileGivesEmptyBitmap();
    void pngNamedBmpIsNotAValidBitmap();
    void imageFileBecomesTheStoredBitmap_data();
    void imageFileBecomesTheStoredBitmap();
    void transparentPartsAreStoredWhite();
    void realRunLengthAndCanonicalBitmapsStoredByteForByte_data();
    void realRunLengthAndCanonicalBitmapsStoredByteForByte();
    void iconOrMetafileFileEmptiesTheField();

    void iconCheck_data();
    void iconCheck();
    void iconSizeFromItsDirectory();
    void metafileCheck_data();
    void metafileCheck();
    void metafileSizeFromItsHeader();

private:
    // Created with the test object and removed with its contents when that is destroyed. Path only
    // joins names and creates nothing.
    QTemporaryDir m_dir;
    QString Path(const QString &name) const { return m_dir.filePath(name); }
};

// Qt Test calls this before the other tests and skips them if it fails, so they can rely on the
// folder being there.
void TestPictureLoad::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("folder.with.dots")));
}

// The rows fix the rule: the extension is what follows the last dot, in its own letter case, and
// it is empty if a slash, backslash or colon comes after that dot.
void TestPictureLoad::fileExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extension");
    QTest::newRow("plain") << "/tmp/photo.bmp" << "bmp";
    QTest::newRow("letter case kept") << "Photo.BMP" << "BMP";
    QTest::newRow("last dot") << "a.tar.Wmf" << "Wmf";
    QTest::newRow("no dot") << "scan" << "";
    QTest::newRow("trailing dot") << "scan." << "";
    QTest::newRow("dot only in the folder") << "/home/u/folder.with.dots/scan" << "";
    QTest::newRow("dot only in a backslash folder") << "C:\\pics.old\\scan" << "";
    // The last dot comes before the colon, and the colon separates parts of a path as a slash
    // does, so "c" is a name without an extension.
    QTest::newRow("colon after the dot") << "a.b:c" << "";
    // A leading dot is treated like any other, so a name that is otherwise empty still has an
    // extension.
    QTest::newRow("name that is only an extension") << "/tmp/.ico" << "ico";
}

void TestPictureLoad::fileExtension()
{
    QFETCH(QString, name);
    QFETCH(QString, extension);
    QCOMPARE(PictureFileExtension(name), extension);
}

void TestPictureLoad::failedLoadKeepsPicture_data()
{
    QTest::addColumn<QString>("name");
    // Null and empty differ here: QByteArray() writes no file, while QByteArray("") is not null
    // and writes one of zero bytes.
    QTest::addColumn<QByteArray>("bytes"); // null: no file (the extension is looked at first)
    QTest::addColumn<QString>("message");
    const QByteArray none;
    QTest::newRow("tif") << "photo.tif" << none << "Unknown picture file extension (.tif)";
    QTest::newRow("letter case of the name") << "photo.TiF" << none << "Unknown picture file extension (.TiF)";
    QTest::newRow("no extension in a folder with dots") << "folder.with.dots/scan" << none
                                                        << "Unknown picture file extension (.)";
    // The list of extensions is fixed and does not grow with the image plugins installed in Qt.
    QTest::newRow("svg, which Qt's readers may read") << "x.svg" << none << "Unknown picture file extension (.svg)";
    QTest::newRow("jpe") << "x.jpe" << none << "Unknown picture file extension (.jpe)";
    QTest::newRow("bmp with a space") << "x.bmp " << none << "Unknown picture file extension (.bmp )";
    QByteArray cut = EncodedImage(Sample(QImage::Format_RGB32), "PNG");
    // The PNG signature takes 8 bytes and the header chunk 25, so 40 bytes keep the size and
    // format but no pixel data. The file is recognised as PNG and fails only when decoded.
    cut.truncate(40);
    QTest::newRow("png cut short") << "cut.png" << cut << "PNG image is not valid";
    QTest::newRow("empty gif") << "empty.gif" << QByteArray("") << "GIF image is not valid";
    // The message names the format that the extension promises, whatever the content is.
    QTest::newRow("text named jpeg") << "notes.jpeg" << QByteArray("just some words") << "JPEG image is not valid";
    // This bitmap is sound, but its content is not accepted under an image extension. A PNG named
    // jpg, in contrast, loads in imageFileBecomesTheStoredBitmap.
    QTest::newRow("a bitmap named webp") << "b.webp" << DataFile(QStringLiteral("bmpsuite/good/rgb24.bmp"))
                                         << "WebP image is not valid";
}

void TestPictureLoad::failedLoadKeepsPicture()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    // Rows without bytes expect the extension to be refused before the file is opened; otherwise
    // the error would be about opening it.
    if (!bytes.isNull())
        QVERIFY(Write(Path(name), bytes));
    Watched w;
    w.picture.SetGraphic(std::make_unique<TBitmap>());
    // The picture owns the graphic. The bare pointer serves only to check afterwards that the very
    // same object is still in place.
    TGraphic *before = w.picture.Graphic();
    // SetGraphic has announced a change of its own, which must not be counted against the load.
    w.changes = 0;
    QCOMPARE(ErrorOf([&] { w.picture.LoadFromFile(Path(name)); }), QStringLiteral("EInvalidGraphic: ") + message);
    QCOMPARE(w.picture.Graphic(), before);
    QCOMPARE(w.changes, 0);
}

void TestPictureLoad::kindFollowsExtensionInAnyLetterCase_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("name");
    // Class names begin with T and error texts with E; the test tells the two kinds of row apart
    // by that letter.
    QTest::addColumn<QString>("kind"); // class name, or the error
    QTest::newRow("Photo.BMP") << "bmpsuite/good/pal8.bmp" << "Photo.BMP" << "TBitmap";
    QTest::newRow("bmp") << "bmpsuite/good/rgb24.bmp" << "a.bmp" << "TBitmap";
    QTest::newRow("ICO") << "ico/hopper.ico" << "h.ICO" << "TIcon";
    QTest::newRow("emf") << "metafile/emf/drawing.emf" << "d.emf" << "TMetafile";
    QTest::newRow("Wmf") << "metafile/wmf/drawing.wmf" << "d.Wmf" << "TMetafile";
    // The two metafile extensions are interchangeable, as the content decides which kind is read.
    // The next row is the reverse case.
    QTest::newRow("placeable metafile named emf") << "metafile/wmf/grid.wmf" << "grid.emf" << "TMetafile";
    QTest::newRow("enhanced metafile named wmf") << "metafile/emf/test.emf" << "test.wmf" << "TMetafile";
    QTest::newRow("bitmap named ico") << "bmpsuite/good/pal8.bmp" << "pal8.ico"
                                      << "EInvalidGraphic: Icon image is not valid";
    QTest::newRow("icon named bmp") << "ico/hopper.ico" << "hopper.bmp" << kInvalidBitmap;
    QTest::newRow("bitmap named wmf") << "bmpsuite/good/pal8.bmp" << "pal8.wmf"
                                      << "EInvalidGraphic: Metafile is not valid";
    // An empty source stands for the ten bytes "BM12345678". They are fewer than the 14 of a
    // bitmap's file header, so the error is a failed read and not an invalid image.
    QTest::newRow("bitmap of 10 bytes") << "" << "short.bmp" << kReadError;
}

void TestPictureLoad::kindFollowsExtensionInAnyLetterCase()
{
    QFETCH(QString, source);
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QVERIFY(Write(Path(name), source.isEmpty() ? QByteArray("BM12345678") : DataFile(source)));
    Watched w;
    const QString error = ErrorOf([&] { w.picture.LoadFromFile(Path(name)); });
    if (kind.startsWith(QLatin1Char('T'))) {
        QCOMPARE(error, QString());
        QVERIFY(w.picture.Graphic());
        QCOMPARE(QString::fromLatin1(w.picture.Graphic()->ClassName()), kind);
        QVERIFY(!w.picture.Graphic()->Empty());
        QCOMPARE(w.changes, 1);
        // Bitmap() gives null for an icon or a metafile, so callers have to check it before use.
        QCOMPARE(w.picture.Bitmap() != nullptr, kind == QLatin1String("TBitmap"));
    } else {
        QCOMPARE(error, kind);
        // The picture held nothing before the load, and a failure leaves it that way and announces
        // no change.
        QCOMPARE(w.picture.Graphic(), nullptr);
        QCOMPARE(w.changes, 0);
    }
}

// The relative name passes through a folder "sub" that does not exist. The message must still show
// the absolute path with "sub/.." removed.
void TestPictureLoad::missingFileNamesItsFullPath()
{
    const QString old = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    Watched w;
    const QString error = ErrorOf([&] { w.picture.LoadFromFile(QStringLiteral("sub/../missing.bmp")); });
    // The current folder belongs to the whole process. It is restored before the comparisons,
    // because a failing QCOMPARE returns at once and would leave later tests in the wrong folder.
    QDir::setCurrent(old);
    QCOMPARE(error, QStringLiteral("EFOpenError: Cannot open file \"%1\". No such file or directory")
                        .arg(QDir(m_dir.path()).absoluteFilePath(QStringLiteral("missing.bmp"))));
    QCOMPARE(w.changes, 0);
}

// The name has a good extension, so the load gets as far as opening it, and the message ends with
// the system's reason.
void TestPictureLoad::folderNamedLikeABitmapCannotBeOpened()
{
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("looks.bmp")));
    TPicture picture;
    QCOMPARE(ErrorOf([&] { picture.LoadFromFile(Path(QStringLiteral("looks.bmp"))); }),
             QStringLiteral("EFOpenError: Cannot open file \"%1\". Is a directory").arg(Path(QStringLiteral("looks.bmp"))));
}

// Another holder of the file that keeps others from reading it while it
// writes: the load is refused rather than reading a half-written file.
void TestPictureLoad::fileLockedForWritingCannotBeOpened()
{
    const QString path = Path(QStringLiteral("locked.bmp"));
    QVERIFY(Write(path, DataFile(QStringLiteral("bmpsuite/good/pal8.bmp"))));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
    QVERIFY(fd >= 0);
    // A flock lock belongs to one opening of the file, so the load's own opening conflicts with
    // this one even within the same process. LOCK_NB makes the call fail rather than wait if the
    // lock is taken.
    QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    TPicture picture;
    const QString error = ErrorOf([&] { picture.LoadFromFile(path); });
    ::close(fd);
    // The descriptor is closed before this check. That releases the lock for the second load and
    // leaves nothing open if the comparison fails. The expected reason comes from strerror, so it
    // follows the system's wording.
    QCOMPARE(error, QStringLiteral("EFOpenError: Cannot open file \"%1\". %2")
                        .arg(path, QString::fromLocal8Bit(strerror(EWOULDBLOCK))));
    // once the writer lets go, the file loads
    QCOMPARE(ErrorOf([&] { picture.LoadFromFile(path); }), QString());
    QVERIFY(picture.Bitmap());
}

// Each file takes a different way out of the load: success, a refused bitmap, icon and metafile,
// and a name that cannot be opened.
void TestPictureLoad::fileIsClosedOnEveryPath()
{
    QVERIFY(Write(Path(QStringLiteral("good.bmp")), DataFile(QStringLiteral("bmpsuite/good/pal8.bmp"))));
    QVERIFY(Write(Path(QStringLiteral("bad.bmp")), Png()));
    QVERIFY(Write(Path(QStringLiteral("bad.ico")), QByteArray("\0\0\5\0\1\0", 6)));
    QVERIFY(Write(Path(QStringLiteral("bad.emf")), QByteArray(100, 'x')));
    // Counted after the files are written, so that only descriptors left behind by the loads can
    // change the number.
    const int before = OpenDescriptors();
    TPicture picture;
    for (const char *name : {"good.bmp", "bad.bmp", "bad.ico", "bad.emf", "missing.wmf"}) {
        // The error text is dropped on purpose; ErrorOf is here to catch the exception so that the
        // loop goes on.
        ErrorOf([&] { picture.LoadFromFile(Path(QString::fromLatin1(name))); });
        QCOMPARE(OpenDescriptors(), before);
    }
    // a closed file can be locked for writing again at once
    const int fd = ::open(QFile::encodeName(Path(QStringLiteral("good.bmp"))).constData(), O_RDWR);
    QVERIFY(fd >= 0);
    // An exclusive lock is refused while another opening of the file holds any flock lock, so this
    // also shows that the load kept none.
    QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

// Zero bytes are accepted as a bitmap with no content, whereas ten bytes raise a read error. The
// load counts as a change, and saving the result gives a null array.
void TestPictureLoad::emptyBitmapFileGivesEmptyBitmap()
{
    QVERIFY(Write(Path(QStringLiteral("empty.bmp")), QByteArray()));
    Watched w;
    w.picture.LoadFromFile(Path(QStringLiteral("empty.bmp")));
    QVERIFY(w.picture.Bitmap());
    QVERIFY(w.picture.Bitmap()->Empty());
    QCOMPARE(w.changes, 1);
    QVERIFY(SavePictureToField(w.picture.Graphic()).isNull());
}

void TestPictureLoad::pngNamedBmpIsNotAValidBitmap()
{
    QVERIFY(Write(Path(QStringLiteral("png.bmp")), Png()));
    Watched w;
    auto previous = std::make_unique<TBitmap>();
    // Taken before the move, since previous is null afterwards.
    TBitmap *kept = previous.get();
    w.picture.SetGraphic(std::move(previous));
    QCOMPARE(ErrorOf([&] { w.picture.LoadFromFile(Path(QStringLiteral("png.bmp"))); }), kInvalidBitmap);
    QCOMPARE(w.picture.Graphic(), kept);
    // The one change is SetGraphic's own; the counter is not reset here, so a failed load that
    // announced itself would make it 2.
    QCOMPARE(w.changes, 1);
}

void TestPictureLoad::imageFileBecomesTheStoredBitmap_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    // Checked before the rows are built, because EncodedImage ends the whole program if it cannot
    // write WebP. This way only this test fails, with a clear reason.
    QVERIFY2(QImageReader::supportedImageFormats().contains("webp"), "Qt's WebP reader is not installed");
    QTest::newRow("png") << "a.png" << EncodedImage(Sample(QImage::Format_RGB32), "PNG");
    QTest::newRow("PNG with alpha") << "a.PNG" << EncodedImage(Sample(QImage::Format_ARGB32), "PNG");
    QTest::newRow("jpg") << "photo.jpg" << DataFile(QStringLiteral("bmpsuite/reference/rgb24.jpg"));
    QTest::newRow("JPEG") << "photo.JPEG" << EncodedImage(Sample(QImage::Format_RGB32), "JPEG");
    QTest::newRow("gif") << "anim.gif" << TinyGif();
    QTest::newRow("webp") << "a.webp" << EncodedImage(Sample(QImage::Format_RGB32), "WEBP");
    // Among the image extensions the name only has to be an accepted one; the decoder goes by the
    // content.
    QTest::newRow("a PNG named jpg: the content decides") << "p.jpg" << EncodedImage(Sample(QImage::Format_RGB32), "PNG");
}

// The picture box's import and set-picture store the same bitmap: 24 bits,
// the image's own pixels.
void TestPictureLoad::imageFileBecomesTheStoredBitmap()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QVERIFY(Write(Path(name), bytes));
    Watched w;
    QCOMPARE(ErrorOf([&] { w.picture.LoadFromFile(Path(name)); }), QString());
    QCOMPARE(w.changes, 1);
    const TBitmap *bitmap = w.picture.Bitmap();
    QVERIFY(bitmap);
    // The depth is 24 bits whatever the source has, be it a palette as in the GIF or an alpha
    // channel.
    QCOMPARE(bitmap->Header().bitCount, quint16(24));
    // The expected pixels come from decoding the same bytes, not from Sample, so the losses of
    // JPEG do not disturb the comparison.
    const QImage decoded = QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(bitmap->Width(), decoded.width());
    QCOMPARE(bitmap->Height(), decoded.height());
    const QImage shown = bitmap->ToImage().convertToFormat(QImage::Format_RGB32);
    // Only fully opaque pixels are compared. The corner (2, 1) of the PNG with alpha is left out,
    // as it is stored white; transparentPartsAreStoredWhite checks it.
    for (int y = 0; y < decoded.height(); ++y)
        for (int x = 0; x < decoded.width(); ++x)
            if (qAlpha(QImage::fromData(bytes).pixel(x, y)) == 255)
                QCOMPARE(shown.pixel(x, y), decoded.pixel(x, y));
    QString problem;
    const QByteArray stored = SavePictureToField(bitmap);
    // Two roads must give identical bytes: loading the file and saving the picture, and converting
    // the image's bytes directly. The second reports failure through problem, which has to stay
    // empty.
    QCOMPARE(stored, ImageToFieldPicture(bytes, {}, problem));
    QCOMPARE(problem, QString());
}

void TestPictureLoad::transparentPartsAreStoredWhite()
{
    QVERIFY(Write(Path(QStringLiteral("clear.png")), EncodedImage(Sample(QImage::Format_ARGB32), "PNG")));
    TPicture picture;
    picture.LoadFromFile(Path(QStringLiteral("clear.png")));
    QVERIFY(picture.Bitmap());
    const QImage shown = picture.Bitmap()->ToImage();
    // The source pixel is black with alpha 0. Dropping the alpha alone would give black, so white
    // shows that the image was laid on a white ground.
    QCOMPARE(shown.pixel(2, 1), qRgb(255, 255, 255));
    QCOMPARE(shown.pixel(0, 0), qRgb(200, 30, 40));
    QCOMPARE(shown.pixel(1, 0), qRgb(10, 20, 230));
}

// These files must come back unchanged from a load and a save: run-length data stays compressed,
// and the longer V4 header is kept.
void TestPictureLoad::realRunLengthAndCanonicalBitmapsStoredByteForByte_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("RLE8") << "bmpsuite/good/pal8rle.bmp";
    QTest::newRow("RLE4") << "bmpsuite/good/pal4rle.bmp";
    QTest::newRow("RLE8 with a V4 header") << "bmp-extra/pillow/hopper_rle8_grayscale.bmp";
    QTest::newRow("canonical 24-bit") << "bmpsuite/good/rgb24.bmp";
    QTest::newRow("canonical 8-bit") << "bmpsuite/good/pal8.bmp";
}

void TestPictureLoad::realRunLengthAndCanonicalBitmapsStoredByteForByte()
{
    QFETCH(QString, source);
    const QByteArray bytes = DataFile(source);
    QVERIFY(Write(Path(QStringLiteral("stored.bmp")), bytes));
    TPicture picture;
    picture.LoadFromFile(Path(QStringLiteral("stored.bmp")));
    // The whole stream is compared, headers and colour table included, so equal pixels alone would
    // not pass.
    QCOMPARE(SavePictureToField(picture.Graphic()), bytes);
}

void TestPictureLoad::iconOrMetafileFileEmptiesTheField()
{
    for (const char *source : {"ico/pillow.ico", "metafile/emf/Memo.emf", "metafile/wmf/test.wmf"}) {
        // The last three letters of the source serve as the extension: "ico/pillow.ico" is written
        // as "p.ico".
        const QString name = QStringLiteral("p.") + QString::fromLatin1(source).right(3);
        QVERIFY(Write(Path(name), DataFile(QString::fromLatin1(source))));
        TPicture picture;
        picture.LoadFromFile(Path(name));
        QVERIFY(picture.Graphic());
        // The load succeeds and the picture holds a graphic, but only a bitmap yields bytes for
        // the field, so saving one of these gives a null array.
        QVERIFY(SavePictureToField(picture.Graphic()).isNull());
    }
}

void TestPictureLoad::iconCheck_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    for (const QString &f : DataFiles(QStringLiteral("ico"), QStringLiteral("*.ico")))
        QTest::newRow(qPrintable(f)) << DataFile(f) << QString();
    // Files in this folder must be at least six bytes long, as a shorter one gives the read error
    // of the rows below and not this message.
    for (const QString &f : DataFiles(QStringLiteral("ico/not-icon"), QStringLiteral("*")))
        QTest::newRow(qPrintable(f)) << DataFile(f) << "EInvalidGraphic: Icon image is not valid";
    // The length is passed explicitly because the bytes contain zeros, at which a plain string
    // would end. The third and fourth bytes are the type, low byte first: 0 and 1 are accepted and
    // 3 is refused.
    QTest::newRow("type 0") << QByteArray("\0\0\0\0\0\0", 6) << QString();
    QTest::newRow("type 1, count 0") << QByteArray("\0\0\1\0\0\0", 6) << QString();
    QTest::newRow("type 3") << QByteArray("\0\0\3\0\1\0", 6) << "EInvalidGraphic: Icon image is not valid";
    // One byte short of the six-byte header, so the read fails before the type is judged.
    QTest::newRow("5 bytes") << QByteArray("\0\0\1\0\1", 5) << kReadError;
    QTest::newRow("empty file") << QByteArray() << kReadError;
}

void TestPictureLoad::iconCheck()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    std::unique_ptr<TIcon> icon;
    QCOMPARE(ErrorOf([&] { icon = TIcon::FromBytes(bytes); }), error);
    // This holds even for a header that lists no images: an icon made from bytes does not count as
    // empty.
    if (error.isEmpty())
        QVERIFY(!icon->Empty());
}

void TestPictureLoad::iconSizeFromItsDirectory()
{
    auto icon = TIcon::FromBytes(DataFile(QStringLiteral("ico/pillow.ico"))); // first entry 256 x 256
    QCOMPARE(icon->Width(), 256);
    QCOMPARE(icon->Height(), 256);
    icon = TIcon::FromBytes(DataFile(QStringLiteral("ico/hopper.ico")));
    QCOMPARE(icon->Width(), 16);
    QCOMPARE(icon->Height(), 16);
    QImage canvas(32, 32, QImage::Format_ARGB32);
    // The ground is fully transparent, so a pixel other than 0 can only come from the drawing.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    icon->Draw(painter, QRect(0, 0, 32, 32));
    painter.end();
    // The icon is 16 x 16 and the target 32 x 32. Drawn unscaled from the corner it would cover
    // only 0 to 15 and miss this pixel.
    QVERIFY(canvas.pixel(16, 16) != 0); // drawn through Qt's icon reader
}

void TestPictureLoad::metafileCheck_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    // Read only in rows that expect no error; in the others the value has no effect.
    QTest::addColumn<bool>("enhanced");
    const QString invalid = QStringLiteral("EInvalidGraphic: Metafile is not valid");
    for (const QString &f : DataFiles(QStringLiteral("metafile/emf"), QStringLiteral("*.emf")))
        QTest::newRow(qPrintable(f)) << DataFile(f) << QString() << true;
    // damaged headers: a record longer than the file, a description outside
    // the header record, a first record that is not a header
    for (const QString &f : DataFiles(QStringLiteral("metafile/emf/corrupt"), QStringLiteral("*.emf")))
        QTest::newRow(qPrintable(f)) << DataFile(f) << invalid << false;
    for (const QString &f : DataFiles(QStringLiteral("metafile/wmf"), QStringLiteral("*.wmf")))
        QTest::newRow(qPrintable(f)) << DataFile(f) << QString() << false;
    for (const QString &f : DataFiles(QStringLiteral("metafile/wmf/non-placeable"), QStringLiteral("*.wmf")))
        QTest::newRow(qPrintable(f)) << DataFile(f) << invalid << false;

    const QByteArray placeable = PlaceableMetafile();
    QTest::newRow("synthetic placeable") << placeable << QString() << false;
    QByteArray badSum = placeable;
    // The checksum follows the ten words it covers, so its low byte is at offset 20. The change
    // turns 0xD1 into 0xD0.
    badSum[20] = char(badSum[20] ^ 1);
    QTest::newRow("checksum off by one bit") << badSum << invalid << false;
    QByteArray badKey = placeable;
    // The key is stored low byte first, so offset 0 holds 0xD7 in the good header.
    badKey[0] = char(0xD6);
    QTest::newRow("wrong key") << badKey << invalid << false;
    QByteArray badInner = placeable;
    // Offset 24 is the second word after the 22-byte placeable header. The checksum covers only
    // the first 20 bytes and still matches, so the row tests the inner header alone.
    badInner[24] = 10; // standard header size not 9 words
    QTest::newRow("no standard header after the placeable one") << badInner << invalid << false;
    QTest::newRow("placeable header alone") << placeable.left(22) << invalid << false;
    QTest::newRow("empty") << QByteArray() << invalid << false;
    QByteArray emf = DataFile(QStringLiteral("metafile/emf/drawing.emf"));
    // The signature " EMF" lies at offsets 40 to 43 of the header record, so this overwrites its
    // E.
    emf[41] = 'X';
    QTest::newRow("no EMF signature") << emf << invalid << false;
    QTest::newRow("bitmap") << DataFile(QStringLiteral("bmpsuite/good/pal8.bmp")) << invalid << false;
}

void TestPictureLoad::metafileCheck()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QFETCH(bool, enhanced);
    std::unique_ptr<TMetafile> metafile;
    QCOMPARE(ErrorOf([&] { metafile = TMetafile::FromBytes(bytes); }), error);
    if (error.isEmpty()) {
        // The kind is taken from the bytes; no file name is involved here.
        QCOMPARE(metafile->IsEnhanced(), enhanced);
        QVERIFY(!metafile->Empty());
    }
}

void TestPictureLoad::metafileSizeFromItsHeader()
{
    // The size is given in pixels at 96 per inch: 960 / 480 is 2 inches, or 192, and 480 / 480 is
    // 1 inch, or 96.
    auto wmf = TMetafile::FromBytes(PlaceableMetafile()); // 960 x 480 units at 480 per inch
    QCOMPARE(wmf->Width(), 192);
    QCOMPARE(wmf->Height(), 96);
    auto emf = TMetafile::FromBytes(DataFile(QStringLiteral("metafile/emf/test.emf")));
    QVERIFY(emf->Width() > 0);
    QVERIFY(emf->Height() > 0);
}

QTEST_MAIN(TestPictureLoad)
#include "tst_PictureLoad.moc"
