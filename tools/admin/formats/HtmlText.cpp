/*
 * Turns plain text into simple HTML and HTML back into plain text. On the way back HtmlToPlain
 * walks the source once, gathers the text between tags, and makes line breaks out of <br> and
 * block tags. References are decoded piece by piece after the tags have been found, so "&lt;b&gt;"
 * comes out as the text "<b>" instead of being dropped as a tag.
 */
#include "HtmlText.h"

#include <QHash>
#include <QStringList>

namespace {

// Expects the bare name in lower case, as HtmlToPlain cuts it out of the tag.
bool IsBlock(const QString &tag)
{
    static const QStringList blocks = {QStringLiteral("p"),  QStringLiteral("div"), QStringLiteral("li"),
                                       QStringLiteral("ul"), QStringLiteral("ol"),  QStringLiteral("tr"),
                                       QStringLiteral("h1"), QStringLiteral("h2"),  QStringLiteral("h3"),
                                       QStringLiteral("h4"), QStringLiteral("h5"),  QStringLiteral("h6"),
                                       QStringLiteral("table"), QStringLiteral("blockquote"), QStringLiteral("pre")};
    return blocks.contains(tag);
}

// A block's end breaks the line unless the line is already broken; such a
// break at the very end of the text is dropped (`soft` is where it ends).
void EnsureLineBreak(QString &out, qsizetype &soft)
{
    // Called for opening and closing tags alike, yet nested or adjoining blocks give one break:
    // "<div><p>a</p></div><p>b</p>" becomes "a\nb". Nothing is added while the output is still
    // empty.
    if (!out.isEmpty() && !out.endsWith(u'\n')) {
        out += u'\n';
        soft = out.size();
    }
}

} // namespace

QString HtmlEscape(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        default: out += c;
        }
    }
    return out;
}

QString PlainToHtml(const QString &text)
{
    // Escaping has to come first, or the inserted <br> would be escaped as well.
    QString html = HtmlEscape(text);
    html.replace(u'\n', QStringLiteral("<br>"));
    return html;
}

QString DecodeEntities(const QString &text)
{
    static const QHash<QString, QString> named = {
        {QStringLiteral("amp"), QStringLiteral("&")},     {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},      {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},    {QStringLiteral("nbsp"), QString(QChar(0xA0))},
        {QStringLiteral("ndash"), QString(QChar(0x2013))}, {QStringLiteral("mdash"), QString(QChar(0x2014))},
        {QStringLiteral("laquo"), QString(QChar(0xAB))},  {QStringLiteral("raquo"), QString(QChar(0xBB))},
        {QStringLiteral("rsquo"), QString(QChar(0x2019))}, {QStringLiteral("lsquo"), QString(QChar(0x2018))},
        {QStringLiteral("ldquo"), QString(QChar(0x201C))}, {QStringLiteral("rdquo"), QString(QChar(0x201D))},
        {QStringLiteral("hellip"), QString(QChar(0x2026))}, {QStringLiteral("times"), QString(QChar(0xD7))},
        {QStringLiteral("deg"), QString(QChar(0xB0))},    {QStringLiteral("copy"), QString(QChar(0xA9))},
    };
    QString out;
    out.reserve(text.size());
    // The result of a replacement is not scanned again, so "&amp;lt;" gives "&lt;" and not "<".
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'&') {
            out += c;
            continue;
        }
        const qsizetype end = text.indexOf(u';', i + 1);
        // A semicolon further off than this does not belong to the '&', which is then ordinary
        // text.
        if (end < 0 || end - i > 12) {
            out += c;
            continue;
        }
        const QString name = text.mid(i + 1, end - i - 1);
        QString replacement;
        if (name.startsWith(u'#')) {
            bool ok = false;
            // Both "#x410" and "#1040" give code 1040: the first is read as hexadecimal after two
            // characters, the second as decimal after one.
            const uint code = name.size() > 1 && (name[1] == u'x' || name[1] == u'X') ? name.mid(2).toUInt(&ok, 16)
                                                                                     : name.mid(1).toUInt(&ok, 10);
            // Zero, surrogates and codes beyond Unicode's range are no characters; such references
            // stay as written.
            if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
                const char32_t ch = char32_t(code);
                replacement = QString::fromUcs4(&ch, 1);
            }
        } else {
            replacement = named.value(name);
        }
        // Only the '&' is copied and the scan goes on right behind it, so a real reference that
        // starts before the same semicolon is still found: "&x &lt;" gives "&x <".
        if (replacement.isEmpty()) {
            out += c;
            continue;
        }
        out += replacement;
        i = end;
    }
    return out;
}

QString HtmlToPlain(const QString &html)
{
    QString out;
    qsizetype soft = -1;
    QString pending; // text since the last tag, decoded when it ends
    // Raw line breaks and tabs turn into spaces before the references are decoded, so a break
    // written as "&#10;" stays a break. "\r\n" is replaced as a pair to give one space instead of
    // two.
    auto flush = [&] {
        if (pending.isEmpty())
            return;
        QString t = pending;
        if (t.contains(u'\r'))
            t.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\r', u' ');
        t.replace(u'\n', u' ').replace(u'\t', u' ');
        out += t.contains(u'&') ? DecodeEntities(t) : t;
        pending.clear();
    };
    qsizetype i = 0;
    while (i < html.size()) {
        if (html[i] != u'<') {
            // The text up to the next tag, in one piece.
            qsizetype next = html.indexOf(u'<', i);
            if (next < 0)
                next = html.size();
            pending += QStringView(html).mid(i, next - i);
            i = next;
            continue;
        }
        const qsizetype end = html.indexOf(u'>', i + 1);
        // A '<' that no '>' follows opens no tag: the rest is kept as text, so "a < b" survives.
        if (end < 0) {
            pending += html.mid(i);
            break;
        }
        flush();
        const QString inner = html.mid(i + 1, end - i - 1).trimmed();
        i = end + 1;
        if (inner.startsWith(QStringLiteral("!--"))) {
            const qsizetype close = html.indexOf(QStringLiteral("-->"), i - 1);
            i = close < 0 ? html.size() : close + 3;
            continue;
        }
        const bool closing = inner.startsWith(u'/');
        // The tag's name: up to a space or "/".
        qsizetype nameEnd = closing ? 1 : 0;
        // Gives "br" for "br/" and "p" for "/P class"; attributes play no part.
        while (nameEnd < inner.size() && !inner[nameEnd].isSpace() && inner[nameEnd] != u'/')
            ++nameEnd;
        const QString tag = inner.mid(closing ? 1 : 0, nameEnd - (closing ? 1 : 0)).toLower();
        if (tag == QLatin1String("br")) {
            if (!closing) // "</br>" is the end of an XHTML <br/>
                out += u'\n';
        } else if (IsBlock(tag)) {
            EnsureLineBreak(out, soft);
        } else if (!closing && (tag == QLatin1String("script") || tag == QLatin1String("style"))) {
            // The content is code, not text. The scan goes on at the closing tag, which is then
            // dropped like other unknown tags; without one, the rest of the source is left out.
            const qsizetype close = html.indexOf(QStringLiteral("</") + tag, i, Qt::CaseInsensitive);
            i = close < 0 ? html.size() : close;
        }
    }
    flush();
    // Equal only if a block's break was the last thing added. A break from a final <br> is kept.
    if (soft == out.size())
        out.chop(1);
    return out;
}
