#pragma once

// The first page of a Jet or ACE file: the format, the page size, whether
// its pages are encrypted and the database password kept (masked) in it.

#include <QByteArray>
#include <QString>

struct JetFileHeader
{
    int version = 0;      // 0 Jet 3, 1 Jet 4, 2 and above ACE
    int pageSize = 0;     // 2048 for Jet 3, 4096 later
    bool encrypted = false; // the pages are encoded with the file's own key
    bool hasPassword = false;
    bool passwordReadable = false; // the stored password could be recovered
    QString password;     // the database password, when readable
};

// Checks the signature, version, page size and file length. Raises
// EOleException naming the file when it is not a Jet or ACE file.
JetFileHeader JetReadHeader(const QByteArray &firstPage, qint64 fileSize, const QString &filePath);
