#pragma once

// A Jet table's rows in a Snapshot (keyed by their place at the open),
// with the long values left in the file read on demand by the reader
// program. As it stands it accepts no updates: every write is refused, and
// the first refusal (or the data set's first question) says why the table
// was opened read-only. The writable recordset builds on it.

#include "store/db/DbInterfaces.h"
#include "store/jet/JetSource.h"
#include "store/snapshot/Snapshot.h"

#include <QString>
#include <QVector>
#include <memory>

class JetTableReader;

class JetRecordset : public IDbRecordset
{
public:
    // readOnlyReason: why the table is read-only, a sentence for the user
    // (empty when there is nothing to say but that it is).
    JetRecordset(std::shared_ptr<JetSource> source, JetTableReader &table, QString readOnlyReason);
    ~JetRecordset() override;

    const QVector<DbColumnInfo> &Columns() const override { return m_columns; }
    bool SupportsBookmarks() const override { return true; }
    bool SupportsUpdates() const override { return false; }
    QString ReadOnlyReason() override;
    int RowCount() const override { return m_rows->RowCount(); }

    QVariant Value(int row, int column) override;
    bool IsNull(int row, int column) override;

    void UpdateRow(int row, const QVector<Assignment> &changes) override;
    int InsertRow(int row, const QVector<Assignment> &values) override;
    void DeleteRow(int row) override;
    // Nothing is written, so no update is ever refused for a changed row.
    std::optional<QVector<QVariant>> CurrentRow(int row) override;
    Refresh RefreshRow(int row, const QVector<QVariant> *expected) override;

protected:
    [[noreturn]] void RefuseWrite();
    // Raises for a place outside the rows or the columns.
    void Check(int row, int column) const;

    JetSource &Source() { return *m_source; }
    Snapshot &Rows() { return *m_rows; }
    // The file's type code of each column.
    const QVector<int> &Types() const { return m_types; }

    // A long value left in the file and not read yet.
    bool Unread(int row, int column) const;

private:
    void ReadLongValues(int row, int column);

    std::shared_ptr<JetSource> m_source;
    QVector<DbColumnInfo> m_columns;
    QVector<int> m_types;
    std::unique_ptr<Snapshot> m_rows;
    QString m_readOnlyReason;     // until it was told
    qint64 m_longBytes = 0;       // bytes of the long values read on demand
    qint64 m_longBudget = 0;      // the most they may take: the file's size
};
