// Listening for the bank's announcements on the session's connection: the
// socket watched, the payloads read and gathered, the lost connection
// opened again.

#include "store/pg/PgChangeWatch.h"
#include "store/pg/PgBankSchema.h"
#include "store/pg/PgSession.h"

#include <libpq-fe.h>

#include <QFutureWatcher>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <exception>

namespace {

// How often announcements read meanwhile by the session's own statements
// are looked for, and how often a lost connection is tried again.
constexpr int kLookEveryMs = 250;
constexpr int kConnectAgainMs = 1000;

} // namespace

struct PgChangeWatch::Private
{
    std::shared_ptr<PgSession> session;
    QByteArray table; // the table's oid, as the announcements name it
    Arrived arrived;
    QObject context;
    std::unique_ptr<QSocketNotifier> socket;
    QTimer look;
    QTimer again;
    Heard pending;
    // A connect on another thread, while the connection is lost.
    QFutureWatcher<std::shared_ptr<PgSession::Opened>> connecting;
    bool flushing = false; // a hand-on is queued
    bool lost = false;

    QString Listen() const { return QStringLiteral("LISTEN %1").arg(QLatin1String(kPgChangesChannel)); }

    void Watch()
    {
        socket.reset();
        const int fd = PQsocket(session->Handle());
        if (fd < 0)
            return;
        socket = std::make_unique<QSocketNotifier>(qintptr(fd), QSocketNotifier::Read);
        QObject::connect(socket.get(), &QSocketNotifier::activated, &context, [this] { Read(); });
    }

    void Read()
    {
        if (lost)
            return;
        std::vector<QByteArray> payloads;
        if (!session->TakeNotifications(kPgChangesChannel, payloads)) {
            Lost();
            return;
        }
        for (const QByteArray &payload : payloads) {
            // "<table oid> <number>,<number>,..." or "<table oid> *".
            const qsizetype space = payload.indexOf(' ');
            if (space < 0 || payload.left(space) != table)
                continue;
            const QByteArray numbers = payload.mid(space + 1);
            if (numbers == "*") {
                pending.all = true;
                continue;
            }
            for (const QByteArray &n : numbers.split(',')) {
                bool ok = false;
                const qint64 key = n.toLongLong(&ok);
                if (ok)
                    pending.keys.push_back(key);
                else
                    pending.all = true;
            }
        }
        if (pending.all || !pending.keys.empty())
            HandOnSoon();
    }

    void HandOnSoon()
    {
        if (flushing)
            return;
        flushing = true;
        QTimer::singleShot(0, &context, [this] { HandOn(); });
    }

    void HandOn()
    {
        flushing = false;
        Heard heard = std::move(pending);
        pending = {};
        if (!heard.all && heard.keys.empty())
            return;
        try {
            arrived(heard);
        } catch (const std::exception &) {
            // Compared again once the connection answers.
            pending.all = true;
            if (PQstatus(session->Handle()) != CONNECTION_OK)
                Lost();
            else
                HandOnSoon();
        }
    }

    void Lost()
    {
        if (lost)
            return;
        lost = true;
        socket.reset();
        again.start(kConnectAgainMs);
    }

    // Opens the connection again on another thread, so that a server that
    // does not answer never holds the window; once it is open, the session
    // takes it and Reconnected() listens once more.
    void ConnectAgain()
    {
        if (connecting.isRunning())
            return;
        connecting.setFuture(session->OpenInBackground());
    }
    void Connected()
    {
        if (connecting.future().resultCount() == 0)
            return;
        session->Adopt(connecting.result());
    }

    // The session opened its connection again (this watch's try, or another
    // statement's): listen on the new one and compare everything.
    void Reconnected()
    {
        try {
            session->Exec(Listen());
        } catch (const std::exception &) {
            return; // lost again: tried again
        }
        lost = false;
        again.stop();
        Watch();
        pending.all = true;
        HandOnSoon();
    }
};

PgChangeWatch::PgChangeWatch(std::shared_ptr<PgSession> session, quint32 tableOid, Arrived arrived)
    : d(std::make_unique<Private>())
{
    d->session = std::move(session);
    d->table = QByteArray::number(tableOid);
    d->arrived = std::move(arrived);
    d->session->Exec(d->Listen());
    d->session->SetReconnectedHandler([p = d.get()] { p->Reconnected(); });
    d->Watch();
    QObject::connect(&d->look, &QTimer::timeout, &d->context, [p = d.get()] { p->Read(); });
    QObject::connect(&d->again, &QTimer::timeout, &d->context, [p = d.get()] { p->ConnectAgain(); });
    QObject::connect(&d->connecting, &QFutureWatcherBase::finished, &d->context, [p = d.get()] { p->Connected(); });
    d->look.start(kLookEveryMs);
}

PgChangeWatch::~PgChangeWatch()
{
    d->session->SetReconnectedHandler(nullptr);
    d->socket.reset();
    // Only on a connection that is there: a lost one is not opened for it.
    if (PQstatus(d->session->Handle()) == CONNECTION_OK) {
        try {
            d->session->Exec(QStringLiteral("UNLISTEN %1").arg(QLatin1String(kPgChangesChannel)));
        } catch (const std::exception &) {
        }
    }
}
