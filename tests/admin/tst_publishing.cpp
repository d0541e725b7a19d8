// Every quizbank-admin command that writes a file, as a user runs it, when
// the write fails (a disk that takes no more: a file size limit, which holds
// for every user, root included) or the command is killed half-way: it
// says so and exits 1, and nothing cut or half-written is left under the
// file's name.

#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace qbtest;

namespace {

// A bank whose every file written from it is larger than the limit: long
// texts, every tenth question with a picture.
QString MakeBank(const QString &path, int questions)
{
    CreateBank(path, [questions](int i, BankQuestion &q) {
        if (i >= questions)
            return false;
        q = SampleQuestion(i, i % 10 == 0, true, 60000);
        return true;
    });
    return path;
}

// The names in the folder, hidden ones included.
QStringList Names(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

struct Run
{
    int code = -1;
    QString out;
};

// quizbank-admin args with files limited to `blocks` 512-byte blocks,
// SIGXFSZ ignored (so that a write past the limit fails as on a full disk).
Run AdminLimited(int blocks, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"),
                                                    QStringLiteral("trap '' XFSZ; ulimit -f %1; exec \"$0\" \"$@\"").arg(blocks),
                                                    QStringLiteral(QB_ADMIN_EXE)}
                                           + args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// The case's command line, with BANK and OUT (and DIR) put in.
QStringList Arguments(const QStringList &pattern, const QString &bank, const QString &out, const QString &dir)
{
    QStringList args;
    for (QString a : pattern)
        args << a.replace(QStringLiteral("BANK"), bank).replace(QStringLiteral("OUT"), out).replace(QStringLiteral("DIR"), dir);
    return args;
}

void AddCommands()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("name"); // what appears in the output folder
    QTest::newRow("print") << QStringList{QStringLiteral("print"), QStringLiteral("--answers"), QStringLiteral("BANK"), QStringLiteral("OUT")}
                           << QStringLiteral("sheet.pdf");
    QTest::newRow("export moodle") << QStringList{QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("moodle"),
                                                  QStringLiteral("BANK"), QStringLiteral("OUT")}
                                   << QStringLiteral("questions.xml");
    QTest::newRow("export qti") << QStringList{QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("qti"),
                                               QStringLiteral("BANK"), QStringLiteral("OUT")}
                                << QStringLiteral("questions.zip");
    QTest::newRow("export csv with pictures")
        << QStringList{QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("--pictures"),
                       QStringLiteral("DIR"), QStringLiteral("BANK"), QStringLiteral("OUT")}
        << QStringLiteral("questions.csv");
    QTest::newRow("export-pictures") << QStringList{QStringLiteral("export-pictures"), QStringLiteral("BANK"), QStringLiteral("DIR")}
                                     << QStringLiteral("1.png");
    QTest::newRow("backup") << QStringList{QStringLiteral("backup"), QStringLiteral("BANK"), QStringLiteral("OUT")}
                            << QStringLiteral("copy.mdb");
    QTest::newRow("import into a new bank")
        << QStringList{QStringLiteral("import"), QStringLiteral("--format"), QStringLiteral("moodle"), QStringLiteral("IN"),
                       QStringLiteral("OUT")}
        << QStringLiteral("imported.mdb");
    QTest::newRow("create a Jet bank") << QStringList{QStringLiteral("create"), QStringLiteral("--jet"), QStringLiteral("OUT")}
                                       << QStringLiteral("new.mdb");
}

} // namespace

class TestPublishing : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_bank;
    QString m_moodle; // the bank as Moodle XML, for the import

private slots:
    void initTestCase()
    {
        m_bank = MakeBank(m_dir.filePath(QStringLiteral("bank.mdb")), 300);
        m_moodle = m_dir.filePath(QStringLiteral("bank.xml"));
        const Run exported = AdminLimited(1 << 20, {QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("moodle"), m_bank, m_moodle});
        QVERIFY2(exported.code == 0, qPrintable(exported.out));
    }

    void aWriteThatFailsIsReportedAndLeavesNoFile_data() { AddCommands(); }
    void aWriteThatFailsIsReportedAndLeavesNoFile()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, name);
        QTemporaryDir out;
        const QString dir = out.filePath(QStringLiteral("pictures"));
        const QString target = (name.endsWith(QLatin1String(".png")) ? dir : out.path()) + u'/' + name;
        QStringList line = Arguments(args, m_bank, target, dir);
        line.replaceInStrings(QStringLiteral("IN"), m_moodle);
        // Files of at most 1 KiB: every file these write is larger.
        const Run r = AdminLimited(2, line);
        QVERIFY2(r.code == 1, qPrintable(QString::number(r.code) + u' ' + r.out));
        QVERIFY2(r.out.contains(QLatin1String("Cannot write")) || r.out.contains(QLatin1String("cannot be written"))
                     || r.out.contains(QLatin1String("File too large")) || r.out.contains(QLatin1String("I/O error")),
                 qPrintable(r.out));
        QVERIFY2(!QFileInfo::exists(target), qPrintable(target));
        // No temporary file is left behind either; a picture written whole
        // before the failure may stay.
        QCOMPARE(Names(out.path()), QFileInfo::exists(dir) ? QStringList{QStringLiteral("pictures")} : QStringList());
        for (const QString &left : Names(dir))
            QVERIFY2(!left.startsWith(u'.') && !QImage(dir + u'/' + left).isNull(), qPrintable(left));
    }

    // Killed while it writes, print leaves no cut PDF under the name (the
    // temporary file it was writing stays, hidden).
    void aPrintKilledHalfWayLeavesNoFile()
    {
        QTemporaryDir out;
        const QString bank = MakeBank(out.filePath(QStringLiteral("large.mdb")), 6000);
        const QString target = out.filePath(QStringLiteral("sheet.pdf"));
        QProcess p;
        p.start(QStringLiteral(QB_ADMIN_EXE), {QStringLiteral("print"), bank, target});
        QVERIFY(p.waitForStarted());
        // Until something of the sheet is written, under whatever name.
        const auto written = [&] {
            for (const QString &n : Names(out.path()))
                if (n.contains(QLatin1String("sheet.pdf")) && QFileInfo(out.filePath(n)).size() > 0)
                    return true;
            return false;
        };
        QElapsedTimer clock;
        clock.start();
        while (!written() && p.state() == QProcess::Running && clock.elapsed() < 60000)
            QTest::qSleep(2);
        QVERIFY2(p.state() == QProcess::Running, "the sheet was written whole before it could be killed");
        ::kill(pid_t(p.processId()), SIGKILL);
        QVERIFY(p.waitForFinished());
        QVERIFY(!QFileInfo::exists(target));
    }
};

QTEST_GUILESS_MAIN(TestPublishing)
#include "tst_publishing.moc"
