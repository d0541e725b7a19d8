// The layer's error raising: the description trimmed, or the system's text
// for the code.

#include "DbError.h"

namespace {

// Normalises an error description and throws it with its code, falling back on a fixed text for
// known codes and then on the code in hexadecimal.
QString SystemText(qint32 code)
{
    switch (quint32(code)) {
    case 0x80004005u:
        return QStringLiteral("Unspecified error");
    case 0x80004004u:
        return QStringLiteral("Operation aborted");
    case 0x8007000Eu:
        return QStringLiteral("Not enough memory resources are available to complete this operation");
    case 0x80040E4Eu:
        return QStringLiteral("Operation cancelled");
    default:
        return QString();
    }
}

} // namespace

void DbRaise(qint32 code, const QString &description)
{
    QString text = description;
    while (!text.isEmpty()) {
        const QChar c = text.back();
        // Strips one character per pass, so mixed endings go too: "Disk full. " followed by a line
        // break becomes "Disk full".
        if (c == u'.' || c == u' ' || c.unicode() < 32 || c.category() == QChar::Other_Control)
            text.chop(1);
        else
            break;
    }
    if (text.isEmpty())
        text = SystemText(code);
    // For 0x80040E37, which SystemText doesn't list, this gives "OLE error 80040e37".
    if (text.isEmpty())
        text = QString::asprintf("OLE error %.8x", quint32(code));
    throw EOleException(text, code);
}
