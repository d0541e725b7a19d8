#include "DbAssignments.h"

#include "DbError.h"

#include <algorithm>

QVector<IDbRecordset::Assignment> DbLastPerColumn(const QVector<IDbRecordset::Assignment> &in, int columns)
{
    QVector<IDbRecordset::Assignment> out;
    for (const IDbRecordset::Assignment &a : in) {
        if (a.column < 0 || a.column >= columns)
            DbRaise(DbError::Fail, QStringLiteral("Invalid column"));
        const auto it = std::find_if(out.begin(), out.end(), [&](const IDbRecordset::Assignment &o) { return o.column == a.column; });
        if (it != out.end())
            it->value = a.value;
        else
            out.push_back(a);
    }
    return out;
}
