#pragma once

// Jet 4 question banks for the tests of writing them: a new file as
// `quizbank-admin create --jet` makes it, filled with the questions of
// another bank (a SQLite bank file) copied row by row through the store's
// providers, and the bank read back by other programs (mdb-export,
// mdb-reader) in the forms the provider gives.

#include "PeerTable.h"

#include <QString>

namespace qbtest {

// Makes an empty Jet 4 question bank at path; the error, or empty.
QString CreateJetBank(const QString &path);

// Copies every question of the bank at `from` (any kind the store opens)
// into the Jet bank at `to`, in "#" order; the error, or empty.
QString CopyQuestions(const QString &from, const QString &to);

// The question table's name.
QString JetQuestionTable();

// What the store's Jet provider reads of the question table now, in the
// form the peers' reads take (columns by name, rows in the file's order).
PeerTable StoreTable(const QString &path);

// The rows in the order of their first column ("#"): an update that no
// longer fits its page moves its row, and the readers read in file order.
PeerTable ByNumber(PeerTable table);

// What is wrong with a Jet bank a test wrote: every problem the peers and
// the structural check find (JetFileProblems), and the first difference
// between the store's read of the question table and mdb-reader's; empty
// when there is none.
QStringList WrittenFileProblems(const QString &path);

} // namespace qbtest
