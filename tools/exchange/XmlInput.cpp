/*
 * Pulls tokens from an XML stream and turns unacceptable ones into a FormatError with the place.
 * ElementText and SkipElement read through NextToken, so its refusals hold inside nested and
 * skipped content too.
 */
#include "XmlInput.h"

QString XmlPlace(const QString &where, qint64 line)
{
    return QStringLiteral("%1line %2").arg(where.isEmpty() ? QString() : where + u' ').arg(line);
}

QString XmlPlace(const QXmlStreamReader &xml, const QString &where)
{
    return XmlPlace(where, xml.lineNumber());
}

QXmlStreamReader::TokenType NextToken(QXmlStreamReader &xml, const QString &where)
{
    const QXmlStreamReader::TokenType t = xml.readNext();
    if (t == QXmlStreamReader::DTD)
        throw FormatError{QStringLiteral("%1: a document type declaration (<!DOCTYPE>) is not accepted; "
                                         "entities in it are neither expanded nor fetched")
                              .arg(XmlPlace(xml, where))};
    // Predefined entities such as amp and lt arrive as Characters and do not come here.
    if (t == QXmlStreamReader::EntityReference)
        throw FormatError{QStringLiteral("%1: the entity '&%2;' is not known").arg(XmlPlace(xml, where), xml.name())};
    if (t == QXmlStreamReader::Invalid)
        throw FormatError{QStringLiteral("%1: not well-formed XML: %2").arg(XmlPlace(xml, where), xml.errorString())};
    return t;
}

QString ElementText(QXmlStreamReader &xml, const QString &where)
{
    Q_ASSERT(xml.isStartElement());
    QString text;
    // Counts open elements, the current one included. With x, a child holding y, then z, depth
    // goes 1, 2, 1, 0 and the text is "xyz".
    int depth = 1;
    while (depth > 0) {
        switch (NextToken(xml, where)) {
        case QXmlStreamReader::StartElement: ++depth; break;
        case QXmlStreamReader::EndElement: --depth; break;
        case QXmlStreamReader::Characters: text += xml.text(); break;
        case QXmlStreamReader::EndDocument:
            throw FormatError{QStringLiteral("%1: the document ends inside an element").arg(XmlPlace(xml, where))};
        default: break;
        }
    }
    return text;
}

// The reader must stand on a start element, as for ElementText, and ends on its end element.
void SkipElement(QXmlStreamReader &xml, const QString &where)
{
    (void)ElementText(xml, where);
}
