#pragma once

// Runs one of the peer readers (mdbtools' programs, node on mdb-reader, the
// index walker) to its end and keeps what it printed: the one way every
// helper here starts a program, with the C.UTF-8 locale (numbers with a
// point, text in UTF-8) and a time limit.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace qbtest {

struct PeerRun
{
    QByteArray out;
    QByteArray err;
    // Empty when the program ran and exited 0; otherwise a sentence naming
    // the program and what went wrong (not started, timed out, its exit
    // code and what it printed on stderr).
    QString error;
};

PeerRun RunPeer(const QString &program, const QStringList &arguments, int timeoutMs = 120000);

} // namespace qbtest
