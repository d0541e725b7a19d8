// Export of a bank to Moodle XML by quizbank-admin against sqlite3 -csv
// writing the same columns (pictures included) in the same run, and the
// import of that file back into a new bank. Each is a child process; its
// wall time and its peak resident memory (from wait4) are reported. The
// export streams: its memory should not grow with the bank, only with the
// largest picture.
//
// Counters: sqlite_s, export_s, import_s; export_vs_sqlite and
// import_vs_export (goals: at most 3); export_peak_MiB and import_peak_MiB.
//
// BM_TextImports imports the same questions from GIFT, Aiken and CSV files
// (written by export, without pictures) into new banks: gift_vs_csv and
// aiken_vs_csv (goal: at most 2), and each import's peak memory.

#include "BenchBank.h"
#include "ChildProcess.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>

namespace {

void BM_MoodleExchange(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const QString bank = BenchBankPath(rows);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/qb-bench-exchange-XXXXXX"));
    const QString xml = dir.filePath(QStringLiteral("quiz.xml"));
    const QString csv = dir.filePath(QStringLiteral("quiz.csv"));
    const QString back = dir.filePath(QStringLiteral("back.sqlite"));
    const QString columns = QStringLiteral("SELECT \"#\", \"Запитання\", \"А\", \"Б\", \"В\", \"Г\", \"Відповідь\", \"Малюнок\" "
                                           "FROM \"Одна відповідь\" ORDER BY \"#\"");
    double sqlite = 0, exported = 0, imported = 0, exportPeak = 0, importPeak = 0;
    for (auto _ : state) {
        const Child s = RunChild({QStringLiteral("sqlite3"), QStringLiteral("-csv"), bank, columns}, csv);
        const Child e = RunChild({QStringLiteral(QB_ADMIN_EXE), QStringLiteral("export"), QStringLiteral("--format"),
                             QStringLiteral("moodle"), bank, xml});
        QFile::remove(back);
        const Child i = RunChild({QStringLiteral(QB_ADMIN_EXE), QStringLiteral("import"), xml, back});
        if (s.status != 0 || e.status != 0 || i.status != 0) {
            state.SkipWithError("a child process failed");
            return;
        }
        state.SetIterationTime(e.seconds);
        sqlite += s.seconds;
        exported += e.seconds;
        imported += i.seconds;
        exportPeak = std::max(exportPeak, e.peakMiB);
        importPeak = std::max(importPeak, i.peakMiB);
    }
    const double n = double(state.iterations());
    state.counters["sqlite_s"] = sqlite / n;
    state.counters["export_s"] = exported / n;
    state.counters["import_s"] = imported / n;
    state.counters["export_vs_sqlite"] = exported / sqlite;
    state.counters["import_vs_export"] = imported / exported;
    state.counters["export_peak_MiB"] = exportPeak;
    state.counters["import_peak_MiB"] = importPeak;
    state.counters["xml_MiB"] = QFile(xml).size() / 1048576.0;
}

void BM_TextImports(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const QString bank = BenchBankPath(rows);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/qb-bench-imports-XXXXXX"));
    const QStringList formats = {QStringLiteral("csv"), QStringLiteral("gift"), QStringLiteral("aiken")};
    for (const QString &format : formats) {
        const Child e = RunChild({QStringLiteral(QB_ADMIN_EXE), QStringLiteral("export"), QStringLiteral("--format"), format, bank,
                                  dir.filePath(QStringLiteral("q.") + format)});
        if (e.status != 0) {
            state.SkipWithError("an export failed");
            return;
        }
    }
    QMap<QString, double> seconds, peak;
    for (auto _ : state) {
        for (const QString &format : formats) {
            const QString back = dir.filePath(QStringLiteral("back.sqlite"));
            QFile::remove(back);
            const Child i = RunChild({QStringLiteral(QB_ADMIN_EXE), QStringLiteral("import"), QStringLiteral("--format"), format,
                                      dir.filePath(QStringLiteral("q.") + format), back});
            if (i.status != 0) {
                state.SkipWithError("an import failed");
                return;
            }
            seconds[format] += i.seconds;
            peak[format] = std::max(peak[format], i.peakMiB);
            if (format == formats.front())
                state.SetIterationTime(i.seconds);
        }
    }
    const double n = double(state.iterations());
    for (const QString &format : formats) {
        state.counters[(format + QStringLiteral("_s")).toStdString()] = seconds[format] / n;
        state.counters[(format + QStringLiteral("_peak_MiB")).toStdString()] = peak[format];
    }
    state.counters["gift_vs_csv"] = seconds[QStringLiteral("gift")] / seconds[QStringLiteral("csv")];
    state.counters["aiken_vs_csv"] = seconds[QStringLiteral("aiken")] / seconds[QStringLiteral("csv")];
}

BENCHMARK(BM_TextImports)->Arg(1000)->Arg(300000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MoodleExchange)->Arg(1000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
