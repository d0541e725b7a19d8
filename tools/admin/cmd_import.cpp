// quizbank-admin import: converts a table of a Jet (.mdb) file into a new
// SQLite question bank. The new bank is written under a temporary name in
// the destination's folder and linked to its name only when complete, so an
// existing file is never replaced and an interrupted import leaves no bank.

#include "AdminCommand.h"
#include "AdminCommon.h"

#include "base/Exception.h"
#include "store/db/DbLayer.h"
#include "store/jet/JetProvider.h"
#include "store/jet/OleBitmap.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>

#include <sqlite3.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int)
{
    g_interrupted = 1;
}

struct Failure
{
    QString message;
};

void Print(const QString &text)
{
    PrintOut(text);
    std::fflush(stdout);
}

QString Quoted(const QString &identifier)
{
    QString q = identifier;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// The declared SQLite type that gives the column the same kind when the bank
// is opened; empty for a column without a field kind (left out).
QString DeclaredType(const DbColumnInfo &column)
{
    if (column.autoIncrement)
        return QStringLiteral("INTEGER PRIMARY KEY");
    switch (column.adoType) {
    case AdoType::VarWChar:
    case AdoType::WChar:
    case AdoType::VarChar:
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
    default: return QString();
    }
}

class Database
{
public:
    explicit Database(const QString &path)
    {
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
        if (rc != SQLITE_OK)
            throw Failure{QStringLiteral("Cannot write '%1': %2").arg(path, QString::fromUtf8(sqlite3_errstr(rc)))};
    }
    ~Database()
    {
        sqlite3_finalize(m_insert);
        sqlite3_close_v2(m_db);
    }
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    void Exec(const QString &sql)
    {
        char *error = nullptr;
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            const QString text = QString::fromUtf8(error ? error : sqlite3_errmsg(m_db));
            sqlite3_free(error);
            throw Failure{QStringLiteral("Cannot write the new bank: %1").arg(text)};
        }
    }
    void Prepare(const QString &sql)
    {
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &m_insert, nullptr) != SQLITE_OK)
            Fail();
    }
    void Bind(int index, const QVariant &value)
    {
        int rc = SQLITE_OK;
        if (!value.isValid() || value.isNull()) {
            rc = sqlite3_bind_null(m_insert, index);
        } else {
            switch (value.typeId()) {
            case QMetaType::Bool: rc = sqlite3_bind_int(m_insert, index, value.toBool() ? 1 : 0); break;
            case QMetaType::LongLong:
            case QMetaType::Int: rc = sqlite3_bind_int64(m_insert, index, value.toLongLong()); break;
            case QMetaType::Double: rc = sqlite3_bind_double(m_insert, index, value.toDouble()); break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                rc = sqlite3_bind_blob64(m_insert, index, bytes.isEmpty() ? "" : bytes.constData(),
                                         sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QDateTime: {
                const QDateTime t = value.toDateTime();
                const QString text = t.toString(t.time().msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                                               : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                const QByteArray utf8 = text.toUtf8();
                rc = sqlite3_bind_text64(m_insert, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
            default: {
                const QByteArray utf8 = value.toString().toUtf8();
                rc = sqlite3_bind_text64(m_insert, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
            }
        }
        if (rc != SQLITE_OK)
            Fail();
    }
    void Insert()
    {
        if (sqlite3_step(m_insert) != SQLITE_DONE)
            Fail();
        sqlite3_reset(m_insert);
        sqlite3_clear_bindings(m_insert);
    }
    void Close()
    {
        sqlite3_finalize(m_insert);
        m_insert = nullptr;
        if (sqlite3_close(m_db) != SQLITE_OK)
            Fail();
        m_db = nullptr;
    }

private:
    [[noreturn]] void Fail()
    {
        throw Failure{QStringLiteral("Cannot write the new bank: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_db)))};
    }
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_insert = nullptr;
};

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
        if (m_total <= 0)
            return;
        const int percent = int(qint64(done) * 100 / m_total);
        if (m_tty) {
            if (percent == m_shown && done != m_total)
                return;
            const int width = 40;
            const int filled = percent * width / 100;
            Print(QStringLiteral("\r[%1%2] %3% %4/%5 rows")
                      .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('.')))
                      .arg(percent, 3)
                      .arg(done)
                      .arg(m_total));
            if (done == m_total)
                Print(QStringLiteral("\n"));
        } else if (percent / 10 != m_shown / 10 || done == m_total) {
            Print(QStringLiteral("%1 of %2 rows written\n").arg(done).arg(m_total));
        }
        m_shown = percent;
    }

private:
    int m_total;
    bool m_tty;
    int m_shown = -1;
};

// Gives the finished temporary file its name, never replacing a file.
void LinkNoReplace(const QString &from, const QString &to)
{
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    if (::link(src.constData(), dst.constData()) == 0)
        return;
    int error = errno;
    if (error != EEXIST) {
        // File systems without hard links: a rename that refuses to replace.
        if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
            return;
        error = errno;
    }
    if (error == EEXIST)
        throw Failure{QStringLiteral("'%1' already exists; it is not overwritten").arg(to)};
    throw Failure{QStringLiteral("Cannot create '%1': %2").arg(to, QString::fromLocal8Bit(std::strerror(error)))};
}

struct Counts
{
    int rows = 0;
    int pictures = 0;
    int wrapped = 0;       // Access OLE objects holding a bitmap
    int wrappedOther = 0;  // Access OLE objects without a bitmap found
    int plain = 0;         // anything else, stored as it was
    qint64 bytes = 0;
};

void Import(const QString &source, const QString &dest, const QString &table, const JetOptions &options,
           bool unwrap, const QString &password)
{
    QElapsedTimer clock;
    clock.start();

    const QFileInfo destInfo(dest);
    if (destInfo.exists() || destInfo.isSymLink())
        throw Failure{QStringLiteral("'%1' already exists; it is not overwritten").arg(destInfo.absoluteFilePath())};
    const QString folder = destInfo.absolutePath();
    if (!QDir().mkpath(folder))
        throw Failure{QStringLiteral("Cannot create the folder '%1'").arg(folder)};

    DbConnectRequest request;
    request.password = password;
    Print(QStringLiteral("Reading \"%1\" from %2\n").arg(table, source));
    auto connection = JetConnect(source, request, options);
    auto rs = connection->OpenTable(table);
    const QVector<DbColumnInfo> &columns = rs->Columns();

    QStringList definitions, names, marks;
    QVector<int> kept;
    for (int c = 0; c < columns.size(); ++c) {
        const QString type = DeclaredType(columns[c]);
        if (type.isEmpty()) {
            Print(QStringLiteral("Column \"%1\" has no kind a bank can hold; it is left out\n").arg(columns[c].name));
            continue;
        }
        kept.append(c);
        definitions << Quoted(columns[c].name) + QLatin1Char(' ') + type;
        names << Quoted(columns[c].name);
        marks << QStringLiteral("?");
    }
    if (kept.isEmpty())
        throw Failure{QStringLiteral("The table \"%1\" has no column a bank can hold").arg(table)};

    QTemporaryFile temp(folder + QLatin1String("/.") + destInfo.fileName() + QLatin1String(".import-XXXXXX"));
    if (!temp.open())
        throw Failure{QStringLiteral("Cannot write in '%1': %2").arg(folder, temp.errorString())};
    temp.close();
    // The bank gets the usual permissions, not the temporary file's.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(QFile::encodeName(temp.fileName()).constData(), 0666 & ~mask);

    Counts counts;
    {
        Database db(temp.fileName());
        db.Exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
        db.Exec(QStringLiteral("BEGIN"));
        db.Exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(Quoted(table), definitions.join(QStringLiteral(", "))));
        db.Prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                       .arg(Quoted(table), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
        Progress progress(rs->RowCount());
        for (int r = 0; r < rs->RowCount(); ++r) {
            if (g_interrupted)
                throw Failure{QStringLiteral("Interrupted; no bank was written")};
            for (int k = 0; k < kept.size(); ++k) {
                const int c = kept[k];
                QVariant value = rs->Value(r, c);
                if (columns[c].adoType == AdoType::LongVarBinary && value.isValid() && !value.isNull()) {
                    const QByteArray bytes = value.toByteArray();
                    const OlePicture picture = UnwrapOleBitmap(bytes);
                    ++counts.pictures;
                    switch (picture.kind) {
                    case OlePictureKind::WrappedBitmap:
                        ++counts.wrapped;
                        if (unwrap)
                            value = QVariant(picture.bitmap);
                        break;
                    case OlePictureKind::WrappedOther: ++counts.wrappedOther; break;
                    case OlePictureKind::Plain: ++counts.plain; break;
                    }
                    counts.bytes += value.toByteArray().size();
                }
                db.Bind(k + 1, value);
            }
            db.Insert();
            ++counts.rows;
            progress.Show(counts.rows);
        }
        if (g_interrupted)
            throw Failure{QStringLiteral("Interrupted; no bank was written")};
        db.Exec(QStringLiteral("COMMIT"));
        db.Close();
    }
    LinkNoReplace(temp.fileName(), destInfo.absoluteFilePath());

    Print(QStringLiteral("Imported %1 rows of \"%2\" into %3\n").arg(counts.rows).arg(table, destInfo.absoluteFilePath()));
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

bool IsQuestionImport(const QStringList &args);
int CmdImportQuestions(const QStringList &args);
int CmdImport(const QStringList &args);

extern const AdminCommand kImportCommand = {
    "import",
    {"[--table NAME] [--codepage N] [--unwrap-ole-bitmaps] [--password-stdin] SRC.mdb [BANK]",
     "[--format FORMAT] [--append] IN [BANK]"},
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
    "\n"
    "A new bank is never written over an existing file.\n",
    {{"--table NAME", "Access: convert the table NAME instead"},
     {"--codepage N", "Access: code page of the text in an Access 97 (Jet 3) file,\ne.g. 1251"},
     {"--unwrap-ole-bitmaps", "Access: store the bitmap found inside pictures that Access\nwrapped in an OLE object, instead of the wrapped bytes"},
     {"--password-stdin", "Access: read the file's database password from standard input"},
     {"--format FORMAT", "questions: moodle, gift, aiken, qti or csv"},
     {"--append", "questions: add to the existing bank BANK in one transaction"}},
    true,
    CmdImport};

int CmdImport(const QStringList &args)
{
    if (IsQuestionImport(args))
        return CmdImportQuestions(args);
    QString table = QString::fromUtf16(u"\u041E\u0434\u043D\u0430 \u0432\u0456\u0434\u043F\u043E\u0432\u0456\u0434\u044C");
    JetOptions options;
    options.readLongBinaryAtOpen = true;
    options.timeLimitMs = 10 * 60 * 1000;
    options.memoryLimitBytes = qint64(2) << 30;
    options.outputLimitBytes = qint64(2000) << 20;
    bool unwrap = false;
    bool passwordStdin = false;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--table") && i + 1 < args.size()) {
            table = args[++i];
        } else if (a == QLatin1String("--codepage") && i + 1 < args.size()) {
            bool ok = false;
            options.codePage = args[++i].toInt(&ok);
            if (!ok || options.codePage <= 0 || options.codePage > 65535)
                CommandUsageError(kImportCommand, QStringLiteral("--codepage needs a code page number, e.g. 1251"));
        } else if (a == QLatin1String("--unwrap-ole-bitmaps")) {
            unwrap = true;
        } else if (a == QLatin1String("--password-stdin")) {
            passwordStdin = true;
        } else if (a == QLatin1String("--")) {
            positional += args.mid(i + 1);
            break;
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            CommandUsageError(kImportCommand, QStringLiteral("unknown option '%1'").arg(a));
        } else {
            positional << a;
        }
    }
    if (positional.isEmpty() || positional.size() > 2 || table.isEmpty())
        CommandUsageError(kImportCommand, QStringLiteral("import takes an Access file and at most one bank"));
    const QString source = positional[0];
    const QString dest = positional.size() > 1 ? positional[1] : DefaultBankPath();
    const QString password = passwordStdin ? ReadPassword(true, false) : QString();

    struct sigaction action {};
    struct sigaction oldInt {}, oldTerm {}, oldHup {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
    sigaction(SIGHUP, &action, &oldHup);
    g_interrupted = 0;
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
