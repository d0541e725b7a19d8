// The question editor window, built from its stored definition over the
// benchmark banks (1,000, 100,000 and 1,000,000 questions), as a user meets
// it:
//
// - BM_LoginToPaintedWindow: from the OK of the login dialog to the window
//   shown and painted with the first record (the "painted_ms" counter, the
//   time measured); the window is closed while the rest of the rows are
//   still being read, so that the next open finds the bank's first pages
//   and its index in the page cache, as a bank opened again does.
// - BM_LoginToWholeSnapshot: the same open, to the moment the table's whole
//   snapshot is in memory ("loaded_ms", the time measured: the last record
//   shown, as Ctrl+End shows it). Reading a bank larger than the page cache
//   whole pushes its first pages out of it: the "painted_ms" of this one is
//   partly a cold open. In the same run BM_BareSqliteRead reads the same
//   non-picture columns with plain SQLite calls.
// - BM_MoveNextWithBoundControls: one move to the next record with the
//   window's own grid, five editors and picture box attached, walking the
//   whole bank (back to the first record at its end), the event-loop pass
//   that follows the move included but not its painting. The counters
//   "move_us" and "pass_us" split its CPU time into the move itself and
//   that pass.
// - BM_MoveNextPainted: the same with the painting of the window included.
// - BM_ScreenReaderReadsTheRow: one move to the next record (painting not
//   included, as in BM_MoveNextWithBoundControls), and what a
//   screen reader then asks of the grid's accessible table: its size, the
//   current cell, and the texts of the current row's cells and their column
//   headers. The same at 1,000 and 1,000,000 rows: the table makes nothing
//   for a row until asked for it.
// - BM_FindThroughTheBank: the find box (Ctrl+F) searching the whole bank
//   for a text no record holds: the time measured, "rows_per_s", and
//   "longest_gap_ms", the longest the event loop waited for its turn.
//
// Run with QT_QPA_PLATFORM=offscreen (the default without a display), or on
// a display. `bench_window --open-once BANK` opens the window over BANK,
// waits until the snapshot is loaded and the window painted, and prints the
// process's peak memory (used by peak-memory.sh).

#include "BenchBank.h"
#include "BenchStore.h"

#include "app/Application.h"
#include "store/ado/ADODB.h"
#include "ui/Unit1.h"
#include "ui/controls/DBGrid.h"
#include "ui/controls/DBCtrls.h"
#include "ui/controls/FindBox.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <future>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Clicks OK in the login dialog as soon as it is up, and notes the moment.
class LoginAnswerer : public QObject
{
public:
    LoginAnswerer()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *w = QApplication::activeModalWidget();
            if (!w || !w->isVisible() || w->windowTitle() != u"Database Login")
                return;
            okAt = Clock::now();
            static_cast<QDialog *>(w)->accept();
        });
        m_timer.start(1);
    }
    Clock::time_point okAt;

private:
    QTimer m_timer;
};

// Notes every paint of a widget of the window.
class PaintWatcher : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            painted = true;
        return false;
    }
    bool painted = false;
};

// Keeps the window from being painted while it is installed: the update
// requests of the top-level window are dropped (and counted).
class PaintBlocker : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Paint) {
            ++dropped;
            return true;
        }
        return false;
    }
    long dropped = 0;
};

QString Definition(const QString &bank)
{
    QString text = TForm1::StoredDefinition();
    text.replace(QStringLiteral("D:\\del\\4\\Питання.mdb"), bank);
    return text;
}

void DestroyWindow()
{
    if (Form1) {
        TForm1 *form = Form1;
        Form1 = nullptr;
        form->DestroyComponents();
        delete form;
    }
    QApplication::processEvents();
}

struct Opened
{
    double paintedMs = 0; // login OK to the window painted with the first record
    double loadedMs = 0;  // login OK to the whole snapshot in memory
};

// Builds and shows the window over bank, as the program does from the
// login on; returns once it is painted with the first record and, with
// whole, once its whole snapshot is in memory. The snapshot is whole when
// the last record can be shown, as Ctrl+End shows it (the rows still being
// read are waited for); the first record is then made current again.
Opened OpenWindow(const QString &bank, bool whole = true)
{
    LoginAnswerer login;
    TApplication::BuildForm(Form1, static_cast<TComponent *>(Application), Definition(bank));
    Form1->Show();
    PaintWatcher watcher;
    QWidget *grid = Form1->DBGrid1->Widget();
    grid->installEventFilter(&watcher);
    Opened out;
    while (!watcher.painted) {
        QApplication::processEvents(QEventLoop::AllEvents);
        if (!Form1->ADOTable1->Active()) {
            std::fprintf(stderr, "bench_window: the table did not open\n");
            std::exit(1);
        }
        if (!watcher.painted)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    }
    out.paintedMs = Ms(Clock::now() - login.okAt);
    grid->removeEventFilter(&watcher);
    if (!whole)
        return out;
    TADOTable *table = Form1->ADOTable1;
    table->Last();
    out.loadedMs = Ms(Clock::now() - login.okAt);
    table->First();
    QApplication::processEvents();
    return out;
}

void BM_BareSqliteRead(benchmark::State &state)
{
    const QString path = BenchBankPath(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(BareSqliteRead(path));
}

// Opens and closes the window over the bank of the benchmark's size; the
// time measured is to the window painted, or with whole to the whole
// snapshot in memory.
void MeasureOpens(benchmark::State &state, bool whole)
{
    const QString path = BenchBankPath(int(state.range(0)));
    double painted = 0, loaded = 0;
    for (auto _ : state) {
        const Opened o = OpenWindow(path, whole);
        state.SetIterationTime((whole ? o.loadedMs : o.paintedMs) / 1000.0);
        painted += o.paintedMs;
        loaded += o.loadedMs;
        state.PauseTiming();
        DestroyWindow();
        state.ResumeTiming();
    }
    state.counters["painted_ms"] = benchmark::Counter(painted, benchmark::Counter::kAvgIterations);
    if (whole)
        state.counters["loaded_ms"] = benchmark::Counter(loaded, benchmark::Counter::kAvgIterations);
}

void BM_LoginToPaintedWindow(benchmark::State &state) { MeasureOpens(state, false); }
void BM_LoginToWholeSnapshot(benchmark::State &state) { MeasureOpens(state, true); }

// The CPU time this thread has used.
double ThreadCpuUs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// CPU time of the moves, split into the move itself (the data set's move
// and its notifications of the controls) and the event-loop pass after it
// (what the controls left for the end of the pass: the text editors'
// layout of their new texts, the grid's and the picture box's updates).
struct MoveSplit
{
    double moveUs = 0;
    double passUs = 0;
};

// One move, and the event-loop pass that follows it.
void MoveNext(TADOTable *table, MoveSplit *split = nullptr)
{
    const double start = split ? ThreadCpuUs() : 0;
    table->Next();
    if (table->Eof())
        table->First();
    const double moved = split ? ThreadCpuUs() : 0;
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    if (split) {
        split->moveUs += moved - start;
        split->passUs += ThreadCpuUs() - moved;
    }
}

void BM_MoveNextWithBoundControls(benchmark::State &state)
{
    OpenWindow(BenchBankPath(int(state.range(0))));
    TADOTable *table = Form1->ADOTable1;
    PaintBlocker blocker;
    QWidget *top = Form1->Widget()->window();
    qApp->installEventFilter(&blocker);
    MoveSplit split;
    for (auto _ : state)
        MoveNext(table, &split);
    qApp->removeEventFilter(&blocker);
    top->update();
    state.counters["records"] = table->RecordCount();
    state.counters["move_us"] = benchmark::Counter(split.moveUs, benchmark::Counter::kAvgIterations);
    state.counters["pass_us"] = benchmark::Counter(split.passUs, benchmark::Counter::kAvgIterations);
    DestroyWindow();
}

void BM_MoveNextPainted(benchmark::State &state)
{
    OpenWindow(BenchBankPath(int(state.range(0))));
    TADOTable *table = Form1->ADOTable1;
    for (auto _ : state)
        MoveNext(table);
    state.counters["records"] = table->RecordCount();
    DestroyWindow();
}

void BM_ScreenReaderReadsTheRow(benchmark::State &state)
{
    OpenWindow(BenchBankPath(int(state.range(0))));
    TADOTable *table = Form1->ADOTable1;
    PaintBlocker blocker;
    QWidget *top = Form1->Widget()->window();
    qApp->installEventFilter(&blocker);
    qsizetype characters = 0;
    for (auto _ : state) {
        MoveNext(table);
        QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(Form1->DBGrid1->Widget());
        QAccessibleTableInterface *cells = grid->tableInterface();
        benchmark::DoNotOptimize(cells->rowCount());
        const QList<QAccessibleInterface *> current = cells->selectedCells();
        const int row = current.value(0)->tableCellInterface()->rowIndex();
        for (int c = 0; c < cells->columnCount(); ++c) {
            QAccessibleInterface *cell = cells->cellAt(row, c);
            characters += cell->text(QAccessible::Name).size();
            characters += cell->tableCellInterface()->columnHeaderCells().value(0)->text(QAccessible::Name).size();
        }
    }
    qApp->removeEventFilter(&blocker);
    top->update();
    state.counters["records"] = table->RecordCount();
    benchmark::DoNotOptimize(characters);
    DestroyWindow();
}

// The find box's search through the whole bank for a text no record holds
// (round from the first record back to it): its wall time, the rows it reads
// a second, and the longest the event loop waited for its turn meanwhile
// (a 0 ms timer's longest gap), which says whether the window stayed
// responsive.
void BM_FindThroughTheBank(benchmark::State &state)
{
    OpenWindow(BenchBankPath(int(state.range(0))));
    FindBox *find = Form1->Find();
    double longestGapMs = 0;
    for (auto _ : state) {
        find->Open();
        auto *line = static_cast<QLineEdit *>(find->Editor());
        line->setText(QStringLiteral("квадрат гіпотенузи"));
        Clock::time_point last = Clock::now();
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const Clock::time_point now = Clock::now();
            longestGapMs = std::max(longestGapMs, Ms(now - last));
            last = now;
        });
        ticker.start(0);
        const Clock::time_point start = Clock::now();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(line, &enter);
        while (find->Status() != QStringLiteral("Not found"))
            QApplication::processEvents(QEventLoop::AllEvents);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        ticker.stop();
        find->Close();
    }
    state.counters["records"] = Form1->ADOTable1->RecordCount();
    state.counters["rows_per_s"] = benchmark::Counter(double(Form1->ADOTable1->RecordCount()) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
    state.counters["longest_gap_ms"] = longestGapMs;
    DestroyWindow();
}

// Another program's change to the record shown, from its commit to the
// window's editor showing it (median and 95th percentile of 20 changes),
// the longest the window's event loop waited for its turn meanwhile (the
// rows are read again on a pool thread, compared with the snapshot and
// taken in on the window's own), and the idle window's CPU beforehand.
void BM_OthersChangeShown(benchmark::State &state)
{
    const QString path = BenchBankPath(int(state.range(0)));
    OpenWindow(path);
    TADOTable *table = Form1->ADOTable1;
    BenchShownA shown(Form1->DataSource1);
    sqlite3 *other = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(other, 10000);
    auto set = [&](qint64 number, const QString &value) {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(other, "UPDATE \"Одна відповідь\" SET \"А\" = ?1 WHERE \"#\" = ?2", -1, &st, nullptr);
        const QByteArray utf8 = value.toUtf8();
        sqlite3_bind_text(st, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, number);
        sqlite3_step(st);
        sqlite3_finalize(st);
    };
    auto showing = [&](const QString &value) {
        const Clock::time_point until = Clock::now() + std::chrono::seconds(20);
        while (shown.shown != value && Clock::now() < until)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return shown.shown == value;
    };
    // The window's idle CPU first (this thread and the pool's), for 3 s.
    auto cpu = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    const double idleCpuFrom = cpu();
    const Clock::time_point idleFrom = Clock::now();
    {
        QEventLoop idle;
        QTimer::singleShot(3000, &idle, &QEventLoop::quit);
        idle.exec();
    }
    state.counters["idle_cpu_pct"] = (cpu() - idleCpuFrom) / std::chrono::duration<double>(Clock::now() - idleFrom).count() * 100;
    // The longest the event loop waited for its turn while a change came in
    // (a 0 ms timer's longest gap).
    double longestGapMs = 0;
    bool measuring = false;
    Clock::time_point last = Clock::now();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        if (measuring)
            longestGapMs = std::max(longestGapMs, Ms(now - last));
        last = now;
    });
    ticker.start(0);
    std::vector<double> ms;
    int n = 0;
    for (auto _ : state) {
        for (int change = 0; change < 20; ++change) {
            table->SetRecNo(2 + (n * 7919) % (table->RecordCount() - 2));
            const qint64 number = table->FieldByName(QStringLiteral("#"))->AsInteger();
            const QString before = table->FieldByName(QStringLiteral("А"))->AsString();
            const QString value = QStringLiteral("changed %1").arg(++n);
            QApplication::processEvents();
            last = Clock::now();
            measuring = true;
            // The other program writes on a thread of its own, as it would
            // in its own process: its commit and sync are not the window's
            // stall.
            std::future<Clock::time_point> commit = std::async(std::launch::async, [&] {
                set(number, value);
                return Clock::now();
            });
            const bool wasShown = showing(value);
            const Clock::time_point committed = commit.get();
            if (!wasShown) {
                state.SkipWithError("the change was not shown within 20 s");
                break;
            }
            measuring = false;
            ms.push_back(Ms(shown.at - committed));
            set(number, before);
            showing(before);
        }
    }
    ticker.stop();
    sqlite3_close_v2(other);
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
    state.counters["p95_ms"] = ms.empty() ? 0 : ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    state.counters["longest_gap_ms"] = longestGapMs;
    DestroyWindow();
}

// --open-once BANK: the window over BANK, loaded and painted; then the
// peak memory of the process.
int OpenOnce(const QString &bank)
{
    const Opened o = OpenWindow(bank);
    std::printf("painted_ms %.1f\nloaded_ms %.1f\npeak_rss_kb %lld\n", o.paintedMs, o.loadedMs,
                static_cast<long long>(PeakResidentBytes() / 1024));
    DestroyWindow();
    return 0;
}

} // namespace

BENCHMARK(BM_BareSqliteRead)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoginToPaintedWindow)->Arg(1000)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoginToWholeSnapshot)->Arg(1000)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveNextWithBoundControls)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveNextPainted)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScreenReaderReadsTheRow)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OthersChangeShown)->Arg(1000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindThroughTheBank)->Arg(1000)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication application(argc, argv);
    InitializeApplication();
    if (argc == 3 && std::strcmp(argv[1], "--open-once") == 0)
        return OpenOnce(QString::fromLocal8Bit(argv[2]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
