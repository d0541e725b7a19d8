#pragma once

// Everything the peers and our own check find wrong with a Jet 4 file, in
// one call, for a test to run on every file it wrote:
//
//   QCOMPARE(JetFileProblems(path), QStringList());
//
// Each problem is one sentence: a fault of the structural check
// (JetStructureCheck.h), one of libmdb's index walk of each user table
// (MdbIndexWalk.h), a user table that the two readers list differently, or
// the first value on which they read a user table differently (their rows
// compared as AsMdbExportReads in PeerTable.h says, dates libmdb cannot form
// left out, reals to six significant digits as mdb-export prints them).

#include <QString>
#include <QStringList>

namespace qbtest {

QStringList JetFileProblems(const QString &path);

} // namespace qbtest
