// quizbank-admin print of the benchmark banks (one question in ten with a
// 50 KB picture) as a child process: its peak resident memory (from wait4)
// at each size, which should not grow with the bank (the sheet is laid out
// and written a question at a time, only the largest picture held), and
// its time per page. In order, and shuffled (the bank read once into a
// temporary file, then printed from there in the shuffled order).
//
// Counters: print_s, pages, ms_per_page, peak_MiB.

#include "BenchBank.h"
#include "ChildProcess.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

int PdfPages(const QString &pdf)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    info.waitForFinished(-1);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption).match(QString::fromUtf8(info.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

void BM_Print(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const bool shuffled = state.range(1) != 0;
    const QString bank = BenchBankPath(rows);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/qb-bench-print-XXXXXX"));
    const QString pdf = dir.filePath(QStringLiteral("sheet.pdf"));
    QStringList args = {QStringLiteral(QB_ADMIN_EXE), QStringLiteral("print"), QStringLiteral("--answers")};
    if (shuffled)
        args << QStringLiteral("--shuffle") << QStringLiteral("7");
    args << bank << pdf;
    double seconds = 0, peak = 0;
    for (auto _ : state) {
        const Child c = RunChild(args);
        if (c.status != 0) {
            state.SkipWithError("print failed");
            return;
        }
        state.SetIterationTime(c.seconds);
        seconds += c.seconds;
        peak = std::max(peak, c.peakMiB);
    }
    const double n = double(state.iterations());
    const int pages = PdfPages(pdf);
    state.counters["print_s"] = seconds / n;
    state.counters["pages"] = pages;
    state.counters["ms_per_page"] = pages ? seconds / n * 1000 / pages : 0;
    state.counters["peak_MiB"] = peak;
}

BENCHMARK(BM_Print)
    ->ArgsProduct({{2000, 20000}, {0, 1}})
    ->ArgNames({"questions", "shuffled"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
