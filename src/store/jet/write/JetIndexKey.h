#pragma once

// The sort form Jet 4 gives a column's value in an index entry: a flag byte
// (0x7f a value, 0x00 a null; 0x80 and 0xff in a descending column) and the
// value's bytes made so that comparing entries byte by byte orders them as
// the values (in a descending column every value byte inverted). Boolean
// keys are the flag byte alone. Kinds without a form here (text, memo,
// binary, OLE, replication ids, decimals) are not made.

#include <QByteArray>
#include <QVariant>
#include <QVector>

struct JetIndexColumn;

namespace JetIndexKey {

// Whether values of this type code (JetProtocol::ColumnType) have a form here.
bool Kept(int type);
// The kind's name for messages ("text", "long integer", ...).
QString KindName(int type);
// Appends the value's form in a column of this type and order; the value
// is in the provider's form (null invalid, whole numbers qint64, reals
// double, booleans bool, dates QDateTime or the file's days as double).
// The type must be Kept.
void Append(QByteArray &key, int type, bool ascending, const QVariant &value);
// Whether a key made of these columns (each Kept) holds a null.
bool HasNull(const QByteArray &key, const QVector<JetIndexColumn> &columns);
// The file's days (since 30 December 1899, the fraction the time of day
// also before then) of a date in the provider's form.
double DaysOf(const QVariant &value);

} // namespace JetIndexKey
