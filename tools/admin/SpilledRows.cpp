/*
 * Append writes a row's fields at the end of the temporary file and notes the byte offset where
 * they start; At seeks to that offset and reads them back. The two field lists must keep the same
 * order and types, since the stream stores no field names.
 */
#include "SpilledRows.h"

#include "base/Exception.h"

#include <QDataStream>
#include <QDir>

SpilledRows::SpilledRows() : m_file(QDir::temp().filePath(QStringLiteral("quizbank-rows-XXXXXX")))
{
    if (!m_file.open())
        throw Exception(QStringLiteral("Cannot make a temporary file in '%1': %2").arg(QDir::tempPath(), m_file.errorString()));
}

void SpilledRows::Append(const BankRow &row)
{
    // At leaves the file position after the row it read, so without this seek an Append following
    // it would overwrite later rows.
    const qint64 offset = m_file.size();
    if (!m_file.seek(offset))
        throw Exception(QStringLiteral("Cannot write the temporary file: %1").arg(m_file.errorString()));
    QDataStream out(&m_file);
    const Question &q = row.question;
    out << q.number << q.text << q.options[0] << q.options[1] << q.options[2] << q.options[3] << q.answer << row.picture;
    if (out.status() != QDataStream::Ok)
        throw Exception(QStringLiteral("Cannot write the temporary file: %1").arg(m_file.errorString()));
    // Noted only after a good write, so Size() never counts a row that failed.
    m_offsets.push_back(offset);
}

BankRow SpilledRows::At(size_t index)
{
    Q_ASSERT(index < m_offsets.size());
    if (!m_file.seek(m_offsets[index]))
        throw Exception(QStringLiteral("Cannot read the temporary file: %1").arg(m_file.errorString()));
    QDataStream in(&m_file);
    BankRow row;
    Question &q = row.question;
    in >> q.number >> q.text >> q.options[0] >> q.options[1] >> q.options[2] >> q.options[3] >> q.answer >> row.picture;
    if (in.status() != QDataStream::Ok)
        throw Exception(QStringLiteral("Cannot read the temporary file: %1").arg(m_file.errorString()));
    return row;
}
