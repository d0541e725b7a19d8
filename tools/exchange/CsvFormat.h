#pragma once

// CSV (RFC 4180), UTF-8 with a byte-order mark: a header line, then one
// record a question with the columns "#", "Запитання", "А", "Б", "В", "Г",
// "Відповідь", "Малюнок" (the picture's file name, relative to the CSV
// file's folder). On reading, the header may name the columns in any order
// (also as number, question, A-D, answer, picture); without a header the
// columns are taken in that order. The fields may be separated by ',', ';'
// (as spreadsheets save CSV where ';' is the list separator) or a tab: the
// one the first line holds most often, outside quotes.

#include "Question.h"

#include <functional>
#include <memory>

class QIODevice;

// Stores a question's PNG picture and gives the name for the picture
// column; empty when pictures are not written.
using CsvPictureSaver = std::function<QString(const Question &question, const QByteArray &png)>;

// Fields separated by `separator`: ',' or, for spreadsheets in locales
// whose list separator is ';', ';' or a tab.
std::unique_ptr<QuestionWriter> MakeCsvWriter(QIODevice &out, CsvPictureSaver savePicture, QChar separator = u',');

// Pictures are read from files named relative to `folder`; names that
// lead out of it are refused. A record longer than `maxRecordBytes` is an
// error: memory stays bounded whatever the input.
void ReadCsv(QIODevice &in, const QString &where, const QString &folder, const ImportHandler &handler,
             qint64 maxRecordBytes = qint64(16) << 20);

// One field as RFC 4180 writes it: quoted when it holds a comma, a
// semicolon or a tab (whichever separates the fields), a quote, a line
// break or spaces at its ends.
QString CsvField(const QString &value);
