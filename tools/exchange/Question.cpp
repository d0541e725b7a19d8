/*
 * Checks and repairs the texts of a question shared by the exchange formats, and passes imported
 * questions on. The problem functions return a message for the first fault they meet, or an empty
 * string when there is none, so a caller can test the result and show it. AnswerProblem builds on
 * AnswerIndex, and both the report on unfit characters and their removal rest on XmlCanHold, so
 * the two agree on what is dropped.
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

int AnswerIndex(const QString &answer)
{
    // The match is exact: "А " with a space or a Latin "A" gives -1, while "В" gives 2.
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
    // Trimmed for the comparison only, so " a " is reported as a look-alike with its code, U+0061,
    // while the message still quotes the answer as stored.
    const QString trimmed = answer.trimmed();
    for (const QString &l : lookAlikes)
        if (trimmed == l)
            return QStringLiteral("the answer '%1' (U+%2) is not one of А Б В Г").arg(answer).arg(
                QString::number(answer.trimmed().at(0).unicode(), 16).toUpper().rightJustified(4, u'0'));
    // Reached only after the exact match failed, so a letter that matches now differed by its
    // surrounding white space alone.
    if (AnswerIndex(trimmed) >= 0)
        return QStringLiteral("the answer '%1' has spaces around the letter").arg(answer);
    return QStringLiteral("the answer '%1' is not one of А Б В Г").arg(answer);
}

QString EmptyOptionProblem(const Question &question)
{
    for (size_t i = 0; i < 4; ++i)
        if (question.options[i].trimmed().isEmpty())
            return QStringLiteral("option %1 is empty").arg(OptionLetters()[i]);
    return QString();
}

bool XmlCanHold(QStringView text, qsizetype i)
{
    const char16_t u = text[i].unicode();
    if (u == '\t' || u == '\n' || u == '\r')
        return true;
    if (u < 0x20 || u == 0xFFFE || u == 0xFFFF)
        return false;
    // Each half of a pair is judged by its neighbour, so both halves pass or a lone one fails; a
    // high surrogate at the end of the text is refused.
    if (QChar::isHighSurrogate(u))
        return i + 1 < text.size() && text[i + 1].isLowSurrogate();
    if (QChar::isLowSurrogate(u))
        return i > 0 && text[i - 1].isHighSurrogate();
    return true;
}

namespace {

template <typename Each>
void ForEachText(const Question &q, Each each)
{
    each(q.text);
    for (const QString &o : q.options)
        each(o);
}

QString WithoutUnfit(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // Tests against the source text, not `out`, so both halves of a surrogate pair see each other
    // and are kept together.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (XmlCanHold(text, i))
            out += text[i];
    return out;
}

} // namespace

QString UnfitCharactersProblem(const Question &question)
{
    QString problem;
    ForEachText(question, [&problem](const QString &text) {
        const char16_t *u = reinterpret_cast<const char16_t *>(text.constData());
        // Stops at the first unfit character, and a problem found in one text keeps the later
        // texts from replacing it.
        for (qsizetype i = 0; i < text.size() && problem.isEmpty(); ++i)
            if ((u[i] < 0x20 || u[i] >= 0xD800) && !XmlCanHold(text, i))
                problem = QStringLiteral("characters the learning platforms cannot show (U+%1) are left out")
                              .arg(QString::number(text[i].unicode(), 16).toUpper().rightJustified(4, u'0'));
    });
    return problem;
}

Question WithoutUnfitCharacters(const Question &question)
{
    Question q = question;
    q.text = WithoutUnfit(q.text);
    for (QString &o : q.options)
        o = WithoutUnfit(o);
    return q;
}

QString NormalizeLineBreaks(QString text)
{
    if (!text.contains(u'\r'))
        return text;
    // Pairs go first; otherwise "a\r\nb" would become "a\n\nb", with one break turned into two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

void ImportHandler::Take(ImportedQuestion &&q) const
{
    if (!finishesQuestions && q.finish) {
        // Moved out and cleared before it runs, so `take` receives a question with no work left
        // and no pending bytes, and the work cannot run twice.
        const auto finish = std::move(q.finish);
        q.finish = nullptr;
        q.pendingBytes = 0;
        finish(q);
    }
    take(std::move(q));
}
