#pragma once

// The question table of a server bank and the two roles that use it: one
// that may edit the questions and one that may only read them.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <functional>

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

// The channel on which the table's trigger announces what each statement
// changed (NOTIFY): "<the table's oid> <number>,<number>,...", or
// "<the table's oid> *" when the numbers would not fit one announcement
// (every row is then to be compared).
inline constexpr char kPgChangesChannel[] = "quizbank_changes";

// Creates the table (unless it is there already), the roles when they do not
// exist yet (without login: teachers' own login roles are made members), and
// the trigger that announces changes (replacing one there), and grants the
// roles their rights. Returns the GRANT statements it ran. Throws
// EOleException.
QStringList PgInitBank(PgSession &session, const PgBankRoles &roles);

// Sets the identity of "#" past the largest number in the table.
void PgSyncQuestionNumbers(PgSession &session);

// One question as a bank file stores it, for an upload: "#", then
// "Запитання", the options, "Відповідь" (UTF-8) and the picture's bytes,
// each with whether it is null.
struct PgQuestionRow
{
    struct Cell
    {
        QByteArrayView bytes;
        bool null = true;
    };
    qint64 number = 0;
    Cell cells[7];
};

// Uploads the questions next() gives (false when there are no more; the row
// it fills is read before the next call) into the server's question table,
// which must be empty, inside the caller's transaction, streamed as one
// COPY: what is held is about a megabyte of rows, or one row with a larger
// picture. Then moves "#"'s identity past the largest number (which needs
// UPDATE on its sequence). progress(done) follows every question. Throws
// EOleException (the server's message for a row it refuses: nothing stays).
void PgUploadQuestions(PgSession &session, const std::function<bool(PgQuestionRow &row)> &next,
                       const std::function<void(qint64 done)> &progress);

// Appends one question inside the caller's transaction, "#" given by the
// server's identity: `texts` are "Запитання", the options and "Відповідь"
// in order (an empty one stored as null, as a bank file stores it), and the
// picture's bytes as they are (none: null). Throws EOleException (the
// server's message when it refuses the row).
void PgAppendQuestion(PgSession &session, const QStringList &texts, const QByteArray &picture);

// Sets the picture of question `number` to `picture` (empty: null); false
// when the table has no such question. Throws EOleException.
bool PgSetQuestionPicture(PgSession &session, qint64 number, const QByteArray &picture);
