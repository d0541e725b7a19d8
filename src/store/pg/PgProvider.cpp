// The server provider's connection: the link file, the connect, and the
// question table found on the server and opened as a snapshot.

#include "store/pg/PgProvider.h"
#include "store/pg/PgRecordset.h"
#include "store/pg/PgSession.h"
#include "store/db/ConnectionString.h"

#include <libpq-fe.h>

#include <QFile>
#include <QStringList>

namespace {

class PgConnection : public IDbConnection
{
public:
    explicit PgConnection(std::shared_ptr<PgSession> session)
        : m_session(std::move(session))
    {
        // The server as the connect reached it (one of several a link may name).
        pg_conn *conn = m_session->Handle();
        m_identity = QStringLiteral("postgresql:%1:%2/%3")
                         .arg(QString::fromUtf8(PQhost(conn)), QString::fromUtf8(PQport(conn)), QString::fromUtf8(PQdb(conn)));
    }

    std::unique_ptr<IDbRecordset> OpenTable(const QString &commandText) override
    {
        return PgOpenTable(m_session, ResolveTable(commandText));
    }

    QString BankIdentity() const override { return m_identity; }

private:
    // The table the command names among the tables the login sees: by its
    // exact name, else without regard to letter case under the database's
    // own rules (its default collation: a table name is of type name, whose
    // collation "C" lowers no letter beyond ASCII). Its identity (pg_class oid).
    quint32 ResolveTable(const QString &commandText)
    {
        static const QString kVisible = QStringLiteral("SELECT c.oid FROM pg_catalog.pg_class c"
                                                       " WHERE c.relkind IN ('r', 'p', 'v', 'f')"
                                                       " AND pg_catalog.pg_table_is_visible(c.oid) AND ");
        static const QString kExact = QStringLiteral("c.relname = $1");
        static const QString kAnyCase =
            QStringLiteral("lower(c.relname::text COLLATE pg_catalog.\"default\") = lower($1::text) ORDER BY c.relname LIMIT 1");
        const QStringList candidates = TableNameCandidates(commandText);
        for (const QString &match : {kExact, kAnyCase})
            for (const QString &want : candidates) {
                PgResult r = m_session->Exec(kVisible + match, {PgParam::Text(want)});
                if (PQntuples(r.get()) == 1)
                    return quint32(QByteArray(PQgetvalue(r.get(), 0, 0)).toULongLong());
            }
        DbRaise(DbError::NoTable,
                QStringLiteral("Cannot find the input table or query '%1'. Make sure it exists and that its name is spelled correctly")
                    .arg(candidates.front()));
    }

    std::shared_ptr<PgSession> m_session;
    QString m_identity;
};

// A target without a path is not claimed, because ConnectLink reads the link from the file itself.
bool ClaimsLink(const DbTarget &target) { return !target.filePath.isEmpty() && PgLooksLikeLink(target.head); }

std::unique_ptr<IDbConnection> ConnectLink(const DbTarget &target)
{
    return PgConnect(PgReadLink(target.filePath), target.request.userName, target.request.password);
}

} // namespace

const DbProvider &PgDbProvider()
{
    static const DbProvider provider{"PostgreSQL", ClaimsLink, ConnectLink, nullptr, nullptr};
    return provider;
}

bool PgLooksLikeLink(const QByteArray &head)
{
    QByteArray h = head;
    // A byte order mark before the address would defeat the prefix test; PgReadLink drops it too.
    if (h.startsWith("\xEF\xBB\xBF"))
        h.remove(0, 3);
    return h.startsWith("postgresql://") || h.startsWith("postgres://");
}

QString PgReadLink(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        DbRaise(DbError::Fail, QStringLiteral("Cannot open the file '%1': %2").arg(filePath, file.errorString()));
    // Only the first line counts, up to 64 KB; trimming then removes its line end. An empty file
    // gives an empty string.
    QByteArray line = file.readLine(64 * 1024);
    if (line.startsWith("\xEF\xBB\xBF"))
        line.remove(0, 3);
    return QString::fromUtf8(line).trimmed();
}

std::unique_ptr<IDbConnection> PgConnect(const QString &uri, const QString &userName, const QString &password)
{
    bool hasPassword = false;
    // The link is checked in full before the server is contacted, so a malformed one, or one that
    // carries a password, never leads to a connection attempt.
    const QString parseError = PgCheckUri(uri, &hasPassword);
    if (!parseError.isEmpty())
        DbRaise(DbError::Fail, parseError);
    if (hasPassword)
        DbRaise(DbError::Fail, QStringLiteral("The bank's link names a password; a link must never hold one (the login gives it)"));
    return std::make_unique<PgConnection>(PgSession::Connect(uri, userName, password));
}
