// The text editor's text between its field's stored form and its document.

#include "DBMemoText.h"

bool IsDocumentBreak(QChar ch)
{
    return ch == QChar::ParagraphSeparator || ch == QChar::LineSeparator || ch == u'\n' || ch == u'\r';
}

QString StoredToEditor(const QString &stored)
{
    // Most texts have no line break: they are shown as they are, not copied.
    if (!stored.contains(u'\r'))
        return stored;
    QString text;
    text.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const QChar ch = stored.at(i);
        if (ch == u'\r') {
            if (i + 1 < stored.size() && stored.at(i + 1) == u'\n')
                ++i;
            text += u'\n';
        } else {
            text += ch;
        }
    }
    return text;
}

QString EditorToStored(const QString &raw)
{
    QString text;
    text.reserve(raw.size() + raw.size() / 16);
    for (const QChar ch : raw) {
        if (IsDocumentBreak(ch))
            text += QStringLiteral("\r\n");
        else
            text += ch;
    }
    return text;
}

qsizetype StoredLength(const QString &raw)
{
    qsizetype n = raw.size();
    for (const QChar ch : raw)
        if (IsDocumentBreak(ch))
            ++n;
    return n;
}

QString FitToRoom(const QString &raw, qsizetype room)
{
    qsizetype used = 0;
    qsizetype i = 0;
    for (; i < raw.size(); ++i) {
        const qsizetype w = IsDocumentBreak(raw.at(i)) ? 2 : 1;
        if (used + w > room)
            break;
        used += w;
    }
    // Keep a surrogate pair whole.
    if (i > 0 && i < raw.size() && raw.at(i - 1).isHighSurrogate())
        --i;
    return raw.left(i);
}
