// Another program writing a Jet 4 bank while a test has it open: it changes
// or deletes one row of a table, found by its one-column primary key, with
// the writer the store uses but through a file of its own.
//
//   jet_other_writer FILE TABLE update KEY COLUMN=TEXT ...   (a text, or
//                                                            COLUMN= for null)
//   jet_other_writer FILE TABLE delete KEY
//
// Exit status 0 when the row was written, 1 on any failure (said on
// standard error), 2 when the row is not there.

#include "base/Exception.h"
#include "store/jet/write/JetPageFile.h"
#include "store/jet/write/JetTableWriter.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

namespace {

int Run(const QStringList &args)
{
    if (args.size() < 4 || (args[2] != u"update" && args[2] != u"delete"))
        throw Exception(QStringLiteral("usage: jet_other_writer FILE TABLE update|delete KEY [COLUMN=TEXT ...]"));
    JetPageFile file(args[0]);
    QString why;
    const std::unique_ptr<JetTableWriter> writer = JetTableWriter::Open(file, args[1], &why);
    if (!writer)
        throw Exception(why);
    if (writer->KeyColumns().size() != 1)
        throw Exception(QStringLiteral("the table's key is not one column"));
    const QVector<QVariant> key{QVariant(args[3].toLongLong())};
    if (args[2] == u"delete")
        return writer->Delete(key) == JetTableWriter::Outcome::Written ? 0 : 2;
    const std::optional<QVector<QVariant>> now = writer->Find(key);
    if (!now)
        return 2;
    QVector<IDbRecordset::Assignment> changes;
    for (const QString &assignment : args.mid(4)) {
        const qsizetype eq = assignment.indexOf(u'=');
        int column = -1;
        for (int c = 0; c < writer->Columns().size(); ++c)
            if (writer->Columns()[c].name == assignment.left(eq))
                column = c;
        if (eq < 0 || column < 0)
            throw Exception(QStringLiteral("no column in '%1'").arg(assignment));
        const QString text = assignment.mid(eq + 1);
        changes.push_back({column, text.isEmpty() ? QVariant() : QVariant(text)});
    }
    return writer->Update(key, changes, *now) == JetTableWriter::Outcome::Written ? 0 : 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    try {
        return Run(app.arguments().mid(1));
    } catch (const Exception &e) {
        std::fprintf(stderr, "jet_other_writer: %s\n", e.Message().toUtf8().constData());
        return 1;
    }
}
