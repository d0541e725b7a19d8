// Connection-string parsing and the data source's file on this platform.

#include "ConnectionString.h"

#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QStandardPaths>

namespace {

// The parts of a connection string: key=value pairs separated by ";",
// values optionally in double or single quotes.
QList<QPair<QString, QString>> ParseConnectionString(const QString &cs)
{
    // Cuts a connection string into key and value pairs in their written order, looks one up by
    // key, and turns the "Data Source" value into a local file path. Each lookup parses the string
    // again, so no state is kept between calls. Separately, it derives candidate table names from
    // a command text.
    QList<QPair<QString, QString>> out;
    qsizetype i = 0;
    const qsizetype n = cs.size();
    while (i < n) {
        const qsizetype eq = cs.indexOf(u'=', i);
        const qsizetype semi = cs.indexOf(u';', i);
        // A piece with no "=" before its ";" is skipped: in "abc;Mode=1" the scan resumes at index
        // 4. If no ";" remains either, the parsing ends.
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
        if (j < n && (cs[j] == u'"' || cs[j] == u'\'')) {
            const QChar quote = cs[j];
            const qsizetype end = cs.indexOf(quote, j + 1);
            // A quoted value may contain ";" and keeps its inner spaces. Without a closing quote
            // it runs to the end of the string. Whatever follows the closing quote up to the next
            // ";" is ignored.
            value = cs.mid(j + 1, end < 0 ? -1 : end - j - 1);
            i = end < 0 ? n : end + 1;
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

QString ConnectionStringValue(const QString &connectionString, const QString &key)
{
    // The first match wins when a key is repeated.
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
        // Finds the last separator: for "C:\data\bank.mdb" cut is 7, leaving "bank.mdb". The colon
        // counts only at index 1, so "C:bank.mdb" also yields "bank.mdb".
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

bool BankConnectionString(const QString &path, QString &out)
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

QStringList TableNameCandidates(const QString &commandText)
{
    const auto strip = [](QString s) {
        s.remove(u'[');
        s.remove(u']');
        return s.trimmed();
    };
    QStringList candidates{strip(commandText)};
    const qsizetype dot = commandText.indexOf(u'.');
    // For "[dbo].[Tests]" the candidates are "dbo.Tests" and then "Tests".
    if (dot >= 0)
        candidates << strip(commandText.mid(dot + 1));
    return candidates;
}
