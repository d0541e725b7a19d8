#pragma once

// An owned SQLite database handle, opened in one of the project's modes with
// the settings every connection of the project has (busy timeout, extended
// result codes, no double-quoted string literals), and the writability
// check made before each write.

#include <QString>

struct sqlite3;

enum class SqliteOpenMode {
    Existing,         // an existing file, read-write (read-only when the file cannot be written)
    ExistingReadOnly, // an existing file, never written
    Fresh,            // a file this program just made (empty), read-write; a link is not followed
};

class SqliteHandle
{
public:
    SqliteHandle() = default;
    // Opens the file; never creates one. Raises EOleException "Cannot open
    // the file '…': …".
    static SqliteHandle Open(const QString &path, SqliteOpenMode mode, int busyTimeoutMs = 3000);
    ~SqliteHandle();
    SqliteHandle(SqliteHandle &&other) noexcept;
    SqliteHandle &operator=(SqliteHandle &&other) noexcept;
    SqliteHandle(const SqliteHandle &) = delete;
    SqliteHandle &operator=(const SqliteHandle &) = delete;

    sqlite3 *get() const { return m_db; }
    explicit operator bool() const { return m_db != nullptr; }
    const QString &Path() const { return m_path; }

    // Before a write. When the file at the path is no longer the file this
    // handle has open (removed, or replaced by another), raises "The bank
    // file was removed or replaced"; the next call then opens the file at
    // the path again, after checking that it is a bank (OpenBankFile). A
    // handle that SQLite opened read-only (the file could not be written
    // then) is opened again, so that a write succeeds once the file can be
    // written; raises the read-only error when it still cannot.
    void EnsureWritable();
    // A second handle on the file this one has open, that only reads (for a
    // reading on another thread). Raises "The bank file was removed or
    // replaced" when the path no longer names that file.
    SqliteHandle OpenReader() const;
    // Closes the handle; raises when SQLite cannot finish with the file.
    void Close();

private:
    sqlite3 *m_db = nullptr;
    QString m_path;
    int m_busyMs = 3000;
    SqliteOpenMode m_mode = SqliteOpenMode::Existing;
    // The identity (device, inode) of the file opened; whether a write found
    // it gone from the path.
    quint64 m_device = 0;
    quint64 m_inode = 0;
    bool m_fileGone = false;
};
