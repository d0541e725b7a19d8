// The question store over the benchmark banks (1,000, 100,000 and 1,000,000
// questions; see BenchBank.h): opening the table to the first record against
// a bare SQLite read of the same non-picture columns, a walk through the
// whole bank with field links like the window's (each first visit of a
// picture fetches it), posting changed records, and the memory an open
// table holds, its whole snapshot read, against the bank's non-picture
// bytes; the open with the thread pool's threads refused, and the longest
// stall of a walk through the records while another program commits during
// the background reading. The moves with the window's own controls are in
// bench/window.

#include "BenchBank.h"
#include "BenchStore.h"

#include "store/ado/ADODB.h"
#include "store/db/DbInterfaces.h"
#include "store/sqlite/BankFile.h"
#include "store/sqlite/NewBank.h"
#include "store/sqlite/SqliteHandle.h"
#include "store/sqlite/SqliteRecordset.h"
#include "store/sqlite/SqliteTables.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QSemaphore>
#include <QThreadPool>

#include <malloc.h>

namespace {

// Field links on the fields the five editors and the picture box show;
// each reads its field's value on every change of record.
struct FieldLinks
{
    explicit FieldLinks(TDataSource *source)
    {
        const QStringList fields{"Запитання", "А", "Б", "В", "Г", "Малюнок"};
        for (const QString &f : fields) {
            auto link = std::make_unique<TFieldDataLink>(nullptr);
            TFieldDataLink *l = link.get();
            link->OnDataChange = [this, l] {
                if (TField *field = l->Field())
                    sink += field->IsBlob() && !field->IsMemo() ? field->AsBytes().size() : field->AsString().size();
            };
            link->SetFieldName(f);
            link->SetDataSource(source);
            links.push_back(std::move(link));
        }
    }
    std::vector<std::unique_ptr<TFieldDataLink>> links;
    qint64 sink = 0;
};

void BM_OpenToFirstRecord(benchmark::State &state)
{
    BenchStore s(BenchBankPath(int(state.range(0))));
    for (auto _ : state) {
        s.table->Open();
        benchmark::DoNotOptimize(s.table->FieldByName(QStringLiteral("Запитання"))->AsString());
        state.PauseTiming();
        s.table->Close();
        state.ResumeTiming();
    }
}

void BM_BareSqliteRead(benchmark::State &state)
{
    const QString path = BenchBankPath(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(BareSqliteRead(path));
}

// Moves through the whole bank, back to the first record at its end: every
// tenth move of the first round fetches a picture.
void BM_MoveNextWithFieldLinks(benchmark::State &state)
{
    BenchStore s(BenchBankPath(int(state.range(0))));
    s.table->Open();
    FieldLinks links(s.source);
    for (auto _ : state) {
        s.table->Next();
        if (s.table->Eof())
            s.table->First();
    }
    benchmark::DoNotOptimize(links.sink);
}

// Posts a change of option "А" into a different record each time, wall time
// with the write's sync to disk: records without a picture (0), records
// with one (1), and a new picture written into a record that has one (2).
void BM_PostChangedRecord(benchmark::State &state)
{
    BenchStore s(BenchBankPath(int(state.range(0))));
    s.table->Open();
    const int kind = int(state.range(1));
    FieldLinks links(s.source);
    TField *a = s.table->FieldByName(QStringLiteral("А"));
    TField *picture = s.table->FieldByName(QStringLiteral("Малюнок"));
    QByteArray newPicture = MakeBitmap24(128, 128, [](int x, int y) { return quint32(x * 3 + y * 256) & 0xFFFFFFu; });
    const int records = s.table->RecordCount();
    // Record i (1-based) holds a picture when i % 10 == 1.
    const int first = kind == 0 ? 2 : 1;
    int next = first;
    // Every value differs from what any earlier run wrote: a post of the
    // value a record already holds writes nothing.
    static int n = 0;
    const qint64 run = QDateTime::currentMSecsSinceEpoch();
    for (auto _ : state) {
        s.table->SetRecNo(next);
        s.table->Edit();
        if (kind == 2) {
            // The last pixels carry the run and the post's number.
            const QByteArray stamp = QByteArray::number(run) + QByteArray::number(++n);
            newPicture.replace(newPicture.size() - stamp.size(), stamp.size(), stamp);
            picture->SetAsBytes(newPicture);
        }
        else
            a->SetAsString(QStringLiteral("Змінена відповідь %1 %2").arg(run).arg(++n));
        s.table->Post();
        next += 10;
        if (next > records)
            next = first;
    }
}

void BM_MemoryAfterOpen(benchmark::State &state)
{
    const QString path = BenchBankPath(int(state.range(0)));
    const qint64 nonPicture = BenchNonPictureBytes(path);
    double ratio = 0, delta = 0;
    for (auto _ : state) {
        {
            // Once through first: code paged in and one-time set-up are not
            // memory that an open bank holds.
            BenchStore warmUp(path);
            warmUp.table->Open();
            warmUp.table->Last();
            benchmark::DoNotOptimize(warmUp.table->Fields(0)->AsVariant());
        }
        malloc_trim(0);
        const qint64 before = ResidentBytes();
        BenchStore s(path);
        s.table->Open();
        // The whole snapshot: the rows still being read after the open are
        // waited for, as showing the last record waits for them.
        s.table->Last();
        benchmark::DoNotOptimize(s.table->Fields(0)->AsVariant());
        malloc_trim(0);
        delta = double(ResidentBytes() - before);
        ratio = delta / double(nonPicture);
        s.table->Close();
    }
    state.counters["nonpicture_MB"] = double(nonPicture) / 1e6;
    state.counters["rss_delta_MB"] = delta / 1e6;
    state.counters["ratio"] = ratio;
    state.counters["bytes_per_row"] = delta / double(state.range(0));
}


// The open with the pool's threads refused (a pool whose one thread is
// busy, as one whose threads could not be made): the count and all the
// reading on the opening thread. Arg 1: 0 the global pool, 1 refused.
// Timed: the open to the first record; counters: the record count, and the
// time until the whole snapshot is in (the last record read).
void BM_OpenWithThreadsRefused(benchmark::State &state)
{
    const QString path = BenchBankPath(int(state.range(0)));
    const bool refused = state.range(1) != 0;
    QThreadPool busy;
    busy.setMaxThreadCount(1);
    QSemaphore release;
    if (refused)
        busy.start([&] { release.acquire(); });
    QThreadPool &pool = refused ? busy : *QThreadPool::globalInstance();
    double rows = 0, wholeMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto bank = std::make_shared<SqliteHandle>(OpenBankFile(path));
        std::unique_ptr<IDbRecordset> rs = SqliteOpenRecordset(bank, SqliteProbeTable(bank->get(), QuestionTableName()), pool);
        benchmark::DoNotOptimize(rs->Value(0, 1));
        state.PauseTiming();
        rows = rs->RowCount();
        benchmark::DoNotOptimize(rs->Value(rs->RowCount() - 1, 2));
        wholeMs = double(clock.nsecsElapsed()) / 1e6;
        rs.reset();
        state.ResumeTiming();
    }
    release.release();
    busy.waitForDone();
    state.counters["records"] = rows;
    state.counters["whole_ms"] = wholeMs;
}

// The window's longest stall while another program commits during the
// background reading: the table opens, and while its rows are read in the
// background another program (sqlite3) commits a change again and again
// (each commit waits for the reading's read locks); meanwhile this thread
// moves from record to record, each move fetching the question text, its
// event loop running between moves. Timed: one such run; counters: the
// longest move while the other program's first commit waits for the
// reading (until it is committed), the longest after it (a move then waits
// for a commit's lock and syncs, as any reader of a SQLite file does), the
// moves made and the other program's commits.
void BM_LongestStallWhileAnotherCommits(benchmark::State &state)
{
    const QString path = BenchBankPath(int(state.range(0)));
    BenchStore s(path);
    double longestMs = 0, afterMs = 0, moves = 0, commits = 0;
    for (auto _ : state) {
        QProcess other;
        other.setProcessChannelMode(QProcess::MergedChannels);
        s.table->Open();
        other.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("for i in 1 2 3 4 5 6 7 8 9 10; do sqlite3 -cmd '.timeout 20000' \"$0\" "
                                    "\"UPDATE \\\"Одна відповідь\\\" SET \\\"А\\\" = \\\"А\\\" WHERE \\\"#\\\" = $i\" && echo committed; done"),
                     path});
        other.waitForStarted();
        QElapsedTimer clock;
        clock.start();
        qint64 longest = 0, after = 0;
        int moved = 0;
        QByteArray said;
        while (other.state() == QProcess::Running && clock.elapsed() < 60000) {
            const bool committed = said.contains("committed");
            QElapsedTimer move;
            move.start();
            s.table->Next();
            benchmark::DoNotOptimize(s.table->FieldByName(QStringLiteral("Запитання"))->AsString());
            (committed ? after : longest) = std::max(committed ? after : longest, move.nsecsElapsed());
            ++moved;
            QCoreApplication::processEvents();
            said += other.readAll();
        }
        other.waitForFinished();
        said += other.readAll();
        longestMs = double(longest) / 1e6;
        afterMs = double(after) / 1e6;
        moves = moved;
        commits = double(QString::fromUtf8(said).count(QStringLiteral("committed")));
        s.table->Close();
    }
    state.counters["longest_move_ms"] = longestMs;
    state.counters["longest_after_ms"] = afterMs;
    state.counters["moves"] = moves;
    state.counters["commits"] = commits;
}

} // namespace

BENCHMARK(BM_BareSqliteRead)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenToFirstRecord)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveNextWithFieldLinks)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PostChangedRecord)
    ->ArgsProduct({{1000, 100000}, {0, 1, 2}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryAfterOpen)->Arg(1000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenWithThreadsRefused)->ArgsProduct({{100000, 1000000}, {0, 1}})->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongestStallWhileAnotherCommits)->Arg(100000)->Arg(1000000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
