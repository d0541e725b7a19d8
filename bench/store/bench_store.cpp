// The question store at 1,000 and 100,000 questions: question texts of about
// 200 characters, options of about 30, one question in ten with a 50 KB
// bitmap. Measures opening the table to the first record, moving to the next
// record with bound links attached, posting one changed record, a bare
// SQLite read of the same non-picture columns, and the memory an open table
// holds against the bank's non-picture bytes.
//
// The banks are built once in a temporary folder (QB_BENCH_DIR to keep and
// reuse them).

#include "store/ado/ADODB.h"
#include "store/sqlite/NewBank.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <malloc.h>
#include <map>
#include <unistd.h>

namespace {

QString Repeat(const QString &seed, int length)
{
    QString s;
    while (s.size() < length)
        s += seed;
    s.truncate(length);
    return s;
}

// With QB_BENCH_DIR set, the banks are made there once and kept for later
// runs; otherwise in a temporary folder removed at the end.
QString BankPath(int rows)
{
    static QTemporaryDir temporary(QDir::tempPath() + "/qb-bench-XXXXXX");
    static const QString dir = qEnvironmentVariableIsSet("QB_BENCH_DIR") ? qEnvironmentVariable("QB_BENCH_DIR") : temporary.path();
    static std::map<int, QString> made;
    auto it = made.find(rows);
    if (it != made.end())
        return it->second;
    const QString path = dir + QStringLiteral("/bank-%1.mdb").arg(rows);
    if (QFile::exists(path)) {
        made[rows] = path;
        return path;
    }
    QDir().mkpath(dir);
    const QByteArray picture = MakeBitmap24(128, 128, [](int x, int y) { return quint32(x * 2 + y * 512) & 0xFFFFFFu; });
    static const QString letters[] = {QStringLiteral("А"), QStringLiteral("Б"), QStringLiteral("В"), QStringLiteral("Г")};
    CreateBank(path, [&](int i, BankQuestion &q) {
        if (i >= rows)
            return false;
        q.question = QStringLiteral("%1. ").arg(i + 1) + Repeat(QStringLiteral("Яка з наведених відповідей правильна? "), 200);
        q.a = Repeat(QStringLiteral("Перша відповідь %1 ").arg(i), 30);
        q.b = Repeat(QStringLiteral("Друга відповідь %1 ").arg(i), 30);
        q.c = Repeat(QStringLiteral("Третя відповідь %1 ").arg(i), 30);
        q.d = Repeat(QStringLiteral("Четверта відповідь %1 ").arg(i), 30);
        q.answer = letters[i % 4];
        if (i % 10 == 0)
            q.picture = picture;
        return true;
    });
    made[rows] = path;
    return path;
}

QString ConnectionString(const QString &path) { return QStringLiteral("Data Source=") + path; }

const char *const kNonPictureSql = "SELECT \"#\", \"Запитання\", \"А\", \"Б\", \"В\", \"Г\", \"Відповідь\" FROM \"Одна відповідь\"";

qint64 NonPictureBytes(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT sum(8 + length(CAST(\"Запитання\" AS BLOB)) + length(CAST(\"А\" AS BLOB)) + length(CAST(\"Б\" AS BLOB))"
                       " + length(CAST(\"В\" AS BLOB)) + length(CAST(\"Г\" AS BLOB)) + length(CAST(\"Відповідь\" AS BLOB)))"
                       " FROM \"Одна відповідь\"",
                       -1, &st, nullptr);
    qint64 bytes = 0;
    if (sqlite3_step(st) == SQLITE_ROW)
        bytes = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    return bytes;
}

qint64 RssBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return qint64(resident) * sysconf(_SC_PAGESIZE);
}

struct Store
{
    explicit Store(const QString &path)
    {
        connection = new TADOConnection(&root);
        connection->SetName(QStringLiteral("ADOConnection1"));
        connection->SetConnectionString(ConnectionString(path));
        connection->SetLoginPrompt(false);
        table = new TADOTable(&root);
        table->SetName(QStringLiteral("ADOTable1"));
        table->SetConnection(connection);
        table->SetTableName(QStringLiteral("Одна відповідь"));
        source = new TDataSource(&root);
        source->SetDataSet(table);
        connection->Open();
    }
    TComponent root{nullptr};
    TADOConnection *connection;
    TADOTable *table;
    TDataSource *source;
};

// Links as the five editors and the picture box hold them; each shows its
// field's value on every change of record.
struct BoundControls
{
    explicit BoundControls(TDataSource *source)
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
    Store s(BankPath(int(state.range(0))));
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
    const QString path = BankPath(int(state.range(0)));
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    for (auto _ : state) {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, kNonPictureSql, -1, &st, nullptr);
        qint64 total = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            total += sqlite3_column_int64(st, 0);
            for (int c = 1; c < 7; ++c) {
                const unsigned char *p = sqlite3_column_text(st, c);
                total += sqlite3_column_bytes(st, c) + (p ? p[0] : 0);
            }
        }
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(total);
    }
    sqlite3_close_v2(db);
}

// Moves over the same 1,000 records of either bank (pictures fetched once,
// then kept): the store's own cost of a move.
void BM_MoveNextWithBoundControls(benchmark::State &state)
{
    Store s(BankPath(int(state.range(0))));
    s.table->Open();
    BoundControls controls(s.source);
    for (auto _ : state) {
        s.table->Next();
        if (s.table->RecNo() >= 1000)
            s.table->First();
    }
    benchmark::DoNotOptimize(controls.sink);
}

// Moves through the whole bank once: every tenth move fetches a picture.
void BM_MoveNextFirstVisit(benchmark::State &state)
{
    Store s(BankPath(int(state.range(0))));
    s.table->Open();
    BoundControls controls(s.source);
    for (auto _ : state) {
        s.table->Next();
        if (s.table->Eof()) {
            state.PauseTiming();
            s.table->Close();
            s.table->Open();
            state.ResumeTiming();
        }
    }
    benchmark::DoNotOptimize(controls.sink);
}

void BM_PostOneChangedRecord(benchmark::State &state)
{
    Store s(BankPath(int(state.range(0))));
    s.table->Open();
    s.table->SetRecNo(s.table->RecordCount() / 2);
    BoundControls controls(s.source);
    TField *a = s.table->FieldByName(QStringLiteral("А"));
    int n = 0;
    for (auto _ : state) {
        s.table->Edit();
        a->SetAsString(QStringLiteral("Змінена відповідь %1").arg(++n));
        s.table->Post();
    }
}

void BM_MemoryAfterOpen(benchmark::State &state)
{
    const QString path = BankPath(int(state.range(0)));
    const qint64 nonPicture = NonPictureBytes(path);
    double ratio = 0, delta = 0;
    for (auto _ : state) {
        {
            // Once through first: code paged in and one-time set-up are not
            // memory that an open bank holds.
            Store warmUp(path);
            warmUp.table->Open();
        }
        malloc_trim(0);
        const qint64 before = RssBytes();
        Store s(path);
        s.table->Open();
        malloc_trim(0);
        delta = double(RssBytes() - before);
        ratio = delta / double(nonPicture);
        s.table->Close();
    }
    state.counters["nonpicture_MB"] = double(nonPicture) / 1e6;
    state.counters["rss_delta_MB"] = delta / 1e6;
    state.counters["ratio"] = ratio;
}

} // namespace

BENCHMARK(BM_BareSqliteRead)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenToFirstRecord)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveNextWithBoundControls)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveNextFirstVisit)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PostOneChangedRecord)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemoryAfterOpen)->Arg(1000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
