#pragma once

// A writable copy of one of the Access-made sample files, in a folder of
// the test's own, and a file's bytes as they are on disk.

#include <QByteArray>
#include <QFile>
#include <QString>

// Copies QB_TESTDATA_DIR/mdb/<name> to <dir>/<as> (the sample's name when
// as is empty), writable; the copy's path, empty when it could not be made.
inline QString SampleCopy(const QString &name, const QString &dir, const QString &as = QString())
{
    const QString path = dir + QLatin1Char('/') + (as.isEmpty() ? name : as);
    if (!QFile::copy(QStringLiteral(QB_TESTDATA_DIR "/mdb/") + name, path))
        return QString();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return path;
}

// The file's bytes; empty when it cannot be read.
inline QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
