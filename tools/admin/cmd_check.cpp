// quizbank-admin check: reads every record's picture with the editor's own
// reader and lists the records whose picture cannot be read, with the
// message the editor would show.

#include "AdminCommon.h"
#include "PictureTable.h"

#include "base/Exception.h"
#include "store/picture/Graphics.h"

#include <cstdio>

namespace {

const char kCheckHelp[] =
    "usage: quizbank-admin check [OPTIONS] [BANK]\n"
    "\n"
    "Reads the picture of every question in BANK (default: the default bank; a\n"
    "question bank or an Access .mdb file) as the editor reads it, and lists every\n"
    "question whose picture cannot be read, with the editor's message.\n"
    "Exit status 1 when any picture cannot be read.\n"
    "\n";

} // namespace

int CmdCheck(const QStringList &args)
{
    PictureTableOptions options;
    if (!ParsePictureTableOptions(args, "check", kCheckHelp, options))
        return ExitOk;
    if (options.operands.size() > 1)
        UsageError(QStringLiteral("usage: quizbank-admin check [OPTIONS] [BANK]; see 'quizbank-admin check --help'"));
    const QString bank = options.operands.isEmpty() ? DefaultBankPath() : options.operands[0];
    const PictureTable t = OpenPictureTable(bank, options);
    try {
        const int rowCount = t.rows->RowCount();
        int failed = 0, empty = 0;
        for (int r = 0; r < rowCount; ++r) {
            const QByteArray content = t.Picture(r);
            if (content.isEmpty()) {
                ++empty;
                continue;
            }
            try {
                (void)LoadPictureFromField(content);
            } catch (const Exception &e) {
                ++failed;
                const QString id = t.number >= 0 && !t.rows->IsNull(r, t.number)
                                       ? QStringLiteral("# %1").arg(t.rows->Value(r, t.number).toString())
                                       : QStringLiteral("row %1").arg(r + 1);
                std::printf("%s: %s\n", id.toUtf8().constData(), OneLine(e.Message()).toUtf8().constData());
            }
        }
        std::printf("%d records checked: %d pictures readable, %d unreadable, %d without a picture\n", rowCount,
                    rowCount - failed - empty, failed, empty);
        return failed ? ExitFailure : ExitOk;
    } catch (const Exception &e) {
        WorkError(e.Message());
    }
}
