#pragma once

// Reading what the components name: a connection string ("key=value" pairs
// separated by ";", values optionally in double or single quotes) and the
// table a table component's command text names.

#include <QString>
#include <QStringList>

// The value of one key of a connection string ("Data Source", "User ID"),
// keys compared without regard to letter case; empty when absent.
QString ConnectionStringValue(const QString &connectionString, const QString &key);

// The database file a connection string names on this platform: a Windows
// path (drive letter or backslashes) is the same file name inside the
// user's application data folder; an absolute POSIX path stands as it is.
QString DbFileFromConnectionString(const QString &connectionString);

// The connection string for a bank file (a bank, a Jet file or a link
// file): its absolute path as the data source, quoted. False when the path
// cannot be written as one (a backslash in it, or both kinds of quote).
bool BankConnectionString(const QString &path, QString &out);

// The names a table component's command text may mean, best first: the text
// less its brackets ("[Одна відповідь]"), then, when it names an owner
// ("dbo.[Одна відповідь]"), the part after the first dot.
QStringList TableNameCandidates(const QString &commandText);
