#pragma once

// The question table of a server bank and the two roles that use it: one
// that may edit the questions and one that may only read them.

#include <QString>
#include <QStringList>
#include <functional>
#include <QByteArray>

class IDbRecordset;
class PgSession;

// The question table's name and its columns, in order.
QString PgQuestionTable();
QStringList PgQuestionColumns();

struct PgBankRoles
{
    QString edit = QStringLiteral("quizbank_edit");
    QString read = QStringLiteral("quizbank_read");
};

// CREATE TABLE "Одна відповідь": "#" an identity (numbers may be given, as an
// upload does), "Запитання" text, the options and the answer varchar(255),
// "Малюнок" bytea.
QString PgQuestionTableDdl();

// Creates the table, and the roles when they do not exist yet (without
// login: teachers' own login roles are made members), and grants them their
// rights. Returns the GRANT statements it ran. Throws EOleException.
QStringList PgInitBank(PgSession &session, const PgBankRoles &roles);

// Sets the identity of "#" past the largest number in the table.
void PgSyncQuestionNumbers(PgSession &session);

// Uploads every row of a question table opened from a bank file (its columns
// found by name, "#" included) into the server's question table, which must
// be empty, inside the caller's transaction; then moves "#"'s identity past
// the largest number. progress(done, total) follows each batch. Throws
// EOleException (the server's message for a row it refuses).
void PgUploadQuestions(PgSession &session, IDbRecordset &rows, const std::function<void(int done, int total)> &progress);

// Appends one question inside the caller's transaction, "#" given by the
// server's identity: `texts` are "Запитання", the options and "Відповідь"
// in order (an empty one stored as null, as a bank file stores it), and the
// picture's bytes as they are (none: null). Throws EOleException (the
// server's message when it refuses the row).
void PgAppendQuestion(PgSession &session, const QStringList &texts, const QByteArray &picture);

// Sets the picture of question `number` to `picture` (empty: null); false
// when the table has no such question. Throws EOleException.
bool PgSetQuestionPicture(PgSession &session, qint64 number, const QByteArray &picture);
