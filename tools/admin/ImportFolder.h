#pragma once

// The hidden folder ".quizbank-import-XXXXXX" in which import builds a new
// bank beside its destination. It is held locked (flock) for as long as the
// import runs, so that one an import left when it was killed (kill -9, a
// power cut) is told from one in use: the next import or create in that
// folder removes those no process holds.

#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

class ImportFolder
{
public:
    // A new folder inside `parent`; IsValid tells whether it was made.
    explicit ImportFolder(const QString &parent);
    ~ImportFolder(); // removes the folder and what it holds
    ImportFolder(const ImportFolder &) = delete;
    ImportFolder &operator=(const ImportFolder &) = delete;

    bool IsValid() const;
    QString ErrorString() const;
    QString FilePath(const QString &name) const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    int m_lock = -1;
    QString m_error;
};

// Removes the import folders in `parent` that no running import holds, and
// gives the paths removed. Anything of another name, and links, stay.
QStringList RemoveLeftImportFolders(const QString &parent);
