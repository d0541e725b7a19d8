// A Jet column's kind and size as the store sees them.

#include "store/jet/write/JetColumnInfo.h"

#include "store/jet/JetProtocol.h"

// Fills a fresh description in two steps: the name and numbering flags from the arguments, then
// kind and size from the type code. The size argument counts for binary and text columns alone;
// the other kinds get a constant, which is 0 for OLE and memo columns.
DbColumnInfo JetColumnInfo(const QString &name, int type, int size, bool autoNumber)
{
    using namespace JetProtocol;
    DbColumnInfo info;
    info.name = name;
    info.updatable = !autoNumber;
    // The two flags can differ: a TypeRepId column numbered by the file is neither updatable nor
    // auto-increment.
    info.autoIncrement = autoNumber && type == TypeLongInt;
    switch (type) {
    case TypeBool: info.adoType = AdoType::Boolean; info.definedSize = 2; break;
    case TypeByte: info.adoType = AdoType::UnsignedTinyInt; info.definedSize = 1; break;
    case TypeInt: info.adoType = AdoType::SmallInt; info.definedSize = 2; break;
    case TypeLongInt: info.adoType = AdoType::Integer; info.definedSize = 4; break;
    case TypeMoney: info.adoType = AdoType::Currency; info.definedSize = 8; break;
    case TypeFloat: info.adoType = AdoType::Single; info.definedSize = 4; break;
    case TypeDouble: info.adoType = AdoType::Double; info.definedSize = 8; break;
    case TypeDateTime: info.adoType = AdoType::Date; info.definedSize = 8; break;
    case TypeBinary: info.adoType = AdoType::VarBinary; info.definedSize = size; break;
    case TypeText: info.adoType = AdoType::VarWChar; info.definedSize = size; break;
    case TypeOle: info.adoType = AdoType::LongVarBinary; info.definedSize = 0; break;
    case TypeMemo: info.adoType = AdoType::LongVarWChar; info.definedSize = 0; break;
    case TypeRepId: info.adoType = AdoType::Guid; info.definedSize = 16; break;
    case TypeNumeric: info.adoType = AdoType::Numeric; info.definedSize = 19; break;
    // An unknown code does not fail here, so a caller has to test for AdoType::Empty itself.
    default: info.adoType = AdoType::Empty; info.definedSize = 0; break; // no field kind
    }
    return info;
}
