#pragma once

// Opening a picture file the one safe way, for the picture box and for
// imports: read-only, without blocking (a pipe never waits for a writer),
// only a regular file, sized from the open file and never read past a
// limit (a device or a file that grows fails before it is read to the end),
// others kept from writing it by a shared lock while it is open, closed on
// every path. An import also refuses a final symbolic link and asks where
// the open file really is.

#include <QByteArray>
#include <QString>

class PictureFile
{
public:
    PictureFile() = default;
    PictureFile(const PictureFile &) = delete;
    PictureFile &operator=(const PictureFile &) = delete;
    ~PictureFile(); // closing releases the lock

    // Empty on success, else the reason of the failure. A file larger than
    // `maxBytes` is refused; with `followFinalLink` false, so is a path
    // whose last part is a symbolic link.
    QString Open(const QString &path, qint64 maxBytes, bool followFinalLink = true);
    // The whole file; throws EReadError, or EFOpenError naming `path` when
    // it grew past the limit.
    QByteArray ReadAll(const QString &path);
    // Whether Open failed for the file's size.
    bool TooLarge() const { return m_tooLarge; }
    // The absolute path of the open file, every link resolved; empty when
    // it cannot be told.
    QString RealPath() const;

private:
    int m_fd = -1;
    qint64 m_max = 0;
    bool m_tooLarge = false;
};
