/*
 * Holds the rules about answers and text that the format readers and writers share. An answer is
 * stored as one of four capital Cyrillic letters, and its index from 0 to 3 links it to the
 * options and to the Latin letters. The functions that look for problems return an empty string
 * when there is none.
 */
#include "Question.h"

const std::array<QString, 4> &OptionLetters()
{
    static const std::array<QString, 4> letters = {QStringLiteral("А"), QStringLiteral("Б"), QStringLiteral("В"),
                                                   QStringLiteral("Г")};
    return letters;
}

const std::array<QString, 4> &LatinLetters()
{
    static const std::array<QString, 4> letters = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                                                   QStringLiteral("D")};
    return letters;
}

// The match is exact: spaces, lower case and Latin look-alikes give -1. AnswerProblem explains
// which it was.
int AnswerIndex(const QString &answer)
{
    const auto &letters = OptionLetters();
    for (int i = 0; i < 4; ++i)
        if (answer == letters[size_t(i)])
            return i;
    return -1;
}

QString AnswerProblem(const QString &answer)
{
    if (AnswerIndex(answer) >= 0)
        return QString();
    if (answer.isEmpty())
        return QStringLiteral("the answer is empty");
    // Letters that look like the Cyrillic ones but are Latin (or lower case).
    static const QString lookAlikes[] = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("a"),
                                         QStringLiteral("b"), QStringLiteral("а"), QStringLiteral("б"),
                                         QStringLiteral("в"), QStringLiteral("г")};
    const QString trimmed = answer.trimmed();
    // The code point is shown because the letters look alike on screen: a Latin "B" is reported as
    // U+0042, a Cyrillic one would be U+0412.
    for (const QString &l : lookAlikes)
        if (trimmed == l)
            return QStringLiteral("the answer '%1' (U+%2) is not one of А Б В Г").arg(answer).arg(
                QString::number(answer.trimmed().at(0).unicode(), 16).toUpper().rightJustified(4, u'0'));
    // The untrimmed answer has already failed, so a match now means that only the spaces were
    // wrong.
    if (AnswerIndex(trimmed) >= 0)
        return QStringLiteral("the answer '%1' has spaces around the letter").arg(answer);
    return QStringLiteral("the answer '%1' is not one of А Б В Г").arg(answer);
}

// Names the first option that is empty or just white space.
QString EmptyOptionProblem(const Question &question)
{
    for (size_t i = 0; i < 4; ++i)
        if (question.options[i].trimmed().isEmpty())
            return QStringLiteral("option %1 is empty").arg(OptionLetters()[i]);
    return QString();
}

QString NormalizeLineBreaks(QString text)
{
    if (!text.contains(u'\r'))
        return text;
    // Pairs go first; otherwise the CR of each CR LF would become a line break of its own and
    // double it.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}
