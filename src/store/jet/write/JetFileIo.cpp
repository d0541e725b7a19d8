// Whole reads and writes through pread and pwrite.

#include "store/jet/write/JetFileIo.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace JetFileIo {

// Both transfers loop over one system call, advancing by what got through, and report failure as a
// return value that ErrorText puts into words. The offset goes with each call, so the descriptor's
// own position is neither used nor moved.
int ReadAt(int fd, qint64 offset, qsizetype size, QByteArray *bytes)
{
    *bytes = QByteArray(size, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes->data() + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // The array keeps its full size with the tail unfilled, so it must not be used after -1.
        if (n == 0)
            return -1;
        done += n;
    }
    return 0;
}

int WriteAt(int fd, const QByteArray &bytes, qint64 offset)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        done += n;
    }
    return 0;
}

QString ErrorText(int error)
{
    if (error == -1)
        return QStringLiteral("the file is shorter");
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace JetFileIo
