// quizbank-admin export-pictures: writes every readable picture of a bank
// as DIR/<number>.png, decoded by the editor's own reader, and reports the
// pictures it could not read. Each file is published under its name once
// whole (base/PublishedFile.h): a file already there (or a link) is never
// written through, and is replaced only with --force.

#include "AdminCommon.h"
#include "PictureTable.h"

#include "base/Exception.h"
#include "base/PublishedFile.h"
#include "store/picture/Graphics.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QStringList>

#include <cstdio>

int CmdExportPictures(const QStringList &args);

extern const AdminCommand kExportPicturesCommand = {
    "export-pictures",
    {"[--table NAME] [--field NAME] [--user NAME] [--password-stdin] [--force] [BANK] DIR"},
    "write every readable picture as DIR/<number>.png",
    "Writes the picture of every question in BANK (a question bank, an Access\n"
    ".mdb file or a server's postgresql:// URI) as DIR/<number>.png, <number> being the question's \"#\" (its row\n"
    "when it has none), decoded as the editor decodes it. Pictures that cannot be\n"
    "read are listed with the editor's message; an empty picture counts as none.\n"
    "A file DIR/<number>.png that is already there (a link included) is listed and\n"
    "left as it is, unless --force is given: then it is replaced (a link itself,\n"
    "never what it points at).\n"
    "Exit status 1 when any picture could not be written or was not replaced.\n",
    [] {
        std::vector<AdminOption> options = PictureTableOptionList();
        options.push_back({"--force", "replace files DIR/<number>.png that are already there"});
        return options;
    }(),
    true,
    CmdExportPictures};

namespace {

enum class Placed { Written, Exists, Failed };

// Writes bytes as dir/name, replacing what is there only when force is
// set. On failure *error holds the reason.
Placed PlaceFile(const QString &dir, const QString &name, const QByteArray &bytes, bool force, QString *error)
{
    try {
        // A picture file gets the usual mode of a new file.
        PublishedFile file(QDir(dir).filePath(name), PublishedFile::NewFileMode());
        file.File().write(bytes);
        return file.Publish(force ? PublishedFile::Replace::Allowed : PublishedFile::Replace::Never) ? Placed::Written
                                                                                                      : Placed::Exists;
    } catch (const Exception &e) {
        *error = e.Message();
        return Placed::Failed;
    }
}

} // namespace

int CmdExportPictures(const QStringList &args)
{
    // --force is this command's own; the rest are shared with check.
    QStringList shared;
    bool force = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--")) {
            shared += args.mid(i);
            break;
        }
        if (args[i] == QLatin1String("--force"))
            force = true;
        else
            shared << args[i];
    }
    PictureTableOptions options;
    ParsePictureTableOptions(shared, kExportPicturesCommand, options);
    const QStringList &positional = options.operands;
    if (positional.isEmpty() || positional.size() > 2) {
        CommandUsageError(kExportPicturesCommand, QStringLiteral("export-pictures takes a folder, after the bank when one is named"));
    }
    const QString bank = positional.size() == 2 ? positional[0] : DefaultBankPath();
    const QString dir = positional.back();
    const PictureTable t = OpenPictureTable(bank, options);
    const auto &rs = t.rows;
    const int number = t.number;

    try {
        if (!QDir().mkpath(dir))
            WorkError(QStringLiteral("Cannot create the folder '%1'").arg(dir));
        int written = 0, failed = 0, empty = 0, kept = 0;
        QSet<qint64> used;
        for (int r = 0; r < rs->RowCount(); ++r) {
            const QByteArray content = t.Picture(r);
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
                if (!bitmap || bitmap->Empty()) {
                    ++empty; // an empty picture: nothing to write
                    continue;
                }
                const QImage image = bitmap->ToImage();
                const QString fileName = name + QStringLiteral(".png");
                const QString file = QDir(dir).filePath(fileName);
                QByteArray png;
                QBuffer buffer(&png);
                QString error;
                Placed placed = Placed::Failed;
                if (!image.isNull() && buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"))
                    placed = PlaceFile(dir, fileName, png, force, &error);
                if (placed == Placed::Exists) {
                    ++kept;
                    std::printf("%s: %s is already there; it is not replaced (--force replaces it)\n",
                                name.toUtf8().constData(), file.toUtf8().constData());
                    continue;
                }
                if (placed == Placed::Failed) {
                    ++failed;
                    std::printf("%s: the picture cannot be written to %s%s\n", name.toUtf8().constData(),
                                file.toUtf8().constData(),
                                error.isEmpty() ? "" : (QStringLiteral(": ") + error).toUtf8().constData());
                    continue;
                }
                ++written;
            } catch (const Exception &e) {
                ++failed;
                std::printf("%s: %s\n", name.toUtf8().constData(), OneLine(e.Message()).toUtf8().constData());
            }
        }
        std::printf("%d pictures written to %s, %d not readable, %d records without a picture%s\n", written,
                    QDir(dir).absolutePath().toUtf8().constData(), failed, empty,
                    kept ? QStringLiteral(", %1 files already there not replaced").arg(kept).toUtf8().constData()
                         : "");
        return failed || kept ? ExitFailure : ExitOk;
    } catch (const Exception &e) {
        WorkError(e.Message());
    }
}
