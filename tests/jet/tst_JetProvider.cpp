// The Jet provider over the real sample files: text exact in every script,
// long memos and multi-page OLE values whole, the Jet 3 code page, the login
// and database password, column kinds, read-only rows, and damaged copies
// that must fail cleanly within the time limit.

#include "base/Exception.h"
#include "store/jet/JetAnswer.h"
#include "store/jet/JetHeader.h"
#include "store/jet/JetProtocol.h"
#include "store/jet/JetProvider.h"
#include "store/jet/JetSource.h"
#include "store/jet/JetWriteAccess.h"
#include "store/jet/OleBitmap.h"

#include "SharedMemoJet.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

QString Fixture(const QString &name)
{
    return QStringLiteral(QB_TESTDATA_DIR "/mdb/") + name;
}

// A file that can't be opened comes back as an empty array, just like an empty file. Tests that
// patch or compare bytes therefore check a size or a found offset before relying on the content.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// A short write counts as failure. The QFile closes when the function returns, so the bytes have
// left Qt's buffer before the caller opens the same path through the provider.
bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Without arguments both strings are null. The login rows for an empty user expect that to open a
// file that has no password, which is why most tests can call it bare.
DbConnectRequest Login(const QString &user = QString(), const QString &password = QString())
{
    DbConnectRequest r;
    r.userName = user;
    r.password = password;
    return r;
}

// The match is exact and case-sensitive, unlike the provider's table lookup, so finding a column
// here also proves that its name was decoded letter for letter. The result is -1 when there is no
// such column.
int ColumnIndex(IDbRecordset &rs, const QString &name)
{
    for (int i = 0; i < rs.Columns().size(); ++i)
        if (rs.Columns().at(i).name == name)
            return i;
    return -1;
}

// Reads every value of every row, long data included.
void ReadEverything(IDbRecordset &rs)
{
    for (int r = 0; r < rs.RowCount(); ++r)
        for (int c = 0; c < rs.Columns().size(); ++c)
            (void)rs.Value(r, c);
}

// A dump answer of the reader: `columns` long-integer columns and `rows`
// rows of nulls only, the cheapest cells an answer can carry.
QByteArray NullRowsAnswer(quint32 columns, quint32 rows)
{
    // The answer is built by hand in the reader's own layout: magic, version, column block, row
    // blocks, end block. Its order has to follow what JetTableReader parses, so a change to the
    // protocol has to be made here too.
    QByteArray a(JetProtocol::kMagic, 4);
    a.append(char(JetProtocol::kVersion));
    // Numbers go in as four little-endian bytes whatever the host's byte order: 250 becomes FA 00
    // 00 00.
    const auto u32 = [&a](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        a.append(b, 4);
    };
    // The column block is a tag and the count, then for each column the name's length, the name,
    // the type, the size and three zero bytes. With more than ten columns the names grow from two
    // bytes to three, so the length is taken from the name itself.
    a.append(JetProtocol::TagColumns);
    u32(columns);
    for (quint32 i = 0; i < columns; ++i) {
        const QByteArray name = "c" + QByteArray::number(i);
        u32(quint32(name.size()));
        a.append(name);
        u32(JetProtocol::TypeLongInt);
        u32(4);
        a.append(3, '\0'); // flags, precision, scale
    }
    for (quint32 r = 0; r < rows; ++r) {
        a.append(JetProtocol::TagRow);
        // A row is its tag and one byte per column, so 4000 rows of 250 columns take 4000 * 251 =
        // 1,004,000 bytes but stand for a million cells. The cast selects the append overload that
        // repeats a character.
        a.append(qsizetype(columns), char(JetProtocol::CellNull));
    }
    // The end tag carries the number of rows written, so the answer agrees with itself and its
    // cell count is what can be objected to.
    a.append(JetProtocol::TagEnd);
    u32(rows);
    return a;
}

// Handed to the provider as its time limit and also used to check the measured time. Where the
// tests add 3000 ms, that is slack for a run that stops at the limit and still has to report it.
constexpr int kDamageLimitMs = 8000;

} // namespace

// Qt Test runs the private slots in the order declared here. A slot whose name ends in _data fills
// a table first, and its partner then runs once per row with QFETCH picking the values by column
// name, so the names in both must agree. Tests that alter a file work on a copy in a temporary
// directory, which leaves the fixtures as they are for the other tests.
class TestJetProvider : public QObject
{
    Q_OBJECT

private slots:
    void unicodeTextIsExact_data();
    void unicodeTextIsExact();
    void textOutsideBasicPlaneSurvives();
    void longMemosAreWhole_data();
    void longMemosAreWhole();
    void multiPageOleValueIsByteForByte_data();
    void multiPageOleValueIsByteForByte();
    void jet3CodePageOverridesTheHeader_data();
    void jet3CodePageOverridesTheHeader();
    void nonAsciiNamesAreFoundWhateverTheirCase_data();
    void nonAsciiNamesAreFoundWhateverTheirCase();
    void missingTableIsReported();
    void columnKindsFollowTheFile();
    void valuesOfOtherKinds();
    void login_data();
    void login();
    void databasePasswordIsReadFromTheHeader();
    void rowsAreReadOnly();
    void readOnlyFilesSayWhyOnce_data();
    void readOnlyFilesSayWhyOnce();
    void encryptedFileIsToldFromItsHeader();
    void picturesReadOnDemandMatchPicturesReadAtOpen();
    void picturesOfAChangedFileAreRefused();
    void picturesOfTheFirstRowsComeWithTheRows();
    void notJetFilesAreRefusedBeforeReading_data();
    void notJetFilesAreRefusedBeforeReading();
    void damagedCopiesFailCleanly_data();
    void damagedCopiesFailCleanly();
    void loopingLongValueChainIsReportedAsDamaged();
    void unknownCodePageIsReportedCleanly();
    void rowsSharingOneLongMemo_data();
    void rowsSharingOneLongMemo();
    void nullCellsBeyondTheCellLimitAreRefused_data();
    void nullCellsBeyondTheCellLimitAreRefused();
    void zeroedDataPageNeverShortensATableSilently();
    void overwrittenBytesNeverHangOrCrash();
    void accessOleWrapperYieldsItsBitmap();
    void plainAndForeignContentIsNotUnwrapped();
};

void TestJetProvider::unicodeTextIsExact_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("expected");
    QString all;
    // Starts at 1, so U+0000 is left out and the string has 255 characters, exactly the defined
    // size that columnKindsFollowTheFile expects of this column.
    for (char16_t u = 1; u <= 0xff; ++u)
        all.append(QChar(u));
    QTest::newRow("ascii") << 1 << QStringLiteral("only ascii chars");
    QTest::newRow("finnish") << 2 << QString::fromUtf16(u"\u00E4\u00E4kk\u00F6si\u00E4");
    QTest::newRow("cyrillic") << 3 << QString::fromUtf16(u"\u041C\u0438\u0440");
    QTest::newRow("polytonic greek")
        << 4
        << QString::fromUtf16(u"\u03F0\u03B1\u1F76 \u03C4\u1F79\u03C4' \u1F10\u03B3\u1F7C \u039A\u1F7B\u03F0\u03BB\u03C9\u03C0\u03B1");
    QTest::newRow("japanese") << 5 << QString::fromUtf16(u"\u6F22\u5B57\u4EEE\u540D\u4EA4\u3058\u308A\u6587");
    QTest::newRow("control characters") << 6 << QString::fromUtf16(u"3L9\u001D52\u0002_AB(\u00A5\u0005!!V");
    QTest::newRow("umlaut") << 7 << QString::fromUtf16(u"\u00FCmlaut");
    QTest::newRow("every code point to U+00FF") << 8 << all;
}

void TestJetProvider::unicodeTextIsExact()
{
    QFETCH(int, id);
    QFETCH(QString, expected);
    auto conn = JetConnect(Fixture("testUnicodeCompV2003.mdb"), Login());
    // The bracketed form of the name has to open the same table as the plain "Table" that other
    // tests use.
    auto rs = conn->OpenTable(QStringLiteral("[Table]"));
    QCOMPARE(rs->RowCount(), 8);
    const int idCol = ColumnIndex(*rs, "ID");
    const int textCol = ColumnIndex(*rs, "Unicode");
    QVERIFY(idCol >= 0 && textCol >= 0);
    // The row is found by its ID, not its position, so the test does not depend on the order in
    // which rows come out of the file.
    for (int r = 0; r < rs->RowCount(); ++r) {
        if (rs->Value(r, idCol).toLongLong() == id) {
            QCOMPARE(rs->Value(r, textCol).toString(), expected);
            return;
        }
    }
    QFAIL("row not found");
}

void TestJetProvider::textOutsideBasicPlaneSurvives()
{
    // A copy whose first text ("only ascii chars", stored compressed in 18
    // bytes) is replaced by 18 bytes of plain UTF-16 with a surrogate pair.
    QTemporaryDir dir;
    QByteArray bytes = ReadAll(Fixture("testUnicodeCompV2003.mdb"));
    // Two marker bytes and 16 one-byte characters make the 18 bytes searched for. If the fixture
    // stored the text another way, the search would give -1 and the next check would stop the
    // test.
    const QByteArray stored = QByteArray("\xff\xfe", 2) + "only ascii chars";
    const qsizetype at = bytes.indexOf(stored);
    QVERIFY(at > 0);
    // The emoji takes two UTF-16 units and the seven letters one each: 9 units, 18 bytes. The
    // equal length matters, because a longer or shorter text would shift what follows it in the
    // page. The new bytes do not begin with the FF FE marker, so they are read as plain UTF-16.
    const QString replacement = QString::fromUtf16(u"\U0001F600abcdefg");
    const QByteArray utf16(reinterpret_cast<const char *>(replacement.utf16()), replacement.size() * 2);
    QCOMPARE(utf16.size(), stored.size());
    bytes.replace(at, stored.size(), utf16);
    const QString path = dir.filePath("astral.mdb");
    QVERIFY(WriteAll(path, bytes));

    // No handle to the connection is kept, so the recordset has to go on working by itself after
    // this statement. Most tests open their tables this way.
    auto rs = JetConnect(path, Login())->OpenTable("Table");
    QCOMPARE(rs->Value(0, ColumnIndex(*rs, "Unicode")).toString(), replacement);
}

void TestJetProvider::longMemosAreWhole_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("begins");
    QTest::newRow("348 characters, Jet 4") << "test2V2000.mdb" << "MSP_PROJECTS" << "PROJ_PROP_AUTHOR" << 348
                                           << "Jon Iles this is a a vawesrasoih";
    QTest::newRow("348 characters, Jet 3") << "test2V1997.mdb" << "MSP_PROJECTS" << "PROJ_PROP_AUTHOR" << 348
                                           << "Jon Iles this is a a vawesrasoih";
    QTest::newRow("5000 characters over several pages") << "longtext_V2016.accdb" << "Table1" << "LongText" << 5000
                                                        << "Lorem ipsum";
}

void TestJetProvider::longMemosAreWhole()
{
    QFETCH(QString, file);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(int, length);
    QFETCH(QString, begins);
    auto rs = JetConnect(Fixture(file), Login())->OpenTable(table);
    QCOMPARE(rs->RowCount(), 1);
    const int c = ColumnIndex(*rs, column);
    QVERIFY(c >= 0);
    // Long text has its own kind. If it were reported as VarWChar, the column would look like a
    // short text with a size limit.
    QCOMPARE(rs->Columns().at(c).adoType, int(AdoType::LongVarWChar));
    const QString text = rs->Value(0, c).toString();
    QCOMPARE(text.size(), length);
    QVERIFY(text.startsWith(begins));
}

void TestJetProvider::multiPageOleValueIsByteForByte_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("atOpen");
    QTest::newRow("Jet 4, read on demand") << "test2V2000.mdb" << false;
    QTest::newRow("Jet 4, read at open") << "test2V2000.mdb" << true;
    QTest::newRow("Jet 3, read on demand") << "test2V1997.mdb" << false;
}

void TestJetProvider::multiPageOleValueIsByteForByte()
{
    QFETCH(QString, file);
    QFETCH(bool, atOpen);
    JetOptions options;
    options.readLongBinaryAtOpen = atOpen;
    // Zero switches off the loading of the first rows' values at open. Without it the "on demand"
    // rows of this test would find the value already in memory and the later read would go
    // untested.
    options.longBinaryRowsAtOpen = 0;
    auto rs = JetConnect(Fixture(file), Login(), options)->OpenTable("MSP_PROJECTS");
    const int c = ColumnIndex(*rs, "RESERVED_BINARY_DATA");
    QVERIFY(c >= 0);
    QCOMPARE(rs->Columns().at(c).adoType, int(AdoType::LongVarBinary));
    // The value must be known to be present before its bytes are asked for, also when it has not
    // been read yet.
    QVERIFY(!rs->IsNull(0, c));
    const QByteArray expected = ReadAll(Fixture("test2BinData.dat"));
    // Guards the reference itself, since an unreadable file would come back empty. The size also
    // shows that the value can't lie in one page: 22970 bytes need at least 6 pages of 4096 bytes,
    // or 12 of 2048.
    QCOMPARE(expected.size(), 22970);
    const QByteArray value = rs->Value(0, c).toByteArray();
    QCOMPARE(value.size(), expected.size());
    QVERIFY(value == expected);
    // Further values of the same row.
    QCOMPARE(rs->Value(0, ColumnIndex(*rs, "PROJ_PROP_COMPANY")).toString(), QStringLiteral("T"));
    QCOMPARE(rs->Value(0, ColumnIndex(*rs, "PROJ_INFO_CAL_NAME")).toString(), QStringLiteral("Standard"));
    QCOMPARE(rs->Value(0, ColumnIndex(*rs, "PROJ_PROP_TITLE")).toString(), QStringLiteral("Project1"));
}

void TestJetProvider::jet3CodePageOverridesTheHeader_data()
{
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QString>("expected");
    // Code page 0 leaves the choice to the file's header. Under 1252 the four bytes B1 E0 C2 EB
    // are four separate letters, after the ASCII "GBK" that is the same in all three rows.
    QTest::newRow("the header's 1252") << 0 << QString::fromUtf16(u"GBK\u00B1\u00E0\u00C2\u00EB");
    // Under 936 the same bytes pair up, B1 E0 and C2 EB, so four bytes give two characters. This
    // shows that the option replaces the header's code page in the decoding itself.
    QTest::newRow("GBK given") << 936 << QString::fromUtf16(u"GBK\u7F16\u7801");
    // The same bytes (B1 E0 C2 EB) read as Cyrillic Windows text.
    QTest::newRow("1251 given") << 1251 << QString::fromUtf16(u"GBK\u00B1\u0430\u0412\u043B");
}

void TestJetProvider::jet3CodePageOverridesTheHeader()
{
    QFETCH(int, codePage);
    QFETCH(QString, expected);
    JetOptions options;
    options.codePage = codePage;
    auto rs = JetConnect(Fixture("charsetGBK_jet3.mdb"), Login(), options)->OpenTable("table1");
    QCOMPARE(rs->RowCount(), 1);
    QCOMPARE(rs->Value(0, ColumnIndex(*rs, "field1")).toString(), expected);
}

void TestJetProvider::nonAsciiNamesAreFoundWhateverTheirCase_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("rows");
    QTest::newRow("exact") << "nwind_jet3.mdb" << QString::fromUtf16(u"Ums\u00E4tze") << 830;
    QTest::newRow("upper case, non-ASCII letter too") << "nwind_jet3.mdb" << QString::fromUtf16(u"UMS\u00C4TZE") << 830;
    QTest::newRow("bracketed, lower case") << "nwind_jet3.mdb" << QStringLiteral("[order details]") << 2155;
    // A table without rows has to open and give 0, not an error.
    QTest::newRow("Jet 4, other case") << "noRoman_jet4.mdb" << QStringLiteral("T_NOROMAN") << 0;
}

void TestJetProvider::nonAsciiNamesAreFoundWhateverTheirCase()
{
    QFETCH(QString, file);
    QFETCH(QString, table);
    QFETCH(int, rows);
    auto rs = JetConnect(Fixture(file), Login())->OpenTable(table);
    QCOMPARE(rs->RowCount(), rows);
    // The column name mixes superscripts, fractions, the euro sign and accented letters. As
    // ColumnIndex compares exactly, one wrongly decoded character makes it return -1.
    if (file == "noRoman_jet4.mdb")
        QVERIFY(ColumnIndex(*rs, QString::fromUtf16(u"q3\u00B9\u00B2\u00B3\u00BC\u00BD\u00BE\u00DF\u20AC\u00D0\u00D7\u00DD\u00DE\u00F0\u00FD\u00FE\u00E4\u00FC\u00F6\u00DF"))
                >= 0);
}

void TestJetProvider::missingTableIsReported()
{
    auto conn = JetConnect(Fixture("nwind_jet3.mdb"), Login());
    // QFAIL records the failure and returns from the slot; it does not throw, so it can't be
    // mistaken for the expected error. The other tests of this shape rely on the same.
    try {
        conn->OpenTable(QString::fromUtf16(u"[\u041E\u0434\u043D\u0430 \u0432\u0456\u0434\u043F\u043E\u0432\u0456\u0434\u044C]"));
        QFAIL("no error");
    } catch (const EOleException &e) {
        // The table was asked for in brackets, but the message has to name it in quotes without
        // them and with its Cyrillic letters intact.
        QVERIFY2(e.Message().contains(QString::fromUtf16(u"'\u041E\u0434\u043D\u0430 \u0432\u0456\u0434\u043F\u043E\u0432\u0456\u0434\u044C'")),
                 qPrintable(e.Message()));
    }
    const QStringList names = JetTableNames(Fixture("nwind_jet3.mdb"), Login());
    QVERIFY(names.contains("Categories"));
    QVERIFY(names.contains(QString::fromUtf16(u"Ums\u00E4tze")));
    // System tables are in the file's catalogue but must not be offered in the list of names.
    QVERIFY(!names.contains("MSysObjects"));
}

void TestJetProvider::columnKindsFollowTheFile()
{
    auto rs = JetConnect(Fixture("nwind_jet3.mdb"), Login())->OpenTable("Categories");
    // A reference into the recordset, valid only while rs is alive.
    const QVector<DbColumnInfo> &cols = rs->Columns();
    QCOMPARE(cols.size(), 4);
    QCOMPARE(cols[0].name, QStringLiteral("CategoryID"));
    QCOMPARE(cols[0].adoType, int(AdoType::Integer));
    // An autonumber is an ordinary Integer column told apart by its flags: the file assigns the
    // value, so the column is marked as not updatable.
    QVERIFY(cols[0].autoIncrement);
    QVERIFY(!cols[0].updatable);
    QCOMPARE(cols[1].adoType, int(AdoType::VarWChar));
    QCOMPARE(cols[1].definedSize, 15);
    QCOMPARE(cols[2].adoType, int(AdoType::LongVarWChar));
    QCOMPARE(cols[3].adoType, int(AdoType::LongVarBinary));
    // A Jet 3 file can't be written, so updates are denied, while bookmarks, which only need
    // stable rows, are still offered.
    QVERIFY(!rs->SupportsUpdates());
    QVERIFY(rs->SupportsBookmarks());

    // Jet 4 states text sizes in bytes; the column says characters.
    auto unicode = JetConnect(Fixture("testUnicodeCompV2003.mdb"), Login())->OpenTable("Table");
    QCOMPARE(unicode->Columns().at(1).adoType, int(AdoType::VarWChar));
    // 255 characters are 510 bytes in the file. Passing the stored number on unchanged would
    // double the size shown here.
    QCOMPARE(unicode->Columns().at(1).definedSize, 255);
}

void TestJetProvider::valuesOfOtherKinds()
{
    // testV1997 Table1: TEXT, TEXT, BYTE, INT, LONGINT, DOUBLE, DATETIME,
    // MONEY, BOOL; the second row holds values in each.
    auto rs = JetConnect(Fixture("testV1997.mdb"), Login())->OpenTable("Table1");
    QCOMPARE(rs->RowCount(), 2);
    const QVector<DbColumnInfo> &cols = rs->Columns();
    QCOMPARE(cols[2].adoType, int(AdoType::UnsignedTinyInt));
    QCOMPARE(cols[3].adoType, int(AdoType::SmallInt));
    QCOMPARE(cols[4].adoType, int(AdoType::Integer));
    QCOMPARE(cols[5].adoType, int(AdoType::Double));
    QCOMPARE(cols[6].adoType, int(AdoType::Date));
    QCOMPARE(cols[7].adoType, int(AdoType::Currency));
    QCOMPARE(cols[8].adoType, int(AdoType::Boolean));
    QCOMPARE(rs->Value(1, 0).toString(), QStringLiteral("abcdefg"));
    QCOMPARE(rs->Value(1, 1).toString(), QStringLiteral("hijklmnop"));
    QCOMPARE(rs->Value(1, 2).toLongLong(), 2);
    QCOMPARE(rs->Value(1, 3).toLongLong(), 222);
    QCOMPARE(rs->Value(1, 4).toLongLong(), 333333333);
    QCOMPARE(rs->Value(1, 5).toDouble(), 444.555);
    // The expected value is in UTC, so a date returned in local time would name a different
    // instant, and fail, on a machine in another time zone.
    QCOMPARE(rs->Value(1, 6).toDateTime(), QDateTime(QDate(1974, 9, 21), QTime(0, 0), Qt::UTC));
    QCOMPARE(rs->Value(1, 7).toDouble(), 3.5);
    QCOMPARE(rs->Value(1, 8).toBool(), true);
    QCOMPARE(rs->Value(0, 8).toBool(), false);
    QVERIFY(!rs->IsNull(0, 8)); // a boolean is never null

    // Dates before 1900 and in year 9999 are kept (the time of day of a
    // day before 1899-12-30 counts forward from its midnight).
    auto dates = JetConnect(Fixture("DateTestDatabase_jet4.mdb"), Login())->OpenTable("DateTest");
    QCOMPARE(dates->RowCount(), 6);
    const int dt = ColumnIndex(*dates, "DateTimeCol");
    // The row positions 1, 2 and 5 depend on the order of the rows in the fixture.
    QCOMPARE(dates->Value(1, dt).toDateTime().date().year(), 9999);
    QVERIFY(dates->Value(2, dt).toDateTime().date().year() < 1900);
    // The line break inside the text must stay CR LF and not be turned into a single line feed.
    QCOMPARE(dates->Value(5, ColumnIndex(*dates, "LongTextCol")).toString(), QStringLiteral("New line\r\nin field"));
}

// The rows fix three rules: the user name ignores case, the database password does not, and a
// wrong user gives the account message even when the database password is right.
void TestJetProvider::login_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("error"); // empty: opens
    QTest::newRow("empty user") << "nwind_jet3.mdb" << "" << "" << "";
    QTest::newRow("Admin") << "nwind_jet3.mdb" << "Admin" << "" << "";
    QTest::newRow("admin in other case") << "nwind_jet3.mdb" << "aDMIN" << "" << "";
    QTest::newRow("other user") << "nwind_jet3.mdb" << "teacher" << "" << "Not a valid account name or password";
    // A password given for a file that has none is refused and not ignored, and with the account
    // message, since there is no database password it could fail to match.
    QTest::newRow("a password where there is none") << "nwind_jet3.mdb" << "Admin" << "x"
                                                    << "Not a valid account name or password";
    QTest::newRow("database password right") << "V2000_with-password.mdb" << "Admin" << "password" << "";
    QTest::newRow("database password, empty user") << "V2000_with-password.mdb" << "" << "password" << "";
    QTest::newRow("database password wrong") << "V2000_with-password.mdb" << "Admin" << "Password"
                                             << "Not a valid password";
    QTest::newRow("database password missing") << "V2000_with-password.mdb" << "Admin" << ""
                                               << "Not a valid password";
    QTest::newRow("database password, other user") << "V2000_with-password.mdb" << "guest" << "password"
                                                   << "Not a valid account name or password";
}

void TestJetProvider::login()
{
    QFETCH(QString, file);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, error);
    try {
        auto conn = JetConnect(Fixture(file), Login(user, password));
        // A wrong login has to be refused by JetConnect itself. If the connection opens although
        // an error was expected, the test fails here, before a table is tried.
        QVERIFY2(error.isEmpty(), "opened though it should not");
        auto rs = conn->OpenTable(file.startsWith("V2000") ? "Table1" : "Shippers");
        QVERIFY(rs->RowCount() > 0);
        // The file's name decides both the table to open and the checks on its rows, so a new file
        // in the data table needs a branch here or a Shippers table with rows.
        if (file.startsWith("V2000")) {
            QCOMPARE(rs->RowCount(), 3);
            QCOMPARE(rs->Value(0, ColumnIndex(*rs, "Data")).toString(), QStringLiteral("One"));
            QCOMPARE(rs->Value(2, ColumnIndex(*rs, "Data")).toString(), QStringLiteral("Three"));
        }
    } catch (const EOleException &e) {
        // Reached for an error from connecting or from opening the table. With an empty expected
        // error the message is printed as the reason of the failure.
        QVERIFY2(!error.isEmpty(), qPrintable(e.Message()));
        QCOMPARE(e.Message(), error);
    }
}

void TestJetProvider::databasePasswordIsReadFromTheHeader()
{
    const QString path = Fixture("V2000_with-password.mdb");
    const QByteArray bytes = ReadAll(path);
    // The header reader is given the first 4096 bytes and the length of the whole file. The length
    // is passed separately because it can't be told from the bytes given.
    const JetFileHeader withPassword = JetReadHeader(bytes.left(4096), bytes.size(), path);
    QCOMPARE(withPassword.version, 1);
    QCOMPARE(withPassword.pageSize, 4096);
    QVERIFY(withPassword.hasPassword);
    // Having a password and being able to read it are two separate facts, so both are checked
    // before the text itself.
    QVERIFY(withPassword.passwordReadable);
    QCOMPARE(withPassword.password, QStringLiteral("password"));

    const QByteArray jet3 = ReadAll(Fixture("nwind_jet3.mdb"));
    // The first 4096 bytes are two pages of a Jet 3 file. The reader has to find the 2048-byte
    // page size from the content, not from how much it was given.
    const JetFileHeader none = JetReadHeader(jet3.left(4096), jet3.size(), "nwind");
    QCOMPARE(none.version, 0);
    QCOMPARE(none.pageSize, 2048);
    QVERIFY(!none.hasPassword);
}

void TestJetProvider::rowsAreReadOnly()
{
    auto rs = JetConnect(Fixture("nwind_jet3.mdb"), Login())->OpenTable("Shippers");
    const int before = rs->RowCount();
    QVERIFY(before > 0);
    const QVariant name = rs->Value(0, 1);
    // The list holds pairs of column index and new value. Each of the three write calls has to
    // throw, and the checks below show that a refused call leaves the rows in memory as they were.
    QVERIFY_THROWS_EXCEPTION(EOleException, rs->UpdateRow(0, {{1, QVariant(QStringLiteral("x"))}}));
    QVERIFY_THROWS_EXCEPTION(EOleException, rs->InsertRow(0, {{1, QVariant(QStringLiteral("x"))}}));
    QVERIFY_THROWS_EXCEPTION(EOleException, rs->DeleteRow(0));
    QCOMPARE(rs->RowCount(), before);
    QCOMPARE(rs->Value(0, 1), name);
}

void TestJetProvider::readOnlyFilesSayWhyOnce_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("markedReadOnly");
    QTest::addColumn<QString>("reason");
    QTest::newRow("Jet 3") << "testV1997.mdb" << "Table1" << "" << false
                           << "is an Access 97 (Jet 3) file; only Access 2000 to 2003 (Jet 4) files can be written";
    QTest::newRow("ACE") << "longtext_V2016.accdb" << "Table1" << "" << false
                         << "is an Access 2007 or later (ACE) file; only Access 2000 to 2003 (Jet 4) files can be written";
    QTest::newRow("database password") << "V2000_with-password.mdb" << "Table1" << "password" << false
                                       << "has a database password; a file with one can only be read";
    // The same fixture is found writable in encryptedFileIsToldFromItsHeader, so here the file's
    // permissions alone make it read-only.
    QTest::newRow("Jet 4 marked read-only") << "testUnicodeCompV2003.mdb" << "Table" << "" << true << "is marked read-only";
}

// A write refused says why the file is read-only the first time, and no
// more after that; the data set asks the same once.
void TestJetProvider::readOnlyFilesSayWhyOnce()
{
    QFETCH(QString, file);
    QFETCH(QString, table);
    QFETCH(QString, password);
    QFETCH(bool, markedReadOnly);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    QVERIFY(QFile::copy(Fixture(file), path));
    // Set in both cases, so that permissions copied along from the fixture can't decide the
    // outcome. A copy that is read-only by accident could give another reason than the one
    // expected.
    QVERIFY(QFile::setPermissions(path, markedReadOnly ? QFile::ReadOwner : QFile::ReadOwner | QFile::WriteOwner));
    const QByteArray before = ReadAll(path);
    auto rs = JetConnect(path, Login(QString(), password))->OpenTable(table);
    QVERIFY(!rs->SupportsUpdates());
    const QString readOnly = QStringLiteral("Cannot update. Database or object is read-only");
    const auto error = qbtest::ErrorOf;
    // The first refused write joins the general message and the reason. The arg call with three
    // strings fills them in one pass, so a percent sign in the path is not taken for a place
    // marker.
    QCOMPARE(error([&] { rs->DeleteRow(0); }), QStringLiteral("%1. The file '%2' %3").arg(readOnly, path, reason));
    // The second write gives the general message alone, and that message even though no values are
    // passed: the refusal comes before any complaint about an empty row.
    QCOMPARE(error([&] { rs->InsertRow(0, {}); }), readOnly);
    // The failed delete has already used up the reason. Both ways of learning it share one "told"
    // state, so the user does not see it twice.
    QCOMPARE(rs->ReadOnlyReason(), QString());

    // A newly opened recordset has its reason to tell again. This time it is fetched first, so the
    // write that follows must give the short message.
    auto again = JetConnect(path, Login(QString(), password))->OpenTable(table);
    QCOMPARE(again->ReadOnlyReason(), QStringLiteral("The file '%1' %2").arg(path, reason));
    QCOMPARE(again->ReadOnlyReason(), QString());
    QCOMPARE(error([&] { again->UpdateRow(0, {{1, QVariant(QStringLiteral("x"))}}); }), readOnly);
    // The refused writes must not have touched the file, down to the byte.
    QVERIFY(ReadAll(path) == before);
}

// The key a file's pages are encoded with is in its header: a file whose
// key is not zero is encrypted, and is not written.
void TestJetProvider::encryptedFileIsToldFromItsHeader()
{
    QByteArray bytes = ReadAll(Fixture("testUnicodeCompV2003.mdb"));
    QTemporaryDir dir;
    JetSource source;
    source.path = dir.filePath("copy.mdb");
    QVERIFY(WriteAll(source.path, bytes));
    // Only the path and the header are filled in, so those are what the decision on write access
    // has to go by here.
    source.header = JetReadHeader(bytes.left(4096), bytes.size(), source.path);
    QVERIFY(!source.header.encrypted);
    QVERIFY(JetDecideWriteAccess(source).writable);
    // The header is masked by XOR: a bit flipped in the file is flipped in
    // the key.
    bytes[0x3e] = char(bytes[0x3e] ^ 0x01);
    source.header = JetReadHeader(bytes.left(4096), bytes.size(), source.path);
    QVERIFY(source.header.encrypted);
    const JetWriteAccess access = JetDecideWriteAccess(source);
    QVERIFY(!access.writable);
    QCOMPARE(access.readOnlyReason, QStringLiteral("The file '%1' is encrypted; an encrypted file can only be read").arg(source.path));
}

void TestJetProvider::picturesReadOnDemandMatchPicturesReadAtOpen()
{
    // The eager recordset is the reference: its pictures are read with the rows. The lazy one,
    // with no rows loaded ahead, has to give the same null flags and bytes.
    JetOptions atOpen;
    atOpen.readLongBinaryAtOpen = true;
    auto eager = JetConnect(Fixture("nwind_jet3.mdb"), Login(), atOpen)->OpenTable("Employees");
    JetOptions onDemand;
    onDemand.longBinaryRowsAtOpen = 0;
    auto lazy = JetConnect(Fixture("nwind_jet3.mdb"), Login(), onDemand)->OpenTable("Employees");
    QCOMPARE(lazy->RowCount(), 9);
    const int photo = ColumnIndex(*lazy, "Photo");
    QVERIFY(photo >= 0);
    // From the last row backwards, so each value is read by a run of its own
    // as well as with a batch.
    for (int r = lazy->RowCount() - 1; r >= 0; --r) {
        QCOMPARE(lazy->IsNull(r, photo), eager->IsNull(r, photo));
        const QByteArray a = lazy->Value(r, photo).toByteArray();
        QVERIFY(a == eager->Value(r, photo).toByteArray());
        // Asking again must give the same bytes, whether they were kept from the first read or
        // fetched anew.
        QVERIFY(lazy->Value(r, photo).toByteArray() == a);
    }
}

void TestJetProvider::picturesOfAChangedFileAreRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("copy.mdb");
    QVERIFY(QFile::copy(Fixture("nwind_jet3.mdb"), path));
    JetOptions onDemand;
    onDemand.longBinaryRowsAtOpen = 0;
    auto rs = JetConnect(path, Login(), onDemand)->OpenTable("Categories");
    // Shows that there is a picture to fetch, and that asking whether it is null works before its
    // bytes are read.
    QVERIFY(!rs->IsNull(0, 3));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        // One full Jet 3 page is added, so the length is still a multiple of the page size and the
        // file would pass as well formed. The refusal has to come from noticing the change since
        // the table was opened.
        f.write(QByteArray(2048, '\0'));
    }
    QVERIFY_THROWS_EXCEPTION(EOleException, rs->Value(0, 3));
    // Values that came with the rows stay readable; the change costs only what was still to be
    // fetched.
    QCOMPARE(rs->Value(0, 1).toString(), QStringLiteral("Beverages"));
}

void TestJetProvider::picturesOfTheFirstRowsComeWithTheRows()
{
    // With the default options the first rows' pictures need no further
    // read: they are there even after the file has gone.
    QTemporaryDir dir;
    const QString path = dir.filePath("copy.mdb");
    QVERIFY(QFile::copy(Fixture("nwind_jet3.mdb"), path));
    auto rs = JetConnect(path, Login())->OpenTable("Employees");
    // Removing the file leaves nothing to read from, so a picture that was not loaded at open
    // would fail below. It also needs the provider to have let go of the file on systems that
    // refuse to delete an open one.
    QVERIFY(QFile::remove(path));
    const int photo = ColumnIndex(*rs, "Photo");
    for (int r = 0; r < rs->RowCount(); ++r)
        QVERIFY(rs->Value(r, photo).toByteArray().size() > 20000);
}

void TestJetProvider::notJetFilesAreRefusedBeforeReading_data()
{
    QTest::addColumn<QByteArray>("content");
    QByteArray jet = ReadAll(Fixture("nwind_jet3.mdb"));
    // The explicit length keeps the closing zero byte, giving 16 bytes. With the 4080 zeros added
    // the content is 4096 bytes, a whole page, so it is the signature that gives it away and not
    // the length.
    QByteArray sqlite("SQLite format 3\0", 16);
    sqlite.append(QByteArray(4080, '\0'));
    QTest::newRow("sqlite") << sqlite;
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("signature only") << jet.left(100);
    QTest::newRow("one page") << jet.left(2048);
    // 5 * 2048 + 7 = 10247 bytes: the header is intact and several pages are there, but the last
    // one is incomplete.
    QTest::newRow("length not a multiple of the page") << jet.left(2048 * 5 + 7);
    QByteArray version = jet.left(8192);
    // The byte at 0x14 holds the format version. damagedCopiesFailCleanly uses the same byte to
    // tell Jet 3, where it is 0, from Jet 4.
    version[0x14] = char(9);
    QTest::newRow("unknown version") << version;
    // 6144 bytes are three pages of 2048 but one and a half of 4096, so the length has to be
    // checked against the page size of the file's own version.
    QByteArray sizes = ReadAll(Fixture("test2V2000.mdb")).left(4096 + 2048);
    QTest::newRow("Jet 4 with a 2 KB page count") << sizes;
}

void TestJetProvider::notJetFilesAreRefusedBeforeReading()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.mdb");
    QVERIFY(WriteAll(path, content));
    try {
        // No table is opened here: connecting alone must refuse the file.
        JetConnect(path, Login());
        QFAIL("no error");
    } catch (const EOleException &e) {
        QCOMPARE(e.Message(), QStringLiteral("Unrecognized database format '%1'").arg(path));
    }
    // A refused file must be left as it was, with nothing repaired or added.
    QVERIFY(ReadAll(path) == content);
}

// The damage is written as kind and number. "truncate:2" keeps the first two pages; "fill:2"
// overwrites page 2, counted from zero, with FF bytes.
void TestJetProvider::damagedCopiesFailCleanly_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("damage");
    QTest::newRow("truncated to two pages") << "nwind_jet3.mdb" << "Categories" << "truncate:2";
    QTest::newRow("truncated inside the catalogue") << "nwind_jet3.mdb" << "Employees" << "truncate:500";
    QTest::newRow("catalogue overwritten") << "nwind_jet3.mdb" << "Categories" << "fill:2";
    QTest::newRow("Jet 4 catalogue overwritten") << "test2V2000.mdb" << "MSP_PROJECTS" << "fill:2";
    QTest::newRow("Jet 4 truncated to three pages") << "test2V2000.mdb" << "MSP_PROJECTS" << "truncate:3";
}

void TestJetProvider::damagedCopiesFailCleanly()
{
    QFETCH(QString, file);
    QFETCH(QString, table);
    QFETCH(QString, damage);
    QByteArray bytes = ReadAll(Fixture(file));
    // The numbers in the damage text count pages, so the page size has to come from the file:
    // "fill:2" covers bytes 4096 to 6143 of a Jet 3 file and 8192 to 12287 of a Jet 4 file.
    const int page = bytes.at(0x14) == 0 ? 2048 : 4096;
    const QStringList how = damage.split(':');
    // Both kinds leave a length that is a multiple of the page size and leave page 0 alone, so the
    // copies get past a plain check of header and length.
    if (how[0] == "truncate")
        bytes.truncate(how[1].toInt() * page);
    else
        bytes.replace(how[1].toInt() * page, page, QByteArray(page, char(0xff)));
    QTemporaryDir dir;
    const QString path = dir.filePath("damaged.mdb");
    QVERIFY(WriteAll(path, bytes));

    JetOptions options;
    options.timeLimitMs = kDamageLimitMs;
    QElapsedTimer clock;
    clock.start();
    bool failed = false;
    // The error may come from connecting, from opening the table or from a value read later.
    // ReadEverything is there so that damage noticed only in long values is reached as well.
    try {
        auto rs = JetConnect(path, Login(), options)->OpenTable(table);
        ReadEverything(*rs);
    } catch (const EOleException &e) {
        failed = true;
        QVERIFY(!e.Message().isEmpty());
    }
    QVERIFY(failed);
    QVERIFY(clock.elapsed() < kDamageLimitMs + 3000);
}

void TestJetProvider::loopingLongValueChainIsReportedAsDamaged()
{
    // The OLE value of test2V2000 (22970 bytes) is a chain of long-value rows;
    // point the first row's link at itself.
    QByteArray bytes = ReadAll(Fixture("test2V2000.mdb"));
    // The length 22970 is 0x59BA, so the search is for the bytes BA 59 00 00. The first match is
    // taken for the stored length of the value, and the checks that follow stop the test if what
    // is found there can't be a link.
    QByteArray head(4, '\0');
    qToLittleEndian<quint32>(22970, head.data());
    const qsizetype at = bytes.indexOf(head);
    QVERIFY(at > 0);
    // The four bytes after the length are the link to the first row of the chain: the page number
    // in the upper 24 bits and the row number in the lowest 8. A link of 0x00012305 would mean row
    // 5 of page 0x123, which starts at byte 0x123000.
    const quint32 pgRow = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
    const qsizetype pageStart = qsizetype(pgRow >> 8) * 4096;
    const int row = int(pgRow & 0xff);
    QVERIFY(pageStart + 4096 <= bytes.size());
    // The page's row table starts at byte 14 with two bytes per row, so row 5 has its entry at 14
    // + 10 = 24. The row's offset is in the lower 13 bits; the bits above are masked off, as they
    // are not part of it.
    const int rowStart = qFromLittleEndian<quint16>(bytes.constData() + pageStart + 14 + 2 * row) & 0x1fff;
    // The four bytes of the link must fit between the row's start and the end of the page, or the
    // next write would spill into the page after it.
    QVERIFY(rowStart > 0 && rowStart < 4096 - 4);
    // A row of the chain begins with the link to the next one. Storing the row's own link there
    // makes it its own successor, so a reader that just follows links would not come to an end.
    qToLittleEndian<quint32>(pgRow, bytes.data() + pageStart + rowStart);
    QTemporaryDir dir;
    const QString path = dir.filePath("loop.mdb");
    QVERIFY(WriteAll(path, bytes));

    for (bool atOpen : {false, true}) {
        JetOptions options;
        options.readLongBinaryAtOpen = atOpen;
        options.longBinaryRowsAtOpen = 0;
        options.timeLimitMs = kDamageLimitMs;
        QElapsedTimer clock;
        clock.start();
        try {
            // With reading at open the error may come from OpenTable, otherwise from Value. Both
            // are in the same try block, and both have to say that the file is damaged.
            auto rs = JetConnect(path, Login(), options)->OpenTable("MSP_PROJECTS");
            (void)rs->Value(0, ColumnIndex(*rs, "RESERVED_BINARY_DATA"));
            QFAIL("no error");
        } catch (const EOleException &e) {
            QVERIFY2(e.Message().contains("damaged"), qPrintable(e.Message()));
        }
        // There is no slack here, unlike in the other damage tests: the loop has to be recognized
        // as such and not merely cut short by the time limit.
        QVERIFY(clock.elapsed() < kDamageLimitMs);
    }
}

void TestJetProvider::zeroedDataPageNeverShortensATableSilently()
{
    // The library's own scan skips a data page it cannot use and reads the
    // table short without a word; every table must either read whole or fail.
    const QString original = Fixture("nwind_jet3.mdb");
    const QByteArray bytes = ReadAll(original);
    const int page = 2048;
    const int pages = int(bytes.size() / page);
    QHash<quint32, QList<int>> dataPages; // owner's definition page -> its data pages
    for (int p = 0; p < pages; ++p) {
        const char *at = bytes.constData() + qsizetype(p) * page;
        const quint32 owner = qFromLittleEndian<quint32>(at + 4);
        // A data page has 1 in its first byte and its owner's page number at byte 4. Owners beyond
        // the end of the file can't be real pages and are left out.
        if (at[0] == 1 && owner < quint32(pages))
            dataPages[owner].append(p);
    }
    const QStringList tables = JetTableNames(original, Login());
    // The row counts of the undamaged file are taken first and are what each damaged copy is
    // measured against.
    QHash<QString, int> rows;
    for (const QString &t : tables)
        rows.insert(t, JetConnect(original, Login())->OpenTable(t)->RowCount());

    QTemporaryDir dir;
    int failures = 0;
    for (auto it = dataPages.cbegin(); it != dataPages.cend(); ++it) {
        // Small tables are passed over, so the page taken from the middle has several data pages
        // on either side: of 9 pages the one at index 4 is zeroed.
        if (it.value().size() < 8)
            continue;
        QByteArray damaged = bytes;
        const int victim = it.value().at(it.value().size() / 2);
        // Zeroing the page keeps the file's length and the other pages' positions, so nothing but
        // the content of this one page shows the damage.
        damaged.replace(qsizetype(victim) * page, page, QByteArray(page, '\0'));
        const QString path = dir.filePath(QStringLiteral("zero%1.mdb").arg(victim));
        QVERIFY(WriteAll(path, damaged));
        // The owner is known only by its page number, not its name, so each listed table is
        // opened: the damaged one has to fail and the rest have to give their full count.
        for (const QString &t : tables) {
            try {
                const int n = JetConnect(path, Login())->OpenTable(t)->RowCount();
                QVERIFY2(n == rows.value(t), qPrintable(QStringLiteral("%1 read short: %2 of %3").arg(t).arg(n).arg(rows.value(t))));
            } catch (const EOleException &e) {
                QVERIFY2(e.Message().contains("damaged"), qPrintable(e.Message()));
                ++failures;
            }
        }
    }
    // Keeps the test from passing for nothing. If no large table were found, or the zeroed pages
    // were not reached, every count would match and the loop would prove nothing.
    QVERIFY(failures >= 2);
}

void TestJetProvider::overwrittenBytesNeverHangOrCrash()
{
    // Blocks of random bytes at spread-out places of a Jet 3 and a Jet 4
    // file: every open either reads or fails with a message, in time.
    QTemporaryDir dir;
    // A fixed seed gives the same blocks on each run, so a failure can be repeated. The draws run
    // on through both files, so changing the number of rounds or the block size also moves the
    // blocks that come later.
    QRandomGenerator random(20261218);
    const QStringList files = {"nwind_jet3.mdb", "test2V2000.mdb"};
    const QStringList tables = {"Categories", "MSP_PROJECTS"};
    for (int f = 0; f < files.size(); ++f) {
        const QByteArray original = ReadAll(Fixture(files[f]));
        for (int round = 0; round < 12; ++round) {
            QByteArray bytes = original;
            const int page = original.at(0x14) == 0 ? 2048 : 4096;
            // The lowest offset is one page in, which spares the header page; the highest is one
            // byte short of the last page, so the 256 bytes fit. For a file of 100 pages of 2048
            // bytes the range is 2048 to 202751.
            const qsizetype at = page + qsizetype(random.bounded(quint32(bytes.size() - 2 * page)));
            for (int i = 0; i < 256; ++i)
                bytes[at + i] = char(random.bounded(256));
            const QString path = dir.filePath(QStringLiteral("r%1_%2.mdb").arg(f).arg(round));
            QVERIFY(WriteAll(path, bytes));
            JetOptions options;
            options.timeLimitMs = kDamageLimitMs;
            QElapsedTimer clock;
            clock.start();
            try {
                // Either outcome is accepted, as a block may land where this table does not reach.
                // What counts is that the call returns or throws an error with a message, and
                // within the time allowed.
                auto rs = JetConnect(path, Login(), options)->OpenTable(tables[f]);
                ReadEverything(*rs);
            } catch (const EOleException &e) {
                QVERIFY(!e.Message().isEmpty());
            }
            // The offset of the block is printed, as together with the seed it tells which bytes
            // to look at.
            QVERIFY2(clock.elapsed() < kDamageLimitMs + 3000, qPrintable(QString::number(at)));
        }
    }
}

void TestJetProvider::accessOleWrapperYieldsItsBitmap()
{
    JetOptions options;
    options.readLongBinaryAtOpen = true;
    auto rs = JetConnect(Fixture("nwind_jet3.mdb"), Login(), options)->OpenTable("Categories");
    QCOMPARE(rs->RowCount(), 8);
    for (int r = 0; r < rs->RowCount(); ++r) {
        const QByteArray content = rs->Value(r, 3).toByteArray();
        // These two bytes open the wrapper that Access puts around an OLE value. Checking them
        // first shows that the content really is wrapped and that unwrapping had work to do.
        QCOMPARE(quint8(content.at(0)), quint8(0x15));
        QCOMPARE(quint8(content.at(1)), quint8(0x1c));
        const OlePicture picture = UnwrapOleBitmap(content);
        QCOMPARE(picture.kind, OlePictureKind::WrappedBitmap);
        QCOMPARE(picture.bitmap.size(), 10648);
        // The parts add up to 78 + 10648 + 20 = 10746 bytes: wrapper, bitmap, trailer. The bitmap
        // has to be cut out exactly, with none of the 20 bytes behind it.
        QVERIFY(picture.bitmap == content.mid(78, 10648));
        QCOMPARE(content.size(), 78 + 10648 + 20);
        // A BMP file holds its width at byte 18 and its height at byte 22, as signed little-endian
        // numbers. Sensible values there confirm that the cut begins at the right byte.
        QCOMPARE(qFromLittleEndian<qint32>(picture.bitmap.constData() + 18), 172);
        QCOMPARE(qFromLittleEndian<qint32>(picture.bitmap.constData() + 22), 120);
    }
}

void TestJetProvider::plainAndForeignContentIsNotUnwrapped()
{
    // A bitmap stored without a wrapper must be left as it is. The content is just the signature
    // and zeros, so it has to be told from wrapped content by its first bytes.
    QByteArray bmp("BM", 2);
    bmp.append(QByteArray(60, '\0'));
    QCOMPARE(UnwrapOleBitmap(bmp).kind, OlePictureKind::Plain);
    QCOMPARE(UnwrapOleBitmap(QByteArray()).kind, OlePictureKind::Plain);

    // An Access header around something that is no bitmap.
    QByteArray other("\x15\x1c\x08\x00", 4);
    other.append(QByteArray(4, '\0'));
    // The text starts with "BM" on purpose: finding the signature is not enough, the header behind
    // it has to make sense too.
    other.append("BM but not a bitmap header at all, just text");
    const OlePicture p = UnwrapOleBitmap(other);
    QCOMPARE(p.kind, OlePictureKind::WrappedOther);
    QVERIFY(p.bitmap.isEmpty());

    // A bitmap whose stated size runs past the end is not taken.
    JetOptions options;
    options.readLongBinaryAtOpen = true;
    auto rs = JetConnect(Fixture("nwind_jet3.mdb"), Login(), options)->OpenTable("Categories");
    // Only 5000 of the 10648 bitmap bytes are left after the 78 bytes of wrapper, while the
    // bitmap's header still states the full size.
    const QByteArray cut = rs->Value(0, 3).toByteArray().left(78 + 5000);
    QCOMPARE(UnwrapOleBitmap(cut).kind, OlePictureKind::WrappedOther);
}

// Runs without a GUI application object, so code tested here can't rely on one. The class is
// declared in this source file, which is why the generated moc file has to be included below.
QTEST_GUILESS_MAIN(TestJetProvider)
// An answer of nulls costs one byte a cell but the rows a whole cell each:
// the rows stop at their own limit with the damaged-file error.
void TestJetProvider::nullCellsBeyondTheCellLimitAreRefused_data()
{
    QTest::addColumn<quint32>("columns");
    QTest::addColumn<quint32>("rows");
    QTest::addColumn<qint64>("cellLimit");
    QTest::addColumn<bool>("read");
    // 10 * 100 is exactly 1000 cells, so the limit itself is still allowed; the next row, with
    // 1010 cells, is the first to be refused.
    QTest::newRow("at the limit") << 10u << 100u << qint64(1000) << true;
    QTest::newRow("one row over") << 10u << 101u << qint64(1000) << false;
    // 255 * 3900 = 994,500 cells, just below a million: a wide table of nulls is fine as long as
    // it keeps within the limit.
    QTest::newRow("wide and mostly null") << 255u << 3900u << qint64(1000000) << true;
    QTest::newRow("a million nulls for a tenth") << 250u << 4000u << qint64(100000) << false;
}

void TestJetProvider::nullCellsBeyondTheCellLimitAreRefused()
{
    QFETCH(quint32, columns);
    QFETCH(quint32, rows);
    QFETCH(qint64, cellLimit);
    QFETCH(bool, read);
    const QByteArray answer = NullRowsAnswer(columns, rows);
    // The table reader is fed directly, with no file or reader process; the name serves as a
    // label. The limit is passed in, so the test does not have to build an answer of a real file's
    // size.
    JetTableReader table(QStringLiteral("crafted.mdb"), cellLimit);
    // Feed stands outside the try block, so it must accept the bytes in both cases. The limit is
    // expected to show in Finish, which also has to come before TakeRows.
    table.Feed(answer);
    if (read) {
        table.Finish();
        QCOMPARE(table.TakeRows()->RowCount(), int(rows));
    } else {
        try {
            table.Finish();
            QFAIL("the rows were read past their limit");
        } catch (const Exception &e) {
            QVERIFY2(e.Message().contains(QStringLiteral("more cells than the whole file can hold")), qPrintable(e.Message()));
        }
    }
}

#include "tst_JetProvider.moc"

void TestJetProvider::rowsSharingOneLongMemo_data()
{
    QTest::addColumn<int>("memoBytes");
    QTest::addColumn<bool>("refused");
    // Six rows of one 1 MB memo: 6 MB of long values from a 4 MB file.
    QTest::newRow("more than the file holds") << (1 << 20) << true;
    // Six rows of one 100 KB memo: 600 KB, less than the file; read whole.
    QTest::newRow("less than the file holds") << 100 * 1024 << false;
}

void TestJetProvider::rowsSharingOneLongMemo()
{
    QFETCH(int, memoBytes);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    const QString path = dir.filePath("shared.mdb");
    QVERIFY(sharedmemo::Write(Fixture("nwind_jet3.mdb"), path, memoBytes));
    if (refused) {
        try {
            // The error has to come before a recordset is handed out, not from reading a value
            // later, so the oversized rows do not reach the caller.
            JetConnect(path, Login())->OpenTable("Employees");
            QFAIL("no error");
        } catch (const EOleException &e) {
            QCOMPARE(e.Message(), QStringLiteral("The long values of '%1' add up to more than the whole file holds; "
                                                 "the file is damaged")
                                      .arg(path));
        }
        return;
    }
    auto rs = JetConnect(path, Login())->OpenTable("Employees");
    const int notes = ColumnIndex(*rs, "Notes");
    int shared = 0;
    for (int r = 0; r < rs->RowCount(); ++r)
        if (rs->Value(r, notes).toString() == QString(memoBytes, QLatin1Char('m')))
            ++shared;
    QCOMPARE(shared, sharedmemo::kSharingRows);
}

void TestJetProvider::unknownCodePageIsReportedCleanly()
{
    // The reader fails while setting up (before any table is read): its own
    // message reaches the caller.
    JetOptions options;
    // A number the system has no decoder for. The message must name it, so the caller learns that
    // the option is at fault and not the file.
    options.codePage = 65000;
    try {
        JetConnect(Fixture("testV1997.mdb"), Login(), options)->OpenTable("Table1");
        QFAIL("no error");
    } catch (const EOleException &e) {
        QCOMPARE(e.Message(), QStringLiteral("Code page 65000 is not known on this system"));
    }
}
