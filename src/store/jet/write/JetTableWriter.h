#pragma once

// A table of a Jet 4 file written in place: rows found by their primary key
// (through its index), inserted, changed and deleted, with the table's data
// pages, long values, usage maps, row count, autonumber and every index kept
// as Access keeps them. Each call is one write: its pages reach the file
// together, or (on any failure) none of them. Values are in the forms the
// provider gives (JetShownValue): null invalid, whole numbers qint64, reals
// double, text QString, byte data QByteArray, booleans bool.

#include "store/db/DbInterfaces.h"

#include <QString>
#include <QVariant>
#include <QVector>
#include <memory>
#include <optional>

class JetPageFile;

class JetTableWriter
{
public:
    // Opens the table for writing; raises EOleException when it is not
    // there. When the table has something the writer does not keep (a
    // column kind, an index it has no key form for, no primary key), it
    // returns nullptr and why says what, in a sentence for the user.
    static std::unique_ptr<JetTableWriter> Open(JetPageFile &file, const QString &table, QString *why);
    ~JetTableWriter();

    // The table's columns in the order the reader gives them.
    const QVector<DbColumnInfo> &Columns() const;
    // The columns of the primary key (places in Columns()).
    const QVector<int> &KeyColumns() const;

    // The row holding these primary key values, every column whole.
    std::optional<QVector<QVariant>> Find(const QVector<QVariant> &key);

    enum class Outcome { Written, Changed, Gone };
    // Writes the changed columns of the row with this key, only while each
    // of them still holds its value in `expected` (by place in Columns();
    // nothing else is compared). Changed and Gone write nothing.
    Outcome Update(const QVector<QVariant> &key, const QVector<IDbRecordset::Assignment> &changes,
                   const QVector<QVariant> &expected);
    // Adds a row; columns not assigned are null, the autonumber is the
    // next one. Returns the row as written, every column.
    QVector<QVariant> Insert(const QVector<IDbRecordset::Assignment> &values);
    // Deletes the row with this key: its data, long values and index entries.
    Outcome Delete(const QVector<QVariant> &key);

private:
    JetTableWriter();
    struct Private;
    std::unique_ptr<Private> d;
};
