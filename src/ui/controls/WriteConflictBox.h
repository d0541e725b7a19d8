#pragma once

// The write-conflict box: when a post is refused because another program
// changed or deleted the record meanwhile (EWriteConflict), it comes after
// the error box that says so. It names each field the other user changed,
// with their value and the one being posted, and offers:
//   "Save mine" (the default): the typed values are written over theirs;
//   "Copy mine and take theirs": the typed values go to the clipboard as
//       text, and the record shows theirs;
//   "Keep editing": nothing changes (the next post meets the box again).
// For a record the other user deleted, "Insert as new" (the default) writes
// the record's values as a new record in its place instead of "Save mine".

#include <QString>
#include <QVariant>

class EWriteConflict;
class TComponent;
class QWidget;

// Shows the box over parent and does what the user chose. A write that is
// refused again raises, as the write does.
void ResolveWriteConflict(const EWriteConflict &conflict, QWidget *parent);

// The errors that reach form go on to its owner's error handling as before;
// a write conflict among them then offers the box over the form's window
// (a conflict its choice meets again offers it again).
void InstallWriteConflictBox(TComponent *form, QWidget *window);

// The text "Copy mine and take theirs" puts on the clipboard: one line
// "<field>: <value>" for each field typed into, in the order typed.
QString TypedValuesText(const EWriteConflict &conflict);

// A field's value as the boxes show it: text as it reads (cut to 200
// characters when cut), byte data by its size, null as "(empty)".
QString BoxValueText(const QVariant &value, bool cut);
