// A Jet file through the store's own components: TADOConnection picks the
// Jet provider by the file's content, TADOTable browses the snapshot, the
// picture field gives the bytes as stored, and every edit of a file that
// is not written is refused, the first time with the reason.

#include "TestSupport.h"

#include "base/Exception.h"
#include "store/ado/ADODB.h"
#include "store/dataset/DB.h"
#include "store/jet/OleBitmap.h"
#include "store/picture/Graphics.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString Fixture(const QString &name)
{
    return QStringLiteral(QB_TESTDATA_DIR "/mdb/") + name;
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString ConnectionStringFor(const QString &path)
{
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;Persist Security Info=False").arg(path);
}

// A Jet file's table wired as the window wires the bank's.
struct JetTable : qbtest::BankTable
{
    // Takes the fixture's bare file name, adds the test data folder and wraps the path in a
    // connection string, so a test names only the file and the table. The table isn't opened here;
    // each test calls Open itself.
    JetTable(const QString &file, const QString &tableName)
        : BankTable(ConnectionStringFor(Fixture(file)), tableName)
    {
    }
};

} // namespace

class TestJetTable : public QObject
{
    Q_OBJECT

private slots:
    void opensAndBrowsesAJetFile();
    void editsAreRefused_data();
    void editsAreRefused();
    void deleteIsRefusedAndKeepsTheRow();
    void pictureFieldGivesTheStoredBytes();
    void bracketedCyrillicTableNameReachesTheProvider();
};

void TestJetTable::opensAndBrowsesAJetFile()
{
    JetTable t("nwind_jet3.mdb", "Categories");
    t.table->Open();
    QVERIFY(t.table->Active());
    QCOMPARE(t.table->State(), dsBrowse);
    QCOMPARE(t.table->RecordCount(), 8);
    QVERIFY(!t.table->CanModify());
    // The field is asked for in lower case and must still be found, so lookup by name ignores
    // case.
    QCOMPARE(t.table->FieldByName("categoryname")->AsString(), QStringLiteral("Beverages"));
    QCOMPARE(t.table->FieldByName("CategoryID")->DataType(), ftAutoInc);
    QVERIFY(t.table->FieldByName("CategoryID")->ReadOnly());
    QCOMPARE(t.table->FieldByName("Description")->DataType(), ftMemo);
    QCOMPARE(t.table->FieldByName("Picture")->DataType(), ftBlob);
    t.table->Last();
    QCOMPARE(t.table->RecNo(), 8);
    QCOMPARE(t.table->FieldByName("CategoryName")->AsString(), QStringLiteral("Seafood"));
    // One step back from record 8 must land on record 7, which shows that Last leaves the cursor
    // on the last row and not past it.
    t.table->Prior();
    QCOMPARE(t.table->FieldByName("CategoryName")->AsString(), QStringLiteral("Produce"));
}

void TestJetTable::editsAreRefused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("tableName");
    QTest::addColumn<bool>("markedReadOnly");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("reason");
    const QString jet3 = QStringLiteral("is an Access 97 (Jet 3) file; only Access 2000 to 2003 (Jet 4) files can be written");
    QTest::newRow("Jet 3, Edit") << "nwind_jet3.mdb" << "Categories" << false << "Edit" << jet3;
    QTest::newRow("Jet 3, Insert") << "nwind_jet3.mdb" << "Categories" << false << "Insert" << jet3;
    QTest::newRow("Jet 3, Append") << "testV1997.mdb" << "Table1" << false << "Append" << jet3;
    QTest::newRow("ACE, Edit") << "longtext_V2016.accdb" << "Table1" << false << "Edit"
                               << "is an Access 2007 or later (ACE) file; only Access 2000 to 2003 (Jet 4) files can be written";
    QTest::newRow("Jet 4 marked read-only, Insert") << "testUnicodeCompV2003.mdb" << "Table" << true << "Insert"
                                                    << "is marked read-only";
    // A writable Jet 4 file whose table the writer does not keep: its own sentence.
    QTest::newRow("Jet 4 table without a primary key, Edit")
        << "DateTestDatabase_jet4.mdb" << "DateTest" << false << "Edit"
        << "!The table \"DateTest\" has no primary key, so its rows cannot be told apart.";
}

// The first edit refused says why the file is read-only; the ones after it
// say only that it is. The file is not changed.
void TestJetTable::editsAreRefused()
{
    QFETCH(QString, file);
    QFETCH(QString, tableName);
    QFETCH(bool, markedReadOnly);
    QFETCH(QString, operation);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    QVERIFY(QFile::copy(Fixture(file), path));
    QVERIFY(QFile::setPermissions(path, markedReadOnly ? QFile::ReadOwner | QFile::ReadGroup
                                                        : QFile::ReadOwner | QFile::WriteOwner));
    const QByteArray before = ReadAll(path);
    qbtest::BankTable t(ConnectionStringFor(path), tableName);
    t.table->Open();
    const int rows = t.table->RecordCount();
    if (rows > 1)
        t.table->Next();
    const int place = t.table->RecNo();
    const auto edit = [&] {
        if (operation == "Edit")
            t.table->Edit();
        else if (operation == "Insert")
            t.table->Insert();
        else
            t.table->Append();
    };
    // A reason marked "!" is the whole sentence; the others follow the file's name.
    const QString why = reason.startsWith(u'!') ? reason.mid(1) : QStringLiteral("The file '%1' %2").arg(path, reason);
    QCOMPARE(qbtest::ErrorOf(edit), QStringLiteral("ADOTable1: Cannot modify a read-only dataset. ") + why);
    QCOMPARE(t.table->State(), dsBrowse);
    QCOMPARE(qbtest::ErrorOf(edit), QStringLiteral("ADOTable1: Cannot modify a read-only dataset"));
    QCOMPARE(t.table->State(), dsBrowse);
    QCOMPARE(t.table->RecNo(), place);
    QCOMPARE(t.table->RecordCount(), rows);
    t.table->Close();
    QVERIFY(ReadAll(path) == before);
}

void TestJetTable::deleteIsRefusedAndKeepsTheRow()
{
    JetTable t("nwind_jet3.mdb", "Categories");
    t.table->Open();
    // The provider's refusal says why, the first time.
    QCOMPARE(qbtest::ErrorOf([&] { t.table->Delete(); }),
             QStringLiteral("Cannot update. Database or object is read-only. The file '%1' is an Access 97 (Jet 3) file; "
                            "only Access 2000 to 2003 (Jet 4) files can be written")
                 .arg(QFileInfo(Fixture("nwind_jet3.mdb")).absoluteFilePath()));
    QCOMPARE(qbtest::ErrorOf([&] { t.table->Delete(); }), QStringLiteral("Cannot update. Database or object is read-only"));
    // Once told, the data set's own refusal says no more.
    QCOMPARE(qbtest::ErrorOf([&] { t.table->Edit(); }), QStringLiteral("ADOTable1: Cannot modify a read-only dataset"));
    QCOMPARE(t.table->RecordCount(), 8);
    QCOMPARE(t.table->FieldByName("CategoryName")->AsString(), QStringLiteral("Beverages"));
}

void TestJetTable::pictureFieldGivesTheStoredBytes()
{
    JetTable t("nwind_jet3.mdb", "Categories");
    t.table->Open();
    const QByteArray bytes = t.table->FieldByName("Picture")->AsBytes();
    // Access's own OLE wrapping: the editor's reader refuses it as it is ...
    QCOMPARE(bytes.size(), 78 + 10648 + 20);
    QVERIFY_THROWS_EXCEPTION(EInvalidGraphic, LoadPictureFromField(bytes));
    // ... and reads the bitmap inside it.
    const OlePicture inside = UnwrapOleBitmap(bytes);
    QCOMPARE(inside.kind, OlePictureKind::WrappedBitmap);
    // The same reader that threw on the full bytes now gets only the unwrapped part.
    const std::unique_ptr<TBitmap> bitmap = LoadPictureFromField(inside.bitmap);
    QCOMPARE(bitmap->Width(), 172);
    QCOMPARE(bitmap->Height(), 120);
}

void TestJetTable::bracketedCyrillicTableNameReachesTheProvider()
{
    JetTable t("nwind_jet3.mdb", QString::fromUtf16(u"\u041E\u0434\u043D\u0430 \u0432\u0456\u0434\u043F\u043E\u0432\u0456\u0434\u044C"));
    try {
        t.table->Open();
        QFAIL("no error");
    } catch (const Exception &e) {
        // The name must come back in the error letter for letter, between single quotes and
        // without brackets. A lost Cyrillic character or a name cut at the space would fail here,
        // and the actual message is then printed.
        QVERIFY2(e.Message().contains(QString::fromUtf16(u"'\u041E\u0434\u043D\u0430 \u0432\u0456\u0434\u043F\u043E\u0432\u0456\u0434\u044C'")),
                 qPrintable(e.Message()));
    }
    // A failed Open must leave the table closed, not half open.
    QVERIFY(!t.table->Active());
}

QTEST_MAIN(TestJetTable)
#include "tst_JetTable.moc"
