// Jet 4's index sort form of whole numbers, money, reals, dates and booleans.

#include "store/jet/write/JetIndexKey.h"

#include "store/jet/JetProtocol.h"
#include "store/jet/write/JetIndexTree.h"
#include "store/jet/write/JetRowCodec.h"

#include <QDateTime>
#include <cmath>
#include <cstring>

namespace {

using namespace JetProtocol;

constexpr char kAscendingValue = char(0x7f);
constexpr char kAscendingNull = char(0x00);
constexpr char kDescendingValue = char(0x80);
constexpr char kDescendingNull = char(0xff);
// A boolean is its flag byte: true (-1 in the file) before false.
constexpr char kAscendingTrue = char(0x00);
constexpr char kAscendingFalse = char(0xff);

// The value's bytes, most significant first, with the sign bit turned so
// that negative numbers come before positive ones.
QByteArray SignedBigEndian(qint64 value, int bytes)
{
    QByteArray out(bytes, Qt::Uninitialized);
    quint64 bits = quint64(value);
    for (int i = bytes - 1; i >= 0; --i) {
        out[i] = char(bits & 0xff);
        bits >>= 8;
    }
    out[0] = char(quint8(out[0]) ^ 0x80);
    return out;
}

// An IEEE real's bytes, most significant first: a positive one with its
// sign bit set, a negative one with every bit turned, so that byte order is
// the numbers' order.
QByteArray RealBigEndian(quint64 bits, int bytes)
{
    const bool negative = (bits >> (bytes * 8 - 1)) & 1;
    QByteArray out(bytes, Qt::Uninitialized);
    for (int i = bytes - 1; i >= 0; --i) {
        out[i] = char(bits & 0xff);
        bits >>= 8;
    }
    if (negative) {
        for (char &c : out)
            c = char(~c);
    } else {
        out[0] = char(quint8(out[0]) ^ 0x80);
    }
    return out;
}

QByteArray DoubleBytes(double value)
{
    if (value == 0.0)
        value = 0.0; // -0 sorts as 0
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return RealBigEndian(bits, 8);
}

QByteArray FloatBytes(double value)
{
    float f = float(value);
    if (f == 0.0f)
        f = 0.0f;
    quint32 bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return RealBigEndian(bits, 4);
}

} // namespace

namespace JetIndexKey {

bool Kept(int type)
{
    switch (type) {
    case TypeBool:
    case TypeByte:
    case TypeInt:
    case TypeLongInt:
    case TypeMoney:
    case TypeFloat:
    case TypeDouble:
    case TypeDateTime:
        return true;
    default:
        return false;
    }
}

QString KindName(int type)
{
    switch (type) {
    case TypeBool: return QStringLiteral("yes/no");
    case TypeByte: return QStringLiteral("byte");
    case TypeInt: return QStringLiteral("integer");
    case TypeLongInt: return QStringLiteral("long integer");
    case TypeMoney: return QStringLiteral("currency");
    case TypeFloat: return QStringLiteral("single");
    case TypeDouble: return QStringLiteral("double");
    case TypeDateTime: return QStringLiteral("date/time");
    case TypeBinary: return QStringLiteral("binary");
    case TypeText: return QStringLiteral("text");
    case TypeOle: return QStringLiteral("OLE object");
    case TypeMemo: return QStringLiteral("memo");
    case TypeRepId: return QStringLiteral("replication id");
    case TypeNumeric: return QStringLiteral("decimal");
    case TypeComplex: return QStringLiteral("attachment or multi-valued");
    default: return QStringLiteral("type 0x%1").arg(type, 2, 16, QLatin1Char('0'));
    }
}

bool HasNull(const QByteArray &key, const QVector<JetIndexColumn> &columns)
{
    int at = 0;
    for (const JetIndexColumn &c : columns) {
        if (at >= key.size())
            return false;
        if (c.type == TypeBool) {
            ++at; // never null: its flag byte is its value
            continue;
        }
        if (key[at] == (c.ascending ? kAscendingNull : kDescendingNull))
            return true;
        int size = 0;
        switch (c.type) {
        case TypeByte: size = 1; break;
        case TypeInt: size = 2; break;
        case TypeLongInt:
        case TypeFloat: size = 4; break;
        default: size = 8; break; // money, double, date/time
        }
        at += 1 + size;
    }
    return false;
}

double DaysOf(const QVariant &value)
{
    if (value.typeId() != QMetaType::QDateTime)
        return value.toDouble();
    return JetRowCodec::Days(value.toDateTime());
}

void Append(QByteArray &key, int type, bool ascending, const QVariant &value)
{
    Q_ASSERT(Kept(type));
    if (type == TypeBool) {
        // never null: a row keeps no value as false
        const bool yes = value.isValid() && value.toBool();
        key.append(yes == ascending ? kAscendingTrue : kAscendingFalse);
        return;
    }
    if (!value.isValid() || value.isNull()) {
        key.append(ascending ? kAscendingNull : kDescendingNull);
        return;
    }
    QByteArray bytes;
    switch (type) {
    case TypeByte:
        // unsigned in the file: its byte as it is
        bytes = QByteArray(1, char(quint8(value.toLongLong())));
        break;
    case TypeInt:
        bytes = SignedBigEndian(qint16(value.toLongLong()), 2);
        break;
    case TypeLongInt:
        bytes = SignedBigEndian(qint32(value.toLongLong()), 4);
        break;
    case TypeMoney:
        // ten-thousandths as a whole number, as the row keeps it
        bytes = SignedBigEndian(qint64(std::llround(value.toDouble() * 10000.0)), 8);
        break;
    case TypeFloat:
        bytes = FloatBytes(value.toDouble());
        break;
    case TypeDouble:
        bytes = DoubleBytes(value.toDouble());
        break;
    case TypeDateTime:
        bytes = DoubleBytes(DaysOf(value));
        break;
    default:
        Q_UNREACHABLE();
    }
    if (!ascending) {
        for (char &c : bytes)
            c = char(~c);
    }
    key.append(ascending ? kAscendingValue : kDescendingValue);
    key.append(bytes);
}

} // namespace JetIndexKey
