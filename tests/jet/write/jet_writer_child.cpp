// A writer program for the tests of writes cut short: opens a Jet file with
// JetPageFile and commits the random writes of seeds SEED, SEED + 1, ...
// (WRITES of them), printing the count of writes committed after each:
// random page changes, or with --rows random row edits of the question
// table through the table writer. --kill-at makes it die at a chosen call
// (see FaultyCalls.h), --slow-sync makes each sync take that many
// milliseconds longer.
//
//   jet_writer_child BANK SEED WRITES [--rows] [--kill-at SPEC] [--slow-sync MS]

#include "FaultyCalls.h"
#include "RandomPageWrite.h"
#include "RandomRowEdit.h"

#include "base/Exception.h"
#include "store/jet/write/JetPageFile.h"
#include "store/jet/write/JetTableWriter.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    bool rows = false;
    for (int i = 4; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rows"))
            rows = true;
        else if (i + 1 >= args.size())
            return 2;
        else if (args[i] == QLatin1String("--kill-at") && !faulty::KillAt(args[++i].toLatin1()))
            return 2;
        else if (args[i] == QLatin1String("--slow-sync"))
            faulty::SlowSyncs(args[++i].toInt());
    }
    const quint32 seed = args[2].toUInt();
    const int writes = args[3].toInt();
    try {
        JetPageFile file(args[1]);
        std::unique_ptr<JetTableWriter> table;
        if (rows) {
            QString why;
            table = JetTableWriter::Open(file, QuestionTable(), &why);
            if (!table) {
                std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
                return 1;
            }
        }
        for (int i = 0; i < writes; ++i) {
            if (table) {
                RandomRowEdit(*table, seed + quint32(i)); // one write, committed
            } else {
                RandomPageWrite(file, seed + quint32(i));
                file.Commit();
            }
            std::printf("%d\n", i + 1);
            std::fflush(stdout);
        }
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", e.Message().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
