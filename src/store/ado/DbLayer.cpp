// The database layer's entry: the provider is chosen by the file's content.

#include "DbLayer.h"
#include "SqliteProvider.h"

#include "base/Exception.h"

#ifdef QB_HAVE_JET
#include "store/jet/JetProvider.h"
#endif
#ifdef QB_HAVE_PG
#include "store/pg/PgProvider.h"
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// A connection request takes one path here: the caller's handler may refuse it, the connection
// string is parsed for its data source, the path is mapped and checked on disk, and the first 32
// bytes then select the provider that opens the file. Refusals made here leave through DbRaise,
// which throws with a text that is never empty. The functions share no state, so the connection
// string is parsed afresh for each value looked up.
QString SystemText(qint32 code)
{
    // The codes arrive as negative signed numbers; the cast makes them comparable with the
    // constants, as -2147467259 becomes 0x80004005.
    switch (quint32(code)) {
    case 0x80004005u:
        return QStringLiteral("Unspecified error");
    case 0x80004004u:
        return QStringLiteral("Operation aborted");
    case 0x8007000Eu:
        return QStringLiteral("Not enough memory resources are available to complete this operation");
    case 0x80040E4Eu:
        return QStringLiteral("Operation cancelled");
    default:
        return QString();
    }
}

// The parts of a connection string: key=value pairs separated by ";",
// values optionally in double or single quotes.
QList<QPair<QString, QString>> ParseConnectionString(const QString &cs)
{
    // Pairs keep their order and duplicates stay in the list. For example, Mode=1;Data
    // Source="a;b.db" gives (Mode, 1) and (Data Source, a;b.db).
    QList<QPair<QString, QString>> out;
    qsizetype i = 0;
    const qsizetype n = cs.size();
    while (i < n) {
        const qsizetype eq = cs.indexOf(u'=', i);
        const qsizetype semi = cs.indexOf(u';', i);
        // A piece without "=" is skipped: in abc;k=v the ";" at 3 comes before the "=" at 5, so
        // parsing resumes at 4.
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            if (semi < 0)
                break;
            i = semi + 1;
            continue;
        }
        const QString key = cs.mid(i, eq - i).trimmed();
        qsizetype j = eq + 1;
        while (j < n && cs[j] == u' ')
            ++j;
        QString value;
        // Inside quotes a ";" is plain text and spaces are kept. Without a closing quote the value
        // runs to the end of the string.
        if (j < n && (cs[j] == u'"' || cs[j] == u'\'')) {
            const QChar quote = cs[j];
            const qsizetype end = cs.indexOf(quote, j + 1);
            value = cs.mid(j + 1, end < 0 ? -1 : end - j - 1);
            i = end < 0 ? n : end + 1;
            // Anything between the closing quote and the next ";" is dropped.
            const qsizetype next = cs.indexOf(u';', i);
            i = next < 0 ? n : next + 1;
        } else {
            const qsizetype end = cs.indexOf(u';', j);
            value = cs.mid(j, end < 0 ? -1 : end - j).trimmed();
            i = end < 0 ? n : end + 1;
        }
        out.append({key, value});
    }
    return out;
}

bool IsWindowsPath(const QString &path)
{
    if (path.contains(u'\\'))
        return true;
    return path.size() >= 2 && path[1] == u':' && path[0].isLetter() && path[0].unicode() < 128;
}

} // namespace

// Does not return, so callers need no code after it. "Disk full." followed by a line break is
// raised as "Disk full"; a text trimmed down to nothing is replaced by the code's own text, or
// else by its hexadecimal number.
void DbRaise(qint32 code, const QString &description)
{
    QString text = description;
    while (!text.isEmpty()) {
        const QChar c = text.back();
        if (c == u'.' || c == u' ' || c.unicode() < 32 || c.category() == QChar::Other_Control)
            text.chop(1);
        else
            break;
    }
    if (text.isEmpty())
        text = SystemText(code);
    if (text.isEmpty())
        text = QString::asprintf("OLE error %.8x", quint32(code));
    throw EOleException(text, code);
}

// The first pair with the key wins. A missing key and an empty value look alike to callers that
// test isEmpty().
QString ConnectionStringValue(const QString &connectionString, const QString &key)
{
    for (const auto &kv : ParseConnectionString(connectionString))
        if (kv.first.compare(key, Qt::CaseInsensitive) == 0)
            return kv.second;
    return QString();
}

QString DbFileFromConnectionString(const QString &connectionString)
{
    const QString source = ConnectionStringValue(connectionString, QStringLiteral("Data Source"));
    if (source.isEmpty())
        return QString();
    if (IsWindowsPath(source)) {
        // Finds the last separator, so only the file name survives: C:\data\quiz.db has its cut at
        // 7 and maps to quizbank/quiz.db below the data location. C:quiz.db is cut at the colon.
        qsizetype cut = -1;
        for (qsizetype i = 0; i < source.size(); ++i)
            if (source[i] == u'\\' || source[i] == u'/' || (i == 1 && source[i] == u':'))
                cut = i;
        const QString fileName = source.mid(cut + 1);
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        return base + QStringLiteral("/quizbank/") + fileName;
    }
    return source;
}

std::unique_ptr<IDbConnection> DbConnect(const DbConnectRequest &request, const WillConnectHandler &willConnect)
{
    // The handler is given the copy's user name and password, and the same copy then supplies the
    // provider; the caller's request stays unchanged.
    DbConnectRequest req = request;
    // The will-connect notice comes before anything touches the database.
    if (willConnect && !willConnect(req.userName, req.password))
        DbRaise(DbError::Cancelled, QStringLiteral("Operation cancelled"));

    const QString path = DbFileFromConnectionString(req.connectionString);
    if (path.isEmpty())
        DbRaise(DbError::Fail, QStringLiteral("The connection string names no data source"));

    const QFileInfo info(path);
    if (!info.exists())
        DbRaise(DbError::Fail, QStringLiteral("Could not find file '%1'").arg(QDir::toNativeSeparators(info.absoluteFilePath())));
    if (!info.isFile())
        DbRaise(DbError::Fail, QStringLiteral("Unrecognized database format '%1'").arg(info.absoluteFilePath()));

    // The inner scope closes the file before a provider opens it by path. A short file simply
    // gives fewer bytes.
    QByteArray head;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            DbRaise(DbError::Fail, QStringLiteral("Cannot open the file '%1': %2").arg(info.absoluteFilePath(), file.errorString()));
        head = file.read(32);
    }

    // The closing zero is part of the signature, so all 16 bytes are compared, and only after the
    // size test.
    static const char sqliteMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    if (head.size() >= 16 && memcmp(head.constData(), sqliteMagic, 16) == 0) {
        // Only a whole number from 0 up replaces the default: "0" gives 0, while "-5" and "abc"
        // keep 3000.
        int busyMs = 3000;
        const QString busy = ConnectionStringValue(req.connectionString, QStringLiteral("Busy Timeout"));
        if (!busy.isEmpty()) {
            bool ok = false;
            const int v = busy.toInt(&ok);
            if (ok && v >= 0)
                busyMs = v;
        }
        return SqliteConnect(info.absoluteFilePath(), req.userName, req.password, busyMs);
    }
    const QByteArray at4 = head.mid(4, 15);
    if (at4 == QByteArrayLiteral("Standard Jet DB") || at4 == QByteArrayLiteral("Standard ACE DB")) {
#ifdef QB_HAVE_JET
        // Raising the error again through DbRaise trims its text, or fills it in when empty, and
        // keeps its code.
        try {
            return JetConnect(info.absoluteFilePath(), req);
        } catch (const EOleException &e) {
            DbRaise(e.ErrorCode(), e.Message());
        }
#else
        DbRaise(DbError::Fail,
                QStringLiteral("Cannot open the Access database '%1': this build has no Jet provider").arg(info.absoluteFilePath()));
#endif
    }
#ifdef QB_HAVE_PG
    if (PgLooksLikeLink(head))
        return PgConnect(PgReadLink(info.absoluteFilePath()), req.userName, req.password);
#endif
    DbRaise(DbError::Fail, QStringLiteral("Unrecognized database format '%1'").arg(info.absoluteFilePath()));
}
