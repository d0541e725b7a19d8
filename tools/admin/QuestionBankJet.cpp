/*
 * Changes the question table of an Access bank through the store's Jet provider. The constructor
 * opens the table, refuses one that cannot be updated and looks up where each question column
 * stands; it throws if one is missing, so SetPicture and Append can use the positions unchecked.
 * Both write through the same open recordset.
 */
#include "QuestionBankJet.h"

#include "base/Exception.h"
#include "store/db/ConnectionString.h"
#include "store/db/DbLayer.h"
#include "store/jet/JetProvider.h"
#include "store/providers/StoreProviders.h"
#include "store/sqlite/NewBank.h"

#include <QFile>
#include <QFileInfo>

bool IsJetBankFile(const QString &path)
{
    // A file that is missing or cannot be opened gives false, like one without the signature, so
    // callers go on to their other ways of opening it.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && JetHasSignature(file.read(64));
}

struct JetBankTable::Private
{
    QString path;
    std::unique_ptr<IDbConnection> connection;
    std::unique_ptr<IDbRecordset> rows;
    // Indexed by the question's own column order, holding the place in this table: if the number
    // stands fourth here, columns[0] is 3.
    int columns[8] = {-1, -1, -1, -1, -1, -1, -1, -1}; // by QuestionColumnNames()

    // The place of the question numbered `number`, or -1.
    int Find(qint64 number)
    {
        // Goes through the rows from the start and gives a row position, not a question number.
        // Null numbers are skipped, since they would convert to 0 and match a search for 0.
        for (int r = 0; r < rows->RowCount(); ++r)
            if (!rows->IsNull(r, columns[0]) && rows->Value(r, columns[0]).toLongLong() == number)
                return r;
        return -1;
    }
};

JetBankTable::JetBankTable(const QString &path) : d(std::make_unique<Private>())
{
    d->path = QFileInfo(path).absoluteFilePath();
    DbConnectRequest request;
    if (!BankConnectionString(d->path, request.connectionString))
        throw Exception(QStringLiteral("'%1': such a file name cannot be given as a data source").arg(path));
    RegisterStoreProviders();
    d->connection = DbConnect(request, {});
    d->rows = d->connection->OpenTable(QLatin1Char('[') + QuestionTableName() + QLatin1Char(']'));
    if (!d->rows->SupportsUpdates()) {
        const QString why = d->rows->ReadOnlyReason();
        throw Exception(why.isEmpty() ? QStringLiteral("The bank '%1' cannot be written").arg(d->path)
                                      : QStringLiteral("The bank '%1' cannot be written. %2").arg(d->path, why));
    }
    const QStringList names = QuestionColumnNames();
    const QVector<DbColumnInfo> &columns = d->rows->Columns();
    for (int i = 0; i < names.size(); ++i) {
        // Stops at the first match, compared without regard to case, so the table may have its
        // columns in another order and further columns besides.
        for (int c = 0; c < columns.size() && d->columns[i] < 0; ++c)
            if (columns[c].name.compare(names[i], Qt::CaseInsensitive) == 0)
                d->columns[i] = c;
        if (d->columns[i] < 0)
            throw Exception(QStringLiteral("The table '%1' of '%2' has no column '%3'").arg(QuestionTableName(), d->path, names[i]));
    }
}

JetBankTable::~JetBankTable() = default;

void JetBankTable::SetPicture(qint64 number, const QByteArray &content)
{
    const int row = d->Find(number);
    if (row < 0)
        throw Exception(QStringLiteral("The bank has no question number %1").arg(number));
    // Only the picture field is assigned. An empty content becomes a null value, not an empty one.
    d->rows->UpdateRow(row, {{d->columns[7], content.isEmpty() ? QVariant() : QVariant(content)}});
}

void JetBankTable::Append(const BankWriter::Row &row)
{
    const Question &q = row.question;
    const QString texts[6] = {q.text, q.options[0], q.options[1], q.options[2], q.options[3], q.answer};
    QVector<IDbRecordset::Assignment> values;
    // The lengths are all checked before InsertRow is reached, so a refused question leaves no
    // partial row. A defined size of 0 or less sets no limit.
    for (int i = 0; i < 6; ++i) {
        const DbColumnInfo &column = d->rows->Columns().at(d->columns[1 + i]);
        // A text field holds at most its size; the question is refused
        // whole rather than stored cut.
        const bool sized = column.adoType != AdoType::LongVarWChar && column.adoType != AdoType::LongVarChar;
        if (sized && column.definedSize > 0 && texts[i].size() > column.definedSize)
            throw Exception(QStringLiteral("The question \"%1\": '%2' holds at most %3 characters in '%4'")
                                .arg(q.text.left(40), column.name)
                                .arg(column.definedSize)
                                .arg(d->path));
        values.push_back({d->columns[1 + i], texts[i].isEmpty() ? QVariant() : QVariant(texts[i])});
    }
    values.push_back({d->columns[7], row.picture.isEmpty() ? QVariant() : QVariant(row.picture)});
    // Rows count from 0, so the row count is the place after the last one. The number column is
    // not among the values.
    d->rows->InsertRow(d->rows->RowCount(), values);
}
