#pragma once

// Aiken: the question on one line, the options "A." to "D." each on its
// own line, then "ANSWER: X". Latin letters only: А Б В Г are A B C D.

#include "Question.h"

#include <memory>

class QIODevice;

std::unique_ptr<QuestionWriter> MakeAikenWriter(QIODevice &out);
// A line longer than 16 MiB, text that is not UTF-8 or a NUL byte is an
// error naming the line.
void ReadAiken(QIODevice &in, const QString &where, const ImportHandler &handler);
