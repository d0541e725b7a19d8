#pragma once

// One page of a Jet 4 index, read and written: a leaf page (type 0x04) of
// entries (the key and the row's place) or an intermediate page (type 0x03)
// whose entries each name a page below and the last entry under it. The
// header holds the free space, the table definition's page, the previous
// and next page of the same level and a tail page; a bitmap marks where
// each entry after the first starts (and where the last one ends), and the
// entries after the first may leave out the bytes every entry of the page
// begins with (the shared prefix, its length in the header).

#include "store/jet/write/JetPages.h"

#include <QByteArray>
#include <QString>
#include <QVector>

inline constexpr quint8 kJetIntermediateIndexPage = 0x03;
inline constexpr quint8 kJetLeafIndexPage = 0x04;

struct JetIndexEntry
{
    // The key and the row's place as the page keeps them (the place as
    // three bytes of page and one of row, most significant first): entries
    // are ordered by these bytes.
    QByteArray bytes;
    quint32 child = 0;  // intermediate pages: the page below

    QByteArray Key() const { return bytes.left(bytes.size() - 4); }
    JetRowPointer Row() const;
};

// The sort bytes of an entry: the key, then the row's place.
QByteArray JetIndexEntryBytes(const QByteArray &key, JetRowPointer row);

struct JetIndexPage
{
    quint8 type = kJetLeafIndexPage;
    quint32 tableDef = 0;
    quint32 prev = 0;
    quint32 next = 0;
    quint32 tail = 0;
    QVector<JetIndexEntry> entries;

    bool Leaf() const { return type == kJetLeafIndexPage; }
    // Whether the entries fit on one page.
    bool Fits() const;
    // The bytes the entries take on the page (the shared prefix left out).
    int EntriesSize() const;
};

// Reads page `number` (its bytes) as an index page: raises EOleException
// naming the file and the page when it is not a sound one.
JetIndexPage JetReadIndexPage(const QByteArray &bytes, const QString &file, quint32 number);

// The page's bytes: the header, bitmap and entries written over `old` (the
// page as it was, or empty for a new page): the header's bytes this writer
// does not know are kept, the space after the entries is zeroed. The page
// must fit (asserted).
QByteArray JetWriteIndexPage(const JetIndexPage &page, const QByteArray &old = QByteArray());
