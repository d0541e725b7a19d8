#pragma once

// The question formats by name, and telling them apart by content.

#include <QString>
#include <QStringList>

enum class QuestionFormat { None, Moodle, Gift, Aiken, Qti, Csv };

// "moodle", "gift", "aiken", "qti", "csv"
QStringList QuestionFormatNames();
QuestionFormat QuestionFormatFromName(const QString &name);
QString QuestionFormatName(QuestionFormat format);

// The format of a file by its first bytes: a zip is QTI, XML with <quiz>
// Moodle, a line "ANSWER: X" Aiken, "::" titles or {=...~...} answer parts
// GIFT, lines of fields separated by ',' ';' or tabs CSV; None when nothing fits.
QuestionFormat DetectQuestionFormat(const QByteArray &head);
