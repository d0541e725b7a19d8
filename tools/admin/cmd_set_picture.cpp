// quizbank-admin set-picture [BANK] NUMBER FILE: stores any image Qt can
// read as question NUMBER's picture, as the 24-bit bitmap the editor reads;
// with --clear empties the picture. BANK may be an Access (Jet 4) bank, or a
// server's postgresql:// URI, logged in to as by the other server commands.

#include "AdminCommand.h"
#include "AdminCommon.h"
#include "QuestionBank.h"
#include "ServerOptions.h"

#include "base/Exception.h"
#include "store/picture/PictureConversion.h"

#include <QFile>

// Stores or clears the picture of one question. CmdSetPicture removes the login options, tells
// from the number of operands whether a bank was named, and reads and converts the image before it
// touches the bank. SetBankPicture then gets the resulting bytes, where empty content stands for
// clearing.
int CmdSetPicture(const QStringList &args);

extern const AdminCommand kSetPictureCommand = {
    "set-picture",
    {"[--user NAME] [--password-stdin] [BANK] NUMBER FILE", "[--user NAME] [--password-stdin] [BANK] NUMBER --clear"},
    "store an image as a question's picture",
    "Stores the image FILE (any kind Qt reads: PNG, JPEG, GIF, BMP, ...) as the\n"
    "picture of question NUMBER (its \"#\") of BANK, as the 24-bit bitmap the\n"
    "editor shows. BANK is a bank file, an Access 2000 to 2003 (Jet 4) bank\n"
    "(written as the editor writes it; one the editor opens read-only is\n"
    "refused with the reason) or a server's postgresql:// URI.\n",
    {{"--clear", "empty the picture instead"},
     kServerUserOption,
     kServerPasswordOption},
    true,
    CmdSetPicture};

int CmdSetPicture(const QStringList &given)
{
    QStringList args = given;
    const ServerLogin login = TakeServerLogin(args);
    const ParsedArgs a = ParseArgs(args, {QStringLiteral("--clear")});
    const bool clear = a.Has(QStringLiteral("--clear"));
    // Operands needed without a bank; one more means a bank comes first. Two operands are thus
    // NUMBER FILE, but with --clear they are BANK NUMBER.
    const int wanted = clear ? 1 : 2;
    if (a.operands.size() != wanted && a.operands.size() != wanted + 1)
        CommandUsageError(kSetPictureCommand, QStringLiteral("set-picture takes a question number and a file (or --clear), after the bank when one is named"));
    const bool withBank = a.operands.size() == wanted + 1;
    const QString bank = withBank ? a.operands[0] : DefaultBankPath();
    RefuseLoginForFile(kSetPictureCommand, bank, login);
    bool ok = false;
    // Checks only that the text is a whole number fitting 64 bits, not that the bank has such a
    // question.
    const qint64 number = a.operands[withBank ? 1 : 0].toLongLong(&ok);
    if (!ok)
        UsageError(QStringLiteral("'%1' is not a question number").arg(a.operands[withBank ? 1 : 0]));
    QByteArray content;
    if (!clear) {
        const QString path = a.operands.back();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            WorkError(QStringLiteral("Cannot read '%1': %2").arg(path, file.errorString()));
        // Tested before readAll, so an oversized file is never loaded; exactly 256 MiB still
        // passes.
        if (file.size() > (qint64(256) << 20))
            WorkError(QStringLiteral("'%1' is larger than 256 MiB").arg(path));
        QString problem;
        content = ImageToFieldPicture(file.readAll(), {}, problem);
        // Must stop here: empty content passed on would clear the picture instead of setting it.
        if (content.isEmpty())
            WorkError(QStringLiteral("'%1': %2").arg(path, problem));
    }
    try {
        SetBankPicture(bank, number, content, login);
    } catch (const Exception &e) {
        WorkError(e.Message());
    }
    // The size shown is that of the converted bitmap, not of FILE.
    PrintOut(clear ? QStringLiteral("The picture of question %1 is cleared\n").arg(number)
                   : QStringLiteral("The picture of question %1 is set (%2 bytes)\n").arg(number).arg(content.size()));
    return ExitOk;
}
