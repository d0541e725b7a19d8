#include "ImportFolder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kPrefix = QStringLiteral(".quizbank-import-");

// The parent folder, locked: shared while an import makes and locks its
// folder, exclusive while left folders are looked for, so that a folder is
// never taken for left in the moment between its making and its locking.
class ParentLock
{
public:
    ParentLock(const QString &parent, int operation)
        : m_fd(::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd >= 0)
            while (::flock(m_fd, operation) != 0 && errno == EINTR) {
            }
    }
    ~ParentLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // closing releases the lock
    }
    ParentLock(const ParentLock &) = delete;
    ParentLock &operator=(const ParentLock &) = delete;

private:
    int m_fd;
};

} // namespace

ImportFolder::ImportFolder(const QString &parent)
{
    const ParentLock lock(parent, LOCK_SH);
    m_dir = std::make_unique<QTemporaryDir>(QDir(parent).filePath(kPrefix + QStringLiteral("XXXXXX")));
    if (!m_dir->isValid())
        return;
    m_lock = ::open(QFile::encodeName(m_dir->path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_lock < 0 || ::flock(m_lock, LOCK_EX | LOCK_NB) != 0) // a folder just made: nobody else holds it
        m_error = QString::fromLocal8Bit(std::strerror(errno));
}

ImportFolder::~ImportFolder()
{
    m_dir.reset(); // removed while still held
    if (m_lock >= 0)
        ::close(m_lock);
}

bool ImportFolder::IsValid() const
{
    return m_dir->isValid() && m_error.isEmpty();
}

QString ImportFolder::ErrorString() const
{
    return m_dir->isValid() ? m_error : m_dir->errorString();
}

QString ImportFolder::FilePath(const QString &name) const
{
    return m_dir->filePath(name);
}

QStringList RemoveLeftImportFolders(const QString &parent)
{
    static const QRegularExpression names(QStringLiteral("^%1[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(kPrefix)));
    QStringList removed;
    const ParentLock lock(parent, LOCK_EX);
    const QStringList entries = QDir(parent).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &entry : entries) {
        if (!names.match(entry).hasMatch())
            continue;
        const QString path = QDir(parent).filePath(entry);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && QDir(path).removeRecursively())
            removed << path;
        ::close(fd);
    }
    return removed;
}
