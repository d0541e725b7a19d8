#pragma once

// Test support: a Jet file's pages held in memory, read from a real file,
// so that a piece of the writer can be tried on Access's own pages without
// a copy on disk, and the pages it changed compared with the file's.

#include "store/jet/write/JetPages.h"

#include "base/Exception.h"

#include <QFile>
#include <QVector>

class MemoryPages final : public JetPages
{
public:
    explicit MemoryPages(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(path));
        const QByteArray all = file.readAll();
        for (qsizetype at = 0; at + kJetPageSize <= all.size(); at += kJetPageSize)
            m_pages << all.mid(at, kJetPageSize);
        m_original = m_pages;
    }
    quint32 PageCount() const override { return quint32(m_pages.size()); }
    QByteArray Page(quint32 number) const override
    {
        if (number >= PageCount())
            throw EOleException(QStringLiteral("no page %1").arg(number), -1);
        return m_pages.at(int(number));
    }
    void Put(quint32 number, const QByteArray &bytes) override
    {
        Q_ASSERT(bytes.size() == kJetPageSize && number <= PageCount());
        if (number == PageCount())
            m_pages << bytes;
        else
            m_pages[int(number)] = bytes;
    }
    // Pages whose bytes differ from the file's, and the pages added.
    QVector<quint32> Changed() const
    {
        QVector<quint32> out;
        for (int i = 0; i < m_pages.size(); ++i)
            if (i >= m_original.size() || m_pages.at(i) != m_original.at(i))
                out << quint32(i);
        return out;
    }
    // Test support may damage a page on purpose.
    void Poke(quint32 page, int offset, const QByteArray &bytes) { m_pages[int(page)].replace(offset, bytes.size(), bytes); }

private:
    QVector<QByteArray> m_pages;
    QVector<QByteArray> m_original;
};
