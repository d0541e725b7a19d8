#include "store/jet/JetWritableRecordset.h"

#include "store/db/DbAssignments.h"
#include "store/db/DbError.h"
#include "store/jet/JetAnswer.h"
#include "store/jet/write/JetFileLock.h"
#include "store/jet/write/JetPageFile.h"
#include "store/jet/write/JetTableWriter.h"

#include <QByteArray>
#include <optional>
#include <vector>

namespace {

// The SQLite provider's words for a row that is no longer as it was read.
const char *const kRowChanged = "Row cannot be located for updating. Some values may have been changed since it was last read";

[[noreturn]] void RowChanged() { DbRaise(DbError::RowChanged, QString::fromLatin1(kRowChanged)); }

// A long value's length, null for null.
QVariant LengthOf(const QVariant &value)
{
    return value.isValid() ? QVariant(qint64(value.toByteArray().size())) : QVariant();
}

class WritableRecordset final : public JetRecordset
{
public:
    WritableRecordset(std::shared_ptr<JetSource> source, JetTableReader &table, std::unique_ptr<JetTableWriting> writing)
        : JetRecordset(source, table, QString())
        , m_source(std::move(source))
        , m_writing(std::move(writing))
        , m_writer(*m_writing->writer)
        , m_nextKey(Rows().RowCount())
    {
        // The reader's columns, each as updatable as the writer has it.
        m_columns = JetRecordset::Columns();
        Q_ASSERT(m_writer.Columns().size() == m_columns.size());
        for (int c = 0; c < m_columns.size(); ++c)
            m_columns[c].updatable = m_writer.Columns().at(c).updatable;
    }

    const QVector<DbColumnInfo> &Columns() const override { return m_columns; }
    bool SupportsUpdates() const override { return true; }

    // The row being edited, as it was read: what another program makes of
    // it meanwhile is told by TheirRow.
    void HoldRow(int row) override
    {
        m_held.reset();
        if (row < 0 || row >= RowCount())
            return;
        Held held;
        held.key = KeyOf(row);
        for (int c = 0; c < Columns().size(); ++c) {
            const bool unread = Unread(row, c);
            held.unreadLength.push_back(unread ? qint64(Rows().At(row, c).len) : -1);
            held.values.push_back(unread ? QVariant() : Value(row, c));
        }
        m_held = std::move(held);
    }

    // The held row as the file holds it, once another program changed or
    // deleted it (the file is looked at only when its stamp moved: after
    // our own writes it is ours). A long value never read is compared by
    // its length.
    std::optional<DbTheirRow> TheirRow() const override
    {
        if (!m_held || m_source->Unchanged())
            return std::nullopt;
        const std::optional<QVector<QVariant>> now = m_writer.Find(m_held->key);
        if (!now)
            return DbTheirRow{true, {}};
        for (int c = 0; c < now->size(); ++c) {
            const bool differs = m_held->unreadLength.at(c) >= 0 ? LengthOf(now->at(c)) != QVariant(m_held->unreadLength.at(c))
                                                                  : now->at(c) != m_held->values.at(c);
            if (differs)
                return DbTheirRow{false, *now};
        }
        return std::nullopt;
    }

    void UpdateRow(int row, const QVector<Assignment> &changes) override
    {
        if (row < 0 || row >= RowCount())
            RowChanged();
        if (changes.isEmpty())
            return;
        CheckAlone();
        const QVector<Assignment> list = DbLastPerColumn(changes, Columns().size());
        const QVector<QVariant> key = KeyOf(row);
        QVector<QVariant> expected(Columns().size());
        std::optional<QVector<QVariant>> now;
        for (const Assignment &a : list) {
            if (!Unread(row, a.column)) {
                expected[a.column] = Value(row, a.column);
                continue;
            }
            // A long value never read is compared by its length, as the
            // file holds it now (reading it from the file as it was is
            // what another program's change would refuse).
            if (!now) {
                now = m_writer.Find(key);
                if (!now)
                    RowChanged();
            }
            const QVariant &theirs = (*now)[a.column];
            if (LengthOf(theirs) != QVariant(qint64(Rows().At(row, a.column).len)))
                RowChanged();
            expected[a.column] = theirs;
        }
        const bool ours = Source().Unchanged();
        if (m_writer.Update(key, list, expected) != JetTableWriter::Outcome::Written)
            RowChanged();
        Written(ours);
        QVector<QVariant> newKey = key;
        for (int k = 0; k < m_writer.KeyColumns().size(); ++k)
            for (const Assignment &a : list)
                if (a.column == m_writer.KeyColumns().at(k))
                    newKey[k] = a.value;
        if (const std::optional<QVector<QVariant>> written = m_writer.Find(newKey)) {
            TakeRow(row, *written);
            return;
        }
        // Written, and deleted by another program since: the snapshot
        // keeps what we wrote.
        for (const Assignment &a : list)
            Rows().SetCell(row, a.column, JetHeldCell(Rows(), Types().at(a.column), a.value));
    }

    int InsertRow(int row, const QVector<Assignment> &values) override
    {
        CheckAlone();
        const bool ours = Source().Unchanged();
        const QVector<QVariant> written = m_writer.Insert(DbLastPerColumn(values, Columns().size()));
        Written(ours);
        std::vector<Snapshot::Cell> cells = Cells(written);
        return Rows().Insert(row, m_nextKey++, cells.data());
    }

    void DeleteRow(int row) override
    {
        if (row < 0 || row >= RowCount())
            RowChanged();
        CheckAlone();
        const bool ours = Source().Unchanged();
        // A row another program deleted already is gone all the same.
        if (m_writer.Delete(KeyOf(row)) == JetTableWriter::Outcome::Written)
            Written(ours);
        Rows().Remove(row);
    }

    std::optional<QVector<QVariant>> CurrentRow(int row) override
    {
        if (row < 0 || row >= RowCount())
            return std::nullopt;
        return m_writer.Find(KeyOf(row));
    }

    Refresh RefreshRow(int row, const QVector<QVariant> *expected) override
    {
        if (row < 0 || row >= RowCount())
            return Refresh::Gone;
        const std::optional<QVector<QVariant>> now = m_writer.Find(KeyOf(row));
        if (!now) {
            if (!expected)
                Rows().Remove(row);
            return Refresh::Gone;
        }
        if (expected && *now != *expected)
            return Refresh::Changed;
        TakeRow(row, *now);
        return Refresh::Taken;
    }

private:
    // A program that opened the bank after us (as Jet opens a file shared)
    // keeps pages of its own in memory and writes them back: nothing is
    // written under it, the edit stays as typed.
    void CheckAlone() const
    {
        QString heldBy;
        if (!m_writing->lock->Alone(&heldBy))
            DbRaise(DbError::Fail, heldBy + QStringLiteral("; nothing is written to it while that program has it open"));
    }

    // The primary key values of a row as the snapshot holds them.
    QVector<QVariant> KeyOf(int row)
    {
        QVector<QVariant> key;
        for (int column : m_writer.KeyColumns())
            key.push_back(Value(row, column));
        return key;
    }

    // After a write of ours: the long values still to be read come from
    // the file as it is now, unless another program had changed it before.
    void Written(bool unchangedBefore)
    {
        if (unchangedBefore)
            Source().Stamp();
    }

    std::vector<Snapshot::Cell> Cells(const QVector<QVariant> &values)
    {
        Q_ASSERT(values.size() == Columns().size());
        std::vector<Snapshot::Cell> cells(size_t(values.size()));
        for (int c = 0; c < values.size(); ++c)
            cells[size_t(c)] = JetHeldCell(Rows(), Types().at(c), values.at(c));
        return cells;
    }

    // The snapshot's row takes the values as the file holds them, long
    // values whole.
    void TakeRow(int row, const QVector<QVariant> &values)
    {
        const std::vector<Snapshot::Cell> cells = Cells(values);
        for (int c = 0; c < int(cells.size()); ++c)
            Rows().SetCell(row, c, cells[size_t(c)]);
    }

    struct Held
    {
        QVector<QVariant> key;
        QVector<QVariant> values;     // as read; for a long value not read yet, null
        QVector<qint64> unreadLength; // the length of a long value not read yet, else -1
    };

    std::shared_ptr<const JetSource> m_source;
    QVector<DbColumnInfo> m_columns;
    std::unique_ptr<JetTableWriting> m_writing;
    JetTableWriter &m_writer;
    std::optional<Held> m_held;
    qint64 m_nextKey; // the snapshot's key of the next row inserted
};

} // namespace

std::unique_ptr<IDbRecordset> JetWritableRecordset(std::shared_ptr<JetSource> source, JetTableReader &table,
                                                   std::unique_ptr<JetTableWriting> writing)
{
    Q_ASSERT(writing && writing->writer);
    return std::make_unique<WritableRecordset>(std::move(source), table, std::move(writing));
}
