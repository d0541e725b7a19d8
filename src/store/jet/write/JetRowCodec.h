#pragma once

// A Jet 4 row's bytes and its cells, both ways. A row is: the number of
// columns it holds (two bytes), the fixed columns at their offsets, the
// variable columns' bytes, then from the row's end backwards: the null mask
// (one bit a column number, 1 for a value; a boolean's value is its bit),
// the count of variable columns, their offsets and the end of their bytes.
// A cell is a column's bytes as the row keeps them, so that a row changed in
// one column keeps every other column's bytes exactly; Value and Cell turn
// a cell into the provider's value and back (long values, whose cells are
// their 12-byte references, go through JetLongValue).

#include "store/jet/write/JetTableDef.h"

#include <QByteArray>
#include <QVariant>
#include <QVector>

struct JetCell
{
    bool null = true;
    QByteArray bytes;   // a boolean: one byte, 0 or 1, never null
    friend bool operator==(const JetCell &, const JetCell &) = default;
};

// A row split: its cells by place in the definition's columns, and what
// else its bytes held, kept so that joining it again changes nothing but
// the cells changed: the count of columns it holds, its fixed part as it
// was (Access leaves the bytes of a null fixed column, and of a column
// since deleted, as they were) and the room a row that shrank in place
// keeps between its variable columns and their offsets.
struct JetRow
{
    QVector<JetCell> cells;
    int columnCount = 0;
    QByteArray fixedPart;
    QByteArray slack;
};

class JetRowCodec
{
public:
    explicit JetRowCodec(const JetTableDef &def);

    // A row of nulls (booleans false), as a new row starts.
    JetRow NewRow() const;
    // A row's cells; a row that does not hold together raises
    // EOleException naming `page`.
    JetRow Split(const QByteArray &row, quint32 page) const;
    // The row's bytes as Access lays them out.
    QByteArray Join(const JetRow &row) const;

    // The value of a cell of a column that is not a long value.
    QVariant Value(int place, const JetCell &cell) const;
    // The cell for a value; raises EOleException with a sentence for the
    // user when the value does not fit the column.
    JetCell Cell(int place, const QVariant &value) const;

    // Days since 30 December 1899 as Jet keeps a date, and back (the
    // provider's form: a date out of range is null).
    static double Days(const QDateTime &when);
    static QVariant When(double days);

private:
    const JetTableDef &m_def;
    int m_fixedEnd = 0;   // the fixed part's length
    int m_varCount = 0;   // variable offsets a row holds
};
