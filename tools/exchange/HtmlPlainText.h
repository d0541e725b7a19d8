#pragma once

// HTML from outside (Moodle XML texts, QTI item bodies, GIFT's [html]) as
// the plain text the bank holds, read by libxml2's HTML parser: tags,
// comments, scripts and styles dropped, character references decoded,
// white space collapsed as a browser shows it (kept inside <pre> and
// elements styled "white-space: pre", "pre-wrap" or "break-spaces"), and
// line breaks for <br> and at the ends of blocks (p, div, li, headings,
// table rows and the like). What the plain text cannot carry is told.

#include <QString>
#include <QStringList>

struct HtmlLeftOut
{
    QStringList pictures; // the src of each <img>, in order
    bool formatting = false; // bold, italics, links, lists, tables, styles and the like
};

// Thread-safe; `leftOut`, when given, is filled in.
QString HtmlToPlain(const QString &html, HtmlLeftOut *leftOut = nullptr);
