#pragma once

// The questions of a SQLite bank for export, import, print, list and
// set-picture: read one by one in number order (only one row, picture
// included, is held at a time), and written into a new bank (made under a
// temporary name and given its name only when complete, never replacing a
// file) or appended to an existing one in one transaction; a bank on a
// server (a postgresql:// URI) is appended to, never created.

#include "ServerOptions.h"

#include "exchange/Question.h"
#include "store/pg/PgBankSchema.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>

struct sqlite3;

// A question row: the question and the picture field's content.
struct BankRow
{
    Question question;
    QByteArray picture;
};

// Calls `row` for every question in number order; `row` returns false to
// stop. A bank on a server is logged in to with `login`. Throws Exception
// with the bank's message.
void ForEachBankRow(const QString &bankPath, const std::function<bool(const BankRow &)> &row,
                    bool withPictures = true, const ServerLogin &login = {});

// The same for a bank on a server (bankPath a libpq URI, which
// ForEachBankRow hands on here).
void ForEachServerBankRow(const QString &uri, const std::function<bool(const BankRow &)> &row, bool withPictures,
                          const ServerLogin &login);

// The questions of a bank file as it stores them, in number order, one row
// at a time: "#" and the other columns' bytes (texts as UTF-8), each with
// whether it is null. Throws Exception with the bank's message.
class BankFileRows
{
public:
    explicit BankFileRows(const QString &bankPath, bool withPictures = true);
    ~BankFileRows();
    BankFileRows(const BankFileRows &) = delete;
    BankFileRows &operator=(const BankFileRows &) = delete;

    qint64 Count();
    // The next row into `row`, whose bytes stay valid until the next call;
    // false after the last.
    bool Next(PgQuestionRow &row);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Writes questions into a bank; nothing is visible until Commit.
class BankWriter
{
public:
    // A new bank at `path` (which must not exist), or the existing bank at
    // `path` with `append`. A server URI takes `append` (it throws Exception
    // otherwise) and logs in with `login`; its questions get their "#" from
    // the server.
    BankWriter(const QString &path, bool append, const ServerLogin &login = {});
    ~BankWriter(); // without Commit: nothing is written
    BankWriter(const BankWriter &) = delete;
    BankWriter &operator=(const BankWriter &) = delete;

    // A question and its picture field's content made ready for Add (its
    // texts as UTF-8) on any thread, so that the writing thread only binds.
    struct Row
    {
        Question question;
        std::array<QByteArray, 6> utf8; // text, А, Б, В, Г, answer
        QByteArray picture;
    };
    static Row Prepare(const Question &question, const QByteArray &picture);

    // Why the question cannot be stored (a text too long for its column),
    // or empty.
    static QString Problem(const Question &question);
    void Add(const Row &row);
    void Commit();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Sets (or with an empty content, clears) the picture field of question
// `number`; throws Exception when there is no such question. A server bank
// is logged in to with `login`.
void SetBankPicture(const QString &bankPath, qint64 number, const QByteArray &content, const ServerLogin &login = {});
