/*
 * Takes the command line to an open question table in steps: the arguments become options, the
 * options a connection and its rows, and the column names the indexes by which pictures are read.
 * A server URI branches off to the server provider before any of the file bank's steps. Usage and
 * work errors do not return, so a file bank's table is handed back only with its picture column
 * found.
 */
#include "PictureTable.h"

#include "AdminCommon.h"
#include "ServerOptions.h"

#include "base/Exception.h"
#include "store/providers/StoreProviders.h"

#include <QFileInfo>

std::vector<AdminOption> PictureTableOptionList()
{
    return {{"--table NAME", "the question table (default \"\u041E\u0434\u043D\u0430 \u0432\u0456\u0434\u043F\u043E\u0432\u0456\u0434\u044C\")"},
            {"--field NAME", "the picture field (default \"\u041C\u0430\u043B\u044E\u043D\u043E\u043A\")"},
            {"--user NAME", "log in as NAME (the password is asked for without echo)"},
            {"--password-stdin", "read the password from standard input"}};
}

void ParsePictureTableOptions(const QStringList &args, const AdminCommand &command, PictureTableOptions &out)
{
    // Set before the loop so that options override them; the help in PictureTableOptionList spells
    // out the same names, so change both together.
    out.table = QString::fromUtf16(u"\u041E\u0434\u043D\u0430 \u0432\u0456\u0434\u043F\u043E\u0432\u0456\u0434\u044C");
    out.field = QString::fromUtf16(u"\u041C\u0430\u043B\u044E\u043D\u043E\u043A");
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // An option given last, without its value, fails this test and ends as an unknown option.
        if (a == QLatin1String("--table") && i + 1 < args.size()) {
            out.table = args[++i];
        } else if (a == QLatin1String("--field") && i + 1 < args.size()) {
            out.field = args[++i];
        } else if (a == QLatin1String("--user") && i + 1 < args.size()) {
            out.user = args[++i];
            out.askPassword = true;
        } else if (a == QLatin1String("--password-stdin")) {
            out.passwordStdin = true;
        } else if (a == QLatin1String("--")) {
            // What follows is taken as it stands: "-- --x" gives the operand "--x".
            out.operands += args.mid(i + 1);
            break;
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            CommandUsageError(command, QStringLiteral("unknown option '%1'").arg(a));
        } else {
            // A lone "-" also lands here.
            out.operands << a;
        }
    }
}

QByteArray PictureTable::Picture(int r) const
{
    return rows->IsNull(r, picture) ? QByteArray() : rows->Value(r, picture).toByteArray();
}

PictureTable OpenPictureTable(const QString &bank, const PictureTableOptions &options)
{
    if (IsServerUri(bank))
        return OpenServerPictureTable(bank, options);
    DbConnectRequest request;
    if (!BankConnectionString(bank, request.connectionString))
        UsageError(QStringLiteral("'%1': such a file name cannot be given as a data source").arg(bank));
    request.userName = options.user;
    // Asked for once, without confirmation; standard input wins when both flags are set.
    if (options.askPassword || options.passwordStdin)
        request.password = ReadPassword(options.passwordStdin, false);
    PictureTable t;
    try {
        RegisterStoreProviders();
        t.connection = DbConnect(request, {});
        // The brackets let a name with spaces, such as the default, pass as one identifier.
        t.rows = t.connection->OpenTable(QLatin1Char('[') + options.table + QLatin1Char(']'));
    } catch (const Exception &e) {
        WorkError(e.Message());
    }
    FindPictureColumns(t, options);
    return t;
}

void FindPictureColumns(PictureTable &t, const PictureTableOptions &options)
{
    for (int c = 0; c < t.rows->Columns().size(); ++c) {
        // The first match wins; this name ignores case.
        if (t.picture < 0 && t.rows->Columns()[c].name.compare(options.field, Qt::CaseInsensitive) == 0)
            t.picture = c;
        if (t.number < 0 && t.rows->Columns()[c].name == QLatin1String("#"))
            t.number = c;
    }
    // A missing "#" column is no error: number stays -1.
    if (t.picture < 0)
        WorkError(QStringLiteral("Field '%1' not found").arg(options.field));
}

QString OneLine(QString message)
{
    message.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    return message;
}
