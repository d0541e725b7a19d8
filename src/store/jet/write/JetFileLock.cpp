// The lock file's entries and the byte-range locks that say which are in
// use, through open-file-description locks (they belong to the descriptor,
// not the process, so that closing another descriptor of the same file
// never lets them go, and two locks of one process see each other).

#include "store/jet/write/JetFileLock.h"

#include "base/PublishedFile.h"
#include "store/jet/write/JetFileIo.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kSlots = 255;
constexpr int kEntrySize = 64;
constexpr int kNameSize = 32;
constexpr off_t kUserLocks = 0x10000001;
// Times the whole taking is tried again when the lock file was removed
// under us (by its last user leaving) while we took a slot in it, or
// another program took one at the same moment.
constexpr int kAttempts = 5;

bool LockByte(int fd, off_t at, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// A byte of the `count` from `at` on that an open file other than fd's
// holds a lock on (one look for them all); -1 when there is none.
off_t HeldElsewhere(int fd, off_t at, off_t count)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = count;
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type == F_UNLCK)
        return -1;
    return std::max<off_t>(lock.l_start, at);
}

// A name as the lock file holds it: its bytes up to the first zero, in
// Latin-1 (Jet writes the Windows code page's bytes there).
QString EntryName(const QByteArray &bytes)
{
    const qsizetype end = bytes.indexOf('\0');
    return QString::fromLatin1(end < 0 ? bytes : bytes.left(end)).trimmed();
}

// 32 bytes: the name in Latin-1 (others as '?'), cut to 31, zeros after.
QByteArray NameField(const QString &name)
{
    QByteArray field = name.toLatin1().left(kNameSize - 1);
    field.append(QByteArray(kNameSize - field.size(), '\0'));
    return field;
}

QString SystemUser()
{
    if (const passwd *pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

} // namespace

struct JetFileLock::Private
{
    QString bank;
    QString lockFile;
    int bankFd = -1;
    int lockFd = -1;
    int slot = -1;
    bool created = false; // the lock file was made by this taking
    bool entered = false; // our entry is written

    // A slot another program holds in the lock file, or also in the bank;
    // -1 when none. Our own locks are never found: they are this open
    // file's.
    int OtherUser(bool inBank = true) const
    {
        off_t held = HeldElsewhere(lockFd, kUserLocks, kSlots);
        if (held < 0 && inBank)
            held = HeldElsewhere(bankFd, kUserLocks, kSlots);
        Q_ASSERT(held < 0 || (held >= kUserLocks && held < kUserLocks + kSlots));
        return held < 0 ? -1 : int(held - kUserLocks);
    }

    // The sentence for the user about the program holding slot s.
    QString HeldBy(int s) const
    {
        QByteArray entry;
        if (JetFileIo::ReadAt(lockFd, qint64(s) * kEntrySize, kEntrySize, &entry) != 0)
            entry.clear();
        const QString machine = EntryName(entry.left(kNameSize));
        const QString user = EntryName(entry.mid(kNameSize));
        if (machine.isEmpty() && user.isEmpty())
            return QStringLiteral("'%1' is open in another program, as its lock file '%2' shows").arg(bank, lockFile);
        return QStringLiteral("'%1' is open in another program (%2 on %3), as its lock file '%4' shows")
            .arg(bank, user, machine, lockFile);
    }

    // Whether the lock file at its name is still the one we hold open.
    bool StillNamed() const
    {
        struct stat named {}, held {};
        return ::stat(QFile::encodeName(lockFile).constData(), &named) == 0 && ::fstat(lockFd, &held) == 0
               && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
    }
};

JetFileLock::JetFileLock()
    : d(std::make_unique<Private>())
{
}

JetFileLock::~JetFileLock()
{
    if (d->entered)
        JetFileIo::WriteAt(d->lockFd, QByteArray(kEntrySize, '\0'), qint64(d->slot) * kEntrySize);
    // Removed by its last user, or by a taking that made it and gave way.
    if ((d->entered || d->created) && d->OtherUser(d->entered) < 0 && d->StillNamed())
        ::unlink(QFile::encodeName(d->lockFile).constData());
    if (d->lockFd >= 0)
        ::close(d->lockFd);
    if (d->bankFd >= 0)
        ::close(d->bankFd);
}

QString JetFileLock::LockFileOf(const QString &bank)
{
    const QFileInfo info(bank);
    if (info.suffix().isEmpty())
        return bank + QStringLiteral(".ldb");
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".ldb");
}

int JetFileLock::Slot() const { return d->slot; }

bool JetFileLock::Alone(QString *heldBy) const
{
    Q_ASSERT(heldBy);
    const int other = d->OtherUser();
    if (other < 0)
        return true;
    *heldBy = d->HeldBy(other);
    return false;
}

std::unique_ptr<JetFileLock> JetFileLock::Take(const QString &bank, QString *heldBy, const QString &user)
{
    Q_ASSERT(heldBy);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::unique_ptr<JetFileLock> lock(new JetFileLock);
        Private &p = *lock->d;
        p.bank = bank;
        p.lockFile = LockFileOf(bank);
        p.bankFd = ::open(QFile::encodeName(bank).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (p.bankFd < 0) {
            *heldBy = QStringLiteral("'%1' cannot be opened for writing: %2").arg(bank, JetFileIo::ErrorText(errno));
            return nullptr;
        }
        const QByteArray lockFile = QFile::encodeName(p.lockFile);
        p.lockFd = ::open(lockFile.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (p.lockFd < 0 && errno == ENOENT) {
            p.lockFd = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                              PublishedFile::NewFileMode());
            p.created = p.lockFd >= 0;
            if (p.lockFd < 0 && errno == EEXIST)
                continue;
        }
        if (p.lockFd < 0) {
            *heldBy = QStringLiteral("The lock file '%1' of '%2' cannot be made: %3")
                          .arg(p.lockFile, bank, JetFileIo::ErrorText(errno));
            return nullptr;
        }
        if (const int other = p.OtherUser(); other >= 0) {
            *heldBy = p.HeldBy(other);
            return nullptr;
        }
        for (int s = 0; s < kSlots && p.slot < 0; ++s) {
            if (!LockByte(p.lockFd, kUserLocks + s, F_WRLCK))
                continue;
            if (LockByte(p.bankFd, kUserLocks + s, F_WRLCK))
                p.slot = s;
            else
                LockByte(p.lockFd, kUserLocks + s, F_UNLCK);
        }
        if (p.slot < 0)
            continue;
        // Another program that took a slot at the same moment: both give
        // way and try again after a pause of their own length, when the
        // first to come back finds the other gone or still there.
        if (p.OtherUser() >= 0) {
            lock.reset();
            QThread::msleep(ulong(QRandomGenerator::global()->bounded(2, 30)));
            continue;
        }
        if (!p.StillNamed())
            continue;
        QByteArray entry = NameField(QSysInfo::machineHostName());
        entry.append(NameField(user.isEmpty() ? SystemUser() : user));
        if (const int e = JetFileIo::WriteAt(p.lockFd, entry, qint64(p.slot) * kEntrySize)) {
            *heldBy = QStringLiteral("The lock file '%1' of '%2' cannot be written: %3")
                          .arg(p.lockFile, bank, JetFileIo::ErrorText(e));
            return nullptr;
        }
        p.entered = true;
        return lock;
    }
    *heldBy = QStringLiteral("A place in the lock file '%1' of '%2' could not be taken: other programs took one at "
                             "the same moment, or removed the file, again and again")
                  .arg(LockFileOf(bank), bank);
    return nullptr;
}
