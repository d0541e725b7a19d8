// One index's B-tree over the pages of real Access-made files held in
// memory: every entry of their indexes read in the order libmdb reads
// them, with the keys we would make for their rows; seeded random inserts
// and removals against a model, every page checked each hundred and the
// result read again by libmdb; keys in order for every kind kept; damaged
// pages refused with the file and page named.

#include "IndexCheck.h"
#include "MdbIndexes.h"
#include "MemoryPages.h"

#include "base/Exception.h"
#include "store/jet/JetProtocol.h"
#include "store/jet/write/JetIndexKey.h"
#include "store/jet/write/JetIndexPage.h"
#include "store/jet/write/JetIndexTree.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <map>

using namespace JetProtocol;

namespace {

const QStringList kJet4Files = {QStringLiteral("test2V2000.mdb"), QStringLiteral("testUnicodeCompV2003.mdb"),
                                QStringLiteral("DateTestDatabase_jet4.mdb"), QStringLiteral("noRoman_jet4.mdb")};

QString Fixture(const QString &name) { return QStringLiteral(QB_TESTDATA_DIR "/mdb/") + name; }

// Writes the pages to a file for other readers.
bool SavePages(const JetPages &pages, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Written in number order without gaps, so page n lies at n times the page size, where another
    // reader looks for it.
    for (quint32 n = 0; n < pages.PageCount(); ++n)
        if (file.write(pages.Page(n)) != kJetPageSize)
            return false;
    // QFile buffers what is written, so a full disk may show itself only at the flush.
    return file.flush();
}

using Model = std::multimap<QByteArray, quint32>; // key -> page << 8 | row

// Puts a row's place into one number that can be compared, hashed and printed: page 300, row 1 is
// 300 * 256 + 1 = 76801. The page number has 24 bits to fit in. Unpacked() is the way back.
quint32 Packed(JetRowPointer row) { return row.page << 8 | row.row; }
JetRowPointer Unpacked(quint32 packed) { return JetRowPointer{packed >> 8, quint8(packed & 0xff)}; }

// Entries in index order as the tree reads them.
QVector<QPair<QByteArray, quint32>> Entries(const JetIndexTree &tree)
{
    QVector<QPair<QByteArray, quint32>> out;
    tree.ForEach([&](const QByteArray &key, JetRowPointer row) { out.append({key, Packed(row)}); });
    return out;
}

// The model in index order: by key, then by the row's place.
QVector<QPair<QByteArray, quint32>> Ordered(const Model &model)
{
    // The multimap keeps equal keys in the order they were put in, which is not the index's order.
    // So each entry is sorted by its key and row place joined, as JetIndexEntryBytes gives them,
    // and rows with equal keys come out by their place. No two entries are the same in both, so
    // the sort need not be stable.
    std::vector<std::pair<QByteArray, QPair<QByteArray, quint32>>> sorted;
    sorted.reserve(model.size());
    for (const auto &[key, row] : model)
        sorted.emplace_back(JetIndexEntryBytes(key, Unpacked(row)), QPair<QByteArray, quint32>{key, row});
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QVector<QPair<QByteArray, quint32>> out;
    out.reserve(qsizetype(sorted.size()));
    for (const auto &e : sorted)
        out.append(e.second);
    return out;
}

// Drops the keys: what libmdb reads is compared by the rows and their order alone.
QVector<quint32> RowsOf(const QVector<QPair<QByteArray, quint32>> &entries)
{
    QVector<quint32> out;
    for (const auto &e : entries)
        out.append(e.second);
    return out;
}

QVector<quint32> Packed(const QVector<JetRowPointer> &rows)
{
    QVector<quint32> out;
    for (const JetRowPointer &r : rows)
        out.append(Packed(r));
    return out;
}

// The pages an index holds, taken from and given back to a pool as a
// table's usage map would: pages given back are given again first.
struct PagePool
{
    JetPages &pages;
    // Has to be filled with the index's present pages before the first change, or Give() fails on
    // a page the index had from the start.
    QSet<quint32> held;
    QVector<quint32> free;
    int taken = 0;
    int given = 0;

    explicit PagePool(JetPages &p)
        : pages(p)
    {
    }

    quint32 Take()
    {
        ++taken;
        // With nothing given back, the number just past the last page is handed out, and no page
        // is made here. The tree has to write that page before it asks for another new one, or it
        // would get the same number again. Of the pages given back, the latest goes out first.
        const quint32 number = free.isEmpty() ? pages.PageCount() : free.takeLast();
        held.insert(number);
        return number;
    }
    void Give(quint32 number)
    {
        ++given;
        // A failure returns at once, so the page does not enter the free list, from which it could
        // be handed out twice.
        QVERIFY2(held.remove(number), qPrintable(QStringLiteral("page %1 given back twice or never held").arg(number)));
        free.append(number);
    }
};

JetIndexTree TreeOver(JetPages &pages, const JetIndexShape &shape, PagePool &pool)
{
    // Both functions keep a reference to the pool, so the pool has to outlive the tree and stay
    // where it is.
    return JetIndexTree(pages, shape, [&pool] { return pool.Take(); }, [&pool](quint32 n) { pool.Give(n); });
}

// The primary key of testUnicodeCompV2003.mdb's "Table" (its numbers 1 to
// 8) over the file's pages in memory, with the pages it holds.
struct SamplePrimaryKey
{
    // The members are built in the order they stand in, and each needs those above it: the shape
    // is read from the file, the pool works on the pages, the tree on all three. Moving one up
    // would use a member not yet built. The tree refers to this object's own pool, so tests bind
    // to the members by reference and make no copy.
    QString file = Fixture(QStringLiteral("testUnicodeCompV2003.mdb"));
    MemoryPages pages{file};
    const MemoryPages before{file};
    const JetIndexShape shape = MdbReadIndex(file, QStringLiteral("Table"), QStringLiteral("PrimaryKey")).shape;
    PagePool pool{pages};
    JetIndexTree tree = TreeOver(pages, shape, pool);

    // Runs after the members are built and before a test can change the tree, so the pool knows
    // the pages the file's index already has.
    SamplePrimaryKey() { pool.held = IndexPages(pages, shape); }
};

// Counts the levels along the first child of each page; a root that is itself a leaf gives 1. One
// path is enough in a sound tree, where the leaves are all equally deep.
int Depth(const JetPages &pages, const JetIndexShape &shape)
{
    int depth = 1;
    quint32 number = shape.firstPage;
    for (;;) {
        const JetIndexPage page = JetReadIndexPage(pages.Page(number), shape.file, number);
        if (page.Leaf())
            return depth;
        number = page.entries.first().child;
        ++depth;
    }
}

// A row by column place with `values` at the shape's columns.
QVector<QVariant> RowOf(const JetIndexShape &shape, const QVariantList &values)
{
    // The row must reach to the highest column place the index names. For a single column at place
    // 3 it gets four values, and places 0 to 2 stay null.
    int size = 0;
    for (const JetIndexColumn &c : shape.columns)
        size = std::max(size, c.column + 1);
    QVector<QVariant> row(size);
    for (int i = 0; i < shape.columns.size(); ++i)
        row[shape.columns[i].column] = values.value(i);
    return row;
}

// Random values for a column of this kind, from a small range for a
// narrow one (so that keys repeat), nulls now and then.
QVariant RandomValue(QRandomGenerator &rng, int type, int range)
{
    // One value in twenty is null, except for a yes/no column, which has no null. The draw is made
    // for that kind too, so a changed order of draws here gives other data for the same seed.
    if (rng.bounded(20) == 0 && type != TypeBool)
        return QVariant();
    // Centred on zero to get negative numbers too: a range of 60 gives -30 to 29, a range of 3
    // gives -1 to 1.
    const qint64 n = qint64(rng.bounded(range)) - range / 2;
    switch (type) {
    case TypeBool: return rng.bounded(2) == 1;
    case TypeByte: return qint64(rng.bounded(std::min(range, 256)));
    // The cast wraps what does not fit in 16 bits, so a wide range still gives valid integers:
    // 5000 * 7 = 35000 becomes -30536.
    case TypeInt: return qint64(qint16(n * 7));
    case TypeLongInt: return n;
    // Quarters here and eighths below are exact in binary, so equal draws give equal keys with no
    // rounding between.
    case TypeMoney: return double(n) / 4.0;
    case TypeFloat: return double(n) / 8.0;
    // The random fraction makes a repeated double very unlikely, whatever the range.
    case TypeDouble: return double(n) * 1.5e3 + rng.generateDouble();
    case TypeDateTime:
        // Counted from 30 December 1899, the day zero of Jet's dates, so a negative n gives the
        // days before it, where the order within a day is turned round (see keyOrder_data).
        return QDateTime(QDate(1899, 12, 30).addDays(n), QTime::fromMSecsSinceStartOfDay(int(rng.bounded(86400)) * 1000),
                         Qt::UTC);
    default: return QVariant();
    }
}

// The settings of one RandomEdits() run. The generator is seeded from here, so a failing run can
// be repeated.
struct Run
{
    JetIndexShape shape;
    int ops = 0;
    int range = 0;
    int insertShare = 0;   // percent of the operations that insert
    int laterShare = -1;   // the same in the second half, when not -1
    quint32 seed = 0;
};

} // namespace

class TestJetIndexTree : public QObject
{
    Q_OBJECT

private:
    // Random inserts and removals against the model, every page checked
    // each hundred; then everything removed. `peer` (a file path) when
    // libmdb is to read the result (before and after the removal of all).
    void RandomEdits(MemoryPages &pages, const MemoryPages &before, const Run &run, const QString &peer,
                     const QString &table, int *deepest);

private slots:
    void accessIndexes_data();
    void accessIndexes();
    void randomEdits_data();
    void randomEdits();
    void wideKeys_data();
    void wideKeys();
    void appendInOrder();
    void leavesAfterTheTree_data();
    void leavesAfterTheTree();
    void keyOrder_data();
    void keyOrder();
    void canKeep_data();
    void canKeep();
    void refusedChanges();
    void damagedPages_data();
    void damagedPages();
};

void TestJetIndexTree::accessIndexes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("place");
    int rows = 0;
    for (const QString &file : kJet4Files) {
        const QVector<MdbIndexView> indexes = MdbReadIndexes(Fixture(file));
        QVERIFY2(!indexes.isEmpty(), qPrintable(file));
        for (int i = 0; i < indexes.size(); ++i) {
            QTest::newRow(qPrintable(QStringLiteral("%1 %2.%3").arg(file, indexes[i].table, indexes[i].name))) << file << i;
            ++rows;
        }
    }
    // A peer that found hardly any indexes would otherwise let the test pass on the few it gave.
    QVERIFY(rows > 40);
}

void TestJetIndexTree::accessIndexes()
{
    QFETCH(QString, file);
    QFETCH(int, place);
    const QString path = Fixture(file);
    const MdbIndexView index = MdbReadIndexes(path).value(place);
    MemoryPages pages(path);
    PagePool pool(pages);
    const JetIndexTree tree = TreeOver(pages, index.shape, pool);
    const auto entries = Entries(tree);
    // Checks the order alone, and does so even for the indexes whose keys we cannot make, which
    // leave the test just below.
    QCOMPARE(RowsOf(entries), Packed(index.rows));

    // keys: the ones we make from each row's values are the ones Access wrote
    if (!JetIndexTree::CanKeep(index.shape, nullptr))
        return;
    const QHash<quint32, QVector<QVariant>> rows = MdbRowsByPlace(path, index.table);
    // One entry to a row: in these files no index checked here leaves rows out.
    QCOMPARE(rows.size(), entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        const auto &[key, place] = entries[i];
        // A row can move and leave a pointer in its old place, while its index entry goes on
        // naming that place. So the entry's place is turned into the row's present one before the
        // row is looked up.
        const quint32 packed = MdbRowHome(path, place);
        QVERIFY2(rows.contains(packed), qPrintable(QStringLiteral("no row at %1:%2").arg(packed >> 8).arg(packed & 0xff)));
        QCOMPARE(tree.Key(rows[packed]).toHex(' '), key.toHex(' '));
        // Find() gives the first entry of a key. Where keys repeat, the walk goes back to the
        // start of the run to know which row that is.
        int first = i;
        while (first > 0 && entries[first - 1].first == key)
            --first;
        const std::optional<JetRowPointer> found = tree.Find(key);
        QVERIFY(found);
        QCOMPARE(Packed(*found), entries[first].second);
    }
    // Reading and finding must not take a page.
    QCOMPARE(pool.taken, 0);
}

void TestJetIndexTree::RandomEdits(MemoryPages &pages, const MemoryPages &before, const Run &run,
                                   const QString &peer, const QString &table, int *deepest)
{
    PagePool pool(pages);
    // The pages may come already edited, as after the numbers put in by randomEdits(), so what the
    // index holds is read from them afresh.
    pool.held = IndexPages(pages, run.shape);
    JetIndexTree tree = TreeOver(pages, run.shape, pool);
    // Starts as a copy of the entries already there; from here on it gets the same changes as the
    // tree.
    Model model;
    for (const auto &[key, row] : Entries(tree))
        model.emplace(key, row);
    QRandomGenerator rng(run.seed);
    int refused = 0;
    for (int op = 1; op <= run.ops; ++op) {
        // Lets a run grow first and shrink later: with 4000 operations and shares of 90 and 25,
        // operation 2001 is the first to insert at 25 in a hundred.
        const int share = op > run.ops / 2 && run.laterShare >= 0 ? run.laterShare : run.insertShare;
        // An empty model forces an insert, since a removal needs an entry to pick.
        if (model.empty() || int(rng.bounded(100)) < share) {
            QVariantList values;
            for (const JetIndexColumn &c : run.shape.columns)
                values.append(RandomValue(rng, c.type, run.range));
            const QByteArray key = tree.Key(RowOf(run.shape, values));
            // A made-up place, page 100 to 5099 and row 0 to 255. No row is written there: the
            // test is about the entries, not the table.
            const quint32 row = (100 + rng.bounded(5000u)) << 8 | rng.bounded(256u);
            const bool held = model.count(key) > 0;
            bool same = false;
            for (auto [it, end] = model.equal_range(key); it != end; ++it)
                same = same || it->second == row;
            // a unique index takes keys with a null again and again
            const bool withNull = std::any_of(values.cbegin(), values.cend(), [](const QVariant &v) { return !v.isValid(); });
            // What the tree must answer. The same key with the same row is refused in every index.
            // A held key with another row is refused in a unique index, unless one of its values
            // is null; an index that is not unique takes it.
            const bool expected = !(same || (run.shape.unique && held && !withNull));
            QCOMPARE(tree.Insert(key, Unpacked(row)), expected);
            if (expected)
                model.emplace(key, row);
            else
                ++refused;
        } else {
            auto it = model.begin();
            std::advance(it, rng.bounded(quint32(model.size())));
            // now and then an entry the index does not hold: the same key, another row
            if (rng.bounded(10) == 0) {
                QCOMPARE(tree.Remove(it->first, Unpacked(it->second ^ 0x100)), model.count(it->first) > 1 && false);
                continue;
            }
            QVERIFY(tree.Remove(it->first, Unpacked(it->second)));
            model.erase(it);
        }
        // Going over the whole index is slow, so it is done each hundred operations, and the
        // message tells how far the run had come.
        if (op % 100 == 0 || op == run.ops) {
            // The pages are checked by themselves first, then the entries against the model: a
            // well-formed tree can still have lost an entry, and the right entries can sit in
            // badly kept pages.
            const QString why = CheckIndex(pages, before, run.shape, pool.held);
            QVERIFY2(why.isEmpty(), qPrintable(QStringLiteral("after %1 operations: %2").arg(op).arg(why)));
            QCOMPARE(Entries(tree), Ordered(model));
            *deepest = std::max(*deepest, Depth(pages, run.shape));
        }
    }
    // Shows that the random keys did run into held ones; without a refusal the rule of the unique
    // index would have gone untested.
    if (run.shape.unique)
        QVERIFY(refused > 0);
    // every key found at its first entry
    for (auto it = model.begin(); it != model.end(); it = model.upper_bound(it->first)) {
        // The first entry the model holds for a key is the one inserted first, not the one with
        // the lowest place. So the run of equal keys is put in index order before its first row is
        // compared with what Find() gives.
        const auto ordered = Ordered(Model(model.lower_bound(it->first), model.upper_bound(it->first)));
        const std::optional<JetRowPointer> found = tree.Find(it->first);
        QVERIFY(found);
        QCOMPARE(Packed(*found), ordered.first().second);
    }
    if (!peer.isEmpty()) {
        QVERIFY(SavePages(pages, peer));
        // libmdb reads the edited index from a file, so a mistake shared by our own reader and
        // writer would show here.
        QCOMPARE(Packed(MdbReadIndex(peer, table, run.shape.name).rows), RowsOf(Ordered(model)));
    }
    // all of them removed: the root alone is left, every other page given back
    // in a random order, so that pages empty in the middle of their level
    auto left = Ordered(model);
    // Shuffled with the run's own generator, so the seed decides this order as well.
    std::shuffle(left.begin(), left.end(), rng);
    for (int i = 0; i < left.size(); ++i) {
        QVERIFY(tree.Remove(left[i].first, Unpacked(left[i].second)));
        // True after 500, 1000, 1500 removals and so on, as i counts from 0.
        if (i % 500 == 499) {
            const QString why = CheckIndex(pages, before, run.shape, pool.held);
            QVERIFY2(why.isEmpty(), qPrintable(QStringLiteral("after %1 removals: %2").arg(i + 1).arg(why)));
            Model rest;
            // What should be left is the part of the shuffled list not yet reached, from i + 1 on.
            for (const auto &[key, row] : left.mid(i + 1))
                rest.emplace(key, row);
            QCOMPARE(Entries(tree), Ordered(rest));
        }
    }
    QVERIFY(Entries(tree).isEmpty());
    // The root has kept its page number through the splits and removals. It must, since the shape,
    // like the table's definition in the file, finds the index by that number.
    QCOMPARE(pool.held, QSet<quint32>{run.shape.firstPage});
    const QString why = CheckIndex(pages, before, run.shape, pool.held);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // Without this, an index that never outgrew its root would pass and leave the giving back of
    // pages untried.
    QVERIFY(pool.given > 0);
    if (!peer.isEmpty()) {
        QVERIFY(SavePages(pages, peer));
        QVERIFY(MdbReadIndex(peer, table, run.shape.name).rows.isEmpty());
    }
}

void TestJetIndexTree::randomEdits_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("index");
    QTest::addColumn<int>("ops");
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("insertShare");
    QTest::addColumn<int>("laterShare");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("depth"); // at least, at the fullest

    // Some 3000 inserts fall on 60 values and the null, so many entries share a key and are told
    // apart by the row alone.
    QTest::newRow("repeated keys") << "testUnicodeCompV2003.mdb" << "MSysACEs" << "ObjectId" << 4000 << 60 << 75 << 75 << 1u << 2;
    // About 2600 inserts over 6000 values: enough keys to split pages, and enough repeats for the
    // refusals RandomEdits() asks for.
    QTest::newRow("unique keys") << "testUnicodeCompV2003.mdb" << "Table" << "PrimaryKey" << 4000 << 6000 << 70 << 60 << 2u << 2;
    // The range of 1 is a sign to randomEdits() to put in 3000 numbers in order first. The random
    // part then runs with settings made there, not with the share given here.
    QTest::newRow("empty at the start") << "noRoman_jet4.mdb" << "t_noroman" << "PrimaryKey" << 3000 << 1 << 100 << 100 << 3u << 2;
    QTest::newRow("two columns") << "DateTestDatabase_jet4.mdb" << "MSysAccessStorage" << "ParentIdId" << 5000 << 400 << 80
                                 << 80 << 4u << 2;
    // The first 2000 operations mostly insert, the next 2000 mostly remove, so pages filled by the
    // one half are emptied by the other.
    QTest::newRow("removals win") << "test2V2000.mdb" << "MSysObjects" << "Id" << 4000 << 100000 << 90 << 25 << 5u << 2;
}

void TestJetIndexTree::randomEdits()
{
    QFETCH(QString, file);
    QFETCH(QString, table);
    QFETCH(QString, index);
    QFETCH(int, ops);
    QFETCH(int, range);
    QFETCH(int, insertShare);
    QFETCH(int, laterShare);
    QFETCH(quint32, seed);
    QFETCH(int, depth);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString peer = dir.filePath(QStringLiteral("edited.mdb"));
    Run run;
    run.shape = MdbReadIndex(Fixture(file), table, index).shape;
    QVERIFY(!run.shape.columns.isEmpty());
    QVERIFY(JetIndexTree::CanKeep(run.shape, nullptr));
    run.ops = ops;
    // a range of one: numbers in order, as an autonumber gives them
    run.range = range;
    run.insertShare = insertShare;
    run.laterShare = laterShare;
    run.seed = seed;
    MemoryPages pages(Fixture(file));
    // A second copy that stays as the file was, for CheckIndex() to compare with.
    const MemoryPages before(Fixture(file));
    int deepest = 0;
    if (range == 1) {
        // every insert a new number after the last
        PagePool pool(pages);
        // This pool and tree last for the filling alone. RandomEdits() makes its own over the same
        // pages and finds the grown index there.
        pool.held = IndexPages(pages, run.shape);
        JetIndexTree tree = TreeOver(pages, run.shape, pool);
        for (int n = 1; n <= ops; ++n)
            QVERIFY(tree.Insert(tree.Key(RowOf(run.shape, {qint64(n)})), JetRowPointer{quint32(200 + n / 100), quint8(n % 100)}));
        const QString why = CheckIndex(pages, before, run.shape, pool.held);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        // After the filling, 1500 random operations, half of them inserts, with values from -1500
        // to 1499: some meet the numbers just put in, the negative ones go before them.
        run.range = ops;
        run.insertShare = 50;
        run.ops = ops / 2;
    }
    RandomEdits(pages, before, run, peer, table, &deepest);
    // A tree that stayed too low would not have tried the splits this run is for.
    QVERIFY2(deepest >= depth, qPrintable(QStringLiteral("%1 levels at most").arg(deepest)));
}

void TestJetIndexTree::wideKeys_data()
{
    QTest::addColumn<QVector<int>>("types");
    QTest::addColumn<QVector<bool>>("ascending");
    QTest::addColumn<int>("range");
    QTest::addColumn<bool>("unique");
    QTest::addColumn<quint32>("seed");

    // Ten columns, the most an index can have, as canKeep() shows with eleven refused. Such long
    // keys leave few to a page, and so 8000 operations reach three levels.
    QTest::newRow("every kind") << QVector<int>{TypeDouble, TypeLongInt, TypeDateTime, TypeMoney, TypeInt, TypeByte,
                                                TypeBool, TypeFloat, TypeDouble, TypeLongInt}
                                << QVector<bool>{true, true, true, true, true, true, true, true, false, false} << 40
                                << false << 11u;
    // A unique run needs repeated keys, hence the range of 3 and no double or date column, whose
    // values hardly repeat. Nine columns of three values and a yes/no make 39366 keys without
    // nulls, and about 6400 inserts are bound to meet some twice.
    QTest::newRow("descending, unique") << QVector<int>{TypeMoney, TypeLongInt, TypeInt, TypeFloat, TypeBool,
                                                        TypeByte, TypeMoney, TypeLongInt, TypeFloat, TypeMoney}
                                        << QVector<bool>{false, false, true, false, true, false, true, false, true, false}
                                        << 3 << true << 12u;
}

void TestJetIndexTree::wideKeys()
{
    QFETCH(QVector<int>, types);
    QFETCH(QVector<bool>, ascending);
    QFETCH(int, range);
    QFETCH(bool, unique);
    QFETCH(quint32, seed);
    // a new index of the table t_noroman on a page of its own at the end
    const QString file = Fixture(QStringLiteral("noRoman_jet4.mdb"));
    MemoryPages pages(file);
    const MemoryPages before(file);
    const MdbIndexView table = MdbReadIndex(file, QStringLiteral("t_noroman"), QStringLiteral("PrimaryKey"));
    JetIndexPage root;
    // The new index's pages name an existing table as their owner.
    root.tableDef = table.tableDef;
    Run run;
    run.shape.file = file;
    run.shape.name = QStringLiteral("Wide");
    run.shape.unique = unique;
    // The number is taken before Put() adds the page; afterwards PageCount() would name the one
    // behind it.
    run.shape.firstPage = pages.PageCount();
    // An empty leaf as the root is the whole of a new index; the tree grows from it.
    pages.Put(run.shape.firstPage, JetWriteIndexPage(root));
    for (int i = 0; i < types.size(); ++i)
        run.shape.columns.append(JetIndexColumn{i, types[i], ascending[i]});
    QVERIFY(JetIndexTree::CanKeep(run.shape, nullptr));
    run.ops = 8000;
    run.range = range;
    run.insertShare = 80;
    run.seed = seed;
    int deepest = 0;
    // No file for libmdb here: the table's definition in the file does not name this index, so no
    // other reader could find it.
    RandomEdits(pages, before, run, QString(), QString(), &deepest);
    QVERIFY2(deepest >= 3, qPrintable(QStringLiteral("%1 levels at most").arg(deepest)));
}

void TestJetIndexTree::appendInOrder()
{
    // numbers given in order, as an autonumber gives them, fill their pages
    SamplePrimaryKey sample;
    // Names the members by reference in the order the struct declares them, so a member added or
    // moved there has to be followed here.
    auto &[file, pages, before, shape, pool, tree] = sample;
    constexpr int kLast = 3000;
    // The table already holds 1 to 8 and the index is unique, so the numbers go on from 9 and end
    // at 3000 entries.
    for (int n = 9; n <= kLast; ++n)
        QVERIFY(tree.Insert(tree.Key(RowOf(shape, {qint64(n)})), JetRowPointer{quint32(100 + n / 200), quint8(n % 200)}));
    const QString why = CheckIndex(pages, before, shape, pool.held);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QCOMPARE(Entries(tree).size(), kLast);
    QCOMPARE(Depth(pages, shape), 2);
    // every leaf but the last would not take the number after its last one
    const JetIndexPage rootPage = JetReadIndexPage(pages.Page(shape.firstPage), file, shape.firstPage);
    QVERIFY(rootPage.entries.size() >= 4);
    // The last leaf is left out, as it is still being filled.
    for (int i = 0; i + 1 < rootPage.entries.size(); ++i) {
        JetIndexPage leaf = JetReadIndexPage(pages.Page(rootPage.entries[i].child), file, rootPage.entries[i].child);
        QVERIFY(leaf.Fits());
        const JetIndexEntry last = leaf.entries.last();
        // The number stands in the key highest byte first, after a leading byte. The two low bytes
        // are enough up to 3000, which is 0x0bb8: byte 3 is 0x0b and byte 4 is 0xb8.
        const qint64 number = qint64(quint8(last.bytes[4])) | qint64(quint8(last.bytes[3])) << 8;
        leaf.entries.append(JetIndexEntry{JetIndexEntryBytes(tree.Key(RowOf(shape, {number + 1})), JetRowPointer{1, 1}), 0});
        // The leaf as it stands fits, and with the next number it would not. So it was filled to
        // the end and not split in half, as a split for keys arriving at random would leave it.
        QVERIFY2(!leaf.Fits(), qPrintable(QStringLiteral("leaf %1 has room").arg(i)));
    }
    QTemporaryDir dir;
    const QString peer = dir.filePath(QStringLiteral("appended.mdb"));
    QVERIFY(SavePages(pages, peer));
    QCOMPARE(Packed(MdbReadIndex(peer, QStringLiteral("Table"), QStringLiteral("PrimaryKey")).rows), RowsOf(Entries(tree)));
}

void TestJetIndexTree::leavesAfterTheTree_data()
{
    QTest::addColumn<bool>("tailNamed");
    QTest::addColumn<int>("inserted"); // the number inserted after the leaves were left out

    // 5000 comes after every number put in, so the new entry goes behind the leaves the root has
    // lost.
    QTest::newRow("chain only") << false << 5000;
    QTest::newRow("the root's tail page named") << true << 5000;
    // 2500 is passed over when the numbers are put in, so it is still free, and its place is in a
    // leaf the root no longer names.
    QTest::newRow("a key in a left-out leaf") << false << 2500;
}

void TestJetIndexTree::leavesAfterTheTree()
{
    // Jet adds leaves after the tree's last one with no entry above them:
    // they are read through the leaf chain, and given entries at a change
    QFETCH(bool, tailNamed);
    QFETCH(int, inserted);
    SamplePrimaryKey sample;
    auto &[file, pages, before, shape, pool, tree] = sample;
    for (int n = 9; n <= 3000; ++n)
        if (n != 2500)
            QVERIFY(tree.Insert(tree.Key(RowOf(shape, {qint64(n)})), JetRowPointer{quint32(100 + n / 200), quint8(n % 200)}));
    const auto all = Entries(tree);
    // the root forgets its last two leaves
    JetIndexPage root = JetReadIndexPage(pages.Page(shape.firstPage), file, shape.firstPage);
    QVERIFY(root.entries.size() >= 4);
    // Remembered before the entries are cut, for the case in which the root still names its last
    // leaf as the tail.
    const quint32 newest = root.entries.last().child;
    // The two leaves stay in the file and in the chain of leaves; just the way down to them from
    // the root is gone.
    root.entries.resize(root.entries.size() - 2);
    if (tailNamed)
        root.tail = newest;
    pages.Put(shape.firstPage, JetWriteIndexPage(root, pages.Page(shape.firstPage)));
    // The reading goes on along the chain past the last leaf the root names, so nothing is
    // missing.
    QCOMPARE(Entries(tree), all);
    QTemporaryDir dir;
    const QString peer = dir.filePath(QStringLiteral("left-out.mdb"));
    QVERIFY(SavePages(pages, peer));
    QCOMPARE(Packed(MdbReadIndex(peer, QStringLiteral("Table"), QStringLiteral("PrimaryKey")).rows), RowsOf(all));
    // found there, and a unique key there refused without a change
    const QByteArray last = tree.Key(RowOf(shape, {qint64(3000)}));
    QCOMPARE(Packed(*tree.Find(last)), all.last().second);
    // Kept to show that a refused insert or removal does not bring the root up to date on its way:
    // that belongs to a change that is made.
    const QByteArray atRoot = pages.Page(shape.firstPage);
    QVERIFY(!tree.Insert(last, JetRowPointer{400, 1}));
    QVERIFY(!tree.Remove(last, JetRowPointer{400, 1}));
    QCOMPARE(pages.Page(shape.firstPage), atRoot);
    // a change gives them their entries
    QVERIFY(tree.Insert(tree.Key(RowOf(shape, {qint64(inserted)})), JetRowPointer{400, 2}));
    const QString why = CheckIndex(pages, before, shape, pool.held);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QCOMPARE(Entries(tree).size(), all.size() + 1);
    QVERIFY(tree.Remove(last, all.size() ? Unpacked(all.last().second) : JetRowPointer{}));
    QVERIFY(!tree.Find(last));
    QVERIFY(SavePages(pages, peer));
    QCOMPARE(Packed(MdbReadIndex(peer, QStringLiteral("Table"), QStringLiteral("PrimaryKey")).rows), RowsOf(Entries(tree)));
    // With the left-out leaves under the root again, no tail is named, whether or not there was
    // one before.
    QCOMPARE(JetReadIndexPage(pages.Page(shape.firstPage), file, shape.firstPage).tail, 0u);
}

void TestJetIndexTree::keyOrder_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariantList>("values"); // rising

    const auto day = [](int y, int m, int d, int ms) { return QDateTime(QDate(y, m, d), QTime::fromMSecsSinceStartOfDay(ms), Qt::UTC); };
    // Yes comes before no in a rising index, the other way round from false and true in C++.
    QTest::newRow("yes/no") << int(TypeBool) << QVariantList{true, false};
    // 127 and 128 stand side by side because a byte compared as signed would put 128 first.
    QTest::newRow("byte") << int(TypeByte) << QVariantList{qint64(0), qint64(1), qint64(127), qint64(128), qint64(255)};
    // 255 and 256 show that the high byte comes first in the key: with the low byte first, ff 00
    // would sort after 00 01.
    QTest::newRow("integer") << int(TypeInt) << QVariantList{qint64(-32768), qint64(-1), qint64(0), qint64(1), qint64(255), qint64(256), qint64(32767)};
    QTest::newRow("long integer") << int(TypeLongInt)
                                  << QVariantList{qint64(-2147483648LL), qint64(-65536), qint64(-1), qint64(0), qint64(1),
                                                  qint64(16777216), qint64(2147483647)};
    QTest::newRow("currency") << int(TypeMoney) << QVariantList{-922337203685.0, -1.5, -0.0001, 0.0, 0.0001, 1.25, 922337203685.0};
    QTest::newRow("single") << int(TypeFloat) << QVariantList{-3.0e38, -1.0, -1.0e-30, 0.0, 1.0e-30, 0.5, 1.0, 3.0e38};
    QTest::newRow("double") << int(TypeDouble) << QVariantList{-1.0e300, -2.0, -1.0, -1.0e-300, 0.0, 1.0e-300, 1.0, 1.5, 1.0e300};
    // the file's days: before 30 December 1899 they fall, the time of day rising with them
    QTest::newRow("date/time") << int(TypeDateTime)
                               << QVariantList{day(1800, 1, 1, 0), day(1899, 12, 29, 3600000), day(1899, 12, 29, 0),
                                               day(1899, 12, 30, 0), day(1899, 12, 30, 1), day(2000, 2, 29, 0),
                                               day(2000, 2, 29, 86399999), day(9999, 12, 31, 0)};
}

void TestJetIndexTree::keyOrder()
{
    QFETCH(int, type);
    QFETCH(QVariantList, values);
    QVERIFY(JetIndexKey::Kept(type));
    for (const bool ascending : {true, false}) {
        // nulls first in a rising column; in a falling one their byte
        // (0xff) puts them last
        QByteArray null;
        JetIndexKey::Append(null, type, ascending, QVariant());
        QCOMPARE(null.size(), 1);
        QVector<QByteArray> keys;
        for (const QVariant &v : values) {
            QByteArray key;
            JetIndexKey::Append(key, type, ascending, v);
            keys.append(key);
        }
        // a yes/no column is never null: a row without its value holds false
        if (type != TypeBool) {
            keys.prepend(null);
        } else {
            QByteArray no;
            JetIndexKey::Append(no, type, ascending, false);
            QCOMPARE(null, no);
        }
        // The values are listed rising, so in a falling column each key must be smaller than the
        // one before. Equal keys are ruled out apart, since "not smaller" alone would let them
        // pass there.
        for (int i = 1; i < keys.size(); ++i)
            QVERIFY2((keys[i - 1] < keys[i]) == ascending && keys[i - 1] != keys[i],
                     qPrintable(QStringLiteral("%1 then %2, %3").arg(QString::fromLatin1(keys[i - 1].toHex(' ')),
                                                                     QString::fromLatin1(keys[i].toHex(' ')),
                                                                     ascending ? "rising" : "falling")));
    }
    // the days of a date, back and forth
    if (type == TypeDateTime) {
        // An hour past midnight on the day before day zero is -1 - 1/24, not -1 + 1/24: the time
        // of day is added away from zero. That is why this value stands before its own midnight,
        // -1, in the list.
        QCOMPARE(JetIndexKey::DaysOf(values[1]), -1.0 - 1.0 / 24.0);
        QCOMPARE(JetIndexKey::DaysOf(values[3]), 0.0);
        // A date that comes as a number of days already is passed through as it is.
        QCOMPARE(JetIndexKey::DaysOf(QVariant(36585.25)), 36585.25);
    }
}

void TestJetIndexTree::canKeep_data()
{
    QTest::addColumn<QVector<int>>("types");
    QTest::addColumn<QString>("refusal"); // a word of the sentence, or empty when kept

    QTest::newRow("long integer") << QVector<int>{TypeLongInt} << QString();
    QTest::newRow("every kind kept") << QVector<int>{TypeBool, TypeByte, TypeInt, TypeLongInt, TypeMoney, TypeFloat,
                                                     TypeDouble, TypeDateTime}
                                     << QString();
    QTest::newRow("text") << QVector<int>{TypeText} << "text";
    QTest::newRow("number and text") << QVector<int>{TypeLongInt, TypeText} << "text";
    QTest::newRow("replication id") << QVector<int>{TypeRepId} << "replication id";
    QTest::newRow("binary") << QVector<int>{TypeBinary} << "binary";
    QTest::newRow("memo") << QVector<int>{TypeMemo} << "memo";
    QTest::newRow("no columns") << QVector<int>{} << "0 columns";
    QTest::newRow("eleven columns") << QVector<int>(11, TypeLongInt) << "11 columns";
}

void TestJetIndexTree::canKeep()
{
    QFETCH(QVector<int>, types);
    QFETCH(QString, refusal);
    JetIndexShape shape;
    shape.name = QStringLiteral("Idx");
    // The places start at 3, as index columns need not be the table's first; a column's kind
    // decides, not its place.
    for (int i = 0; i < types.size(); ++i)
        shape.columns.append(JetIndexColumn{i + 3, types[i], true});
    // Filled beforehand, so the empty text expected for a kept index shows that CanKeep() cleared
    // it.
    QString why = QStringLiteral("not set");
    QCOMPARE(JetIndexTree::CanKeep(shape, &why), refusal.isEmpty());
    if (refusal.isEmpty()) {
        QVERIFY(why.isEmpty());
        return;
    }
    QVERIFY2(why.contains(refusal) && why.contains(QLatin1String("'Idx'")), qPrintable(why));
}

void TestJetIndexTree::refusedChanges()
{
    // a unique index refuses a key it holds; a removal of what it does not
    // hold is refused; neither changes a page
    const QString file = Fixture(QStringLiteral("testUnicodeCompV2003.mdb"));
    MemoryPages pages(file);
    const MemoryPages before(file);
    const JetIndexShape shape = MdbReadIndex(file, QStringLiteral("Table"), QStringLiteral("PrimaryKey")).shape;
    QVERIFY(shape.unique);
    PagePool pool(pages);
    JetIndexTree tree = TreeOver(pages, shape, pool);
    const auto original = Entries(tree);
    const QByteArray three = tree.Key(RowOf(shape, {qint64(3)}));
    QVERIFY(tree.Find(three));
    QVERIFY(!tree.Insert(three, JetRowPointer{300, 1}));
    QVERIFY(!tree.Remove(three, JetRowPointer{300, 1}));
    // The row's place is one the index holds, but under key 3: key and row must both match for a
    // removal.
    QVERIFY(!tree.Remove(tree.Key(RowOf(shape, {qint64(99)})), *tree.Find(three)));
    QVERIFY(!tree.Find(tree.Key(RowOf(shape, {qint64(99)}))));
    QVERIFY(!tree.Find(tree.Key(RowOf(shape, {QVariant()}))));
    // Compares the whole file and not just the index's pages, so a stray write elsewhere would
    // show too.
    for (quint32 n = 0; n < pages.PageCount(); ++n)
        QCOMPARE(pages.Page(n), before.Page(n));
    // a unique index takes a key with a null in it any number of times
    const QByteArray null = tree.Key(RowOf(shape, {QVariant()}));
    QVERIFY(tree.Insert(null, JetRowPointer{300, 1}));
    QVERIFY(tree.Insert(null, JetRowPointer{300, 2}));
    // The same null key with the same row is still a repeat of one entry, and is refused.
    QVERIFY(!tree.Insert(null, JetRowPointer{300, 2}));
    QCOMPARE(Packed(*tree.Find(null)), Packed(JetRowPointer{300, 1}));
    QVERIFY(tree.Remove(null, JetRowPointer{300, 1}));
    QVERIFY(tree.Remove(null, JetRowPointer{300, 2}));
    QCOMPARE(Entries(tree), original);
    // a null where nulls are left out has no entry
    JetIndexShape ignoring = shape;
    ignoring.ignoreNulls = true;
    // Shares pages and pool with the other tree, which does no harm as it is asked about rows and
    // changes nothing.
    const JetIndexTree skipping = TreeOver(pages, ignoring, pool);
    QVERIFY(skipping.Skips(RowOf(shape, {QVariant()})));
    QVERIFY(!skipping.Skips(RowOf(shape, {qint64(0)})));
    QVERIFY(!tree.Skips(RowOf(shape, {QVariant()})));
}

void TestJetIndexTree::damagedPages_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("said");

    QTest::newRow("a data page") << 0 << QByteArray("\x01", 1) << "type is 0x01";
    // This is the last byte of the bit mask that tells where entries end, 452 bytes from its
    // start. Its top bit is number 452 * 8 + 7 = 3623; counted from the entries' start at 0x1e0
    // (480), that is 4103, beyond the page's 4096.
    QTest::newRow("an entry past the page") << 0x1b + (0x1e0 - 0x1b) - 1 << QByteArray("\x80", 1) << "past the page";
    QTest::newRow("a prefix longer than the key") << 0x18 << QByteArray("\x09\x00", 2) << "shared prefix";
    // Bits 1 and 2 of the mask say that entries end after one and two bytes, too few for the place
    // of a row.
    QTest::newRow("an entry shorter than a row") << 0x1b << QByteArray("\x06", 1) << "bytes long";
    // Marked as an intermediate page, the leaf has its entries read as if they pointed to child
    // pages, and their bytes give page numbers the file does not have.
    QTest::newRow("an intermediate page below nothing") << 0 << QByteArray("\x03", 1) << "outside the file";
}

void TestJetIndexTree::damagedPages()
{
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, said);
    const QString file = Fixture(QStringLiteral("testUnicodeCompV2003.mdb"));
    MemoryPages pages(file);
    const JetIndexShape shape = MdbReadIndex(file, QStringLiteral("Table"), QStringLiteral("PrimaryKey")).shape;
    QByteArray page = pages.Page(shape.firstPage);
    page.replace(offset, bytes.size(), bytes);
    pages.Put(shape.firstPage, page);
    PagePool pool(pages);
    JetIndexTree tree = TreeOver(pages, shape, pool);
    const QString named = QStringLiteral("%1").arg(shape.firstPage);
    // The error must tell what is wrong and name both the file and the page. The return after the
    // check matters: without it a raised error would run on into the QFAIL.
    const auto expectRaise = [&](const std::function<void()> &call) {
        try {
            call();
        } catch (const EOleException &e) {
            QVERIFY2(e.Message().contains(said) && e.Message().contains(file) && e.Message().contains(named),
                     qPrintable(e.Message()));
            return;
        }
        QFAIL("no error raised");
    };
    expectRaise([&] { tree.ForEach([](const QByteArray &, JetRowPointer) {}); });
    // A failed check inside the lambda returns from the lambda alone, so the test function has to
    // ask before it goes on.
    if (QTest::currentTestFailed())
        return;
    expectRaise([&] { tree.Find(tree.Key(RowOf(shape, {qint64(1)}))); });
    if (QTest::currentTestFailed())
        return;
    expectRaise([&] { tree.Insert(tree.Key(RowOf(shape, {qint64(100)})), JetRowPointer{300, 1}); });
    // The insert failed before it took a page, so nothing was left held that the tree does not
    // use.
    QCOMPARE(pool.taken, 0);
}

QTEST_GUILESS_MAIN(TestJetIndexTree)
#include "tst_JetIndexTree.moc"
