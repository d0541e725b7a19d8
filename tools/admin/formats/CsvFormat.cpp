/*
 * Writes questions as rows of separated text and reads such rows back into questions. On writing,
 * the text cells pass through CsvField, which quotes where needed, and the row goes straight to
 * the device. On reading, ReadCsv pulls records from RecordReader, maps their fields to columns by
 * a header or by fixed order, and hands each record to the handler as a question or as a skip with
 * a reason. Broken CSV syntax or encoding throws FormatError and ends the import, whereas a fault
 * in one question costs just that row.
 */
#include "CsvFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QStringDecoder>

namespace {

// The order is that of the written columns and the default for files without a header. Other code
// relies on it: A + i selects option i, and the range Text to Answer is the set of required
// columns, with Number and Picture outside it as optional ones.
enum Column { Number, Text, A, B, C, D, Answer, Picture, ColumnCount };

// The count is compared in UTF-8 bytes, not characters, and a short write is an error like a
// failed one.
void Put(QIODevice &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (out.write(utf8) != utf8.size())
        throw FormatError{QStringLiteral("Cannot write the file: %1").arg(out.errorString())};
}

// Keeps a reference to the device, which must therefore outlive the writer. The constructor
// already writes the header, so a file with no questions still has one.
class CsvWriter : public QuestionWriter
{
public:
    CsvWriter(QIODevice &out, CsvPictureSaver save, QChar separator)
        : m_out(out), m_save(std::move(save)), m_separator(separator)
    {
        // The byte order mark lets spreadsheet programs recognise UTF-8; RecordReader drops it
        // again on reading.
        if (m_out.write("\xEF\xBB\xBF", 3) != 3)
            throw FormatError{QStringLiteral("Cannot write the file: %1").arg(m_out.errorString())};
        QStringList header;
        header << QStringLiteral("#") << QStringLiteral("Запитання");
        for (const QString &l : OptionLetters())
            header << l;
        header << QStringLiteral("Відповідь") << QStringLiteral("Малюнок");
        Put(m_out, header.join(m_separator) + QStringLiteral("\r\n"));
    }

    WriteOutcome Write(const Question &q, const QByteArray &png) override
    {
        QString picture;
        WriteOutcome outcome;
        // With no saver, or one that returns an empty name, the row is still written with an empty
        // picture cell and the outcome reports the loss.
        if (!png.isEmpty()) {
            picture = m_save ? m_save(q, png) : QString();
            if (picture.isEmpty())
                outcome = {WriteOutcome::WrittenWithoutPicture, QStringLiteral("written without its picture (no --pictures folder)")};
        }
        QStringList fields;
        // The number needs no quoting, since it holds digits and at most a minus sign.
        fields << QString::number(q.number) << CsvField(q.text);
        for (const QString &o : q.options)
            fields << CsvField(o);
        fields << CsvField(q.answer) << CsvField(picture);
        Put(m_out, fields.join(m_separator) + QStringLiteral("\r\n"));
        return outcome;
    }

    // Nothing is held back between rows, so there is nothing to complete.
    void Finish() override {}

private:
    QIODevice &m_out;
    CsvPictureSaver m_save;
    QChar m_separator;
};

// Maps a header cell to its Column, or -1 if unknown, ignoring case and outer spaces. Cyrillic and
// Latin letters go by their place in their own alphabet: Cyrillic "В" is the third option and
// gives C, while the Latin "B" that looks the same gives B.
int ColumnOf(const QString &name)
{
    const QString n = name.trimmed().toLower();
    if (n == u"#" || n == u"number" || n == u"номер")
        return Number;
    if (n == u"запитання" || n == u"question" || n == u"питання" || n == u"text")
        return Text;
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
        // Remembers where the record starts, because line breaks inside quotes move m_line on
        // before the record ends.
        line = m_line;
        QByteArray field;
        // inQuotes holds while inside quotes, afterQuote from the closing quote to the end of the
        // field, and any once the record has a byte, which tells a last record without a line
        // break from the end of input.
        bool quoted = false, inQuotes = false, any = false, afterQuote = false;
        qint64 recordBytes = 0;
        // Bytes are gathered first and decoded per field, so a character split between two buffer
        // reads is whole again by then.
        auto endField = [&] {
            QStringDecoder decoder(QStringDecoder::Utf8);
            QString text = decoder.decode(field);
            if (decoder.hasError())
                throw FormatError{QStringLiteral("%1: the text is not UTF-8").arg(Place(m_line))};
            fields << text;
            field.clear();
            quoted = afterQuote = false;
        };
        while (true) {
            char c;
            if (!Get(c)) {
                if (inQuotes)
                    throw FormatError{QStringLiteral("%1: a quoted field is never closed").arg(Place(line))};
                // For "a,b" with no final line break, this call returns both fields and the next
                // one finds no byte and returns false.
                if (!any)
                    return false;
                endField();
                return true;
            }
            any = true;
            // Limits memory when a stray quote would otherwise swallow the rest of a large file as
            // one field. The message shifts bytes to MiB: 16777216 >> 20 is 16.
            if (++recordBytes > m_limit)
                throw FormatError{QStringLiteral("%1: a record longer than %2 MiB; the file is not imported")
                                      .arg(Place(line))
                                      .arg(m_limit >> 20)};
            if (inQuotes) {
                if (c == '"') {
                    char next;
                    // A doubled quote stands for one: "a""b" in quotes reads as a"b. Peeking
                    // leaves any other character for the next round, where it must end the field.
                    if (Peek(next) && next == '"') {
                        Get(next);
                        field += '"';
                    } else {
                        inQuotes = false;
                        afterQuote = true;
                    }
                } else {
                    if (c == '\n')
                        ++m_line;
                    field += c;
                }
                continue;
            }
            if (c == ',') {
                endField();
                continue;
            }
            if (c == '\r' || c == '\n') {
                // CR LF, a lone LF and a lone CR all end a record; CR LF is taken as a pair so
                // that it counts as one line and yields no empty record.
                if (c == '\r') {
                    char next;
                    if (Peek(next) && next == '\n')
                        Get(next);
                }
                ++m_line;
                endField();
                return true;
            }
            // A quote opens a quoted field only at its start; in 5" pipe it is an ordinary
            // character.
            if (c == '"' && field.isEmpty() && !quoted) {
                quoted = inQuotes = true;
                continue;
            }
            // After the closing quote only a comma, a line break or the end of input may follow,
            // so even a space there is an error.
            if (afterQuote)
                throw FormatError{QStringLiteral("%1: text after a closing quote").arg(Place(m_line))};
            field += c;
        }
    }

    QString Place(int line) const
    {
        return QStringLiteral("%1line %2").arg(m_where.isEmpty() ? QString() : m_where + u' ').arg(line);
    }

private:
    // Makes sure an unread byte is available, reading the next 64 KiB once the buffer is used up.
    // The byte order mark is looked for in the first block alone. False means no more data, which
    // is also how a failed read appears.
    bool Fill()
    {
        if (m_pos < m_buffer.size())
            return true;
        m_buffer = m_in.read(64 << 10);
        m_pos = 0;
        if (m_first) {
            m_first = false;
            if (m_buffer.startsWith("\xEF\xBB\xBF"))
                m_pos = 3;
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

    QIODevice &m_in;
    QString m_where;
    qint64 m_limit;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_first = true;
    int m_line = 1;
};

// The picture named in a record, read from the CSV's folder.
QByteArray ReadPictureFile(const QString &folder, const QString &name, QString &problem)
{
    // No name means no picture, which is not a problem; callers tell the two empty results apart
    // by the problem text.
    if (name.isEmpty())
        return QByteArray();
    // Cleaning first folds inner "..", so a path that climbs out shows it at the front:
    // "img\..\..\x.png" becomes "../x.png" and is refused.
    const QString clean = QDir::cleanPath(QString(name).replace(u'\\', u'/'));
    if (QDir::isAbsolutePath(clean) || clean == u".." || clean.startsWith(QStringLiteral("../"))) {
        problem = QStringLiteral("the picture '%1' is not inside the CSV file's folder").arg(name);
        return QByteArray();
    }
    QFile f(QDir(folder).filePath(clean));
    if (!f.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("the picture '%1' cannot be read: %2").arg(name, f.errorString());
        return QByteArray();
    }
    // Checked before readAll so that a huge file is not loaded into memory.
    if (f.size() > (qint64(256) << 20)) {
        problem = QStringLiteral("the picture '%1' is larger than 256 MiB").arg(name);
        return QByteArray();
    }
    return f.readAll();
}

} // namespace

// Quotes a value if it holds any of the three separators MakeCsvWriter accepts, whichever is in
// use, or a quote, a line break or a space at either end. Inner quotes are doubled: a"b becomes
// "a""b".
QString CsvField(const QString &value)
{
    const bool quote = value.contains(u',') || value.contains(u';') || value.contains(u'\t') || value.contains(u'"') || value.contains(u'\n') || value.contains(u'\r') ||
                       (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
    if (!quote)
        return value;
    QString q = value;
    q.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

std::unique_ptr<QuestionWriter> MakeCsvWriter(QIODevice &out, CsvPictureSaver savePicture, QChar separator)
{
    // A separator outside this set would not make CsvField quote, and a value holding it would
    // split into two cells.
    Q_ASSERT(separator == u',' || separator == u';' || separator == u'\t');
    return std::make_unique<CsvWriter>(out, std::move(savePicture), separator);
}

void ReadCsv(QIODevice &in, const QString &where, const QString &folder, const ImportHandler &handler,
             qint64 maxRecordBytes)
{
    RecordReader reader(in, where, maxRecordBytes);
    QStringList fields;
    int line = 0;
    // map[c] is the field position of column c, or -1 if the file lacks it. It starts as the fixed
    // order for files without a header.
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
                // An unknown or repeated name means this is not a header, and the record is then
                // read as a question.
                if (c < 0 || found[c] >= 0)
                    header = false;
                else
                    found[c] = i;
            }
            if (header) {
                for (int c = Text; c <= Answer; ++c)
                    if (found[c] < 0)
                        throw FormatError{QStringLiteral("%1: the header has no column for %2")
                                              .arg(reader.Place(line))
                                              .arg(c == Text ? QStringLiteral("the question")
                                                   : c == Answer ? QStringLiteral("the answer")
                                                                 : QStringLiteral("option ") + OptionLetters()[size_t(c - A)])};
                // For "answer,question,a,b,c,d" this gives Answer 0, Text 1 and A to D 2 to 5,
                // leaving Number and Picture at -1.
                std::copy(std::begin(found), std::end(found), std::begin(map));
                continue;
            }
        }
        const QString place = reader.Place(line);
        if (fields.size() == 1 && fields[0].isEmpty())
            continue; // an empty line
        // An absent optional column or a row that stops before it reads as an empty string.
        auto field = [&](int c) { return map[c] >= 0 && map[c] < fields.size() ? fields[map[c]] : QString(); };
        // The required columns decide the shortest row allowed. In the fixed order Answer is at 6,
        // so seven fields are enough and the picture may be left off.
        int needed = 0;
        for (int c = Text; c <= Answer; ++c)
            needed = std::max(needed, map[c] + 1);
        if (fields.size() < needed) {
            handler.skip(place, QStringLiteral("%1 fields; at least %2 are needed").arg(fields.size()).arg(needed));
            continue;
        }
        ImportedQuestion q;
        q.place = place;
        // A missing or non-numeric number becomes 0 and is no reason to skip the question.
        bool whole = false;
        q.question.number = field(Number).trimmed().toLongLong(&whole);
        if (!whole)
            q.question.number = 0;
        q.question.text = NormalizeLineBreaks(field(Text));
        for (int i = 0; i < 4; ++i)
            q.question.options[size_t(i)] = NormalizeLineBreaks(field(A + i));
        q.question.answer = field(Answer).trimmed();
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
