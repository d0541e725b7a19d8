/*
 * Makes and fills Jet question banks through the helpers of jetbankcopy, and reads them back to be
 * compared. StoreTable takes the store's own reading into a PeerTable, and WrittenFileProblems
 * sets it against mdb-reader's after running JetFileProblems on the same file. Errors travel as
 * strings or in the table's `error`.
 */
#include "JetQuestionBank.h"

#include "JetBankCopy.h"
#include "JetFileProblems.h"
#include "JetPeers.h"

#include <algorithm>

namespace qbtest {

QString JetQuestionTable() { return QuestionTableName(); }

QString CreateJetBank(const QString &path) { return jetbankcopy::Create(QStringLiteral(QB_ADMIN), path); }

QString CopyQuestions(const QString &from, const QString &to) { return jetbankcopy::Copy(from, to); }

PeerTable StoreTable(const QString &path)
{
    PeerTable t;
    try {
        std::unique_ptr<IDbConnection> connection;
        auto rows = jetbankcopy::OpenQuestions(path, connection);
        for (const DbColumnInfo &c : rows->Columns())
            t.columns << c.name;
        for (int r = 0; r < rows->RowCount(); ++r) {
            QVariantList row;
            for (int c = 0; c < rows->Columns().size(); ++c)
                row << rows->Value(r, c);
            t.rows << row;
        }
    } catch (const Exception &e) {
        // The rows read before the exception stay in the table beside the error.
        t.error = e.Message();
    }
    return t;
}

PeerTable ByNumber(PeerTable table)
{
    // Rows with the same number keep the order they had, and a row without a first column sorts as
    // 0.
    std::stable_sort(table.rows.begin(), table.rows.end(), [](const QVariantList &a, const QVariantList &b) {
        return a.value(0).toLongLong() < b.value(0).toLongLong();
    });
    return table;
}

QStringList WrittenFileProblems(const QString &path)
{
    QStringList problems = JetFileProblems(path);
    const QString difference = TableDifference(StoreTable(path), MdbReaderTable(path, JetQuestionTable()));
    if (!difference.isEmpty())
        problems << QStringLiteral("the store and mdb-reader read the question table otherwise: ") + difference;
    return problems;
}

} // namespace qbtest
