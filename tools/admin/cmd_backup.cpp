// quizbank-admin backup [BANK] DEST: a consistent copy of a bank made with
// SQLite's online backup, so that it holds every written record whole even
// while the editor has the bank open or after a write was cut short (the
// rollback journal next to the bank is played back first, as the editor
// would). The copy is written under a temporary name next to DEST and given
// its name only when complete; an existing DEST is never replaced.

#include "AdminCommand.h"
#include "AdminCommon.h"
#include "ServerOptions.h"

#include "base/Exception.h"
#include "base/PublishedFile.h"
#include "store/sqlite/BankFile.h"
#include "store/sqlite/SqliteHandle.h"
#include "store/sqlite/SqliteStatement.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

namespace {

// How long the copy waits for a writer (the editor) to finish its write.
constexpr int kWaitMs = 30000;

[[noreturn]] void Failed(sqlite3 *db, const QString &dest)
{
    WorkError(QStringLiteral("Cannot write the copy '%1': %2").arg(dest, QString::fromUtf8(sqlite3_errmsg(db))));
}

} // namespace

int CmdBackup(const QStringList &args);

extern const AdminCommand kBackupCommand = {
    "backup",
    {"[BANK] DEST"},
    "a consistent copy of a bank, also while the editor has it open",
    "Copies BANK to the new file DEST through SQLite's backup, safe while the\n"
    "editor has the bank open: the copy holds every written record whole, also\n"
    "when a write was cut short and its rollback journal (BANK-journal) is still\n"
    "next to the bank. DEST must not exist; it is never overwritten. The copy is\n"
    "readable and writable by its owner only. A bank on a server is copied with\n"
    "'quizbank-admin server pull' or the server's own pg_dump instead.\n",
    {},
    true,
    CmdBackup};

int CmdBackup(const QStringList &args)
{
    const ParsedArgs a = ParseArgs(args, {});
    if (a.operands.isEmpty() || a.operands.size() > 2)
        CommandUsageError(kBackupCommand, QStringLiteral("backup takes a destination file, after the bank when one is named"));
    const QString bank = a.operands.size() == 2 ? a.operands.front() : DefaultBankPath();
    RefuseServerBank(kBackupCommand, bank,
                     QStringLiteral("copy it into a bank file with 'quizbank-admin server pull URI BANK', or back the server up with its own pg_dump"));
    const QFileInfo destInfo(a.operands.back());
    const QString dest = destInfo.absoluteFilePath();
    if (destInfo.exists() || destInfo.isSymLink())
        WorkError(QStringLiteral("The file '%1' exists already; it is left as it is").arg(dest));

    try {
        SqliteHandle source = OpenBankFile(bank, SqliteOpenMode::Existing, kWaitMs);
        PublishedFile published(dest, 0600);
        published.File().close(); // SQLite writes it
        {
            SqliteHandle copy = SqliteHandle::Open(published.TemporaryPath(), SqliteOpenMode::Fresh);
            // Nobody sees the copy before it is whole and synced under its
            // name: it needs no journal (none is left behind by a failure).
            SqliteExec(copy.get(), "PRAGMA journal_mode = OFF");
            SqliteExec(copy.get(), "PRAGMA synchronous = OFF");
            sqlite3_backup *backup = sqlite3_backup_init(copy.get(), "main", source.get(), "main");
            if (!backup)
                Failed(copy.get(), dest);
            // All pages in one step, under one read lock of the bank: a
            // write of the editor waits for it, or it waits for the write.
            QElapsedTimer clock;
            clock.start();
            int step = SQLITE_OK;
            do {
                step = sqlite3_backup_step(backup, -1);
                if ((step == SQLITE_BUSY || step == SQLITE_LOCKED) && clock.elapsed() < kWaitMs)
                    QThread::msleep(50);
            } while ((step == SQLITE_BUSY || step == SQLITE_LOCKED) && clock.elapsed() < kWaitMs);
            const int finish = sqlite3_backup_finish(backup);
            if (step != SQLITE_DONE || finish != SQLITE_OK) {
                if (step == SQLITE_BUSY || step == SQLITE_LOCKED)
                    WorkError(QStringLiteral("The bank '%1' stayed locked by another program for %2 seconds; no copy "
                                             "was made")
                                  .arg(bank)
                                  .arg(kWaitMs / 1000));
                Failed(copy.get(), dest);
            }
            copy.Close();
        }
        if (!published.Publish(PublishedFile::Replace::Never))
            WorkError(QStringLiteral("The file '%1' exists already; it is left as it is").arg(dest));
    } catch (const Exception &e) {
        WorkError(e.Message());
    }
    PrintOut(QStringLiteral("Copied %1 to %2\n").arg(QFileInfo(bank).absoluteFilePath(), dest));
    return ExitOk;
}
