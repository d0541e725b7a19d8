// quizbank-admin export-pictures: writes every readable picture of a bank
// as DIR/<number>.png, decoded by the editor's own reader, and reports the
// pictures it could not read.

#include "AdminCommon.h"

#include "base/Exception.h"
#include "store/ado/DbLayer.h"
#include "store/picture/Graphics.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QStringList>

#include <cstdio>

namespace {

const char kExportHelp[] =
    "usage: quizbank-admin export-pictures [OPTIONS] [BANK] DIR\n"
    "\n"
    "Writes the picture of every question in BANK (default: the default bank; a\n"
    "question bank or an Access .mdb file) as DIR/<number>.png, <number> being the\n"
    "question's \"#\" (its row when it has none), decoded as the editor decodes it.\n"
    "Pictures that cannot be read are listed with the editor's message.\n"
    "Exit status 1 when any picture could not be written.\n"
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

int CmdExportPictures(const QStringList &args)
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
            PrintOut(QString::fromUtf8(kExportHelp));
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
            UsageError(QStringLiteral("unknown option '%1'; see 'quizbank-admin %2 --help'").arg(a, QStringLiteral("export-pictures")));
        } else {
            positional << a;
        }
    }
    if (positional.isEmpty() || positional.size() > 2) {
        UsageError(QStringLiteral("usage: quizbank-admin export-pictures [OPTIONS] [BANK] DIR; see 'quizbank-admin export-pictures --help'"));
    }
    const QString bank = positional.size() == 2
                             ? positional[0]
                             : DefaultBankPath();
    const QString dir = positional.back();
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
        if (!QDir().mkpath(dir))
            WorkError(QStringLiteral("Cannot create the folder '%1'").arg(dir));
        int written = 0, failed = 0, empty = 0;
        QSet<qint64> used;
        for (int r = 0; r < rs->RowCount(); ++r) {
            const QByteArray content = rs->IsNull(r, picture) ? QByteArray() : rs->Value(r, picture).toByteArray();
            if (content.isEmpty()) {
                ++empty;
                continue;
            }
            // The file name is the question's number, or its row when the
            // number is missing, not whole or already used.
            bool whole = false;
            qint64 n = number >= 0 && !rs->IsNull(r, number) ? rs->Value(r, number).toLongLong(&whole) : 0;
            const bool byNumber = whole && n >= 0 && !used.contains(n);
            const QString name = byNumber ? QString::number(n) : QStringLiteral("row-%1").arg(r + 1);
            if (byNumber)
                used.insert(n);
            try {
                const std::unique_ptr<TBitmap> bitmap = LoadPictureFromField(content);
                const QImage image = bitmap ? bitmap->ToImage() : QImage();
                const QString file = QDir(dir).filePath(name + QStringLiteral(".png"));
                if (image.isNull() || !image.save(file, "PNG")) {
                    ++failed;
                    std::printf("%s: the picture cannot be written to %s\n", name.toUtf8().constData(),
                                file.toUtf8().constData());
                    continue;
                }
                ++written;
            } catch (const Exception &e) {
                ++failed;
                QString message = e.Message();
                message.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
                std::printf("%s: %s\n", name.toUtf8().constData(), message.toUtf8().constData());
            }
        }
        std::printf("%d pictures written to %s, %d not readable, %d records without a picture\n", written,
                    QDir(dir).absolutePath().toUtf8().constData(), failed, empty);
        return failed ? ExitFailure : ExitOk;
    } catch (const Exception &e) {
        WorkError(e.Message());
    }
}
