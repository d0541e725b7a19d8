#pragma once

// Plain question text to the HTML that Moodle and QTI items carry: special
// characters escaped, line breaks as <br>, and spaces that HTML would
// collapse kept by the text's style. HtmlPlainText.h reads it back.

#include <QString>

// "a < b\nc" -> "a &lt; b<br>c"
QString PlainToHtml(const QString &text);
// Whether HTML would show the text's spaces otherwise than written: a run
// of them, one at a line's ends, a tab. PlainToHtml keeps those by the
// style "white-space: pre-wrap" on a span around the text.
bool HtmlCollapsesSpaces(const QString &text);
// Escapes & < > " for HTML text and attribute values.
QString HtmlEscape(const QString &text);
