// Importing a picture with a click on the picture box: the file dialog, the
// load by extension, the write of the record, and every failure's state.

#include "ImageFiles.h"
#include "WindowFixture.h"

#include "app/Application.h"
#include "store/ado/ADODB.h"
#include "store/sqlite/NewBank.h"
#include "store/dataset/DB.h"
#include "store/picture/Graphics.h"
#include "ui/Unit1.h"
#include "ui/controls/DBCtrls.h"
#include "ui/controls/DBGrid.h"
#include "ui/controls/Dialogs.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// QB_TESTDATA_DIR comes from the build as a string literal and is joined with the slash at compile
// time, so it can't be a variable.
QString TestData(const QString &relative) { return QStringLiteral(QB_TESTDATA_DIR "/") + relative; }

// A file that can't be opened reads as an empty array: a missing test file shows up as a
// difference in the comparison, not as an error of its own.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each click at another place, so that two clicks in a row are not taken
// for a double click.
void ClickPicture()
{
    // Counts on through all tests of the run. The eight places lie 60 pixels apart, from x = 40 to
    // x = 460, and then start over.
    static int n = 0;
    QTest::mouseClick(Form1->DBImage1->Widget(), Qt::LeftButton, {}, QPoint(40 + 60 * (n++ % 8), 50));
}

// Writes the bytes straight into the bank over a connection of its own, past the window and its
// checks. This way a record can hold what an import would refuse.
void SetPicture(const QString &bank, int number, const QByteArray &bytes)
{
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(bank.toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "UPDATE \"Одна відповідь\" SET \"Малюнок\" = ? WHERE \"#\" = ?", -1, &st, nullptr);
    // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes. Parameters count from 1, in
    // the order of the question marks.
    sqlite3_bind_blob(st, 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 2, number);
    QCOMPARE(sqlite3_step(st), SQLITE_DONE);
    // The statement goes before the connection: sqlite3_close refuses to close while one is still
    // open.
    sqlite3_finalize(st);
    sqlite3_close(db);
}

} // namespace

// The tests share one pattern: queue the file dialog's answer, click the picture box, then compare
// the table's state, the boxes shown and the bytes in the bank. The answer must be queued before
// the click, as the checks follow the click without a wait.
class tst_Import : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;

    // For tests that need nothing special before the window opens. Those that first change the
    // bank or queue login answers make the fixture themselves.
    void Open(int questions = 3)
    {
        f = std::make_unique<WindowFixture>(questions);
        QVERIFY(f->BuildShown());
    }

private slots:
    // The queue of answers and the temporary folder belong to the fixture, so an answer left
    // unused or a file left behind can't reach the next test.
    void cleanup() { f.reset(); }

    void cancelChangesNothing()
    {
        Open();
        const QByteArray before = f->Picture(1);
        f->answers.CancelFile();
        ClickPicture();
        // The log holds the name the dialog opened with. Nothing after the colon means that no
        // file had been chosen before.
        QCOMPARE(f->answers.seen.last(), QStringLiteral("file:"));
        // Still browsing: a cancelled dialog must not leave the record in editing.
        QCOMPARE(Form1->ADOTable1->State(), dsBrowse);
        QCOMPARE(f->Picture(1), before);
        QCOMPARE(f->answers.Boxes(), 0);
    }

    void bitmapFilesAreStoredByteForByte_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("canonical 24-bit") << QStringLiteral("bmpsuite/good/rgb24.bmp");
        QTest::newRow("8-bit run-length") << QStringLiteral("bmpsuite/good/pal8rle.bmp");
        QTest::newRow("4-bit run-length") << QStringLiteral("bmpsuite/good/pal4rle.bmp");
    }
    void bitmapFilesAreStoredByteForByte()
    {
        QFETCH(QString, file);
        Open();
        const QString path = TestData(file);
        f->answers.ChooseFile(path);
        ClickPicture();
        QCOMPARE(f->answers.Boxes(), 0);
        QCOMPARE(Form1->ADOTable1->State(), dsBrowse);
        // The bytes must be those of the file, header and run-length data included; a bitmap that
        // was decoded and written again would differ.
        QCOMPARE(f->Picture(1), ReadAll(path));
        // The box shows the picture as stored, and the dialog remembers the name.
        QVERIFY(Form1->DBImage1->Picture()->Bitmap());
        QVERIFY(!Form1->DBImage1->Picture()->Bitmap()->Empty());
        // QDir removes "." and ".." parts and doubled slashes, so two spellings of one path
        // compare equal.
        QCOMPARE(QDir(Form1->OpenDialog1->FileName()).absolutePath(), QDir(path).absolutePath());
        // The second click is there to see the name the dialog now starts with. It is cancelled,
        // so the picture must stay as it was.
        f->answers.CancelFile();
        ClickPicture();
        QCOMPARE(f->answers.seen.last(), QStringLiteral("file:%1").arg(QFileInfo(path).fileName()));
        QCOMPARE(f->Picture(1), ReadAll(path));
    }

    // A PNG, JPEG, GIF or WebP file is stored as the 24-bit bitmap that
    // quizbank-admin set-picture stores for the same file.
    void imageFilesAreStoredAsSetPictureStoresThem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QImage image(5, 3, QImage::Format_ARGB32);
        image.fill(QColor(20, 160, 60));
        // One fully transparent pixel in the last corner, so the conversion to 24 bits also has to
        // deal with alpha. Its colour is not fixed here: the test compares with what the command
        // stores.
        image.setPixelColor(4, 2, QColor(0, 0, 0, 0));
        QTest::newRow("png") << QStringLiteral("drawing.png") << fixture::EncodedImage(image, "PNG");
        // The capital letters in the name check that the extension is recognized in either letter
        // case.
        QTest::newRow("jpg") << QStringLiteral("photo.JPG") << ReadAll(TestData(QStringLiteral("bmpsuite/reference/rgb24.jpg")));
        QTest::newRow("webp") << QStringLiteral("web.webp") << fixture::EncodedImage(image, "WEBP");
        QTest::newRow("gif") << QStringLiteral("dot.gif")
                             << fixture::TinyGif();
    }
    void imageFilesAreStoredAsSetPictureStoresThem()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        Open();
        const QString path = f->dir.filePath(name);
        {
            // The block closes the file, so all bytes are on disk before the import and the
            // command read it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), bytes.size());
        }
        f->answers.ChooseFile(path);
        ClickPicture();
        QCOMPARE(f->answers.BoxTexts(), QStringList());
        QCOMPARE(Form1->ADOTable1->State(), dsBrowse);
        const QByteArray stored = f->Picture(1);
        QVERIFY(stored.startsWith("BM"));
        // The bits per pixel are at offset 28 of a bitmap file, low byte first: 24 and 0 give 24.
        // The casts to uchar keep a byte above 127 from turning negative.
        QCOMPARE(quint16(uchar(stored[28]) | uchar(stored[29]) << 8), quint16(24));
        QVERIFY(Form1->DBImage1->Picture()->Bitmap());
        QCOMPARE(Form1->DBImage1->Picture()->Bitmap()->Width(), QImage::fromData(bytes).width());

        // The command stores the same file in record 2 of the same bank while the window is open
        // on record 1. Equal bytes in both records show that the two ways convert alike.
        QProcess admin;
        admin.start(QStringLiteral(QB_ADMIN_EXE), {QStringLiteral("set-picture"), f->BankPath(), QStringLiteral("2"), path});
        QVERIFY(admin.waitForFinished(30000));
        QCOMPARE(admin.exitCode(), 0);
        QCOMPARE(f->Picture(2), stored);
    }

    void iconsAndMetafilesEmptyTheField_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("icon") << QStringLiteral("ico/python.ico");
        QTest::newRow("enhanced metafile") << QStringLiteral("metafile/emf/test.emf");
        QTest::newRow("placeable metafile") << QStringLiteral("metafile/wmf/test.wmf");
    }
    void iconsAndMetafilesEmptyTheField()
    {
        QFETCH(QString, file);
        Open();
        // The record must have a picture to lose, or the checks below would pass without any
        // import.
        QVERIFY(!f->Picture(1).isEmpty());
        f->answers.ChooseFile(TestData(file));
        ClickPicture();
        // No message: the file is accepted and the record written, though the field ends up empty.
        QCOMPARE(f->answers.BoxTexts(), QStringList());
        QCOMPARE(Form1->ADOTable1->State(), dsBrowse);
        // Null is meant, not a value of no bytes, for which isEmpty() would be true as well. The
        // next line sees the same through the column's text.
        QVERIFY(f->Picture(1).isNull());
        QCOMPARE(f->Column(QStringLiteral("Малюнок")).first(), QStringLiteral("<null>"));
    }

    void badFilesAreReportedAndTheRecordStaysInEditing_data()
    {
        QTest::addColumn<QString>("name");    // relative to a temporary folder "my.pictures"
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message"); // %1: the file's full path
        QImage png(4, 4, QImage::Format_RGB32);
        png.fill(Qt::red);
        QByteArray pngBytes;
        {
            // The buffer writes into pngBytes and ends with this block, before the bytes are
            // handed to the table.
            QBuffer buffer(&pngBytes);
            buffer.open(QIODevice::WriteOnly);
            png.save(&buffer, "PNG");
        }
        // Valid PNG data under a .bmp name: the loader is chosen by the extension, so the bitmap
        // loader gets it and refuses it.
        QTest::newRow("PNG named .bmp") << QStringLiteral("photo.bmp") << pngBytes << QStringLiteral("Bitmap image is not valid.");
        QTest::newRow("unknown extension") << QStringLiteral("photo.tif") << QByteArray("x") << QStringLiteral("Unknown picture file extension (.tif)");
        QTest::newRow("JPEG that is not one") << QStringLiteral("photo.jpg") << QByteArray("x") << QStringLiteral("JPEG image is not valid.");
        // The path ends in "my.pictures/scan". The dot of the folder must not count, or the
        // message would name an extension that the file doesn't have.
        QTest::newRow("no extension in a dotted folder") << QStringLiteral("scan") << QByteArray("x") << QStringLiteral("Unknown picture file extension (.)");
        // A null array, unlike an empty one, tells the test not to create the file.
        QTest::newRow("missing file") << QStringLiteral("nothing.bmp") << QByteArray() << QStringLiteral("Cannot open file \"%1\". No such file or directory.");
        // The length is given because the data begins with a zero byte; without it the array would
        // end there and be empty.
        QTest::newRow("bad icon") << QStringLiteral("bad.ICO") << QByteArray("\0\0\5\0\1\0", 6) << QStringLiteral("Icon image is not valid.");
        QTest::newRow("bad metafile") << QStringLiteral("bad.wmf") << QByteArray(40, 'z') << QStringLiteral("Metafile is not valid.");
    }
    void badFilesAreReportedAndTheRecordStaysInEditing()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        Open();
        const QByteArray stored = f->Picture(1);
        QVERIFY(QDir(f->dir.path()).mkdir(QStringLiteral("my.pictures")));
        const QString path = f->dir.filePath(QStringLiteral("my.pictures/") + name);
        if (!content.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        f->answers.ChooseFile(path);
        ClickPicture();
        // arg() is called just for the message that has a place for the path; on the others Qt
        // would warn about a missing place marker.
        QCOMPARE(f->answers.BoxTexts(), QStringList{message.contains(u"%1") ? message.arg(path) : message});
        // The import puts the record into editing before it loads the file, and a failed load
        // leaves it there.
        QCOMPARE(Form1->ADOTable1->State(), dsEdit);
        // The failed load doesn't count as a change of the picture, so leaving the record below
        // has nothing to write.
        QVERIFY(!Form1->DBImage1->PictureChanged());
        // Leaving the record without other changes cancels the editing.
        QTest::keyClick(Form1->DBGrid1->Widget(), Qt::Key_Down);
        QCOMPARE(Form1->ADOTable1->State(), dsBrowse);
        QCOMPARE(f->Picture(1), stored);
    }

    // A file that is no picture file of any size, or one larger than a bank
    // holds in one value, is refused at once, before it is read; the record
    // stays as any failed import leaves it.
    void specialFilesAreRefusedBeforeReading_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a link to /dev/zero") << QStringLiteral("zero") << QStringLiteral("It is not a regular file");
        QTest::newRow("a pipe without a writer") << QStringLiteral("fifo") << QStringLiteral("It is not a regular file");
        QTest::newRow("a sparse file of 1.5 GB") << QStringLiteral("sparse") << QStringLiteral("File too large");
    }
    void specialFilesAreRefusedBeforeReading()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        Open();
        const QByteArray stored = f->Picture(1);
        const QString path = f->dir.filePath(QStringLiteral("picture.bmp"));
        // symlink and mkfifo take the name in the file system's own encoding, not as a QString.
        const QByteArray name = QFile::encodeName(path);
        if (kind == QLatin1String("zero")) {
            // All three kinds carry the name picture.bmp, a known extension, so the refusal has to
            // come from the kind or size of the file. Reading this one would not come to an end.
            QCOMPARE(::symlink("/dev/zero", name.constData()), 0);
        } else if (kind == QLatin1String("fifo")) {
            // Opening a pipe for reading normally blocks until a writer comes, and none does here:
            // the kind must be found out first, or the click would hang.
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // 1536 * 2^20 is 1,610,612,736 bytes. resize() sets the length without writing data,
            // so the file takes little room on disk where sparse files are supported.
            QVERIFY(file.resize(qint64(1536) << 20));
        }
        f->answers.ChooseFile(path);
        ClickPicture();
        // Both places are filled in one call, so a "%2" inside the path would not be taken for the
        // second one.
        QCOMPARE(f->answers.BoxTexts(), QStringList{QStringLiteral("Cannot open file \"%1\". %2.").arg(path, reason)});
        QCOMPARE(Form1->ADOTable1->State(), dsEdit);
        QVERIFY(!Form1->DBImage1->PictureChanged());
        QTest::keyClick(Form1->DBGrid1->Widget(), Qt::Key_Down);
        QCOMPARE(Form1->ADOTable1->State(), dsBrowse);
        QCOMPARE(f->Picture(1), stored);
    }

    void importIntoAnEmptyTableWritesANewRecordWithOnlyThePicture()
    {
        Open(0);
        QCOMPARE(Form1->ADOTable1->RecordCount(), 0);
        const QString path = TestData(QStringLiteral("bmpsuite/good/rgb24.bmp"));
        f->answers.ChooseFile(path);
        ClickPicture();
        QCOMPARE(f->answers.Boxes(), 0);
        QCOMPARE(Form1->ADOTable1->RecordCount(), 1);
        // The one new record has no question text: the click wrote the picture and made up nothing
        // for the other fields.
        QCOMPARE(f->Column(QStringLiteral("Запитання")), QStringList{QStringLiteral("<null>")});
        // The new record's number is read back from the bank, not assumed to be 1.
        QCOMPARE(f->Picture(f->Column(QStringLiteral("#")).first().toInt()), ReadAll(path));
    }

    void pendingTextIsWrittenWithThePicture()
    {
        Open();
        Form1->DBMemo2->Widget()->setFocus();
        // End puts the cursor after the stored "2", so the "0" typed next makes "20" and not "02".
        QTest::keyClick(Form1->DBMemo2->Widget(), Qt::Key_End);
        QTest::keyClicks(Form1->DBMemo2->Widget(), QStringLiteral("0"));
        QCOMPARE(Form1->ADOTable1->State(), dsEdit);
        const QString path = TestData(QStringLiteral("bmpsuite/good/pal8rle.bmp"));
        f->answers.ChooseFile(path);
        ClickPicture();
        QCOMPARE(f->answers.Boxes(), 0);
        // Text and picture are both in the bank after the one click, without a move to another
        // record.
        QCOMPARE(f->Column(QStringLiteral("А")).first(), QStringLiteral("20"));
        QCOMPARE(f->Picture(1), ReadAll(path));
    }

    void closedTableIsReportedBeforeAnyFileIsRead()
    {
        f = std::make_unique<WindowFixture>(3);
        // Two login dialogs come up while the window is built. Both answers must be queued before
        // that, or the default account would open the table.
        f->answers.CancelLogin();
        f->answers.CancelLogin();
        QVERIFY(f->BuildShown());
        QCOMPARE(f->answers.Boxes(), 2);
        // A name that would fail to open if it were read.
        f->answers.ChooseFile(f->dir.filePath(QStringLiteral("nothing.bmp")));
        ClickPicture();
        QCOMPARE(f->answers.BoxTexts().last(), QStringLiteral("ADOTable1: Cannot perform this operation on a closed dataset."));
        // One more than the two boxes from the opening: the click reports the closed table and
        // adds no second message about the file.
        QCOMPARE(f->answers.Boxes(), 3);
    }

    void unreadableStoredPictureFailsFirstThenASecondClickImports()
    {
        f = std::make_unique<WindowFixture>(3);
        const QByteArray jpeg("\xFF\xD8\xFF\xE0 not a bitmap at all, but long enough", 40);
        // Stored before the window is built, so that the table opens on a record whose picture
        // can't be shown.
        SetPicture(f->BankPath(), 1, jpeg);
        QVERIFY(f->BuildShown());
        // Reported as the table opened.
        QCOMPARE(f->answers.BoxTexts(), QStringList{QStringLiteral("Bitmap image is not valid.")});
        const QString path = TestData(QStringLiteral("bmpsuite/good/rgb24.bmp"));
        // A name that doesn't exist: if the file were tried first, the box would say that it can't
        // be opened.
        f->answers.ChooseFile(f->dir.filePath(QStringLiteral("nothing.bmp")));
        ClickPicture();
        // Edit re-reads the record: the stored picture fails again before the file is read.
        QCOMPARE(f->answers.BoxTexts().last(), QStringLiteral("Bitmap image is not valid."));
        QCOMPARE(Form1->ADOTable1->State(), dsEdit);
        QCOMPARE(f->Picture(1), jpeg);
        // The table is still in editing from the first click, so this one doesn't re-read the
        // record and gets as far as the file.
        f->answers.ChooseFile(path);
        ClickPicture();
        // One box from the opening and one from the first click; the second click adds none.
        QCOMPARE(f->answers.seen.filter(u"box:"_qs).size(), 2);
        QCOMPARE(Form1->ADOTable1->State(), dsBrowse);
        QCOMPARE(f->Picture(1), ReadAll(path));
    }
};

int main(int argc, char *argv[])
{
    // A main of its own in place of QTEST_MAIN, so that the tests run under a TApplication. It is
    // made before the test object and outlives it.
    TApplication application(argc, argv);
    tst_Import test;
    // qExec returns 0 when all tests pass, which becomes the exit code of the program.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_import.moc"
