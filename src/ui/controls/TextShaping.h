#pragma once

// Which texts the window shapes. Its fonts draw text unshaped, glyph after
// glyph by their advances (QFont::PreferNoShaping), the fast path for the
// scripts of most banks (Latin, Cyrillic, Greek, their combining marks).
// Qt shapes only some scripts regardless (the Indic ones); a text in a script
// whose letters take other forms by their neighbours (Arabic and the other
// joining scripts), combine into clusters (the Indic and South-East Asian
// scripts, Tibetan, Hangul jamo) or are placed by the font's rules is drawn
// shaped instead.

#include <QFont>
#include <QStringView>

// Whether the text holds a character of a script that needs shaping.
bool TextNeedsShaping(QStringView text);

// The font with shaping on (whatever else its style strategy says).
QFont ShapingFont(const QFont &font);

// The font to draw the text with: the font itself when the text needs no
// shaping, else its shaping form.
QFont FontForText(const QFont &font, QStringView text);
