#pragma once

// The write-conflict box met the way a teacher meets it, for any bank: the
// window's record is changed or deleted by another program (a real second
// writer) while it is being edited, and leaving the record brings the error
// box, then the conflict box, answered from a timer with each of its
// choices. The same cases run on a bank file and on a server bank.
//
//   ConflictPeer peer{exec, column, picture};
//   AddConflictCases();               // in a _data() function
//   ConflictCase(f, form, peer);      // in the test

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class TForm1;
struct WindowFixture;

// What the other program does and how the bank is read past the window.
struct ConflictPeer
{
    std::function<void(const QString &sql)> exec;             // one statement of the other program
    std::function<QStringList(const QString &column)> column; // a column as the bank holds it, in "#" order
    std::function<QByteArray(int number)> picture;            // a record's picture as the bank holds it
};

// The rows of a _data() function: "deleted" (the other program deletes the
// record rather than changing it) and "choice" (the button clicked in the
// conflict box).
void AddConflictCases();

// The case of the current row: with "deleted" false, the window's record 2
// gets " (моє)" typed after its option "А" while the other program sets its
// "А" and "Б"; with "deleted" true, record 1 (with a picture) gets it while
// the other program deletes it. Leaving the record meets the boxes.
void ConflictCase(WindowFixture &f, TForm1 *form, const ConflictPeer &peer);
