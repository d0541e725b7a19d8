// Data pages: Access's own pages read (their free space as they say), rows
// added, replaced, moved and deleted with the free-space field kept true
// and every other row's bytes kept, deleted rows' room taken back only when
// needed and never that of a moved row's new home, damaged pages refused.

#include "MemoryPages.h"

#include "base/Exception.h"
#include "store/jet/write/JetDataPage.h"

#include <QtTest>

namespace {

QString Sample(const QString &name) { return QStringLiteral(QB_TESTDATA_DIR "/mdb/") + name; }

// Reads the two-byte little-endian field from the raw page, apart from FreeSpace(), so that the
// two can be compared. Bytes f2 0f give 0x0ff2, the 4082 of an empty page. The casts keep a byte
// of 0x80 or more from being sign-extended over the other one.
int StoredFree(const QByteArray &page) { return quint8(page.at(2)) | quint8(page.at(3)) << 8; }

// The name t.mdb and page number 5 are what damagedPageRefused() looks for in the error text.
JetDataPage Fresh() { return JetDataPage(JetPageReader(JetDataPage::NewPage(99), QStringLiteral("t.mdb"), 5)); }

} // namespace

class TestJetDataPage : public QObject
{
    Q_OBJECT

private slots:
    void accessPages_data()
    {
        QTest::addColumn<QString>("file");
        for (const char *f : {"test2V2000.mdb", "testUnicodeCompV2003.mdb", "DateTestDatabase_jet4.mdb", "noRoman_jet4.mdb"})
            QTest::newRow(f) << QString::fromLatin1(f);
    }
    void accessPages()
    {
        QFETCH(QString, file);
        const MemoryPages pages(Sample(file));
        int seen = 0;
        // Page 0 is the file's header, so the walk starts after it; of the rest, those whose first
        // byte is 0x01 are data pages.
        for (quint32 n = 1; n < pages.PageCount(); ++n) {
            const QByteArray bytes = pages.Page(n);
            if (bytes.at(0) != 0x01)
                continue;
            JetDataPage page{JetPageReader(pages, file, n)};
            QCOMPARE(page.FreeSpace(), StoredFree(bytes));
            // A row replaced by its own bytes changes nothing.
            for (int r = 0; r < page.RowCount(); ++r)
                QVERIFY(page.Replace(r, page.Row(r)));
            QCOMPARE(page.Bytes().toHex(), bytes.toHex());
            ++seen;
        }
        // Without this the test would pass on a file in which the loop met no data page.
        QVERIFY(seen > 5);
    }

    void edits_data()
    {
        // Each edit: i<length> insert, r<row>:<length> replace, d<row> delete.
        QTest::addColumn<QString>("edits");
        QTest::addColumn<QList<int>>("lengths"); // each row's length after, -1 deleted
        QTest::addColumn<bool>("lastFits");
        QTest::newRow("two rows") << "i10 i20" << QList<int>{10, 20} << true;
        QTest::newRow("longer in place") << "i10 i20 r0:300" << QList<int>{300, 20} << true;
        QTest::newRow("shorter in place") << "i100 i20 r0:5" << QList<int>{5, 20} << true;
        // There is room enough, so the deleted row keeps its 100 bytes: 4082 less 4 for two row
        // table entries and 120 for the rows leaves 3958.
        QTest::newRow("deleted keeps its room") << "i100 d0 i20" << QList<int>{-1, 20} << true;
        // The first row and its entry take 4002 of 4082 bytes. The 80 left cannot hold 100 and an
        // entry, so no second row appears.
        QTest::newRow("full page") << "i4000 i100" << QList<int>{4000} << false;
        // After the first insert 1080 bytes are free, too few for 3002. The deleted row's 3000 are
        // taken back, but its number is not: the new row is number 1.
        QTest::newRow("deleted room taken back") << "i3000 d0 i3000" << QList<int>{-1, 3000} << true;
        // Row 1 needs 100 bytes more and 78 are free (4082 - 3002 - 1002), so the replacement is
        // refused and the row stays at 1000.
        QTest::newRow("longer than the page holds") << "i3000 i1000 r1:1100" << QList<int>{3000, 1000} << false;
        // 4080 bytes and a two-byte entry use up the 4082 exactly.
        QTest::newRow("the largest row") << "i4080" << QList<int>{4080} << true;
    }
    void edits()
    {
        QFETCH(QString, edits);
        QFETCH(QList<int>, lengths);
        QFETCH(bool, lastFits);
        JetDataPage page = Fresh();
        QCOMPARE(page.FreeSpace(), 4096 - 14);
        // Holds the answer of the latest insert or replacement; a deletion leaves it alone.
        bool fits = true;
        // Counts the rows put in. It is also the number the next one must get, deleted rows
        // counted too, and picks its letter.
        int made = 0;
        for (const QString &e : edits.split(QLatin1Char(' '))) {
            if (e.startsWith(QLatin1Char('i'))) {
                const int length = e.mid(1).toInt();
                const std::optional<int> row = page.Insert(QByteArray(length, char('a' + made % 26)));
                fits = row.has_value();
                if (fits)
                    QCOMPARE(*row, made++);
            } else if (e.startsWith(QLatin1Char('r'))) {
                const QStringList p = e.mid(1).split(QLatin1Char(':'));
                fits = page.Replace(p.at(0).toInt(), QByteArray(p.at(1).toInt(), 'R'));
            } else {
                page.MarkDeleted(e.mid(1).toInt());
            }
        }
        QCOMPARE(fits, lastFits);
        QCOMPARE(page.RowCount(), int(lengths.size()));
        int used = 0;
        for (int r = 0; r < lengths.size(); ++r) {
            QCOMPARE(page.IsDeleted(r), lengths.at(r) < 0);
            if (lengths.at(r) >= 0)
                QCOMPARE(page.Row(r).size(), lengths.at(r));
            // Deleted rows count as well: one that keeps its room still has its length, one whose
            // room was taken back has none.
            used += int(page.Row(r).size());
        }
        // The free-space field says the room between the row table and the rows.
        QCOMPARE(StoredFree(page.Bytes()), page.FreeSpace());
        // 14 bytes of page header, two for each row's entry in the row table, then the rows
        // themselves.
        QCOMPARE(page.FreeSpace(), 4096 - 14 - 2 * int(lengths.size()) - used);
        // Read again from its bytes: the same rows.
        const JetDataPage again{JetPageReader(page.Bytes(), QStringLiteral("t.mdb"), 5)};
        for (int r = 0; r < lengths.size(); ++r)
            QCOMPARE(again.Row(r), page.Row(r));
    }

    void otherRowsKeepTheirBytes()
    {
        JetDataPage page = Fresh();
        page.Insert(QByteArray(50, 'a'));
        page.Insert(QByteArray(60, 'b'));
        page.Insert(QByteArray(70, 'c'));
        // Row 1 grows by 140 bytes between the two others, so row 2 has to shift to make room and
        // must arrive whole.
        QVERIFY(page.Replace(1, QByteArray(200, 'B')));
        QCOMPARE(page.Row(0), QByteArray(50, 'a'));
        QCOMPARE(page.Row(1), QByteArray(200, 'B'));
        QCOMPARE(page.Row(2), QByteArray(70, 'c'));
    }

    void movedHomeIsNeverTakenBack()
    {
        JetDataPage page = Fresh();
        QCOMPARE(*page.Insert(QByteArray(2000, 'h'), JetDataPage::Deleted), 0); // a moved row's new home
        page.Insert(QByteArray(1000, 'x'));
        page.MarkDeleted(1);
        QVERIFY(page.IsDeleted(0) && !page.IsLookup(0));
        // Both rows carry the deleted mark, yet just the 1000 bytes of row 1 count as room to be
        // had; the 2000 of row 0 belong to a living row.
        QCOMPARE(page.Room(), page.FreeSpace() + 1000);
        QVERIFY(page.Insert(QByteArray(1900, 'n'))); // only with the deleted row's room
        QCOMPARE(page.Row(0), QByteArray(2000, 'h'));
        // The page has 4082 - 6 - 2000 - 1900 = 176 bytes left. The insert could succeed only by
        // taking row 0's room.
        QVERIFY(!page.Insert(QByteArray(200, 'z')));
    }

    void lookupPointsWhereTheRowWent()
    {
        JetDataPage page = Fresh();
        page.Insert(QByteArray(30, 'a'));
        page.MakeLookup(0, JetRowPointer{0x123456, 7});
        QVERIFY(page.IsLookup(0));
        QVERIFY(!page.IsDeleted(0) || page.IsLookup(0));
        QCOMPARE(page.LookupTarget(0), (JetRowPointer{0x123456, 7}));
        // The pointer kept in the row's place is the row number first, then the page number in
        // three bytes, lowest first.
        QCOMPARE(page.Row(0).left(4), QByteArray("\x07\x56\x34\x12", 4));
        page.MarkDeleted(0);
        QVERIFY(page.IsDeleted(0) && !page.IsLookup(0));
        QVERIFY(page.Empty());
    }

    void damagedPageRefused_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not a data page") << 0 << QByteArray("\x02", 1);
        // 0x07ff is 2047 rows; their table alone would take 4094 bytes after the 14 of the header.
        QTest::newRow("more rows than fit") << 12 << QByteArray("\xff\x07", 2);
        // Offset 14 holds row 0's start. 2 lies inside the page header, below the end of the row
        // table at 18.
        QTest::newRow("row below the row table") << 14 << QByteArray("\x02\x00", 2);
        // Offset 16 holds row 1's start. Rows are laid down from the page's end, so it should be
        // 4076, below row 0's 4086; 0x0ffa is 4090, above it.
        QTest::newRow("rows out of order") << 16 << QByteArray("\xfa\x0f", 2);
    }
    void damagedPageRefused()
    {
        QFETCH(int, offset);
        QFETCH(QByteArray, bytes);
        JetDataPage page = Fresh();
        page.Insert(QByteArray(10, 'a'));
        page.Insert(QByteArray(10, 'b'));
        QByteArray damaged = page.Bytes();
        damaged.replace(offset, bytes.size(), bytes);
        try {
            JetDataPage again{JetPageReader(damaged, QStringLiteral("t.mdb"), 5)};
            QFAIL("read");
        } catch (const EOleException &e) {
            QVERIFY2(e.Message().contains(QStringLiteral("Page 5 of 't.mdb'")), qPrintable(e.Message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestJetDataPage)
#include "tst_JetDataPage.moc"
