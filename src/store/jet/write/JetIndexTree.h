#pragma once

// One index of a Jet 4 table: its pages (leaf pages of entries, and the
// intermediate pages above them) kept sorted as rows come and go. An entry
// is the key made from the row's indexed columns, in Jet 4's sort form,
// with the row's place. The root stays on the index's first page: when it
// fills, its entries move down to new pages and it points at them, so the
// table definition never needs a new first page.

#include "store/jet/write/JetPages.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <optional>

struct JetIndexColumn
{
    int column = 0;     // the column's number in the table definition
    int type = 0;       // the file's type code (JetProtocol::ColumnType)
    bool ascending = true;
};

// What the table definition says of one index.
struct JetIndexShape
{
    QString file;               // the file, for messages
    QString name;
    QVector<JetIndexColumn> columns;
    quint32 firstPage = 0;      // the root
    bool primary = false;
    bool unique = false;
    bool ignoreNulls = false;
};

class JetIndexTree
{
public:
    // newPage gives a page number the index may take (the caller marks it in
    // the index's usage map); freePage takes one back.
    JetIndexTree(JetPages &pages, JetIndexShape shape, std::function<quint32()> newPage,
                 std::function<void(quint32)> freePage);

    // Whether the writer can keep this index: every column's kind has a key
    // form here. Otherwise why says which column and kind.
    static bool CanKeep(const JetIndexShape &shape, QString *why);

    // The key of a row, from its values by column number (the forms the
    // provider gives: null invalid, whole numbers qint64, text QString, ...).
    QByteArray Key(const QVector<QVariant> &rowByColumnNumber) const;
    // Whether a row without an entry (ignoreNulls and every key column null).
    bool Skips(const QVector<QVariant> &rowByColumnNumber) const;

    // The first entry with this key, in index order.
    std::optional<JetRowPointer> Find(const QByteArray &key) const;
    // Adds an entry in its sorted place; a unique index refuses a key it
    // holds already (returns false, nothing changed).
    bool Insert(const QByteArray &key, JetRowPointer row);
    // Removes exactly this entry; false when the index does not hold it.
    bool Remove(const QByteArray &key, JetRowPointer row);

    // Every entry in index order, for checks.
    void ForEach(const std::function<void(const QByteArray &key, JetRowPointer row)> &visit) const;

private:
    JetPages &m_pages;
    JetIndexShape m_shape;
    std::function<quint32()> m_newPage;
    std::function<void(quint32)> m_freePage;
};
