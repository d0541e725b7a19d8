#pragma once

// A Jet file's pages held in memory, for the writer's tests: loaded from a
// copy of a file, changed through JetPages, saved to a file other readers
// open. Reads outside the pages raise EOleException as a file's would.

#include "store/jet/write/JetPages.h"

#include <QString>
#include <QVector>

class MemoryJetPages final : public JetPages
{
public:
    explicit MemoryJetPages(const QString &path);
    quint32 PageCount() const override;
    QByteArray Page(quint32 number) const override;
    void Put(quint32 number, const QByteArray &bytes) override;

    // Writes every page to `path` (replacing it); false when it cannot.
    bool Save(const QString &path) const;

private:
    QString m_path;
    QVector<QByteArray> m_pages;
};
