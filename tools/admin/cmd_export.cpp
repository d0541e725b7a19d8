// quizbank-admin export-pictures: writes every readable picture of a bank
// as DIR/<number>.png, decoded by the editor's own reader, and reports the
// pictures it could not read.

#include "AdminCommon.h"
#include "PictureTable.h"

#include "base/Exception.h"
#include "store/picture/Graphics.h"

#include <QDir>
#include <QImage>
#include <QSet>
#include <QStringList>

#include <cstdio>

int CmdExportPictures(const QStringList &args);

extern const AdminCommand kExportPicturesCommand = {
    "export-pictures",
    {"[--table NAME] [--field NAME] [--user NAME] [--password-stdin] [BANK] DIR"},
    "write every readable picture as DIR/<number>.png",
    "Writes the picture of every question in BANK (a question bank or an Access\n"
    ".mdb file) as DIR/<number>.png, <number> being the question's \"#\" (its row\n"
    "when it has none), decoded as the editor decodes it. Pictures that cannot be\n"
    "read are listed with the editor's message.\n"
    "Exit status 1 when any picture could not be written.\n",
    PictureTableOptionList(),
    true,
    CmdExportPictures};

int CmdExportPictures(const QStringList &args)
{
    PictureTableOptions options;
    ParsePictureTableOptions(args, kExportPicturesCommand, options);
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
        int written = 0, failed = 0, empty = 0;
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
                std::printf("%s: %s\n", name.toUtf8().constData(), OneLine(e.Message()).toUtf8().constData());
            }
        }
        std::printf("%d pictures written to %s, %d not readable, %d records without a picture\n", written,
                    QDir(dir).absolutePath().toUtf8().constData(), failed, empty);
        return failed ? ExitFailure : ExitOk;
    } catch (const Exception &e) {
        WorkError(e.Message());
    }
}
