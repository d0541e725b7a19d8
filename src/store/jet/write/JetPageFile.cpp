// A Jet 4 file's pages read and written through one descriptor; the pages a
// write changes wait in memory until it commits.

#include "store/jet/write/JetPageFile.h"

#include "base/Exception.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint32 kProviderError = qint32(0x80004005u);

[[noreturn]] void Fail(const QString &message) { throw EOleException(message, kProviderError); }

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

} // namespace

struct JetPageFile::Private
{
    QString path;
    int fd = -1;
    quint32 filePages = 0;               // pages the file itself holds
    quint32 pageCount = 0;               // with the ones the write adds
    std::map<quint32, QByteArray> changed;
};

JetPageFile::JetPageFile(const QString &path)
    : d(std::make_unique<Private>())
{
    d->path = path;
    const QByteArray native = QFile::encodeName(path);
    d->fd = ::open(native.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (d->fd < 0)
        Fail(QStringLiteral("The file '%1' cannot be opened for writing: %2").arg(path, ErrnoText(errno)));
    struct stat st {};
    if (::fstat(d->fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size % kJetPageSize != 0 || st.st_size == 0
        || st.st_size / kJetPageSize > qint64(0xffffffffu)) {
        ::close(d->fd);
        Fail(QStringLiteral("'%1' is not a Jet file of whole pages").arg(path));
    }
    d->filePages = quint32(st.st_size / kJetPageSize);
    d->pageCount = d->filePages;
}

JetPageFile::~JetPageFile()
{
    if (d->fd >= 0)
        ::close(d->fd);
}

quint32 JetPageFile::PageCount() const { return d->pageCount; }

QByteArray JetPageFile::Page(quint32 number) const
{
    if (number >= d->pageCount)
        Fail(QStringLiteral("Page %1 is outside '%2'").arg(number).arg(d->path));
    if (const auto it = d->changed.find(number); it != d->changed.end())
        return it->second;
    QByteArray bytes(kJetPageSize, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(d->fd, bytes.data() + done, size_t(bytes.size() - done),
                                  off_t(number) * kJetPageSize + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail(QStringLiteral("Page %1 of '%2' cannot be read: %3")
                     .arg(number)
                     .arg(d->path, n < 0 ? ErrnoText(errno) : QStringLiteral("the file is shorter")));
        done += n;
    }
    return bytes;
}

void JetPageFile::Put(quint32 number, const QByteArray &bytes)
{
    Q_ASSERT(bytes.size() == kJetPageSize);
    Q_ASSERT(number <= d->pageCount);
    if (number == d->pageCount)
        ++d->pageCount;
    d->changed[number] = bytes;
}

bool JetPageFile::Changed() const { return !d->changed.empty(); }

void JetPageFile::Commit()
{
    for (const auto &[number, bytes] : d->changed) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::pwrite(d->fd, bytes.constData() + done, size_t(bytes.size() - done),
                                       off_t(number) * kJetPageSize + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                Fail(QStringLiteral("'%1' could not be written: %2")
                         .arg(d->path, n < 0 ? ErrnoText(errno) : QStringLiteral("nothing was written")));
            done += n;
        }
    }
    if (::fsync(d->fd) != 0)
        Fail(QStringLiteral("'%1' could not be written: %2").arg(d->path, ErrnoText(errno)));
    d->changed.clear();
    d->filePages = d->pageCount;
}

void JetPageFile::Abandon()
{
    d->changed.clear();
    d->pageCount = d->filePages;
}

const QString &JetPageFile::Path() const { return d->path; }
