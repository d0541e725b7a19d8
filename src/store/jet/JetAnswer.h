#pragma once

// The answers of quizbank-jet-reader (the stream JetProtocol.h describes),
// read with every step bounds-checked: the names of the tables, a table's
// snapshot (its columns and the place of every cell in the answer) with its
// cells' values, and the long values read on demand. An answer that is
// incomplete, not understood or the reader's own failure raises
// EOleException with a message naming the file.

#include "store/db/DbInterfaces.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// One table as a dump answer gives it. The answer is kept whole; each
// cell is a place in it.
class JetSnapshot
{
public:
    // Parses a dump answer for the file at path.
    JetSnapshot(QByteArray answer, const QString &path);

    const QVector<DbColumnInfo> &Columns() const { return m_columns; }
    int RowCount() const { return m_rows; }

    // JetProtocol::CellNull, CellValue or CellDeferred; raises for a place
    // outside the table.
    quint8 State(int row, int column) const;
    // The value of a CellValue cell; an invalid QVariant for a null one and
    // for a column without a field kind.
    QVariant Value(int row, int column) const;
    // Of a CellDeferred cell: the reference to give the reader, and the
    // value's length.
    QByteArray DeferredRef(int row, int column) const;
    quint32 DeferredLength(int row, int column) const;

private:
    qsizetype Cell(int row, int column) const;

    QByteArray m_data;
    QString m_path;
    QVector<DbColumnInfo> m_columns;
    QVector<int> m_types;     // the file's type code of each column
    QVector<quint32> m_cells; // place of each cell in m_data, row by row
    int m_rows = 0;
};

// The user tables of a "tables" answer.
QStringList JetParseTables(const QByteArray &answer, const QString &path);

// The values of a "blobs" answer, one for each reference asked for, whose
// lengths were given; a value of another length is a damaged file.
QVector<QByteArray> JetParseBlobs(const QByteArray &answer, const QString &path, const QVector<quint32> &lengths);
