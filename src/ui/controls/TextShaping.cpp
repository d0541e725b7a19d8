// Which texts the window shapes: by the scripts of their characters.

#include "TextShaping.h"

#include <QChar>
#include <bitset>

namespace {

// The scripts HarfBuzz shapes with a shaper of their own: the joining
// scripts, the Indic scripts, Khmer, Myanmar, Thai and Lao, Hangul, and the
// scripts of the universal shaping engine.
std::bitset<QChar::ScriptCount> MakeShapedScripts()
{
    std::bitset<QChar::ScriptCount> set;
    for (const QChar::Script s : {
             // joining
             QChar::Script_Arabic, QChar::Script_Syriac, QChar::Script_Nko, QChar::Script_Mandaic,
             QChar::Script_Mongolian, QChar::Script_PhagsPa, QChar::Script_Manichaean, QChar::Script_PsalterPahlavi,
             QChar::Script_Adlam, QChar::Script_HanifiRohingya, QChar::Script_Sogdian, QChar::Script_OldUyghur,
             QChar::Script_Chorasmian, QChar::Script_Yezidi, QChar::Script_Thaana,
             // Indic
             QChar::Script_Devanagari, QChar::Script_Bengali, QChar::Script_Gurmukhi, QChar::Script_Gujarati,
             QChar::Script_Oriya, QChar::Script_Tamil, QChar::Script_Telugu, QChar::Script_Kannada,
             QChar::Script_Malayalam, QChar::Script_Sinhala,
             // South-East Asian, Tibetan, Hangul
             QChar::Script_Khmer, QChar::Script_Myanmar, QChar::Script_Thai, QChar::Script_Lao,
             QChar::Script_Tibetan, QChar::Script_Hangul,
             // the universal shaping engine's
             QChar::Script_Balinese, QChar::Script_Batak, QChar::Script_Brahmi, QChar::Script_Buginese,
             QChar::Script_Buhid, QChar::Script_Chakma, QChar::Script_Cham, QChar::Script_DivesAkuru,
             QChar::Script_Dogra, QChar::Script_Duployan, QChar::Script_Grantha, QChar::Script_GunjalaGondi,
             QChar::Script_Hanunoo, QChar::Script_Javanese, QChar::Script_Kaithi, QChar::Script_KayahLi,
             QChar::Script_Kharoshthi, QChar::Script_Khojki, QChar::Script_Khudawadi, QChar::Script_Lepcha,
             QChar::Script_Limbu, QChar::Script_Mahajani, QChar::Script_Makasar, QChar::Script_Marchen,
             QChar::Script_MasaramGondi, QChar::Script_MeeteiMayek, QChar::Script_Modi, QChar::Script_Multani,
             QChar::Script_Nandinagari, QChar::Script_Newa, QChar::Script_NewTaiLue, QChar::Script_Rejang,
             QChar::Script_Saurashtra, QChar::Script_Sharada, QChar::Script_Siddham, QChar::Script_Soyombo,
             QChar::Script_Sundanese, QChar::Script_SylotiNagri, QChar::Script_Tagalog, QChar::Script_Tagbanwa,
             QChar::Script_TaiLe, QChar::Script_TaiTham, QChar::Script_TaiViet, QChar::Script_Takri,
             QChar::Script_Tirhuta, QChar::Script_ZanabazarSquare, QChar::Script_Ahom, QChar::Script_Bhaiksuki,
             QChar::Script_Tangsa, QChar::Script_Wancho, QChar::Script_Elymaic, QChar::Script_OldSogdian,
             QChar::Script_Medefaidrin, QChar::Script_Sogdian, QChar::Script_Toto,
         })
        set.set(size_t(s));
    return set;
}

// Below the Hebrew block every character is of a script drawn as well
// unshaped (Latin, Greek, Cyrillic, Armenian) or a combining mark of them.
constexpr char16_t kFirstMaybeShaped = 0x0590;

} // namespace

bool TextNeedsShaping(QStringView text)
{
    static const std::bitset<QChar::ScriptCount> shaped = MakeShapedScripts();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < kFirstMaybeShaped)
            continue;
        char32_t ucs4 = unit;
        if (QChar::isHighSurrogate(unit) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode()))
            ucs4 = QChar::surrogateToUcs4(unit, text[++i].unicode());
        if (shaped.test(size_t(QChar::script(ucs4))))
            return true;
    }
    return false;
}

QFont ShapingFont(const QFont &font)
{
    QFont shaping = font;
    shaping.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() & ~QFont::PreferNoShaping));
    return shaping;
}

QFont FontForText(const QFont &font, QStringView text)
{
    if (!(font.styleStrategy() & QFont::PreferNoShaping) || !TextNeedsShaping(text))
        return font;
    return ShapingFont(font);
}
