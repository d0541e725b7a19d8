// The SQLite provider: its registration, the connect with its login check,
// and the connection that opens tables.

#include "SqliteProvider.h"
#include "Accounts.h"
#include "BankFile.h"
#include "SqliteHandle.h"
#include "SqliteRecordset.h"
#include "SqliteTables.h"

#include <QFileInfo>
#include <sqlite3.h>

namespace {

// Connecting reads the lock wait from the connection string, opens the bank, checks the login and
// only then wraps the handle in this connection, which resolves a command text to a table, probes
// its shape and opens a recordset. Connection and recordsets share the handle, so a recordset can
// outlive its connection.
class SqliteConnection : public IDbConnection
{
public:
    explicit SqliteConnection(std::shared_ptr<SqliteHandle> bank) : m_bank(std::move(bank)) {}

    std::unique_ptr<IDbRecordset> OpenTable(const QString &commandText) override
    {
        const QString table = SqliteResolveTable(m_bank->get(), commandText);
        return SqliteOpenRecordset(m_bank, SqliteProbeTable(m_bank->get(), table));
    }

    QString BankIdentity() const override
    {
        const char *file = sqlite3_db_filename(m_bank->get(), "main");
        // Links and relative parts are resolved, so one file reached by two paths gives one
        // identity.
        return QStringLiteral("sqlite:") + QFileInfo(QString::fromUtf8(file ? file : "")).canonicalFilePath();
    }

private:
    std::shared_ptr<SqliteHandle> m_bank;
};

bool ClaimsSqlite(const DbTarget &target) { return SqliteHasBankHeader(target.head); }

std::unique_ptr<IDbConnection> ConnectSqlite(const DbTarget &target)
{
    int busyMs = 3000;
    const QString busy = ConnectionStringValue(target.request.connectionString, QStringLiteral("Busy Timeout"));
    if (!busy.isEmpty()) {
        bool ok = false;
        const int v = busy.toInt(&ok);
        // Zero is accepted and means no waiting; a negative number or text that is no int keeps
        // the default: "250" gives 250, "-5" and "abc" give 3000.
        if (ok && v >= 0)
            busyMs = v;
    }
    return SqliteConnect(target.filePath, target.request.userName, target.request.password, busyMs);
}

bool StartSqlite() { return sqlite3_initialize() == SQLITE_OK; }
void ShutDownSqlite() { sqlite3_shutdown(); }

} // namespace

const DbProvider &SqliteDbProvider()
{
    static const DbProvider provider{"SQLite", ClaimsSqlite, ConnectSqlite, StartSqlite, ShutDownSqlite};
    return provider;
}

std::unique_ptr<IDbConnection> SqliteConnect(const QString &filePath, const QString &userName, const QString &password,
                                             int busyTimeoutMs)
{
    auto bank = std::make_shared<SqliteHandle>(OpenBankFile(filePath, SqliteOpenMode::Existing, busyTimeoutMs));
    // Comes before the connection exists: if it throws, bank is the handle's only owner and closes
    // it on unwinding.
    CheckBankLogin(bank->get(), userName, password);
    return std::make_unique<SqliteConnection>(bank);
}
