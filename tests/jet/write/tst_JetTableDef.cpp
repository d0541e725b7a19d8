// Table definitions read from Access's own files: columns, indexes, maps
// and counters as the file holds them, counters written back, and damaged
// definitions refused with a message instead of a crash.

#include "MemoryPages.h"
#include "PeerRows.h"

#include "base/Exception.h"
#include "store/jet/JetProtocol.h"
#include "store/jet/write/JetCatalog.h"
#include "store/jet/write/JetTableDef.h"
#include "store/jet/write/JetUsageMap.h"

#include <QtTest>

using namespace JetProtocol;

namespace {

QString Sample(const QString &name) { return QStringLiteral(QB_TESTDATA_DIR "/mdb/") + name; }

} // namespace

class TestJetTableDef : public QObject
{
    Q_OBJECT

private slots:
    // A negative column count, as in "non-latin column", leaves the count unchecked, and a
    // negative someType would do the same for the type.
    void readsAccessTables_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("someColumn");
        QTest::addColumn<int>("someType");
        QTest::addColumn<QString>("primaryKey");   // its name, empty for none
        QTest::addColumn<QString>("keyColumn");
        QTest::addColumn<bool>("compressed");      // someColumn's text form
        QTest::addColumn<bool>("autoNumber");      // someColumn's
        QTest::newRow("unicode table") << "testUnicodeCompV2003.mdb" << "Table" << 2 << "Unicode" << int(TypeText)
                                       << "PrimaryKey" << "ID" << true << false;
        QTest::newRow("unicode id") << "testUnicodeCompV2003.mdb" << "Table" << 2 << "ID" << int(TypeLongInt)
                                    << "PrimaryKey" << "ID" << false << true;
        QTest::newRow("74 columns, chained definition") << "test2V2000.mdb" << "MSP_PROJECTS" << 74
                                                        << "RESERVED_BINARY_DATA" << int(TypeOle) << QString()
                                                        << QString() << false << false;
        QTest::newRow("memo, no index") << "DateTestDatabase_jet4.mdb" << "DateTest" << 6 << "LongTextCol"
                                        << int(TypeMemo) << QString() << QString() << false << false;
        QTest::newRow("name ignoring case") << "DateTestDatabase_jet4.mdb" << "datetest" << 6 << "ShortTextCol"
                                            << int(TypeText) << QString() << QString() << true << false;
        QTest::newRow("catalog") << "noRoman_jet4.mdb" << "MSysObjects" << 17 << "Name" << int(TypeText) << "Id"
                                 << "Id" << false << false;
        QTest::newRow("non-latin column") << "noRoman_jet4.mdb" << "t_noroman" << -1
                                          << QString::fromUtf8("q3¹²³¼½¾ß€Ð×ÝÞðýþäüöß") << int(TypeText)
                                          << "PrimaryKey" << "ID" << true << false;
    }
    void readsAccessTables()
    {
        QFETCH(QString, file);
        QFETCH(QString, table);
        QFETCH(int, columns);
        QFETCH(QString, someColumn);
        QFETCH(int, someType);
        QFETCH(QString, primaryKey);
        QFETCH(QString, keyColumn);
        QFETCH(bool, compressed);
        QFETCH(bool, autoNumber);
        const MemoryPages pages(Sample(file));
        const std::optional<JetTableDef> def = JetFindTable(pages, file, table);
        QVERIFY(def);
        // The peer reader is asked by def->name, not by the name the row gave, which may differ in
        // case.
        const PeerTable peer = MdbExportRows(Sample(file), def->name);
        // The columns, by name and in the reader's order.
        QStringList names;
        for (const JetColumnDef &c : def->columns)
            names << c.name;
        QCOMPARE(names, peer.columns);
        if (columns >= 0)
            QCOMPARE(def->columns.size(), columns);
        const int place = def->PlaceOfName(someColumn);
        QVERIFY(place >= 0);
        const JetColumnDef &c = def->columns.at(place);
        if (someType >= 0)
            QCOMPARE(c.type, someType);
        QCOMPARE(c.compressedText, compressed);
        QCOMPARE(c.autoNumber, autoNumber);
        QCOMPARE(c.LongValue(), c.type == TypeMemo || c.type == TypeOle);
        // Long-value maps are looked up by the column's number, not its place in columns. A memo
        // or OLE column must have them, and any other must give a null pointer.
        QCOMPARE(c.LongValue(), def->LongValueMapsOf(c.number) != nullptr);
        // Rows the definition counts: as many as the reader reads.
        QCOMPARE(qsizetype(def->rowCount), peer.rows.size());
        // PrimaryKey gives a place to hand to Shape, or -1 for a table without one, as "memo, no
        // index" expects.
        const int pk = def->PrimaryKey();
        if (primaryKey.isEmpty()) {
            QCOMPARE(pk, -1);
        } else {
            QVERIFY(pk >= 0);
            const JetIndexShape shape = def->Shape(pk);
            QCOMPARE(shape.name, primaryKey);
            QVERIFY(shape.primary && shape.unique);
            QCOMPARE(shape.columns.size(), 1);
            // An index names its columns by number, so the number is turned into a place before
            // the column's name can be compared.
            QCOMPARE(def->columns.at(def->PlaceOfNumber(shape.columns.first().column)).name, keyColumn);
            QVERIFY(shape.firstPage > 0 && shape.firstPage < pages.PageCount());
        }
        // The owned-pages map holds every data page of the table.
        const JetUsageMap owned(pages, file, def->ownedPages);
        // Finds the table's data pages without the map: a page counts when its first byte is 0x01
        // and the little-endian number at byte 4 is the page of this table's definition. Page 0,
        // the file's header, is passed over.
        for (quint32 p = 1; p < pages.PageCount(); ++p) {
            const QByteArray page = pages.Page(p);
            if (page.at(0) == 0x01 && qFromLittleEndian<quint32>(page.constData() + 4) == def->page)
                QVERIFY2(owned.Contains(p), qPrintable(QStringLiteral("page %1").arg(p)));
        }
    }

    // Holds for this sample, where the highest ID is still in the table; a counter does not go
    // back when the last rows are deleted. Column 0 of the peer's rows is ID, given as text.
    void lastAutoNumberIsTheHighestGiven()
    {
        const MemoryPages pages(Sample(QStringLiteral("testUnicodeCompV2003.mdb")));
        const JetTableDef def = *JetFindTable(pages, QStringLiteral("u"), QStringLiteral("Table"));
        const PeerTable peer = MdbExportRows(Sample(QStringLiteral("testUnicodeCompV2003.mdb")), QStringLiteral("Table"));
        qint64 highest = 0;
        for (const QList<QByteArray> &row : peer.rows)
            highest = qMax(highest, row.at(0).toLongLong());
        QCOMPARE(qint64(def.lastAutoNumber), highest);
    }

    void noSuchTable()
    {
        const MemoryPages pages(Sample(QStringLiteral("test2V2000.mdb")));
        // One underscore longer than a name the file has, so a match by prefix would show. A
        // missing table gives an empty optional, not an exception.
        QVERIFY(!JetFindTable(pages, QStringLiteral("t"), QStringLiteral("MSP_PROJECTS_")));
    }

    void countersWrittenBack()
    {
        MemoryPages pages(Sample(QStringLiteral("testUnicodeCompV2003.mdb")));
        JetTableDef def = *JetFindTable(pages, QStringLiteral("u"), QStringLiteral("Table"));
        const QByteArray before = pages.Page(def.page);
        def.rowCount = 9;
        def.lastAutoNumber = 1234567;
        JetWriteTableCounters(pages, def);
        // The counters are overwritten in place, so the definition's own page is the one page
        // touched.
        QCOMPARE(pages.Changed(), QVector<quint32>{def.page});
        const JetTableDef again = JetReadTableDef(pages, QStringLiteral("u"), def.page, def.name);
        QCOMPARE(again.rowCount, 9u);
        QCOMPARE(again.lastAutoNumber, 1234567u);
        // Only the two counters' bytes changed.
        const QByteArray after = pages.Page(def.page);
        int differing = 0;
        for (int i = 0; i < before.size(); ++i) {
            if (before.at(i) != after.at(i)) {
                // Bytes 16 to 23 are the two counters, four bytes each. 1234567 is 0x12D687,
                // stored low byte first as 87 D6 12 00.
                QVERIFY2(i >= 16 && i < 24, qPrintable(QString::number(i)));
                ++differing;
            }
        }
        // Bytes that happen to keep their value are not counted, so fewer than eight may differ;
        // one is enough to show that the page was written.
        QVERIFY(differing > 0);
    }

    void damagedDefinitionRefused_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // Each row overwrites bytes at an offset in the definition's page and names a piece of the
        // message expected. QByteArray is given the lengths because several of these hold zeros,
        // at which a plain C string would end.
        QTest::newRow("not a definition") << 0 << QByteArray("\x01", 1) << "not a table definition";
        // 0x35 is 53, the definition's own page, so following the chain would not end.
        QTest::newRow("chain to itself") << 4 << QByteArray("\x35\x00\x00\x00", 4) << "circle";
        QTest::newRow("chain past the file") << 4 << QByteArray("\xff\xff\x00\x00", 4) << "only";
        // Low byte first: FF 00 claims 255 columns, and 00 10 00 00 below claims 4096 indexes.
        QTest::newRow("columns beyond the page") << 45 << QByteArray("\xff\x00", 2) << "counts";
        QTest::newRow("indexes beyond the page") << 51 << QByteArray("\x00\x10\x00\x00", 4) << "counts";
        // The columns' entries begin at 63 + 24 = 87 and take 25 bytes each. Byte 5 of the second
        // one, 87 + 25 + 5 = 117, holds its number; made 0, it repeats the first column's.
        QTest::newRow("column number twice") << 63 + 24 + 25 + 5 << QByteArray("\x00\x00", 2) << "number";
        QTest::newRow("fixed column past the row") << 63 + 24 + 21 << QByteArray("\xff\x0f", 2) << "fixed column";
        // Past both entries, at 87 + 50 = 137, come the names, each after a two-byte length: FF 7F
        // claims 32767 bytes.
        QTest::newRow("name past the page") << 63 + 24 + 50 << QByteArray("\xff\x7f", 2) << "outside";
        // The names take 6 and 16 bytes: two of length, then UTF-16 text, 4 bytes for "ID" and 14
        // for "Unicode". Four bytes further an index gives its first column's number, here 9, in a
        // table of two columns.
        QTest::newRow("index of a column not there") << 63 + 24 + 50 + 6 + 16 + 4 << QByteArray("\x09\x00", 2)
                                                     << "does not have";
    }
    void damagedDefinitionRefused()
    {
        QFETCH(int, offset);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        MemoryPages pages(Sample(QStringLiteral("testUnicodeCompV2003.mdb")));
        // "Table": its definition on page 53, columns ID and Unicode.
        QCOMPARE(JetReadTableDef(pages, QStringLiteral("u.mdb"), 53, QStringLiteral("Table")).columns.size(), 2);
        pages.Poke(53, offset, bytes);
        try {
            JetReadTableDef(pages, QStringLiteral("u.mdb"), 53, QStringLiteral("Table"));
            QFAIL("read");
        } catch (const EOleException &e) {
            QVERIFY2(e.Message().contains(message) && e.Message().contains(QStringLiteral("'u.mdb'")),
                     qPrintable(e.Message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestJetTableDef)
#include "tst_JetTableDef.moc"
