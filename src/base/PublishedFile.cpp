// Publishing a file under its name once it is whole: the temporary file,
// the syncs and the rename that replaces only when asked.

#include "PublishedFile.h"

#include "base/Exception.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Why(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

[[noreturn]] void CannotWrite(const QString &target, const QString &why)
{
    throw Exception(QStringLiteral("Cannot write '%1': %2").arg(target, why));
}

// Syncs what fd holds to the disk; a folder on a file system that cannot
// sync folders counts as synced.
int SyncFd(int fd, bool folder)
{
    if (::fsync(fd) == 0)
        return 0;
    const int e = errno;
    return folder && (e == EINVAL || e == EBADF) ? 0 : e;
}

// The rename itself: over the name when replace is Allowed (rename()
// replaces a link at the target, never what it points at); else one that
// never replaces, with link() and unlink() where the file system has no
// such rename. Returns 0, EEXIST when the name is taken, or the error.
int RenameFile(const QByteArray &from, const QByteArray &to, PublishedFile::Replace replace)
{
    if (replace == PublishedFile::Replace::Allowed)
        return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int e = errno;
    if (e != EINVAL && e != ENOSYS && e != ENOTSUP)
        return e;
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

} // namespace

class PublishedFile::Device : public QFile
{
public:
    void close() override
    {
        Remember();
        QFile::close();
        Remember();
    }
    // Why a write failed; empty while none did.
    QString Failure()
    {
        Remember();
        return m_failure;
    }

protected:
    // A write the file system took only part of is reported as a shorter
    // count, without an error: remembered as failed, with the system's
    // reason for refusing the rest.
    qint64 writeData(const char *data, qint64 len) override
    {
        const qint64 written = QFile::writeData(data, len);
        if (written != len && m_failure.isEmpty())
            m_failure = error() != QFileDevice::NoError ? errorString() : Why(errno);
        return written;
    }

private:
    void Remember()
    {
        if (m_failure.isEmpty() && error() != QFileDevice::NoError)
            m_failure = errorString();
    }

    QString m_failure;
};

QFile &PublishedFile::File() { return *m_file; }

mode_t PublishedFile::NewFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

PublishedFile::PublishedFile(const QString &target, mode_t mode, const QString &kind)
{
    const QFileInfo info(target);
    m_target = info.absoluteFilePath();
    const QString dir = info.absolutePath();
    const QString tail = kind.isEmpty() ? QStringLiteral(".XXXXXX") : QStringLiteral(".%1-XXXXXX").arg(kind);
    QByteArray pattern = QFile::encodeName(dir + QStringLiteral("/.") + info.fileName() + tail);
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        throw Exception(QStringLiteral("Cannot write in '%1': %2").arg(dir, Why(errno)));
    m_temp = QFile::decodeName(pattern);
    m_file = std::make_unique<Device>();
    if (::fchmod(fd, mode) != 0 || !m_file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        const int e = errno;
        ::close(fd);
        ::unlink(pattern.constData());
        throw Exception(QStringLiteral("Cannot write in '%1': %2").arg(dir, Why(e)));
    }
}

PublishedFile::~PublishedFile()
{
    if (m_published)
        return;
    m_file->close();
    ::unlink(QFile::encodeName(m_temp).constData());
}

bool PublishedFile::Publish(Replace replace)
{
    Q_ASSERT(!m_published);
    // A write that failed earlier left its error behind (also when a writer
    // closed the file itself); flush() reports one of what was still
    // buffered.
    if (const QString failure = m_file->Failure(); !failure.isEmpty())
        CannotWrite(m_target, failure);
    const bool open = m_file->isOpen();
    if (open) {
        if (!m_file->flush())
            CannotWrite(m_target, m_file->errorString());
        if (const int e = SyncFd(m_file->handle(), false))
            CannotWrite(m_target, Why(e));
    }
    // Still open (and locked, when it was) while it gets its name.
    const bool published = RenameSynced(m_temp, m_target, replace, open);
    m_file->close();
    if (!published)
        ::unlink(QFile::encodeName(m_temp).constData());
    m_published = true; // nothing is left to remove
    return published;
}

bool PublishedFile::Rename(const QString &temp, const QString &target, Replace replace)
{
    return RenameSynced(temp, target, replace, false);
}

bool PublishedFile::RenameSynced(const QString &temp, const QString &target, Replace replace, bool synced)
{
    const QByteArray from = QFile::encodeName(temp);
    const QByteArray to = QFile::encodeName(QFileInfo(target).absoluteFilePath());
    // A file is synced before it gets its name (a link made there has no
    // data of its own).
    if (synced) {
    } else if (const int fd = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK); fd >= 0) {
        const int e = SyncFd(fd, false);
        ::close(fd);
        if (e)
            CannotWrite(target, Why(e));
    } else if (errno != ELOOP) {
        CannotWrite(target, Why(errno));
    }
    if (const int e = RenameFile(from, to, replace)) {
        if (e == EEXIST && replace == Replace::Never)
            return false;
        CannotWrite(target, Why(e));
    }
    if (const int e = SyncFolderOf(target))
        CannotWrite(target, Why(e));
    return true;
}

int PublishedFile::SyncFolderOf(const QString &path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int e = SyncFd(fd, true);
    ::close(fd);
    return e;
}
