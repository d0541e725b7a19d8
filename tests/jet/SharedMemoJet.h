#pragma once

// A crafted Jet file whose rows all point at one long memo: a copy of the
// sample nwind_jet3.mdb with a chain of long-value pages added at its end,
// holding one memo of a chosen length, and every reference to the
// long-value page that holds the memos "Notes" of six rows of "Employees"
// rewritten to point at that chain. A sound file never shares a long
// value between rows; this one makes six rows claim the same memo, so that
// reading the table naively produces six times the memo.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

namespace sharedmemo {

constexpr int kPageSize = 2048;       // Jet 3
constexpr int kRowCountOffset = 8;    // of a data or long-value page, Jet 3
constexpr int kSharingRows = 6;       // rows of "Employees" whose "Notes" point at the chain

inline quint32 Le32(const QByteArray &b, qsizetype at) { return qFromLittleEndian<quint32>(b.constData() + at); }
inline quint16 Le16(const QByteArray &b, qsizetype at) { return qFromLittleEndian<quint16>(b.constData() + at); }
inline void Put32(QByteArray &b, qsizetype at, quint32 v) { qToLittleEndian<quint32>(v, b.data() + at); }
inline void Put16(QByteArray &b, qsizetype at, quint16 v) { qToLittleEndian<quint16>(v, b.data() + at); }

// Writes the crafted copy of `source` (nwind_jet3.mdb) to `target` with a
// memo of memoBytes bytes ('m' characters); false when the source does not
// look as expected. Returns the number of references rewritten in *rewritten.
inline bool Write(const QString &source, const QString &target, qint64 memoBytes, int *rewritten = nullptr)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray file = in.readAll();
    if (file.size() % kPageSize != 0)
        return false;
    const qsizetype text = file.indexOf("Education includes a BA in psychology");
    if (text < 0)
        return false;
    const quint32 notesPage = quint32(text / kPageSize);
    const qsizetype base = qsizetype(notesPage) * kPageSize;
    if (file.mid(base + 4, 4) != "LVAL")
        return false;
    const int rowsOnPage = Le16(file, base + kRowCountOffset);

    // The chain: pages of one row each, a 4-byte link to the next row, then data.
    const quint32 firstNew = quint32(file.size() / kPageSize);
    const int dataStart = kRowCountOffset + 2 + 2;
    const qint64 perPage = kPageSize - dataStart - 4;
    const qint64 pages = (memoBytes + perPage - 1) / perPage;
    file.reserve(file.size() + pages * kPageSize);
    for (qint64 i = 0; i < pages; ++i) {
        QByteArray page(kPageSize, 'm');
        page[0] = char(0x01);
        page[1] = char(0x01);
        Put16(page, 2, 0);
        page.replace(4, 4, "LVAL");
        Put16(page, kRowCountOffset, 1);
        Put16(page, kRowCountOffset + 2, quint16(dataStart));
        const quint32 next = i + 1 < pages ? (quint32(firstNew + i + 1) << 8) : 0;
        Put32(page, dataStart, next);
        file.append(page);
    }

    // Every single-page reference to a row of the notes page becomes a
    // reference to the chain.
    int count = 0;
    for (int row = 0; row < rowsOnPage && count < kSharingRows; ++row) {
        const quint32 pgRow = (notesPage << 8) | quint32(row);
        for (qsizetype at = 4; at + 8 <= qsizetype(firstNew) * kPageSize; ++at) {
            if (Le32(file, at) != pgRow)
                continue;
            const quint32 head = Le32(file, at - 4);
            if ((head & 0xc0000000u) != 0x40000000u || (head & 0x3fffffffu) > kPageSize)
                continue;
            Put32(file, at - 4, quint32(memoBytes));
            Put32(file, at, firstNew << 8);
            ++count;
            break;
        }
    }
    if (rewritten)
        *rewritten = count;
    QFile out(target);
    return count == kSharingRows && out.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && out.write(file) == file.size();
}

} // namespace sharedmemo
