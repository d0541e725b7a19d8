#pragma once

// Reading XML that comes from outside: one QXmlStreamReader setup for the
// Moodle and QTI readers. A document type declaration is refused outright,
// so no entity is ever declared, expanded or fetched (no XXE, no entity
// bombs); errors name the line.

#include "Question.h"

#include <QXmlStreamReader>

// The next token; throws FormatError "<where> line N: ..." on a DTD or on
// XML that is not well-formed.
QXmlStreamReader::TokenType NextToken(QXmlStreamReader &xml, const QString &where);
// The text content of the current element (which must be a start
// element), its child elements' text included; the reader ends on its end.
QString ElementText(QXmlStreamReader &xml, const QString &where);
// Skips the rest of the current element.
void SkipElement(QXmlStreamReader &xml, const QString &where);
// "<where> line N", N the reader's line or the one given.
QString XmlPlace(const QXmlStreamReader &xml, const QString &where);
QString XmlPlace(const QString &where, qint64 line);
