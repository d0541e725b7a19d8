#pragma once

// A Jet 4 usage map: which pages belong to a table (or an index, or a long-
// value column), or which of them have room. The map is a row in a data
// page. Inline (type 0): a first page, then one bit a page from it. By
// reference (type 1): pointers to usage-map pages (type 0x05), each a bit
// a page for its own stretch of the file. An inline map that must mark a
// page beyond its bits moves its first page when it marks nothing else,
// and otherwise becomes a map by reference, as Access does for large files.

#include "store/jet/write/JetPages.h"

#include <QString>
#include <QVector>
#include <functional>

class JetUsageMap
{
public:
    // Reads the map in row `where`; raises EOleException for a map that is
    // not one. newPage gives a page for a usage-map page when the map grows.
    JetUsageMap(JetPages &pages, const QString &file, JetRowPointer where, std::function<quint32()> newPage = {});
    // A map only read: Add and Remove are not to be called.
    JetUsageMap(const JetPages &pages, const QString &file, JetRowPointer where);

    bool Contains(quint32 page) const;
    // Every page marked, in order.
    QVector<quint32> Pages() const;
    // Marks and unmarks a page; written to the file's pages at once.
    void Add(quint32 page);
    void Remove(quint32 page);

    // The bits of one map page, the pages a map by reference covers each.
    static constexpr quint32 kPagesPerMapPage = (kJetPageSize - 4) * 8;

private:
    void Load();
    void Set(quint32 page, bool on);
    void WriteRow(const QByteArray &row);
    QByteArray RowBytes() const;

    const JetPages &m_pages;
    JetPages *m_writable = nullptr;
    QString m_file;
    JetRowPointer m_where;
    std::function<quint32()> m_newPage;
    bool m_inline = true;
    quint32 m_start = 0;        // inline: the first page mapped
    QByteArray m_bits;          // inline: the bits
    QVector<quint32> m_mapPages; // by reference: the map pages (0: none yet)
};
