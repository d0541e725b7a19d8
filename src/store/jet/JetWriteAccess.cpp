/*
 * Decides whether a table may be written and, if so, assembles what its writable recordset works
 * through. The header and permission checks run first, before any lock is requested; then the lock
 * is taken, the page file opened and the writer made on it. A refusal at any step comes back as
 * nullptr with the reason in readOnlyReason, so the caller can still show the table read-only.
 */
#include "store/jet/JetWriteAccess.h"

#include "base/Exception.h"
#include "store/jet/write/JetFileLock.h"
#include "store/jet/write/JetPageFile.h"
#include "store/jet/write/JetTableWriter.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

JetWriteAccess ReadOnly(const QString &reason) { return {false, reason}; }

} // namespace

JetWriteAccess JetDecideWriteAccess(const JetSource &source)
{
    const QString &path = source.path;
    const JetFileHeader &header = source.header;
    // Version 1, Jet 4, is what gets past this test and the next.
    if (header.version == 0)
        return ReadOnly(QStringLiteral("The file '%1' is an Access 97 (Jet 3) file; only Access 2000 to 2003 (Jet 4) "
                                       "files can be written")
                            .arg(path));
    if (header.version >= 2)
        return ReadOnly(QStringLiteral("The file '%1' is an Access 2007 or later (ACE) file; only Access 2000 to 2003 "
                                       "(Jet 4) files can be written")
                            .arg(path));
    if (header.encrypted)
        return ReadOnly(QStringLiteral("The file '%1' is encrypted; an encrypted file can only be read").arg(path));
    if (header.hasPassword)
        return ReadOnly(QStringLiteral("The file '%1' has a database password; a file with one can only be read")
                            .arg(path));
    // A file nobody may write is read-only by its owner's choice, also for
    // a user (root) whom the system would let write it.
    const QFileDevice::Permissions writeBits = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    // One write bit of any class is enough here: mode 0444 stops, while 0464 goes on to access(),
    // which judges this user.
    if (!(QFileInfo(path).permissions() & writeBits))
        return ReadOnly(QStringLiteral("The file '%1' is marked read-only").arg(path));
    if (::access(QFile::encodeName(path).constData(), W_OK) != 0)
        return ReadOnly(QStringLiteral("The file '%1' cannot be written by this user: %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    return {true, {}};
}

// Defined here because the unique_ptr members need their classes complete, and the header only
// declares them.
JetTableWriting::JetTableWriting() = default;
JetTableWriting::~JetTableWriting() = default;

std::unique_ptr<JetTableWriting> JetOpenForWriting(const JetSource &source, const QString &table, QString &readOnlyReason)
{
    const JetWriteAccess access = JetDecideWriteAccess(source);
    if (!access.writable) {
        readOnlyReason = access.readOnlyReason;
        return nullptr;
    }
    auto writing = std::make_unique<JetTableWriting>();
    try {
        QString heldBy;
        writing->lock = JetFileLock::Take(source.path, &heldBy, source.userName);
        if (!writing->lock) {
            readOnlyReason = heldBy;
            return nullptr;
        }
        // The writer gets this object by reference, so it must outlive the writer; the member
        // order in JetTableWriting sees to that.
        writing->file = std::make_unique<JetPageFile>(source.path);
        QString why;
        writing->writer = JetTableWriter::Open(*writing->file, table, &why);
        if (!writing->writer) {
            readOnlyReason = why;
            // Returning destroys the partly built object, so the page file and the lock object go
            // with it.
            return nullptr;
        }
    } catch (const Exception &e) {
        // The reader says what is wrong with a table it cannot read; one it
        // reads is shown read-only.
        readOnlyReason = e.Message();
        return nullptr;
    }
    return writing;
}

// The writable recordset pairs reader and writer columns by index, so order counts as well as
// names. Names are compared case-sensitively, types not at all; writing.writer must be set.
bool JetSameColumns(const JetTableWriting &writing, const QVector<DbColumnInfo> &read)
{
    const QVector<DbColumnInfo> &written = writing.writer->Columns();
    if (written.size() != read.size())
        return false;
    for (int c = 0; c < read.size(); ++c)
        if (written.at(c).name != read.at(c).name)
            return false;
    return true;
}
