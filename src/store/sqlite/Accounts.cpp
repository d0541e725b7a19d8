// Account storage, login checks and account administration.

#include "Accounts.h"
#include "SqliteStatement.h"
#include "SqliteTransaction.h"

#include "store/db/DbError.h"

#include "base/Exception.h"

#include <sodium.h>
#include <sqlite3.h>

namespace {

// One text serves each refusal in CheckBankLogin, so the caller cannot tell an unknown name from a
// wrong password or a damaged hash.
const char *const kRefused = "Not a valid account name or password";

// The static keeps the result of the one sodium_init call, so a failed start throws again on each
// later call. Only a negative result is a failure: 1 means that the library was initialised
// already.
void InitSodium()
{
    static const int rc = sodium_init();
    if (rc < 0)
        throw Exception(QStringLiteral("The password library cannot be initialised"));
}

// Asks the schema first, because a SELECT from a missing table would fail when it is prepared, and
// a bank without this table is an ordinary case.
bool AccountsTableExists(sqlite3 *db)
{
    SqliteStatement st(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1"));
    st.BindText(1, QString::fromLatin1(kAccountsTable));
    return st.Step();
}

// The cost of checking a stored hash, from its parameters ("$argon2id$v=19$
// m=<KiB>,t=<passes>,p=<lanes>$..."): true when it is at most a few times
// what HashPassword writes. A hash asking for more was not written here; the
// record is damaged, and checking it would hold the login for seconds or
// hours and take gigabytes.
bool HashCostAcceptable(const QByteArray &hash)
{
    // libsodium gives the memory limit in bytes while the hash text holds KiB, hence the division.
    constexpr qint64 kWrittenKiB = qint64(crypto_pwhash_MEMLIMIT_INTERACTIVE) / 1024;
    constexpr qint64 kWrittenPasses = qint64(crypto_pwhash_OPSLIMIT_INTERACTIVE);
    constexpr qint64 kFactor = 4;
    const QList<QByteArray> parts = hash.split('$');
    // "", "argon2id", "v=19", "m=..,t=..,p=..", salt, hash
    if (parts.size() != 6 || !parts[0].isEmpty() || (parts[1] != "argon2id" && parts[1] != "argon2i"))
        return false;
    // A parameter that is absent stays -1 and fails the final test, so m, t and p must all be
    // present.
    qint64 memory = -1, passes = -1, lanes = -1;
    for (const QByteArray &item : parts[3].split(',')) {
        bool ok = false;
        const qint64 value = item.mid(2).toLongLong(&ok);
        // Twelve characters leave ten digits after the two-character prefix, which is ample for
        // any cost accepted below.
        if (!ok || item.size() > 12 || value <= 0)
            return false;
        if (item.startsWith("m="))
            memory = value;
        else if (item.startsWith("t="))
            passes = value;
        else if (item.startsWith("p="))
            lanes = value;
        else
            return false;
    }
    // The single limits come before the product, so the product is taken of small numbers only and
    // cannot overflow. With 65536 KiB and 2 passes as written, m=262144,t=2 just passes (524288),
    // while m=262144,t=3 is refused though each value alone is within its limit.
    return memory > 0 && passes > 0 && lanes == 1 && memory <= kFactor * kWrittenKiB && passes <= kFactor * kWrittenPasses
           && memory * passes <= kFactor * kWrittenKiB * kWrittenPasses;
}

struct Account
{
    QString name;
    QByteArray hash;
};

// A bank with no accounts table and one whose table is empty both give an empty list, which
// CheckBankLogin takes as a bank without accounts.
std::vector<Account> ReadAccounts(sqlite3 *db)
{
    std::vector<Account> out;
    if (!AccountsTableExists(db))
        return out;
    SqliteStatement st(db, QStringLiteral("SELECT name, hash FROM %1").arg(SqliteQuoteIdentifier(QString::fromLatin1(kAccountsTable))));
    while (st.Step()) {
        // SQLite's pointer holds only until the next step, so the text is copied into the
        // QByteArray. A null becomes an empty hash, which HashCostAcceptable refuses because it
        // does not split into six parts.
        const char *h = reinterpret_cast<const char *>(sqlite3_column_text(st.get(), 1));
        out.push_back({st.ColumnText(0), QByteArray(h ? h : "")});
    }
    return out;
}

// The result points into the caller's vector and is good only while that vector lives and is
// unchanged. The comparison is Qt's, which folds Cyrillic letters too; SQLite's NOCASE folds ASCII
// only.
const Account *Find(const std::vector<Account> &accounts, const QString &name)
{
    for (const Account &a : accounts)
        if (a.name.compare(name, Qt::CaseInsensitive) == 0)
            return &a;
    return nullptr;
}

// crypto_pwhash_str picks a random salt and writes it with the costs into the text, so hashing one
// password twice gives two different hashes. They can be checked only with
// crypto_pwhash_str_verify, not by comparing texts.
QByteArray HashPassword(const QString &password)
{
    InitSodium();
    QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    const int rc = crypto_pwhash_str(out, utf8.constData(), quint64(utf8.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                     crypto_pwhash_MEMLIMIT_INTERACTIVE);
    // Wiped before the result is looked at, so that the throw below does not leave the clear copy
    // in freed memory.
    sodium_memzero(utf8.data(), size_t(utf8.size()));
    if (rc != 0)
        throw Exception(QStringLiteral("Not enough memory to hash the password"));
    const QByteArray hash(out);
    sodium_memzero(out, sizeof out);
    return hash;
}

// The table itself does not forbid equal names; AddAccount looks for the name before it inserts.
void EnsureTable(sqlite3 *db)
{
    const QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (name TEXT NOT NULL, hash TEXT NOT NULL)")
                            .arg(SqliteQuoteIdentifier(QString::fromLatin1(kAccountsTable)));
    SqliteStatement st(db, sql);
    st.Step();
}

void CheckName(const QString &name)
{
    // Trimming serves the test only: a name of blanks is refused, but outer blanks of other names
    // are stored as given.
    if (name.trimmed().isEmpty() || name.size() > kAccountTextMaxLength)
        throw Exception(QStringLiteral("An account name takes 1 to %1 characters").arg(kAccountTextMaxLength));
    for (const QChar c : name)
        if (c.unicode() < 32)
            throw Exception(QStringLiteral("An account name cannot hold control characters"));
}

void CheckPassword(const QString &password)
{
    if (password.size() > kAccountTextMaxLength)
        throw Exception(QStringLiteral("A password takes at most %1 characters, as many as the login box accepts")
                            .arg(kAccountTextMaxLength));
}

} // namespace

void CheckBankLogin(sqlite3 *db, const QString &userName, const QString &password)
{
    const std::vector<Account> accounts = ReadAccounts(db);
    const QString name = userName.isEmpty() ? QStringLiteral("Admin") : userName;
    // The default account exists only while the list is empty. Once an account is added, "Admin"
    // must be a stored account like any other.
    if (accounts.empty()) {
        if (name.compare(u"Admin", Qt::CaseInsensitive) == 0 && password.isEmpty())
            return;
        DbRaise(DbError::AuthFailed, QString::fromLatin1(kRefused));
    }
    const Account *account = Find(accounts, name);
    // The cost is tested before verifying, since crypto_pwhash_str_verify takes memory and passes
    // from the stored text. The code below reads account, so it relies on DbRaise not returning.
    if (!account || !HashCostAcceptable(account->hash))
        DbRaise(DbError::AuthFailed, QString::fromLatin1(kRefused));
    InitSodium();
    QByteArray utf8 = password.toUtf8();
    const int rc = crypto_pwhash_str_verify(account->hash.constData(), utf8.constData(), quint64(utf8.size()));
    sodium_memzero(utf8.data(), size_t(utf8.size()));
    if (rc != 0)
        DbRaise(DbError::AuthFailed, QString::fromLatin1(kRefused));
}

QStringList ListAccounts(sqlite3 *db)
{
    QStringList names;
    for (const Account &a : ReadAccounts(db))
        names << a.name;
    return names;
}

namespace {

// The stored name of an existing account (letter case as stored); raises
// when there is none.
QString ExistingAccountName(sqlite3 *db, const QString &name)
{
    const std::vector<Account> accounts = ReadAccounts(db);
    const Account *a = Find(accounts, name);
    if (!a)
        throw Exception(QStringLiteral("There is no account '%1'").arg(name));
    // Returned by value, since the account belongs to the local vector.
    return a->name;
}

} // namespace

void AddAccount(sqlite3 *db, const QString &name, const QString &password)
{
    CheckName(name);
    CheckPassword(password);
    // Hashing is slow by design, so it is done before the transaction begins.
    const QByteArray hash = HashPassword(password);
    SqliteTransaction txn(db);
    EnsureTable(db);
    // The list is a temporary that ends with this condition, so the pointer may be tested but not
    // kept.
    if (Find(ReadAccounts(db), name))
        throw Exception(QStringLiteral("The account '%1' exists already").arg(name));
    {
        SqliteStatement st(db, QStringLiteral("INSERT INTO %1 (name, hash) VALUES (?1, ?2)")
                                   .arg(SqliteQuoteIdentifier(QString::fromLatin1(kAccountsTable))));
        st.BindText(1, name);
        st.BindText(2, QString::fromLatin1(hash));
        st.Step();
    }
    txn.Commit();
}

void SetAccountPassword(sqlite3 *db, const QString &name, const QString &password)
{
    CheckPassword(password);
    const QByteArray hash = HashPassword(password);
    SqliteTransaction txn(db);
    // The name is resolved to its stored spelling because the WHERE below compares exactly:
    // "admin" finds "Admin" here, and the update then matches "Admin".
    const QString stored = ExistingAccountName(db, name);
    {
        SqliteStatement st(db, QStringLiteral("UPDATE %1 SET hash = ?1 WHERE name = ?2")
                                   .arg(SqliteQuoteIdentifier(QString::fromLatin1(kAccountsTable))));
        st.BindText(1, QString::fromLatin1(hash));
        st.BindText(2, stored);
        st.Step();
    }
    txn.Commit();
}

// Removing the last account leaves an empty table, and CheckBankLogin then accepts the default
// account again.
void RemoveAccount(sqlite3 *db, const QString &name)
{
    SqliteTransaction txn(db);
    const QString stored = ExistingAccountName(db, name);
    {
        SqliteStatement st(db, QStringLiteral("DELETE FROM %1 WHERE name = ?1")
                                   .arg(SqliteQuoteIdentifier(QString::fromLatin1(kAccountsTable))));
        st.BindText(1, stored);
        st.Step();
    }
    txn.Commit();
}
