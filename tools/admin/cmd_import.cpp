// quizbank-admin import: converts a table of a Jet (.mdb) file into a new
// SQLite question bank. The new bank is written under a temporary name in
// the destination's folder and linked to its name only when complete, so an
// existing file is never replaced and an interrupted import leaves no bank.
// The temporary file is locked while the import runs; one left by an import
// that was killed is removed (with its journal) by the next import to the
// same destination. The new bank is readable and writable by its owner only
// (mode 0600, whatever the umask), as `create` makes it.

#include "AdminCommand.h"
#include "AdminCommon.h"

#include "base/Exception.h"
#include "base/PublishedFile.h"
#include "store/db/DbLayer.h"
#include "store/jet/JetProvider.h"
#include "store/jet/OleBitmap.h"
#include "store/sqlite/NewBank.h"
#include "store/sqlite/SqliteHandle.h"
#include "store/sqlite/SqliteStatement.h"
#include "store/sqlite/SqliteTransaction.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sends question files to the question importer and otherwise copies one Jet table, row by row,
// into a fresh SQLite file within a single transaction. Import chooses the columns, converts the
// values and publishes the finished file; its failures travel as exceptions to CmdImport, which
// restores the signal handlers before reporting them. An interrupt merely sets the flag here,
// which the row loop polls, so stopping takes the same path as any failure and destructors do the
// cleaning up. The order matters: clear old leftovers, create and lock the temporary file, fill
// it, commit, close the database, publish.
volatile std::sig_atomic_t g_interrupted = 0;

// Storing to a volatile sig_atomic_t is among the few things a signal handler may do; printing,
// removing files or throwing has to wait for the row loop.
extern "C" void OnInterrupt(int)
{
    g_interrupted = 1;
}

// Carries a message that is ready to print. It is a plain struct outside the Exception family, so
// it passes Import's EOleException handler without getting the prefix about writing the bank.
struct Failure
{
    QString message;
};

void Print(const QString &text)
{
    // The flush is needed because the progress bar ends without a newline and would otherwise sit
    // in stdout's buffer.
    PrintOut(text);
    std::fflush(stdout);
}

// The declared SQLite type that gives the column the same kind when the bank
// is opened; empty for a column without a field kind (left out).
QString DeclaredType(const DbColumnInfo &column)
{
    // Tested before the type, since a counter column would otherwise become a plain INTEGER and
    // lose its key. In SQLite this declaration makes the column the row id itself; the insert
    // still gives the old numbers explicitly, so they are kept.
    if (column.autoIncrement)
        return QStringLiteral("INTEGER PRIMARY KEY");
    switch (column.adoType) {
    case AdoType::VarWChar:
    case AdoType::WChar:
    case AdoType::VarChar:
    // A size of 50 gives VARCHAR(50), and 0 gives VARCHAR(1). SQLite does not enforce the length,
    // so a longer text is not cut.
    case AdoType::Char: return QStringLiteral("VARCHAR(%1)").arg(qMax(1, column.definedSize));
    case AdoType::LongVarWChar:
    case AdoType::LongVarChar: return QStringLiteral("TEXT");
    case AdoType::LongVarBinary: return QStringLiteral("BLOB");
    case AdoType::VarBinary:
    case AdoType::Binary: return QStringLiteral("VARBINARY(%1)").arg(qMax(1, column.definedSize));
    case AdoType::Integer:
    case AdoType::SmallInt:
    case AdoType::TinyInt:
    case AdoType::UnsignedTinyInt: return QStringLiteral("INTEGER");
    case AdoType::BigInt: return QStringLiteral("BIGINT");
    case AdoType::Double: return QStringLiteral("DOUBLE");
    case AdoType::Single: return QStringLiteral("FLOAT");
    case AdoType::Boolean: return QStringLiteral("BOOLEAN");
    case AdoType::Date:
    case AdoType::DBTimeStamp: return QStringLiteral("DATETIME");
    case AdoType::Currency: return QStringLiteral("CURRENCY");
    case AdoType::Guid: return QStringLiteral("GUID");
    case AdoType::Numeric: return QStringLiteral("NUMERIC");
    // The empty result makes Import leave the column out and say so.
    default: return QString();
    }
}

// A value of the Jet table as the new bank stores it: dates as text in the
// form SQLite's date functions read.
QVariant ForBank(const QVariant &value)
{
    if (value.typeId() != QMetaType::QDateTime)
        return value;
    const QDateTime t = value.toDateTime();
    // Milliseconds are written only when there are some: 04:05:06 stays as it is, while 250 ms
    // more gives 04:05:06.250.
    return t.toString(t.time().msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz") : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Progress: a bar on a terminal, a line now and then otherwise.
class Progress
{
public:
    explicit Progress(int total)
        : m_total(total), m_tty(isatty(STDOUT_FILENO) != 0)
    {
    }
    void Show(int done)
    {
        // An empty table shows no progress, which also keeps the division below from dividing by
        // zero.
        if (m_total <= 0)
            return;
        // Widened to 64 bits because done * 100 would overflow an int beyond 21,474,836 rows.
        const int percent = int(qint64(done) * 100 / m_total);
        if (m_tty) {
            // Redraws when the percentage changes and not at every row, so a large table does not
            // flood the terminal.
            if (percent == m_shown && done != m_total)
                return;
            const int width = 40;
            // Rounded down: 37 percent gives 14 marks and 26 dots. The carriage return starts the
            // line again, and as the line never gets shorter, nothing of the previous bar is left
            // over.
            const int filled = percent * width / 100;
            Print(QStringLiteral("\r[%1%2] %3% %4/%5 rows")
                      .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('.')))
                      .arg(percent, 3)
                      .arg(done)
                      .arg(m_total));
            if (done == m_total)
                Print(QStringLiteral("\n"));
        } else if (percent / 10 != m_shown / 10 || done == m_total) {
            // Printed when a new tenth is reached: 1000 rows give lines at 100, 200 and so on up
            // to 1000.
            Print(QStringLiteral("%1 of %2 rows written\n").arg(done).arg(m_total));
        }
        m_shown = percent;
    }

private:
    int m_total;
    bool m_tty;
    // Matches no percentage, so the first call on a terminal draws the bar even at 0 percent. For
    // plain output -1 / 10 is 0 in integer division, so nothing is printed below 10 percent.
    int m_shown = -1;
};

// The name pattern of the temporary files of an import to destName, and of
// their journals.
QRegularExpression TemporaryNames(const QString &destName)
{
    // For bank.db this matches .bank.db.import-aB3dE9 and the same name with -journal; group 1 is
    // empty for the former. The word "import" has to agree with the tag that Import gives to
    // PublishedFile. Escaping keeps the dot in the name from standing for any character.
    return QRegularExpression(QStringLiteral("^\\.%1\\.import-[A-Za-z0-9]{6}(-journal)?$")
                                  .arg(QRegularExpression::escape(destName)));
}

// Removes what killed imports to destName left in folder: temporary files of
// that naming that no running import holds locked, and journals whose file
// is gone or removed here. Links and anything of other names stay.
void RemoveStaleTemporaries(const QString &folder, const QString &destName)
{
    const QRegularExpression names = TemporaryNames(destName);
    // Hidden files are asked for because the temporary names begin with a dot. Both passes below
    // work from this one listing.
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    // lstat looks at the entry itself, so a symbolic link does not pass for the regular file it
    // may point at.
    const auto regular = [](const QByteArray &path) {
        struct stat st;
        return ::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
    };
    for (const QString &entry : entries) {
        const QRegularExpressionMatch m = names.match(entry);
        // Journals wait for the second pass, because whether one may go depends on its file being
        // gone.
        if (!m.hasMatch() || !m.captured(1).isEmpty())
            continue;
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + entry);
        if (!regular(path))
            continue;
        // The entry may have changed since the check: O_NOFOLLOW refuses a link, and O_NONBLOCK
        // keeps a pipe from blocking the open.
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        // The system drops such a lock when its process ends, however it ends, so a killed
        // import's file can be locked here while a running one's cannot. The lock is held until
        // the file is unlinked.
        const bool idle = ::flock(fd, LOCK_EX | LOCK_NB) == 0; // no import holds it
        if (idle) {
            ::unlink(path.constData());
            ::unlink((path + "-journal").constData());
            Print(QStringLiteral("Removed %1, left by an import that did not finish\n").arg(folder + QLatin1Char('/') + entry));
        }
        ::close(fd);
    }
    for (const QString &entry : entries) {
        const QRegularExpressionMatch m = names.match(entry);
        if (!m.hasMatch() || m.captured(1).isEmpty())
            continue;
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + entry);
        // Cuts the eight characters of the suffix, which leaves the name of the temporary file the
        // journal belongs to.
        const QByteArray owner = path.left(path.size() - qsizetype(std::strlen("-journal")));
        struct stat st;
        // The order of the tests matters: errno has to come from the lstat of the owner. Any error
        // but ENOENT leaves the journal alone, as the owner may still exist, and a running import
        // keeps its journal because its file is there.
        if (regular(path) && ::lstat(owner.constData(), &st) != 0 && errno == ENOENT)
            ::unlink(path.constData());
    }
}

struct Counts
{
    int rows = 0;
    // Non-null long binary values; each is then sorted into one of the three kinds below.
    int pictures = 0;
    int wrapped = 0;       // Access OLE objects holding a bitmap
    int wrappedOther = 0;  // Access OLE objects without a bitmap found
    int plain = 0;         // anything else, stored as it was
    // Size as stored, so after unwrapping when that was asked for.
    qint64 bytes = 0;
};

// Returning normally means that the complete bank stands under dest; every failure leaves as a
// Failure or another exception.
void Import(const QString &source, const QString &dest, const QString &table, const JetOptions &options,
           bool unwrap, const QString &password)
{
    QElapsedTimer clock;
    clock.start();

    const QFileInfo destInfo(dest);
    // exists() follows links and is false for a dangling one, hence the second test. This early
    // check saves a long read for nothing; the Publish at the end decides, since a file may appear
    // meanwhile.
    if (destInfo.exists() || destInfo.isSymLink())
        throw Failure{QStringLiteral("'%1' already exists; it is not overwritten").arg(destInfo.absoluteFilePath())};
    const QString folder = destInfo.absolutePath();
    if (!QDir().mkpath(folder))
        throw Failure{QStringLiteral("Cannot create the folder '%1'").arg(folder)};
    // Done before this import makes its own temporary file, which has the same kind of name.
    RemoveStaleTemporaries(folder, destInfo.fileName());

    DbConnectRequest request;
    request.password = password;
    Print(QStringLiteral("Reading \"%1\" from %2\n").arg(table, source));
    // The source is opened and its columns are examined before the temporary file is made, so an
    // unreadable source does not get that far.
    auto connection = JetConnect(source, request, options);
    auto rs = connection->OpenTable(table);
    // A reference into the record set, so rs has to outlive its uses below.
    const QVector<DbColumnInfo> &columns = rs->Columns();

    QStringList definitions, names, marks;
    // Maps a parameter's position to its source column: if column 1 of three is left out, kept
    // holds 0 and 2, and the second parameter reads column 2. The three lists above grow in step
    // with it.
    QVector<int> kept;
    for (int c = 0; c < columns.size(); ++c) {
        const QString type = DeclaredType(columns[c]);
        if (type.isEmpty()) {
            Print(QStringLiteral("Column \"%1\" has no kind a bank can hold; it is left out\n").arg(columns[c].name));
            continue;
        }
        kept.append(c);
        definitions << SqliteQuoteIdentifier(columns[c].name) + QLatin1Char(' ') + type;
        names << SqliteQuoteIdentifier(columns[c].name);
        marks << QStringLiteral("?");
    }
    // CREATE TABLE with an empty column list would be a syntax error.
    if (kept.isEmpty())
        throw Failure{QStringLiteral("The table \"%1\" has no column a bank can hold").arg(table)};

    // Held open (and locked) until the end, after the database's own handle
    // is closed, so that closing it never drops the database's locks.
    PublishedFile published(destInfo.absoluteFilePath(), 0600, QStringLiteral("import"));
    // This lock tells RemoveStaleTemporaries in another import that the file is in use. It does
    // not wait, so a file locked by someone else ends the import at once.
    if (::flock(published.File().handle(), LOCK_EX | LOCK_NB) != 0)
        throw Failure{QStringLiteral("Cannot write in '%1': %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)))};

    Counts counts;
    try {
        SqliteHandle db = SqliteHandle::Open(published.TemporaryPath(), SqliteOpenMode::Fresh);
        // A rollback journal is deleted on commit, so all the data is in the one file that gets
        // published. Its -journal name is also the one the cleanup looks for.
        SqliteExec(db.get(), "PRAGMA journal_mode=DELETE");
        // The table and all its rows share one transaction, which spares SQLite a sync to disk per
        // row.
        SqliteTransaction txn(db.get());
        {
            SqliteStatement create(db.get(), QStringLiteral("CREATE TABLE %1 (%2)").arg(SqliteQuoteIdentifier(table), definitions.join(QStringLiteral(", "))));
            create.Step();
        }
        {
            // The enclosing block ends the statement before the commit and the closing of the
            // database.
            SqliteStatement insert(db.get(), QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                                 .arg(SqliteQuoteIdentifier(table), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
            Progress progress(rs->RowCount());
            for (int r = 0; r < rs->RowCount(); ++r) {
                // Polled once per row, so a signal takes effect after the row in hand. The throw
                // leaves the transaction uncommitted and the file unpublished.
                if (g_interrupted)
                    throw Failure{QStringLiteral("Interrupted; no bank was written")};
                for (int k = 0; k < kept.size(); ++k) {
                    const int c = kept[k];
                    QVariant value;
                    try {
                        value = rs->Value(r, c);
                    } catch (const Exception &e) {
                        throw Failure{e.Message()}; // a reading error, not the new bank's
                    }
                    // Long binary columns are taken as pictures whatever their names. Null values
                    // are not counted and go to the bank as they are.
                    if (columns[c].adoType == AdoType::LongVarBinary && value.isValid() && !value.isNull()) {
                        const QByteArray bytes = value.toByteArray();
                        // Examined even without unwrap, because the summary counts the kinds
                        // either way.
                        const OlePicture picture = UnwrapOleBitmap(bytes);
                        ++counts.pictures;
                        switch (picture.kind) {
                        case OlePictureKind::WrappedBitmap:
                            ++counts.wrapped;
                            // Only this kind is ever replaced; the other two keep their bytes.
                            if (unwrap)
                                value = QVariant(picture.bitmap);
                            break;
                        case OlePictureKind::WrappedOther: ++counts.wrappedOther; break;
                        case OlePictureKind::Plain: ++counts.plain; break;
                        }
                        counts.bytes += value.toByteArray().size();
                    }
                    // SQLite numbers parameters from 1, and k, unlike c, has no gaps for columns
                    // left out.
                    insert.Bind(k + 1, ForBank(value));
                }
                insert.Step();
                // A statement has to be reset before it takes new values. Every parameter is bound
                // again for the next row, so no value carries over.
                insert.Reset();
                ++counts.rows;
                progress.Show(counts.rows);
            }
        }
        // Catches a signal that came during the last row, or with a table that has no rows. Past
        // this point the flag is not read again, and the import runs to its end.
        if (g_interrupted)
            throw Failure{QStringLiteral("Interrupted; no bank was written")};
        txn.Commit();
        // The database is closed before publishing, while the handle in published still holds the
        // lock.
        db.Close();
    } catch (const EOleException &e) {
        // Read errors were turned into Failure in the loop, so this prefix is kept for errors of
        // the new bank.
        throw Failure{QStringLiteral("Cannot write the new bank: %1").arg(e.Message())};
    }
    // A false result means that a file took the name while the import ran; that file stays.
    if (!published.Publish(PublishedFile::Replace::Never))
        throw Failure{QStringLiteral("'%1' already exists; it is not overwritten").arg(destInfo.absoluteFilePath())};

    Print(QStringLiteral("Imported %1 rows of \"%2\" into %3\n").arg(counts.rows).arg(table, destInfo.absoluteFilePath()));
    // With 7 wrapped bitmaps, 1 other object and 2 plain values the line reports 10 pictures as 7,
    // 1 and 2; the middle part is dropped when its count is zero.
    QString kinds = QStringLiteral("%1 in Access OLE objects (%2)").arg(counts.wrapped).arg(
        unwrap ? QStringLiteral("stored as the bitmap inside") : QStringLiteral("stored as they were"));
    if (counts.wrappedOther)
        kinds += QStringLiteral(", %1 in Access OLE objects without a bitmap (stored as they were)").arg(counts.wrappedOther);
    kinds += QStringLiteral(", %1 plain (stored as they were)").arg(counts.plain);
    Print(QStringLiteral("Pictures: %1: %2\n").arg(counts.pictures).arg(kinds));
    Print(QStringLiteral("Picture bytes: %1\n").arg(counts.bytes));
    Print(QStringLiteral("Time: %1 s\n").arg(clock.elapsed() / 1000.0, 0, 'f', 2));
}

} // namespace

// These two are defined in cmd_import_questions.cpp, which in turn uses kImportCommand for its own
// usage errors.
bool IsQuestionImport(const QStringList &args);
int CmdImportQuestions(const QStringList &args);
int CmdImport(const QStringList &args);

// Serves both importers: the first form is handled here, the other two by CmdImportQuestions.
extern const AdminCommand kImportCommand = {
    "import",
    {"[--table NAME] [--codepage N] [--unwrap-ole-bitmaps] [--password-stdin] SRC.mdb [BANK]",
     "[--format FORMAT] [--append] IN [BANK]",
     "[--format FORMAT] --append [--user NAME] [--password-stdin] IN URI"},
    "convert an Access (Jet) table, or read questions, into a bank",
    "The first form converts the table \"\u041E\u0434\u043D\u0430 \u0432\u0456\u0434\u043F\u043E\u0432\u0456\u0434\u044C\" of the Access (Jet) file\n"
    "SRC.mdb into a new question bank BANK. Every column keeps its name and kind,\n"
    "every text and every picture its bytes.\n"
    "\n"
    "The second form reads the questions of IN into a new bank BANK, or with\n"
    "--append adds them to the existing bank BANK. FORMAT is moodle, gift, aiken,\n"
    "qti or csv; without --format it is told by the file's content. Only\n"
    "single-answer questions with four options are taken; every other one is\n"
    "listed with its place in the file. Pictures (PNG, JPEG, GIF, BMP) are stored\n"
    "as the 24-bit bitmap the editor reads. A file that is broken imports nothing.\n"
    "An Access 2000 to 2003 (Jet 4) bank takes --append too, each question\n"
    "written at once as the editor writes it (a Jet file has no transaction to\n"
    "hold them all): a failure stops the import with the questions before it added.\n"
    "\n"
    "A new bank is never written over an existing file.\n"
    "\n"
    "The third form adds the questions of IN to the bank on the server that the\n"
    "postgresql:// URI names, in one transaction: all of them or none; the server\n"
    "numbers them. A bank on a server is never created by import: its table is\n"
    "made by 'quizbank-admin server init URI'.\n",
    {{"--table NAME", "Access: convert the table NAME instead"},
     {"--codepage N", "Access: code page of the text in an Access 97 (Jet 3) file,\ne.g. 1251"},
     {"--unwrap-ole-bitmaps", "Access: store the bitmap found inside pictures that Access\nwrapped in an OLE object, instead of the wrapped bytes"},
     {"--password-stdin", "Access: read the file's database password from standard input;\nserver: the login's password"},
     {"--format FORMAT", "questions: moodle, gift, aiken, qti or csv"},
     {"--append", "questions: add to the existing bank BANK in one transaction\n(an Access bank: each question at once)"},
     {"--user NAME", "server: log in as NAME (the password is asked for\nwithout echo, or read with --password-stdin)"}},
    true,
    CmdImport};

int CmdImport(const QStringList &args)
{
    // Decided by --append, --format or a source without the Jet signature. A source that cannot be
    // opened counts as a Jet file, so the error comes from the code below.
    if (IsQuestionImport(args))
        return CmdImportQuestions(args);
    QString table = QString::fromUtf16(u"\u041E\u0434\u043D\u0430 \u0432\u0456\u0434\u043F\u043E\u0432\u0456\u0434\u044C");
    JetOptions options;
    options.readLongBinaryAtOpen = true;
    options.timeLimitMs = 10 * 60 * 1000;
    // The cast comes before the shift because 2 << 30 does not fit in an int. The limits are 10
    // minutes, 2 GiB of memory and 2000 MiB of output.
    options.memoryLimitBytes = qint64(2) << 30;
    options.outputLimitBytes = qint64(2000) << 20;
    bool unwrap = false;
    bool passwordStdin = false;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // As the last argument the option has no value, fails this test and ends up reported as
        // unknown; --codepage behaves alike.
        if (a == QLatin1String("--table") && i + 1 < args.size()) {
            table = args[++i];
        } else if (a == QLatin1String("--codepage") && i + 1 < args.size()) {
            bool ok = false;
            options.codePage = args[++i].toInt(&ok);
            // Accepts 1 to 65535; text that is not a number fails through ok.
            if (!ok || options.codePage <= 0 || options.codePage > 65535)
                CommandUsageError(kImportCommand, QStringLiteral("--codepage needs a code page number, e.g. 1251"));
        } else if (a == QLatin1String("--unwrap-ole-bitmaps")) {
            unwrap = true;
        } else if (a == QLatin1String("--password-stdin")) {
            passwordStdin = true;
        } else if (a == QLatin1String("--")) {
            // Everything after -- is a file name, even if it starts with a dash.
            positional += args.mid(i + 1);
            break;
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            // A lone "-" does not get here; it is taken as a file name.
            CommandUsageError(kImportCommand, QStringLiteral("unknown option '%1'").arg(a));
        } else {
            positional << a;
        }
    }
    if (positional.isEmpty() || positional.size() > 2 || table.isEmpty())
        CommandUsageError(kImportCommand, QStringLiteral("import takes an Access file and at most one bank"));
    const QString source = positional[0];
    const QString dest = positional.size() > 1 ? positional[1] : DefaultBankPath();
    // Read before the handlers are installed, so an interrupt while waiting for input still acts
    // as it did before.
    const QString password = passwordStdin ? ReadPassword(true, false) : QString();

    struct sigaction action {};
    struct sigaction oldInt {}, oldTerm {}, oldHup {};
    // The flags stay zero, so without SA_RESTART a blocking system call can return early when a
    // signal arrives.
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
    sigaction(SIGHUP, &action, &oldHup);
    g_interrupted = 0;
    // The message is kept until the old handlers are back, and only then passed to WorkError.
    QString failure;
    try {
        Import(source, dest, table, options, unwrap, password);
    } catch (const Failure &f) {
        failure = f.message;
    } catch (const Exception &e) {
        failure = e.Message();
    }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGHUP, &oldHup, nullptr);
    if (!failure.isEmpty())
        WorkError(failure);
    return ExitOk;
}
