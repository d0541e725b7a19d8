// The journal's bytes, its playback at the open, and the write through it.
//
// Layout (numbers little-endian):
//   0   8  "QBJetJnl"
//   8   4  version (1)
//  12   4  count of pages N
//  16   8  the file's length before the write
//  24   8  the file's length after it
//  32  32  SHA-256 of page 0 before the write
//  64  32  SHA-256 of page 0 after it
//  96      N times: the page's number (4), its bytes before the write (4096)
// end  32  SHA-256 of all the bytes before it

#include "store/jet/write/JetJournal.h"

#include "base/Exception.h"
#include "base/PublishedFile.h"
#include "store/jet/write/JetFileIo.h"
#include "store/jet/write/JetPages.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint32 kProviderError = qint32(0x80004005u);
constexpr char kMagic[8] = {'Q', 'B', 'J', 'e', 't', 'J', 'n', 'l'};
constexpr quint32 kVersion = 1;
// The size of a SHA-256 digest in bytes. The checksum at the end and both page 0 hashes use it,
// and Decode finds the checksum by counting it back from the end.
constexpr qsizetype kHashSize = 32;
constexpr qsizetype kHeaderSize = 96;
// A page number and the page's bytes. With pages of 4096 bytes a record is 4100 bytes, so a
// journal of two pages is 96 + 2 * 4100 + 32 = 8328 bytes long.
constexpr qsizetype kRecordSize = 4 + kJetPageSize;
// Past every offset Jet locks (they are below 4 GiB): never taken by Jet.
constexpr off_t kCommitLockOffset = off_t(1) << 32;

[[noreturn]] void Fail(const QString &message) { throw EOleException(message, kProviderError); }

QByteArray Hash(const QByteArray &bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

// Adds the number in little-endian order whatever the machine's own order, so the layout at the
// top of the file holds on every host.
template <typename T>
void Append(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// The bounds are only asserted, so a caller must know that the bytes are there. Decode checks the
// total size before its first call.
template <typename T>
T Take(const QByteArray &in, qsizetype at)
{
    Q_ASSERT(at + qsizetype(sizeof(T)) <= in.size());
    return qFromLittleEndian<T>(in.constData() + at);
}

QString Why(int error) { return JetFileIo::ErrorText(error); }

// A file's own sync does not cover its name in the folder. Without this step a crash could lose a
// new journal's name or bring back a removed one.
void SyncFolder(const QString &journal, const QString &bank)
{
    if (const int e = PublishedFile::SyncFolderOf(journal))
        Fail(QStringLiteral("The folder of '%1' could not be synced: %2").arg(bank, Why(e)));
}

// Removes the journal and syncs the folder, so that the removal holds.
void RemoveJournal(const QString &journal, const QString &bank)
{
    // A journal that is already gone counts as removed. The folder is synced in that case too,
    // since the earlier removal may not have reached the disk.
    if (::unlink(QFile::encodeName(journal).constData()) != 0 && errno != ENOENT)
        Fail(QStringLiteral("The journal '%1' of '%2' cannot be removed: %3").arg(journal, bank, Why(errno)));
    SyncFolder(journal, bank);
}

qint64 FileLength(int fd, const QString &bank)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        Fail(QStringLiteral("'%1' cannot be read: %2").arg(bank, Why(errno)));
    return qint64(st.st_size);
}

// SHA-256 of page 0 as the file holds it; empty when the file is shorter.
QByteArray FirstPageHash(int fd, const QString &bank)
{
    QByteArray page;
    const int e = JetFileIo::ReadAt(fd, 0, kJetPageSize, &page);
    // The file ends before a whole page. The empty result equals no 32-byte hash, so Recover then
    // treats the journal as belonging to another file.
    if (e == -1)
        return QByteArray();
    if (e != 0)
        Fail(QStringLiteral("Page 0 of '%1' cannot be read: %2").arg(bank, Why(e)));
    return Hash(page);
}

// Puts the pages back and cuts the file to its old length, synced. Returns
// 0 or the error of the step that failed.
int PlayBack(int fd, const JetJournalImage &image)
{
    // Each page goes to a fixed offset with fixed bytes, so a playback that is itself cut short
    // can be run again from the start with the same result.
    for (const auto &[number, bytes] : image.pages)
        if (const int e = JetFileIo::WriteAt(fd, bytes, qint64(number) * kJetPageSize))
            return e;
    // Pages the write added past the old end have no copy in the journal. Cutting the file is what
    // undoes them.
    if (::ftruncate(fd, off_t(image.originalLength)) != 0)
        return errno;
    // Callers remove the journal only after a 0 from here, so the old pages must be on the disk by
    // then.
    if (::fsync(fd) != 0)
        return errno;
    return 0;
}

} // namespace

namespace JetJournal {

QString PathFor(const QString &bank) { return bank + QStringLiteral("-journal"); }

QByteArray Encode(const JetJournalImage &image)
{
    Q_ASSERT(image.firstPageBefore.size() == kHashSize && image.firstPageAfter.size() == kHashSize);
    QByteArray out;
    // Reserves the exact final size: header, records and checksum.
    out.reserve(kHeaderSize + qsizetype(image.pages.size()) * kRecordSize + kHashSize);
    out.append(kMagic, sizeof kMagic);
    Append<quint32>(out, kVersion);
    Append<quint32>(out, quint32(image.pages.size()));
    Append<qint64>(out, image.originalLength);
    Append<qint64>(out, image.newLength);
    out.append(image.firstPageBefore);
    out.append(image.firstPageAfter);
    for (const auto &[number, bytes] : image.pages) {
        Q_ASSERT(bytes.size() == kJetPageSize);
        Append<quint32>(out, number);
        out.append(bytes);
    }
    // The hash is taken before the append, so it covers the header and every record but not
    // itself.
    out.append(Hash(out));
    return out;
}

std::optional<JetJournalImage> Decode(const QByteArray &bytes)
{
    // At least 96 + 32 = 128 bytes must be there, which makes every fixed header offset read below
    // valid.
    if (bytes.size() < kHeaderSize + kHashSize || !bytes.startsWith(QByteArray::fromRawData(kMagic, sizeof kMagic)))
        return std::nullopt;
    if (Take<quint32>(bytes, 8) != kVersion)
        return std::nullopt;
    const quint32 count = Take<quint32>(bytes, 12);
    const qsizetype body = bytes.size() - kHeaderSize - kHashSize;
    // The count must agree with the bytes present. For 8328 bytes the body is 8200, which is two
    // records of 4100; one byte more leaves a remainder and is refused. This also keeps the
    // reserve below in line with the real size.
    if (body % kRecordSize != 0 || quint64(body / kRecordSize) != count)
        return std::nullopt;
    const qsizetype end = bytes.size() - kHashSize;
    if (Hash(QByteArray::fromRawData(bytes.constData(), end)) != bytes.mid(end))
        return std::nullopt;
    JetJournalImage image;
    image.originalLength = Take<qint64>(bytes, 16);
    image.newLength = Take<qint64>(bytes, 24);
    // Both lengths must be whole pages, the old one at least one page, and the new one no shorter.
    // PlayBack cuts the file to the old length, so a zero or negative one must not get through.
    if (image.originalLength < kJetPageSize || image.originalLength % kJetPageSize != 0
        || image.newLength < image.originalLength || image.newLength % kJetPageSize != 0)
        return std::nullopt;
    image.firstPageBefore = bytes.mid(32, kHashSize);
    image.firstPageAfter = bytes.mid(64, kHashSize);
    // A record may only name a page the file had before the write. With an old length of 40960
    // there are 10 pages, so numbers 0 to 9 pass and 10 is refused.
    const quint64 pages = quint64(image.originalLength / kJetPageSize);
    image.pages.reserve(count);
    for (qsizetype at = kHeaderSize; at < end; at += kRecordSize) {
        const quint32 number = Take<quint32>(bytes, at);
        if (number >= pages)
            return std::nullopt;
        image.pages.emplace_back(number, bytes.mid(at + 4, kJetPageSize));
    }
    return image;
}

// The lock belongs to the open file description, not to the process, so two separate opens of the
// file exclude each other even within one program.
CommitLock::CommitLock(int fd, const QString &bank)
    : m_fd(fd)
{
    // The zeroed structure matters: this kind of lock requires l_pid to be 0.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kCommitLockOffset;
    lock.l_len = 1;
    // Waits until the other holder lets go. A signal can end the wait early with EINTR, and then
    // it starts again.
    while (::fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
        if (errno != EINTR)
            Fail(QStringLiteral("'%1' cannot be locked for writing: %2").arg(bank, Why(errno)));
    }
}

// The descriptor must still be open here, so the lock object has to go before the descriptor is
// closed.
CommitLock::~CommitLock()
{
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kCommitLockOffset;
    lock.l_len = 1;
    ::fcntl(m_fd, F_OFD_SETLK, &lock);
}

void Recover(int fd, const QString &bank)
{
    const QString journal = PathFor(bank);
    const QByteArray native = QFile::encodeName(journal);
    struct stat st {};
    // Looks at the name itself and does not follow a symbolic link, so a link fails the
    // regular-file test below and is left alone.
    if (::lstat(native.constData(), &st) != 0) {
        if (errno == ENOENT)
            return;
        Fail(QStringLiteral("The journal '%1' of '%2' cannot be read: %3").arg(journal, bank, Why(errno)));
    }
    const QString foreign = QStringLiteral("'%1' is not a journal of '%2'; both are left as they are, and '%2' cannot "
                                           "be written while it is there")
                                .arg(journal, bank);
    if (!S_ISREG(st.st_mode))
        Fail(foreign);
    // A journal of this file holds no more pages than the file had before
    // the write, and the file never shrinks during one.
    const qint64 length = FileLength(fd, bank);
    // Checked before the journal is read, so the buffer is bounded by the size of the file. A file
    // of 10 pages allows at most 128 + 10 * 4100 = 41128 bytes.
    if (qint64(st.st_size) > kHeaderSize + kHashSize + length / kJetPageSize * kRecordSize)
        Fail(foreign);
    const int jfd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (jfd < 0)
        Fail(QStringLiteral("The journal '%1' of '%2' cannot be read: %3").arg(journal, bank, Why(errno)));
    QByteArray bytes;
    const int e = JetFileIo::ReadAt(jfd, 0, qsizetype(st.st_size), &bytes);
    ::close(jfd);
    // Only a positive error number stops here. A result of -1, fewer bytes than the size promised,
    // falls through and is handled as a journal cut short.
    if (e > 0)
        Fail(QStringLiteral("The journal '%1' of '%2' cannot be read: %3").arg(journal, bank, Why(e)));
    const std::optional<JetJournalImage> image = e == 0 ? Decode(bytes) : std::nullopt;
    if (!image) {
        // Cut short before its sync: the file was not touched yet.
        RemoveJournal(journal, bank);
        return;
    }
    // The write may have stopped at any point, so a length anywhere from the old to the new one is
    // accepted, and page 0 may hash to either its old or its new state. Anything else means the
    // journal is not this file's.
    const QByteArray first = FirstPageHash(fd, bank);
    if (length < image->originalLength || length > image->newLength
        || (first != image->firstPageBefore && first != image->firstPageAfter))
        Fail(foreign);
    // A failure raises before the removal below, so the journal remains for another try.
    if (const int p = PlayBack(fd, *image))
        Fail(QStringLiteral("The write cut short in '%1' cannot be undone from its journal '%2': %3")
                 .arg(bank, journal, Why(p)));
    RemoveJournal(journal, bank);
}

// The order carries the guarantee: old pages into the journal, journal synced, file changed, file
// synced, journal removed. At each point either the file is untouched or a whole journal can undo
// it.
void Write(int fd, const QString &bank, quint32 filePages, const std::map<quint32, QByteArray> &changed)
{
    Q_ASSERT(!changed.empty());
    const QString journal = PathFor(bank);
    const QString failed = QStringLiteral("'%1' could not be written: %2");

    JetJournalImage image;
    image.originalLength = qint64(filePages) * kJetPageSize;
    // The map is sorted, so its last key is the highest page. With 10 pages and a highest changed
    // page of 11 the new length is 12 * 4096 = 49152; if only page 3 changes it stays 40960.
    image.newLength = qMax(image.originalLength, (qint64(changed.rbegin()->first) + 1) * kJetPageSize);
    for (const auto &[number, bytes] : changed) {
        // From here on the pages are new ones past the old end, with nothing to save.
        if (number >= filePages)
            break;
        QByteArray before;
        if (const int e = JetFileIo::ReadAt(fd, qint64(number) * kJetPageSize, kJetPageSize, &before))
            Fail(QStringLiteral("Page %1 of '%2' cannot be read: %3").arg(number).arg(bank, Why(e)));
        image.pages.emplace_back(number, before);
    }
    image.firstPageBefore = FirstPageHash(fd, bank);
    const auto first = changed.find(0);
    // When page 0 is not among the changes its hash is the same before and after.
    image.firstPageAfter = first != changed.end() ? Hash(first->second) : image.firstPageBefore;

    // The journal, synced with its name, before any page of the file changes.
    const QByteArray native = QFile::encodeName(journal);
    struct stat st {};
    // The journal holds pages of the file, so it gets no wider access than the file has; the owner
    // alone if that cannot be read.
    const mode_t mode = ::fstat(fd, &st) == 0 ? (st.st_mode & 0666) : 0600;
    // O_EXCL makes an existing journal an error instead of overwriting it, since it may be the
    // only way to undo an earlier write. Recover therefore has to run first.
    const int jfd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (jfd < 0)
        Fail(QStringLiteral("The journal '%1' of '%2' cannot be made: %3").arg(journal, bank, Why(errno)));
    int e = JetFileIo::WriteAt(jfd, Encode(image), 0);
    if (e == 0 && ::fsync(jfd) != 0)
        e = errno;
    ::close(jfd);
    if (e == 0)
        e = PublishedFile::SyncFolderOf(journal);
    // No page of the file has changed yet, so dropping the journal is the whole undo.
    if (e != 0) {
        ::unlink(native.constData());
        Fail(failed.arg(bank, Why(e)));
    }

    for (const auto &[number, bytes] : changed)
        if ((e = JetFileIo::WriteAt(fd, bytes, qint64(number) * kJetPageSize)) != 0)
            break;
    // Must come before the unlink. With the journal gone first, a crash could leave half-written
    // pages and nothing to restore them from.
    if (e == 0 && ::fsync(fd) != 0)
        e = errno;
    // Removing the journal is what makes the write final. If that fails, the new pages are rolled
    // back below, as a journal left behind would undo them at the next open anyway.
    if (e == 0 && ::unlink(native.constData()) != 0)
        e = errno;
    if (e != 0) {
        // Undone at once where the file lets us; else the journal stays for
        // the next open.
        if (PlayBack(fd, image) == 0)
            RemoveJournal(journal, bank);
        Fail(failed.arg(bank, Why(e)));
    }
    // Until the folder is synced a crash could bring the journal's name back, and the next Recover
    // would then undo this write.
    SyncFolder(journal, bank);
}

} // namespace JetJournal
