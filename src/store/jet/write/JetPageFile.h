#pragma once

// A Jet 4 file opened for writing, as JetPages. Changes are held in memory
// until Commit, which writes them to the file and syncs it; Abandon drops
// them. Reads see the changes not yet committed.

#include "store/jet/write/JetPages.h"

#include <QString>
#include <memory>

class JetPageFile final : public JetPages
{
public:
    // Opens the file for reading and writing; raises EOleException naming
    // the file when it cannot, or when its length is not whole pages.
    explicit JetPageFile(const QString &path);
    ~JetPageFile() override;
    JetPageFile(const JetPageFile &) = delete;
    JetPageFile &operator=(const JetPageFile &) = delete;

    quint32 PageCount() const override;
    QByteArray Page(quint32 number) const override;
    void Put(quint32 number, const QByteArray &bytes) override;

    // Whether pages were changed since the last Commit or Abandon.
    bool Changed() const;
    // Writes the changed pages and syncs the file; raises EOleException
    // when the file could not take them.
    void Commit();
    void Abandon();

    const QString &Path() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
