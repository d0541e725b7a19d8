#pragma once

// Every row of a table, as a reader meets them: the data pages its usage
// map says it owns (those of its definition), each live row once, a moved
// row through its lookup (the row's place is its lookup's, which is what
// the indexes point at).

#include "store/jet/write/JetTableDef.h"

#include <QByteArray>
#include <functional>

// The bytes of the row at `row`, a lookup followed to where its row went;
// nothing for a deleted row. Raises EOleException for a place outside the
// table or a lookup that leads nowhere.
std::optional<QByteArray> JetReadRow(const JetPages &pages, const JetTableDef &def, JetRowPointer row);

// Calls visit for each live row in page and row order; visit returns false
// to stop.
void JetScanRows(const JetPages &pages, const JetTableDef &def,
                 const std::function<bool(JetRowPointer row, const QByteArray &bytes)> &visit);
