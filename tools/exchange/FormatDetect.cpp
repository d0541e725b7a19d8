#include "FormatDetect.h"

#include <QRegularExpression>

QStringList QuestionFormatNames()
{
    return {QStringLiteral("moodle"), QStringLiteral("gift"), QStringLiteral("aiken"), QStringLiteral("qti"),
            QStringLiteral("csv")};
}

QuestionFormat QuestionFormatFromName(const QString &name)
{
    const QString n = name.toLower();
    if (n == u"moodle" || n == u"moodlexml" || n == u"xml")
        return QuestionFormat::Moodle;
    if (n == u"gift")
        return QuestionFormat::Gift;
    if (n == u"aiken")
        return QuestionFormat::Aiken;
    if (n == u"qti")
        return QuestionFormat::Qti;
    if (n == u"csv")
        return QuestionFormat::Csv;
    return QuestionFormat::None;
}

QString QuestionFormatName(QuestionFormat format)
{
    switch (format) {
    case QuestionFormat::Moodle: return QStringLiteral("moodle");
    case QuestionFormat::Gift: return QStringLiteral("gift");
    case QuestionFormat::Aiken: return QStringLiteral("aiken");
    case QuestionFormat::Qti: return QStringLiteral("qti");
    case QuestionFormat::Csv: return QStringLiteral("csv");
    case QuestionFormat::None: break;
    }
    return QString();
}

QuestionFormat DetectQuestionFormat(const QByteArray &head)
{
    if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06"))
        return QuestionFormat::Qti;
    QByteArray bytes = head;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QString text = QString::fromUtf8(bytes);
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(u'<')) {
        static const QRegularExpression quiz(QStringLiteral("<quiz[\\s>/]"));
        return quiz.match(text).hasMatch() ? QuestionFormat::Moodle : QuestionFormat::None;
    }
    static const QRegularExpression answer(QStringLiteral("(^|\\n)\\s*ANSWER\\s*:\\s*[A-Z]\\s*(\\r?\\n|$)"));
    static const QRegularExpression option(QStringLiteral("(^|\\n)\\s*[A-Z][.)]\\s"));
    if (answer.match(text).hasMatch() && option.match(text).hasMatch())
        return QuestionFormat::Aiken;
    static const QRegularExpression title(QStringLiteral("(^|\\n)\\s*::"));
    static const QRegularExpression answers(QStringLiteral("\\{[^{}]*[=~][^{}]*\\}"));
    if (title.match(text).hasMatch() || answers.match(text).hasMatch())
        return QuestionFormat::Gift;
    const QString firstLine = trimmed.section(u'\n', 0, 0);
    if (firstLine.count(u',') >= 5 || firstLine.count(u';') >= 5 || firstLine.count(u'\t') >= 5)
        return QuestionFormat::Csv;
    return QuestionFormat::None;
}
