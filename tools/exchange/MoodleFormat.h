#pragma once

// Moodle XML: each question a <question type="multichoice"> with one right
// answer (fraction 100), its picture a base64 PNG inside <questiontext>.

#include "Question.h"

#include <memory>

class QIODevice;

std::unique_ptr<QuestionWriter> MakeMoodleWriter(QIODevice &out);
// Reads every question of a Moodle XML file; `where` names the file in
// messages.
void ReadMoodle(QIODevice &in, const QString &where, const ImportHandler &handler);
