#pragma once

// The accounts of a bank: a table of the bank that the question table never
// shows, holding each account's name and an argon2id hash of its password
// (libsodium's crypto_pwhash_str). Names are compared without regard to
// letter case. A bank without accounts accepts only the default account:
// user name "Admin" (any letter case; an empty user name counts as it) with
// an empty password. Passwords are never logged, shown or stored in clear.

#include <QString>
#include <QStringList>

struct sqlite3;

inline constexpr const char *kAccountsTable = "quizbank_accounts";

// The most characters of an account name or password: as many as the login
// box takes, so that every account can log in.
inline constexpr int kAccountTextMaxLength = 31;

// Checks a login against the bank; throws EOleException "Not a valid account
// name or password" when it is refused.
void CheckBankLogin(sqlite3 *db, const QString &userName, const QString &password);

// Administration (the bank's own handle). Each throws Exception with a
// one-line message on failure.
QStringList ListAccounts(sqlite3 *db);
// Both refuse a password longer than kAccountTextMaxLength.
void AddAccount(sqlite3 *db, const QString &name, const QString &password);     // fails when it exists
void SetAccountPassword(sqlite3 *db, const QString &name, const QString &password); // fails when missing
void RemoveAccount(sqlite3 *db, const QString &name);                           // fails when missing
