#pragma once

// The question model that export, import and print share: one
// single-answer question with its four options "А" "Б" "В" "Г", the answer
// naming the right one, and an optional picture; the interfaces every
// question format (Moodle XML, GIFT, Aiken, QTI, CSV) implements.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

struct Question
{
    qint64 number = 0;              // the bank's "#"; 0 when unknown
    QString text;                   // line breaks as "\n"
    std::array<QString, 4> options; // "А" "Б" "В" "Г"
    QString answer;                 // as stored: one of "А" "Б" "В" "Г" when sound
};

// The option letters as the bank names them, and the Latin ones of formats
// that take only those (В is C).
const std::array<QString, 4> &OptionLetters();
const std::array<QString, 4> &LatinLetters();

// The index 0..3 of the right option, or -1 when the answer is not one of
// "А" "Б" "В" "Г" exactly.
int AnswerIndex(const QString &answer);
// Why the answer cannot name an option: a Latin look-alike, an empty
// answer, anything else; empty when it is sound.
QString AnswerProblem(const QString &answer);

// "option В is empty" for the first option that is empty or only white
// space (learning platforms drop such answers); empty when none is.
QString EmptyOptionProblem(const Question &question);

// Whether XML 1.0 can hold the character at text[i] (a pair of surrogates
// counts as one character): not control characters other than tab and
// line breaks, lone surrogates, U+FFFE and U+FFFF. The platforms show no
// other characters either (their texts are HTML).
bool XmlCanHold(QStringView text, qsizetype i);
// "characters the learning platforms cannot show (U+000B) are left out"
// when a text of the question holds one (the first named), empty
// otherwise; and the question without them.
QString UnfitCharactersProblem(const Question &question);
Question WithoutUnfitCharacters(const Question &question);

// Text with "\r\n" and "\r" as "\n".
QString NormalizeLineBreaks(QString text);

// A format's refusal of its input (or of a write): the message names the
// place ("line 12", "question 3", "q7.xml"). Nothing of a broken file is
// imported.
struct FormatError
{
    QString message;
};

// What became of one question on export.
struct WriteOutcome
{
    enum Kind { Written, WrittenWithoutPicture, Skipped } kind = Written;
    QString reason; // for the latter two; for Written what was left out, if anything
};

// A format's writer: questions one by one, the picture as PNG bytes
// (empty: none), then Finish. Writers stream; a question is not held after
// Write returns.
class QuestionWriter
{
public:
    virtual ~QuestionWriter() = default;
    virtual WriteOutcome Write(const Question &question, const QByteArray &png) = 0;
    // Completes the output; throws FormatError.
    virtual void Finish() = 0;
};

// The largest picture an import reads (a file, a base64 <file>, a package's
// entry); anything larger is refused.
inline constexpr qint64 kLargestImportedPictureBytes = qint64(256) << 20;

// One question read from a file: the picture as the image file bytes found
// there (PNG, JPEG, GIF, BMP; empty: none) and its place in the file.
struct ImportedQuestion
{
    Question question;
    QByteArray picture;
    QString place;
    // What the file gives the question that the bank has no place for, each
    // named ("the general feedback", "the pictures of option Б", ...): the
    // question is taken without it, and the import lists it.
    QStringList leftOut;
    // The work a reader may leave for later (HTML to plain text, decoding
    // the picture's base64, wording the place): run once, on any thread, it
    // fills the fields above. Left only to a handler that finishes
    // questions itself; empty when the reader left no work.
    std::function<void(ImportedQuestion &)> finish;
    // About how many bytes of input `finish` holds, for bounding what is in
    // flight.
    qsizetype pendingBytes = 0;
};

// A reader hands every question it can take to `take` and every one it
// cannot to `skip` with its place and the reason; a broken file throws
// FormatError.
struct ImportHandler
{
    std::function<void(ImportedQuestion &&)> take;
    std::function<void(const QString &place, const QString &reason)> skip;
    // True when `take` runs a question's `finish` itself (off the reading
    // thread); otherwise every question arrives whole.
    bool finishesQuestions = false;

    // Hands `q` to `take`, its `finish` run first unless `take` runs it.
    void Take(ImportedQuestion &&q) const;
};
