#pragma once

// What `check` and `export-pictures` share: their options, and the bank's
// question table opened with its picture and "#" columns found.

#include "AdminCommand.h"
#include "store/db/ConnectionString.h"
#include "store/db/DbLayer.h"

#include <QString>
#include <QStringList>
#include <memory>

struct PictureTableOptions
{
    QString user;
    QString table;
    QString field;
    bool passwordStdin = false;
    bool askPassword = false;
    QStringList operands;
};

// Parses --table, --field, --user and --password-stdin; raises a usage error
// for anything unknown.
void ParsePictureTableOptions(const QStringList &args, const AdminCommand &command, PictureTableOptions &out);

// The help lines of those options.
std::vector<AdminOption> PictureTableOptionList();

struct PictureTable
{
    std::unique_ptr<IDbConnection> connection;
    std::unique_ptr<IDbRecordset> rows;
    int picture = -1; // column of the picture field
    int number = -1;  // column of "#", or -1

    // The picture bytes of row r; empty for NULL.
    QByteArray Picture(int r) const;
};

// Logs in (asking for the password when the options say so) and opens the
// table. Raises a usage error for a bank path that cannot be a data source,
// a work error for every failure of the bank.
PictureTable OpenPictureTable(const QString &bank, const PictureTableOptions &options);

// A server bank (BANK is a libpq URI): the same, through the server provider.
PictureTable OpenServerPictureTable(const QString &uri, const PictureTableOptions &options);
// Finds the picture and "#" columns of an opened table (a work error
// without the picture field).
void FindPictureColumns(PictureTable &t, const PictureTableOptions &options);

// An error message on one line.
QString OneLine(QString message);
