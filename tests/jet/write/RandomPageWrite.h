#pragma once

// A write made of random page changes, the same for the same seed: the
// writer program of the tests makes it through a file, the tests make it
// over the file's bytes held in memory to know what the file must hold
// after it.

#include "store/jet/write/JetPages.h"

#include <QByteArray>

// Changes one to six pages (page 0 among them now and then) in a random
// run of bytes each, and adds one or two pages of random bytes.
void RandomPageWrite(JetPages &pages, quint32 seed);

// A file's bytes as JetPages.
class PagesOfBytes final : public JetPages
{
public:
    explicit PagesOfBytes(QByteArray bytes);
    quint32 PageCount() const override;
    QByteArray Page(quint32 number) const override;
    void Put(quint32 number, const QByteArray &bytes) override;
    const QByteArray &Bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// What the file holds after the writes of seeds first, first + 1, ...,
// first + count - 1 made on bytes.
QByteArray AfterRandomWrites(const QByteArray &bytes, quint32 first, int count);
