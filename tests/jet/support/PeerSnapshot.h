#pragma once

// Every user table of a file as both readers read it, to show that an edit
// changed only what it should:
//
//   const PeerSnapshot before = TakePeerSnapshot(path);
//   ... the edit of table "Питання" ...
//   QCOMPARE(PeerSnapshotDifference(before, TakePeerSnapshot(path), {"Питання"}), QString());

#include "PeerTable.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace qbtest {

struct PeerSnapshot
{
    QMap<QString, PeerTable> viaMdbtools;  // mdb-export's rows, by table
    QMap<QString, PeerTable> viaMdbReader; // mdb-reader's
    QString error;                         // empty when every read worked
};

PeerSnapshot TakePeerSnapshot(const QString &path);

// The first difference between two snapshots (or a failed read), as a
// sentence naming the reader and the table, leaving out the tables named
// in `changed`; the list of tables itself must be the same. Empty when
// there is none.
QString PeerSnapshotDifference(const PeerSnapshot &before, const PeerSnapshot &after, const QStringList &changed = {});

} // namespace qbtest
