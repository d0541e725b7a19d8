// Another program that has a Jet file open for writing, for the tests of
// the lock file: takes its place in the lock file as USER, prints "taken N"
// (N its slot), and holds it until its standard input ends, then leaves as
// a program closing the file does. Prints the sentence and exits 1 when the
// place is refused.
//
//   jet_lock_holder_child BANK USER

#include "store/jet/write/JetFileLock.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    QString heldBy;
    const std::unique_ptr<JetFileLock> lock = JetFileLock::Take(args[1], &heldBy, args[2]);
    if (!lock) {
        std::printf("refused: %s\n", heldBy.toUtf8().constData());
        return 1;
    }
    std::printf("taken %d\n", lock->Slot());
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
