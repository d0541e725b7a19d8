#pragma once

// Plain question text to the HTML that Moodle and QTI items carry, and back:
// special characters escaped, line breaks as <br>; on reading, tags dropped,
// paragraphs and <br> as line breaks, character references decoded.

#include <QString>

// "a < b\nc" -> "a &lt; b<br>c"
QString PlainToHtml(const QString &text);
// Escapes & < > " for HTML text and attribute values.
QString HtmlEscape(const QString &text);
// HTML to plain text. Raw line breaks in the source count as spaces; <br>
// and the ends of blocks (p, div, li, headings, table rows) become "\n".
QString HtmlToPlain(const QString &html);
// Decodes character references (&amp; &#1040; &#x410; and the common named
// ones); unknown references stay as written.
QString DecodeEntities(const QString &text);
