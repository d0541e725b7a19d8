// The benchmarks' question table, wired as the window wires it.

#include "BenchStore.h"

#include "store/ado/ADODB.h"

// The components are handed to root, and nothing here deletes them. The table stays closed until
// the caller opens it.
BenchStore::BenchStore(const QString &dataSource)
{
    connection = new TADOConnection(&root);
    connection->SetName(QStringLiteral("ADOConnection1"));
    connection->SetConnectionString(QStringLiteral("Data Source=") + dataSource);
    connection->SetLoginPrompt(false);
    table = new TADOTable(&root);
    table->SetName(QStringLiteral("ADOTable1"));
    table->SetConnection(connection);
    table->SetTableName(QStringLiteral("Одна відповідь"));
    source = new TDataSource(&root);
    source->SetDataSet(table);
    connection->Open();
}

BenchShownA::BenchShownA(TDataSource *source) : link(nullptr)
{
    link.OnDataChange = [this] {
        const QString now = link.Field() ? link.Field()->AsString() : QString();
        // Only a different text moves the time, so a repeated notification keeps the moment the
        // value first appeared.
        if (now != shown) {
            shown = now;
            at = std::chrono::steady_clock::now();
        }
    };
    link.SetFieldName(QStringLiteral("А"));
    link.SetDataSource(source);
}

// Members are destroyed in reverse order, shown before link; detaching first means a late
// notification cannot reach a dead string.
BenchShownA::~BenchShownA() { link.SetDataSource(nullptr); }
