// The libpq connection of a server bank: connect with the login, keep the
// password guarded for one reconnect, run parameterised statements, and turn
// libpq's failures into the layer's errors.

#include "store/pg/PgSession.h"
#include "store/pg/PgMessages.h"

#include "store/db/DbLayer.h"

#include <libpq-fe.h>
#include <sodium.h>

#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <cstring>
#include <exception>
#include <utility>

void PgResultFree::operator()(pg_result *r) const { PQclear(r); }

namespace {

// libpq's message on one line: its lines joined, the trailing newline gone.
QString OneLine(const char *message)
{
    QString text = QString::fromUtf8(message ? message : "").trimmed();
    text.replace(QRegularExpression(QStringLiteral("\\s*\\n\\s*")), QStringLiteral(" "));
    return text;
}

// A password kept between connects: in memory that is locked, left out of
// core files and made unreadable while it is not being used.
class GuardedSecret
{
public:
    explicit GuardedSecret(const QByteArray &utf8) : GuardedSecret(utf8.constData(), size_t(utf8.size())) {}
    GuardedSecret(const char *text, size_t size)
    {
        if (sodium_init() < 0)
            DbRaise(DbError::Fail, QStringLiteral("The secure memory cannot be set up"));
        m_size = size;
        m_mem = static_cast<char *>(sodium_malloc(m_size + 1));
        if (!m_mem)
            DbRaise(DbError::Fail, QStringLiteral("Not enough memory resources are available to complete this operation"));
        memcpy(m_mem, text, m_size);
        m_mem[m_size] = '\0';
        sodium_mprotect_noaccess(m_mem);
    }
    ~GuardedSecret() { sodium_free(m_mem); }
    GuardedSecret(const GuardedSecret &) = delete;
    GuardedSecret &operator=(const GuardedSecret &) = delete;

    bool Empty() const { return m_size == 0; }

    // Calls use(text) with the secret readable, then locks it again.
    template <class F>
    auto With(F use) const
    {
        sodium_mprotect_readonly(m_mem);
        struct Relock
        {
            char *m;
            ~Relock() { sodium_mprotect_noaccess(m); }
        } relock{m_mem};
        return use(static_cast<const char *>(m_mem));
    }

    // A guarded copy of its own (for a connect on another thread: the
    // readable window of one copy is never closed under another's use).
    std::shared_ptr<GuardedSecret> Copy() const
    {
        return With([this](const char *text) { return std::make_shared<GuardedSecret>(text, m_size); });
    }

private:
    char *m_mem = nullptr;
    size_t m_size = 0;
};

// Wipes libpq's copy of the password of an open connection. libpq keeps it
// only to connect again, which this session does itself.
void WipeLibpqPassword(PGconn *conn)
{
    if (char *p = const_cast<char *>(PQpass(conn)))
        sodium_memzero(p, strlen(p));
}

bool UriSetsConnectTimeout(const QByteArray &uri)
{
    char *err = nullptr;
    PQconninfoOption *opts = PQconninfoParse(uri.constData(), &err);
    PQfreemem(err);
    bool set = false;
    for (PQconninfoOption *o = opts; o && o->keyword; ++o)
        if (strcmp(o->keyword, "connect_timeout") == 0 && o->val && *o->val)
            set = true;
    PQconninfoFree(opts);
    return set;
}

// Whether a failed connect failed at the login itself.
bool LoginRefused(PGconn *conn)
{
    if (PQconnectionNeedsPassword(conn))
        return true;
    static const QRegularExpression refusals(
        QStringLiteral("authentication failed|is not permitted to log in|no pg_hba\\.conf entry|password is required|"
                       "role \"[^\"]*\" does not exist"));
    return refusals.match(QString::fromUtf8(PQerrorMessage(conn))).hasMatch();
}

// One connect attempt; throws on failure.
PGconn *Open(const QByteArray &uri, const QByteArray &user, const GuardedSecret &password)
{
    std::vector<const char *> keys{"dbname"}, values{uri.constData()};
    if (!user.isEmpty()) {
        keys.push_back("user");
        values.push_back(user.constData());
    }
    if (!UriSetsConnectTimeout(uri)) {
        keys.push_back("connect_timeout");
        values.push_back("10");
    }
    keys.push_back("client_encoding");
    values.push_back("UTF8");
    keys.push_back("fallback_application_name");
    values.push_back("quizbank");

    PGconn *conn = password.With([&](const char *secret) {
        if (*secret) {
            keys.push_back("password");
            values.push_back(secret);
        }
        keys.push_back(nullptr);
        values.push_back(nullptr);
        return PQconnectdbParams(keys.data(), values.data(), 1);
    });
    if (!conn)
        DbRaise(DbError::Fail, QStringLiteral("Not enough memory resources are available to complete this operation"));
    if (PQstatus(conn) != CONNECTION_OK) {
        const bool refused = LoginRefused(conn);
        const QString message = OneLine(PQerrorMessage(conn));
        PQfinish(conn);
        if (refused)
            DbRaise(DbError::AuthFailed, QString::fromLatin1(kPgLoginRefused));
        DbRaise(DbError::Fail, message);
    }
    WipeLibpqPassword(conn);
    return conn;
}

} // namespace

struct PgSession::Private
{
    QByteArray uri;
    QByteArray user;
    std::unique_ptr<GuardedSecret> password;
    PGconn *conn = nullptr;
    bool inTransaction = false;
    std::function<void()> reconnected;

    ~Private()
    {
        if (conn)
            PQfinish(conn);
    }

    QString Where() const
    {
        return QStringLiteral("\"%1\", port %2").arg(QString::fromUtf8(PQhost(conn)), QString::fromUtf8(PQport(conn)));
    }

    // Ours first, the server library's detail on a line of its own after it.
    QString LostSentence() const { return QStringLiteral("The connection to the server at %1 was lost.").arg(Where()); }

    // A lost connection is opened again, once per statement.
    void EnsureConnected()
    {
        if (PQstatus(conn) == CONNECTION_OK)
            return;
        if (inTransaction)
            DbRaise(DbError::Fail, QStringLiteral("%1\nThe transaction was rolled back.").arg(LostSentence()));
        PGconn *fresh = Open(uri, user, *password);
        PQfinish(conn);
        conn = fresh;
        if (reconnected)
            reconnected();
    }

    [[noreturn]] void RaiseResult(const PGresult *res)
    {
        if (PQstatus(conn) != CONNECTION_OK)
            DbRaise(DbError::Fail, QStringLiteral("%1\n%2").arg(LostSentence(), OneLine(PQerrorMessage(conn))));
        const char *state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
        const QByteArray sqlState(state ? state : "");
        const char *primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        // No right (to change the table), or a server that only reads (a standby).
        const bool refused = sqlState == "42501" || sqlState == "25006";
        DbRaise(refused ? DbError::ReadOnly : DbError::Fail, OneLine(primary ? primary : PQerrorMessage(conn)));
    }
};

PgSession::PgSession() : d(std::make_unique<Private>()) {}
PgSession::~PgSession() = default;

std::shared_ptr<PgSession> PgSession::Connect(const QString &uri, const QString &userName, const QString &password)
{
    const QString parseError = PgCheckUri(uri);
    if (!parseError.isEmpty())
        DbRaise(DbError::Fail, parseError);
    std::shared_ptr<PgSession> s(new PgSession);
    s->d->uri = uri.toUtf8();
    s->d->user = userName.toUtf8();
    QByteArray secret = password.toUtf8();
    s->d->password = std::make_unique<GuardedSecret>(secret);
    sodium_memzero(secret.data(), size_t(secret.size()));
    s->d->conn = Open(s->d->uri, s->d->user, *s->d->password);
    return s;
}

namespace {

// A statement's parameters as libpq takes them; views into the PgParams.
struct BoundParams
{
    explicit BoundParams(const std::vector<PgParam> &params)
        : types(params.size()), values(params.size()), lengths(params.size()), formats(params.size())
    {
        for (size_t i = 0; i < params.size(); ++i) {
            const PgParam &p = params[i];
            // A text parameter goes as a C string: a NUL in it would cut it short
            // without a word, and the server stores no NUL in a text anyway.
            if (!p.bytes && !p.null && p.value.contains('\0'))
                DbRaise(DbError::Fail, QStringLiteral("The server cannot store the character U+0000 in a text"));
            types[i] = p.bytes ? Oid(17) : Oid(0); // bytea, or inferred
            values[i] = p.null ? nullptr : p.value.constData();
            lengths[i] = int(p.value.size());
            formats[i] = p.bytes ? 1 : 0;
        }
    }
    int Count() const { return int(types.size()); }

    std::vector<Oid> types;
    std::vector<const char *> values;
    std::vector<int> lengths, formats;
};

} // namespace

PgResult PgSession::Exec(const QString &sql, const std::vector<PgParam> &params, bool binaryResult)
{
    d->EnsureConnected();
    const QByteArray text = sql.toUtf8();
    const BoundParams bound(params);
    PgResult res(PQexecParams(d->conn, text.constData(), bound.Count(), bound.types.data(), bound.values.data(),
                              bound.lengths.data(), bound.formats.data(), binaryResult ? 1 : 0));
    const ExecStatusType st = res ? PQresultStatus(res.get()) : PGRES_FATAL_ERROR;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
        d->RaiseResult(res.get());
    return res;
}

void PgSession::ExecRows(const QString &sql, const std::vector<PgParam> &params, const std::function<void(const pg_result *)> &row)
{
    d->EnsureConnected();
    const QByteArray text = sql.toUtf8();
    const BoundParams bound(params);
    if (!PQsendQueryParams(d->conn, text.constData(), bound.Count(), bound.types.data(), bound.values.data(),
                           bound.lengths.data(), bound.formats.data(), 0))
        d->RaiseResult(nullptr);
    PQsetSingleRowMode(d->conn);
    // Every result is taken, also after a failure, so that the connection
    // is ready for the next statement.
    PgResult failed;
    std::exception_ptr thrown;
    while (PgResult res{PQgetResult(d->conn)}) {
        const ExecStatusType st = PQresultStatus(res.get());
        if (st == PGRES_SINGLE_TUPLE) {
            if (failed || thrown)
                continue;
            try {
                row(res.get());
            } catch (...) {
                thrown = std::current_exception();
            }
        } else if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK && !failed) {
            failed = std::move(res);
        }
    }
    if (thrown)
        std::rethrow_exception(thrown);
    if (failed || PQstatus(d->conn) != CONNECTION_OK)
        d->RaiseResult(failed.get());
}

void PgSession::CopyIn(const QString &sql, const std::function<bool(QByteArray &chunk)> &next)
{
    d->EnsureConnected();
    const QByteArray text = sql.toUtf8();
    PgResult start(PQexec(d->conn, text.constData()));
    if (!start || PQresultStatus(start.get()) != PGRES_COPY_IN)
        d->RaiseResult(start.get());
    std::exception_ptr thrown;
    bool sent = true;
    try {
        QByteArray chunk;
        while (sent && next(chunk)) {
            if (!chunk.isEmpty())
                sent = PQputCopyData(d->conn, chunk.constData(), int(chunk.size())) == 1;
            chunk.clear();
        }
    } catch (...) {
        thrown = std::current_exception();
    }
    // A cancelled copy ends with the reason as its error, which the
    // exception thrown is told instead of.
    if (sent)
        PQputCopyEnd(d->conn, thrown ? "the upload was cancelled" : nullptr);
    PgResult failed;
    while (PgResult res{PQgetResult(d->conn)})
        if (PQresultStatus(res.get()) != PGRES_COMMAND_OK && !failed)
            failed = std::move(res);
    if (thrown)
        std::rethrow_exception(thrown);
    if (failed || !sent || PQstatus(d->conn) != CONNECTION_OK)
        d->RaiseResult(failed.get());
}

void PgSession::Begin()
{
    Exec(QStringLiteral("BEGIN"));
    d->inTransaction = true;
}

void PgSession::Commit()
{
    Exec(QStringLiteral("COMMIT"));
    d->inTransaction = false;
}

void PgSession::Rollback() noexcept
{
    if (PQstatus(d->conn) == CONNECTION_OK)
        PQclear(PQexec(d->conn, "ROLLBACK"));
    d->inTransaction = false;
}

QString PgSession::QuoteIdentifier(const QString &name) const
{
    QString q = name;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

pg_conn *PgSession::Handle() const { return d->conn; }

bool PgSession::TakeNotifications(const char *channel, std::vector<QByteArray> &payloads)
{
    if (PQstatus(d->conn) != CONNECTION_OK || !PQconsumeInput(d->conn) || PQstatus(d->conn) != CONNECTION_OK)
        return false;
    while (PGnotify *n = PQnotifies(d->conn)) {
        if (strcmp(n->relname, channel) == 0)
            payloads.emplace_back(n->extra);
        PQfreemem(n);
    }
    return true;
}

void PgSession::SetReconnectedHandler(std::function<void()> handler) { d->reconnected = std::move(handler); }

struct PgSession::Opened
{
    PGconn *conn = nullptr;
    ~Opened()
    {
        if (conn)
            PQfinish(conn);
    }
};

QFuture<std::shared_ptr<PgSession::Opened>> PgSession::OpenInBackground() const
{
    // The thread gets copies of its own: this session may be gone before
    // the connect ends.
    return QtConcurrent::run([uri = d->uri, user = d->user, password = d->password->Copy()] {
        auto opened = std::make_shared<Opened>();
        try {
            opened->conn = Open(uri, user, *password);
        } catch (const std::exception &) {
            // Not there yet: tried again later.
        }
        return opened;
    });
}

bool PgSession::Adopt(const std::shared_ptr<Opened> &opened)
{
    PGconn *fresh = opened ? std::exchange(opened->conn, nullptr) : nullptr;
    if (PQstatus(d->conn) == CONNECTION_OK || d->inTransaction || !fresh) {
        // Not needed (a statement connected again meanwhile), or not there.
        if (fresh)
            PQfinish(fresh);
        return PQstatus(d->conn) == CONNECTION_OK;
    }
    PQfinish(d->conn);
    d->conn = fresh;
    if (d->reconnected)
        d->reconnected();
    return true;
}

QString PgCheckUri(const QString &uri, bool *hasPassword)
{
    if (hasPassword)
        *hasPassword = false;
    const QByteArray text = uri.toUtf8();
    char *err = nullptr;
    PQconninfoOption *opts = PQconninfoParse(text.constData(), &err);
    if (!opts) {
        const QString message = err ? OneLine(err) : QStringLiteral("out of memory");
        PQfreemem(err);
        return message;
    }
    for (PQconninfoOption *o = opts; o->keyword; ++o)
        if (hasPassword && strcmp(o->keyword, "password") == 0 && o->val && *o->val)
            *hasPassword = true;
    PQconninfoFree(opts);
    return QString();
}
