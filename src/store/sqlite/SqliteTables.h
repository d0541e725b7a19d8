#pragma once

// The tables of a bank as the provider opens them: finding a table by the
// name the table component sends, probing its columns and row identity, and
// the column kind a declared SQLite type maps to.

#include "store/db/DbInterfaces.h"

#include <QString>
#include <QVector>
#include <vector>

struct sqlite3;

// Column kind from a declared SQLite type, as the provider reports it.
struct SqliteColumnKind
{
    int adoType = 0;
    int definedSize = 0;
};
SqliteColumnKind SqliteKindFromDeclaredType(const QString &declaredType);

// The stored name of the table commandText names (brackets and an owner
// prefix dropped; letter case ignored). The accounts table and SQLite's own
// tables are never found. Raises "Cannot find the input table or query …".
QString SqliteResolveTable(sqlite3 *db, const QString &commandText);

// What the provider needs to open a table.
struct SqliteTableShape
{
    QString table;                 // stored name
    QVector<DbColumnInfo> columns; // in table order
    std::vector<bool> lazy;        // per column: long byte data, fetched on first use
    QString rowId;                 // the row identity's name in SQL text
};
// Raises when the table has no row identity.
SqliteTableShape SqliteProbeTable(sqlite3 *db, const QString &table);
