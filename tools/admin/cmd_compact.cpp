// quizbank-admin compact [BANK]: writes the bank's file anew with the rows of
// each table together at the front and the long byte data (pictures) that
// does not fit in a row behind them. Written row by row, a bank has each
// picture's overflow pages between the pages of the rows around it, and a
// cold open, which reads every row but no picture, pulls those in with the
// rows (the system's read-ahead). The rows are copied first, without their
// long byte data, then the long byte data, in row order; the values, row
// numbers, schema and accounts stay as they were. The new file replaces the
// bank only once it is complete and on disk.
//
// Nothing another program writes may be lost to the old file: compact holds
// the bank's write lock from before the copy until the new file has its
// name (its first read plays back a journal a crashed writer left), refuses
// while another program keeps the bank open (a program that opened the old
// file would go on writing into it), and after the rename keeps the lock
// until no program that opened the bank meanwhile still holds the old file
// (such a program's write meanwhile fails as locked, and is not lost).

#include "AdminCommand.h"
#include "AdminCommon.h"
#include "ServerOptions.h"

#include "store/sqlite/BankFile.h"
#include "store/sqlite/NewBank.h"
#include "store/sqlite/SqliteStatement.h"
#include "store/sqlite/SqliteTransaction.h"
#include "store/sqlite/SqliteTables.h"

#include "base/Exception.h"
#include "base/PublishedFile.h"

#include <sqlite3.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TableCopy
{
    QString name;
    QString sql;
    bool rowid = true;
    QStringList plain;   // quoted columns copied with the rows
    QStringList longData; // quoted columns of long byte data, copied after
};

QStringList Strings(sqlite3 *db, const QString &sql, const QString &bind = QString())
{
    SqliteStatement st(db, sql);
    if (!bind.isNull())
        st.BindText(1, bind);
    QStringList out;
    while (st.Step())
        out << st.ColumnText(0);
    return out;
}

void Exec(sqlite3 *db, const QString &sql)
{
    SqliteStatement st(db, sql);
    while (st.Step()) {
    }
}

// How long compact waits for another program to let go of the bank.
constexpr int kLetGoMs = 3000;

struct FileId
{
    dev_t device = 0;
    ino_t inode = 0;
};

FileId IdOf(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        throw Exception(QStringLiteral("Could not find file '%1'").arg(path));
    return {st.st_dev, st.st_ino};
}

// The other processes that have the file open (those this user may see: all
// of them for root), from their open files under /proc.
QStringList OtherHolders(const FileId &file)
{
    QStringList holders;
    const QString self = QString::number(::getpid());
    QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
        const QString pid = QFileInfo(processes.next()).fileName();
        bool number = false;
        pid.toLongLong(&number);
        if (!number || pid == self)
            continue;
        QDirIterator fds(QStringLiteral("/proc/%1/fd").arg(pid), QDir::System | QDir::Files | QDir::NoDotAndDotDot);
        while (fds.hasNext()) {
            struct stat st{};
            if (::stat(QFile::encodeName(fds.next()).constData(), &st) == 0 && st.st_dev == file.device
                && st.st_ino == file.inode) {
                QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
                const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
                holders << QStringLiteral("%1 (process %2)").arg(name, pid);
                break;
            }
        }
    }
    return holders;
}

// The other processes that still hold the file after waiting up to
// kLetGoMs for them to let go.
QStringList HoldersAfterWaiting(const FileId &file)
{
    QElapsedTimer clock;
    clock.start();
    QStringList holders = OtherHolders(file);
    while (!holders.isEmpty() && clock.elapsed() < kLetGoMs) {
        QThread::msleep(20);
        holders = OtherHolders(file);
    }
    return holders;
}

std::vector<TableCopy> Tables(sqlite3 *db)
{
    std::vector<TableCopy> tables;
    SqliteStatement st(db, QStringLiteral("SELECT name, sql FROM src.sqlite_master WHERE type = 'table' AND sql IS NOT NULL"
                                          " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid"));
    while (st.Step()) {
        TableCopy t;
        t.name = st.ColumnText(0);
        t.sql = st.ColumnText(1);
        tables.push_back(t);
    }
    for (TableCopy &t : tables) {
        SqliteStatement info(db, QStringLiteral("SELECT name, type FROM pragma_table_xinfo(?1, 'src') WHERE hidden = 0"));
        info.BindText(1, t.name);
        while (info.Step()) {
            const QString column = SqliteQuoteIdentifier(info.ColumnText(0));
            if (SqliteKindFromDeclaredType(info.ColumnText(1)).adoType == AdoType::LongVarBinary)
                t.longData << column;
            else
                t.plain << column;
        }
        t.rowid = !t.sql.contains(QLatin1String("WITHOUT ROWID"), Qt::CaseInsensitive);
    }
    return tables;
}

void CopyTable(sqlite3 *db, const TableCopy &t)
{
    const QString q = SqliteQuoteIdentifier(t.name);
    if (!t.rowid || t.longData.isEmpty()) {
        const QStringList all = t.plain + t.longData;
        const QString rid = t.rowid ? QStringLiteral("rowid, ") : QString();
        Exec(db, QStringLiteral("INSERT INTO main.%1 (%2%3) SELECT %2%3 FROM src.%1%4")
                     .arg(q, rid, all.join(u','), t.rowid ? QStringLiteral(" ORDER BY rowid") : QString()));
        return;
    }
    // The rows first, in row order: their pages follow one another.
    Exec(db, QStringLiteral("INSERT INTO main.%1 (rowid%2) SELECT rowid%2 FROM src.%1 ORDER BY rowid")
                 .arg(q, t.plain.isEmpty() ? QString() : u',' + t.plain.join(u',')));
    // Then the long byte data, in row order, into pages behind them.
    QStringList sets, present;
    for (const QString &c : t.longData) {
        sets << QStringLiteral("%1 = (SELECT s.%1 FROM src.%2 AS s WHERE s.rowid = %2.rowid)").arg(c, q);
        present << QStringLiteral("%1 IS NOT NULL").arg(c);
    }
    Exec(db, QStringLiteral("UPDATE main.%1 SET %2 WHERE rowid IN (SELECT rowid FROM src.%1 WHERE %3)")
                 .arg(q, sets.join(u','), present.join(QStringLiteral(" OR "))));
}

void Compact(const QString &bank)
{
    const QFileInfo info(bank);
    // The bank is checked to be one before anything is written.
    SqliteHandle locking = OpenBankFile(bank);
    const FileId old = IdOf(info.absoluteFilePath());
    {
        SqliteStatement mode(locking.get(), QStringLiteral("PRAGMA journal_mode"));
        if (mode.Step() && mode.ColumnText(0).compare(u"wal", Qt::CaseInsensitive) == 0)
            throw Exception(QStringLiteral("The bank '%1' is written ahead of its file (WAL); compact takes banks with a "
                                           "rollback journal only")
                                .arg(bank));
    }
    if (const QStringList holders = HoldersAfterWaiting(old); !holders.isEmpty())
        throw Exception(QStringLiteral("The bank '%1' is open in %2; close it there and run compact again").arg(bank, holders.join(QStringLiteral(", "))));
    // The write lock, until the new file has replaced the bank: no other
    // program's write can come between the copy and the rename. Taking it
    // plays back a journal a crashed writer left beside the bank.
    SqliteTransaction holding(locking.get());
    Strings(locking.get(), QStringLiteral("SELECT count(*) FROM sqlite_master"));

    struct stat mode{};
    ::stat(QFile::encodeName(info.absoluteFilePath()).constData(), &mode);
    PublishedFile published(info.absoluteFilePath(), mode.st_mode & 07777, QStringLiteral("compact"));
    published.File().close(); // SQLite writes it
    const QString fresh = published.TemporaryPath();
    SqliteHandle db = SqliteHandle::Open(fresh, SqliteOpenMode::Fresh);
    try {
        {
            SqliteStatement attach(db.get(), QStringLiteral("ATTACH DATABASE ?1 AS src"));
            attach.BindText(1, info.absoluteFilePath());
            attach.Step();
        }
        const QString pageSize = Strings(db.get(), QStringLiteral("PRAGMA src.page_size")).value(0);
        Exec(db.get(), QStringLiteral("PRAGMA main.page_size = %1").arg(pageSize.toInt()));
        SqliteExec(db.get(), "PRAGMA main.journal_mode = OFF");
        SqliteExec(db.get(), "PRAGMA main.synchronous = OFF");
        // One read of the bank: nobody's write can come between the tables.
        SqliteTransaction copying(db.get(), SqliteTransaction::Begin::Deferred);
        for (const QString &pragma : {QStringLiteral("user_version"), QStringLiteral("application_id")})
            Exec(db.get(), QStringLiteral("PRAGMA main.%1 = %2").arg(pragma).arg(Strings(db.get(), QStringLiteral("PRAGMA src.%1").arg(pragma)).value(0).toLongLong()));
        const std::vector<TableCopy> tables = Tables(db.get());
        for (const TableCopy &t : tables)
            Exec(db.get(), t.sql);
        for (const TableCopy &t : tables)
            CopyTable(db.get(), t);
        if (!Strings(db.get(), QStringLiteral("SELECT name FROM src.sqlite_master WHERE name = 'sqlite_sequence'")).isEmpty()) {
            SqliteExec(db.get(), "DELETE FROM main.sqlite_sequence");
            SqliteExec(db.get(), "INSERT INTO main.sqlite_sequence (name, seq) SELECT name, seq FROM src.sqlite_sequence");
        }
        // Indexes, views and triggers last: the triggers fire at nothing here.
        for (const QString &sql : Strings(db.get(), QStringLiteral("SELECT sql FROM src.sqlite_master WHERE type IN ('index', 'view', 'trigger')"
                                                                   " AND sql IS NOT NULL ORDER BY type = 'trigger', rowid")))
            Exec(db.get(), sql);
        IndexQuestionNumbers(db.get());
        copying.Commit();
        SqliteExec(db.get(), "DETACH DATABASE src");
        const QString integrity = Strings(db.get(), QStringLiteral("PRAGMA main.integrity_check")).value(0);
        if (integrity != QLatin1String("ok"))
            throw Exception(QStringLiteral("The compacted copy is damaged: %1").arg(integrity));
        db.Close();
        published.Publish(PublishedFile::Replace::Allowed);
    } catch (...) {
        db = SqliteHandle();
        throw; // the temporary file goes with `published`
    }
    // A program that opened the bank between the check and the rename holds
    // the old file: the lock stays until it lets go (its write meanwhile
    // fails as locked); what it wrote after would be lost.
    if (const QStringList holders = HoldersAfterWaiting(old); !holders.isEmpty())
        PrintError(QStringLiteral("%1 opened the bank while it was compacted and still has the old file open: restart it, or "
                                  "what it writes goes to the old file")
                       .arg(holders.join(QStringLiteral(", "))));
}

} // namespace

int CmdCompact(const QStringList &args);

extern const AdminCommand kCompactCommand = {
    "compact",
    {"[BANK]"},
    "lay the bank's file out anew, its rows together ahead of the pictures",
    "Writes the bank anew with its rows together ahead of the pictures, so that\n"
    "opening it from a cold disk reads little more than the rows. Values,\n"
    "numbers, tables and accounts stay as they are. It refuses while another\n"
    "program (an editor) has the bank open, and keeps other programs' writes\n"
    "waiting until the new file is in place. A bank in WAL mode is refused. A\n"
    "bank on a server is kept by the server itself (VACUUM).\n",
    {},
    true,
    CmdCompact};

int CmdCompact(const QStringList &args)
{
    const ParsedArgs a = ParseArgs(args, {});
    if (a.operands.size() > 1)
        CommandUsageError(kCompactCommand, QStringLiteral("compact takes at most one bank"));
    const QString bank = a.operands.isEmpty() ? DefaultBankPath() : a.operands.front();
    RefuseServerBank(kCompactCommand, bank, QStringLiteral("the server keeps its own tables (VACUUM FULL, run by its administrator)"));
    try {
        Compact(bank);
    } catch (const Exception &e) {
        WorkError(e.Message());
    }
    PrintOut(QStringLiteral("Compacted %1\n").arg(QDir::toNativeSeparators(bank)));
    return ExitOk;
}
