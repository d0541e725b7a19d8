// Reading Aiken: the question, its options "A." to "D." and "ANSWER: X",
// one question a paragraph.

#include "AikenFormat.h"

#include "TextLines.h"

#include <QIODevice>
#include <QRegularExpression>

// Gathers text lines and options until an ANSWER line completes the question, then passes it to
// the handler and starts afresh. A malformed question is skipped with the line it began on, and
// reading goes on with the next.
void ReadAiken(QIODevice &in, const QString &where, const ImportHandler &handler)
{
    // Matched against the trimmed line: "B) two" gives the letter B and the text "two".
    static const QRegularExpression optionLine(QStringLiteral("^([A-Z])[.)]\\s?(.*)$"));
    static const QRegularExpression answerLine(QStringLiteral("^ANSWER\\s*:\\s*(\\S*)\\s*$"));
    QStringList textLines;
    QList<QPair<QString, QString>> options; // letter, text
    // start is the line the current question began on; 0 means that none is open.
    int start = 0, lineNumber = 0;
    auto reset = [&] {
        textLines.clear();
        options.clear();
        start = 0;
    };
    TextLines lines(in, where);
    // Reads start when called, so it has to be used before reset() clears it.
    auto place = [&] { return lines.Place(start); };
    QString line;
    while (lines.Next(line)) {
        lineNumber = lines.Number();
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            if (start)
                handler.skip(place(), QStringLiteral("no ANSWER line"));
            reset();
            continue;
        }
        if (!start)
            start = lineNumber;
        const QRegularExpressionMatch am = answerLine.match(trimmed);
        if (am.hasMatch()) {
            const QString letter = am.captured(1);
            int right = -1;
            // The answer is found by letter but kept as a position, so options lettered A, C, D, E
            // with "ANSWER: E" give index 3, the letter Г.
            for (int i = 0; i < options.size(); ++i)
                if (options[i].first == letter)
                    right = i;
            if (options.size() != 4)
                handler.skip(place(), QStringLiteral("%1 options instead of four").arg(options.size()));
            else if (textLines.isEmpty())
                handler.skip(place(), QStringLiteral("no question text"));
            else if (right < 0)
                handler.skip(place(), QStringLiteral("the answer '%1' is not one of the four options").arg(letter));
            else {
                ImportedQuestion q;
                q.place = place();
                // A question spread over several lines becomes one line, joined with spaces.
                q.question.text = textLines.join(u' ');
                for (int i = 0; i < 4; ++i)
                    q.question.options[size_t(i)] = options[i].second;
                q.question.answer = OptionLetters()[size_t(right)];
                handler.take(std::move(q));
            }
            reset();
            continue;
        }
        const QRegularExpressionMatch om = optionLine.match(trimmed);
        // An option needs something before it, so a first line such as "A. Smith wrote" counts as
        // question text.
        if (om.hasMatch() && (!textLines.isEmpty() || !options.isEmpty())) {
            options.append({om.captured(1), om.captured(2).trimmed()});
            continue;
        }
        if (!options.isEmpty()) {
            // Text after the options: the question is not Aiken.
            handler.skip(place(), QStringLiteral("line %1 is neither an option nor the ANSWER line").arg(lineNumber));
            // Skip to the end of this question.
            QString next;
            // Consumes the rest up to a blank or ANSWER line, so that one broken question is
            // reported once and its remains are not read as a new one.
            while (lines.Next(next)) {
                const QString rest = next.trimmed();
                if (rest.isEmpty() || answerLine.match(rest).hasMatch())
                    break;
            }
            reset();
            continue;
        }
        textLines << trimmed;
    }
    // The last question may end with the input, without a blank line to reveal the missing answer.
    if (start)
        handler.skip(place(), QStringLiteral("no ANSWER line"));
}
