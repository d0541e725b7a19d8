#pragma once

// GIFT, Moodle's plain-text question format: "::Q<number>::text {=right
// ~wrong ~wrong ~wrong}", one question a paragraph. GIFT has no pictures.

#include "Question.h"

#include <memory>

class QIODevice;

std::unique_ptr<QuestionWriter> MakeGiftWriter(QIODevice &out);
// A line longer than `maxLineBytes`, text that is not UTF-8 or a NUL byte
// is an error naming the line.
void ReadGift(QIODevice &in, const QString &where, const ImportHandler &handler,
              qsizetype maxLineBytes = qsizetype(16) << 20);

// Backslash before ~ = # { } : and backslash; line breaks as "\n".
QString GiftEscape(const QString &text);
QString GiftUnescape(const QString &text);
