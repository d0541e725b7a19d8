// The shared sample files: see JetSamples.h.

#include "JetSamples.h"

#include <QDir>
#include <QFile>

namespace qbtest {

QString JetSamplePath(const QString &name)
{
    return QStringLiteral(QB_TESTDATA_DIR "/mdb/") + name;
}

QString CopyOfJetSample(const QString &name, const QString &folder)
{
    // QFile::copy does not overwrite an existing file, so an earlier copy of that name is removed
    // first.
    const QString copy = QDir(folder).filePath(name);
    QFile::remove(copy);
    if (!QFile::copy(JetSamplePath(name), copy))
        return QString();
    // QFile::copy carries the permissions over, so a read-only sample would otherwise give a copy
    // the test cannot change.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    return copy;
}

QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace qbtest
