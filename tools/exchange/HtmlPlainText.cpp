/*
 * Turns HTML into plain text by letting libxml2 build a tree and walking it once, depth first,
 * while appending to one string. White space that collapses is not written when met: it sets a
 * flag, and the next text settles whether a space is due. Line breaks clear that flag, and the
 * place of the latest block break is remembered so that Finish can take it back. The same walk
 * fills the caller's record of pictures and lost formatting. Input without markup skips the parser
 * but uses the same writer.
 */
#include "HtmlPlainText.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <QByteArray>

#include <cstring>
#include <mutex>

namespace {

bool NameIs(const xmlNode *node, const char *name)
{
    return node->name && std::strcmp(reinterpret_cast<const char *>(node->name), name) == 0;
}

bool NameIn(const xmlNode *node, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        if (NameIs(node, name))
            return true;
    return false;
}

QString Attribute(const xmlNode *node, const char *name)
{
    xmlChar *value = xmlGetProp(node, reinterpret_cast<const xmlChar *>(name));
    if (!value)
        return QString();
    // xmlGetProp returns a copy that the caller owns, so the text is converted before that copy is
    // freed.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(value));
    xmlFree(value);
    return text;
}

// Table cells are not among these: Element puts a space before them, so a row stays on one line.
bool IsBlock(const xmlNode *node)
{
    return NameIn(node, {"p", "div", "li", "ul", "ol", "dl", "dt", "dd", "tr", "table", "thead", "tbody", "tfoot",
                         "caption", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "pre", "hr", "address",
                         "section", "article", "aside", "header", "footer", "nav", "main", "figure", "figcaption",
                         "form", "fieldset", "center"});
}

// Elements whose look the plain text loses.
bool IsFormatting(const xmlNode *node)
{
    return NameIn(node, {"b", "strong", "i", "em", "u", "s", "strike", "del", "ins", "sub", "sup", "font", "mark",
                         "small", "big", "code", "tt", "kbd", "samp", "var", "a", "q", "cite", "abbr", "table",
                         "ul", "ol", "dl", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "blockquote", "hr", "center",
                         "math", "svg"});
}

bool KeepsWhiteSpace(const xmlNode *node)
{
    if (NameIs(node, "pre") || NameIs(node, "textarea"))
        return true;
    // In lower case and without spaces, "White-Space: Pre-Wrap" becomes "white-space:pre-wrap",
    // which the prefix "white-space:pre" matches.
    const QString style = Attribute(node, "style").toLower().remove(u' ');
    return style.contains(QLatin1String("white-space:pre")) || style.contains(QLatin1String("white-space:break-spaces"));
}

class PlainWriter
{
public:
    explicit PlainWriter(HtmlLeftOut &leftOut) : m_leftOut(leftOut) {}

    void Walk(const xmlNode *node, bool keepSpace)
    {
        for (; node; node = node->next) {
            switch (node->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                Text(QString::fromUtf8(reinterpret_cast<const char *>(node->content)), keepSpace);
                break;
            case XML_ELEMENT_NODE: Element(node, keepSpace); break;
            default: break; // comments, processing instructions
            }
        }
    }

    void Text(const QString &text, bool keepSpace = false)
    {
        if (keepSpace) {
            QString t = text;
            // The pair goes first, or "\r\n" would end up as two line breaks.
            t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
            Put(t);
            return;
        }
        qsizetype start = 0;
        // Runs one step past the last character so that a word at the very end is put out too.
        // That step adds no space, so "a" followed by a bold "b" gives "ab".
        for (qsizetype i = 0; i <= text.size(); ++i) {
            const bool end = i == text.size();
            const QChar c = end ? QChar() : text[i];
            if (end || c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f') {
                if (i > start)
                    Put(QStringView(text).mid(start, i - start));
                if (!end)
                    Space();
                start = i + 1;
            }
        }
    }

    QString Finish()
    {
        // Nothing was written after the latest soft break, so its line break is the last
        // character: paragraphs "a" and "b" give "a\nb\n" with m_soft at 4, and "a\nb" is
        // returned.
        if (m_soft == m_out.size())
            m_out.chop(1);
        return m_out;
    }

private:
    void Element(const xmlNode *node, bool keepSpace)
    {
        if (NameIn(node, {"script", "style", "head", "title", "template", "noscript"}))
            return;
        // A span that keeps white space, such as the one PlainToHtml writes, is not counted as
        // lost: its effect shows in the text.
        if (IsFormatting(node) || (NameIs(node, "span") && node->properties && !KeepsWhiteSpace(node)))
            m_leftOut.formatting = true;
        if (NameIs(node, "br")) {
            Break();
            return;
        }
        if (NameIs(node, "img")) {
            m_leftOut.pictures << Attribute(node, "src");
            return;
        }
        const bool block = IsBlock(node);
        if (block)
            SoftBreak();
        else if (NameIs(node, "td") || NameIs(node, "th"))
            Space();
        Walk(node->children, keepSpace || KeepsWhiteSpace(node));
        if (block)
            SoftBreak();
    }

    // Text: after a space that white space left, unless a line starts here.
    void Put(QStringView text)
    {
        if (text.isEmpty())
            return;
        if (m_space && !m_out.isEmpty() && !m_out.endsWith(u'\n'))
            m_out += u' ';
        m_space = false;
        m_out += text;
    }

    // White space between words shows as one space; none at a line's ends.
    void Space() { m_space = true; }

    // <br>: a line break, kept even at the end.
    void Break()
    {
        m_space = false;
        m_out += u'\n';
    }

    // A block's start or end breaks the line unless it is already broken;
    // such a break at the very end of the text is dropped.
    void SoftBreak()
    {
        m_space = false;
        if (!m_out.isEmpty() && !m_out.endsWith(u'\n')) {
            m_out += u'\n';
            m_soft = m_out.size();
        }
    }

    HtmlLeftOut &m_leftOut;
    QString m_out;
    // Length of m_out just after the latest soft break; -1, which no length equals, before the
    // first.
    qsizetype m_soft = -1;
    bool m_space = false; // white space seen since the last text
};

} // namespace

QString HtmlToPlain(const QString &html, HtmlLeftOut *leftOut)
{
    static std::once_flag init;
    // libxml2's global set-up runs once, before the first parse here, even when several threads
    // call at the same time.
    std::call_once(init, [] { xmlInitParser(); });
    HtmlLeftOut ignored;
    HtmlLeftOut &left = leftOut ? *leftOut : ignored;
    // Cleared before the early returns, so that nothing from an earlier call stays in the caller's
    // struct.
    left = HtmlLeftOut();
    if (html.isEmpty())
        return QString();
    if (!html.contains(u'<') && !html.contains(u'&')) {
        // No markup and no reference: only the white space to collapse.
        PlainWriter writer(left);
        writer.Text(html);
        return writer.Finish();
    }
    // Read as the body of a document: a fragment's white space and text at
    // its top are then kept as a browser keeps them.
    const QByteArray utf8 = "<html><body>" + html.toUtf8() + "</body></html>";
    htmlDocPtr doc = htmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8",
                                    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_COMPACT);
    if (!doc)
        return QString();
    PlainWriter writer(left);
    writer.Walk(doc->children, false);
    // The writer holds its own copy of the text, so the tree can go before Finish.
    xmlFreeDoc(doc);
    return writer.Finish();
}
