// quizbank-admin import, check and export-pictures with the real Jet files:
// the new bank holds the same columns, texts and picture bytes; Access's OLE
// wrapping is kept or unwrapped on request; nothing is ever overwritten and a
// failed import leaves no file.

#include "base/Exception.h"
#include "store/db/DbLayer.h"
#include "store/jet/JetProvider.h"
#include "store/jet/OleBitmap.h"
#include "store/providers/StoreProviders.h"
#include "store/picture/Graphics.h"

#include "SharedMemoJet.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// QB_TESTDATA_DIR has to be a string literal supplied by the build, as it is joined to the folder
// name at compile time.
QString Fixture(const QString &name)
{
    return QStringLiteral(QB_TESTDATA_DIR "/mdb/") + name;
}

// What one run of the tool left behind. A status of -1 stands for a run that did not exit
// normally; no test expects it, so a crash cannot pass for a reported failure.
struct Run
{
    int status = -1;
    QString out;
    QString err;
};

// Runs the tool to its end and collects both output streams. The input, when given, is what the
// tool reads from its standard input.
Run Admin(const QStringList &args, const QByteArray &input = QByteArray())
{
    QProcess p;
    p.start(QStringLiteral(QB_ADMIN), args);
    p.waitForStarted();
    if (!input.isEmpty())
        p.write(input);
    // Closed even without input, so that a tool reading its standard input meets the end instead
    // of waiting.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    Run r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Opens a table through the registered providers, so initTestCase has to run first. The path is
// quoted for the connection string and the table name bracketed. No handle to the connection is
// kept; the recordset has to work by itself.
std::unique_ptr<IDbRecordset> Open(const QString &path, const QString &table, const QString &password = QString())
{
    DbConnectRequest request;
    request.connectionString = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"%1\"").arg(path);
    request.password = password;
    return DbConnect(request, {})->OpenTable(QLatin1Char('[') + table + QLatin1Char(']'));
}

// Gives an empty array both for an empty file and for one that cannot be opened, so compare the
// result with contents that are not empty.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestJetImport : public QObject
{
    Q_OBJECT

private slots:
    // The providers this test connects through directly, as the tools do.
    void initTestCase() { RegisterStoreProviders(); }

    void importKeepsColumnsTextsAndBytes_data();
    void importKeepsColumnsTextsAndBytes();
    void importUnwrapsAccessBitmapsOnRequest_data();
    void importUnwrapsAccessBitmapsOnRequest();
    void importUsesTheCodePageGiven();
    void importOfAPasswordFileNeedsThePassword();
    void importNeverOverwrites();
    void failedImportLeavesNoFile_data();
    void failedImportLeavesNoFile();
    void createAndImportMakeBanksOfOneMode();
    void importRemovesWhatKilledImportsLeft();
    void rowsSharingOneMemoAreRefused_data();
    void rowsSharingOneMemoAreRefused();
    void checkListsUnreadablePictures_data();
    void checkListsUnreadablePictures();
    void exportWritesReadablePicturesAsPng();
    void badUsageExitsWithTwo_data();
    void badUsageExitsWithTwo();
};

void TestJetImport::importKeepsColumnsTextsAndBytes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    QTest::newRow("Jet 3 with pictures and memos") << "nwind_jet3.mdb" << "Employees";
    QTest::newRow("Jet 3, non-ASCII table name") << "nwind_jet3.mdb" << QString::fromUtf16(u"Ums\u00E4tze");
    QTest::newRow("Jet 4 Unicode") << "testUnicodeCompV2003.mdb" << "Table";
    QTest::newRow("Jet 4 multi-page OLE and memos") << "test2V2000.mdb" << "MSP_PROJECTS";
    QTest::newRow("ACE long memo") << "longtext_V2016.accdb" << "Table1";
    QTest::newRow("Jet 3, every kind") << "testV1997.mdb" << "Table1";
}

// Imports a table, then reads the source with JetConnect and the bank through Open, and compares
// columns first and values after. The column loop relies on the count check before it, since it
// indexes both lists with the same c.
void TestJetImport::importKeepsColumnsTextsAndBytes()
{
    QFETCH(QString, file);
    QFETCH(QString, table);
    QTemporaryDir dir;
    // The bank's name is Cyrillic, so the path must survive the command line and the creation of
    // the file.
    const QString bank = dir.filePath(QString::fromUtf16(u"\u041F\u0438\u0442\u0430\u043D\u043D\u044F.mdb"));
    const Run run = Admin({"import", "--table", table, Fixture(file), bank});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QVERIFY(run.out.contains(QStringLiteral("Time:")));

    JetOptions eager;
    // The picture bytes are compared straight from Value() below, so the source is opened with its
    // long binary values read in.
    eager.readLongBinaryAtOpen = true;
    auto jet = JetConnect(Fixture(file), DbConnectRequest(), eager)->OpenTable(table);
    auto lite = Open(bank, table);
    QCOMPARE(lite->RowCount(), jet->RowCount());
    QCOMPARE(lite->Columns().size(), jet->Columns().size());
    for (int c = 0; c < jet->Columns().size(); ++c) {
        const DbColumnInfo &a = jet->Columns()[c];
        const DbColumnInfo &b = lite->Columns()[c];
        QCOMPARE(b.name, a.name);
        // Type and defined size have to match for text and long binary columns. For other types
        // the declared type may differ, and the values are compared after conversion further down.
        if (a.adoType == AdoType::VarWChar || a.adoType == AdoType::LongVarWChar || a.adoType == AdoType::LongVarBinary) {
            QCOMPARE(b.adoType, a.adoType);
            QCOMPARE(b.definedSize, a.definedSize);
        }
        QCOMPARE(b.autoIncrement, a.autoIncrement);
    }
    // Rows are matched by their auto-number when the table has one (the
    // bank keeps them in its order), else by place.
    int key = -1;
    // Without an auto-number column key stays -1 and the row index itself serves as the key.
    for (int c = 0; c < jet->Columns().size(); ++c)
        if (jet->Columns()[c].autoIncrement)
            key = c;
    QHash<qint64, int> liteRow;
    for (int r = 0; r < lite->RowCount(); ++r)
        liteRow.insert(key >= 0 ? lite->Value(r, key).toLongLong() : r, r);
    // A key that occurs twice would overwrite its earlier entry: keys 1, 2, 2 leave two entries
    // for three rows. Equal sizes therefore prove the keys unique, and with equal row counts each
    // source row gets a bank row of its own.
    QCOMPARE(liteRow.size(), lite->RowCount());
    for (int r = 0; r < jet->RowCount(); ++r) {
        // The -1 marks a source row whose key is not in the bank.
        const int lr = liteRow.value(key >= 0 ? jet->Value(r, key).toLongLong() : r, -1);
        QVERIFY(lr >= 0);
        for (int c = 0; c < jet->Columns().size(); ++c) {
            const QVariant a = jet->Value(r, c);
            const QVariant b = lite->Value(lr, c);
            // Checked before any conversion, because toString() or toLongLong() would turn a null
            // into an empty text or 0 and hide the difference.
            QCOMPARE(b.isValid(), a.isValid());
            // The source's column type picks the conversion, and both sides go through the same
            // one, so a number held in another integer type still compares equal.
            switch (jet->Columns()[c].adoType) {
            case AdoType::VarWChar:
            case AdoType::LongVarWChar: QCOMPARE(b.toString(), a.toString()); break;
            case AdoType::LongVarBinary: QVERIFY(b.toByteArray() == a.toByteArray()); break;
            case AdoType::Integer:
            case AdoType::SmallInt:
            case AdoType::UnsignedTinyInt: QCOMPARE(b.toLongLong(), a.toLongLong()); break;
            case AdoType::Double:
            case AdoType::Currency: QCOMPARE(b.toDouble(), a.toDouble()); break;
            case AdoType::Boolean: QCOMPARE(b.toBool(), a.toBool()); break;
            // Types not listed are compared only for being null or not.
            default: break;
            }
        }
    }
}

void TestJetImport::importUnwrapsAccessBitmapsOnRequest_data()
{
    QTest::addColumn<bool>("unwrap");
    QTest::newRow("kept as stored") << false;
    QTest::newRow("unwrapped") << true;
}

// Runs the same import with and without the option. The report counts eight wrapped pictures in
// both cases, since it describes the source; only the stored bytes differ.
void TestJetImport::importUnwrapsAccessBitmapsOnRequest()
{
    QFETCH(bool, unwrap);
    QTemporaryDir dir;
    const QString bank = dir.filePath("bank.mdb");
    QStringList args = {"import", "--table", "Categories", Fixture("nwind_jet3.mdb"), bank};
    // Index 1 is right behind the subcommand, so the option comes before the operands.
    if (unwrap)
        args.insert(1, "--unwrap-ole-bitmaps");
    const Run run = Admin(args);
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains(QStringLiteral("Pictures: 8: 8 in Access OLE objects")), qPrintable(run.out));
    QVERIFY(run.out.contains(QStringLiteral("0 plain")));
    // The total is 8 * 10746 = 85968 bytes as stored and 8 * 10648 = 85184 unwrapped, 98 bytes
    // less for each picture.
    QVERIFY2(run.out.contains(QStringLiteral("Picture bytes: %1").arg(8 * (unwrap ? 10648 : 10746))), qPrintable(run.out));

    JetOptions eager;
    eager.readLongBinaryAtOpen = true;
    auto jet = JetConnect(Fixture("nwind_jet3.mdb"), DbConnectRequest(), eager)->OpenTable("Categories");
    auto lite = Open(bank, "Categories");
    QCOMPARE(lite->RowCount(), 8);
    for (int r = 0; r < 8; ++r) {
        // Column 3, counted from 0, holds the picture.
        const QByteArray original = jet->Value(r, 3).toByteArray();
        const QByteArray stored = lite->Value(r, 3).toByteArray();
        if (unwrap) {
            // The bank must hold exactly what UnwrapOleBitmap yields, and those bytes must load as
            // a picture with no further help.
            QVERIFY(stored == UnwrapOleBitmap(original).bitmap);
            const std::unique_ptr<TBitmap> bitmap = LoadPictureFromField(stored);
            QCOMPARE(bitmap->Width(), 172);
        } else {
            QVERIFY(stored == original);
            // Kept as stored, the wrapping is still in front of the bitmap, and
            // LoadPictureFromField refuses it.
            QVERIFY_THROWS_EXCEPTION(EInvalidGraphic, LoadPictureFromField(stored));
        }
    }
}

// Code page 936 is the one for GBK. The text read back is compared as Unicode, so a wrong decoding
// during the import shows here.
void TestJetImport::importUsesTheCodePageGiven()
{
    QTemporaryDir dir;
    const QString bank = dir.filePath("gbk.mdb");
    const Run run = Admin({"import", "--codepage", "936", "--table", "table1", Fixture("charsetGBK_jet3.mdb"), bank});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    auto lite = Open(bank, "table1");
    QCOMPARE(lite->Value(0, 1).toString(), QString::fromUtf16(u"GBK\u7F16\u7801"));
}

void TestJetImport::importOfAPasswordFileNeedsThePassword()
{
    QTemporaryDir dir;
    const QString bank = dir.filePath("pw.mdb");
    // Both runs use the same arguments and the same destination; only the line on standard input
    // differs.
    const QStringList args = {"import", "--password-stdin", "--table", "Table1", Fixture("V2000_with-password.mdb"), bank};
    const Run wrong = Admin(args, "secret\n");
    QCOMPARE(wrong.status, 1);
    QVERIFY2(wrong.err.contains(QStringLiteral("Not a valid password")), qPrintable(wrong.err));
    // The error must not repeat the password that was typed.
    QVERIFY(!wrong.err.contains(QStringLiteral("secret")));
    // Also a precondition of the second run, because an import refuses a destination that already
    // exists.
    QVERIFY(!QFile::exists(bank));
    const Run right = Admin(args, "password\n");
    QVERIFY2(right.status == 0, qPrintable(right.err));
    // No password is given here: the new bank opens without the one its source needed.
    auto lite = Open(bank, "Table1");
    QCOMPARE(lite->RowCount(), 3);
    QCOMPARE(lite->Value(1, 1).toString(), QStringLiteral("Two"));
}

void TestJetImport::importNeverOverwrites()
{
    QTemporaryDir dir;
    const QString bank = dir.filePath("existing.mdb");
    {
        // The inner block closes the file, so its contents are on disk before the tool starts.
        QFile f(bank);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    const Run run = Admin({"import", "--table", "Categories", Fixture("nwind_jet3.mdb"), bank});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains(QStringLiteral("already exists")), qPrintable(run.err));
    QCOMPARE(ReadAll(bank), QByteArray("keep me"));
    // Hidden files are listed as well, because the import's temporary names begin with a dot and a
    // leftover would otherwise go unnoticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"existing.mdb"});
}

void TestJetImport::failedImportLeavesNoFile_data()
{
    QTest::addColumn<QStringList>("args");
    // No --table is passed in these rows, so this one fails on the table name the tool uses by
    // itself, which the sample does not have.
    QTest::newRow("missing table") << QStringList{Fixture("nwind_jet3.mdb")};
    QTest::newRow("not a Jet file") << QStringList{Fixture("test2BinData.dat")};
    QTest::newRow("missing source") << QStringList{Fixture("no-such-file.mdb")};
}

void TestJetImport::failedImportLeavesNoFile()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    const QString bank = dir.filePath("new.mdb");
    const Run run = Admin(QStringList{"import"} + args + QStringList{bank});
    QCOMPARE(run.status, 1);
    // One newline means one line of error text: the message is complete and nothing else was
    // printed beside it.
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
    QVERIFY(run.err.startsWith(QStringLiteral("quizbank-admin: ")));
    QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// Creates one bank with each command under two umasks and expects mode 0600 four times. The umask
// is inherited by child processes, which is how setting it here reaches the tool.
void TestJetImport::createAndImportMakeBanksOfOneMode()
{
    // Owner only, whatever the umask.
    QTemporaryDir dir;
    // Under 022 a file asked for with 0666 would come out as 0644, and under 0 as 0666, so neither
    // mask can produce 0600 by chance.
    for (const mode_t mask : {mode_t(022), mode_t(0)}) {
        const mode_t old = ::umask(mask);
        // The mask is printed in decimal, giving created-18.mdb and created-0.mdb. The names must
        // differ between the rounds, as existing files are not overwritten.
        const QString created = dir.filePath(QStringLiteral("created-%1.mdb").arg(mask));
        const QString imported = dir.filePath(QStringLiteral("imported-%1.mdb").arg(mask));
        // The statuses are stored and compared only after the old umask is back: a failing
        // QCOMPARE returns at once and would leave the changed mask to the tests that follow.
        const int createStatus = Admin({"create", created}).status;
        const int importStatus = Admin({"import", "--table", "Shippers", Fixture("nwind_jet3.mdb"), imported}).status;
        ::umask(old);
        QCOMPARE(createStatus, 0);
        QCOMPARE(importStatus, 0);
        for (const QString &bank : {created, imported}) {
            struct stat st;
            QCOMPARE(::stat(QFile::encodeName(bank).constData(), &st), 0);
            // The mask 07777 takes in the set-user, set-group and sticky bits too, so none of them
            // may be set.
            QCOMPARE(int(st.st_mode & 07777), 0600);
        }
    }
}

// Fills the folder with names that resemble an import's temporary files and checks which ones a
// new import to new.mdb clears away. Removal depends on the exact name, on the entry being a
// regular file and on nobody holding its lock.
void TestJetImport::importRemovesWhatKilledImportsLeft()
{
    QTemporaryDir dir;
    const QString bank = dir.filePath("new.mdb");
    // The pattern is a dot, the bank's name, ".import-" and six characters, with or without
    // "-journal". The last name has no main file beside it and must go all the same.
    const QStringList stale = {".new.mdb.import-AbC123", ".new.mdb.import-AbC123-journal", ".new.mdb.import-Zz9999-journal"};
    // AbC12 has five characters instead of six, and the third name lacks the leading dot.
    const QStringList kept = {".new.mdb.import-AbC12",    // not of its naming
                              ".other.mdb.import-AbC123", // another destination
                              "new.mdb.import-AbC123",
                              ".new.mdb.import-Held00",   // an import still running holds it
                              ".new.mdb.import-Held00-journal",
                              "notes.txt"};
    for (const QString &name : stale + kept) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // A symbolic link whose name fits the pattern. Both the link and the notes.txt it points to
    // must survive.
    QVERIFY(QFile::link(dir.filePath("notes.txt"), dir.filePath(".new.mdb.import-Link00")));
    const int held = ::open(QFile::encodeName(dir.filePath(".new.mdb.import-Held00")).constData(), O_RDONLY);
    QVERIFY(held >= 0);
    // The lock stands in for a running import. It lasts as long as this descriptor is open, so the
    // descriptor is closed only after the tool has finished; the lock also protects the journal of
    // the same name.
    QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
    const Run run = Admin({"import", "--table", "Shippers", Fixture("nwind_jet3.mdb"), bank});
    ::close(held);
    QVERIFY2(run.status == 0, qPrintable(run.err));
    // With QDir::System a link whose target has vanished is still listed, so the link and its
    // target are checked separately.
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    QStringList expected = kept + QStringList{".new.mdb.import-Link00", "new.mdb"};
    // The listing comes sorted by name, so the expected names have to be sorted before the lists
    // are compared.
    expected.sort();
    QCOMPARE(left, expected);
}

void TestJetImport::rowsSharingOneMemoAreRefused_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("import") << "import";
    QTest::newRow("check") << "check";
}

void TestJetImport::rowsSharingOneMemoAreRefused()
{
    // Six rows claiming one 1 MB memo of a 4 MB file: refused with the
    // reader's message, nothing written.
    QFETCH(QString, command);
    QTemporaryDir dir;
    const QString source = dir.filePath("shared.mdb");
    // Write returns true only when all six references were redirected. The memo has 1 << 20 =
    // 1048576 bytes, so six rows claim 6291456, more than the file holds.
    QVERIFY(sharedmemo::Write(Fixture("nwind_jet3.mdb"), source, 1 << 20));
    const QString bank = dir.filePath("new.mdb");
    // The check names the Photo field, yet the shared memos are in Notes: the limit applies to the
    // long values of the table, not only to the field asked for.
    const Run run = command == QLatin1String("import")
                        ? Admin({"import", "--table", "Employees", source, bank})
                        : Admin({"check", "--table", "Employees", "--field", "Photo", source});
    QCOMPARE(run.status, 1);
    // The whole text is compared, path and newline included, so any further output on the error
    // stream fails the test.
    QCOMPARE(run.err, QStringLiteral("quizbank-admin: The long values of '%1' add up to more than the whole file "
                                     "holds; the file is damaged\n")
                          .arg(source));
    QVERIFY(!QFile::exists(bank));
}

void TestJetImport::checkListsUnreadablePictures_data()
{
    QTest::addColumn<bool>("unwrap");
    QTest::addColumn<bool>("onJet");
    QTest::addColumn<int>("status");
    // The last column is the expected exit status: 1 as soon as a picture is unreadable, 0 when
    // all can be read.
    QTest::newRow("the Jet file itself") << false << true << 1;
    QTest::newRow("imported as stored") << false << false << 1;
    QTest::newRow("imported unwrapped") << true << false << 0;
}

// Checks the same eight pictures in three places: in the Jet file directly, or in a bank imported
// first with or without unwrapping.
void TestJetImport::checkListsUnreadablePictures()
{
    QFETCH(bool, unwrap);
    QFETCH(bool, onJet);
    QFETCH(int, status);
    QTemporaryDir dir;
    QString bank = Fixture("nwind_jet3.mdb");
    if (!onJet) {
        bank = dir.filePath("bank.mdb");
        QStringList args = {"import", "--table", "Categories", Fixture("nwind_jet3.mdb"), bank};
        if (unwrap)
            args.insert(1, "--unwrap-ole-bitmaps");
        QCOMPARE(Admin(args).status, 0);
    }
    const Run run = Admin({"check", "--table", "Categories", "--field", "Picture", bank});
    QCOMPARE(run.status, status);
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Eight unreadable pictures give one line each plus the summary, 9 in all; with nothing to
    // report only the summary is left.
    QCOMPARE(lines.size(), status ? 9 : 1);
    if (status) {
        QCOMPARE(lines.first(), QStringLiteral("row 1: Bitmap image is not valid"));
        QVERIFY(lines.last().contains(QStringLiteral("8 unreadable")));
    } else {
        QVERIFY(lines.last().contains(QStringLiteral("8 pictures readable, 0 unreadable")));
    }
}

// Exports from an unwrapped bank and compares each PNG with the picture decoded from the bank,
// then repeats the export on the Jet file, where the pictures are still wrapped.
void TestJetImport::exportWritesReadablePicturesAsPng()
{
    QTemporaryDir dir;
    const QString bank = dir.filePath("bank.mdb");
    QCOMPARE(Admin({"import", "--unwrap-ole-bitmaps", "--table", "Employees", Fixture("nwind_jet3.mdb"), bank}).status, 0);
    // The folder is not created here; the export has to make it.
    const QString out = dir.filePath("png");
    const Run run = Admin({"export-pictures", "--table", "Employees", "--field", "Photo", bank, out});
    QVERIFY2(run.status == 0, qPrintable(run.err + run.out));
    const QStringList files = QDir(out).entryList({"*.png"}, QDir::Files);
    QCOMPARE(files.size(), 9);
    auto lite = Open(bank, "Employees");
    int photo = -1;
    for (int c = 0; c < lite->Columns().size(); ++c)
        if (lite->Columns()[c].name == QLatin1String("Photo"))
            photo = c;
    for (int r = 0; r < lite->RowCount(); ++r) {
        // File names count rows from 1 while the recordset counts from 0, so r = 0 belongs to
        // row-1.png.
        const QImage png(QDir(out).filePath(QStringLiteral("row-%1.png").arg(r + 1)));
        const QImage expected = LoadPictureFromField(lite->Value(r, photo).toByteArray())->ToImage();
        QCOMPARE(png.size(), expected.size());
        // Images of different formats do not compare equal even when they look the same, so both
        // are brought to RGB32 and the pixels decide.
        QCOMPARE(png.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));
    }

    // On the file as Access keeps it nothing is readable: all are reported.
    const Run jet = Admin({"export-pictures", "--table", "Employees", "--field", "Photo", Fixture("nwind_jet3.mdb"),
                           dir.filePath("png2")});
    // Writing no picture is a failure with status 1, though the tool still prints its summary on
    // standard output.
    QCOMPARE(jet.status, 1);
    QVERIFY(jet.out.contains(QStringLiteral("0 pictures written")));
    QVERIFY(jet.out.contains(QStringLiteral("9 not readable")));
}

// The files named here do not exist; the arguments must be refused before any of them is opened.
// Each list has to begin with a subcommand, because the test asks that subcommand for its help.
void TestJetImport::badUsageExitsWithTwo_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("import without source") << QStringList{"import"};
    QTest::newRow("import, unknown option") << QStringList{"import", "--frobnicate", "a.mdb"};
    QTest::newRow("import, bad code page") << QStringList{"import", "--codepage", "x", "a.mdb"};
    QTest::newRow("import, three operands") << QStringList{"import", "a", "b", "c"};
    QTest::newRow("check, two banks") << QStringList{"check", "a", "b"};
    QTest::newRow("export without folder") << QStringList{"export-pictures"};
}

void TestJetImport::badUsageExitsWithTwo()
{
    QFETCH(QStringList, args);
    const Run run = Admin(args);
    // Status 2 is kept apart from the 1 of a command that was understood but failed.
    QCOMPARE(run.status, 2);
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
    const Run help = Admin({args.first(), "--help"});
    QCOMPARE(help.status, 0);
    // Help goes to standard output and names the subcommand right after the program.
    QVERIFY(help.out.startsWith(QStringLiteral("Usage: quizbank-admin ") + args.first()));
}

// No widgets are used and the tool runs as a separate process, so a core application without a
// display is enough.
QTEST_GUILESS_MAIN(TestJetImport)
#include "tst_JetImport.moc"
