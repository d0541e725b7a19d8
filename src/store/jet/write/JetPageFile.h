#pragma once

// A Jet 4 file opened for writing, as JetPages. Changes are held in memory
// until Commit, which writes them to the file through its journal (all of
// them or, after a crash, none: see JetJournal.h) and syncs it; Abandon
// drops them. Reads see the changes not yet committed. The open plays back
// a journal a crashed write left. Before the first write made to the file,
// a copy of it is kept beside it as "<file>.orig" (once: one that is there
// is never replaced).

#include "store/jet/write/JetPages.h"

#include <QString>
#include <memory>

class JetPageFile final : public JetPages
{
public:
    // Opens the file for reading and writing and undoes a write cut short;
    // raises EOleException naming the file when it cannot, when its length
    // is not whole pages, or when a journal of another file is beside it.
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
    // when the file could not take them (the file is then as it was, and the
    // changes are still held).
    void Commit();
    void Abandon();

    const QString &Path() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
