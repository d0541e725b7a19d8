#pragma once

// Typing that the end of the session could not write (SIGTERM, a log off,
// the bank locked by another program) is kept in a file and offered back at
// the next start.
//
// The file lies in $XDG_STATE_HOME/quizbank/ (by default
// ~/.local/state/quizbank/), readable by its owner only (mode 0600, the
// folder 0700), published whole (PublishedFile: a temporary name, synced,
// renamed, the folder synced). It is JSON: the bank it belongs to (the connection's
// BankIdentity), the table, the record (its auto-increment field and
// number, none for a new record) and the typed fields with their values.
// A file is offered only over the bank and table it belongs to.

#include <QString>

class TADOTable;
class TForm1;
class QWidget;

// Keeps the typed values of the table's pending record in a new file and
// returns its path; an empty text when nothing was typed. Raises Exception
// when the file cannot be written.
QString KeepUnwrittenRecord(TADOTable *table);

// Offers every kept file of the table's bank, oldest first, in a question
// box over parent naming the record and its values: Yes (the default) puts
// them into that record as an edit (into a new record when it is gone),
// and the file goes; No deletes the file. A box that goes without an answer
// (the program ends) keeps the file. Errors pass on to the caller.
void OfferUnwrittenRecords(TADOTable *table, QWidget *parent);

// Once the window is first shown (after the login), the kept files of its
// table's bank are offered over it; an error on the way goes to the
// window's error handling.
void OfferUnwrittenRecordsWhenShown(TForm1 *form);

// The folder the files go to.
QString UnwrittenRecordsFolder();
