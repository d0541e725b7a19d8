// The data-aware picture box over a real (temporary) question bank: what it
// draws, that loading never changes the stored bytes, the clipboard keys, the
// picture-changed flag, and its click.

#include "BankWindow.h"
#include "ImageFiles.h"

#include "store/picture/Graphics.h"
#include "store/picture/PictureConversion.h"

#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QPlainTextEdit>

using bankwindow::BankWindow;
using bankwindow::Question;

namespace {

// Colours here are 0xRRGGBB with no alpha byte, the form that both Rgb() helpers return, so they
// compare directly with a masked pixel.
const quint32 kRed = 0xff0000;
const quint32 kBlue = 0x0000ff;
const quint32 kGreen = 0x00ff00;

// 4 x 2 pixels: the left half red, the right half blue.
QByteArray RedBlue() { return MakeBitmap24(4, 2, [](int x, int) { return x < 2 ? kRed : kBlue; }); }

// The literal prefix is joined to QB_TESTDATA_DIR by the preprocessor, so that macro has to expand
// to a string literal. The relative part is taken as Latin-1.
QString TestFile(const char *relative) { return QStringLiteral(QB_TESTDATA_DIR "/") + QLatin1String(relative); }

// A file that cannot be opened ends the whole run through qFatal. Returning an empty array instead
// would let a test go on with what the box treats as empty content.
QByteArray ReadTestFile(const char *relative)
{
    QFile f(TestFile(relative));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing test file %s", relative);
    return f.readAll();
}

// QImage::pixel gives 0xAARRGGBB. Masking off the top byte turns an opaque red 0xffff0000 into
// 0xff0000, which equals kRed.
quint32 Rgb(const QImage &image, int x, int y) { return image.pixel(x, y) & 0xffffff; }
quint32 Rgb(const QColor &c) { return c.rgb() & 0xffffff; }

// grab() renders the widget into a pixmap even when its window is not shown, so tests that skip
// Show() can still check pixels. The positions the tests read count as logical pixels at a device
// pixel ratio of 1.
QImage Grab(TDBImage *image) { return image->Widget()->grab().toImage(); }

// The cast gives null if the memo's widget is not a QPlainTextEdit, and callers use the result
// without a check.
QPlainTextEdit *EditorOf(TDBMemo *memo) { return qobject_cast<QPlainTextEdit *>(memo->Widget()); }

// A change of the question text, so that the record has something to write.
void TypeIntoQuestion(BankWindow &w)
{
    // keyClick delivers the key straight to the editor, so neither focus nor a shown window is
    // needed. The text cursor stands at the start after a load, which is why "перше" becomes
    // "!перше".
    QTest::keyClick(EditorOf(w.memo1), Qt::Key_Exclam, Qt::NoModifier);
}

// Runs f and returns the message it raised, or an empty string.
QString Raised(const std::function<void()> &f)
{
    // Just the Exception type is turned into text; anything else thrown passes through and fails
    // the test. An empty result therefore reads as "nothing was raised", and callers compare it
    // with QString() to say so.
    try {
        f();
    } catch (const Exception &e) {
        return e.Message();
    }
    return QString();
}

// Builds the eight bytes that may stand before a stored picture: 01 00 00 01, then the picture's
// size as four bytes, lowest first. A size of 300 (0x12C) gives 2C 01 00 00.
QByteArray GraphicHeader(qint64 size)
{
    QByteArray h;
    // The bytes are appended one at a time as characters, because a C string would end at the
    // first zero byte.
    h.append('\x01').append('\x00').append('\x00').append('\x01');
    for (int i = 0; i < 4; ++i)
        h.append(char((size >> (8 * i)) & 0xff));
    return h;
}

} // namespace

// Drives the picture box through a BankWindow that each test builds for itself, with its own
// records, table, memo and image. Qt Test pairs a slot with the "_data" slot of the same name and
// runs it once per row. The usual path is to open the table, act through keys, mouse, focus or the
// Picture object, then compare the grabbed pixels, the PictureChanged flag, the field and the
// bytes in the bank. The clipboard is shared by all tests, so a test that pastes fills it first,
// and the cut and copy tests clear it before looking for the copied image.
class TestDBImage : public QObject
{
    Q_OBJECT

private slots:
    void showsFieldPictureStretchedInsideFrame();
    void emptyContentShowsWindowColour_data();
    void emptyContentShowsWindowColour();
    void focusFrameInsideBorder();
    void missingFieldFailsAsTableOpens();
    void loadingNeverChangesStoredBytes_data();
    void loadingNeverChangesStoredBytes();
    void unreadablePictureReportedOnEachLoadAndKept();
    void unchangedPictureIsKeptAcrossMoves();
    void pasteThenFocusOutWritesBitmapStream();
    void pastedImageIsStoredAsAnImportedFile_data();
    void pastedImageIsStoredAsAnImportedFile();
    void cutCopiesAndEmptiesField();
    void copyChangesNothing();
    void escapeDropsUnwrittenPicture();
    void pictureChangedFlag_data();
    void pictureChangedFlag();
    void pictureFromFileStoredByPost_data();
    void pictureFromFileStoredByPost();
    void focusOutWriteFailureIsReportedAndFocusReturns();
    void pressAndReleaseInsideRaisesClick();
    void pressInsideReleaseOutsideIsNoClick();
    void clickInInactiveWindowStillRaisesClick();
    void doubleClickIsOneClick();
};

void TestDBImage::showsFieldPictureStretchedInsideFrame()
{
    BankWindow w({Question(QStringLiteral("q"), QString(), RedBlue())});
    w.table->Open();
    QVERIFY(w.image->Picture()->Bitmap());
    const QImage g = Grab(w.image);
    QCOMPARE(g.size(), QSize(100, 60));
    // Inside the 2-pixel frame: 96 x 56 pixels, left half red, right half blue.
    QCOMPARE(Rgb(g, 2, 2), kRed);
    // The 4-pixel-wide picture is stretched over 96 pixels, 24 for each source column. Columns 0
    // and 1 cover x = 2 to 49 and columns 2 and 3 cover x = 50 to 97, so the colour must change
    // exactly between 49 and 50.
    QCOMPARE(Rgb(g, 49, 30), kRed);
    QCOMPARE(Rgb(g, 50, 30), kBlue);
    QCOMPARE(Rgb(g, 97, 57), kBlue);
    // The frame itself is not covered.
    for (int i = 0; i < 2; ++i) {
        // The loop checks both pixels of the frame's thickness on each side: x = 0 and 1, x = 99
        // and 98, y = 0 and 1, y = 59 and 58. Each point is compared with the picture colour that
        // would show there if the stretch ran over the frame.
        QVERIFY(Rgb(g, i, 30) != kRed);
        QVERIFY(Rgb(g, 99 - i, 30) != kBlue);
        QVERIFY(Rgb(g, 30, i) != kRed);
        QVERIFY(Rgb(g, 70, 59 - i) != kBlue);
    }
    // Loading from the field also puts a picture into the box, but it must not count as a change
    // by the user, or the next write would treat it as new content.
    QVERIFY(!w.image->PictureChanged());
}

void TestDBImage::emptyContentShowsWindowColour_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("null") << QByteArray();
    // This content is not null: it has eight bytes that announce a picture of no bytes. It has to
    // look the same as a null field and raise no error.
    QTest::newRow("graphic header of size 0") << GraphicHeader(0);
}

void TestDBImage::emptyContentShowsWindowColour()
{
    QFETCH(QByteArray, content);
    BankWindow w({Question(QStringLiteral("q"), QString(), content)});
    w.table->Open();
    const QImage g = Grab(w.image);
    QCOMPARE(Rgb(g, 50, 30), Rgb(SystemColor(clWindow)));
    // Pixel (2, 2) is the first one inside the frame, so the background is checked at the corner
    // as well as in the middle.
    QCOMPARE(Rgb(g, 2, 2), Rgb(SystemColor(clWindow)));
    QVERIFY(!w.image->PictureChanged());
    QVERIFY(w.errors.isEmpty());
}

void TestDBImage::focusFrameInsideBorder()
{
    BankWindow w({Question(QStringLiteral("q"), QString(), RedBlue())});
    // The window has to be shown and active, since hasFocus() is false for a widget in an inactive
    // window.
    QVERIFY(w.Show());
    w.table->Open();
    w.image->Widget()->setFocus();
    QVERIFY(w.image->Widget()->hasFocus());
    QImage g = Grab(w.image);
    const quint32 frame = Rgb(SystemColor(clWindowFrame));
    // Guards the comparisons below: with a system frame colour equal to red or blue they could not
    // tell the focus frame from the picture.
    QVERIFY(frame != kRed && frame != kBlue);
    // The focus frame is one pixel wide and takes the outermost pixels of the inner area, x = 2
    // and 97, y = 2 and 57. One pixel further in, at x = 3 and 96, the picture shows again.
    QCOMPARE(Rgb(g, 2, 30), frame);
    QCOMPARE(Rgb(g, 97, 30), frame);
    QCOMPARE(Rgb(g, 30, 2), frame);
    QCOMPARE(Rgb(g, 70, 57), frame);
    QCOMPARE(Rgb(g, 3, 30), kRed);
    QCOMPARE(Rgb(g, 96, 30), kBlue);
    // Moving the focus to the memo must repaint the box without its focus frame, so the same pixel
    // turns from frame colour back to red.
    EditorOf(w.memo1)->setFocus();
    g = Grab(w.image);
    QCOMPARE(Rgb(g, 2, 30), kRed);
}

void TestDBImage::missingFieldFailsAsTableOpens()
{
    bankwindow::Options o;
    // The box is bound to a field name that the table does not have.
    o.imageField = QStringLiteral("Фото");
    BankWindow w({Question(QStringLiteral("q"))}, o);
    // Open() raises the box's error, with the control's name in front, yet the table still ends up
    // open and browsing. The memo has its text too, so one badly bound control does not keep the
    // others from loading.
    QCOMPARE(Raised([&] { w.table->Open(); }), QStringLiteral("DBImage1: Field 'Фото' not found"));
    QCOMPARE(w.table->State(), dsBrowse);
    QCOMPARE(w.memo1->Text(), QStringLiteral("q"));
}

void TestDBImage::loadingNeverChangesStoredBytes_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("loadError"); // what every load of it raises

    const QString invalid = QStringLiteral("Bitmap image is not valid");
    QTest::newRow("24-bit") << ReadTestFile("bmpsuite/good/rgb24.bmp") << QString();
    QTest::newRow("8-bit run-length") << ReadTestFile("bmpsuite/good/pal8rle.bmp") << QString();
    QTest::newRow("gap before the pixels") << ReadTestFile("bmpsuite/questionable/pal8offs.bmp") << QString();
    QTest::newRow("124-byte header") << ReadTestFile("bmpsuite/good/pal8v5.bmp") << QString();
    QTest::newRow("core header") << ReadTestFile("bmpsuite/good/pal8os2.bmp") << QString();
    const QByteArray bmp = RedBlue();
    // The eight-byte header belongs to the stored content, so the final comparison expects it back
    // along with the bitmap.
    QTest::newRow("graphic header in front") << GraphicHeader(bmp.size()) + bmp << QString();
    QTest::newRow("JPEG") << ReadTestFile("bmpsuite/reference/rgb24.jpg") << invalid;
    // The data starts with BM as a bitmap does but ends after five bytes, so the expected message
    // is about running out of data and not about an invalid bitmap as for the JPEG.
    QTest::newRow("five bytes") << QByteArray("BM\x01\x02\x03", 5) << QStringLiteral("Stream read error");
}

void TestDBImage::loadingNeverChangesStoredBytes()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, loadError);
    // The second record has no picture. Moving to it and back makes the box load the first one
    // afresh, so a bad picture raises its error on Open() and again on Prior().
    BankWindow w({Question(QStringLiteral("перше"), QString(), content), Question(QStringLiteral("друге"))});
    QCOMPARE(Raised([&] { w.table->Open(); }), loadError);
    QCOMPARE(Raised([&] { w.table->Next(); }), QString());
    QCOMPARE(Raised([&] { w.table->Prior(); }), loadError);
    // Editing the question text and writing the record keeps the picture.
    // A picture that cannot be read fails again as the record enters
    // editing: that key is refused with the error, the next one is taken.
    TypeIntoQuestion(w);
    QCOMPARE(w.table->State(), dsEdit);
    if (!loadError.isEmpty()) {
        QCOMPARE(w.errors, QStringList{loadError});
        QCOMPARE(w.memo1->Text(), QStringLiteral("перше"));
        TypeIntoQuestion(w);
    }
    QCOMPARE(w.memo1->Text(), QStringLiteral("!перше"));
    QVERIFY(!w.image->PictureChanged());
    // For an unreadable picture Post() raises the load error as well, although the record has been
    // written: the state is back to browsing and the new text is in the bank. The message here is
    // about showing the picture, not about a failed write.
    QCOMPARE(Raised([&] { w.table->Post(); }), loadError);
    QCOMPARE(w.table->State(), dsBrowse);
    QCOMPARE(w.Stored(1, QStringLiteral("Запитання")).toString(), QStringLiteral("!перше"));
    // The comparison is byte for byte with what went in, so a bitmap that was decoded and encoded
    // again on the way would fail even if it looked the same.
    QCOMPARE(w.Stored(1, QStringLiteral("Малюнок")).toByteArray(), content);
}

void TestDBImage::unreadablePictureReportedOnEachLoadAndKept()
{
    const QByteArray jpeg = ReadTestFile("bmpsuite/reference/rgb24.jpg");
    BankWindow w({Question(QStringLiteral("a"), QString(), jpeg), Question(QStringLiteral("b"), QString(), RedBlue())});
    const QString invalid = QStringLiteral("Bitmap image is not valid");
    QCOMPARE(Raised([&] { w.table->Open(); }), invalid);
    // The open took place; the box shows nothing.
    QCOMPARE(w.table->State(), dsBrowse);
    // An empty box may have no graphic at all or hold one that is empty; both count.
    QVERIFY(!w.image->Picture()->Graphic() || w.image->Picture()->Graphic()->Empty());
    QCOMPARE(Rgb(Grab(w.image), 50, 30), Rgb(SystemColor(clWindow)));
    QVERIFY(!w.image->PictureChanged());

    QCOMPARE(Raised([&] { w.table->Next(); }), QString());
    QCOMPARE(Rgb(Grab(w.image), 10, 30), kRed);
    QCOMPARE(Raised([&] { w.table->Prior(); }), invalid);
    QCOMPARE(Rgb(Grab(w.image), 10, 30), Rgb(SystemColor(clWindow)));
    // Entering edit state loads it again, and fails again.
    QCOMPARE(Raised([&] { w.table->Edit(); }), invalid);
    // The failed load does not stop Edit(): the record is in edit state although the call raised.
    QCOMPARE(w.table->State(), dsEdit);
    QVERIFY(!w.image->PictureChanged());
    // Changing another field gives Post() something to write, so that the untouched picture passes
    // through a real write of the record.
    w.table->FieldByName(QStringLiteral("Відповідь"))->SetAsString(QStringLiteral("Б"));
    (void)Raised([&] { w.table->Post(); });
    QCOMPARE(w.Stored(1, QStringLiteral("Відповідь")).toString(), QStringLiteral("Б"));
    QCOMPARE(w.Stored(1, QStringLiteral("Малюнок")).toByteArray(), jpeg);
}

// A move to a record whose picture field holds the same bytes keeps the
// picture the box shows (no new read, no new conversion for the screen); a
// different picture, or one put in by the user, is read again.
void TestDBImage::unchangedPictureIsKeptAcrossMoves()
{
    const QByteArray green = MakeBitmap24(4, 2, [](int, int) { return kGreen; });
    BankWindow w({Question(QStringLiteral("a"), QString(), RedBlue()), Question(QStringLiteral("b"), QString(), RedBlue()),
                  Question(QStringLiteral("c"), QString(), green), Question(QStringLiteral("d"), QString(), green)});
    w.table->Open();
    // QImage::cacheKey() stays the same as long as the same image data is in use and differs for a
    // newly built image, even one with equal pixels. Comparing keys thus shows whether the bitmap
    // was read again, which pixels alone could not. The result is -1 when the box holds no
    // TBitmap.
    auto displayKey = [&] {
        const auto *bitmap = dynamic_cast<const TBitmap *>(w.image->Picture()->Graphic());
        return bitmap ? bitmap->DisplayImage().cacheKey() : qint64(-1);
    };
    const qint64 first = displayKey();
    QVERIFY(first != -1);
    // Records a and b hold equal bytes, so the box must keep its bitmap, key included.
    w.table->Next();
    QCOMPARE(displayKey(), first);
    QCOMPARE(Rgb(Grab(w.image), 10, 30), kRed);
    w.table->Next();
    const qint64 third = displayKey();
    QVERIFY(third != first);
    QCOMPARE(Rgb(Grab(w.image), 10, 30), kGreen);
    // The user's own picture, dropped by Escape: the field's is read again.
    w.image->Picture()->SetGraphic(ReadBitmapStream(RedBlue().constData(), RedBlue().size()));
    // The picture was set directly on the Picture object, without a key press, and still raises
    // the flag.
    QVERIFY(w.image->PictureChanged());
    w.table->Cancel();
    // Records c and d hold equal bytes too. If the box compared just the field's bytes with those
    // of its last load, the user's red picture could stay on screen here; green proves that the
    // field was read.
    w.table->Next();
    QCOMPARE(Rgb(Grab(w.image), 10, 30), kGreen);
    QVERIFY(!w.image->PictureChanged());
    QVERIFY(w.errors.isEmpty());
}

void TestDBImage::pasteThenFocusOutWritesBitmapStream()
{
    BankWindow w({Question(QStringLiteral("q"), QString(), RedBlue())});
    QVERIFY(w.Show());
    w.table->Open();
    // The size of 3 by 2 differs from the 4 by 2 of the stored picture, so the dimensions read
    // back below can come from the pasted image alone.
    QImage green(3, 2, QImage::Format_RGB32);
    green.fill(QColor(0, 255, 0));
    QGuiApplication::clipboard()->setImage(green);

    QWidget *box = w.image->Widget();
    box->setFocus();
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(w.table->State(), dsEdit);
    QVERIFY(w.image->PictureChanged());
    QCOMPARE(Rgb(Grab(w.image), 10, 30), kGreen);

    // Leaving the box writes the bitmap into the field as a BMP stream.
    EditorOf(w.memo1)->setFocus();
    // Leaving the box moves the picture into the field, so nothing is pending any more and the
    // flag drops before the record is posted.
    QVERIFY(!w.image->PictureChanged());
    const QByteArray written = w.table->FieldByName(QStringLiteral("Малюнок"))->AsBytes();
    QVERIFY(written.startsWith("BM"));
    std::unique_ptr<TBitmap> back = ReadBitmapStream(written.constData(), written.size());
    QCOMPARE(back->Width(), 3);
    QCOMPARE(back->Height(), 2);
    QCOMPARE(back->ToImage().pixel(1, 1) & 0xffffff, kGreen);
    // The focus change reached the field in the record being edited, not the bank, which keeps the
    // old picture until Post().
    QCOMPARE(w.Stored(1, QStringLiteral("Малюнок")).toByteArray(), RedBlue());

    w.table->Post();
    QCOMPARE(w.Stored(1, QStringLiteral("Малюнок")).toByteArray(), written);
    QCOMPARE(Rgb(Grab(w.image), 10, 30), kGreen);
    QVERIFY(w.errors.isEmpty());
}

// A screenshot on the clipboard, as an image or as encoded image bytes only,
// is stored as the bitmap the import stores for the same picture in a file:
// 24 bits, transparent parts on white.
void TestDBImage::pastedImageIsStoredAsAnImportedFile_data()
{
    QTest::addColumn<QString>("type"); // empty: Qt's own image
    QTest::addColumn<QByteArray>("bytes");
    QImage shot(6, 4, QImage::Format_ARGB32);
    shot.fill(QColor(30, 90, 200));
    // One pixel is fully transparent and one half transparent, so the rows cover both replacing a
    // pixel by white and blending it with white.
    shot.setPixelColor(5, 3, QColor(0, 0, 0, 0));
    shot.setPixelColor(0, 0, QColor(255, 0, 0, 128));
    // With an empty type the PNG bytes are decoded in the test and go onto the clipboard as an
    // image. The other rows offer the encoded bytes under their MIME type.
    QTest::newRow("an image with alpha") << QString() << fixture::EncodedImage(shot, "PNG");
    QTest::newRow("PNG bytes") << QStringLiteral("image/png") << fixture::EncodedImage(shot, "PNG");
    QTest::newRow("JPEG bytes") << QStringLiteral("image/jpeg") << fixture::EncodedImage(shot, "JPEG");
    QTest::newRow("WebP bytes") << QStringLiteral("image/webp") << fixture::EncodedImage(shot, "WEBP");
}

void TestDBImage::pastedImageIsStoredAsAnImportedFile()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, bytes);
    BankWindow w({Question(QStringLiteral("q"), QString(), RedBlue())});
    QVERIFY(w.Show());
    w.table->Open();
    // The clipboard takes ownership of the QMimeData, so the test does not delete it.
    auto *data = new QMimeData;
    if (type.isEmpty())
        data->setImageData(QImage::fromData(bytes));
    else
        data->setData(type, bytes);
    QGuiApplication::clipboard()->setMimeData(data);

    QWidget *box = w.image->Widget();
    box->setFocus();
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(w.image->PictureChanged());
    // The box still has the focus here, so Post() itself has to collect the pending picture.
    w.table->Post();
    QString problem;
    // The expected bytes come from converting the same encoded image directly. Comparing them
    // whole covers header, size and all pixels, including the half transparent one.
    const QByteArray expected = ImageToFieldPicture(bytes, {}, problem);
    QCOMPARE(problem, QString());
    const QByteArray stored = w.Stored(1, QStringLiteral("Малюнок")).toByteArray();
    QCOMPARE(stored, expected);
    const std::unique_ptr<TBitmap> back = ReadBitmapStream(stored.constData(), stored.size());
    QCOMPARE(back->Header().bitCount, quint16(24));
    // Pixel (5, 3) was fully transparent black and must come out white. JPEG has no alpha channel,
    // so by the time its bytes are pasted that transparency is already lost and the check does not
    // apply.
    if (type != u"image/jpeg")
        QCOMPARE(Rgb(back->ToImage(), 5, 3), 0xffffffu);
    QVERIFY(w.errors.isEmpty());
}

void TestDBImage::cutCopiesAndEmptiesField()
{
    BankWindow w({Question(QStringLiteral("q"), QString(), RedBlue())});
    w.table->Open();
    // An empty clipboard beforehand makes sure that the image found later was put there by the
    // cut.
    QGuiApplication::clipboard()->clear();
    // Shift+Delete is the cut key here. It copies the picture, empties the box and takes the table
    // into edit state by itself.
    QTest::keyClick(w.image->Widget(), Qt::Key_Delete, Qt::ShiftModifier);
    QCOMPARE(w.table->State(), dsEdit);
    QVERIFY(w.image->PictureChanged());
    QVERIFY(!w.image->Picture()->Graphic() || w.image->Picture()->Graphic()->Empty());
    const QImage copied = QGuiApplication::clipboard()->image();
    QCOMPARE(copied.size(), QSize(4, 2));
    QCOMPARE(copied.pixel(0, 0) & 0xffffff, kRed);
    QCOMPARE(copied.pixel(3, 1) & 0xffffff, kBlue);

    w.table->Post();
    // A cut picture is stored as null, not as an array of no bytes.
    QVERIFY(w.Stored(1, QStringLiteral("Малюнок")).isNull());
    QCOMPARE(Rgb(Grab(w.image), 50, 30), Rgb(SystemColor(clWindow)));
}

void TestDBImage::copyChangesNothing()
{
    BankWindow w({Question(QStringLiteral("q"), QString(), RedBlue())});
    w.table->Open();
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(w.image->Widget(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(4, 2));
    // Cleared again so that Ctrl+Insert has to fill the clipboard itself and cannot pass on the
    // image left by Ctrl+C.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(w.image->Widget(), Qt::Key_Insert, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(4, 2));
    // Enter and the Delete key alone change nothing either.
    QTest::keyClick(w.image->Widget(), Qt::Key_Return);
    QTest::keyClick(w.image->Widget(), Qt::Key_Delete);
    QCOMPARE(w.table->State(), dsBrowse);
    QVERIFY(!w.image->PictureChanged());
    QCOMPARE(Rgb(Grab(w.image), 10, 30), kRed);
}

void TestDBImage::escapeDropsUnwrittenPicture()
{
    BankWindow w({Question(QStringLiteral("q"), QString(), RedBlue())});
    w.table->Open();
    QImage green(1, 1, QImage::Format_RGB32);
    green.fill(QColor(0, 255, 0));
    QGuiApplication::clipboard()->setImage(green);
    QTest::keyClick(w.image->Widget(), Qt::Key_Insert, Qt::ShiftModifier);
    QVERIFY(w.image->PictureChanged());
    // The box stretches its picture, so even a single green pixel fills the inner area and can be
    // sampled anywhere in it.
    QCOMPARE(Rgb(Grab(w.image), 10, 30), kGreen);
    QTest::keyClick(w.image->Widget(), Qt::Key_Escape);
    QVERIFY(!w.image->PictureChanged());
    QCOMPARE(Rgb(Grab(w.image), 10, 30), kRed);
    // The record stays in editing; writing it leaves the picture alone.
    QCOMPARE(w.table->State(), dsEdit);
    // Another field is changed so that the record has something to write after Escape has dropped
    // the picture.
    w.table->FieldByName(QStringLiteral("Відповідь"))->SetAsString(QStringLiteral("В"));
    w.table->Post();
    QCOMPARE(w.Stored(1, QStringLiteral("Малюнок")).toByteArray(), RedBlue());
}

void TestDBImage::pictureChangedFlag_data()
{
    // Steps, and the flag after each ('1' set, '0' cleared).
    QTest::addColumn<QStringList>("steps");
    // One character per step, read by position: "010" for edit, file, post means cleared after
    // edit, set after file, cleared after post. The string must be as long as the list of steps.
    QTest::addColumn<QString>("flags");
    QTest::addColumn<bool>("unreadable"); // the first record's picture cannot be read
    // The count includes the load made by Open(), which runs before the first step.
    QTest::addColumn<int>("failures");    // loads that fail on the way

    QTest::newRow("a paste sets it, the write clears it") << QStringList{"paste", "post"} << "10" << false << 0;
    QTest::newRow("a cut sets it") << QStringList{"cut", "cancel"} << "10" << false << 0;
    QTest::newRow("a picture from a file sets it") << QStringList{"edit", "file", "post"} << "010" << false << 0;
    // Loading a file into the box sets the flag without entering edit state. Edit() then loads the
    // field's picture again, which replaces the one from the file and clears the flag.
    QTest::newRow("entering edit state clears it") << QStringList{"file", "edit"} << "10" << false << 0;
    QTest::newRow("cancel clears it") << QStringList{"paste", "cancel"} << "10" << false << 0;
    QTest::newRow("moving to another record clears it") << QStringList{"paste", "next"} << "10" << false << 0;
    QTest::newRow("Escape clears it") << QStringList{"paste", "escape"} << "10" << false << 0;
    QTest::newRow("leaving the box while editing clears it")
        << QStringList{"paste", "focusout"} << "10" << false << 0;
    QTest::newRow("copying leaves it") << QStringList{"copy", "paste", "copy"} << "011" << false << 0;
    // Open, entering edit and Escape each load the unreadable picture.
    QTest::newRow("a failed load clears it") << QStringList{"edit", "paste", "escape"} << "010" << true << 3;
    // The two failures are the load on Open() and the one on Edit(). The flag must be cleared even
    // though the second load raised.
    QTest::newRow("a failed load on entering edit clears it") << QStringList{"file", "edit"} << "10" << true << 2;
}

void TestDBImage::pictureChangedFlag()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, flags);
    QFETCH(bool, unreadable);
    QFETCH(int, failures);
    const QByteArray first = unreadable ? QByteArray("not a picture at all") : RedBlue();
    BankWindow w({Question(QStringLiteral("a"), QString(), first), Question(QStringLiteral("b"), QString(), RedBlue())});
    QVERIFY(w.Show());
    QStringList raised;
    // Table calls made by the test throw to their caller, so they are run through this helper,
    // which collects the messages. Errors raised while a key or focus event is handled end up in
    // w.errors instead.
    auto run = [&](const std::function<void()> &f) {
        const QString m = Raised(f);
        if (!m.isEmpty())
            raised << m;
    };
    run([&] { w.table->Open(); });
    QVERIFY(!w.image->PictureChanged());

    QTemporaryDir files;
    const QString bmpFile = files.filePath(QStringLiteral("picture.bmp"));
    {
        // The inner block closes the file, and so flushes it to disk, before a step loads it.
        QFile f(bmpFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(MakeBitmap24(2, 2, [](int, int) { return kGreen; }));
    }
    QImage green(1, 1, QImage::Format_RGB32);
    green.fill(QColor(0, 255, 0));
    QWidget *box = w.image->Widget();
    box->setFocus();

    for (int i = 0; i < steps.size(); ++i) {
        const QString &s = steps[i];
        if (s == u"paste") {
            QGuiApplication::clipboard()->setImage(green);
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        } else if (s == u"cut") {
            QTest::keyClick(box, Qt::Key_X, Qt::ControlModifier);
        } else if (s == u"copy") {
            QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
        } else if (s == u"escape") {
            QTest::keyClick(box, Qt::Key_Escape);
        } else if (s == u"file") {
            w.image->Picture()->LoadFromFile(bmpFile);
        } else if (s == u"edit") {
            run([&] { w.table->Edit(); });
        } else if (s == u"post") {
            run([&] { w.table->Post(); });
        } else if (s == u"cancel") {
            run([&] { w.table->Cancel(); });
        } else if (s == u"next") {
            run([&] { w.table->Next(); });
        } else if (s == u"focusout") {
            EditorOf(w.memo1)->setFocus();
            QVERIFY(EditorOf(w.memo1)->hasFocus());
        }
        // The flag is checked after every step, not just at the end, and the message names the
        // step, counted from 1.
        QVERIFY2(w.image->PictureChanged() == (flags.at(i) == u'1'),
                 qPrintable(QStringLiteral("after step %1 (%2)").arg(i + 1).arg(s)));
    }
    // Each load of the unreadable picture failed, and nothing else did.
    const QStringList failed = raised + w.errors;
    QCOMPARE(failed.size(), failures);
    for (const QString &m : failed)
        QCOMPARE(m, QStringLiteral("Bitmap image is not valid"));
}

void TestDBImage::pictureFromFileStoredByPost_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("stored"); // null: the field is emptied

    QTest::newRow("8-bit run-length bitmap, byte for byte")
        << TestFile("bmpsuite/good/pal8rle.bmp") << ReadTestFile("bmpsuite/good/pal8rle.bmp");
    QTest::newRow("4-bit run-length bitmap, byte for byte")
        << TestFile("bmpsuite/good/pal4rle.bmp") << ReadTestFile("bmpsuite/good/pal4rle.bmp");
    // Only the bitmap rows expect content in the bank. An icon or a metafile can be loaded into
    // the box, but posting it leaves the field null, and the picture stored before is gone.
    QTest::newRow("icon empties the field") << TestFile("ico/python.ico") << QByteArray();
    QTest::newRow("metafile empties the field") << TestFile("metafile/wmf/santa.wmf") << QByteArray();
    QTest::newRow("enhanced metafile empties the field") << TestFile("metafile/emf/drawing.emf") << QByteArray();
}

void TestDBImage::pictureFromFileStoredByPost()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, stored);
    BankWindow w({Question(QStringLiteral("q"), QString(), RedBlue())});
    w.table->Open();
    // Edit() has to come before LoadFromFile(): entering edit state loads the field again and
    // would drop the picture from the file.
    w.table->Edit();
    w.image->Picture()->LoadFromFile(file);
    QVERIFY(w.image->PictureChanged());
    w.table->Post();
    QVERIFY(!w.image->PictureChanged());
    const QVariant inBank = w.Stored(1, QStringLiteral("Малюнок"));
    // A null array stands for "the field must be null". isNull() is used and not isEmpty(), so the
    // two kinds of row stay distinct.
    if (stored.isNull())
        QVERIFY(inBank.isNull());
    else
        QCOMPARE(inBank.toByteArray(), stored);
    QVERIFY(w.errors.isEmpty());
}

void TestDBImage::focusOutWriteFailureIsReportedAndFocusReturns()
{
    BankWindow w({Question(QStringLiteral("q"), QString(), RedBlue())});
    QVERIFY(w.Show());
    w.table->Open();
    QImage green(1, 1, QImage::Format_RGB32);
    green.fill(QColor(0, 255, 0));
    QGuiApplication::clipboard()->setImage(green);
    QWidget *box = w.image->Widget();
    box->setFocus();
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    // The field is made read-only after the paste, so that entering edit state works and just the
    // later write into the field fails.
    w.table->FieldByName(QStringLiteral("Малюнок"))->SetReadOnly(true);
    // Leaving the box triggers the write. Its error does not come out of setFocus() but is
    // reported through w.errors, and the box takes the focus back so that the user is still at the
    // picture that was not written.
    EditorOf(w.memo1)->setFocus();
    QCOMPARE(w.errors, QStringList{QStringLiteral("ADOTable1: Field 'Малюнок' cannot be modified")});
    QVERIFY(box->hasFocus());
    // The pasted picture is still pending.
    QVERIFY(w.image->PictureChanged());
    QCOMPARE(Rgb(Grab(w.image), 10, 30), kGreen);
}

void TestDBImage::pressAndReleaseInsideRaisesClick()
{
    BankWindow w({Question(QStringLiteral("q"))});
    QVERIFY(w.Show());
    w.table->Open();
    // The focus is put on the memo first; otherwise the check below could not show that the press
    // moved it.
    EditorOf(w.memo1)->setFocus();
    QTest::mouseClick(w.image->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    QCOMPARE(w.form->clicks, 1);
    QCOMPARE(w.form->lastSender, static_cast<TComponent *>(w.image));
    // The press gave the box the focus.
    QVERIFY(w.image->Widget()->hasFocus());
    // The right button raises no click, so the count stays at 1.
    QTest::mouseClick(w.image->Widget(), Qt::RightButton, Qt::NoModifier, QPoint(30, 30));
    QCOMPARE(w.form->clicks, 1);
}

void TestDBImage::pressInsideReleaseOutsideIsNoClick()
{
    BankWindow w({Question(QStringLiteral("q"))});
    QVERIFY(w.Show());
    w.table->Open();
    QTest::mousePress(w.image->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    // The box is 100 pixels wide, so x = 130 lies outside it. The release must not complete the
    // click, while the focus gained by the press stays.
    QTest::mouseRelease(w.image->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(130, 30));
    QCOMPARE(w.form->clicks, 0);
    QVERIFY(w.image->Widget()->hasFocus());
}

void TestDBImage::clickInInactiveWindowStillRaisesClick()
{
    // After a modal dialog the window need not be active again; the next
    // click must still reach the handler.
    BankWindow w({Question(QStringLiteral("q"))});
    w.table->Open();
    // The window was not shown, so the box cannot hold the focus. This makes sure that the click
    // below is tested without it.
    QVERIFY(!w.image->Widget()->hasFocus());
    QTest::mouseClick(w.image->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    QCOMPARE(w.form->clicks, 1);
}

void TestDBImage::doubleClickIsOneClick()
{
    BankWindow w({Question(QStringLiteral("q"))});
    QVERIFY(w.Show());
    w.table->Open();
    // What the window system delivers for a double click: press, release,
    // double-click press, release.
    QWidget *box = w.image->Widget();
    const QPoint at(30, 30);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, at);
    // The first click has already been counted by now. The double-click press and the release
    // after it are built by hand and sent straight to the box, and they must not add a second one,
    // so the total stays at 1.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), QPointF(box->mapToGlobal(at)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &dbl);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(box->mapToGlobal(at)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(box, &release);
    QCOMPARE(w.form->clicks, 1);
}

// QTEST_MAIN creates a QApplication, which the widgets and the clipboard need.
QTEST_MAIN(TestDBImage)
#include "tst_dbimage.moc"
