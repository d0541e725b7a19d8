// Counting a table's rows from its index's page headers: the count agrees
// with SQLite's own over b-trees of every shape, and a damaged index gets no
// number, whether one connection reads it or several share its leaves; a
// table opened over such an index is counted by SQLite.

#include "BusyPool.h"
#include "OtherProgram.h"
#include "TestSupport.h"

#include "store/sqlite/IndexCount.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>
#include <sqlite3.h>

using namespace qbtest;

namespace {

// How an index is counted: by one connection, or with helpers that read
// through connections of their own (every 8 leaves worth one more).
enum class Readers { One, Helpers, HelpersThatCannotOpen };

// A SQLite file of its own: run SQL on it, read a number, or count an index
// of it within a read transaction.
class Db : public OtherProgram
{
public:
    explicit Db(const QString &path)
        : OtherProgram(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
        , m_path(path)
    {
    }
    bool Exec(const QString &sql) { return OtherProgram::Exec(sql) == SQLITE_OK; }
    qint64 Root(const QString &index) { return Number(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = '%1'").arg(index)); }
    // Begins a read transaction and takes its read lock.
    void BeginRead()
    {
        Exec(QStringLiteral("BEGIN"));
        Number(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    }
    // The entries of the b-tree whose root is rootPage.
    std::optional<std::int64_t> Count(qint64 rootPage, Readers readers = Readers::One, QThreadPool &pool = *QThreadPool::globalInstance())
    {
        BeginRead();
        std::optional<std::int64_t> n;
        if (readers == Readers::One) {
            n = CountIndexEntries(get(), rootPage);
        } else {
            n = CountIndexEntries(get(), rootPage, 3, 8, [&](const std::function<void(sqlite3 *)> &use) {
                if (readers == Readers::HelpersThatCannotOpen)
                    throw std::runtime_error("cannot open");
                Db helper(m_path);
                helper.BeginRead();
                use(helper.get());
                helper.Exec(QStringLiteral("COMMIT"));
                ++m_helped;
            }, pool);
        }
        Exec(QStringLiteral("COMMIT"));
        return n;
    }
    // Helpers that have counted so far.
    int Helped() const { return m_helped; }

private:
    QString m_path;
    std::atomic<int> m_helped{0};
};

// A table of rows numbered 1 to rows, with an index of the numbers and one
// of the text (keys long enough to spill into overflow pages when long).
void MakeTable(Db &db, int pageSize, int reserve, int rows, int textLength)
{
    db.Exec(QStringLiteral("PRAGMA page_size = %1").arg(pageSize));
    if (reserve) {
        int n = reserve;
        sqlite3_file_control(db.get(), "main", SQLITE_FCNTL_RESERVE_BYTES, &n);
    }
    QVERIFY(db.Exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, x TEXT)")));
    db.Exec(QStringLiteral("BEGIN"));
    // Texts of textLength digits, in an order of their own.
    const QString text = QStringLiteral("printf('%0") + QString::number(textLength) + QStringLiteral("d', i * 7919 % 100003)");
    QVERIFY(db.Exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 WHERE %1 > 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                   "INSERT INTO t (id, x) SELECT i, %2 FROM n")
                        .arg(rows)
                        .arg(text)));
    QCOMPARE(db.Number(QStringLiteral("SELECT count(*) FROM t")), qint64(rows));
    db.Exec(QStringLiteral("COMMIT"));
    QVERIFY(db.Exec(QStringLiteral("CREATE INDEX ids ON t (id)")));
    QVERIFY(db.Exec(QStringLiteral("CREATE INDEX texts ON t (x)")));
}

// Overwrites bytes of a page of the file.
void Damage(const QString &path, qint64 pageSize, qint64 page, qint64 at, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek((page - 1) * pageSize + at));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray Be32(quint32 v)
{
    const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}

} // namespace

class TestIndexCount : public QObject
{
    Q_OBJECT

private slots:
    void agreesWithSqlitesCount_data()
    {
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<int>("reserve");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("textLength");
        QTest::addColumn<int>("deleteEvery"); // 0: none deleted
        QTest::addColumn<bool>("helped");     // the leaves are enough for helpers
        QTest::newRow("empty") << 4096 << 0 << 0 << 8 << 0 << false;
        QTest::newRow("one row") << 4096 << 0 << 1 << 8 << 0 << false;
        QTest::newRow("a root leaf, full") << 4096 << 0 << 300 << 8 << 0 << false;
        QTest::newRow("two levels") << 4096 << 0 << 30000 << 8 << 0 << true;
        QTest::newRow("every third row deleted") << 4096 << 0 << 30000 << 8 << 3 << true;
        QTest::newRow("all but every 500th deleted") << 4096 << 0 << 30000 << 8 << -500 << false;
        QTest::newRow("small pages, deep tree") << 512 << 0 << 40000 << 8 << 7 << true;
        QTest::newRow("large pages") << 65536 << 0 << 50000 << 8 << 0 << false;
        QTest::newRow("bytes reserved at each page's end") << 1024 << 32 << 20000 << 8 << 5 << true;
        QTest::newRow("keys spilling into overflow pages") << 1024 << 0 << 3000 << 2000 << 4 << true;
    }
    void agreesWithSqlitesCount()
    {
        QFETCH(int, pageSize);
        QFETCH(int, reserve);
        QFETCH(int, rows);
        QFETCH(int, textLength);
        QFETCH(int, deleteEvery);
        QFETCH(bool, helped);
        QTemporaryDir dir;
        Db db(dir.filePath(QStringLiteral("t.db")));
        MakeTable(db, pageSize, reserve, rows, textLength);
        if (QTest::currentTestFailed())
            return;
        if (deleteEvery > 0)
            QVERIFY(db.Exec(QStringLiteral("DELETE FROM t WHERE id % %1 = 0").arg(deleteEvery)));
        else if (deleteEvery < 0)
            QVERIFY(db.Exec(QStringLiteral("DELETE FROM t WHERE id % %1 <> 0").arg(-deleteEvery)));
        QCOMPARE(db.Number(QStringLiteral("PRAGMA page_size")), qint64(pageSize));
        const qint64 expected = db.Number(QStringLiteral("SELECT count(*) FROM t"));
        for (const Readers readers : {Readers::One, Readers::Helpers, Readers::HelpersThatCannotOpen}) {
            QCOMPARE(db.Count(db.Root(QStringLiteral("ids")), readers), std::optional<std::int64_t>(expected));
            QCOMPARE(db.Count(db.Root(QStringLiteral("texts")), readers), std::optional<std::int64_t>(expected));
        }
        // A small tree gets no helper; a large one's may find every leaf
        // taken when a thread of the pool begins it (helpersShareTheLeaves
        // shows them sharing the leaves).
        if (!helped)
            QCOMPARE(db.Helped(), 0);
    }

    // Helpers take leaves until none are left while the counting thread's
    // own reads are slow; what a helper reads counts, damage it finds too.
    void helpersShareTheLeaves_data()
    {
        QTest::addColumn<bool>("helpersSeeDamage");
        QTest::newRow("sound") << false;
        QTest::newRow("damage only a helper reads") << true;
    }
    void helpersShareTheLeaves()
    {
        QFETCH(bool, helpersSeeDamage);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.db"));
        qint64 root = 0, expected = 0;
        {
            Db db(path);
            MakeTable(db, 512, 0, 40000, 8);
            if (QTest::currentTestFailed())
                return;
            root = db.Root(QStringLiteral("ids"));
            expected = db.Number(QStringLiteral("SELECT count(*) FROM t"));
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray file = f.readAll();
        QByteArray damaged = file;
        if (helpersSeeDamage) // every page's type byte; the file's header stays
            for (qsizetype at = 512; at < damaged.size(); at += 512)
                damaged[at] = '\x0d';
        const auto reader = [](const QByteArray &bytes, std::atomic<int> *reads) {
            return [&bytes, reads](std::int64_t offset, void *out, int n) {
                if (offset < 0 || offset + n > bytes.size())
                    return false;
                std::memcpy(out, bytes.constData() + offset, size_t(n));
                ++*reads;
                return true;
            };
        };
        std::atomic<int> helpers{0}, helperReads{0}, ownReads{0};
        bool waited = false; // (read by this thread only)
        // Slow, and once a helper has begun, waiting (once, 10 s at most) for
        // it to read first.
        const FileRead slow = [&, read = reader(file, &ownReads)](std::int64_t offset, void *out, int n) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            if (!waited && helpers > 0) {
                for (int i = 0; i < 10000 && helperReads == 0; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                waited = true;
            }
            return read(offset, out, n);
        };
        const std::optional<std::int64_t> n = CountIndexEntries(slow, file.size(), root, 3, 8, [&](const std::function<void(const FileRead &)> &use) {
            ++helpers;
            use(reader(damaged, &helperReads));
        }, *QThreadPool::globalInstance());
        // (A helper begun once the leaves are all taken opens no reader.)
        QVERIFY2(helpers.load() >= 1 && helpers.load() <= 3, qPrintable(QString::number(helpers.load())));
        QVERIFY(helperReads > 0);
        if (helpersSeeDamage) {
            QCOMPARE(n.has_value(), false);
            return;
        }
        QCOMPARE(n, std::optional<std::int64_t>(expected));
    }

    // A pool with no thread free (its one thread busy: as one whose threads
    // could not be made, it never begins the helpers): this thread counts
    // every leaf, and the count ends.
    void aPoolWithNoThreadFreeLeavesTheCountToThisThread()
    {
        QTemporaryDir dir;
        Db db(dir.filePath(QStringLiteral("t.db")));
        MakeTable(db, 512, 0, 40000, 8);
        if (QTest::currentTestFailed())
            return;
        const qint64 root = db.Root(QStringLiteral("ids"));
        const qint64 expected = db.Number(QStringLiteral("SELECT count(*) FROM t"));
        std::optional<std::int64_t> n;
        {
            BusyPool busy;
            n = db.Count(root, Readers::Helpers, busy.pool);
        }
        QCOMPARE(n, std::optional<std::int64_t>(expected));
        QCOMPARE(db.Helped(), 0);
    }

    // A damaged index, or a page that is not of an index, gives no number.
    void aDamagedIndexGetsNoNumber_data()
    {
        QTest::addColumn<int>("damage");
        QTest::newRow("the file's header") << 0;
        QTest::newRow("an inner page's type") << 1;
        QTest::newRow("a leaf's type") << 2;
        QTest::newRow("a cell count past the page") << 3;
        QTest::newRow("a child past the file") << 4;
        QTest::newRow("a child that is the root again") << 5;
        QTest::newRow("a cell pointer into the header") << 6;
        QTest::newRow("the table's root counted as an index") << 7;
        QTest::newRow("the file cut short") << 8;
        QTest::newRow("two cells pointing at one leaf") << 9;
    }
    void aDamagedIndexGetsNoNumber()
    {
        QFETCH(int, damage);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.db"));
        constexpr qint64 kPage = 4096;
        qint64 root = 0, leaf = 0, table = 0;
        int secondCell = 0; // the root's second cell, which begins with its child's number
        {
            Db db(path);
            MakeTable(db, int(kPage), 0, 30000, 8);
            if (QTest::currentTestFailed())
                return;
            root = db.Root(QStringLiteral("ids"));
            table = db.Root(QStringLiteral("t"));
            // The root of two levels is an inner page; its first child a leaf.
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(f.seek((root - 1) * kPage));
            const QByteArray page = f.read(kPage);
            QCOMPARE(int(uchar(page[0])), 0x02);
            const int cell = (uchar(page[12]) << 8) | uchar(page[13]);
            leaf = (uchar(page[cell]) << 24) | (uchar(page[cell + 1]) << 16) | (uchar(page[cell + 2]) << 8) | uchar(page[cell + 3]);
            QVERIFY((uchar(page[3]) << 8 | uchar(page[4])) >= 2);
            secondCell = (uchar(page[14]) << 8) | uchar(page[15]);
        }
        switch (damage) {
        case 0: Damage(path, kPage, 1, 0, "SQLite format 2"); break;
        case 1: Damage(path, kPage, root, 0, QByteArray(1, '\x05')); break;
        case 2: Damage(path, kPage, leaf, 0, QByteArray(1, '\x0d')); break;
        case 3: Damage(path, kPage, leaf, 3, QByteArray("\xff\xff", 2)); break;
        case 4: Damage(path, kPage, root, 8, Be32(1u << 30)); break;
        case 5: Damage(path, kPage, root, 8, Be32(quint32(root))); break;
        case 6: Damage(path, kPage, root, 12, QByteArray("\x00\x04", 2)); break;
        case 7: root = table; break;
        case 8: QVERIFY(QFile::resize(path, (leaf - 1) * kPage + 4)); break;
        case 9: Damage(path, kPage, root, secondCell, Be32(quint32(leaf))); break;
        }
        Db db(path);
        QCOMPARE(db.Count(root).has_value(), false);
        QCOMPARE(db.Count(root, Readers::Helpers).has_value(), false);
    }

    // A table whose index has many leaves is counted at its open with
    // helpers, each through a reading of its own begun on its own thread.
    void aLargeTableIsCountedWithHelpers()
    {
        constexpr int kRows = 80000;
        TempBank bank(kRows);
        {
            Db db(bank.Path());
            QVERIFY(db.Exec(QStringLiteral("PRAGMA page_size = 512")));
            QVERIFY(db.Exec(QStringLiteral("VACUUM")));
            QCOMPARE(db.Number(QStringLiteral("PRAGMA page_size")), qint64(512));
            // Leaves enough for helpers (one for each 512 beyond the first).
            QVERIFY(db.Number(QStringLiteral("SELECT count(*) FROM dbstat WHERE name = (SELECT name FROM sqlite_master "
                                             "WHERE type = 'index') AND pagetype = 'leaf'"))
                    >= 2 * 512);
        }
        ErrorCollector errors;
        BankTable t(bank);
        t.table->Open();
        QCOMPARE(t.table->RecordCount(), kRows);
        t.table->Last();
        QCOMPARE(t.F(QStringLiteral("Запитання"))->AsString(), SampleQuestion(kRows - 1).question);
        QVERIFY(errors.Messages().isEmpty());
    }

    // A bank whose index is damaged is counted by SQLite, which finds the
    // damage: the table does not open, as when SQLite counts alone.
    void aTableOverADamagedIndexIsCountedBySqlite()
    {
        TempBank bank(3000);
        qint64 root = 0, pageSize = 0;
        {
            Db db(bank.Path());
            root = db.Number(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE type = 'index'"));
            pageSize = db.Number(QStringLiteral("PRAGMA page_size"));
            QVERIFY(root > 1);
        }
        Damage(bank.Path(), pageSize, root, 0, QByteArray(1, '\x0d'));
        ErrorCollector errors;
        BankTable t(bank);
        QVERIFY_THROWS_EXCEPTION(std::exception, t.table->Open());
        QVERIFY(!t.table->Active());
    }

    // In a bank written ahead of its file (WAL) the latest rows may be in the
    // log alone: the count is SQLite's, with them.
    void aBankWrittenAheadIsCountedWithItsLog()
    {
        TempBank bank(3000);
        Db other(bank.Path());
        QVERIFY(other.Exec(QStringLiteral("PRAGMA journal_mode = WAL")));
        QVERIFY(other.Exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
        QVERIFY(other.Exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
                                          "INSERT INTO \"Одна відповідь\" (\"Запитання\") SELECT 'Нове ' || i FROM n")));
        QVERIFY(QFileInfo(bank.Path() + QStringLiteral("-wal")).size() > 0);
        ErrorCollector errors;
        BankTable t(bank);
        t.table->Open();
        QCOMPARE(t.table->RecordCount(), 3500);
        t.table->Last();
        QCOMPARE(t.F(QStringLiteral("Запитання"))->AsString(), QStringLiteral("Нове 500"));
    }
};

QTEST_MAIN(TestIndexCount)
#include "tst_index_count.moc"
