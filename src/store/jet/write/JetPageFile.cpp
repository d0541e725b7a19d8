// A Jet 4 file's pages read and written through one descriptor; the pages a
// write changes wait in memory until it commits, and go to the file through
// its journal. Before the first write made to a file, a copy of it is kept
// beside it.

#include "store/jet/write/JetPageFile.h"

#include "base/Exception.h"
#include "base/PublishedFile.h"
#include "store/jet/write/JetFileIo.h"
#include "store/jet/write/JetJournal.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint32 kProviderError = qint32(0x80004005u);

[[noreturn]] void Fail(const QString &message) { throw EOleException(message, kProviderError); }

// "<bank>.orig", made once, the first time the file is written: a copy of
// the file as it was, published whole under its name and never replacing
// one that is there.
void KeepOriginal(int fd, const QString &bank)
{
    const QString original = bank + QStringLiteral(".orig");
    struct stat st {};
    if (::lstat(QFile::encodeName(original).constData(), &st) == 0)
        return;
    if (errno != ENOENT || ::fstat(fd, &st) != 0)
        Fail(QStringLiteral("The copy '%1' of '%2' cannot be kept: %3").arg(original, bank, JetFileIo::ErrorText(errno)));
    try {
        PublishedFile copy(original, st.st_mode & 0666, QStringLiteral("orig"));
        constexpr qsizetype kChunk = qsizetype(1) << 20;
        for (qint64 at = 0; at < qint64(st.st_size); at += kChunk) {
            QByteArray bytes;
            if (const int e = JetFileIo::ReadAt(fd, at, qMin<qint64>(kChunk, st.st_size - at), &bytes))
                Fail(QStringLiteral("'%1' cannot be read: %2").arg(bank, JetFileIo::ErrorText(e)));
            if (copy.File().write(bytes) != bytes.size())
                break; // Publish names the failure
        }
        copy.Publish(PublishedFile::Replace::Never);
    } catch (const EOleException &) {
        throw;
    } catch (const Exception &e) {
        Fail(e.Message());
    }
}

} // namespace

struct JetPageFile::Private
{
    QString path;
    int fd = -1;
    quint32 filePages = 0;               // pages the file itself holds
    quint32 pageCount = 0;               // with the ones the write adds
    std::map<quint32, QByteArray> changed;
    bool originalKept = false;
};

JetPageFile::JetPageFile(const QString &path)
    : d(std::make_unique<Private>())
{
    d->path = path;
    const QByteArray native = QFile::encodeName(path);
    d->fd = ::open(native.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (d->fd < 0)
        Fail(QStringLiteral("The file '%1' cannot be opened for writing: %2").arg(path, JetFileIo::ErrorText(errno)));
    try {
        {
            // A write cut short is undone before anything else reads the file.
            const JetJournal::CommitLock lock(d->fd, path);
            JetJournal::Recover(d->fd, path);
        }
        struct stat st {};
        if (::fstat(d->fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size % kJetPageSize != 0 || st.st_size == 0
            || st.st_size / kJetPageSize > qint64(0xffffffffu))
            Fail(QStringLiteral("'%1' is not a Jet file of whole pages").arg(path));
        d->filePages = quint32(st.st_size / kJetPageSize);
    } catch (...) {
        ::close(d->fd);
        throw;
    }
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
    QByteArray bytes;
    if (const int e = JetFileIo::ReadAt(d->fd, qint64(number) * kJetPageSize, kJetPageSize, &bytes))
        Fail(QStringLiteral("Page %1 of '%2' cannot be read: %3").arg(number).arg(d->path, JetFileIo::ErrorText(e)));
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
    if (d->changed.empty())
        return;
    const JetJournal::CommitLock lock(d->fd, d->path);
    // A journal a failed write of ours could not undo at once goes first.
    JetJournal::Recover(d->fd, d->path);
    if (!d->originalKept) {
        KeepOriginal(d->fd, d->path);
        d->originalKept = true;
    }
    JetJournal::Write(d->fd, d->path, d->filePages, d->changed);
    d->changed.clear();
    d->filePages = d->pageCount;
}

void JetPageFile::Abandon()
{
    d->changed.clear();
    d->pageCount = d->filePages;
}

const QString &JetPageFile::Path() const { return d->path; }
