#pragma once

// The calls that change files, as a writer program of the tests sees them:
// the program's own pwrite, fsync, fdatasync, ftruncate and unlink stand in
// front of the C library's (linked into that program only). They pass each
// call on, and can
//   - kill the program (SIGKILL) as it makes a chosen call: the n-th call
//     of one kind on a file whose name ends in a given way ("pwrite" on
//     "-journal", the 2nd "fsync" on ".mdb", "fsync" on "/" for a folder),
//     before the call or, for a write, halfway through it;
//   - make every sync slow, and every write a little slow, widening the
//     moments a kill can fall into (between two pages of a commit too).

#include <QByteArray>

namespace faulty {

// "CALL@ENDING#N" or "CALL@ENDING#N/half"; returns false for a spec of
// another form.
bool KillAt(const QByteArray &spec);
// Each sync takes milliseconds longer, each write a quarter of that.
void SlowSyncs(int milliseconds);

} // namespace faulty
