#pragma once

// Wiping a secret text (a password) once it has been used, so that its
// characters do not stay behind in freed memory, where a core file or a
// later allocation could find them.

#include <QString>

// Overwrites the characters of text with zeros in place when this string is
// their only owner, and says whether it did; a copy that shares them keeps
// them (whoever holds the last copy wipes it).
bool OverwriteText(QString &text);

// OverwriteText, then empties the string.
void WipeText(QString &text);

// Wipes a text when the scope is left, also through an exception.
class TextWiper
{
public:
    explicit TextWiper(QString &text) : m_text(text) {}
    ~TextWiper() { WipeText(m_text); }
    TextWiper(const TextWiper &) = delete;
    TextWiper &operator=(const TextWiper &) = delete;

private:
    QString &m_text;
};
