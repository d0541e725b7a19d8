#pragma once

// The pages of a Jet 4 file as the writer's pieces see them: read a page,
// change a page, add one at the end. Every piece of the writer (rows, long
// values, usage maps, indexes) works through this and nothing else, so each
// is tested over pages held in memory as well as over a real file. Jet 4
// pages are 4096 bytes; page 0 is the file's header.

#include <QByteArray>
#include <QtGlobal>

inline constexpr int kJetPageSize = 4096;

// Where a row is: its data page and its place in the page's row table.
struct JetRowPointer
{
    quint32 page = 0;
    quint8 row = 0;
    friend bool operator==(const JetRowPointer &, const JetRowPointer &) = default;
};

class JetPages
{
public:
    virtual ~JetPages() = default;
    // Pages in the file, the ones added by the current write included.
    virtual quint32 PageCount() const = 0;
    // The page as the current write left it; raises EOleException for a
    // page outside the file.
    virtual QByteArray Page(quint32 number) const = 0;
    // Changes a page (number < PageCount()) or adds the next one
    // (number == PageCount()); bytes are exactly kJetPageSize long.
    virtual void Put(quint32 number, const QByteArray &bytes) = 0;
};
