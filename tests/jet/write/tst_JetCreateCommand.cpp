// `quizbank-admin create --jet` as a user runs it: a Jet 4 bank that
// mdbtools reads, and a file already there left as it was.

#include "AdminRun.h"
#include "JetPeers.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kTable = QStringLiteral("Одна відповідь");

} // namespace

class TestJetCreateCommand : public QObject
{
    Q_OBJECT

private slots:
    void creates_data();
    void creates();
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
    const QString path = inNewFolder ? dir.filePath(QStringLiteral("a/b/") + name) : dir.filePath(name);
    const Run r = Admin({QStringLiteral("create"), QStringLiteral("--jet"), path});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("Created %1\n").arg(path));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                                            | QFileDevice::WriteOther;
    QCOMPARE(QFileInfo(path).permissions() & others, QFileDevice::Permissions());
    QCOMPARE(Program(QStringLiteral("mdb-ver"), {path}).out, QStringLiteral("JET4\n"));
    QCOMPARE(Program(QStringLiteral("mdb-tables"), {QStringLiteral("-1"), path}).out, kTable + u'\n');
    const Run rows = Program(QStringLiteral("mdb-export"), {path, kTable});
    QCOMPARE(rows.code, 0);
    QCOMPARE(rows.out, QStringLiteral("#,Запитання,А,Б,В,Г,Відповідь,Малюнок\n"));
    // Nothing else left in the folder.
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    QCOMPARE(qbtest::JetFileProblems(path), QStringList());
}

void TestJetCreateCommand::leavesAnExistingFile_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("an SQLite header") << QByteArray("SQLite format 3\0", 16);
}

void TestJetCreateCommand::leavesAnExistingFile()
{
    QFETCH(QByteArray, before);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bank.mdb"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(before), before.size());
    }
    const Run r = Admin({QStringLiteral("create"), QStringLiteral("--jet"), path});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("The file '%1' exists already; it is left as it is").arg(path)), qPrintable(r.err));
    QCOMPARE(r.out, QString());
    QCOMPARE(ReadAll(path), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("bank.mdb")});
}

QTEST_GUILESS_MAIN(TestJetCreateCommand)
#include "tst_JetCreateCommand.moc"
