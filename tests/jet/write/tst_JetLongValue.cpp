// Memo and OLE values: Access's own read as mdbtools reads them (a memo in
// a long-value row, an OLE value across several pages); values of every
// size written in the form Access gives them (inline, one long-value row,
// a chain of them) and read back; freed values' pages given back.

#include "MemoryPages.h"

#include "JetPeers.h"
#include "store/jet/JetProtocol.h"
#include "store/jet/write/JetCatalog.h"
#include "store/jet/write/JetDataPage.h"
#include "store/jet/write/JetLongValue.h"
#include "store/jet/write/JetTableScan.h"
#include "store/jet/write/JetUsageMap.h"

#include <QFile>
#include <QtTest>

using namespace qbtest;

namespace {

QString Sample(const QString &name) { return QStringLiteral(QB_TESTDATA_DIR "/mdb/") + name; }

// The first four bytes of a long-value cell, little-endian: the top two bits give the form, the
// low 30 the stored length. The cell must hold at least those four bytes, so a null value's cell
// must not come here.
quint32 HeadOf(const JetCell &cell) { return qFromLittleEndian<quint32>(cell.bytes.constData()); }

// The pages listed in the map at page 1, row 0. The map is opened again at each call, so a call
// after Free sees what Free changed.
QSet<quint32> FreeInFile(const MemoryPages &pages)
{
    const QVector<quint32> list = JetUsageMap(pages, QStringLiteral("t"), JetRowPointer{1, 0}).Pages();
    return QSet<quint32>(list.begin(), list.end());
}

} // namespace

// Reading is checked against outside results, mdbtools' export and a file holding the expected
// bytes. Writing is checked by reading back through the same JetLongValue and by looking at the
// pages and maps themselves.
class TestJetLongValue : public QObject
{
    Q_OBJECT

private slots:
    void accessValues_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("table");
        QTest::newRow("memos and a long OLE value") << "test2V2000.mdb" << "MSP_PROJECTS";
        QTest::newRow("inline memos") << "DateTestDatabase_jet4.mdb" << "DateTest";
    }
    void accessValues()
    {
        QFETCH(QString, file);
        QFETCH(QString, table);
        MemoryPages pages(Sample(file));
        const JetTableDef def = *JetFindTable(pages, file, table);
        const JetRowCodec codec(def);
        // No allocator is given, as this test only reads.
        const JetLongValue values(pages, def, nullptr);
        const PeerTable peer = MdbExportTable(Sample(file), table);
        QVERIFY2(peer.error.isEmpty(), qPrintable(peer.error));
        int row = 0;
        int compared = 0;
        // Rows are matched by position: the n-th row scanned is compared with the n-th row
        // exported, so both must come in the same order.
        JetScanRows(pages, def, [&](JetRowPointer at, const QByteArray &bytes) {
            const JetRow split = codec.Split(bytes, at.page);
            for (int i = 0; i < def.columns.size(); ++i) {
                if (!def.columns.at(i).LongValue())
                    continue;
                const QVariant ours = AsMdbExportReads(values.Value(i, split.cells.at(i), at.page));
                // QCOMPARE leaves the enclosing function with a plain return, which a callback
                // returning bool cannot hold, so it sits in a void lambda of its own. A failure
                // leaves only that lambda; the scan stops at the end of the row through
                // currentTestFailed.
                [&] { QCOMPARE(ShownPeerValue(ours), ShownPeerValue(peer.rows.at(row).at(i))); }();
                ++compared;
            }
            ++row;
            return !QTest::currentTestFailed();
        });
        // Catches rows that the scan missed, which the comparisons inside it cannot notice.
        QCOMPARE(row, int(peer.rows.size()));
        // Without this the test would pass on a table with no long-value column.
        QVERIFY(compared > 0);
    }

    void theOleValueAcrossPages()
    {
        MemoryPages pages(Sample(QStringLiteral("test2V2000.mdb")));
        const JetTableDef def = *JetFindTable(pages, QStringLiteral("t"), QStringLiteral("MSP_PROJECTS"));
        const JetRowCodec codec(def);
        const JetLongValue values(pages, def, nullptr);
        QFile bin(Sample(QStringLiteral("test2BinData.dat")));
        QVERIFY(bin.open(QIODevice::ReadOnly));
        const int place = def.PlaceOfName(QStringLiteral("RESERVED_BINARY_DATA"));
        QByteArray read;
        quint32 head = 1;
        JetScanRows(pages, def, [&](JetRowPointer at, const QByteArray &bytes) {
            const JetCell cell = codec.Split(bytes, at.page).cells.at(place);
            head = HeadOf(cell);
            read = values.Value(place, cell, at.page).toByteArray();
            // Only the first row is wanted, so the scan ends here.
            return false;
        });
        QCOMPARE(head & 0xc0000000u, 0u); // a chain
        QCOMPARE(read, bin.readAll());
    }

    void writtenAsAccessWrites_data()
    {
        // A trailing asterisk is not part of the name: the test strips it and marks the column as
        // compressed.
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("room");
        // The top two bits of the head: 0x80000000 is inline, 0x40000000 one long-value row, 0 a
        // chain.
        QTest::addColumn<quint32>("form");
        QTest::addColumn<int>("stored"); // the reference's length
        const QByteArray ole = [] {
            QFile bin(Sample(QStringLiteral("test2BinData.dat")));
            bin.open(QIODevice::ReadOnly);
            return bin.readAll();
        }();
        // The sample's memo columns are not marked for compression; the
        // rows marked "compressed" mark the column as Access does.
        QTest::newRow("short memo inline, compressed") << "PROJ_PROP_AUTHOR*" << QVariant(QStringLiteral("short")) << 4000
                                                       << 0x80000000u << 7;
        // Five characters at two bytes each make 10; compressed, as in the row above, they take
        // one byte each and two more, 7 in all.
        QTest::newRow("short memo, column not compressed") << "PROJ_PROP_AUTHOR" << QVariant(QStringLiteral("short"))
                                                           << 4000 << 0x80000000u << 10;
        // Inline, the cell would take 12 + 7 = 19 bytes, more than the 15 given, so only the
        // 12-byte reference stays in the row.
        QTest::newRow("short memo, no room in the row") << "PROJ_PROP_AUTHOR*" << QVariant(QStringLiteral("short")) << 15
                                                        << 0x40000000u << 7;
        QTest::newRow("62 characters inline") << "PROJ_PROP_AUTHOR*" << QVariant(QString(62, QLatin1Char('m'))) << 4000
                                              << 0x80000000u << 64;
        // 63 + 2 = 65 bytes, one more than the 64 of the row above, which still goes inline
        // although both have the same ample room.
        QTest::newRow("63 characters: one long-value row") << "PROJ_PROP_AUTHOR*" << QVariant(QString(63, QLatin1Char('m')))
                                                           << 4000 << 0x40000000u << 65;
        // Nine characters at two bytes each, 18, though the column is marked for compression.
        QTest::newRow("cyrillic memo, not compressed") << "PROJ_PROP_AUTHOR*" << QVariant(QString::fromUtf8("Запитання"))
                                                       << 4000 << 0x80000000u << 18;
        QTest::newRow("1024 characters compressed") << "PROJ_PROP_AUTHOR*" << QVariant(QString(1024, QLatin1Char('c')))
                                                    << 4000 << 0x40000000u << 1026;
        // One character past the longest text compressed here: 1025 * 2 = 2050 bytes, against 1024
        // + 2 = 1026 above.
        QTest::newRow("1025 characters not compressed") << "PROJ_PROP_AUTHOR*"
                                                        << QVariant(QString(1025, QLatin1Char('c'))) << 4000 << 0x40000000u
                                                        << 2050;
        // 2041 * 2 = 4082 bytes, two over the 4080 that one long-value row takes.
        QTest::newRow("2041 characters: a chain") << "PROJ_PROP_AUTHOR" << QVariant(QString(2041, QLatin1Char('c')))
                                                  << 4000 << 0u << 4082;
        QTest::newRow("OLE of one page") << "RESERVED_BINARY_DATA" << QVariant(ole.left(4080)) << 4000 << 0x40000000u << 4080;
        QTest::newRow("OLE one byte over a page") << "RESERVED_BINARY_DATA" << QVariant(ole.left(4081)) << 4000 << 0u << 4081;
        QTest::newRow("OLE of six pages") << "RESERVED_BINARY_DATA" << QVariant(ole) << 4000 << 0u << int(ole.size());
        // An empty value, not a null one: it still gets a 12-byte cell, with length 0.
        QTest::newRow("empty OLE inline") << "RESERVED_BINARY_DATA" << QVariant(QByteArray("")) << 4000 << 0x80000000u << 0;
    }
    void writtenAsAccessWrites()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        QFETCH(int, room);
        QFETCH(quint32, form);
        QFETCH(int, stored);
        MemoryPages pages(Sample(QStringLiteral("test2V2000.mdb")));
        JetTableDef def = *JetFindTable(pages, QStringLiteral("t"), QStringLiteral("MSP_PROJECTS"));
        const bool compressed = column.endsWith(QLatin1Char('*'));
        const int place = def.PlaceOfName(compressed ? column.chopped(1) : column);
        // Changes only this copy of the definition, not the file, and comes before JetLongValue is
        // built from it.
        def.columns[place].compressedText = compressed;
        JetPageAllocator allocator(pages, QStringLiteral("t"));
        JetLongValue values(pages, def, &allocator);
        // Opens the column's map afresh each time, so calls before and after a write can be
        // compared. The map is found by the column's number, not by its place in the list.
        const auto ownedPages = [&] {
            const QVector<quint32> list =
                JetUsageMap(pages, QStringLiteral("t"), def.LongValueMapsOf(def.columns.at(place).number)->owned).Pages();
            return QSet<quint32>(list.begin(), list.end());
        };
        const QSet<quint32> ownedBefore = ownedPages();
        const JetCell cell = values.Write(place, value, room);
        // Pages new to the column. The set is empty when the value is inline or fits on a page the
        // column already had.
        const QSet<quint32> takenForIt = ownedPages() - ownedBefore;
        QCOMPARE(HeadOf(cell) & 0xc0000000u, form);
        QCOMPARE(int(HeadOf(cell) & 0x3fffffffu), stored);
        // The cell is never put into a table row, so page 1 is passed where the reading tests pass
        // the row's own page.
        QCOMPARE(values.Value(place, cell, 1), value);
        // An inline value follows the 12-byte header, so 7 stored bytes make a cell of 19; the
        // other forms keep just the 12 bytes.
        QCOMPARE(cell.bytes.size(), form == 0x80000000u ? 12 + stored : 12);
        if (form == 0x80000000u)
            return;
        // The rows are on the column's long-value pages, in its map.
        const JetUsageMap owned(pages, QStringLiteral("t"), def.LongValueMapsOf(def.columns.at(place).number)->owned);
        // Bytes 4 to 7 of the cell hold the packed pointer to the value's first row.
        const JetRowPointer first = JetUnpackRowPointer(qFromLittleEndian<quint32>(cell.bytes.constData() + 4));
        QVERIFY(owned.Contains(first.page));
        QVERIFY(JetDataPage(JetPageReader(pages, QStringLiteral("t"), first.page)).IsLongValuePage());
        // Freed: its rows deleted; a page left with none goes back to the free pages.
        values.Free(place, cell, 1);
        const JetDataPage after{JetPageReader(pages, QStringLiteral("t"), first.page)};
        QVERIFY(after.IsDeleted(first.row));
        const JetUsageMap ownedAfter(pages, QStringLiteral("t"), def.LongValueMapsOf(def.columns.at(place).number)->owned);
        // The page may also hold rows of other values. It must stay in the column's map while any
        // row is left, and be in the free map only once none is.
        QCOMPARE(ownedAfter.Contains(first.page), !after.Empty());
        QCOMPARE(FreeInFile(pages).contains(first.page), after.Empty());
        // The pages taken for this value alone are all free again.
        QVERIFY(!ownedPages().intersects(takenForIt));
        // True for an empty set too, so a value placed on a page the column already had passes
        // here.
        QVERIFY(FreeInFile(pages).contains(takenForIt));
        // A value over 4080 bytes must have taken a new page, so for chains the two checks above
        // have something to test.
        if (stored > 4080)
            QVERIFY(takenForIt.size() >= 1);
    }
};

// Runs without a GUI application object, so no display is needed.
QTEST_GUILESS_MAIN(TestJetLongValue)
#include "tst_JetLongValue.moc"
