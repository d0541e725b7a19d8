// Usage maps: Access's own read as the test support's independent reader
// reads them; pages marked and unmarked; an inline map moving its first
// page, and becoming a map by reference when its bits cannot reach a page.

#include "MemoryPages.h"

#include "JetCheckPages.h"
#include "base/Exception.h"
#include "store/jet/write/JetCatalog.h"
#include "store/jet/write/JetDataPage.h"
#include "store/jet/write/JetUsageMap.h"

#include <QSet>
#include <QtTest>

namespace {

// Checks JetUsageMap, which reads and changes the set of page numbers held in a map row, against a
// second reader that works on the same bytes. The sample files' own maps are read both ways and
// must agree. Maps made in pages added for the test are then changed, compared with a plain set,
// and read again from the pages by both readers. The row's first byte tells the two layouts apart,
// and a value that is neither must make the constructor throw.
QString Sample(const QString &name) { return QStringLiteral(QB_TESTDATA_DIR "/mdb/") + name; }

// Joined in page order, so page n starts at n times the page size. Each call takes a fresh copy
// and so sees earlier changes.
QByteArray AllBytes(const MemoryPages &pages)
{
    QByteArray all;
    for (quint32 n = 0; n < pages.PageCount(); ++n)
        all += pages.Page(n);
    return all;
}

// What the independent reader reads of the map in that row.
QSet<quint32> TheirPages(const MemoryPages &pages, JetRowPointer where)
{
    const QByteArray all = AllBytes(pages);
    const qbtest::jetcheck::Pages theirs(all);
    QSet<quint32> mapPages;
    return qbtest::jetcheck::UsageMapPages(theirs, JetPackRowPointer(where), QStringLiteral("map"), &mapPages);
}

QSet<quint32> OurPages(const JetUsageMap &map)
{
    // Kept in a local so that begin and end come from the same list. The set drops order, leaving
    // membership to compare.
    const QVector<quint32> list = map.Pages();
    return QSet<quint32>(list.begin(), list.end());
}

// A map row of its own in a page added for the test: an empty inline map
// starting at `start`.
JetRowPointer NewMap(MemoryPages &pages, quint32 start)
{
    // The page is given the number it will have once Put adds it at the end: the count before it
    // is added.
    JetDataPage page{JetPageReader(JetDataPage::NewPage(0), QStringLiteral("t"), pages.PageCount())};
    // One kind byte, left 0 for inline, four bytes of start, and 64 bytes of bits: 512 pages, so
    // start 0 reaches pages 0 to 511.
    QByteArray row(69, '\0');
    JetPut32(row, 1, start);
    page.Insert(row);
    const quint32 number = pages.PageCount();
    pages.Put(number, page.Bytes());
    return JetRowPointer{number, 0};
}

} // namespace

class TestJetUsageMap : public QObject
{
    Q_OBJECT

private slots:
    void accessMaps_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("table");
        QTest::newRow("free pages of the file") << "test2V2000.mdb" << QString();
        QTest::newRow("74 columns") << "test2V2000.mdb" << "MSP_PROJECTS";
        QTest::newRow("catalog") << "testUnicodeCompV2003.mdb" << "MSysObjects";
        QTest::newRow("unicode") << "testUnicodeCompV2003.mdb" << "Table";
        QTest::newRow("dates") << "DateTestDatabase_jet4.mdb" << "DateTest";
    }
    void accessMaps()
    {
        QFETCH(QString, file);
        QFETCH(QString, table);
        MemoryPages pages(Sample(file));
        QVector<JetRowPointer> maps;
        if (table.isEmpty()) {
            maps << JetRowPointer{1, 0};
        } else {
            // Dereferenced unchecked, so each table named in the rows above must exist in its
            // sample.
            const JetTableDef def = *JetFindTable(pages, file, table);
            maps << def.ownedPages << def.freeSpacePages;
            for (const JetLongValueMaps &lv : def.longValueMaps)
                maps << lv.owned << lv.free;
            for (const JetRealIndexDef &index : def.realIndexes)
                maps << index.usageMap;
        }
        int marked = 0;
        for (const JetRowPointer &where : maps) {
            const JetUsageMap map(pages, file, where);
            QCOMPARE(OurPages(map), TheirPages(pages, where));
            for (quint32 p : map.Pages())
                QVERIFY(map.Contains(p));
            marked += int(map.Pages().size());
        }
        // Without this, maps that both readers found empty would pass.
        QVERIFY(marked > 0);
    }

    void marks_data()
    {
        QTest::addColumn<quint32>("start");
        QTest::addColumn<QList<quint32>>("add");
        QTest::addColumn<QList<quint32>>("remove");
        QTest::addColumn<bool>("byReference");
        // 511 is the last page the inline bits reach from start 0.
        QTest::newRow("inline") << 0u << QList<quint32>{3, 9, 511} << QList<quint32>{9} << false;
        QTest::newRow("removing what is not there") << 0u << QList<quint32>{3} << QList<quint32>{4, 100000} << false;
        QTest::newRow("empty map moves its start") << 0u << QList<quint32>{5000, 5001} << QList<quint32>{} << false;
        // 7 and 700 lie 693 apart, so no window of 512 pages holds both, wherever it starts.
        QTest::newRow("too far: by reference") << 0u << QList<quint32>{7, 700} << QList<quint32>{} << true;
        // A 4096-byte page has at most 32768 bits, so 7 and 40000 need different map pages.
        QTest::newRow("two map pages") << 0u << QList<quint32>{7, 40000, 40001} << QList<quint32>{7} << true;
        // Page 3 lies before the window, and moving the start down to it would lose 600, which is
        // already marked.
        QTest::newRow("below the start") << 600u << QList<quint32>{600, 3} << QList<quint32>{} << true;
    }
    void marks()
    {
        QFETCH(quint32, start);
        QFETCH(QList<quint32>, add);
        QFETCH(QList<quint32>, remove);
        QFETCH(bool, byReference);
        MemoryPages pages(Sample(QStringLiteral("test2V2000.mdb")));
        const JetRowPointer where = NewMap(pages, start);
        QSet<quint32> expected;
        {
            // Called when the map needs a page of its own. The number is taken before Put, which
            // raises the count.
            JetUsageMap map(pages, QStringLiteral("t"), where, [&] {
                const quint32 n = pages.PageCount();
                pages.Put(n, QByteArray(kJetPageSize, '\0'));
                return n;
            });
            for (quint32 p : add) {
                map.Add(p);
                expected.insert(p);
            }
            for (quint32 p : remove) {
                map.Remove(p);
                expected.remove(p);
            }
            QCOMPARE(OurPages(map), expected);
        }
        // Read again from the pages, by us and by the independent reader.
        const JetUsageMap again(pages, QStringLiteral("t"), where);
        QCOMPARE(OurPages(again), expected);
        QCOMPARE(TheirPages(pages, where), expected);
        const QByteArray row = JetDataPage(JetPageReader(pages, QStringLiteral("t"), where.page)).Row(0);
        // The row keeps its size in both layouts, so the pointer to it stays good after the
        // change.
        QCOMPARE(row.size(), 69);
        QCOMPARE(row.at(0) == 1, byReference);
    }

    void unknownKindRefused()
    {
        MemoryPages pages(Sample(QStringLiteral("test2V2000.mdb")));
        const JetRowPointer where = NewMap(pages, 0);
        // The page's first row lies at its very end, so 4096 - 69 = 4027 is the offset of its kind
        // byte.
        pages.Poke(where.page, 4096 - 69, QByteArray("\x02", 1));
        QVERIFY_THROWS_EXCEPTION(EOleException, JetUsageMap(pages, QStringLiteral("t"), where));
    }
};

QTEST_GUILESS_MAIN(TestJetUsageMap)
#include "tst_JetUsageMap.moc"
