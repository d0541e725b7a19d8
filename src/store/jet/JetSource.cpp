/*
 * Detects a changed file by comparing its size and modification time with the stamp last taken,
 * and builds the reader's leading arguments.
 */
#include "store/jet/JetSource.h"

#include <QFileInfo>

void JetSource::Stamp()
{
    const QFileInfo info(path);
    size = info.size();
    modified = info.lastModified();
}

bool JetSource::Unchanged() const
{
    const QFileInfo info(path);
    return info.exists() && info.size() == size && info.lastModified() == modified;
}

QStringList JetSource::ReaderOptions() const
{
    QStringList args;
    // With codePage 1251 this gives "--codepage 1251"; with 0 it adds nothing.
    if (options.codePage > 0)
        args << QStringLiteral("--codepage") << QString::number(options.codePage);
    return args;
}
