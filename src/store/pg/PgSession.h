#pragma once

// One libpq connection to a bank's server, and the statements sent over it.
//
// Connecting takes a libpq URI (as a bank's link names it) and the login's
// user name and password; libpq's own defaults (PGPASSFILE, service files,
// environment) fill in what they leave empty, and connect_timeout is 10 s
// unless the URI says otherwise. Every statement is parameterised
// (PQexecParams) and runs in its own transaction. When the server has gone
// away, a statement fails; the next one first connects again, once, with
// the same login. The password is kept for that in guarded memory only
// (locked, left out of core files, unreadable between connects); every other
// copy, libpq's included, is wiped after each connect.
//
// Failures raise EOleException with the layer's codes: a refused login gets
// the layer's refused-login message; a refused right (or a server that only
// reads) the code DbError::ReadOnly with the server's message.

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

struct pg_conn;
struct pg_result;

struct PgResultFree
{
    void operator()(pg_result *r) const;
};
using PgResult = std::unique_ptr<pg_result, PgResultFree>;

// One statement parameter: text (the server infers its type from where it
// stands) or bytes (bytea, sent as binary); null when `null`.
struct PgParam
{
    QByteArray value;
    bool null = false;
    bool bytes = false;

    static PgParam Null() { return {QByteArray(), true, false}; }
    static PgParam Text(const QString &text) { return {text.toUtf8(), false, false}; }
    static PgParam Utf8(const QByteArray &utf8) { return {utf8, false, false}; }
    static PgParam Bytes(const QByteArray &data) { return {data, false, true}; }
};

class PgSession
{
public:
    // Throws EOleException: the URI's parse error (libpq's message), a
    // refused login, an unreachable server (naming host and port).
    static std::shared_ptr<PgSession> Connect(const QString &uri, const QString &userName, const QString &password);
    ~PgSession();
    PgSession(const PgSession &) = delete;
    PgSession &operator=(const PgSession &) = delete;

    // Runs one statement and returns its result (rows in text form, or in
    // binary form when binaryResult). Throws EOleException on failure.
    PgResult Exec(const QString &sql, const std::vector<PgParam> &params = {}, bool binaryResult = false);
    // Runs one query and hands its rows (text form) to row() one at a time
    // as they arrive, so that a large result is never held whole. Throws
    // EOleException on failure, or what row() threw; the rows after that
    // are read and dropped.
    void ExecRows(const QString &sql, const std::vector<PgParam> &params, const std::function<void(const pg_result *row)> &row);
    // Runs a COPY ... FROM STDIN statement, sending the data next() gives
    // (its chunks, in order; false when there is no more) as it comes, so
    // that no more than one chunk is held. Throws EOleException with the
    // server's message when it refuses the data, or what next() threw (the
    // copy is then cancelled).
    void CopyIn(const QString &sql, const std::function<bool(QByteArray &chunk)> &next);
    // A transaction of several statements (administration). While it is
    // open a lost connection is never opened again: the statements after
    // the loss fail, and the server has rolled the transaction back.
    void Begin();
    void Commit();
    void Rollback() noexcept;

    // "name" quoted as an SQL identifier.
    QString QuoteIdentifier(const QString &name) const;

    pg_conn *Handle() const;

    // Notifications (LISTEN) the server has sent, read without waiting: the
    // payloads of those on channel, in order. False when the connection
    // turned out lost (it is opened again by the next statement).
    bool TakeNotifications(const char *channel, std::vector<QByteArray> &payloads);
    // Called after a lost connection was opened again (its LISTENs are gone
    // with the old one), before the statement that opened it runs.
    void SetReconnectedHandler(std::function<void()> handler);

    // A connection of this session's login opened on a thread of Qt's pool,
    // so that a server that does not answer (up to connect_timeout) never
    // holds the calling thread: the future's result, handed to Adopt() on
    // the session's own thread, puts it in place of a lost connection. A
    // result nobody adopts closes its connection when the last future
    // holding it goes; a failed connect gives an empty result.
    struct Opened;
    QFuture<std::shared_ptr<Opened>> OpenInBackground() const;
    // True when the session is connected afterwards (with `opened` or with a
    // connection a statement of its own opened meanwhile); then the
    // reconnected handler has been told of a connection put in place.
    bool Adopt(const std::shared_ptr<Opened> &opened);

private:
    PgSession();
    struct Private;
    std::unique_ptr<Private> d;
};

// The URI's parse error in libpq's words, or an empty text when it parses.
// Sets *hasPassword when it names a password.
QString PgCheckUri(const QString &uri, bool *hasPassword = nullptr);
