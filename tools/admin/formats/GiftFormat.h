#pragma once

// GIFT, Moodle's plain-text question format: "::Q<number>::text {=right
// ~wrong ~wrong ~wrong}", one question a paragraph. GIFT has no pictures.

#include "Question.h"

#include <memory>

class QIODevice;

std::unique_ptr<QuestionWriter> MakeGiftWriter(QIODevice &out);
void ReadGift(QIODevice &in, const QString &where, const ImportHandler &handler);

// Backslash before ~ = # { } : and backslash; line breaks as "\n".
QString GiftEscape(const QString &text);
QString GiftUnescape(const QString &text);
