#pragma once

// A Jet 4 question bank made for a test or a benchmark: a new file as
// `quizbank-admin create --jet` makes it (admin: that program's path), and
// the questions of another bank (any kind the store opens) copied into it
// row by row through the store's providers, in the other bank's order.
// Header only, so that the benchmarks take it without the tests' libraries.

#include "base/Exception.h"
#include "store/db/DbLayer.h"
#include "store/providers/StoreProviders.h"
#include "store/sqlite/NewBank.h"

#include <QProcess>
#include <QString>
#include <QVector>
#include <memory>

namespace jetbankcopy {

inline std::unique_ptr<IDbRecordset> OpenQuestions(const QString &path, std::unique_ptr<IDbConnection> &connection)
{
    RegisterStoreProviders();
    DbConnectRequest request;
    request.connectionString = QStringLiteral("Data Source=\"%1\"").arg(path);
    connection = DbConnect(request, {});
    return connection->OpenTable(QLatin1Char('[') + QuestionTableName() + QLatin1Char(']'));
}

// Makes an empty Jet 4 question bank at path; the error, or empty.
inline QString Create(const QString &admin, const QString &path)
{
    QProcess p;
    p.start(admin, {QStringLiteral("create"), QStringLiteral("--jet"), path});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("create --jet failed: %1").arg(QString::fromUtf8(p.readAllStandardError()));
    return {};
}

// Copies every question of `from` into the Jet bank `to`; the error, or empty.
inline QString Copy(const QString &from, const QString &to)
{
    try {
        std::unique_ptr<IDbConnection> source, target;
        auto in = OpenQuestions(from, source);
        auto out = OpenQuestions(to, target);
        if (!out->SupportsUpdates())
            return QStringLiteral("'%1' opened read-only: %2").arg(to, out->ReadOnlyReason());
        QVector<int> place;
        for (const DbColumnInfo &c : in->Columns()) {
            int found = -1;
            for (int k = 0; k < out->Columns().size(); ++k)
                if (out->Columns()[k].name == c.name && !c.autoIncrement && out->Columns()[k].updatable)
                    found = k;
            place.push_back(found);
        }
        for (int r = 0; r < in->RowCount(); ++r) {
            QVector<IDbRecordset::Assignment> values;
            for (int c = 0; c < place.size(); ++c)
                if (place[c] >= 0)
                    values.push_back({place[c], in->Value(r, c)});
            out->InsertRow(out->RowCount(), values);
        }
    } catch (const Exception &e) {
        return e.Message();
    }
    return {};
}

} // namespace jetbankcopy
