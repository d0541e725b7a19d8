// Reading CSV as spreadsheets save it: records of fields separated by ',',
// ';' or tabs, told from the first line; pictures from files beside it.

#include "CsvFormat.h"

#include "TextLines.h"

#include "base/Exception.h"
#include "store/picture/PictureFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

namespace {

// The order matters: it is the column order of a file without a header, A + i reaches the option
// columns, and the loops from Text to Answer cover exactly the six columns a question cannot do
// without.
enum Column { Number, Text, A, B, C, D, Answer, Picture, ColumnCount };

// Maps a header name to its Column, ignoring case and outer spaces, or gives -1 for an unknown
// name.
int ColumnOf(const QString &name)
{
    const QString n = name.trimmed().toLower();
    if (n == u"#" || n == u"number" || n == u"номер")
        return Number;
    if (n == u"запитання" || n == u"question" || n == u"питання" || n == u"text")
        return Text;
    // Cyrillic and Latin letters that look alike are different characters here: Cyrillic "в" is
    // the third option, Latin "b" the second.
    const QStringList cyr = {QStringLiteral("а"), QStringLiteral("б"), QStringLiteral("в"), QStringLiteral("г")};
    const QStringList lat = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    for (int i = 0; i < 4; ++i)
        if (n == cyr[i] || n == lat[i])
            return A + i;
    if (n == u"відповідь" || n == u"answer")
        return Answer;
    if (n == u"малюнок" || n == u"picture" || n == u"image")
        return Picture;
    return -1;
}

// Splits the input into records, one at a time, within a bounded buffer.
class RecordReader
{
public:
    RecordReader(QIODevice &in, const QString &where, qint64 limit) : m_in(in), m_where(where), m_limit(limit) {}

    // The next record's fields; false at the end of the input.
    bool Next(QStringList &fields, int &line)
    {
        fields.clear();
        // Taken before any byte is read, so a record whose quoted fields span several lines is
        // reported by its first line.
        line = m_line;
        QByteArray field;
        // `any` tells a last record without a line break from the end of the input: after a final
        // line break no byte follows, and no extra empty record comes out.
        bool quoted = false, inQuotes = false, any = false, afterQuote = false;
        qint64 recordBytes = 0;
        // The field is gathered as bytes and decoded whole, so a UTF-8 character cut in two by the
        // end of a buffer is complete again here.
        auto endField = [&] {
            QString text;
            const QString problem = DecodeText(field, text);
            if (!problem.isEmpty())
                throw FormatError{QStringLiteral("%1: %2").arg(Place(m_line), problem)};
            fields << text;
            field.clear();
            quoted = afterQuote = false;
        };
        while (true) {
            char c;
            if (!Get(c)) {
                if (inQuotes)
                    throw FormatError{QStringLiteral("%1: a quoted field is never closed").arg(Place(line))};
                if (!any)
                    return false;
                endField();
                return true;
            }
            any = true;
            // Checked before the byte is stored, so a quote that is never closed cannot gather a
            // whole large file in memory. The default limit of 16 << 20 bytes shows as 16 MiB in
            // the message.
            if (++recordBytes > m_limit)
                throw FormatError{QStringLiteral("%1: a record longer than %2 MiB; the file is not imported")
                                      .arg(Place(line))
                                      .arg(m_limit >> 20)};
            if (inQuotes) {
                if (c == '"') {
                    char next;
                    // A doubled quote stands for one quote: "a""b" gives a"b. Peek refills the
                    // buffer when needed, so the pair is also recognized across two chunks.
                    if (Peek(next) && next == '"') {
                        Get(next);
                        field += '"';
                    } else {
                        inQuotes = false;
                        afterQuote = true;
                    }
                } else {
                    // A line break inside quotes belongs to the field, but it still has to be
                    // counted or later messages would name the wrong line.
                    if (c == '\n')
                        ++m_line;
                    field += c;
                }
                continue;
            }
            if (c == m_separator) {
                endField();
                continue;
            }
            // A record ends at \n, \r or \r\n. The \n after a \r is consumed here; left in place,
            // it would come back as an empty record.
            if (c == '\r' || c == '\n') {
                if (c == '\r') {
                    char next;
                    if (Peek(next) && next == '\n')
                        Get(next);
                }
                ++m_line;
                endField();
                return true;
            }
            // A quote opens a quoted field only as its first character. In 5" pipe it comes later
            // and is kept as ordinary text.
            if (c == '"' && field.isEmpty() && !quoted) {
                quoted = inQuotes = true;
                continue;
            }
            if (afterQuote)
                throw FormatError{QStringLiteral("%1: text after a closing quote").arg(Place(m_line))};
            field += c;
        }
    }

    // The separator, told from the header line; ',' until the input is read.
    char Separator() const { return m_separator; }

    QString Place(int line) const
    {
        return QStringLiteral("%1line %2").arg(m_where.isEmpty() ? QString() : m_where + u' ').arg(line);
    }

private:
    // Makes sure an unread byte is available, false at the end of the input. The buffer is
    // replaced only once it is used up, so one chunk of at most 64 KiB is held at a time.
    bool Fill()
    {
        if (m_pos < m_buffer.size())
            return true;
        m_buffer = m_in.read(64 << 10);
        m_pos = 0;
        if (m_first) {
            m_first = false;
            // The mark is skipped before the separator is looked for; otherwise a "sep=" line
            // behind it would not be recognized.
            if (m_buffer.startsWith("\xEF\xBB\xBF"))
                m_pos = 3;
            StartWithSeparator();
        }
        return m_pos < m_buffer.size();
    }
    bool Get(char &c)
    {
        if (!Fill())
            return false;
        c = m_buffer[m_pos++];
        return true;
    }
    bool Peek(char &c)
    {
        if (!Fill())
            return false;
        c = m_buffer[m_pos];
        return true;
    }

    // The separator is the one of ',' ';' and tab that occurs most often
    // outside quotes on the first line (a comma when none does), as
    // spreadsheets write it for their locale's list separator; a first line
    // "sep=X", which some of them write, names it and is skipped.
    void StartWithSeparator()
    {
        // This looks ahead in the first chunk without consuming it: unless a "sep=" line is
        // skipped, m_pos stays put and Next reads the same line again as a record.
        const QByteArrayView rest = QByteArrayView(m_buffer).sliced(m_pos);
        const QByteArrayView sep("sep=");
        if (rest.startsWith(sep) && rest.size() > sep.size()) {
            const char named = rest[sep.size()];
            const QByteArrayView after = rest.sliced(sep.size() + 1);
            if ((named == ',' || named == ';' || named == '\t') && (after.startsWith("\r") || after.startsWith("\n"))) {
                m_separator = named;
                // For "sep=;" and \r\n this skips 4 + 1 + 2 = 7 bytes. Counting the line keeps the
                // numbers in messages equal to those in the file.
                m_pos += sep.size() + 1 + (after.startsWith("\r\n") ? 2 : 1);
                ++m_line;
                return;
            }
        }
        int commas = 0, semicolons = 0, tabs = 0;
        bool quoted = false;
        for (const char c : rest) {
            // A doubled quote flips the state twice and so leaves it as it was.
            if (c == '"')
                quoted = !quoted;
            else if (quoted)
                continue;
            else if (c == '\n' || c == '\r')
                break;
            else if (c == ',')
                ++commas;
            else if (c == ';')
                ++semicolons;
            else if (c == '\t')
                ++tabs;
        }
        // A comma wins a tie with either of the others, and a semicolon wins a tie with a tab: 7
        // semicolons and 1 comma give ';', while 3 of each give ','.
        m_separator = semicolons > commas && semicolons >= tabs ? ';' : tabs > commas && tabs > semicolons ? '\t' : ',';
    }

    QIODevice &m_in;
    QString m_where;
    qint64 m_limit;
    char m_separator = ',';
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_first = true;
    int m_line = 1;
};

// The picture named in a record, read from the CSV's folder: only a
// regular file that really lies inside it (no link out, no device, no pipe)
// and of at most the largest picture an import reads.
QByteArray ReadPictureFile(const QString &folder, const QString &name, QString &problem)
{
    // A question without a picture is no problem: `problem` stays empty and the record is taken.
    if (name.isEmpty())
        return QByteArray();
    // Backslashes become slashes first, so that cleanPath can fold the steps: a\..\..\x.png turns
    // into ../x.png, which the test below refuses.
    const QString clean = QDir::cleanPath(QString(name).replace(u'\\', u'/'));
    // Links in the folder's own path are resolved, so that it can be compared with the real path
    // of the opened file. The result is empty when the folder does not exist.
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (QDir::isAbsolutePath(clean) || clean == u".." || clean.startsWith(QStringLiteral("../")) || root.isEmpty()) {
        problem = QStringLiteral("the picture '%1' is not inside the CSV file's folder").arg(name);
        return QByteArray();
    }
    PictureFile file;
    const QString path = QDir(root).filePath(clean);
    if (const QString reason = file.Open(path, kLargestImportedPictureBytes, false); !reason.isEmpty()) {
        problem = file.TooLarge()
                      ? QStringLiteral("the picture '%1' is larger than %2 MiB").arg(name).arg(kLargestImportedPictureBytes >> 20)
                      : QStringLiteral("the picture '%1' cannot be read: %2").arg(name, reason);
        return QByteArray();
    }
    // A folder on the way may be a link: where the open file really is
    // decides.
    if (!file.RealPath().startsWith(root + u'/')) {
        // The slash added to the root in the test keeps a neighbour such as /data/set2 from
        // passing as part of /data/set.
        problem = QStringLiteral("the picture '%1' is not inside the CSV file's folder (a link leads out of it)").arg(name);
        return QByteArray();
    }
    // A failed read becomes a problem text, so the caller skips this one question and the import
    // goes on.
    try {
        return file.ReadAll(path);
    } catch (const Exception &e) {
        problem = QStringLiteral("the picture '%1' cannot be read: %2").arg(name, e.Message());
        return QByteArray();
    }
}

} // namespace

void ReadCsv(QIODevice &in, const QString &where, const QString &folder, const ImportHandler &handler,
             qint64 maxRecordBytes)
{
    // Broken CSV or an incomplete header throws and ends the import, while a record that is well
    // formed but no usable question goes to handler.skip and reading continues.
    RecordReader reader(in, where, maxRecordBytes);
    QStringList fields;
    int line = 0;
    // For each Column the index of its field in a record, or -1 when the header lacks it. It
    // starts as the identity, which serves files without a header.
    int map[ColumnCount];
    for (int i = 0; i < ColumnCount; ++i)
        map[i] = i;
    bool first = true;
    while (reader.Next(fields, line)) {
        if (first) {
            first = false;
            // A header: every field names a known column.
            int found[ColumnCount];
            std::fill(std::begin(found), std::end(found), -1);
            bool header = !fields.isEmpty();
            for (int i = 0; i < fields.size() && header; ++i) {
                const int c = ColumnOf(fields[i]);
                // One unknown or repeated name is enough to treat the first record as data: a
                // first field "1" is no column name, so that record is read as a question.
                if (c < 0 || found[c] >= 0)
                    header = false;
                else
                    found[c] = i;
            }
            if (header) {
                // Only the number and picture columns may be missing from a header.
                for (int c = Text; c <= Answer; ++c)
                    if (found[c] < 0)
                        throw FormatError{QStringLiteral("%1: the header has no column for %2")
                                              .arg(reader.Place(line))
                                              .arg(c == Text ? QStringLiteral("the question")
                                                   : c == Answer ? QStringLiteral("the answer")
                                                                 : QStringLiteral("option ") + OptionLetters()[size_t(c - A)])};
                std::copy(std::begin(found), std::end(found), std::begin(map));
                continue;
            }
        }
        const QString place = reader.Place(line);
        if (fields.size() == 1 && fields[0].isEmpty())
            continue; // an empty line
        auto field = [&](int c) { return map[c] >= 0 && map[c] < fields.size() ? fields[map[c]] : QString(); };
        // Without a header the answer is field 6, so 7 fields are needed and the picture may be
        // left off. A header with just the six required columns needs 6.
        int needed = 0;
        for (int c = Text; c <= Answer; ++c)
            needed = std::max(needed, map[c] + 1);
        if (fields.size() < needed) {
            const QString separator = reader.Separator() == '\t' ? QStringLiteral("a tab")
                                                                  : QStringLiteral("'%1'").arg(QLatin1Char(reader.Separator()));
            handler.skip(place, fields.size() == 1
                                    ? QStringLiteral("one field: no %1 separates the line; at least %2 fields are needed").arg(separator).arg(needed)
                                    : QStringLiteral("%1 fields separated by %2; at least %3 are needed").arg(fields.size()).arg(separator).arg(needed));
            continue;
        }
        ImportedQuestion q;
        q.place = place;
        bool whole = false;
        // An empty or non-integer number does not reject the question; it is imported with number
        // 0.
        q.question.number = field(Number).trimmed().toLongLong(&whole);
        if (!whole)
            q.question.number = 0;
        q.question.text = NormalizeLineBreaks(field(Text));
        for (int i = 0; i < 4; ++i)
            q.question.options[size_t(i)] = NormalizeLineBreaks(field(A + i));
        q.question.answer = field(Answer).trimmed();
        // The answer is checked before the picture, so no file is opened for a record that is
        // skipped anyway.
        if (AnswerIndex(q.question.answer) < 0) {
            handler.skip(place, AnswerProblem(q.question.answer));
            continue;
        }
        QString problem;
        q.picture = ReadPictureFile(folder, field(Picture).trimmed(), problem);
        if (!problem.isEmpty()) {
            handler.skip(place, problem);
            continue;
        }
        handler.take(std::move(q));
    }
}
