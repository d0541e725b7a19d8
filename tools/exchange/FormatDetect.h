#pragma once

// The question formats by name, and telling them apart by content.

#include "QuestionFormat.h"

#include <QString>
#include <QStringList>

#include <vector>

// Every format, in the order their names are listed (FormatTable.cpp).
const std::vector<const QuestionFormat *> &QuestionFormats();

// "moodle", "gift", "aiken", "qti", "csv"
QStringList QuestionFormatNames();
// The format --format names (its name or another spelling, in any case);
// null for none.
const QuestionFormat *QuestionFormatFromName(const QString &name);
// Its name; empty for null.
QString QuestionFormatName(const QuestionFormat *format);
// The names of the formats for which `takes` holds, joined by " or ".
QString QuestionFormatsTaking(bool QuestionFormat::*takes);

// The format of a file by its first bytes: a zip is QTI, XML with <quiz>
// Moodle, a line "ANSWER: X" Aiken, "::" titles or {=...~...} answer parts
// GIFT, lines of fields separated by ',' ';' or tabs CSV; null when nothing
// fits.
const QuestionFormat *DetectQuestionFormat(const QByteArray &head);
