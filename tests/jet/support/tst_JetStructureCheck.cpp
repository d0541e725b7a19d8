// The structural check finds no fault in the Access-made Jet 4 files and
// finds each fault made on purpose in a copy of one.

#include "JetFileProblems.h"
#include "JetSamples.h"
#include "JetStructureCheck.h"
#include "MdbIndexWalk.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace qbtest;

namespace {

QString Sample(const char *name)
{
    return JetSamplePath(QLatin1String(name));
}

quint32 Get16(const QByteArray &b, qsizetype at)
{
    return quint8(b.at(at)) | (quint32(quint8(b.at(at + 1))) << 8);
}

quint32 Get32(const QByteArray &b, qsizetype at)
{
    return Get16(b, at) | (Get16(b, at + 2) << 16);
}

void Put16(QByteArray &b, qsizetype at, quint32 v)
{
    b[at] = char(v & 0xff);
    b[at + 1] = char((v >> 8) & 0xff);
}

void Put32(QByteArray &b, qsizetype at, quint32 v)
{
    Put16(b, at, v & 0xffff);
    Put16(b, at + 2, v >> 16);
}

qsizetype PageAt(quint32 page)
{
    return qsizetype(page) * 4096;
}

// testUnicodeCompV2003.mdb's table "Table": its definition, its one data
// page (8 rows) and the leaf of its primary key, as Access laid them out.
constexpr quint32 kTableDef = 53;
constexpr quint32 kDataPage = 55;
constexpr quint32 kPrimaryKeyLeaf = 56;
// test2V2000.mdb: a long value (a table's properties in the catalog) in a
// chain of long-value rows, the first row of each of pages 30, 31 and 32
// pointing at the next page's.
constexpr quint32 kChainMiddle = 31;
constexpr quint32 kChainLast = 33;

// Where the byte holding the bit of `page` in the usage map at `pointer`
// (page << 8 | row) is, and the bit (a map of type 0: the row starts with
// 0, the first page, then the bits).
QPair<qsizetype, int> MapBit(const QByteArray &file, quint32 pointer, quint32 page)
{
    const quint32 holder = pointer >> 8;
    const int row = int(pointer & 0xff);
    const qsizetype start = PageAt(holder) + (Get16(file, PageAt(holder) + 14 + 2 * row) & 0x1fff);
    Q_ASSERT(file.at(start) == 0);
    const quint32 first = Get32(file, start + 1);
    return {start + 5 + (page - first) / 8, int((page - first) % 8)};
}

// The same in the table's usage map.
QPair<qsizetype, int> UsageBit(const QByteArray &file, quint32 page)
{
    return MapBit(file, Get32(file, PageAt(kTableDef) + 55), page);
}

void SetBit(QByteArray &file, QPair<qsizetype, int> bit, bool on)
{
    const quint8 byte = quint8(file.at(bit.first));
    file[bit.first] = char(on ? byte | (1 << bit.second) : byte & ~(1 << bit.second));
}

// An index page of the given type with these entries and links, owned by
// the table; every entry after the first without the first `prefix` bytes
// it shares with the first, the length of that prefix at 0x18.
QByteArray IndexPage(quint8 type, const QList<QByteArray> &entries, quint32 prev, quint32 next, int prefix = 0)
{
    QByteArray page(4096, '\0');
    page[0] = char(type);
    page[1] = 0x01;
    Put32(page, 4, kTableDef);
    Put32(page, 8, prev);
    Put32(page, 12, next);
    Put16(page, 0x18, quint32(prefix));
    int at = 0x1e0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        Q_ASSERT(entries.at(i).left(prefix) == entries.at(0).left(prefix));
        const QByteArray stored = i == 0 ? entries.at(i) : entries.at(i).mid(prefix);
        page.replace(at, stored.size(), stored);
        at += int(stored.size());
        const int bit = at - 0x1e0; // the next entry's start, or the end
        page[0x1b + bit / 8] = char(quint8(page.at(0x1b + bit / 8)) | (1 << (bit % 8)));
    }
    Put16(page, 2, 4096 - at);
    return page;
}

// The primary key of "Table" as a tree of two levels: its leaf (8
// entries) split into two new leaves at the end of the file (4 entries
// each, linked, sharing a prefix), its old page now the root, an intermediate page with one
// entry for each leaf (its last entry, then the leaf's page, big-endian).
// The new pages are taken from the file's free pages into the index's map.
void MakeTwoLevelPrimaryKey(QByteArray &file)
{
    const quint32 left = quint32(file.size() / 4096), right = left + 1;
    const QByteArray leaf = file.mid(PageAt(kPrimaryKeyLeaf), 4096);
    QList<QByteArray> entries;
    for (int i = 0; i < 8; ++i)
        entries << leaf.mid(0x1e0 + 9 * i, 9);
    const auto child = [](const QByteArray &entry, quint32 page) {
        QByteArray e = entry;
        for (int shift = 24; shift >= 0; shift -= 8)
            e += char((page >> shift) & 0xff);
        return e;
    };
    // The leaves' entries share their first four bytes (7f 80 00 00: the
    // flag and the high bytes of the numbers 1..8), as Jet keeps them.
    file += IndexPage(0x04, entries.mid(0, 4), 0, right, 4);
    file += IndexPage(0x04, entries.mid(4, 4), left, 0, 4);
    file.replace(PageAt(kPrimaryKeyLeaf), 4096, IndexPage(0x03, {child(entries.at(3), left), child(entries.at(7), right)}, 0, 0));
    // The index's map: after the table definition's block, its real
    // indexes' counts, its columns and their names, the first real index.
    const qsizetype def = PageAt(kTableDef);
    const int columns = int(Get16(file, def + 45));
    qsizetype at = def + 63 + 12 * qsizetype(Get32(file, def + 51)) + 25 * columns;
    for (int c = 0; c < columns; ++c)
        at += 2 + Get16(file, at);
    const quint32 indexMap = Get32(file, at + 34);
    QCOMPARE(Get32(file, at + 38), kPrimaryKeyLeaf);
    for (const quint32 page : {left, right}) {
        SetBit(file, MapBit(file, 1u << 8, page), false);
        SetBit(file, MapBit(file, indexMap, page), true);
    }
}

enum class Damage { ClearedInUsageMap, EntryRemoved, FreeSpaceOff, RowCountOff, PageInTwoMaps, EntriesSwapped, EntryAtDeletedRow, KeyNotTheRows,
                    LongValueChainCut, LongValueRowDeleted, TwoLevelIndex, TwoLevelChildTwice, TwoLevelChainCut };

void Apply(QByteArray &file, Damage damage)
{
    switch (damage) {
    case Damage::ClearedInUsageMap: {
        const auto bit = UsageBit(file, kDataPage);
        QVERIFY(quint8(file.at(bit.first)) & (1 << bit.second));
        SetBit(file, bit, false);
        break;
    }
    case Damage::PageInTwoMaps: {
        SetBit(file, UsageBit(file, kPrimaryKeyLeaf), true);
        break;
    }
    case Damage::EntryRemoved: {
        // The last bit of the entry mask marks the end of the entries:
        // clearing it ends them one entry sooner.
        const qsizetype mask = PageAt(kPrimaryKeyLeaf) + 0x1b;
        for (qsizetype i = 0x1e0 - 0x1b - 1; i >= 0; --i)
            if (file.at(mask + i)) {
                const quint8 byte = quint8(file.at(mask + i));
                int high = 7;
                while (!(byte & (1 << high)))
                    --high;
                file[mask + i] = char(byte & ~(1 << high));
                break;
            }
        Put16(file, PageAt(kPrimaryKeyLeaf) + 2, Get16(file, PageAt(kPrimaryKeyLeaf) + 2) + 9);
        break;
    }
    case Damage::EntriesSwapped: {
        // The first two entries (9 bytes each: 7f, the key, the row pointer).
        const qsizetype at = PageAt(kPrimaryKeyLeaf) + 0x1e0;
        const QByteArray first = file.mid(at, 9);
        file.replace(at, 9, file.mid(at + 9, 9));
        file.replace(at + 9, 9, first);
        break;
    }
    case Damage::EntryAtDeletedRow: {
        const qsizetype slot = PageAt(kDataPage) + 14 + 2 * 7;
        Put16(file, slot, Get16(file, slot) | 0x8000);
        // The count follows the rows, so only the index is wrong.
        Put32(file, PageAt(kTableDef) + 16, Get32(file, PageAt(kTableDef) + 16) - 1);
        break;
    }
    case Damage::KeyNotTheRows: {
        // "ID" of the first row, a long integer at the start of its fixed columns.
        const qsizetype row = PageAt(kDataPage) + (Get16(file, PageAt(kDataPage) + 14) & 0x1fff);
        QCOMPARE(Get32(file, row + 2), 1u);
        Put32(file, row + 2, 100);
        break;
    }
    case Damage::LongValueChainCut: {
        const qsizetype row = PageAt(kChainMiddle) + (Get16(file, PageAt(kChainMiddle) + 14) & 0x1fff);
        QCOMPARE(Get32(file, row), 32u << 8);
        Put32(file, row, 0);
        break;
    }
    case Damage::LongValueRowDeleted: {
        const qsizetype slot = PageAt(kChainLast) + 14;
        Put16(file, slot, Get16(file, slot) | 0x8000);
        break;
    }
    case Damage::TwoLevelIndex:
        MakeTwoLevelPrimaryKey(file);
        break;
    case Damage::TwoLevelChildTwice:
        // The root's second entry names the first leaf again.
        MakeTwoLevelPrimaryKey(file);
        Put32(file, PageAt(kPrimaryKeyLeaf) + 0x1e0 + 13 + 9, 0);
        file[PageAt(kPrimaryKeyLeaf) + 0x1e0 + 13 + 12] = char(file.size() / 4096 - 2);
        break;
    case Damage::TwoLevelChainCut:
        // The first leaf names no next one.
        MakeTwoLevelPrimaryKey(file);
        Put32(file, file.size() - 2 * 4096 + 12, 0);
        break;
    case Damage::FreeSpaceOff:
        Put16(file, PageAt(kDataPage) + 2, Get16(file, PageAt(kDataPage) + 2) + 1);
        break;
    case Damage::RowCountOff:
        Put32(file, PageAt(kTableDef) + 16, Get32(file, PageAt(kTableDef) + 16) + 1);
        break;
    }
}

// A copy of the sample in folder with the damage made; empty when the
// copy could not be made or the damage not applied.
QString DamagedCopy(const QString &sample, Damage damage, const QString &folder)
{
    const QString path = CopyOfJetSample(sample, folder);
    if (path.isEmpty() || !JetStructureCheck(path).isEmpty())
        return QString();
    QByteArray file = FileBytes(path);
    if (file != FileBytes(JetSamplePath(sample)))
        return QString();
    Apply(file, damage);
    QFile out(path);
    if (QTest::currentTestFailed() || !out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
        return QString();
    return path;
}

} // namespace

Q_DECLARE_METATYPE(Damage)

class TestJetStructureCheck : public QObject
{
    Q_OBJECT

private slots:
    void sound_data();
    void sound();
    void damaged_data();
    void damaged();
    void notJet4_data();
    void notJet4();
    void fileProblems_data();
    void fileProblems();
    void twoLevelIndex_data();
    void twoLevelIndex();
    void randomDamage_data();
    void randomDamage();
};

void TestJetStructureCheck::sound_data()
{
    QTest::addColumn<QString>("file");
    for (const char *name : {"test2V2000.mdb", "testUnicodeCompV2003.mdb", "DateTestDatabase_jet4.mdb", "noRoman_jet4.mdb"})
        QTest::newRow(name) << Sample(name);
}

void TestJetStructureCheck::sound()
{
    QFETCH(QString, file);
    const QList<JetFault> faults = JetStructureCheck(file);
    QVERIFY2(faults.isEmpty(), qPrintable(JetFaultsText(faults)));
}

void TestJetStructureCheck::damaged_data()
{
    QTest::addColumn<QString>("sample");
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<quint32>("page");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("libmdbSees"); // whether libmdb's index walk shows it too
    QTest::newRow("a page cleared in its usage map")
        << "testUnicodeCompV2003.mdb" << Damage::ClearedInUsageMap << kDataPage
        << "data page 55 of table \"Table\" (defined at page 53) is in use and not in that table's usage map" << true;
    QTest::newRow("a page in two usage maps")
        << "testUnicodeCompV2003.mdb" << Damage::PageInTwoMaps << kPrimaryKeyLeaf
        << "page 56 is in the usage map of table \"Table\" (defined at page 53) and in the usage map of index 0 \"PrimaryKey\" of table \"Table\" (defined at page 53)"
        << false;
    QTest::newRow("an index entry removed")
        << "testUnicodeCompV2003.mdb" << Damage::EntryRemoved << kDataPage << "the row at page 55 row 7 has 0 entries in index 0 \"PrimaryKey\" of table \"Table\" (defined at page 53)" << true;
    QTest::newRow("two index entries swapped")
        << "testUnicodeCompV2003.mdb" << Damage::EntriesSwapped << kPrimaryKeyLeaf
        << "an entry of leaf page 56 of index 0 \"PrimaryKey\" of table \"Table\" (defined at page 53) is not after the one before it" << false;
    QTest::newRow("an index entry at a deleted row")
        << "testUnicodeCompV2003.mdb" << Damage::EntryAtDeletedRow << kPrimaryKeyLeaf
        << "an entry of leaf page 56 of index 0 \"PrimaryKey\" of table \"Table\" (defined at page 53) points at page 55 row 7, no live row" << true;
    QTest::newRow("a key that is not the row's value")
        << "testUnicodeCompV2003.mdb" << Damage::KeyNotTheRows << kPrimaryKeyLeaf
        << "the entry of leaf page 56 of index 0 \"PrimaryKey\" of table \"Table\" (defined at page 53) for the row at page 55 row 0 holds the key "
           "7f80000001, the row's values make 7f80000064"
        << false;
    QTest::newRow("a long-value chain cut short")
        << "test2V2000.mdb" << Damage::LongValueChainCut << 32u << "long-value page 32 row 0 is live and holds no row's value" << false;
    QTest::newRow("a long-value row deleted")
        << "test2V2000.mdb" << Damage::LongValueRowDeleted << 33u
        << "the value of column LvProp of the row at page 14 row 15 points at row 0 of page 33, which is not there" << false;
    QTest::newRow("a free-space field off by one")
        << "testUnicodeCompV2003.mdb" << Damage::FreeSpaceOff << kDataPage << "data page 55 of table \"Table\" (defined at page 53) says 3590 bytes free, its rows leave 3589"
        << false;
    QTest::newRow("a row count off by one")
        << "testUnicodeCompV2003.mdb" << Damage::RowCountOff << kTableDef << "table \"Table\" (defined at page 53) counts 9 rows, its pages hold 8" << true;
}

void TestJetStructureCheck::damaged()
{
    QFETCH(QString, sample);
    QFETCH(Damage, damage);
    QFETCH(quint32, page);
    QFETCH(QString, fault);
    QFETCH(bool, libmdbSees);

    QTemporaryDir dir;
    const QString path = DamagedCopy(sample, damage, dir.path());
    QVERIFY(!path.isEmpty());
    const QList<JetFault> faults = JetStructureCheck(path);
    bool found = false;
    for (const JetFault &f : faults)
        found = found || (f.page == page && f.what == fault);
    QVERIFY2(found, qPrintable(QStringLiteral("wanted on page %1: %2\nfound:\n%3").arg(page).arg(fault, JetFaultsText(faults))));

    // libmdb, reading the same copy, shows the faults its walk can see.
    if (libmdbSees) {
        const MdbIndexWalk walk = WalkIndexesWithLibmdb(path, QStringLiteral("Table"));
        QVERIFY2(walk.error.isEmpty(), qPrintable(walk.error));
        QVERIFY(!MdbIndexFaults(walk).isEmpty());
    }
}

void TestJetStructureCheck::notJet4_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("fault");
    QTest::newRow("Jet 3") << Sample("test2V1997.mdb") << "page 0: the file is 137216 bytes, not a whole number of 4096-byte pages past the first three";
    QTest::newRow("not a Jet file") << Sample("test2BinData.dat") << "page 0: the file is 22970 bytes, not a whole number of 4096-byte pages past the first three";
    QTest::newRow("ACE") << Sample("longtext_V2016.accdb") << "page 0: page 0 is not the header of a Jet 4 file";
}

void TestJetStructureCheck::notJet4()
{
    QFETCH(QString, file);
    QFETCH(QString, fault);
    QCOMPARE(JetFaultsText(JetStructureCheck(file)), fault);
}

void TestJetStructureCheck::fileProblems_data()
{
    QTest::addColumn<QString>("sample");
    QTest::addColumn<int>("damage"); // -1: none
    QTest::addColumn<QStringList>("problems");
    for (const char *name : {"test2V2000.mdb", "testUnicodeCompV2003.mdb", "DateTestDatabase_jet4.mdb", "noRoman_jet4.mdb"})
        QTest::newRow(name) << QString::fromLatin1(name) << -1 << QStringList();
    QTest::newRow("a row count off") << "testUnicodeCompV2003.mdb" << int(Damage::RowCountOff)
        << QStringList{"structure: page 53: table \"Table\" (defined at page 53) counts 9 rows, its pages hold 8",
                       "libmdb's index walk: table Table: the table definition counts 9 rows, libmdb reads 8"};
    QTest::newRow("an index entry removed") << "testUnicodeCompV2003.mdb" << int(Damage::EntryRemoved)
        << QStringList{"structure: page 55: the row at page 55 row 7 has 0 entries in index 0 \"PrimaryKey\" of table \"Table\" (defined at page 53)",
                       "libmdb's index walk: index PrimaryKey of Table: 0 entries for the row at page 55 row 7"};
}

void TestJetStructureCheck::fileProblems()
{
    QFETCH(QString, sample);
    QFETCH(int, damage);
    QFETCH(QStringList, problems);
    QTemporaryDir dir;
    const QString path = damage < 0 ? JetSamplePath(sample) : DamagedCopy(sample, Damage(damage), dir.path());
    QVERIFY(!path.isEmpty());
    QCOMPARE(JetFileProblems(path), problems);
}

void TestJetStructureCheck::twoLevelIndex_data()
{
    QTest::addColumn<int>("damage");
    QTest::addColumn<QString>("faults");
    QTest::newRow("sound") << int(Damage::TwoLevelIndex) << "";
    QTest::newRow("a leaf named twice")
        << int(Damage::TwoLevelChildTwice) << "page 72: index 0 \"PrimaryKey\" of table \"Table\" (defined at page 53) reaches page 72 twice";
    QTest::newRow("the leaf chain cut")
        << int(Damage::TwoLevelChainCut)
        << "page 55: the row at page 55 row 4 has 0 entries in index 0 \"PrimaryKey\" of table \"Table\" (defined at page 53)\n"
           "page 55: the row at page 55 row 5 has 0 entries in index 0 \"PrimaryKey\" of table \"Table\" (defined at page 53)\n"
           "page 55: the row at page 55 row 6 has 0 entries in index 0 \"PrimaryKey\" of table \"Table\" (defined at page 53)\n"
           "page 55: the row at page 55 row 7 has 0 entries in index 0 \"PrimaryKey\" of table \"Table\" (defined at page 53)\n"
           "page 56: the leaves of index 0 \"PrimaryKey\" of table \"Table\" (defined at page 53)'s tree are not the start of its leaf chain";
}

// A primary key of two levels, its root an intermediate page: our check
// and libmdb's walk (which descends from the root) read it the same way.
void TestJetStructureCheck::twoLevelIndex()
{
    QFETCH(int, damage);
    QFETCH(QString, faults);
    QTemporaryDir dir;
    const QString path = DamagedCopy(QStringLiteral("testUnicodeCompV2003.mdb"), Damage(damage), dir.path());
    QVERIFY(!path.isEmpty());
    QCOMPARE(JetFaultsText(JetStructureCheck(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             faults.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
    if (Damage(damage) != Damage::TwoLevelIndex)
        return;
    const MdbIndexWalk walk = WalkIndexesWithLibmdb(path, QStringLiteral("Table"));
    QVERIFY2(walk.error.isEmpty(), qPrintable(walk.error));
    QStringList keys, leaves;
    for (const MdbIndexEntry &e : walk.indexes.at(0).entries) {
        keys << e.keyValues.join(QLatin1Char(','));
        leaves << QString::number(e.leafPage);
    }
    QCOMPARE(keys.join(QLatin1Char(' ')), QStringLiteral("1 2 3 4 5 6 7 8"));
    QCOMPARE(leaves.join(QLatin1Char(' ')), QStringLiteral("72 72 72 72 73 73 73 73"));
    QCOMPARE(MdbIndexFaults(walk), QStringList());
    QCOMPARE(JetFileProblems(path), QStringList());
}

void TestJetStructureCheck::randomDamage_data()
{
    QTest::addColumn<QString>("sample");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("testUnicodeCompV2003") << "testUnicodeCompV2003.mdb" << 1u;
    QTest::newRow("test2V2000") << "test2V2000.mdb" << 2u;
    QTest::newRow("DateTestDatabase_jet4") << "DateTestDatabase_jet4.mdb" << 3u;
}

// Copies of a sample with bytes changed at random, mostly in page headers
// and row tables: the check reads each to its end (a damaged file gives
// faults, never a crash or a read outside the file) and finds most of them.
void TestJetStructureCheck::randomDamage()
{
    QFETCH(QString, sample);
    QFETCH(quint32, seed);
    const QByteArray sound = FileBytes(JetSamplePath(sample));
    QVERIFY(!sound.isEmpty());
    QRandomGenerator random(seed);
    const int copies = 200;
    int found = 0;
    for (int i = 0; i < copies; ++i) {
        QByteArray file = sound;
        for (int k = 1 + int(random.bounded(20)); k > 0; --k) {
            const qsizetype page = random.bounded(int(file.size() / 4096));
            const qsizetype at = page * 4096 + (random.bounded(3) ? random.bounded(64) : random.bounded(4096));
            file[at] = char(random.bounded(3) ? random.bounded(256) : (random.bounded(2) ? 0xff : 0));
        }
        const QList<JetFault> faults = JetStructureCheck(file);
        for (const JetFault &f : faults)
            QVERIFY2(!f.what.isEmpty(), qPrintable(JetFaultsText(faults)));
        found += !faults.isEmpty();
    }
    QVERIFY2(found > copies / 2, qPrintable(QStringLiteral("%1 of %2 damaged copies found").arg(found).arg(copies)));
}

QTEST_GUILESS_MAIN(TestJetStructureCheck)
#include "tst_JetStructureCheck.moc"
