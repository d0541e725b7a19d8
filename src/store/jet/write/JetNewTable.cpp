// A new table's definition laid out from its columns and indexes.

#include "store/jet/write/JetNewTable.h"

#include "store/jet/JetProtocol.h"

namespace {

// A type not listed here counts as fixed, so JetLayOutTable gives it room in the row's fixed part
// and no varIndex.
bool Variable(int type)
{
    using namespace JetProtocol;
    return type == TypeText || type == TypeMemo || type == TypeOle || type == TypeBinary;
}

} // namespace

JetTableDef JetLayOutTable(const QString &name, bool systemTable, const QVector<JetNewColumn> &columns,
                           const QVector<JetNewIndex> &indexes)
{
    JetTableDef def;
    def.name = name;
    def.systemTable = systemTable;
    int fixedOffset = 0;
    for (const JetNewColumn &in : columns) {
        JetColumnDef c;
        c.name = in.name;
        c.type = in.type;
        c.number = int(def.columns.size());
        c.size = in.size;
        c.fixed = !Variable(in.type);
        c.autoNumber = in.autoNumber;
        Q_ASSERT(!c.autoNumber || c.type == JetProtocol::TypeLongInt);
        c.compressedText = in.compressedText;
        if (!c.fixed) {
            // Counts the variable columns alone, so it differs from the column number. For a long
            // integer, a memo and a text, the memo has number 1 and varIndex 0, the text number 2
            // and varIndex 1.
            c.varIndex = def.varColumns++;
        } else if (!c.Boolean()) {
            // A size of 0 would give the next fixed column the same offset. Two long integers of 4
            // bytes lie at 0 and 4.
            Q_ASSERT(c.size > 0);
            c.fixedOffset = fixedOffset;
            fixedOffset += c.size;
        }
        def.columns << c;
        if (c.LongValue()) {
            // The maps carry the column's number only; their row pointers are filled in when the
            // file is laid out.
            JetLongValueMaps maps;
            maps.column = c.number;
            def.longValueMaps << maps;
        }
    }
    def.maxColumns = int(def.columns.size());
    for (const JetNewIndex &in : indexes) {
        Q_ASSERT(!in.columns.isEmpty() && in.columns.size() <= 10);
        JetRealIndexDef real;
        for (int place : in.columns) {
            Q_ASSERT(place >= 0 && place < def.columns.size());
            JetIndexColumn column;
            // The columns must be complete by now: an index names them by place, and their number
            // and type are copied from the definition.
            column.column = def.columns.at(place).number;
            column.type = def.columns.at(place).type;
            real.columns << column;
        }
        real.flags = in.flags;
        JetLogicalIndexDef logical;
        logical.name = in.name;
        // Both positions are read before the appends below, so the first index gets 0 for each.
        // One real index is added for each logical one, which keeps the two numbers equal.
        logical.number = int(def.indexes.size());
        logical.realIndex = int(def.realIndexes.size());
        logical.kind = in.kind;
        def.realIndexes << real;
        def.indexes << logical;
    }
    return def;
}
