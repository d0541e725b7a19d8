// The lock file Jet keeps beside a file it has open (BANK.ldb) while we
// have a file open for writing: our entry and its byte-range locks, a file
// another program holds (a real second process) refused with a sentence
// naming the lock file, entries left by programs that are gone (killed, or
// lock files written by hand) that do not stand in the way, and the lock
// file removed when the last user leaves.

#include "JetSamples.h"

#include "store/jet/write/JetFileLock.h"

#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace {

constexpr off_t kUserLocks = 0x10000001;

// An entry as Jet writes it: machine then user, 32 bytes each, zeros after.
QByteArray Entry(const QByteArray &machine, const QByteArray &user)
{
    return machine + QByteArray(32 - machine.size(), '\0') + user + QByteArray(32 - user.size(), '\0');
}

// The other program, holding its place until told to leave.
class Holder
{
public:
    // Started; what it says is waited for at once unless wait is false.
    Holder(const QString &bank, const QString &user, bool wait = true)
    {
        m_child.start(QStringLiteral(QB_LOCK_HOLDER), {bank, user});
        m_child.waitForStarted();
        if (wait)
            WaitForWord();
    }
    void WaitForWord()
    {
        if (!m_child.canReadLine())
            m_child.waitForReadyRead(30000);
        m_said = QString::fromUtf8(m_child.readLine()).trimmed();
    }
    ~Holder()
    {
        if (m_child.state() == QProcess::Running)
            Kill();
    }
    const QString &Said() const { return m_said; }
    // Leaves as a program closing the file does.
    bool Leave()
    {
        m_child.closeWriteChannel();
        return m_child.waitForFinished(30000) && m_child.exitStatus() == QProcess::NormalExit;
    }
    void Kill()
    {
        ::kill(pid_t(m_child.processId()), SIGKILL);
        m_child.waitForFinished(30000);
    }

private:
    QProcess m_child;
    QString m_said;
};

// A lock taken on the byte of slot n of a file through a descriptor of our
// own, as another Jet user holds it.
class SlotLock
{
public:
    SlotLock(const QString &file, int slot)
        : m_fd(::open(QFile::encodeName(file).constData(), O_RDWR | O_CLOEXEC))
    {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = kUserLocks + slot;
        lock.l_len = 1;
        m_taken = m_fd >= 0 && ::fcntl(m_fd, F_OFD_SETLK, &lock) == 0;
    }
    ~SlotLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Taken() const { return m_taken; }

private:
    int m_fd;
    bool m_taken = false;
};

// A copy of the sample named name in folder.
QString RenamedCopy(const QString &sample, const QString &folder, const QString &name)
{
    const QString copy = qbtest::CopyOfJetSample(sample, folder);
    const QString path = folder + QLatin1Char('/') + name;
    return !copy.isEmpty() && QFile::rename(copy, path) ? path : QString();
}

// The user name the system gives this process's user.
QString SystemUser()
{
    const passwd *pw = ::getpwuid(::geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

} // namespace

class TestJetFileLock : public QObject
{
    Q_OBJECT

private slots:
    void lockFileName_data()
    {
        QTest::addColumn<QString>("bank");
        QTest::addColumn<QString>("lockFile");
        QTest::newRow("mdb") << "/b/Питання.mdb" << "/b/Питання.ldb";
        QTest::newRow("two dots") << "/b/bank.2024.mdb" << "/b/bank.2024.ldb";
        QTest::newRow("no extension") << "/b/bank" << "/b/bank.ldb";
    }
    void lockFileName()
    {
        QFETCH(QString, bank);
        QFETCH(QString, lockFile);
        QCOMPARE(JetFileLock::LockFileOf(bank), lockFile);
    }

    // Our entry, as Jet writes one, while we hold the file; the lock file
    // goes with us when no one else is left.
    void ourEntryWhileOpen()
    {
        QTemporaryDir dir;
        const QString bank = RenamedCopy(QStringLiteral("noRoman_jet4.mdb"), dir.path(), QStringLiteral("Питання.mdb"));
        const QString lockFile = dir.filePath(QStringLiteral("Питання.ldb"));
        QString heldBy;
        {
            const std::unique_ptr<JetFileLock> lock = JetFileLock::Take(bank, &heldBy, QStringLiteral("Admin"));
            QVERIFY2(lock, qPrintable(heldBy));
            QCOMPARE(lock->Slot(), 0);
            QCOMPARE(qbtest::FileBytes(lockFile), Entry(QSysInfo::machineHostName().toLatin1().left(31), "Admin"));
            // The slot's lock is held on the lock file and on the bank.
            QVERIFY(!SlotLock(lockFile, 0).Taken());
            QVERIFY(!SlotLock(bank, 0).Taken());
            QVERIFY(SlotLock(lockFile, 1).Taken());
        }
        QVERIFY(!QFile::exists(lockFile));
        QVERIFY(SlotLock(bank, 0).Taken());
    }

    // Another program has the file open: its place is refused, with the
    // lock file named; once it has left, the place is ours.
    void anotherProgramHoldsTheFile_data()
    {
        QTest::addColumn<bool>("lockFileRemoved"); // by hand, while it holds the file
        QTest::newRow("its entry in the lock file") << false;
        QTest::newRow("its lock file removed under it") << true;
    }
    void anotherProgramHoldsTheFile()
    {
        QFETCH(bool, lockFileRemoved);
        QTemporaryDir dir;
        const QString bank = RenamedCopy(QStringLiteral("noRoman_jet4.mdb"), dir.path(), QStringLiteral("Питання.mdb"));
        const QString lockFile = dir.filePath(QStringLiteral("Питання.ldb"));
        {
            Holder other(bank, QStringLiteral("Vchytel"));
            QCOMPARE(other.Said(), QStringLiteral("taken 0"));
            if (lockFileRemoved)
                QVERIFY(QFile::remove(lockFile));
            QString heldBy;
            QVERIFY(!JetFileLock::Take(bank, &heldBy));
            if (lockFileRemoved)
                QCOMPARE(heldBy, QStringLiteral("'%1' is open in another program, as its lock file '%2' shows")
                                     .arg(bank, lockFile));
            else
                QCOMPARE(heldBy, QStringLiteral("'%1' is open in another program (Vchytel on %2), as its lock file "
                                                "'%3' shows")
                                     .arg(bank, QSysInfo::machineHostName(), lockFile));
            QCOMPARE(QFile::exists(lockFile), !lockFileRemoved);
            QVERIFY(other.Leave());
            QVERIFY(!QFile::exists(lockFile));
        }
        // And the other way round: it is refused while we hold the file.
        QString heldBy;
        const std::unique_ptr<JetFileLock> ours = JetFileLock::Take(bank, &heldBy);
        QVERIFY2(ours, qPrintable(heldBy));
        Holder second(bank, QStringLiteral("Vchytel"));
        QCOMPARE(second.Said(), QStringLiteral("refused: '%1' is open in another program (%2 on %3), as its lock file "
                                               "'%4' shows")
                                    .arg(bank, SystemUser(), QSysInfo::machineHostName(), lockFile));
    }

    // Programs that take their place at the same moment: never two of them
    // hold the file, and after their pauses one of them does.
    void programsTakingAtOnceNeverBothHold()
    {
        QTemporaryDir dir;
        const QString bank = qbtest::CopyOfJetSample(QStringLiteral("noRoman_jet4.mdb"), dir.path());
        for (int round = 0; round < 5; ++round) {
            std::vector<std::unique_ptr<Holder>> holders;
            for (int i = 0; i < 4; ++i)
                holders.push_back(std::make_unique<Holder>(bank, QStringLiteral("user%1").arg(i), false));
            int taken = 0;
            for (const auto &h : holders) {
                h->WaitForWord();
                if (h->Said().startsWith(QLatin1String("taken")))
                    ++taken;
                else
                    QVERIFY2(h->Said().startsWith(QLatin1String("refused: ")), qPrintable(h->Said()));
            }
            QVERIFY2(taken == 1, qPrintable(QStringLiteral("round %1: %2 hold the file").arg(round).arg(taken)));
            for (const auto &h : holders)
                h->Leave();
            QVERIFY(!QFile::exists(JetFileLock::LockFileOf(bank)));
        }
    }

    // A program killed while it held the file leaves its entry; no one
    // holds its lock, so it does not stand in the way.
    void killedHolderLeavesAnEntryThatDoesNotBlock()
    {
        QTemporaryDir dir;
        const QString bank = qbtest::CopyOfJetSample(QStringLiteral("noRoman_jet4.mdb"), dir.path());
        const QString lockFile = JetFileLock::LockFileOf(bank);
        {
            Holder other(bank, QStringLiteral("Vchytel"));
            QCOMPARE(other.Said(), QStringLiteral("taken 0"));
            other.Kill();
        }
        QCOMPARE(qbtest::FileBytes(lockFile).mid(32), Entry("", "Vchytel").mid(32));
        QString heldBy;
        {
            const std::unique_ptr<JetFileLock> lock = JetFileLock::Take(bank, &heldBy, QStringLiteral("Admin"));
            QVERIFY2(lock, qPrintable(heldBy));
            QCOMPARE(lock->Slot(), 0);
            QCOMPARE(qbtest::FileBytes(lockFile), Entry(QSysInfo::machineHostName().toLatin1().left(31), "Admin"));
        }
        QVERIFY(!QFile::exists(lockFile));
    }

    // Lock files left behind, as found beside files Access had open.
    void staleLockFiles_data()
    {
        QTest::addColumn<QByteArray>("left");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one entry") << Entry("KLAS-3", "Admin");
        QTest::newRow("three entries") << Entry("KLAS-3", "Admin") + Entry("KLAS-4", "Admin") + Entry("VCHYT", "olena");
        QTest::newRow("cut short") << Entry("KLAS-3", "Admin").left(20);
        QTest::newRow("longer than 255 entries") << QByteArray(64 * 300, 'x');
    }
    void staleLockFiles()
    {
        QFETCH(QByteArray, left);
        QTemporaryDir dir;
        const QString bank = qbtest::CopyOfJetSample(QStringLiteral("noRoman_jet4.mdb"), dir.path());
        const QString lockFile = JetFileLock::LockFileOf(bank);
        {
            QFile file(lockFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(left);
        }
        QString heldBy;
        {
            const std::unique_ptr<JetFileLock> lock = JetFileLock::Take(bank, &heldBy, QStringLiteral("Admin"));
            QVERIFY2(lock, qPrintable(heldBy));
            QCOMPARE(lock->Slot(), 0);
            const QByteArray now = qbtest::FileBytes(lockFile);
            QCOMPARE(now.left(64), Entry(QSysInfo::machineHostName().toLatin1().left(31), "Admin"));
            QCOMPARE(now.mid(64), left.mid(64));
        }
        QVERIFY(!QFile::exists(lockFile));
    }

    // A Jet user that came after us: when we leave, our entry is cleared
    // and the lock file stays with its entry.
    void leavingBeforeAnotherUserKeepsTheLockFile()
    {
        QTemporaryDir dir;
        const QString bank = qbtest::CopyOfJetSample(QStringLiteral("noRoman_jet4.mdb"), dir.path());
        const QString lockFile = JetFileLock::LockFileOf(bank);
        QString heldBy;
        std::unique_ptr<JetFileLock> lock = JetFileLock::Take(bank, &heldBy);
        QVERIFY2(lock, qPrintable(heldBy));
        const SlotLock access(lockFile, 1);
        QVERIFY(access.Taken());
        {
            QFile file(lockFile);
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.seek(64);
            file.write(Entry("KLAS-3", "Admin"));
        }
        lock.reset();
        QCOMPARE(qbtest::FileBytes(lockFile), QByteArray(64, '\0') + Entry("KLAS-3", "Admin"));
        QVERIFY(!JetFileLock::Take(bank, &heldBy));
        QCOMPARE(heldBy, QStringLiteral("'%1' is open in another program (Admin on KLAS-3), as its lock file '%2' shows")
                             .arg(bank, lockFile));
    }

    void lockFileThatCannotBeMade()
    {
        QTemporaryDir dir;
        const QString bank = qbtest::CopyOfJetSample(QStringLiteral("noRoman_jet4.mdb"), dir.path());
        const QString lockFile = JetFileLock::LockFileOf(bank);
        QVERIFY(QDir(dir.path()).mkdir(QFileInfo(lockFile).fileName()));
        QString heldBy;
        QVERIFY(!JetFileLock::Take(bank, &heldBy));
        QVERIFY2(heldBy.startsWith(QStringLiteral("The lock file '%1' of '%2' cannot be made: ").arg(lockFile, bank)),
                 qPrintable(heldBy));
    }
};

QTEST_GUILESS_MAIN(TestJetFileLock)
#include "tst_jet_file_lock.moc"
