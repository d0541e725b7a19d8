// Pages taken for a write: the lowest page the file's map of free pages
// marks free first, then new pages at the end (no longer marked free);
// pages given back marked free again.

#include "MemoryPages.h"

#include "store/jet/write/JetPageAllocator.h"
#include "store/jet/write/JetUsageMap.h"

#include <QtTest>

namespace {

QString Sample(const QString &name) { return QStringLiteral(QB_TESTDATA_DIR "/mdb/") + name; }

QVector<quint32> FreeInFile(const MemoryPages &pages)
{
    QVector<quint32> free;
    for (quint32 p : JetUsageMap(pages, QStringLiteral("t"), JetRowPointer{1, 0}).Pages())
        if (p < pages.PageCount())
            free << p;
    return free;
}

} // namespace

class TestJetPageAllocator : public QObject
{
    Q_OBJECT

private slots:
    void takesFreePagesFirst_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("test2") << "test2V2000.mdb";
        QTest::newRow("unicode") << "testUnicodeCompV2003.mdb";
    }
    void takesFreePagesFirst()
    {
        QFETCH(QString, file);
        MemoryPages pages(Sample(file));
        const QVector<quint32> free = FreeInFile(pages);
        QVERIFY(!free.isEmpty());
        const quint32 count = pages.PageCount();
        JetPageAllocator allocator(pages, file);
        for (quint32 p : free)
            QCOMPARE(allocator.Take(), p);
        QCOMPARE(pages.PageCount(), count);
        QCOMPARE(FreeInFile(pages), QVector<quint32>());
        // Then pages at the end, not free in the map.
        QCOMPARE(allocator.Take(), count);
        QCOMPARE(allocator.Take(), count + 1);
        QCOMPARE(pages.PageCount(), count + 2);
        const JetUsageMap map(pages, file, JetRowPointer{1, 0});
        QVERIFY(!map.Contains(count) && !map.Contains(count + 1));
        // A page given back is the next one taken.
        allocator.Release(free.first());
        QCOMPARE(FreeInFile(pages), QVector<quint32>{free.first()});
        QCOMPARE(allocator.Take(), free.first());
    }
};

QTEST_GUILESS_MAIN(TestJetPageAllocator)
#include "tst_JetPageAllocator.moc"
