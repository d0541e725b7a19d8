/*
 * Gives tests a PostgreSQL server described by environment variables, and a separate database on
 * it for each bank object. The server description is read once and shared by the whole process.
 * Building a bank creates its database through a superuser session, then opens a second session on
 * that database, fills the table if asked and writes a link file. The later queries run over that
 * second session through one helper that copes with a server restart. Destroying the bank drops
 * the database again.
 */
#include "PgTestServer.h"

#include "store/pg/PgBankSchema.h"

#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QtGlobal>

namespace pgtest {

const Server &Server::Get()
{
    // Initialised on the first call, so all nine variables must be set even for a test that needs
    // one of them.
    static const Server server = [] {
        Server s;
        auto env = [](const char *name) {
            const QString v = qEnvironmentVariable(name);
            // A variable set to an empty value is treated like an unset one.
            if (v.isEmpty())
                qFatal("%s is not set: run this test through ctest or scripts/pg-cluster exec", name);
            return v;
        };
        s.host = env("QB_PG_HOST");
        s.port = env("QB_PG_PORT");
        s.socketDir = env("QB_PG_SOCKET_DIR");
        s.ca = env("QB_PG_CA");
        s.wrongCa = env("QB_PG_WRONG_CA");
        s.superUser = env("QB_PG_SUPERUSER");
        s.superPassword = env("QB_PG_SUPERPASS");
        s.clusterScript = env("QB_PG_CLUSTER_SCRIPT");
        s.state = env("QB_PG_STATE");
        return s;
    }();
    return server;
}

std::shared_ptr<PgSession> Server::Admin(const QString &database) const
{
    // With verify-full the host must match the name in the server's certificate, as well as the
    // certificate being signed by this CA.
    const QString uri = QStringLiteral("postgresql://%1:%2/%3?sslmode=verify-full&sslrootcert=%4").arg(host, port, database, ca);
    return PgSession::Connect(uri, superUser, superPassword);
}

void Server::Restart() const
{
    QProcess p;
    p.start(QStringLiteral("bash"), {clusterScript, QStringLiteral("restart"), state});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        qFatal("restarting the server failed: %s", p.readAllStandardError().constData());
}

int Server::ClosedPort()
{
    // A port the system hands out for a moment, closed again at once.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing leaves the port at 0, which asks the system to choose a free one; getsockname then
    // tells which it chose.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0
        || getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        qFatal("no free port");
    close(fd);
    return ntohs(addr.sin_port);
}

ServerBank::ServerBank(int questions, int pictureEvery)
{
    std::vector<BankQuestion> rows;
    for (int i = 0; i < questions; ++i) {
        BankQuestion q;
        q.question = QStringLiteral("Питання %1: скільки буде %1 + %1?").arg(i + 1);
        q.a = QString::number(2 * (i + 1));
        q.b = QString::number(2 * (i + 1) + 1);
        q.c = QString::number(i + 1);
        q.d = QStringLiteral("не знаю");
        q.answer = QStringLiteral("А");
        // The first test also keeps the remainder from dividing by zero. With 5 questions and
        // pictureEvery 2, i = 0, 2 and 4 get pictures, that is questions 1, 3 and 5. The mask
        // keeps the lowest colour byte in range: i = 7 gives 280, stored as 24.
        if (pictureEvery > 0 && i % pictureEvery == 0)
            q.picture = MakeBitmap24(8, 4, [i](int x, int y) { return quint32((x * 30) << 16 | (y * 60) << 8 | (i * 40 & 0xFF)); });
        rows.push_back(q);
    }
    Create(rows, true);
}

ServerBank::ServerBank(const std::vector<BankQuestion> &questions, bool withTable) { Create(questions, withTable); }

void ServerBank::Create(const std::vector<BankQuestion> &questions, bool withTable)
{
    // Sixteen zero-padded lowercase hex digits after the prefix make a valid identifier without
    // quotes, which is how CREATE and DROP DATABASE use it.
    m_db = QStringLiteral("qb_%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    Server::Get().Admin()->Exec(QStringLiteral("CREATE DATABASE %1").arg(m_db));
    m_admin = Server::Get().Admin(m_db);
    if (withTable) {
        PgInitBank(*m_admin, PgBankRoles{});
        for (const BankQuestion &q : questions) {
            // A null string is stored as NULL, while an empty but non-null one stays an empty
            // text.
            auto text = [](const QString &s) { return s.isNull() ? PgParam::Null() : PgParam::Text(s); };
            AdminExec(QStringLiteral("INSERT INTO \"Одна відповідь\" (\"Запитання\", \"А\", \"Б\", \"В\", \"Г\", \"Відповідь\", \"Малюнок\")"
                                         " VALUES ($1, $2, $3, $4, $5, $6, $7)"),
                          {text(q.question), text(q.a), text(q.b), text(q.c), text(q.d), text(q.answer),
                           q.picture.isEmpty() ? PgParam::Null() : PgParam::Bytes(q.picture)});
        }
    }
    m_link = WriteLink(Uri());
}

ServerBank::~ServerBank()
{
    // The bank's own session is let go before the drop, and FORCE ends connections that others
    // still hold, which would otherwise make the drop fail.
    m_admin.reset();
    // An exception leaving a destructor would end the test program.
    try {
        Server::Get().Admin()->Exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(m_db));
    } catch (...) {
    }
}

QString ServerBank::Uri(const QString &extra) const
{
    const Server &s = Server::Get();
    QString uri = QStringLiteral("postgresql://%1:%2/%3?sslmode=verify-full&sslrootcert=%4").arg(s.host, s.port, m_db, s.ca);
    if (!extra.isEmpty())
        uri += u'&' + extra;
    return uri;
}

QString ServerBank::WriteLink(const QString &uri, const QString &name) const
{
    const QString path = m_dir.filePath(name);
    QFile f(path);
    // Truncating means a second call with the same name replaces the earlier link, including the
    // one the constructor made under the default name.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write the link");
    f.write(uri.toUtf8() + "\nThe rest of this file is not read.\n");
    return path;
}

QString ServerBank::ConnectionString() const
{
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;Persist Security Info=False").arg(m_link);
}

// Roles belong to the whole server rather than to one database, so the database's random name
// keeps logins of different banks apart.
QString ServerBank::LoginName(const QString &prefix) const { return prefix + u'_' + m_db; }

void ServerBank::AddLogin(const QString &name, const QString &password, Role role) const
{
    PGconn *conn = m_admin->Handle();
    const QByteArray pw = password.toUtf8();
    // CREATE ROLE takes no $1 parameters, so the password is escaped into the statement. The
    // literal comes back with its quotes and must be freed with PQfreemem.
    char *literal = PQescapeLiteral(conn, pw.constData(), size_t(pw.size()));
    QString sql = QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD %2").arg(m_admin->QuoteIdentifier(name), QString::fromUtf8(literal));
    PQfreemem(literal);
    if (role != Role::None)
        sql += QStringLiteral(" IN ROLE %1").arg(role == Role::Edit ? PgBankRoles{}.edit : PgBankRoles{}.read);
    AdminExec(sql);
}

QStringList ServerBank::Column(const QString &name) const
{
    // The t. before "#" makes the sort use the table's column. A bare "#" would mean the text
    // output when that column is the one asked for, putting 10 before 2.
    return Query(QStringLiteral("SELECT t.%1::text FROM \"Одна відповідь\" t ORDER BY t.\"#\"").arg(m_admin->QuoteIdentifier(name)));
}

QStringList ServerBank::Query(const QString &sql) const
{
    PgResult r = AdminExec(sql);
    QStringList out;
    // PQgetvalue gives an empty string for NULL too, hence the separate check.
    for (int i = 0; i < PQntuples(r.get()); ++i)
        out << (PQgetisnull(r.get(), i, 0) ? QStringLiteral("<null>") : QString::fromUtf8(PQgetvalue(r.get(), i, 0)));
    return out;
}

QByteArray ServerBank::Picture(int number) const
{
    // The last argument asks for a binary result, so the bytes arrive raw instead of in bytea's
    // text form. No such row and a NULL picture both give an empty array.
    PgResult r = AdminExec(QStringLiteral("SELECT \"Малюнок\" FROM \"Одна відповідь\" WHERE \"#\" = $1"),
                               {PgParam::Text(QString::number(number))}, true);
    if (PQntuples(r.get()) != 1 || PQgetisnull(r.get(), 0, 0))
        return {};
    return QByteArray(PQgetvalue(r.get(), 0, 0), PQgetlength(r.get(), 0, 0));
}

int ServerBank::RowCount() const
{
    PgResult r = AdminExec(QStringLiteral("SELECT count(*) FROM \"Одна відповідь\""));
    return QByteArray(PQgetvalue(r.get(), 0, 0)).toInt();
}

void ServerBank::Exec(const QString &sql, const std::vector<PgParam> &params) const { AdminExec(sql, params); }

// Retries once, and only if the connection is lost; an SQL error on a live connection goes to the
// caller. The status is checked after the failure because libpq notices a dropped connection only
// when it is used.
PgResult ServerBank::AdminExec(const QString &sql, const std::vector<PgParam> &params, bool binary) const
{
    try {
        return m_admin->Exec(sql, params, binary);
    } catch (const std::exception &) {
        // After a restart of the server the first statement finds the
        // connection gone; the next one connects again.
        if (PQstatus(m_admin->Handle()) == CONNECTION_OK)
            throw;
        return m_admin->Exec(sql, params, binary);
    }
}

} // namespace pgtest
