#pragma once

// Making new question banks: a SQLite file with the question table
// "Одна відповідь" ("#" auto-increment number, "Запитання" long text, "А",
// "Б", "В", "Г" and "Відповідь" text of 255 characters, "Малюнок" long byte
// data). A bank is written under a temporary name in the target folder and
// then published under its name (base/PublishedFile.h), so an existing file
// is never overwritten and no half-written bank ever appears under the name.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

struct sqlite3;

struct BankQuestion
{
    QString question;
    QString a, b, c, d;
    QString answer;
    QByteArray picture; // empty: NULL
};

// The question table's name and its columns, in order.
QString QuestionTableName();
QStringList QuestionColumnNames();

// Creates a new bank at path holding the question table and the given
// questions. rows may produce the questions one by one (for large banks):
// it is called with 0, 1, 2, ... until it returns false. Throws Exception
// with a one-line message; an existing file at path is left untouched.
using BankRowSource = std::function<bool(int index, BankQuestion &out)>;
void CreateBank(const QString &path, const BankRowSource &rows);
void CreateBank(const QString &path, const std::vector<BankQuestion> &questions);

// Indexes the question table's numbers in the attached database `schema`
// ("main" for the bank itself), so that counting its rows reads that small
// b-tree instead of every page of the table. Every new bank has it; for a
// bank without it (made by an older version), compacting adds it. Nothing is
// done when the schema has no question table with a "#" column.
void IndexQuestionNumbers(sqlite3 *db, const QString &schema = QStringLiteral("main"));

// A handful of real-looking Ukrainian questions; one has a small picture.
std::vector<BankQuestion> DemoQuestions();

// A valid uncompressed 24-bit bitmap stream (BMP) of the given size, filled
// from colour(x, y) as 0xRRGGBB.
QByteArray MakeBitmap24(int width, int height, const std::function<quint32(int x, int y)> &colour);
