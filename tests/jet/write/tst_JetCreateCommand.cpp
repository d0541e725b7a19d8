// `quizbank-admin create --jet` as a user runs it: a Jet 4 bank that
// mdbtools and mdb-reader read, empty or with the demo questions, sound
// by our own structural check; and a file already there left as it was.

#include "AdminRun.h"
#include "JetPeers.h"
#include "JetQuestionBank.h"

#include "store/db/DbInterfaces.h"
#include "store/jet/JetProvider.h"
#include "store/sqlite/NewBank.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The name of the bank's one table; creates() expects mdb-tables to print this and no other.
const QString kTable = QStringLiteral("Одна відповідь");

// A field the demo question leaves empty is expected back as a null, not as an empty text.
// DemoTable() treats the picture in the same way.
QVariant TextOrNull(const QString &text) { return text.isEmpty() ? QVariant() : QVariant(text); }

// The demo questions as a reader reads them from the new bank.
qbtest::PeerTable DemoTable()
{
    qbtest::PeerTable t;
    t.columns = QuestionColumnNames();
    // Raised before it is used, so the first question is number 1 and the rest follow in the order
    // DemoQuestions() gives them.
    qint64 number = 0;
    for (const BankQuestion &q : DemoQuestions())
        t.rows << QVariantList{++number,          TextOrNull(q.question), TextOrNull(q.a),
                               TextOrNull(q.b),   TextOrNull(q.c),        TextOrNull(q.d),
                               TextOrNull(q.answer), q.picture.isEmpty() ? QVariant() : QVariant(q.picture)};
    return t;
}

} // namespace

using namespace qbtest;

class TestJetCreateCommand : public QObject
{
    Q_OBJECT

private slots:
    void creates_data();
    void creates();
    void demoQuestions();
    void leavesAnExistingFile_data();
    void leavesAnExistingFile();
};

void TestJetCreateCommand::creates_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("inNewFolder");
    QTest::newRow("a file") << "bank.mdb" << false;
    QTest::newRow("a Cyrillic name with a space") << "Питання 2.mdb" << false;
    QTest::newRow("in a folder not there yet") << "bank.mdb" << true;
}

void TestJetCreateCommand::creates()
{
    QFETCH(QString, name);
    QFETCH(bool, inNewFolder);
    QTemporaryDir dir;
    // In the new-folder case neither a nor a/b exists, so the command has to make both levels
    // before it can write the file.
    const QString path = inNewFolder ? dir.filePath(QStringLiteral("a/b/") + name) : dir.filePath(name);
    const Run r = Admin({QStringLiteral("create"), QStringLiteral("--jet"), path});
    // Compared before the exit code, so that a failed run shows what the program said and not just
    // a number.
    QCOMPARE(r.err, QString());
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("Created %1\n").arg(path));
    // The read and write bits of the group and of others. The file may have none of them: mode
    // 0600 passes, 0644 does not.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                                            | QFileDevice::WriteOther;
    QCOMPARE(QFileInfo(path).permissions() & others, QFileDevice::Permissions());
    QCOMPARE(Program(QStringLiteral("mdb-ver"), {path}).out, QStringLiteral("JET4\n"));
    // With -1 mdb-tables prints one name to a line, so an output of exactly this line means a
    // single user table.
    QCOMPARE(Program(QStringLiteral("mdb-tables"), {QStringLiteral("-1"), path}).out, kTable + u'\n');
    const Run rows = Program(QStringLiteral("mdb-export"), {path, kTable});
    QCOMPARE(rows.code, 0);
    // The heading line alone: it fixes the columns' names and order, and shows that the table has
    // no rows.
    QCOMPARE(rows.out, QStringLiteral("#,Запитання,А,Б,В,Г,Відповідь,Малюнок\n"));
    // Nothing else left in the folder.
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    QCOMPARE(JetFileProblems(path), QStringList());
}

void TestJetCreateCommand::demoQuestions()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("demo.mdb"));
    const Run r = Admin({QStringLiteral("create"), QStringLiteral("--jet"), QStringLiteral("--demo"), path});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.code, 0);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("demo.mdb")});

    // One expected table is held against three readers in turn: mdb-reader, mdbtools and the
    // editor's own provider.
    const PeerTable expected = DemoTable();
    // With a single row neither the order of the rows nor that of the index entries would be put
    // to the test.
    QVERIFY(expected.rows.size() > 1);
    const PeerTable viaMdbReader = MdbReaderTable(path, kTable);
    QVERIFY2(viaMdbReader.error.isEmpty(), qPrintable(viaMdbReader.error));
    QCOMPARE(TableDifference(expected, viaMdbReader), QString());
    const PeerTable viaMdbtools = MdbExportTable(path, kTable);
    QVERIFY2(viaMdbtools.error.isEmpty(), qPrintable(viaMdbtools.error));
    QCOMPARE(TableDifference(AsMdbExportReads(expected), viaMdbtools), QString());

    const MdbIndexWalk walk = WalkIndexesWithLibmdb(path, kTable);
    QVERIFY2(walk.error.isEmpty(), qPrintable(walk.error));
    QCOMPARE(MdbIndexFaults(walk), QStringList());
    // The table's definition holds a row count of its own beside the rows, so it could disagree
    // with them.
    QCOMPARE(walk.tdefRowCount, qint64(expected.rows.size()));
    // One entry to a row. Were there no index at all, value(0) would give an empty one and the
    // sizes would differ.
    QCOMPARE(walk.indexes.value(0).entries.size(), expected.rows.size());

    // And as the editor reads it.
    auto rs = JetConnect(path, DbConnectRequest())->OpenTable(QStringLiteral("[%1]").arg(kTable));
    QCOMPARE(rs->RowCount(), expected.rows.size());
    for (int row = 0; row < rs->RowCount(); ++row)
        for (int column = 0; column < expected.columns.size(); ++column)
            QCOMPARE(rs->Value(row, column), expected.rows.at(row).at(column));
    QCOMPARE(WrittenFileProblems(path), QStringList());
}

void TestJetCreateCommand::leavesAnExistingFile_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("empty") << QByteArray();
    // The length is given because the header ends in a zero byte: without it the array would stop
    // at 15 bytes instead of 16.
    QTest::newRow("an SQLite header") << QByteArray("SQLite format 3\0", 16);
}

void TestJetCreateCommand::leavesAnExistingFile()
{
    QFETCH(QByteArray, before);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bank.mdb"));
    {
        // The scope closes the file, so its bytes are on the disk before the other program looks
        // at the path.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(before), before.size());
    }
    const Run r = Admin({QStringLiteral("create"), QStringLiteral("--jet"), path});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("The file '%1' exists already; it is left as it is").arg(path)), qPrintable(r.err));
    QCOMPARE(r.out, QString());
    QCOMPARE(ReadAll(path), before);
    // The refusal must not leave a half-made bank or a temporary file beside the old one either.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("bank.mdb")});
}

QTEST_GUILESS_MAIN(TestJetCreateCommand)
#include "tst_JetCreateCommand.moc"
