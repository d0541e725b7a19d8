// quizbank-admin check: reads every record's picture with the editor's own
// reader and lists the records whose picture cannot be read, with the
// message the editor would show.

#include "AdminCommon.h"

#include "base/Exception.h"
#include "store/ado/DbLayer.h"
#include "store/picture/Graphics.h"

#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace {

const char kCheckHelp[] =
    "usage: quizbank-admin check [OPTIONS] [BANK]\n"
    "\n"
    "Reads the picture of every question in BANK (default: the default bank; a\n"
    "question bank or an Access .mdb file) as the editor reads it, and lists every\n"
    "question whose picture cannot be read, with the editor's message.\n"
    "Exit status 1 when any picture cannot be read.\n"
    "\n"
    "options:\n"
    "  --table NAME       the question table (default \"\u041E\u0434\u043D\u0430 \u0432\u0456\u0434\u043F\u043E\u0432\u0456\u0434\u044C\")\n"
    "  --field NAME       the picture field (default \"\u041C\u0430\u043B\u044E\u043D\u043E\u043A\")\n"
    "  --user NAME        log in as NAME (the password is asked for without echo)\n"
    "  --password-stdin   read the password from standard input\n"
    "  --help             show this help\n";

// The connection string for a bank file: its path as the data source, quoted.
bool ConnectionStringFor(const QString &path, QString &out)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (absolute.contains(QLatin1Char('\\')) || (absolute.contains(QLatin1Char('"')) && absolute.contains(QLatin1Char('\''))))
        return false;
    const QChar quote = absolute.contains(QLatin1Char('"')) ? QLatin1Char('\'') : QLatin1Char('"');
    out = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1%2%1;Persist Security Info=False")
              .arg(quote)
              .arg(absolute);
    return true;
}

} // namespace

int CmdCheck(const QStringList &args)
{
    QString user;
    QString table = QString::fromUtf16(u"\u041E\u0434\u043D\u0430 \u0432\u0456\u0434\u043F\u043E\u0432\u0456\u0434\u044C");
    QString pictureField = QString::fromUtf16(u"\u041C\u0430\u043B\u044E\u043D\u043E\u043A");
    bool passwordStdin = false;
    bool askPassword = false;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            PrintOut(QString::fromUtf8(kCheckHelp));
            return ExitOk;
        } else if (a == QLatin1String("--table") && i + 1 < args.size()) {
            table = args[++i];
        } else if (a == QLatin1String("--field") && i + 1 < args.size()) {
            pictureField = args[++i];
        } else if (a == QLatin1String("--user") && i + 1 < args.size()) {
            user = args[++i];
            askPassword = true;
        } else if (a == QLatin1String("--password-stdin")) {
            passwordStdin = true;
        } else if (a == QLatin1String("--")) {
            positional += args.mid(i + 1);
            break;
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            UsageError(QStringLiteral("unknown option '%1'; see 'quizbank-admin %2 --help'").arg(a, QStringLiteral("check")));
        } else {
            positional << a;
        }
    }
    if (positional.size() > 1) {
        UsageError(QStringLiteral("usage: quizbank-admin check [OPTIONS] [BANK]; see 'quizbank-admin check --help'"));
    }
    const QString bank = positional.isEmpty() ? DefaultBankPath()
                                              : positional[0];
    DbConnectRequest request;
    if (!ConnectionStringFor(bank, request.connectionString))
        UsageError(QStringLiteral("'%1': such a file name cannot be given as a data source").arg(bank));
    request.userName = user;
    if (askPassword || passwordStdin)
        request.password = ReadPassword(passwordStdin, false);

    try {
        auto connection = DbConnect(request, {});
        auto rs = connection->OpenTable(QLatin1Char('[') + table + QLatin1Char(']'));
        int picture = -1, number = -1;
        for (int c = 0; c < rs->Columns().size(); ++c) {
            if (picture < 0 && rs->Columns()[c].name.compare(pictureField, Qt::CaseInsensitive) == 0)
                picture = c;
            if (number < 0 && rs->Columns()[c].name == QLatin1String("#"))
                number = c;
        }
        if (picture < 0)
            WorkError(QStringLiteral("Field '%1' not found").arg(pictureField));
        int failed = 0, empty = 0;
        for (int r = 0; r < rs->RowCount(); ++r) {
            const QByteArray content = rs->IsNull(r, picture) ? QByteArray() : rs->Value(r, picture).toByteArray();
            if (content.isEmpty()) {
                ++empty;
                continue;
            }
            try {
                (void)LoadPictureFromField(content);
            } catch (const Exception &e) {
                ++failed;
                QString message = e.Message();
                message.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
                const QString id = number >= 0 && !rs->IsNull(r, number)
                                       ? QStringLiteral("# %1").arg(rs->Value(r, number).toString())
                                       : QStringLiteral("row %1").arg(r + 1);
                std::printf("%s: %s\n", id.toUtf8().constData(), message.toUtf8().constData());
            }
        }
        std::printf("%d records checked: %d pictures readable, %d unreadable, %d without a picture\n", rs->RowCount(),
                    rs->RowCount() - failed - empty, failed, empty);
        return failed ? ExitFailure : ExitOk;
    } catch (const Exception &e) {
        WorkError(e.Message());
    }
}
