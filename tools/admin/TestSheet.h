#pragma once

// The printed test sheet: an A4 PDF with a line for the student's name,
// the numbered questions with their options and letters, pictures scaled
// to fit with their aspect kept, and optionally a last page with the
// answer key. Fonts are embedded, so Cyrillic text shows on any printer.

#include "formats/Question.h"

#include <QImage>
#include <QString>

#include <vector>

struct SheetQuestion
{
    Question question; // options in the order printed; answer its letter
    QImage picture;    // null: none
};

// Writes the sheet; throws Exception when the file cannot be written.
// Needs the GUI application (fonts).
void WriteTestSheet(const QString &pdfPath, const std::vector<SheetQuestion> &questions, bool answerKey);

// Shuffles the order of the questions and of each question's options with
// a generator seeded by `seed` (the same seed gives the same sheet), the
// answer following its option.
void ShuffleSheet(std::vector<SheetQuestion> &questions, quint64 seed);
