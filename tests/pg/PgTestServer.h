#pragma once

// The throwaway PostgreSQL server of the test run (scripts/pg-cluster; CTest
// starts it before these tests and removes it after them, and hands its
// address over in QB_PG_* variables), and a bank database of its own for
// each test.
//
//   ServerBank bank(5, 2);                   // 5 questions, every 2nd with a picture
//   bank.AddLogin("anna", "pw", Role::Edit); // a teacher of the edit role
//   bank.LinkPath();                          // a link file naming the bank
//   bank.Column("А");                          // what the server holds, by "#"

#include "store/sqlite/NewBank.h"
#include "store/pg/PgSession.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace pgtest {

struct Server
{
    QString host, port, socketDir, ca, wrongCa, superUser, superPassword, clusterScript, state;

    // Aborts the test program when the variables are missing.
    static const Server &Get();
    // An administrator's session (the cluster's superuser) on a database.
    std::shared_ptr<PgSession> Admin(const QString &database = QStringLiteral("postgres")) const;
    // Stops and starts the server; open connections are cut.
    void Restart() const;
    // A port on 127.0.0.1 where nothing listens.
    static int ClosedPort();
};

enum class Role { Edit, Read, None };

class ServerBank
{
public:
    explicit ServerBank(int questions = 3, int pictureEvery = 0);
    explicit ServerBank(const std::vector<BankQuestion> &questions, bool withTable = true);
    ~ServerBank();
    ServerBank(const ServerBank &) = delete;
    ServerBank &operator=(const ServerBank &) = delete;

    QString Database() const { return m_db; }
    // postgresql://127.0.0.1:PORT/DB?sslmode=verify-full&sslrootcert=CA plus "&extra".
    QString Uri(const QString &extra = QString()) const;
    // A link file holding Uri(extra) on its first line (and text after it).
    QString WriteLink(const QString &uri, const QString &name = QStringLiteral("Питання.mdb")) const;
    QString LinkPath() const { return m_link; }
    // A connection string whose data source is the link.
    QString ConnectionString() const;

    // A login role with that password, member of the edit or the read role.
    void AddLogin(const QString &name, const QString &password, Role role) const;
    // A unique login name for this bank ("<prefix>_<database>").
    QString LoginName(const QString &prefix) const;

    // As the server holds it, in "#" order ("<null>" for null).
    QStringList Column(const QString &name) const;
    QByteArray Picture(int number) const;
    // The first column of each row sql gives, as text.
    QStringList Query(const QString &sql) const;
    int RowCount() const;
    void Exec(const QString &sql, const std::vector<PgParam> &params = {}) const;

private:
    void Create(const std::vector<BankQuestion> &questions, bool withTable);
    PgResult AdminExec(const QString &sql, const std::vector<PgParam> &params = {}, bool binary = false) const;
    QString m_db;
    QTemporaryDir m_dir;
    QString m_link;
    std::shared_ptr<PgSession> m_admin;
};

} // namespace pgtest
