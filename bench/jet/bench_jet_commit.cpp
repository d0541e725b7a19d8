// What the journal costs a write to a Jet file: a commit of 1, 10 and 100
// changed pages through JetPageFile (the pages' old bytes to the journal,
// synced with its folder, the pages written and synced, the journal
// removed and its folder synced) against the same pages written in place
// and synced once, with no journal. On a copy of test2V2000.mdb (64 pages)
// in a temporary folder; the copy kept before the first write is made
// before the timing starts.

#include "store/jet/write/JetPageFile.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct Bank
{
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("bank.mdb"));
    Bank()
    {
        QFile::copy(QStringLiteral(QB_TESTDATA_DIR "/mdb/test2V2000.mdb"), path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QFile::copy(path, path + QStringLiteral(".orig"));
    }
};

void Journaled(benchmark::State &state)
{
    Bank bank;
    JetPageFile file(bank.path);
    const quint32 pages = quint32(state.range(0));
    char fill = 0;
    for (auto _ : state) {
        ++fill;
        for (quint32 n = 0; n < pages; ++n)
            file.Put(1 + n % (file.PageCount() - 1), QByteArray(kJetPageSize, fill));
        file.Commit();
    }
}

void InPlace(benchmark::State &state)
{
    Bank bank;
    const int fd = ::open(QFile::encodeName(bank.path).constData(), O_RDWR | O_CLOEXEC);
    const int pages = int(state.range(0));
    char fill = 0;
    for (auto _ : state) {
        const QByteArray bytes(kJetPageSize, ++fill);
        for (int n = 0; n < pages; ++n)
            if (::pwrite(fd, bytes.constData(), size_t(bytes.size()), off_t(1 + n % 63) * kJetPageSize) != bytes.size())
                state.SkipWithError("pwrite");
        ::fsync(fd);
    }
    ::close(fd);
}

} // namespace

BENCHMARK(Journaled)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(InPlace)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
