#pragma once

// Hears which rows of a table other sessions changed: the bank's trigger
// announces the numbers of the rows each statement changed (LISTEN/NOTIFY,
// PgBankSchema.h), and this listens on the session's own connection, from
// the opening thread's event loop, when the connection's socket has
// something to read (and a few times a second for announcements read
// meanwhile by a statement of the session's own). What is heard in one turn
// of the loop is handed on together. A connection found lost is opened
// again once a second, on another thread (a server that does not answer
// never holds the opening thread); listening then resumes, and since what was announced
// meanwhile is lost, every row is to be compared again.

#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

class PgSession;

class PgChangeWatch
{
public:
    struct Heard
    {
        bool all = false;          // every row is to be compared again
        std::vector<qint64> keys;  // otherwise the numbers of the rows changed
    };
    // Told on the opening thread, from its event loop; what it throws is
    // dropped there (and the rows compared again at the next turn).
    using Arrived = std::function<void(const Heard &heard)>;

    // Begins to listen at once (throws EOleException when it cannot).
    PgChangeWatch(std::shared_ptr<PgSession> session, quint32 tableOid, Arrived arrived);
    ~PgChangeWatch();
    PgChangeWatch(const PgChangeWatch &) = delete;
    PgChangeWatch &operator=(const PgChangeWatch &) = delete;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
