/*
 * Writes questions as CSV records and registers the CSV format for export and import.
 * MakeCsvWriter builds a CsvWriter whose constructor already sends the byte-order mark and the
 * header, so each Write then adds one complete record and Finish has nothing left to do. CsvField
 * quotes the free-text fields, and a failed write ends in a FormatError. The kCsvFormat entry ties
 * the writer, the recognizer and ReadCsv together for the format table.
 */
#include "CsvFormat.h"

#include "QuestionFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QStringDecoder>

namespace {

void Put(QIODevice &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (out.write(utf8) != utf8.size())
        throw FormatError{QStringLiteral("Cannot write the file: %1").arg(out.errorString())};
}

class CsvWriter : public QuestionWriter
{
public:
    CsvWriter(QIODevice &out, CsvPictureSaver save, QChar separator)
        : m_out(out), m_save(std::move(save)), m_separator(separator)
    {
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
        if (!png.isEmpty()) {
            // An unset saver and one that returns an empty name come to the same: the record is
            // still written, with an empty picture column.
            picture = m_save ? m_save(q, png) : QString();
            if (picture.isEmpty())
                outcome = {WriteOutcome::WrittenWithoutPicture, QStringLiteral("written without its picture (no --pictures folder)")};
        }
        QStringList fields;
        fields << QString::number(q.number) << CsvField(q.text);
        for (const QString &o : q.options)
            fields << CsvField(o);
        fields << CsvField(q.answer) << CsvField(picture);
        Put(m_out, fields.join(m_separator) + QStringLiteral("\r\n"));
        return outcome;
    }

    void Finish() override {}

private:
    QIODevice &m_out;
    CsvPictureSaver m_save;
    QChar m_separator;
};

} // namespace

QString CsvField(const QString &value)
{
    // Quoting does not depend on the separator in use, so a;b is quoted in a comma file too. A
    // text 5" becomes "5""".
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
    // CsvField quotes for these three characters; another separator inside a text would split the
    // field.
    Q_ASSERT(separator == u',' || separator == u';' || separator == u'\t');
    return std::make_unique<CsvWriter>(out, std::move(savePicture), separator);
}

namespace {

Recognition RecognizeCsv(const FileHead &head)
{
    const QString firstLine = head.trimmed.section(u'\n', 0, 0);
    // Five separators make six fields, the fewest a usable header has: the question, four options
    // and the answer.
    return firstLine.count(u',') >= 5 || firstLine.count(u';') >= 5 || firstLine.count(u'\t') >= 5
               ? Recognition::This
               : Recognition::NotThis;
}

} // namespace

// extern gives the const object external linkage, which the list in FormatTable.cpp needs to refer
// to it.
extern const QuestionFormat kCsvFormat = {
    "csv",
    {},
    4,
    RecognizeCsv,
    [](const ExportTarget &target) { return MakeCsvWriter(target.file, target.savePicture, target.separator); },
    [](const ImportSource &source, const ImportHandler &handler) {
        ReadCsv(source.file, source.where, source.folder, handler);
    },
    true,
    true,
};
