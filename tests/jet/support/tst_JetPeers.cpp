// The peer readers read the Access-made Jet 4 files as those files hold
// them, and agree with each other value for value.

#include "JetPeers.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace qbtest;

namespace {

// Turns a sample's bare file name into its path. The name goes through QLatin1String, so it has to
// be plain Latin-1.
QString Sample(const char *name)
{
    return JetSamplePath(QLatin1String(name));
}

// Looks a cell up by column name. A missing row or column gives a marker text instead of an empty
// QVariant, because an empty QVariant stands for null here: a misspelt column would otherwise pass
// a test that expects null. The row must not be negative, as only the upper bound is checked.
QVariant Cell(const PeerTable &t, int row, const QString &column)
{
    const qsizetype c = t.columns.indexOf(column);
    return row < t.rows.size() && c >= 0 ? t.rows.at(row).value(c) : QVariant(QStringLiteral("(no such cell)"));
}

// Midnight in UTC, so the expected instant does not depend on the time zone of the machine that
// runs the tests.
QDateTime Utc(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0), Qt::UTC);
}

} // namespace

// Qt Test runs each private slot as a test, apart from the ones ending in _data. Such a slot fills
// the table for its namesake, which then runs once for every row. A new test needs both
// declarations here, and QFETCH must use the column names and types its _data slot gave.
class TestJetPeers : public QObject
{
    Q_OBJECT

private slots:
    void tables_data();
    void tables();
    void knownValues_data();
    void knownValues();
    void readersAgree_data();
    void readersAgree();
    void schema_data();
    void schema();
    void failuresAreReported_data();
    void failuresAreReported();
    void differenceFound_data();
    void differenceFound();
    void indexWalk_data();
    void indexWalk();
    void snapshot_data();
    void snapshot();
};

void TestJetPeers::tables_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("tables");
    QTest::newRow("test2V2000") << Sample("test2V2000.mdb") << QStringList{"MSP_PROJECTS"};
    QTest::newRow("testUnicodeCompV2003") << Sample("testUnicodeCompV2003.mdb") << QStringList{"Table"};
    QTest::newRow("DateTestDatabase_jet4") << Sample("DateTestDatabase_jet4.mdb") << QStringList{"DateTest"};
    QTest::newRow("noRoman_jet4") << Sample("noRoman_jet4.mdb") << QStringList{"t_noroman"};
}

void TestJetPeers::tables()
{
    QFETCH(QString, file);
    QFETCH(QStringList, tables);
    QString error;
    // The lists are compared whole and in order, so a further name from either reader, such as a
    // system table, fails the test.
    QCOMPARE(MdbTables(file, &error), tables);
    QCOMPARE(error, QString());
    QCOMPARE(MdbReaderTables(file, &error), tables);
    QCOMPARE(error, QString());
}

// "rows" is the size of the whole table and "row" the zero-based row the cell is taken from: the
// row with ID 3 below is row 2 of 8.
void TestJetPeers::knownValues_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");

    const QString projects = Sample("test2V2000.mdb");
    QTest::newRow("a memo of 348 characters") << projects << "MSP_PROJECTS" << 1 << 0 << "PROJ_PROP_AUTHOR"
        << QVariant(QStringLiteral("Jon Iles this is a a vawesrasoih aksdkl fas dlkjflkasjd flkjaslkdjflkajlksj dfl "
                                   "lkasjdf lkjaskldfj lkas dlk lkjsjdfkl; aslkdf lkasjkldjf lka skldf lka sdkjfl;kasjd "
                                   "falksjdfljaslkdjf laskjdfk jalskjd flkj aslkdjflkjkjasljdflkjas jf;lkasjd fjkas "
                                   "dasdf asd fasdf asdf asdmhf lksaiyudfoi jasodfj902384jsdf9 aw90se fisajldkfj lkasj "
                                   "dlkfslkd jflksjadf as"));
    QTest::newRow("a memo of one letter") << projects << "MSP_PROJECTS" << 1 << 0 << "PROJ_PROP_COMPANY" << QVariant(QStringLiteral("T"));
    QTest::newRow("a memo") << projects << "MSP_PROJECTS" << 1 << 0 << "PROJ_INFO_CAL_NAME" << QVariant(QStringLiteral("Standard"));
    // An empty QVariant is the null. The row also proves that the column exists, since Cell gives
    // its marker text for an unknown one.
    QTest::newRow("a null memo") << projects << "MSP_PROJECTS" << 1 << 0 << "PROJ_PROP_CATEGORY" << QVariant();
    QTest::newRow("a text") << projects << "MSP_PROJECTS" << 1 << 0 << "PROJ_PROP_TITLE" << QVariant(QStringLiteral("Project1"));
    QTest::newRow("a long integer") << projects << "MSP_PROJECTS" << 1 << 0 << "PROJ_OPT_MINUTES_PER_WEEK" << QVariant(qint64(2400));
    QTest::newRow("a boolean") << projects << "MSP_PROJECTS" << 1 << 0 << "PROJ_OPT_CALC_ACT_COSTS" << QVariant(true);
    QTest::newRow("a date") << projects << "MSP_PROJECTS" << 1 << 0 << "PROJ_LAST_SAVED"
        << QVariant(QDateTime(QDate(2006, 2, 3), QTime(22, 11), Qt::UTC));
    // The expected value is a whole companion file of 22970 bytes, more than five pages of 4096,
    // so a piece lost or joined in the wrong order shows up.
    QTest::newRow("an OLE value over several pages") << projects << "MSP_PROJECTS" << 1 << 0 << "RESERVED_BINARY_DATA"
        << QVariant(FileBytes(Sample("test2BinData.dat")));

    const QString unicode = Sample("testUnicodeCompV2003.mdb");
    QTest::newRow("Finnish") << unicode << "Table" << 8 << 1 << "Unicode" << QVariant(QStringLiteral("ääkkösiä"));
    QTest::newRow("Cyrillic") << unicode << "Table" << 8 << 2 << "Unicode" << QVariant(QStringLiteral("Мир"));
    QTest::newRow("the row's number") << unicode << "Table" << 8 << 2 << "ID" << QVariant(qint64(3));
    QTest::newRow("control characters")
        << unicode << "Table" << 8 << 5 << "Unicode" << QVariant(QStringLiteral("3L9\u001d52\u0002_AB(¥\u0005!!V"));
    QString every;
    // Builds 255 characters, leaving out U+0000. The counter has to be wider than eight bits: an
    // unsigned 8-bit one would wrap from 0xFF to 0 and the loop would never end.
    for (char16_t c = 1; c <= 0xFF; ++c)
        every += QChar(c);
    QTest::newRow("U+0001..U+00FF: newlines, quotes, commas") << unicode << "Table" << 8 << 7 << "Unicode" << QVariant(every);

    const QString dates = Sample("DateTestDatabase_jet4.mdb");
    QTest::newRow("a memo with CR LF") << dates << "DateTest" << 6 << 5 << "LongTextCol" << QVariant(QStringLiteral("New line\r\nin field"));
    // The doubled backslashes make this text hold a backslash and a letter, twice, where the memo
    // in the row above holds a real CR and LF. Together they show that a reader neither unescapes
    // the one nor escapes the other.
    QTest::newRow("a text with backslashes")
        << dates << "DateTest" << 6 << 4 << "ShortTextCol" << QVariant(QStringLiteral("Escaped new line \\r\\n in field"));
    QTest::newRow("a date") << dates << "DateTest" << 6 << 0 << "DateTimeCol" << QVariant(Utc(2021, 12, 2));
}

// Checks one known cell through both readers. mdb-reader must give the value itself, while
// mdb-export is held to that value as AsMdbExportReads converts it. The row count is checked
// before the cell and, at the end, once more through the separate counting call.
void TestJetPeers::knownValues()
{
    QFETCH(QString, file);
    QFETCH(QString, table);
    QFETCH(int, rows);
    QFETCH(int, row);
    QFETCH(QString, column);
    QFETCH(QVariant, value);

    const PeerTable reader = MdbReaderTable(file, table);
    QVERIFY2(reader.error.isEmpty(), qPrintable(reader.error));
    QCOMPARE(reader.rows.size(), rows);
    // Comparing the shown forms first makes a mismatch fail with readable values. The comparison
    // after it is on the values themselves.
    QCOMPARE(ShownPeerValue(Cell(reader, row, column)), ShownPeerValue(value));
    QCOMPARE(Cell(reader, row, column), value);

    const PeerTable exported = MdbExportTable(file, table);
    QVERIFY2(exported.error.isEmpty(), qPrintable(exported.error));
    QCOMPARE(exported.rows.size(), rows);
    QCOMPARE(Cell(exported, row, column), AsMdbExportReads(value));

    QString error;
    QCOMPARE(MdbReaderRowCount(file, table, &error), rows);
    QCOMPARE(error, QString());
}

void TestJetPeers::readersAgree_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QList<int>>("unshown"); // rows with dates libmdb cannot form
    QTest::newRow("test2V2000") << Sample("test2V2000.mdb") << "MSP_PROJECTS" << QList<int>{};
    QTest::newRow("testUnicodeCompV2003") << Sample("testUnicodeCompV2003.mdb") << "Table" << QList<int>{};
    // Zero-based rows, which must be in ascending order without duplicates, because readersAgree
    // removes them by position from the last to the first.
    QTest::newRow("DateTestDatabase_jet4") << Sample("DateTestDatabase_jet4.mdb") << "DateTest" << QList<int>{1, 2, 3};
    QTest::newRow("noRoman_jet4") << Sample("noRoman_jet4.mdb") << "t_noroman" << QList<int>{};
}

void TestJetPeers::readersAgree()
{
    QFETCH(QString, file);
    QFETCH(QString, table);
    QFETCH(QList<int>, unshown);

    // The reader's table is converted to what mdb-export can express before the two are compared.
    // Without this, differences of the export format alone would count as disagreement.
    PeerTable reader = AsMdbExportReads(MdbReaderTable(file, table));
    PeerTable exported = MdbExportTable(file, table);
    QVERIFY2(reader.error.isEmpty(), qPrintable(reader.error));
    QVERIFY2(exported.error.isEmpty(), qPrintable(exported.error));
    QCOMPARE(exported.columns, reader.columns);
    QCOMPARE(exported.rows.size(), reader.rows.size());
    // The dates mdb-export cannot show are shown as the text libmdb gives
    // them, never as some other date.
    for (int r = int(unshown.size()) - 1; r >= 0; --r) {
        const QVariantList row = exported.rows.at(unshown.at(r));
        // A row is only left out after it has proved to hold this exact cell. A row listed by
        // mistake therefore fails here instead of escaping the comparison.
        QVERIFY(row.contains(QVariant(QStringLiteral("1900-01-00 00:00:00"))));
        // Going from the back keeps the remaining positions valid: {1, 2, 3} is removed as 3, 2,
        // 1. Going forward, removing row 1 would turn old row 3 into row 2. The same row leaves
        // both tables, so they stay aligned.
        exported.rows.removeAt(unshown.at(r));
        reader.rows.removeAt(unshown.at(r));
    }
    QCOMPARE(TableDifference(reader, exported), QString());
}

void TestJetPeers::schema_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("types"); // of the first columns
    QTest::newRow("test2V2000") << Sample("test2V2000.mdb") << "MSP_PROJECTS"
                                << QStringList{"Long Integer", "Text (255)", "Memo/Hyperlink (255)", "Boolean"};
    QTest::newRow("testUnicodeCompV2003") << Sample("testUnicodeCompV2003.mdb") << "Table" << QStringList{"Long Integer", "Text (255)"};
    QTest::newRow("noRoman_jet4") << Sample("noRoman_jet4.mdb") << "t_noroman" << QStringList{"Long Integer", "Text (50)", "Text (50)"};
}

void TestJetPeers::schema()
{
    QFETCH(QString, file);
    QFETCH(QString, table);
    QFETCH(QStringList, types);
    QString error;
    const QString text = MdbSchema(file, table, &error);
    QCOMPARE(error, QString());
    QVERIFY2(text.startsWith(QStringLiteral("CREATE TABLE [%1]").arg(table)), qPrintable(text));
    const QList<MdbSchemaColumn> columns = MdbSchemaColumns(file, table, &error);
    QCOMPARE(error, QString());
    QStringList names, read;
    for (const MdbSchemaColumn &c : columns) {
        names << c.name;
        read << c.type;
    }
    // Only as many types as the data row lists are compared. A table with fewer columns than that
    // gives a shorter list and fails.
    QCOMPARE(read.mid(0, types.size()), types);
    // The same columns as mdb-reader names them.
    QCOMPARE(names, MdbReaderTable(file, table).columns);
}

void TestJetPeers::failuresAreReported_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    QTest::newRow("not a Jet file") << Sample("SOURCES.md") << "Table";
    QTest::newRow("no such file") << Sample("no-such-file.mdb") << "Table";
    // The file itself is one that the other tests read without error, so the failure has to come
    // from the table name.
    QTest::newRow("no such table") << Sample("testUnicodeCompV2003.mdb") << "NoSuchTable";
}

void TestJetPeers::failuresAreReported()
{
    QFETCH(QString, file);
    QFETCH(QString, table);
    QVERIFY(!MdbExportTable(file, table).error.isEmpty());
    QVERIFY(!MdbReaderTable(file, table).error.isEmpty());
    QVERIFY(!WalkIndexesWithLibmdb(file, table).error.isEmpty());
    QString error;
    // The returned columns are ignored. The error text starts out empty, so anything in it
    // afterwards was put there by this call.
    MdbSchemaColumns(file, table, &error);
    QVERIFY(!error.isEmpty());
}

void TestJetPeers::differenceFound_data()
{
    QTest::addColumn<QVariant>("a");
    QTest::addColumn<QVariant>("b");
    QTest::addColumn<QString>("difference");
    // The two texts differ only in a trailing space, which the quotes in the message make visible.
    QTest::newRow("text") << QVariant(QStringLiteral("Мир")) << QVariant(QStringLiteral("Мир ")) << "row 0, column C: expected \"Мир\", read \"Мир \"";
    QTest::newRow("null against empty text") << QVariant() << QVariant(QString(""))
                                             << "row 0, column C: expected null, read \"\"";
    // QVariant's own == converts between numeric types and calls these two equal, so the
    // comparison must look at the type as well as the value.
    QTest::newRow("whole against real") << QVariant(qint64(1)) << QVariant(1.0) << "row 0, column C: expected 1, read 1 (real)";
    QTest::newRow("bytes") << QVariant(QByteArray("\x01\x02", 2)) << QVariant(QByteArray("\x01\x03", 2))
                           << "row 0, column C: expected 2 bytes 0102, read 2 bytes 0103";
    QTest::newRow("a millisecond") << QVariant(Utc(2021, 12, 2)) << QVariant(Utc(2021, 12, 2).addMSecs(1))
                                   << "row 0, column C: expected 2021-12-02T00:00:00.000Z, read 2021-12-02T00:00:00.001Z";
    QTest::newRow("the same") << QVariant(Utc(2021, 12, 2)) << QVariant(Utc(2021, 12, 2)) << "";
}

void TestJetPeers::differenceFound()
{
    QFETCH(QVariant, a);
    QFETCH(QVariant, b);
    QFETCH(QString, difference);
    // x is the expected side and y the one read. Each is a table of one cell in a column named C,
    // hence "row 0, column C" in the messages.
    PeerTable x, y;
    x.columns = y.columns = QStringList{"C"};
    x.rows << QVariantList{a};
    y.rows << QVariantList{b};
    QCOMPARE(TableDifference(x, y), difference);
    // Now y has two rows against one in x, so a difference is due whatever the values were. This
    // matters most for the equal pair, where only the row count differs.
    y.rows << QVariantList{b};
    QCOMPARE(TableDifference(x, y).isEmpty(), false);
}

void TestJetPeers::indexWalk_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("indexes"); // name: key columns
    QTest::addColumn<QStringList>("order");   // each index's entries: page:row, in its order
    QTest::addColumn<int>("rows");
    QTest::newRow("test2V2000") << Sample("test2V2000.mdb") << "MSP_PROJECTS"
                                << QStringList{"I_MSP_PROJECTS: PROJ_ID", "I_PROJ_NAME: PROJ_NAME"}
                                << QStringList{"60:0", "60:0"} << 1;
    // The text index in Access's sort order: control characters and
    // punctuation first, ASCII, Latin, Greek, Cyrillic, kanji last.
    QTest::newRow("testUnicodeCompV2003") << Sample("testUnicodeCompV2003.mdb") << "Table"
                                          << QStringList{"PrimaryKey: ID", "Unicode: Unicode"}
                                          << QStringList{"55:0 55:1 55:2 55:3 55:4 55:5 55:6 55:7",
                                                         "55:7 55:5 55:1 55:0 55:6 55:3 55:2 55:4"}
                                          << 8;
    QTest::newRow("DateTestDatabase_jet4: no index") << Sample("DateTestDatabase_jet4.mdb") << "DateTest" << QStringList{}
                                                     << QStringList{} << 6;
    // One empty text means one index without entries, as joining no pointers gives an empty text.
    // The row above, with empty lists, means no index at all.
    QTest::newRow("noRoman_jet4: an empty table") << Sample("noRoman_jet4.mdb") << "t_noroman" << QStringList{"PrimaryKey: ID"}
                                                  << QStringList{""} << 0;
}

void TestJetPeers::indexWalk()
{
    QFETCH(QString, file);
    QFETCH(QString, table);
    QFETCH(QStringList, indexes);
    QFETCH(QStringList, order);
    QFETCH(int, rows);
    const MdbIndexWalk walk = WalkIndexesWithLibmdb(file, table);
    QVERIFY2(walk.error.isEmpty(), qPrintable(walk.error));
    // The first count is the one kept in the table definition, the second is that of the rows
    // actually read. Both must match.
    QCOMPARE(walk.tdefRowCount, rows);
    QCOMPARE(walk.rows.size(), rows);
    QStringList names, walked;
    for (const MdbIndex &index : walk.indexes) {
        names << index.name + QStringLiteral(": ") + index.keyColumns.join(QStringLiteral(", "));
        QStringList pointers;
        for (const MdbIndexEntry &e : index.entries) {
            pointers << QStringLiteral("%1:%2").arg(e.row.page).arg(e.row.row);
            QVERIFY(e.live);
            // Guards against an index over several columns whose entries give values for only some
            // of them.
            QCOMPARE(e.keyValues.size(), index.keyColumns.size());
        }
        walked << pointers.join(QLatin1Char(' '));
    }
    QCOMPARE(names, indexes);
    QCOMPARE(walked, order);
    QCOMPARE(MdbIndexFaults(walk), QStringList());
    // The key values are the rows' own: the primary key of the Unicode
    // table holds the numbers 1..8 in order.
    if (table == QLatin1String("Table")) {
        // The comparisons of names and entries above have already stopped the test if either index
        // or its entries were missing, so the fixed positions used here exist.
        QStringList keys;
        for (const MdbIndexEntry &e : walk.indexes.at(0).entries)
            keys << e.keyValues.join(QLatin1Char(','));
        QCOMPARE(keys.join(QLatin1Char(' ')), QStringLiteral("1 2 3 4 5 6 7 8"));
        // Entry 6 of the text index is 55:2 in the expected order, and row 2 is the one
        // knownValues_data lists with this Cyrillic text.
        QCOMPARE(walk.indexes.at(1).entries.at(6).keyValues, QStringList{QStringLiteral("Мир")});
    }
}

void TestJetPeers::snapshot_data()
{
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QByteArray>("text");     // a text the sample holds in one byte a character
    QTest::addColumn<QByteArray>("changed");  // the same length, written in its place
    QTest::addColumn<QStringList>("left");    // tables left out of the comparison
    QTest::addColumn<QString>("difference");
    // An empty text means that the file is not touched between the two snapshots.
    QTest::newRow("unchanged") << "testUnicodeCompV2003.mdb" << QByteArray() << QByteArray() << QStringList() << "";
    QTest::newRow("a text changed") << "testUnicodeCompV2003.mdb" << QByteArray("only ascii chars") << QByteArray("Only ascii chars")
                                    << QStringList()
                                    << "table Table as mdb-export reads it: row 0, column Unicode: expected \"only ascii chars\", read "
                                       "\"Only ascii chars\"";
    // The same change as in the row above, which is reported there. Here the only table is left
    // out, so no difference may remain.
    QTest::newRow("a text changed in a table left out") << "testUnicodeCompV2003.mdb" << QByteArray("only ascii chars")
                                                        << QByteArray("Only ascii chars") << QStringList{"Table"} << "";
}

// Takes a snapshot of a copy, changes bytes in that copy, and compares with a second snapshot from
// the same path. The copy lives in a temporary folder that is deleted when the test returns, so
// the sample stays as it is.
void TestJetPeers::snapshot()
{
    QFETCH(QString, sample);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, changed);
    QFETCH(QStringList, left);
    QFETCH(QString, difference);
    QTemporaryDir dir;
    const QString path = CopyOfJetSample(sample, dir.path());
    QVERIFY(!path.isEmpty());
    const PeerSnapshot before = TakePeerSnapshot(path);
    QCOMPARE(before.error, QString());
    QCOMPARE(before.viaMdbtools.keys(), QStringList{"Table"});
    QCOMPARE(before.viaMdbReader.value("Table").rows.size(), 8);
    if (!text.isEmpty()) {
        QByteArray bytes = FileBytes(path);
        const qsizetype at = bytes.indexOf(text);
        // indexOf gives -1 for a text that is not there. Without this check the replacement would
        // have no valid place and the test would not make its change.
        QVERIFY(at > 0);
        // As many bytes are overwritten as are put in, so the file keeps its size and nothing in
        // it moves. Only the first occurrence is changed.
        bytes.replace(at, changed.size(), changed);
        // The file object ends with this block, which flushes and closes it. The second snapshot
        // below depends on that: with the file still open, the readers could see it before all
        // bytes were written.
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(bytes), bytes.size());
    }
    QCOMPARE(PeerSnapshotDifference(before, TakePeerSnapshot(path), left), difference);
}

// The guiless main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestJetPeers)
#include "tst_JetPeers.moc"
