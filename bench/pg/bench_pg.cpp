// The server provider over the benchmark banks (1,000 and 100,000 questions,
// see BenchBank.h) uploaded to a PostgreSQL server on the loopback: opening
// the table to the first record against psql's \copy of the same
// non-picture columns to /dev/null in the same run, `server push` against
// psql's \copy of the same rows into the same table, posting a changed
// record, the memory an open table holds against the bank's non-picture
// bytes, and the window's peak memory over the server bank against the same
// bank's SQLite file. Runs on a server that scripts/pg-cluster started:
//     scripts/pg-cluster run -- build-rel/bench/pg/bench_pg

#include "BenchBank.h"
#include "BenchStore.h"
#include "ChildProcess.h"

#include "store/ado/ADODB.h"
#include "base/Exception.h"
#include "store/pg/PgBankSchema.h"
#include "store/pg/PgSession.h"
#include "store/providers/StoreProviders.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <vector>

namespace {

QString Env(const char *name) { return qEnvironmentVariable(name); }

QString Uri(const QString &db)
{
    return QStringLiteral("postgresql://%1:%2/%3?sslmode=verify-full&sslrootcert=%4")
        .arg(Env("QB_PG_HOST"), Env("QB_PG_PORT"), db, Env("QB_PG_CA"));
}

std::shared_ptr<PgSession> Admin(const QString &db)
{
    return PgSession::Connect(Uri(db), Env("QB_PG_SUPERUSER"), Env("QB_PG_SUPERPASS"));
}

QTemporaryDir &Links()
{
    static QTemporaryDir dir;
    return dir;
}

// A new database `db` holding the empty question table and its roles.
std::shared_ptr<PgSession> NewBankDatabase(const QString &db)
{
    Admin(QStringLiteral("postgres"))->Exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(db));
    Admin(QStringLiteral("postgres"))->Exec(QStringLiteral("CREATE DATABASE %1").arg(db));
    auto session = Admin(db);
    PgInitBank(*session, PgBankRoles{});
    return session;
}

// `quizbank-admin server push BANK URI` as a child process (the login from
// PGUSER and PGPASSWORD). Its peak memory is taken by a small process in
// between (`bench_pg --peak-of`): a child spawned from this one is counted
// from this process's own peak, the memory it shares until it runs the
// program.
Child Push(int rows, const QString &db)
{
    QTemporaryFile report;
    report.open();
    Child c = RunChild({QCoreApplication::applicationFilePath(), QStringLiteral("--peak-of"), QStringLiteral(QB_ADMIN_EXE),
                        QStringLiteral("server"), QStringLiteral("push"), BenchBankPath(rows), Uri(db)},
                       report.fileName());
    c.peakMiB = 0;
    for (const QByteArray &line : report.readAll().split('\n')) {
        if (line.startsWith("peak_kb "))
            c.peakMiB = line.mid(8).toDouble() / 1024;
        else if (line.startsWith("status ") && c.status == 0)
            c.status = line.mid(7).toInt();
    }
    return c;
}

// The server bank of `rows` questions (uploaded on first use from the
// benchmark bank of that size by `server push`) and a link file naming it.
QString ServerBankLink(int rows)
{
    static QMap<int, QString> links;
    if (links.contains(rows))
        return links[rows];
    const QString db = QStringLiteral("bench_%1").arg(rows);
    auto session = NewBankDatabase(db);
    if (Push(rows, db).status != 0) {
        std::fprintf(stderr, "bench_pg: server push of the bank of %d failed\n", rows);
        std::exit(1);
    }
    session->Exec(QStringLiteral("VACUUM ANALYZE \"Одна відповідь\""));
    const QString link = Links().filePath(db);
    QFile f(link);
    f.open(QIODevice::WriteOnly);
    f.write(Uri(db).toUtf8() + '\n');
    links[rows] = link;
    return link;
}

void BM_PgOpenToFirstRecord(benchmark::State &state)
{
    BenchStore s(ServerBankLink(int(state.range(0))));
    for (auto _ : state) {
        s.table->Open();
        benchmark::DoNotOptimize(s.table->FieldByName(QStringLiteral("Запитання"))->AsString());
        state.PauseTiming();
        s.table->Close();
        state.ResumeTiming();
    }
}

// psql -c COMMAND on the database, as a child process.
Child Psql(const QString &db, const QString &command)
{
    return RunChild({Env("QB_PG_BIN") + QStringLiteral("/psql"), QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                     QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), Uri(db), QStringLiteral("-c"), command});
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// `server push` of the benchmark bank into an empty server table against
// psql's \copy of the same rows (every column, from a file psql wrote with
// \copy ... TO) into the same, emptied table, in turns in the same run:
// wall times (medians), their ratio, and the push's peak resident memory.
void BM_PgPushAgainstPsqlCopy(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const QString source = QFileInfo(ServerBankLink(rows)).fileName();
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/qb-bench-push-XXXXXX"));
    const QString file = dir.filePath(QStringLiteral("questions.copy"));
    if (Psql(source, QStringLiteral("\\copy \"Одна відповідь\" TO '%1'").arg(file)).status != 0) {
        state.SkipWithError("psql \\copy TO failed");
        return;
    }
    const QString target = QStringLiteral("push_%1").arg(rows);
    std::vector<double> push, psql, peak;
    for (auto _ : state) {
        NewBankDatabase(target);
        const Child pushed = Push(rows, target);
        Admin(target)->Exec(QStringLiteral("TRUNCATE \"Одна відповідь\""));
        const Child copied = Psql(target, QStringLiteral("\\copy \"Одна відповідь\" FROM '%1'").arg(file));
        if (pushed.status != 0 || copied.status != 0) {
            state.SkipWithError("server push or psql \\copy FROM failed");
            return;
        }
        push.push_back(pushed.seconds);
        psql.push_back(copied.seconds);
        peak.push_back(pushed.peakMiB);
    }
    state.counters["push_s"] = Median(push);
    state.counters["psql_copy_s"] = Median(psql);
    state.counters["push_vs_psql"] = Median(push) / Median(psql);
    state.counters["push_peak_MiB"] = *std::max_element(peak.begin(), peak.end());
}

// psql's \copy of the non-picture columns to /dev/null (wall time, the
// start of psql included).
void BM_PsqlCopy(benchmark::State &state)
{
    const QString db = QFileInfo(ServerBankLink(int(state.range(0)))).fileName();
    const QString copy = QStringLiteral("\\copy (SELECT \"#\", \"Запитання\", \"А\", \"Б\", \"В\", \"Г\", \"Відповідь\","
                                        " octet_length(\"Малюнок\") FROM \"Одна відповідь\") TO '/dev/null'");
    for (auto _ : state) {
        QProcess p;
        p.start(Env("QB_PG_BIN") + QStringLiteral("/psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-d"), Uri(db),
                                                              QStringLiteral("-c"), copy});
        if (!p.waitForFinished(600000) || p.exitCode() != 0) {
            state.SkipWithError(p.readAllStandardError().constData());
            return;
        }
    }
}

// Posts a change of option "А" into a different record without a picture each time.
void BM_PgPostChangedRecord(benchmark::State &state)
{
    BenchStore s(ServerBankLink(int(state.range(0))));
    s.table->Open();
    TField *a = s.table->FieldByName(QStringLiteral("А"));
    const int records = s.table->RecordCount();
    int next = 2, n = 0;
    for (auto _ : state) {
        s.table->SetRecNo(next);
        s.table->Edit();
        a->SetAsString(QStringLiteral("Змінена відповідь %1").arg(++n));
        s.table->Post();
        next += 10;
        if (next > records)
            next = 2;
    }
}

void BM_PgMemoryAfterOpen(benchmark::State &state)
{
    const QString link = ServerBankLink(int(state.range(0)));
    const qint64 nonPicture = BenchNonPictureBytes(BenchBankPath(int(state.range(0))));
    double ratio = 0, delta = 0;
    for (auto _ : state) {
        {
            BenchStore warmUp(link);
            warmUp.table->Open();
        }
        malloc_trim(0);
        const qint64 before = ResidentBytes();
        BenchStore s(link);
        s.table->Open();
        malloc_trim(0);
        delta = double(ResidentBytes() - before);
        ratio = delta / double(nonPicture);
        s.table->Close();
    }
    state.counters["nonpicture_MB"] = double(nonPicture) / 1e6;
    state.counters["rss_delta_MB"] = delta / 1e6;
    state.counters["ratio"] = ratio;
}

// The window itself over the same bank from its SQLite file and from the
// server, each in a process of its own (bench_window --open-once: the
// login answered, the window painted, the whole snapshot read), side by
// side in one run: the peak resident memory of each, and their ratio.
double WindowPeakBytes(const QString &dataSource)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QB_BENCH_WINDOW), {QStringLiteral("--open-once"), dataSource});
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return 0;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
        if (line.startsWith("peak_rss_kb "))
            return line.mid(12).toDouble() * 1024;
    return 0;
}

void BM_PgWindowPeakAgainstSqlite(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const QString link = ServerBankLink(rows);
    double file = 0, server = 0;
    for (auto _ : state) {
        file = WindowPeakBytes(BenchBankPath(rows));
        server = WindowPeakBytes(link);
    }
    if (file <= 0 || server <= 0) {
        state.SkipWithError("bench_window --open-once failed");
        return;
    }
    state.counters["sqlite_MB"] = file / 1e6;
    state.counters["pg_MB"] = server / 1e6;
    state.counters["ratio"] = server / file;
}

} // namespace

BENCHMARK(BM_PsqlCopy)->Arg(1000)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PgOpenToFirstRecord)->Arg(1000)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PgPostChangedRecord)->Arg(1000)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PgMemoryAfterOpen)->Arg(1000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PgWindowPeakAgainstSqlite)->Arg(1000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PgPushAgainstPsqlCopy)->Arg(1000)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// CPU time of this process, in seconds.
double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A change committed by another session, shown by 10 open stores with
// their data links (each standing on the changed record): from the commit's
// return to each store's editor showing the new value, median and 95th
// percentile over 30 changes; then the CPU the 10 listening stores take
// while nothing changes, for 5 s, per store.
void BM_PgChangeShownInTenStores(benchmark::State &state)
{
    const QString link = ServerBankLink(int(state.range(0)));
    const QString db = QFileInfo(link).fileName();
    std::vector<std::unique_ptr<BenchStore>> stores;
    std::vector<std::unique_ptr<BenchShownA>> shown;
    for (int i = 0; i < 10; ++i) {
        stores.push_back(std::make_unique<BenchStore>(link));
        stores.back()->table->Open();
        shown.push_back(std::make_unique<BenchShownA>(stores.back()->source));
    }
    auto changer = Admin(db);
    std::vector<double> seconds;
    int n = 0;
    for (auto _ : state) {
        for (int change = 0; change < 30; ++change) {
            const int record = 2 + (n * 7919) % (stores[0]->table->RecordCount() - 2);
            for (auto &s : stores)
                s->table->SetRecNo(record);
            const QString value = QStringLiteral("live %1").arg(++n);
            changer->Exec(QStringLiteral("UPDATE \"Одна відповідь\" SET \"А\" = $1 WHERE \"#\" = $2"),
                          {PgParam::Text(value), PgParam::Text(stores[0]->table->FieldByName(QStringLiteral("#"))->AsString())});
            const auto committed = std::chrono::steady_clock::now();
            const auto until = committed + std::chrono::seconds(10);
            auto all = [&] {
                return std::all_of(shown.begin(), shown.end(), [&](const std::unique_ptr<BenchShownA> &a) { return a->shown == value; });
            };
            while (!all() && std::chrono::steady_clock::now() < until)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            if (!all()) {
                state.SkipWithError("a store did not show the change within 10 s");
                return;
            }
            for (auto &a : shown)
                seconds.push_back(std::chrono::duration<double>(a->at - committed).count());
        }
    }
    state.counters["median_ms"] = Percentile(seconds, 0.5) * 1000;
    state.counters["p95_ms"] = Percentile(seconds, 0.95) * 1000;
    const double cpu = CpuSeconds();
    const auto idleFrom = std::chrono::steady_clock::now();
    {
        QEventLoop idle;
        QTimer::singleShot(5000, &idle, &QEventLoop::quit);
        idle.exec();
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - idleFrom).count();
    state.counters["idle_cpu_pct_per_store"] = (CpuSeconds() - cpu) / wall * 100 / 10;
}

// 10 editors posting changes of option А to random records among the
// first 200 of one server bank for 60 s, in turns on one thread, each
// hearing the others' changes between its posts: posts per second, the
// conflicts met (a post refused because another editor changed the record
// since it was shown), and whether every record holds the value of the last
// post acknowledged for it.
void BM_PgTenEditorsPosting(benchmark::State &state)
{
    const QString link = ServerBankLink(int(state.range(0)));
    const QString db = QFileInfo(link).fileName();
    std::vector<std::unique_ptr<BenchStore>> editors;
    for (int i = 0; i < 10; ++i) {
        editors.push_back(std::make_unique<BenchStore>(link));
        editors.back()->table->Open();
    }
    QMap<qint64, QString> acknowledged;
    qint64 posts = 0, conflicts = 0, n = 0;
    quint32 seed = 12345;
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    double wall = 0;
    for (auto _ : state) {
        const auto from = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - from < std::chrono::seconds(60)) {
            BenchStore &e = *editors[next() % editors.size()];
            e.table->SetRecNo(1 + int(next() % 200));
            const qint64 number = e.table->FieldByName(QStringLiteral("#"))->AsInteger();
            const QString value = QStringLiteral("editor post %1").arg(++n);
            e.table->Edit();
            e.table->FieldByName(QStringLiteral("А"))->SetAsString(value);
            try {
                e.table->Post();
                acknowledged[number] = value;
                ++posts;
            } catch (const Exception &) {
                ++conflicts;
                e.table->Cancel();
            }
            QCoreApplication::processEvents();
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    }
    int lost = 0;
    auto check = Admin(db);
    for (auto it = acknowledged.begin(); it != acknowledged.end(); ++it) {
        PgResult r = check->Exec(QStringLiteral("SELECT \"А\" FROM \"Одна відповідь\" WHERE \"#\" = $1"),
                                 {PgParam::Text(QString::number(it.key()))});
        if (PQntuples(r.get()) != 1 || QString::fromUtf8(PQgetvalue(r.get(), 0, 0)) != it.value())
            ++lost;
    }
    state.counters["posts_per_s"] = double(posts) / wall;
    state.counters["conflicts"] = double(conflicts);
    state.counters["lost"] = double(lost);
}

BENCHMARK(BM_PgChangeShownInTenStores)->Arg(100000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PgTenEditorsPosting)->Arg(100000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// bench_pg --peak-of PROGRAM ARGS...: runs PROGRAM, forked from this process
// while it is still small, and writes its peak resident memory and exit
// status ("peak_kb N", "status S").
int PeakOf(char **argv)
{
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return 1;
    std::printf("peak_kb %ld\nstatus %d\n", usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--peak-of") == 0)
        return PeakOf(argv + 2);
    QCoreApplication app(argc, argv);
    if (Env("QB_PG_PORT").isEmpty()) {
        std::fprintf(stderr, "bench_pg: run it on a server: scripts/pg-cluster run -- %s\n", argv[0]);
        return 1;
    }
    qputenv("PGUSER", Env("QB_PG_SUPERUSER").toUtf8());
    qputenv("PGPASSWORD", Env("QB_PG_SUPERPASS").toUtf8());
    RegisterStoreProviders();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
