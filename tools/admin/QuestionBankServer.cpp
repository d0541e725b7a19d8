// The questions of a bank on a server, read one batch at a time in number
// order, for the commands that read a bank (export, print, list): the
// server's twin of ForEachBankRow, logged in with --user and the password,
// or else libpq's own defaults (PGUSER, PGPASSFILE, ~/.pgpass, service files).

#include "QuestionBank.h"
#include "ServerOptions.h"

#include "base/Exception.h"
#include "store/pg/PgBankSchema.h"

#include <libpq-fe.h>

#include <QtEndian>

void ForEachServerBankRow(const QString &uri, const std::function<bool(const BankRow &)> &row, bool withPictures,
                          const ServerLogin &login)
{
    auto session = ConnectServer(uri, login);
    QStringList columns;
    for (const QString &name : PgQuestionColumns())
        columns << session->QuoteIdentifier(name);
    if (!withPictures)
        columns.last() = QStringLiteral("NULL::bytea");
    session->Begin();
    try {
        session->Exec(QStringLiteral("DECLARE questions NO SCROLL CURSOR FOR SELECT %1 FROM %2 ORDER BY 1")
                          .arg(columns.join(QStringLiteral(", ")), session->QuoteIdentifier(PgQuestionTable())));
        auto text = [](const PGresult *res, int r, int c) {
            return PQgetisnull(res, r, c) ? QString() : QString::fromUtf8(PQgetvalue(res, r, c), PQgetlength(res, r, c));
        };
        BankRow b;
        for (;;) {
            PgResult batch = session->Exec(QStringLiteral("FETCH 200 FROM questions"), {}, true);
            const int n = PQntuples(batch.get());
            if (n == 0)
                break;
            for (int r = 0; r < n; ++r) {
                const char *number = PQgetvalue(batch.get(), r, 0);
                const int len = PQgetlength(batch.get(), r, 0);
                b.question.number = len == 8 ? qFromBigEndian<qint64>(number) : len == 4 ? qFromBigEndian<qint32>(number) : qFromBigEndian<qint16>(number);
                b.question.text = NormalizeLineBreaks(text(batch.get(), r, 1));
                for (int i = 0; i < 4; ++i)
                    b.question.options[size_t(i)] = NormalizeLineBreaks(text(batch.get(), r, 2 + i));
                b.question.answer = text(batch.get(), r, 6);
                b.picture = PQgetisnull(batch.get(), r, 7) ? QByteArray()
                                                          : QByteArray(PQgetvalue(batch.get(), r, 7), PQgetlength(batch.get(), r, 7));
                if (!row(b)) {
                    session->Rollback();
                    return;
                }
            }
        }
    } catch (...) {
        session->Rollback();
        throw;
    }
    session->Rollback();
}
