// Opening a table of a Jet file (through the reader child process) against
// opening the same table after `quizbank-admin import` made a SQLite bank of
// it. No tool here writes Jet files, so the tables are those of the largest
// sample file, nwind_jet3.mdb: "Order Details" (2155 rows, the most rows),
// "Orders" (830 rows of 14 columns) and "Employees" (9 rows, each with a
// picture of about 21 KB and a memo).
//
// Open: connect, open the table, read the first record's values (long data
// excluded, as the editor's grid shows it). Picture: the same, then the
// first record's picture. All pictures: every picture of the table.
//
// Shared memo: a crafted 23 MB copy whose six rows of "Employees" all point
// at one 20 MB memo (tests/jet/SharedMemoJet.h); opening it must end in the
// file's refusal within 5 s and under 500 MB (peak_rss_growth_mb: how far
// this process's peak resident size rose; run it first or alone).

#include "base/Exception.h"
#include "store/db/DbLayer.h"
#include "store/providers/StoreProviders.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

#include "../../tests/jet/SharedMemoJet.h"

namespace {

const char *const kTables[] = {"Order Details", "Orders", "Employees"};

struct Banks
{
    QTemporaryDir dir;
    QString jet = QStringLiteral(QB_TESTDATA_DIR "/mdb/nwind_jet3.mdb");
    QString sqlite[3];
    bool ok = true;

    Banks()
    {
        for (int i = 0; i < 3; ++i) {
            sqlite[i] = dir.filePath(QStringLiteral("bank%1.mdb").arg(i));
            QProcess p;
            p.start(QStringLiteral(QB_ADMIN), {QStringLiteral("import"), QStringLiteral("--table"),
                                               QString::fromLatin1(kTables[i]), jet, sqlite[i]});
            if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
                std::fprintf(stderr, "import of %s failed: %s\n", kTables[i], p.readAllStandardError().constData());
                ok = false;
            }
        }
    }
};

Banks &TheBanks()
{
    static Banks banks;
    return banks;
}

std::unique_ptr<IDbRecordset> OpenTable(const QString &path, const char *table, std::unique_ptr<IDbConnection> &conn)
{
    DbConnectRequest request;
    request.connectionString = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"%1\"").arg(path);
    conn = DbConnect(request, {});
    return conn->OpenTable(QLatin1Char('[') + QString::fromLatin1(table) + QLatin1Char(']'));
}

int FirstLongBinary(IDbRecordset &rs)
{
    for (int c = 0; c < rs.Columns().size(); ++c)
        if (rs.Columns()[c].adoType == AdoType::LongVarBinary)
            return c;
    return -1;
}

enum Mode { OpenOnly, FirstPicture, AllPictures };

void Run(benchmark::State &state, bool jet, Mode mode)
{
    Banks &banks = TheBanks();
    const int t = int(state.range(0));
    if (!banks.ok) {
        state.SkipWithError("the import failed");
        return;
    }
    const QString path = jet ? banks.jet : banks.sqlite[t];
    qint64 bytes = 0;
    try {
        for (auto _ : state) {
            std::unique_ptr<IDbConnection> conn;
            auto rs = OpenTable(path, kTables[t], conn);
            for (int c = 0; c < rs->Columns().size(); ++c)
                if (rs->Columns()[c].adoType != AdoType::LongVarBinary)
                    benchmark::DoNotOptimize(rs->Value(0, c));
            const int picture = FirstLongBinary(*rs);
            if (mode != OpenOnly && picture >= 0) {
                const int rows = mode == FirstPicture ? 1 : rs->RowCount();
                for (int r = 0; r < rows; ++r)
                    bytes += rs->Value(r, picture).toByteArray().size();
            }
            state.counters["rows"] = rs->RowCount();
        }
    } catch (const Exception &e) {
        state.SkipWithError(e.Message().toUtf8().constData());
    }
    state.SetLabel(kTables[t]);
    state.counters["picture_bytes"] = benchmark::Counter(double(bytes), benchmark::Counter::kAvgIterations);
}

qint64 PeakRssKb()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss);
}

void BM_SharedMemoJet(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared.mdb"));
    if (!sharedmemo::Write(QStringLiteral(QB_TESTDATA_DIR "/mdb/nwind_jet3.mdb"), path, qint64(20) << 20)) {
        state.SkipWithError("the crafted file cannot be written");
        return;
    }
    const qint64 before = PeakRssKb();
    int refused = 0;
    for (auto _ : state) {
        std::unique_ptr<IDbConnection> conn;
        try {
            auto rs = OpenTable(path, "Employees", conn);
            for (int r = 0; r < rs->RowCount(); ++r)
                for (int c = 0; c < rs->Columns().size(); ++c)
                    benchmark::DoNotOptimize(rs->Value(r, c));
        } catch (const Exception &e) {
            ++refused;
            state.SetLabel(e.Message().left(60).toStdString());
        }
    }
    state.counters["refused"] = refused;
    state.counters["file_mb"] = double(QFileInfo(path).size()) / double(1 << 20);
    state.counters["peak_rss_growth_mb"] = double(PeakRssKb() - before) / 1024.0;
}

void BM_OpenJet(benchmark::State &s) { Run(s, true, OpenOnly); }
void BM_OpenSqlite(benchmark::State &s) { Run(s, false, OpenOnly); }
void BM_FirstPictureJet(benchmark::State &s) { Run(s, true, FirstPicture); }
void BM_FirstPictureSqlite(benchmark::State &s) { Run(s, false, FirstPicture); }
void BM_AllPicturesJet(benchmark::State &s) { Run(s, true, AllPictures); }
void BM_AllPicturesSqlite(benchmark::State &s) { Run(s, false, AllPictures); }

BENCHMARK(BM_SharedMemoJet)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenJet)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSqlite)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPictureJet)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPictureSqlite)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllPicturesJet)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllPicturesSqlite)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    RegisterStoreProviders();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
