// EWriteConflict: what a refused post found in the database.

#include "WriteConflict.h"

#include <QtGlobal>

EWriteConflict::EWriteConflict(const QString &message, TDataSet *dataSet, QVector<QVariant> row, std::vector<Change> changes)
    : EDatabaseError(message)
    , m_dataSet(dataSet)
    , m_row(std::move(row))
    , m_changes(std::move(changes))
{
    Q_ASSERT(dataSet);
    Q_ASSERT(!m_row.isEmpty() || m_changes.empty());
}
