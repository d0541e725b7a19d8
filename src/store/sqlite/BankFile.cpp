// The bank check and the opening of a bank file.

#include "BankFile.h"
#include "SqliteStatement.h"

#include "store/db/DbError.h"

#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

// The length 16 is given so that the closing zero byte counts as part of the header. A shorter
// head, such as an empty file's, does not match.
bool SqliteHasBankHeader(const QByteArray &head) { return head.startsWith(QByteArray("SQLite format 3\0", 16)); }

SqliteHandle OpenBankFile(const QString &filePath, SqliteOpenMode mode, int busyTimeoutMs)
{
    Q_ASSERT(mode != SqliteOpenMode::Fresh);
    const QFileInfo info(filePath);
    if (!info.exists())
        DbRaise(DbError::Fail, QStringLiteral("Could not find file '%1'").arg(info.absoluteFilePath()));
    QFile file(filePath);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        DbRaise(DbError::Fail, QStringLiteral("Cannot open the file '%1'").arg(filePath));
    const QByteArray head = file.read(16);
    file.close();
    if (!SqliteHasBankHeader(head))
        DbRaise(DbError::Fail, QStringLiteral("Unrecognized database format '%1'").arg(filePath));

    // SQLite reads the file lazily, so opening proves little; the query below makes it read the
    // schema.
    SqliteHandle db = SqliteHandle::Open(filePath, mode, busyTimeoutMs);
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(db.get(), "SELECT count(*) FROM sqlite_master", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(st);
        if (rc == SQLITE_ROW)
            rc = SQLITE_OK;
    }
    // Finalizing is harmless when the prepare failed, as st is then still null.
    sqlite3_finalize(st);
    // The low byte is the primary code, so extended codes count too: 267 & 0xff is 11,
    // SQLITE_CORRUPT.
    if ((rc & 0xff) == SQLITE_NOTADB || (rc & 0xff) == SQLITE_CORRUPT)
        DbRaise(DbError::Fail, QStringLiteral("Unrecognized database format '%1'").arg(filePath));
    if (rc != SQLITE_OK)
        SqliteRaise(db.get(), rc);
    return db;
}
