// quizbank-admin use: points the editor's bank place at a bank on a server
// (a link file holding the URI) or at another bank file (a symbolic link).
// A bank file at the place itself is never replaced.

#include "AdminCommand.h"
#include "AdminCommon.h"
#include "ServerOptions.h"

#include "base/Exception.h"
#include "base/PublishedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

// Declared ahead because kUseCommand stores its address, while the definition below needs
// kUseCommand for its usage error.
int CmdUse(const QStringList &args);

// A const object at namespace scope has internal linkage by default; extern lets other source
// files refer to this entry.
extern const AdminCommand kUseCommand = {
    "use",
    {"[--place PATH] URI", "[--place PATH] BANK"},
    "make the editor open a server bank or another bank file",
    "Makes the editor open another bank, by what it leaves at the bank's place\n"
    "(the default bank, or --place PATH):\n"
    "\n"
    "  use URI    leaves a small text file whose first line is the libpq URI\n"
    "             (postgresql://host[:port][,host2[:port2]]/dbname?sslmode=verify-full\n"
    "             &sslrootcert=...); the editor then logs in to that server with the\n"
    "             login dialog's user name and password. The URI must not name a\n"
    "             password. sslmode=verify-full is recommended.\n"
    "  use BANK   leaves a symbolic link to the bank file BANK (absolute).\n"
    "\n"
    "Only a link file or a symbolic link at the place is replaced: when the place\n"
    "holds a bank file itself, move it away first (and 'use' it by its new name).\n",
    {{"--place PATH", "the bank's place to write (default: the default bank)"}},
    false,
    CmdUse};

namespace {

bool HoldsLink(const QString &place)
{
    QFile f(place);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(16);
    // An editor may have saved the link file with a UTF-8 byte order mark, hence the third form.
    return head.startsWith("postgresql://") || head.startsWith("postgres://") || head.startsWith("\xEF\xBB\xBFpostgres");
}

} // namespace

int CmdUse(const QStringList &args)
{
    const ParsedArgs parsed = ParseArgs(args, {QStringLiteral("--place")}, {QStringLiteral("--place")});
    if (parsed.operands.size() != 1)
        CommandUsageError(kUseCommand, QStringLiteral("use takes one server URI or bank file"));
    const QString target = parsed.operands[0];
    // Made absolute so that the comparison with the bank's path further down compares two absolute
    // paths.
    const QString place = QFileInfo(parsed.Has(QStringLiteral("--place")) ? parsed.Value(QStringLiteral("--place")) : DefaultBankPath())
                              .absoluteFilePath();
    const QFileInfo info(place);
    // exists() follows symbolic links, so a dangling link counts as absent and may be replaced, as
    // may a link that works. A folder at the place is refused too, since it is neither a link nor
    // a file.
    if (info.exists() && !info.isSymLink() && !(info.isFile() && HoldsLink(place)))
        WorkError(QStringLiteral("'%1' holds a bank; move it away first").arg(place));
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(info.absolutePath()))
        WorkError(QStringLiteral("Cannot make the folder '%1'").arg(info.absolutePath()));

    // The new place is made under a temporary name and published over the old one.
    const QString temp = info.dir().filePath(QStringLiteral(".%1.use-%2").arg(info.fileName()).arg(QRandomGenerator::global()->generate64(), 0, 16));
    if (IsServerUri(target)) {
        bool hasPassword = false;
        // The URI is checked before anything is written, so a refused one leaves the old place as
        // it was.
        const QString parseError = PgCheckUri(target, &hasPassword);
        if (!parseError.isEmpty())
            WorkError(parseError);
        if (hasPassword)
            WorkError(QStringLiteral("The URI names a password; a bank's link must never hold one"));
        QFile f(temp);
        // NewOnly makes the open fail if the temporary name is taken. The flush brings out errors
        // that a buffered write has not met yet.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(target.toUtf8() + '\n') < 0 || !f.flush())
            WorkError(QStringLiteral("Cannot write '%1': %2").arg(temp, f.errorString()));
        f.close();
    } else {
        // isFile() follows symbolic links, so BANK may itself be a link to a bank file.
        const QFileInfo bank(target);
        if (!bank.isFile())
            WorkError(QStringLiteral("Could not find file '%1'").arg(bank.absoluteFilePath()));
        // Without this test a symbolic link at the place, named as its own target, would be
        // replaced by a link pointing to itself.
        if (bank.absoluteFilePath() == place)
            WorkError(QStringLiteral("'%1' is the place itself").arg(place));
        // The target is absolute because a relative one is resolved from the link's folder, not
        // from the folder the command ran in.
        if (::symlink(QFile::encodeName(bank.absoluteFilePath()).constData(), QFile::encodeName(temp).constData()) != 0)
            WorkError(QStringLiteral("Cannot make the link '%1': %2").arg(temp, QString::fromLocal8Bit(strerror(errno))));
    }
    try {
        PublishedFile::Rename(temp, place, PublishedFile::Replace::Allowed);
    } catch (const Exception &e) {
        // This removes the temporary link itself, not the bank it points to.
        QFile::remove(temp);
        WorkError(e.Message());
    }
    PrintOut(QStringLiteral("%1 now names %2\n").arg(place, target));
    return ExitOk;
}
