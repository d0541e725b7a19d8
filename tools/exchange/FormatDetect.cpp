/*
 * Looks up question formats by name or by content in the table that QuestionFormats returns. Name
 * lookups walk the table in its listed order, while detection asks the recognizers in
 * recognitionOrder and takes the first one that settles the matter.
 */
#include "FormatDetect.h"

#include <algorithm>

QStringList QuestionFormatNames()
{
    QStringList names;
    for (const QuestionFormat *format : QuestionFormats())
        names << QString::fromLatin1(format->name);
    return names;
}

const QuestionFormat *QuestionFormatFromName(const QString &name)
{
    const QString n = name.toLower();
    for (const QuestionFormat *format : QuestionFormats()) {
        if (n == QLatin1String(format->name))
            return format;
        for (const char *alias : format->aliases)
            if (n == QLatin1String(alias))
                return format;
    }
    return nullptr;
}

QString QuestionFormatName(const QuestionFormat *format)
{
    return format ? QString::fromLatin1(format->name) : QString();
}

QString QuestionFormatsTaking(bool QuestionFormat::*takes)
{
    QStringList names;
    for (const QuestionFormat *format : QuestionFormats())
        if (format->*takes)
            names << QString::fromLatin1(format->name);
    return names.join(QStringLiteral(" or "));
}

const QuestionFormat *DetectQuestionFormat(const QByteArray &head)
{
    FileHead file;
    file.bytes = head;
    QByteArray text = head;
    // The text loses the byte-order mark, so patterns tied to the start can match; `bytes` keeps
    // the head as it was read.
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    file.text = QString::fromUtf8(text);
    file.trimmed = file.text.trimmed();

    // A copy is sorted, because the shared table has to keep its listing order. Equal orders stay
    // as listed.
    std::vector<const QuestionFormat *> formats = QuestionFormats();
    std::stable_sort(formats.begin(), formats.end(), [](const QuestionFormat *a, const QuestionFormat *b) {
        return a->recognitionOrder < b->recognitionOrder;
    });
    for (const QuestionFormat *format : formats) {
        switch (format->recognize(file)) {
        case Recognition::This: return format;
        // Unlike NotThis, this answer ends the search, and later formats are not asked.
        case Recognition::NoFormat: return nullptr;
        case Recognition::NotThis: break;
        }
    }
    return nullptr;
}
