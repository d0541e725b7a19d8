#include "HtmlText.h"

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

bool HtmlCollapsesSpaces(const QString &text)
{
    // A space next to a space, a line break or an end; any tab.
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\t')
            return true;
        if (c == u' ' && (i == 0 || i == n - 1 || text[i - 1] == u' ' || text[i - 1] == u'\n' || text[i + 1] == u'\n'))
            return true;
    }
    return false;
}

QString PlainToHtml(const QString &text)
{
    QString html = HtmlEscape(text);
    html.replace(u'\n', QStringLiteral("<br>"));
    // HTML shows a run of spaces as one, and none at a line's ends: a text
    // that has such spaces keeps them by its style.
    if (HtmlCollapsesSpaces(text))
        html = QStringLiteral("<span style=\"white-space: pre-wrap\">") + html + QStringLiteral("</span>");
    return html;
}
