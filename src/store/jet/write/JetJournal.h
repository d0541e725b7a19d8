#pragma once

// The journal that makes each write of a Jet file all or nothing on a crash,
// and the lock that guards it.
//
// A write (Commit) first copies the pages it changes, as they are, with the
// file's length, to BANK-journal beside the file ("Питання.mdb-journal"),
// syncs it and its folder; then writes the pages and syncs the file; then
// removes the journal and syncs the folder. A journal that is still there
// when the file is next opened for writing is played back: the pages are
// put back and the file cut to its old length, so the file is as it was
// before the write that was cut short. A journal is whole only when its
// checksum holds; one cut short (the writer died before its sync) is
// removed, because the file was not touched yet. A journal names the file
// it belongs to by the file's length and its first page before and after
// the write; a journal that matches neither (another file renamed to this
// name) is never played back and stops the write.
//
// The lock: while a write goes to the file or a journal is played back, the
// writer holds a write lock (open-file-description lock) on a byte of the
// file past any offset Jet locks, so that a journal that is being written
// is never taken for one left by a crash, by any writer that follows this
// protocol.

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <vector>

// What a journal holds.
struct JetJournalImage
{
    qint64 originalLength = 0;    // the file's length before the write
    qint64 newLength = 0;         // and after it
    QByteArray firstPageBefore;   // SHA-256 of page 0 before the write
    QByteArray firstPageAfter;    // and after it
    // The pages the write changes that the file held before it, as they were.
    std::vector<std::pair<quint32, QByteArray>> pages;
};

namespace JetJournal {

// "<bank>-journal"
QString PathFor(const QString &bank);

QByteArray Encode(const JetJournalImage &image);
// The journal in bytes; nullopt when they are not a whole journal (cut
// short, damaged, or not a journal at all). Every length and count is
// checked against the bytes there are before use.
std::optional<JetJournalImage> Decode(const QByteArray &bytes);

// Held while the file is written or its journal played back: taken on the
// file's own descriptor, waiting while another writer holds it.
class CommitLock
{
public:
    CommitLock(int fd, const QString &bank);
    ~CommitLock();
    CommitLock(const CommitLock &) = delete;
    CommitLock &operator=(const CommitLock &) = delete;

private:
    int m_fd;
};

// Under the commit lock: plays back a journal left beside the file, or
// removes one cut short. Raises EOleException naming the journal when it
// belongs to another file or cannot be played back (the file and the
// journal are then left as they are).
void Recover(int fd, const QString &bank);

// Under the commit lock, with no journal beside the file: writes the
// changed pages (numbers below filePages change a page, the others follow
// the file's end) through a journal as described above. Raises
// EOleException when any step fails; the file is then as it was (a journal
// that could not be played back at once is left for the next open).
void Write(int fd, const QString &bank, quint32 filePages, const std::map<quint32, QByteArray> &changed);

} // namespace JetJournal
