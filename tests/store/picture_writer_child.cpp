// A program that writes one picture into the first record of a bank the way
// the editor does (edit, set the picture field, post) and exits: the other
// side of the durability checks, which kill it in the middle of the write.
//
//   picture_writer_child BANK BYTES FILL

#include "base/Exception.h"
#include "store/ado/ADODB.h"
#include "store/dataset/DB.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const QString bank = QString::fromLocal8Bit(argv[1]);
    const qsizetype bytes = qsizetype(QByteArray(argv[2]).toLongLong());
    const char fill = char(QByteArray(argv[3]).toInt());
    TComponent root(nullptr);
    try {
        auto *connection = new TADOConnection(&root);
        connection->SetConnectionString(QStringLiteral("Data Source=") + bank);
        connection->SetLoginPrompt(false);
        auto *table = new TADOTable(&root);
        table->SetConnection(connection);
        table->SetTableName(QStringLiteral("Одна відповідь"));
        table->Open();
        table->First();
        table->Edit();
        table->FieldByName(QStringLiteral("Малюнок"))->SetAsBytes(QByteArray(bytes, fill));
        table->Post();
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", e.Message().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
