// A Jet file through the store's own components: TADOConnection picks the
// Jet provider by the file's content, TADOTable browses the snapshot, the
// picture field gives the bytes as stored, and every edit is refused.

#include "TestSupport.h"

#include "base/Exception.h"
#include "store/ado/ADODB.h"
#include "store/dataset/DB.h"
#include "store/jet/OleBitmap.h"
#include "store/picture/Graphics.h"

#include <QFile>
#include <QTest>

namespace {

QString Fixture(const QString &name)
{
    return QStringLiteral(QB_TESTDATA_DIR "/mdb/") + name;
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
    QTest::addColumn<QString>("operation");
    QTest::newRow("Edit") << "Edit";
    QTest::newRow("Insert") << "Insert";
    QTest::newRow("Append") << "Append";
}

void TestJetTable::editsAreRefused()
{
    QFETCH(QString, operation);
    JetTable t("nwind_jet3.mdb", "Categories");
    t.table->Open();
    // Moving to record 2 first gives the later RecNo check its force: a refused Insert or Append
    // that had still moved the cursor, or gone back to the first row, would show up as a number
    // other than 2.
    t.table->Next();
    try {
        if (operation == "Edit")
            t.table->Edit();
        else if (operation == "Insert")
            t.table->Insert();
        else
            t.table->Append();
        // QFAIL marks the test failed and leaves the function, so the state checks below run only
        // after a refusal.
        QFAIL("no error");
    } catch (const EDatabaseError &e) {
        QCOMPARE(e.Message(), QStringLiteral("ADOTable1: Cannot modify a read-only dataset"));
    }
    QCOMPARE(t.table->State(), dsBrowse);
    QCOMPARE(t.table->RecNo(), 2);
    QCOMPARE(t.table->RecordCount(), 8);
}

void TestJetTable::deleteIsRefusedAndKeepsTheRow()
{
    JetTable t("nwind_jet3.mdb", "Categories");
    t.table->Open();
    // The macro also accepts classes derived from Exception, so this fixes only that Delete
    // throws, not its exact type or text. The two checks after it show that the row count is still
    // 8 and the cursor still on the first row.
    QVERIFY_THROWS_EXCEPTION(Exception, t.table->Delete());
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
