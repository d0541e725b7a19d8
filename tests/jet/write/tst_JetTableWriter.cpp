// The table writer on real files: tables it cannot keep refused with a
// sentence; rows found by their key, inserted, updated (the optimistic
// check refusing a row another program changed) and deleted, in seeded
// random sequences against a model, on an Access-made file and on a new
// question bank (memos and pictures across the page-size boundaries);
// after each sequence mdbtools and mdb-reader read exactly the model's
// rows, libmdb's walk of every index finds each row once, our structural
// check finds nothing, and every other table reads as before. A write that
// fails leaves the file as it was. Room a deleted or shortened memo leaves
// is taken again by new memos of its size, however many fuller pages the
// free-space map lists before it.

#include "JetCheckPages.h"
#include "JetFileProblems.h"
#include "JetPeers.h"
#include "base/Exception.h"
#include "store/jet/write/JetCatalog.h"
#include "store/jet/write/JetNewFile.h"
#include "store/jet/write/JetUsageMap.h"
#include "store/jet/write/JetPageFile.h"
#include "store/jet/write/JetTableWriter.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <map>

using namespace qbtest;

namespace {

const QString kBankTable = QStringLiteral("Одна відповідь");
const QStringList kBankColumns = {QStringLiteral("#"), QStringLiteral("Запитання"), QStringLiteral("А"),
                                  QStringLiteral("Б"), QStringLiteral("В"), QStringLiteral("Г"),
                                  QStringLiteral("Відповідь"), QStringLiteral("Малюнок")};

QString RandomText(QRandomGenerator &random, int length)
{
    static const QString letters = QString::fromUtf8("abc xyz ÄÖ АБВГ їє 0123456789");
    if (random.bounded(2))
        return QString(length, QChar(QLatin1Char('a' + char(random.bounded(26)))));
    QString text;
    for (int i = 0; i < length; ++i)
        text += letters.at(int(random.bounded(letters.size())));
    return text;
}

QByteArray RandomBytes(QRandomGenerator &random, int length)
{
    QByteArray bytes(length, '\0');
    for (char &b : bytes)
        b = char(random.bounded(256));
    return bytes;
}

// A file's bytes as JetPages, only read.
class JetPagesOfBytes final : public JetPages
{
public:
    explicit JetPagesOfBytes(const QByteArray &bytes) : m_bytes(bytes) {}
    quint32 PageCount() const override { return quint32(m_bytes.size() / kJetPageSize); }
    QByteArray Page(quint32 number) const override
    {
        if (number >= PageCount())
            throw EOleException(QStringLiteral("no page %1").arg(number), -1);
        return m_bytes.mid(qsizetype(number) * kJetPageSize, kJetPageSize);
    }
    void Put(quint32, const QByteArray &) override { QFAIL("only read"); }

private:
    QByteArray m_bytes;
};

// A random value for a column of the writer's, or null now and then.
QVariant RandomValue(QRandomGenerator &random, const DbColumnInfo &c, int longest)
{
    if (random.bounded(8) == 0)
        return QVariant();
    switch (c.adoType) {
    case AdoType::VarWChar: return RandomText(random, int(random.bounded(c.definedSize + 1)));
    case AdoType::LongVarWChar: return RandomText(random, int(random.bounded(longest + 1)));
    case AdoType::LongVarBinary: {
        // Sizes about the page's: one row, a chain of two, inline.
        static const int sizes[] = {0, 10, 64, 65, 4080, 4081, 8152, 8153};
        const int pick = int(random.bounded(10));
        return RandomBytes(random, pick < 8 ? sizes[pick] : int(random.bounded(longest * 2 + 1)));
    }
    case AdoType::Integer: return qint64(random.bounded(100000));
    default: return QVariant();
    }
}

struct Sequence
{
    std::map<qint64, QVector<QVariant>> model; // by the key's value
    int changedRefused = 0;
    int goneRefused = 0;
};

// Random edits through the writer, checked as they go against the model;
// after each `every` edits (0: never) the file as it is then goes to
// checkpoint, while the writer keeps it open.
void RunEdits(JetPageFile &file, const QString &table, quint32 seed, int edits, int longest, Sequence *s,
              int every = 0, const std::function<void()> &checkpoint = {})
{
    QString why;
    std::unique_ptr<JetTableWriter> writer = JetTableWriter::Open(file, table, &why);
    QVERIFY2(writer, qPrintable(why));
    const QVector<DbColumnInfo> &columns = writer->Columns();
    QCOMPARE(writer->KeyColumns().size(), 1);
    const int key = writer->KeyColumns().first();
    QVERIFY(columns.at(key).autoIncrement);
    QRandomGenerator random(seed);
    for (int e = 0; e < edits; ++e) {
        if (every > 0 && e > 0 && e % every == 0) {
            checkpoint();
            if (QTest::currentTestFailed())
                return;
        }
        const int kind = int(random.bounded(10));
        if (s->model.empty() || kind < 4) {
            QVector<IDbRecordset::Assignment> values;
            for (int c = 0; c < columns.size(); ++c)
                if (c != key)
                    values.push_back({c, RandomValue(random, columns.at(c), longest)});
            const QVector<QVariant> row = writer->Insert(values);
            for (const IDbRecordset::Assignment &a : values)
                QCOMPARE(row.at(a.column), a.value);
            QVERIFY(!s->model.count(row.at(key).toLongLong()));
            s->model[row.at(key).toLongLong()] = row;
            continue;
        }
        auto it = s->model.begin();
        std::advance(it, random.bounded(int(s->model.size())));
        const QVector<QVariant> keyValue{QVariant(it->first)};
        QCOMPARE(writer->Find(keyValue), std::optional<QVector<QVariant>>(it->second));
        if (kind < 8) {
            QVector<IDbRecordset::Assignment> changes;
            QVector<QVariant> after = it->second;
            for (int c = 0; c < columns.size(); ++c) {
                if (c != key && random.bounded(2)) {
                    const QVariant v = RandomValue(random, columns.at(c), longest);
                    changes.push_back({c, v});
                    after[c] = v;
                }
            }
            if (!changes.isEmpty() && kind == 7) {
                // As another program changed it since: refused, nothing written.
                QVector<QVariant> stale = it->second;
                stale[changes.first().column] = QStringLiteral("read before another program's change");
                QCOMPARE(writer->Update(keyValue, changes, stale), JetTableWriter::Outcome::Changed);
                ++s->changedRefused;
                QCOMPARE(writer->Find(keyValue), std::optional<QVector<QVariant>>(it->second));
                continue;
            }
            QCOMPARE(writer->Update(keyValue, changes, it->second), JetTableWriter::Outcome::Written);
            it->second = after;
            QCOMPARE(writer->Find(keyValue), std::optional<QVector<QVariant>>(after));
        } else {
            QCOMPARE(writer->Delete(keyValue), JetTableWriter::Outcome::Written);
            s->model.erase(it);
            QVERIFY(!writer->Find(keyValue));
            QCOMPARE(writer->Delete(keyValue), JetTableWriter::Outcome::Gone);
            QCOMPARE(writer->Update(keyValue, {}, {}), JetTableWriter::Outcome::Gone);
            ++s->goneRefused;
        }
    }
}

// What both readers, libmdb's index walk and the structural check say of
// the file against the model; the other tables as they were.
void CheckFile(const QString &path, const QString &table, const QStringList &names, const Sequence &s,
               const QMap<QString, PeerTable> &others)
{
    PeerTable expected;
    expected.columns = names;
    for (const auto &[id, row] : s.model)
        expected.rows << QVariantList(row.begin(), row.end());
    const auto byKey = [](PeerTable t) {
        std::sort(t.rows.begin(), t.rows.end(),
                  [](const QVariantList &a, const QVariantList &b) { return a.at(0).toLongLong() < b.at(0).toLongLong(); });
        return t;
    };
    const PeerTable viaMdbReader = MdbReaderTable(path, table);
    const PeerTable viaMdbtools = MdbExportTable(path, table);
    QVERIFY2(viaMdbReader.error.isEmpty(), qPrintable(viaMdbReader.error));
    QVERIFY2(viaMdbtools.error.isEmpty(), qPrintable(viaMdbtools.error));
    QCOMPARE(TableDifference(expected, byKey(viaMdbReader)), QString());
    QCOMPARE(TableDifference(AsMdbExportReads(expected), byKey(viaMdbtools)), QString());
    QCOMPARE(MdbReaderRowCount(path, table), qint64(s.model.size()));
    const QList<JetFault> faults = JetStructureCheck(path);
    QVERIFY2(faults.isEmpty(), qPrintable(JetFaultsText(faults)));
    const QStringList indexFaults = MdbIndexFaults(WalkIndexesWithLibmdb(path, table));
    QVERIFY2(indexFaults.isEmpty(), qPrintable(indexFaults.join(QLatin1Char('\n'))));
    for (auto it = others.cbegin(); it != others.cend(); ++it)
        QCOMPARE(TableDifference(it.value(), MdbExportTable(path, it.key())), QString());
}

// Every page the edit changed belongs to the edited table (its definition,
// its data, long-value and index pages, the page of its usage maps) or is
// the file's map of free pages, or one of the pages the edit took: every
// other table's pages are byte for byte as they were.
void OnlyTheTablesPagesChanged(const QString &original, const QString &edited, const QString &table)
{
    const QByteArray before = FileBytes(original);
    const QByteArray after = FileBytes(edited);
    const jetcheck::Pages pages(after);
    QSet<quint32> allowed{1};
    const JetPagesOfBytes file(after);
    const JetTableDef def = *JetFindTable(file, edited, table);
    allowed << def.page << def.ownedPages.page << def.freeSpacePages.page;
    QVector<JetRowPointer> maps{def.ownedPages};
    for (const JetRealIndexDef &index : def.realIndexes)
        maps << index.usageMap;
    for (const JetLongValueMaps &lv : def.longValueMaps)
        maps << lv.owned;
    for (const JetRowPointer &map : maps) {
        allowed << map.page;
        for (quint32 p : JetUsageMap(file, edited, map).Pages())
            allowed << p;
    }
    int changed = 0;
    for (quint32 n = 0; n < quint32(before.size() / 4096); ++n) {
        if (before.mid(qsizetype(n) * 4096, 4096) == after.mid(qsizetype(n) * 4096, 4096))
            continue;
        ++changed;
        const bool freeBefore = JetUsageMap(JetPagesOfBytes(before), original, JetRowPointer{1, 0}).Contains(n);
        QVERIFY2(allowed.contains(n) || freeBefore, qPrintable(QStringLiteral("page %1 changed").arg(n)));
    }
    QVERIFY(changed > 0);
}

QMap<QString, PeerTable> OtherTables(const QString &path, const QString &table)
{
    QMap<QString, PeerTable> others;
    for (const QString &t : MdbTables(path))
        if (t != table)
            others.insert(t, MdbExportTable(path, t));
    return others;
}

} // namespace

class TestJetTableWriter : public QObject
{
    Q_OBJECT

private slots:
    void tablesNotKeptRefused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("why");
        QTest::newRow("no primary key") << "DateTestDatabase_jet4.mdb" << "DateTest" << "has no primary key";
        QTest::newRow("a column of a kind not written") << "test2V2000.mdb" << "MSysAccessObjects" << "\"Data\"";
        QTest::newRow("an index of text") << "testUnicodeCompV2003.mdb" << "Table" << "The index 'Unicode'";
        QTest::newRow("an ACE file") << "longtext_V2016.accdb" << "Table1" << "(Jet 4) format";
    }
    void tablesNotKeptRefused()
    {
        QFETCH(QString, file);
        QFETCH(QString, table);
        QFETCH(QString, why);
        QTemporaryDir dir;
        const QString path = CopyOfJetSample(file, dir.path());
        const QByteArray before = FileBytes(path);
        {
            JetPageFile pages(path);
            QString reason;
            QVERIFY(!JetTableWriter::Open(pages, table, &reason));
            QVERIFY2(reason.contains(why) && reason.endsWith(QLatin1Char('.')), qPrintable(reason));
        }
        QCOMPARE(FileBytes(path), before);
    }

    void noSuchTable()
    {
        QTemporaryDir dir;
        const QString path = CopyOfJetSample(QStringLiteral("noRoman_jet4.mdb"), dir.path());
        JetPageFile pages(path);
        QString reason;
        QVERIFY_THROWS_EXCEPTION(EOleException, JetTableWriter::Open(pages, QStringLiteral("nothing"), &reason));
    }

    void accessFileEdited_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("edits");
        QTest::newRow("a few") << 11u << 40;
        QTest::newRow("pages fill and split") << 12u << 700;
    }
    void accessFileEdited()
    {
        QFETCH(quint32, seed);
        QFETCH(int, edits);
        QTemporaryDir dir;
        const QString path = CopyOfJetSample(QStringLiteral("noRoman_jet4.mdb"), dir.path());
        const QString table = QStringLiteral("t_noroman");
        const QMap<QString, PeerTable> others = OtherTables(path, table);
        Sequence s;
        QStringList names;
        {
            JetPageFile file(path);
            RunEdits(file, table, seed, edits, 0, &s);
            if (QTest::currentTestFailed())
                return;
            const std::unique_ptr<JetTableWriter> writer = JetTableWriter::Open(file, table, nullptr);
            for (const DbColumnInfo &c : writer->Columns())
                names << c.name;
        }
        CheckFile(path, table, names, s, others);
        OnlyTheTablesPagesChanged(JetSamplePath(QStringLiteral("noRoman_jet4.mdb")), path, table);
    }

    void newBankEdited_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("edits");
        QTest::addColumn<int>("longestMemo");
        QTest::addColumn<int>("leastPages"); // the file's size afterwards, in pages
        QTest::addColumn<int>("checkEvery"); // edits between checks of the file on the way; 0 none
        QTest::newRow("short questions") << 21u << 300 << 60 << 0 << 0;
        QTest::newRow("memos and pictures of every form") << 22u << 250 << 6000 << 0 << 0;
        // Past the 512 pages an inline usage map reaches: maps by reference.
        QTest::newRow("a bank past 2 MB") << 23u << 500 << 20000 << 513 << 0;
        // Every hundredth edit the readers, the index walk and the structural
        // check read the file as it is, against the model.
        QTest::newRow("thousands, checked every hundred") << 24u << 3000 << 3000 << 0 << 100;
    }
    void newBankEdited()
    {
        QFETCH(quint32, seed);
        QFETCH(int, edits);
        QFETCH(int, longestMemo);
        QFETCH(int, leastPages);
        QFETCH(int, checkEvery);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bank.mdb"));
        JetCreateFile(path, JetQuestionTableDef(kBankTable, kBankColumns));
        const QMap<QString, PeerTable> others = OtherTables(path, kBankTable);
        Sequence s;
        {
            JetPageFile file(path);
            RunEdits(file, kBankTable, seed, edits, longestMemo, &s, checkEvery,
                     [&] { CheckFile(path, kBankTable, kBankColumns, s, others); });
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(s.changedRefused > 0 && s.goneRefused > 0);
        QVERIFY(FileBytes(path).size() >= qsizetype(leastPages) * 4096);
        CheckFile(path, kBankTable, kBankColumns, s, others);
    }

    void freedRoomTakenAgain_data()
    {
        QTest::addColumn<bool>("shorten"); // the memos shortened, not their rows deleted
        QTest::newRow("rows deleted") << false;
        QTest::newRow("memos shortened") << true;
    }
    void freedRoomTakenAgain()
    {
        QFETCH(bool, shorten);
        // Memos of Cyrillic text, two bytes a character, each in a long-value
        // row of its own.
        const auto memo = [](int bytes) { return QVariant(QString(bytes / 2, QChar(u'ж'))); };
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bank.mdb"));
        JetCreateFile(path, JetQuestionTableDef(kBankTable, kBankColumns));
        {
            JetPageFile file(path);
            std::unique_ptr<JetTableWriter> writer = JetTableWriter::Open(file, kBankTable, nullptr);
            QVERIFY(writer);
            const auto insert = [&](int bytes) { return writer->Insert({{1, memo(bytes)}}).at(0); };
            // Pages filled almost whole, then given back: the lowest free pages.
            QVector<QVariant> fillers;
            for (int i = 0; i < 40; ++i)
                fillers << insert(4070);
            // Pages past them, each holding a memo of 3,000 bytes and one of 1,070.
            QVector<QVariant> large;
            for (int i = 0; i < 8; ++i) {
                large << insert(3000);
                insert(1070);
            }
            for (const QVariant &key : fillers)
                QCOMPARE(writer->Delete({key}), JetTableWriter::Outcome::Written);
            // More than a search's worth of listed pages before those, each
            // left with room for neither memo.
            for (int i = 0; i < 40; ++i)
                insert(3030);
            const quint32 pages = file.PageCount();
            for (const QVariant &key : large) {
                if (shorten) {
                    const std::optional<QVector<QVariant>> row = writer->Find({key});
                    QVERIFY(row);
                    QCOMPARE(writer->Update({key}, {{1, memo(100)}}, *row), JetTableWriter::Outcome::Written);
                } else {
                    QCOMPARE(writer->Delete({key}), JetTableWriter::Outcome::Written);
                }
            }
            for (int i = 0; i < 8; ++i)
                insert(3000);
            QCOMPARE(file.PageCount(), pages);
        }
        QCOMPARE(JetFileProblems(path), QStringList());
        QCOMPARE(MdbReaderRowCount(path, kBankTable), qint64(shorten ? 64 : 56));
    }

    void failedWriteLeavesTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bank.mdb"));
        JetCreateFile(path, JetQuestionTableDef(kBankTable, kBankColumns));
        JetPageFile file(path);
        std::unique_ptr<JetTableWriter> writer = JetTableWriter::Open(file, kBankTable, nullptr);
        QVERIFY(writer);
        const QVector<QVariant> first = writer->Insert({{1, QStringLiteral("Питання?")}, {2, QStringLiteral("так")}});
        const QByteArray before = FileBytes(path);
        // A text longer than its column: refused, nothing written.
        QVERIFY_THROWS_EXCEPTION(EOleException, writer->Insert({{1, QStringLiteral("x")}, {3, QString(256, QLatin1Char('b'))}}));
        QVERIFY_THROWS_EXCEPTION(EOleException,
                                 writer->Update({first.at(0)}, {{1, QStringLiteral("інше")}, {4, QString(300, QLatin1Char('c'))}}, first));
        // A key of the wrong size: refused, not taken for another row.
        QVERIFY_THROWS_EXCEPTION(EOleException, writer->Delete({first.at(0), first.at(0)}));
        QVERIFY(!file.Changed());
        QCOMPARE(FileBytes(path), before);
        QCOMPARE(writer->Find({first.at(0)}), std::optional<QVector<QVariant>>(first));
        // The autonumber goes on from the last one given.
        const QVector<QVariant> second = writer->Insert({});
        QCOMPARE(second.at(0).toLongLong(), first.at(0).toLongLong() + 1);
    }
};

QTEST_GUILESS_MAIN(TestJetTableWriter)
#include "tst_JetTableWriter.moc"
