#pragma once

// A row edit of the question table made at random, the same for the same
// seed and the same table: the writer program of the tests makes it
// through a file, the tests make it again on a copy of the file to know
// what the file must hold after it. An insert of a new question now and
// then, else a change of some columns of a question or its deletion (an
// insert when the question picked is not there); texts of every length
// the column takes, memos and pictures about the page size and over it.

#include <QString>
#include <QStringList>

class JetTableWriter;

// The question table of a new bank, and its columns in the record's order.
QString QuestionTable();
QStringList QuestionColumns();

void RandomRowEdit(JetTableWriter &writer, quint32 seed);
