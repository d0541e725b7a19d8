#pragma once

// Publishing a file: it is written under a temporary name in its target's
// folder and gets the target's name only when it is whole and on disk, so
// that no cut or half-written file ever appears under the name (a kill, a
// full disk). The temporary file is synced, then renamed to the target (an
// existing file replaced only when asked; a link at the target is replaced
// itself or left, never written through), then the folder is synced, so
// that the name survives a crash too. Every command that writes a file
// writes it this way.

#include <QFile>
#include <QString>

#include <memory>

#include <sys/types.h>

class PublishedFile
{
public:
    enum class Replace { Never, Allowed };

    // The mode a new file gets from the umask (0666 without the umask's bits).
    static mode_t NewFileMode();

    // Makes the temporary file beside target, mode `mode`, open for writing
    // (File()): ".<name>.XXXXXX", or ".<name>.<kind>-XXXXXX" with a kind
    // (six letters or digits in place of the X). Throws Exception "Cannot
    // write in '<folder>': <why>".
    explicit PublishedFile(const QString &target, mode_t mode = 0600, const QString &kind = QString());
    // Removes the temporary file when it was not published.
    ~PublishedFile();
    PublishedFile(const PublishedFile &) = delete;
    PublishedFile &operator=(const PublishedFile &) = delete;

    const QString &Target() const { return m_target; }
    // The temporary file, for a writer that opens it by its path (SQLite)
    // once File() is closed.
    const QString &TemporaryPath() const { return m_temp; }
    // The temporary file, open for writing (and held open, with any lock
    // taken on it, until it has its name).
    QFile &File();

    // Writes what is still buffered, syncs the file, gives it its name and
    // syncs the folder. Returns false, removing the temporary file, when
    // the name is taken and replace is Never. Throws Exception "Cannot
    // write '<target>': <why>" when any write or sync failed (nothing then
    // appears under the name).
    bool Publish(Replace replace);

    // Gives a finished file at temp (in the target's folder: a file, or a
    // link made there) the name target in the same way: synced when it is a
    // file, renamed, the folder synced. Returns false when the name is taken
    // and replace is Never (temp is left); throws Exception.
    static bool Rename(const QString &temp, const QString &target, Replace replace);

    // Syncs the folder that holds path, so that a name made or removed there
    // survives a crash. Returns 0, or the error (a file system that cannot
    // sync folders counts as synced).
    static int SyncFolderOf(const QString &path);

private:
    static bool RenameSynced(const QString &temp, const QString &target, Replace replace, bool synced);

    // The temporary file; it remembers a failed write, also one cut short
    // (which QFile takes for a shorter write) and one a writer's own close
    // would forget.
    class Device;
    QString m_target;
    QString m_temp;
    std::unique_ptr<Device> m_file;
    bool m_published = false;
};
