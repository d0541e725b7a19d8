#pragma once

// The column assignments of a pending row as a provider writes them: each
// column once, with its last value, in the order of its first assignment.

#include "DbInterfaces.h"

// Raises EOleException ("Invalid column") for a column outside 0..columns-1.
QVector<IDbRecordset::Assignment> DbLastPerColumn(const QVector<IDbRecordset::Assignment> &in, int columns);
