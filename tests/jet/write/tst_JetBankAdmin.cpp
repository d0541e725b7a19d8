// quizbank-admin's set-picture, import --append and check on a Jet 4 bank
// do what they do on a SQLite bank: each command runs on a SQLite bank and
// on a Jet copy of it, says the same and exits the same, and leaves the two
// banks holding the same questions (the Jet bank read by mdb-reader, and
// by the store and mdb-export alike). A Jet bank the editor would open
// read-only is refused with its reason and left as it was.

#include "AdminRun.h"
#include "JetPeers.h"
#include "JetQuestionBank.h"
#include "TestSupport.h"

#include "store/sqlite/NewBank.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace qbtest;

namespace {

bool Write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The questions both banks start with: the second's picture is not one
// the editor reads.
std::vector<BankQuestion> Questions()
{
    std::vector<BankQuestion> q;
    for (int i = 0; i < 3; ++i)
        q.push_back(SampleQuestion(i, i == 0));
    q[1].picture = QByteArrayLiteral("not a bitmap at all");
    q[2].c.clear();
    return q;
}

} // namespace

class TestJetBankAdmin : public QObject
{
    Q_OBJECT

private slots:
    void commandsDoToAJetBankWhatTheyDoToASqliteBank_data();
    void commandsDoToAJetBankWhatTheyDoToASqliteBank();
    void aBankOpenedReadOnlyIsRefusedWithTheReason();
};

void TestJetBankAdmin::commandsDoToAJetBankWhatTheyDoToASqliteBank_data()
{
    QTest::addColumn<QStringList>("before");  // arguments before the bank
    QTest::addColumn<QStringList>("after");   // arguments after it
    QTest::addColumn<int>("status");
    QTest::newRow("set-picture") << QStringList{"set-picture"} << QStringList{"2", "@picture.png"} << 0;
    QTest::newRow("set-picture --clear") << QStringList{"set-picture"} << QStringList{"1", "--clear"} << 0;
    QTest::newRow("set-picture, no such question") << QStringList{"set-picture"} << QStringList{"9", "@picture.png"} << 1;
    QTest::newRow("import --append, GIFT") << QStringList{"import", "--append", "@questions.gift"} << QStringList{} << 0;
    QTest::newRow("import --append, Aiken") << QStringList{"import", "--append", "@questions.aiken"} << QStringList{} << 0;
    QTest::newRow("check") << QStringList{"check"} << QStringList{} << 1;
}

void TestJetBankAdmin::commandsDoToAJetBankWhatTheyDoToASqliteBank()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(int, status);
    const TempBank sqlite(Questions());
    QTemporaryDir dir;
    const QString jet = dir.filePath(QStringLiteral("Питання.mdb"));
    QCOMPARE(CreateJetBank(jet), QString());
    QCOMPARE(CopyQuestions(sqlite.Path(), jet), QString());

    QImage image(23, 17, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 11, y * 15, 0x80));
    QVERIFY(image.save(dir.filePath(QStringLiteral("picture.png"))));
    QVERIFY(Write(dir.filePath(QStringLiteral("questions.gift")),
                  QStringLiteral("::Д1:: Скільки буде 2 + 2? {=4 ~3 ~5 ~22}\n\n::Д2:: Столиця України? {=Київ ~Львів ~Одеса ~Харків}\n")
                      .toUtf8()));
    QVERIFY(Write(dir.filePath(QStringLiteral("questions.aiken")),
                  QStringLiteral("Яка літера перша?\nA. А\nB. Б\nC. В\nD. Г\nANSWER: A\n").toUtf8()));
    const auto args = [&](const QString &bank) {
        QStringList all = before;
        all << bank << after;
        for (QString &a : all)
            if (a.startsWith(u'@'))
                a = dir.filePath(a.mid(1));
        return all;
    };
    const Run onSqlite = Admin(args(sqlite.Path()));
    const Run onJet = Admin(args(jet));
    QCOMPARE(onSqlite.code, status);
    QCOMPARE(onJet.code, status);
    // The same words, the bank's name aside.
    QCOMPARE(QString(onJet.out).replace(jet, QStringLiteral("BANK")), QString(onSqlite.out).replace(sqlite.Path(), QStringLiteral("BANK")));
    QCOMPARE(QString(onJet.err).replace(jet, QStringLiteral("BANK")), QString(onSqlite.err).replace(sqlite.Path(), QStringLiteral("BANK")));

    const PeerTable expected = StoreTable(sqlite.Path());
    QVERIFY2(expected.error.isEmpty(), qPrintable(expected.error));
    QCOMPARE(TableDifference(expected, ByNumber(MdbReaderTable(jet, JetQuestionTable()))), QString());
    QVERIFY2(WrittenFileProblems(jet).isEmpty(), qPrintable(WrittenFileProblems(jet).join(u'\n')));
}

// A Jet bank marked read-only: the editor opens it read-only, and the
// commands that write say why, leaving it as it was.
void TestJetBankAdmin::aBankOpenedReadOnlyIsRefusedWithTheReason()
{
    const TempBank sqlite(Questions());
    QTemporaryDir dir;
    const QString jet = dir.filePath(QStringLiteral("Питання.mdb"));
    QCOMPARE(CreateJetBank(jet), QString());
    QCOMPARE(CopyQuestions(sqlite.Path(), jet), QString());
    QVERIFY(QFile::setPermissions(jet, QFile::ReadOwner | QFile::ReadGroup));
    const QByteArray bytes = ReadAll(jet);
    QVERIFY(Write(dir.filePath(QStringLiteral("questions.aiken")),
                  QStringLiteral("Яка літера перша?\nA. А\nB. Б\nC. В\nD. Г\nANSWER: A\n").toUtf8()));
    const QString reason = QStringLiteral("The bank '%1' cannot be written. The file '%1' is marked read-only").arg(jet);
    const Run set = Admin({"set-picture", jet, "1", "--clear"});
    QCOMPARE(set.code, 1);
    QVERIFY2(set.err.contains(reason), qPrintable(set.err));
    const Run append = Admin({"import", "--append", dir.filePath(QStringLiteral("questions.aiken")), jet});
    QCOMPARE(append.code, 1);
    QVERIFY2(append.err.contains(reason), qPrintable(append.err));
    QVERIFY(ReadAll(jet) == bytes);
    // Reading it is as ever.
    const Run check = Admin({"check", jet});
    QCOMPARE(check.code, 1);
    QVERIFY2(check.out.contains(QStringLiteral("3 records checked")), qPrintable(check.out));
}

QTEST_MAIN(TestJetBankAdmin)
#include "tst_JetBankAdmin.moc"
