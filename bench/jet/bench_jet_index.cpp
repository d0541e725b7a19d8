// What an index costs a write: one long-integer primary key (the "PrimaryKey"
// of testUnicodeCompV2003.mdb's "Table", its root on page 56) grown to
// 1,000, 10,000 and 100,000 entries (even numbers) in key order through JetPageFile (the
// pages held in memory, as a write holds them before its commit); then, at
// each size, the insert of a key between two others (an odd number) and its
// removal, and the search of a key held. Release build; the commit's own cost is
// bench_jet_commit's.

#include "store/jet/write/JetIndexTree.h"
#include "store/jet/write/JetPageFile.h"

#include "store/jet/JetProtocol.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <memory>

namespace {

constexpr quint32 kRoot = 56;

struct Index
{
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("bank.mdb"));
    std::unique_ptr<JetPageFile> file;
    std::unique_ptr<JetIndexTree> tree;

    explicit Index(qint64 entries)
    {
        QFile::copy(QStringLiteral(QB_TESTDATA_DIR "/mdb/testUnicodeCompV2003.mdb"), path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        file = std::make_unique<JetPageFile>(path);
        JetIndexShape shape;
        shape.file = path;
        shape.name = QStringLiteral("PrimaryKey");
        shape.firstPage = kRoot;
        shape.primary = shape.unique = true;
        shape.columns = {JetIndexColumn{0, JetProtocol::TypeLongInt, true}};
        JetPageFile *pages = file.get();
        tree = std::make_unique<JetIndexTree>(
            *file, shape, [pages] { return pages->PageCount(); }, [](quint32) {});
        // after the sample's own eight rows (1 to 8), even numbers in order
        for (qint64 n = 5; n <= entries; ++n)
            tree->Insert(Key(2 * n), Row(n));
    }
    QByteArray Key(qint64 n) const { return tree->Key({QVariant(n)}); }
    static JetRowPointer Row(qint64 n) { return JetRowPointer{quint32(100 + n / 100), quint8(n % 100)}; }
};

void Append(benchmark::State &state)
{
    for (auto _ : state) {
        Index index(state.range(0));
        benchmark::DoNotOptimize(index.file->PageCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void InsertAndRemove(benchmark::State &state)
{
    Index index(state.range(0));
    QRandomGenerator rng(7);
    for (auto _ : state) {
        // an odd number: between two entries
        const qint64 n = 5 + qint64(rng.bounded(quint32(state.range(0) - 5)));
        const QByteArray key = index.Key(2 * n + 1);
        if (!index.tree->Insert(key, Index::Row(n)) || !index.tree->Remove(key, Index::Row(n)))
            state.SkipWithError("the index refused the key");
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

void Find(benchmark::State &state)
{
    Index index(state.range(0));
    QRandomGenerator rng(8);
    for (auto _ : state) {
        const qint64 n = 5 + qint64(rng.bounded(quint32(state.range(0) - 4)));
        if (!index.tree->Find(index.Key(2 * n)))
            state.SkipWithError("a key held was not found");
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(Append)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(InsertAndRemove)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Find)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
