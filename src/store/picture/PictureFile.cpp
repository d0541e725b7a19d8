/*
 * Opens a file, checks it and reads it to its end through one descriptor held by the object. Open
 * has to succeed before ReadAll, which uses the limit Open stored. Type and size are checked on
 * the descriptor, not the path, so renaming or replacing the path in between cannot change which
 * file is read. After a failed check the descriptor stays open until the destructor closes it.
 */
#include "PictureFile.h"

#include "base/Exception.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

PictureFile::~PictureFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString PictureFile::Open(const QString &path, qint64 maxBytes, bool followFinalLink)
{
    Q_ASSERT(m_fd < 0);
    m_max = maxBytes;
    const QByteArray name = QFile::encodeName(path);
    // Not blocking: opening a pipe would wait for a writer.
    m_fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followFinalLink ? 0 : O_NOFOLLOW));
    if (m_fd < 0)
        return errno == ELOOP && !followFinalLink ? QStringLiteral("It is a symbolic link") : SystemText(errno);
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        return SystemText(errno);
    if (S_ISDIR(st.st_mode))
        return SystemText(EISDIR);
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("It is not a regular file");
    if (st.st_size > maxBytes) {
        m_tooLarge = true;
        return SystemText(EFBIG);
    }
    // O_NONBLOCK was needed only for the opening; the other status flags are kept.
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return SystemText(errno);
    // LOCK_NB makes a conflicting exclusive lock fail at once instead of waiting for its release.
    if (::flock(m_fd, LOCK_SH | LOCK_NB) != 0)
        return SystemText(errno);
    return QString();
}

QByteArray PictureFile::ReadAll(const QString &path)
{
    Q_ASSERT(m_fd >= 0);
    QByteArray all;
    char buffer[65536];
    for (;;) {
        // One byte beyond the limit is asked for, to tell a full file from a grown one: with a
        // limit of 10, ten bytes leave room 1, where end of file succeeds and another byte throws.
        const qint64 room = m_max + 1 - all.size();
        const ssize_t got = ::read(m_fd, buffer, size_t(std::min<qint64>(qint64(sizeof buffer), room)));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw EReadError(QStringLiteral("Stream read error"));
        }
        if (got == 0)
            break;
        if (got >= room) // the file grew past the limit
            throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, SystemText(EFBIG)));
        all.append(buffer, qsizetype(got));
    }
    return all;
}

QString PictureFile::RealPath() const
{
    if (m_fd < 0)
        return QString();
    char target[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(m_fd);
    const ssize_t n = ::readlink(link.constData(), target, sizeof target);
    // readlink cuts a long target off silently, so a completely filled buffer counts as unknown.
    if (n <= 0 || size_t(n) >= sizeof target)
        return QString();
    return QFile::decodeName(QByteArray(target, qsizetype(n)));
}
