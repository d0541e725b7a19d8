#pragma once

// The system tables Jet keeps in every Jet 4 file, as Jet lays them out:
// the catalog MSysObjects (its definition always on page 2: a row for each
// object of the file, a table's row giving its definition's page in its
// Id), the permissions MSysACEs, the stored queries MSysQueries and the
// relationships MSysRelationships; and the catalog's rows for the objects
// Jet itself makes: the three containers "Tables", "Databases" and
// "Relationships", the database object "MSysDb", and the system tables.

#include "store/jet/write/JetTableDef.h"

#include <QString>
#include <QVector>

inline constexpr quint32 kJetCatalogPage = 2;

// The catalog's own numbers for the containers, the database object and
// the kinds of object.
inline constexpr qint64 kJetRootId = 0x0F000000;
inline constexpr qint64 kJetTablesId = 0x0F000001;
inline constexpr qint64 kJetDatabasesId = 0x0F000002;
inline constexpr qint64 kJetRelationshipsId = 0x0F000003;
inline constexpr qint64 kJetDatabaseObjectId = 0x10000000;
inline constexpr int kJetTableObject = 1;
inline constexpr int kJetDatabaseObject = 2;
inline constexpr int kJetContainerObject = 3;
// A system object's flags (the catalog's Flags, a signed long integer).
inline constexpr qint64 kJetSystemObject = -2147483647 - 1;

// The definitions of MSysObjects, MSysACEs, MSysQueries and
// MSysRelationships, in this order; maps and index roots not yet placed.
QVector<JetTableDef> JetSystemTableDefs();

// One object's row in the catalog.
struct JetCatalogEntry
{
    qint64 id = 0;
    qint64 parentId = 0;
    QString name;
    int type = 0;
    qint64 flags = 0;
};

// The catalog's rows for the containers and the database object, then for
// each of `systemTables` (a table's Id is its definition's page).
QVector<JetCatalogEntry> JetSystemCatalog(const QVector<JetTableDef> &systemTables);

// The catalog row of a user table whose definition is on `page`.
JetCatalogEntry JetUserTableEntry(const QString &name, quint32 page);
