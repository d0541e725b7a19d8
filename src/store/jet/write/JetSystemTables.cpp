// The system tables of a new Jet 4 file and the catalog's first rows.

#include "store/jet/write/JetSystemTables.h"

#include "store/jet/JetProtocol.h"
#include "store/jet/write/JetNewTable.h"

using namespace JetProtocol;

namespace {

// Builds in memory the definitions of four system tables and the catalog rows that announce them;
// nothing here writes to a file. JetSystemTableDefs comes first, then its caller must give each
// definition its page, and only then can JetSystemCatalog run, because it copies that page into
// the row's Id. User tables get a row of the same shape from JetUserTableEntry, told apart by
// their flags alone. In the index lists, columns are given by their place in the table's column
// list, counted from 0, so reordering columns means renumbering the indexes.
constexpr int kTextBytes = 510; // 255 characters
// Index flags as Jet keeps them on its own tables.
constexpr quint8 kUnique = 0x01;
// Carried by all three indexes on MSysRelationships.
constexpr quint8 kIgnoreNulls = 0x02;
// Carried only by the index on ObjectId in MSysACEs.
constexpr quint8 kRequired = 0x08;

JetTableDef Catalog()
{
    // Numbered as Jet numbers them; no indexes: a reader finds objects by
    // scanning the catalog, and its two indexes (one of them on names in
    // the text sort order) are not built here.
    return JetLayOutTable(QStringLiteral("MSysObjects"), true,
                          {{QStringLiteral("Id"), TypeLongInt, 4},
                           {QStringLiteral("ParentId"), TypeLongInt, 4},
                           {QStringLiteral("Name"), TypeText, kTextBytes},
                           {QStringLiteral("Type"), TypeInt, 2},
                           {QStringLiteral("DateCreate"), TypeDateTime, 8},
                           {QStringLiteral("DateUpdate"), TypeDateTime, 8},
                           {QStringLiteral("Owner"), TypeBinary, kTextBytes},
                           {QStringLiteral("Flags"), TypeLongInt, 4},
                           {QStringLiteral("Database"), TypeMemo, 0},
                           {QStringLiteral("Connect"), TypeMemo, 0},
                           {QStringLiteral("ForeignName"), TypeText, kTextBytes},
                           {QStringLiteral("RmtInfoShort"), TypeBinary, kTextBytes},
                           {QStringLiteral("RmtInfoLong"), TypeOle, 0},
                           {QStringLiteral("Lv"), TypeOle, 0},
                           {QStringLiteral("LvProp"), TypeOle, 0},
                           {QStringLiteral("LvModule"), TypeOle, 0},
                           {QStringLiteral("LvExtra"), TypeOle, 0}},
                          {});
}

// The index on ObjectId is not marked unique, so one object can have several rows, one for each
// SID for instance.
JetTableDef Permissions()
{
    return JetLayOutTable(QStringLiteral("MSysACEs"), true,
                          {{QStringLiteral("ObjectId"), TypeLongInt, 4},
                           {QStringLiteral("SID"), TypeBinary, kTextBytes},
                           {QStringLiteral("ACM"), TypeLongInt, 4},
                           {QStringLiteral("FInheritable"), TypeBool, 1}},
                          {{QStringLiteral("ObjectId"), {0}, 0, kRequired}});
}

JetTableDef Queries()
{
    // Despite its name, the index covers three columns: places 0, 1 and 2 are ObjectId, Attribute
    // and Order. Being unique, it lets a query hold several rows with the same Attribute as long
    // as their Order differs.
    return JetLayOutTable(QStringLiteral("MSysQueries"), true,
                          {{QStringLiteral("ObjectId"), TypeLongInt, 4},
                           {QStringLiteral("Attribute"), TypeByte, 1},
                           {QStringLiteral("Order"), TypeBinary, kTextBytes},
                           {QStringLiteral("Name1"), TypeText, kTextBytes},
                           {QStringLiteral("Name2"), TypeText, kTextBytes},
                           {QStringLiteral("Expression"), TypeMemo, 0},
                           {QStringLiteral("Flag"), TypeInt, 2},
                           {QStringLiteral("LvExtra"), TypeLongInt, 4}},
                          {{QStringLiteral("ObjectIdAttribute"), {0, 1, 2}, 1, kUnique}});
}

JetTableDef Relationships()
{
    // Places 0, 4 and 6 in the index lists are szRelationship, szObject and szReferencedObject.
    // None of the indexes is unique, so several rows may share one relationship name.
    return JetLayOutTable(QStringLiteral("MSysRelationships"), true,
                          {{QStringLiteral("szRelationship"), TypeText, kTextBytes},
                           {QStringLiteral("grbit"), TypeLongInt, 4},
                           {QStringLiteral("ccolumn"), TypeLongInt, 4},
                           {QStringLiteral("icolumn"), TypeLongInt, 4},
                           {QStringLiteral("szObject"), TypeText, kTextBytes},
                           {QStringLiteral("szColumn"), TypeText, kTextBytes},
                           {QStringLiteral("szReferencedObject"), TypeText, kTextBytes},
                           {QStringLiteral("szReferencedColumn"), TypeText, kTextBytes}},
                          {{QStringLiteral("szRelationship"), {0}, 0, kIgnoreNulls},
                           {QStringLiteral("szObject"), {4}, 0, kIgnoreNulls},
                           {QStringLiteral("szReferencedObject"), {6}, 0, kIgnoreNulls}});
}

} // namespace

// Each call builds the four definitions afresh, so pages placed in one result do not show up in
// the next. The order is a promise to callers, who can tell the tables apart by position.
QVector<JetTableDef> JetSystemTableDefs() { return {Catalog(), Permissions(), Queries(), Relationships()}; }

// Gives the four fixed rows, then one for each definition in the order received: four definitions
// make eight rows, an empty list just the fixed four.
QVector<JetCatalogEntry> JetSystemCatalog(const QVector<JetTableDef> &systemTables)
{
    // The containers hang from the root, while MSysDb hangs from the Databases container.
    QVector<JetCatalogEntry> rows = {
        {kJetTablesId, kJetRootId, QStringLiteral("Tables"), kJetContainerObject, kJetSystemObject},
        {kJetDatabasesId, kJetRootId, QStringLiteral("Databases"), kJetContainerObject, kJetSystemObject},
        {kJetRelationshipsId, kJetRootId, QStringLiteral("Relationships"), kJetContainerObject, kJetSystemObject},
        {kJetDatabaseObjectId, kJetDatabasesId, QStringLiteral("MSysDb"), kJetDatabaseObject, kJetSystemObject},
    };
    // The page must already be set here, or the row's Id would not lead to the table. A definition
    // on page 2 gets Id 2 under the Tables container.
    for (const JetTableDef &def : systemTables)
        rows << JetCatalogEntry{qint64(def.page), kJetTablesId, def.name, kJetTableObject, kJetSystemObject};
    return rows;
}

JetCatalogEntry JetUserTableEntry(const QString &name, quint32 page)
{
    // A table on page 40 gets Id 40 and the same parent and type as a system table; the zero flags
    // are what mark it as the user's.
    return {qint64(page), kJetTablesId, name, kJetTableObject, 0};
}
