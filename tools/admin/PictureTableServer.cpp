// The question table of a bank on a server, for check and export-pictures.

#include "AdminCommon.h"
#include "PictureTable.h"

#include "base/Exception.h"
#include "store/pg/PgProvider.h"

PictureTable OpenServerPictureTable(const QString &uri, const PictureTableOptions &options)
{
    QString password;
    // With --password-stdin alone a password is still read, and the user name stays empty.
    if (options.askPassword || options.passwordStdin)
        password = ReadPassword(options.passwordStdin, false);
    PictureTable t;
    try {
        t.connection = PgConnect(uri, options.user, password);
        t.rows = t.connection->OpenTable(QLatin1Char('[') + options.table + QLatin1Char(']'));
    } catch (const Exception &e) {
        // Overwritten here as well, because WorkError does not return and the fill after the try
        // block would be skipped.
        password.fill(QChar(0));
        WorkError(e.Message());
    }
    password.fill(QChar(0));
    FindPictureColumns(t, options);
    return t;
}
