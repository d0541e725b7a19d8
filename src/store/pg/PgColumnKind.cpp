// PostgreSQL types to the layer's data types; the README's table of server
// column kinds says the same.

#include "store/pg/PgColumnKind.h"

#include "store/db/DbLayer.h"

namespace {
// Type identities of PostgreSQL's built-in types (pg_type.oid).
enum : quint32 {
    kBool = 16,
    kBytea = 17,
    kChar1 = 18,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kText = 25,
    kOid = 26,
    kJson = 114,
    kXml = 142,
    kFloat4 = 700,
    kFloat8 = 701,
    kMoney = 790,
    kBpchar = 1042,
    kVarchar = 1043,
    kDate = 1082,
    kTime = 1083,
    kTimestamp = 1114,
    kTimestamptz = 1184,
    kTimetz = 1266,
    kNumeric = 1700,
    kUuid = 2950,
    kJsonb = 3802,
};
} // namespace

PgColumnKind PgKindFromType(quint32 typeOid, int typeModifier)
{
    // varchar(n) and char(n) carry n + 4 in their modifier; -1 without a size.
    const int chars = typeModifier >= 4 ? typeModifier - 4 : 0;
    switch (typeOid) {
    case kBool:
        return {AdoType::Boolean, 0};
    case kBytea:
        return {AdoType::LongVarBinary, 0, true};
    case kInt2:
        return {AdoType::SmallInt, 0};
    case kInt4:
    case kOid:
        return {AdoType::Integer, 0};
    case kInt8:
        return {AdoType::BigInt, 0};
    case kFloat4:
        return {AdoType::Single, 0};
    case kFloat8:
        return {AdoType::Double, 0};
    case kMoney:
        return {AdoType::Currency, 0};
    case kNumeric:
        return {AdoType::Numeric, 0};
    case kVarchar:
        return chars > 0 ? PgColumnKind{AdoType::VarWChar, chars} : PgColumnKind{AdoType::LongVarWChar, 0};
    case kBpchar:
        return {AdoType::WChar, chars > 0 ? chars : 1};
    case kChar1:
        return {AdoType::WChar, 1};
    case kDate:
        return {AdoType::DBDate, 0};
    case kTime:
    case kTimetz:
        return {AdoType::DBTime, 0};
    case kTimestamp:
    case kTimestamptz:
        return {AdoType::DBTimeStamp, 0};
    case kUuid:
        return {AdoType::Guid, 0};
    case kText:
    case kJson:
    case kJsonb:
    case kXml:
    default:
        // Every other type is shown and written in its text form.
        return {AdoType::LongVarWChar, 0};
    }
}
