#include "JetQuestionBank.h"

#include "JetBankCopy.h"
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
        t.error = e.Message();
    }
    return t;
}

PeerTable ByNumber(PeerTable table)
{
    std::stable_sort(table.rows.begin(), table.rows.end(), [](const QVariantList &a, const QVariantList &b) {
        return a.value(0).toLongLong() < b.value(0).toLongLong();
    });
    return table;
}

QString PeersDisagree(const QString &path)
{
    const PeerTable ours = StoreTable(path);
    const PeerTable mdbtools = MdbExportTable(path, JetQuestionTable());
    const PeerTable mdbReader = MdbReaderTable(path, JetQuestionTable());
    for (const PeerTable *t : {&ours, &mdbtools, &mdbReader})
        if (!t->error.isEmpty())
            return t->error;
    const QString reader = TableDifference(ours, mdbReader);
    if (!reader.isEmpty())
        return QStringLiteral("mdb-reader: ") + reader;
    const QString export_ = TableDifference(AsMdbExportReads(ours), mdbtools);
    if (!export_.isEmpty())
        return QStringLiteral("mdb-export: ") + export_;
    return {};
}

} // namespace qbtest
