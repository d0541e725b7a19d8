#include "store/jet/JetRecordset.h"

#include "store/db/DbError.h"
#include "store/jet/JetAnswer.h"
#include "store/jet/JetReaderProcess.h"

#include <utility>

namespace {

// A batch of long values read by one run of the reader.
constexpr int kBatchValues = 32;
constexpr qint64 kBatchBytes = qint64(8) << 20;

const char *const kReadOnlyDatabase = "Cannot update. Database or object is read-only";

} // namespace

JetRecordset::JetRecordset(std::shared_ptr<JetSource> source, JetTableReader &table, QString readOnlyReason)
    : m_source(std::move(source))
    , m_columns(table.Columns())
    , m_types(table.Types())
    , m_rows(table.TakeRows())
    , m_readOnlyReason(std::move(readOnlyReason))
{
    Q_ASSERT(m_rows && m_rows->Columns() == m_columns.size());
    m_longBudget = qMax<qint64>(m_source->size, 0);
}

JetRecordset::~JetRecordset() = default;

QString JetRecordset::ReadOnlyReason() { return std::exchange(m_readOnlyReason, QString()); }

QVariant JetRecordset::Value(int row, int column)
{
    Check(row, column);
    if (Unread(row, column))
        ReadLongValues(row, column);
    // Every lazy value is there now: nothing is fetched through the snapshot.
    return JetShownValue(m_types.at(column), m_rows->Value(row, column, {}));
}

bool JetRecordset::IsNull(int row, int column)
{
    Check(row, column);
    return m_rows->IsNull(row, column) || m_columns.at(column).adoType == AdoType::Empty;
}

void JetRecordset::UpdateRow(int, const QVector<Assignment> &) { RefuseWrite(); }
int JetRecordset::InsertRow(int, const QVector<Assignment> &) { RefuseWrite(); }
void JetRecordset::DeleteRow(int) { RefuseWrite(); }
std::optional<QVector<QVariant>> JetRecordset::CurrentRow(int) { RefuseWrite(); }
IDbRecordset::Refresh JetRecordset::RefreshRow(int, const QVector<QVariant> *) { RefuseWrite(); }

void JetRecordset::RefuseWrite()
{
    const QString why = ReadOnlyReason();
    DbRaise(DbError::ReadOnly, why.isEmpty() ? QString::fromLatin1(kReadOnlyDatabase)
                                             : QStringLiteral("%1. %2").arg(QLatin1String(kReadOnlyDatabase), why));
}

void JetRecordset::Check(int row, int column) const
{
    if (row < 0 || row >= RowCount() || column < 0 || column >= m_columns.size())
        DbRaise(DbError::Fail, QStringLiteral("Row %1, column %2 is outside the table").arg(row).arg(column));
}

bool JetRecordset::Unread(int row, int column) const
{
    return m_rows->At(row, column).kind == Snapshot::Kind::Lazy && !m_rows->FetchedValue(row, column);
}

// Reads this long value and the next ones of the column that are still to
// be read, in one run, into the snapshot.
void JetRecordset::ReadLongValues(int row, int column)
{
    QVector<int> batch;
    QVector<quint32> lengths;
    QStringList args = m_source->ReaderOptions();
    args << QStringLiteral("--") << m_source->path << QStringLiteral("blobs");
    qint64 total = 0;
    for (int r = row; r < RowCount() && batch.size() < kBatchValues; ++r) {
        if (!Unread(r, column))
            continue;
        const Snapshot::Cell cell = m_rows->At(r, column);
        const quint32 length = cell.len;
        if (!batch.isEmpty() && total + length > kBatchBytes)
            break;
        batch.append(r);
        lengths.append(length);
        total += length;
        args << QString::fromLatin1(m_rows->Locator(cell).toByteArray().toHex());
    }
    if (!m_source->Unchanged())
        DbRaise(DbError::Fail, QStringLiteral("'%1' has changed since the table was opened; open the table again to "
                                              "read its long values")
                                   .arg(m_source->path));
    const QVector<QByteArray> values =
        JetParseBlobs(RunJetReader(m_source->path, args, m_source->options), m_source->path, lengths);
    // Long values of a sound file add up to no more than the file; when the
    // snapshot would hold more, the file's rows share their values and what
    // was read before is let go (it is read again when asked for).
    qint64 readBytes = 0;
    for (const QByteArray &value : values)
        readBytes += value.size();
    if (m_longBytes + readBytes > m_longBudget) {
        m_rows->ForgetFetched();
        m_longBytes = 0;
    }
    for (int i = 0; i < batch.size(); ++i)
        m_rows->SetFetched(batch.at(i), column, lengths.at(i), {Snapshot::Kind::Blob, QVariant(values.at(i))});
    m_longBytes += readBytes;
}
