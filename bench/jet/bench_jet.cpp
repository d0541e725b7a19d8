// Opening a table of a Jet file (through the reader child process) against
// opening the same table after `quizbank-admin import` made a SQLite bank of
// it: the tables of the largest sample file, nwind_jet3.mdb: "Order Details"
// (2155 rows, the most rows), "Orders" (830 rows of 14 columns) and
// "Employees" (9 rows, each with a picture of about 21 KB and a memo).
//
// Open: connect, open the table, read the first record's values (long data
// excluded, as the editor's grid shows it). Picture: the same, then the
// first record's picture. All pictures: every picture of the table.
//
// Shared memo: a crafted 23 MB copy whose six rows of "Employees" all point
// at one 20 MB memo (tests/jet/SharedMemoJet.h); opening it must end in the
// file's refusal within 5 s and under 500 MB (peak_rss_growth_mb: how far
// this process's peak resident size rose; run it first or alone).
//
// Writing a Jet 4 bank: the benchmark banks' questions (bench/support)
// copied into a new Jet 4 bank (`quizbank-admin create --jet`, then row by
// row through the store; built once, kept in QB_BENCH_DIR when set).
// Post: a change of option "А" posted into a different record each time,
// through the table as the window wires it, against the same in the SQLite
// bank of the same questions (goal: at most 3 times as long). Open: the
// writable bank opened against a copy of it marked read-only, which opens
// as every Jet file did before (goal: at most 1.2 times as long). Growth:
// 10,000 updates of random records with texts of random lengths; the file's
// growth against the bytes of the values written.

#include "BenchBank.h"
#include "BenchStore.h"

#include "base/Exception.h"
#include "store/ado/ADODB.h"
#include "store/db/DbLayer.h"
#include "store/providers/StoreProviders.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <sys/resource.h>

#include "../../tests/jet/SharedMemoJet.h"
#include "../../tests/jet/write/JetBankCopy.h"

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

// The Jet 4 bank of the benchmark bank's `rows` questions (empty on failure).
QString JetBenchBankPath(int rows)
{
    static std::map<int, QString> made;
    if (const auto it = made.find(rows); it != made.end())
        return it->second;
    const QString sqlite = BenchBankPath(rows);
    const QString path = QFileInfo(sqlite).absolutePath() + QStringLiteral("/bank-%1-jet4.mdb").arg(rows);
    if (!QFile::exists(path)) {
        // Built under another name, so that a run cut short leaves no bank.
        const QString building = path + QStringLiteral(".building");
        QFile::remove(building);
        QString error = jetbankcopy::Create(QStringLiteral(QB_ADMIN), building);
        if (error.isEmpty())
            error = jetbankcopy::Copy(sqlite, building);
        // The copy the first write keeps of a file is of the empty bank.
        QFile::remove(building + QStringLiteral(".orig"));
        if (!error.isEmpty() || !QFile::rename(building, path)) {
            std::fprintf(stderr, "the Jet bank of %d questions cannot be made: %s\n", rows, qPrintable(error));
            return {};
        }
    }
    made[rows] = path;
    return path;
}

// Posts a change of option "А" into a different record each time (one in
// ten, records without a picture), wall time with the write's syncs.
void Post(benchmark::State &state, const QString &path)
{
    if (path.isEmpty()) {
        state.SkipWithError("no bank");
        return;
    }
    try {
        BenchStore s(path);
        s.table->Open();
        if (!s.table->CanModify()) {
            state.SkipWithError("the bank opened read-only");
            return;
        }
        TField *a = s.table->FieldByName(QStringLiteral("А"));
        const int records = s.table->RecordCount();
        // Every value differs from what any earlier run wrote.
        static int n = 0;
        const qint64 run = QDateTime::currentMSecsSinceEpoch();
        int next = 2;
        for (auto _ : state) {
            s.table->SetRecNo(next);
            s.table->Edit();
            a->SetAsString(QStringLiteral("Змінена відповідь %1 %2").arg(run).arg(++n));
            s.table->Post();
            next += 10;
            if (next > records)
                next = 2;
        }
        state.counters["records"] = records;
    } catch (const Exception &e) {
        state.SkipWithError(e.Message().toUtf8().constData());
    }
}

void BM_PostJet(benchmark::State &state) { Post(state, JetBenchBankPath(int(state.range(0)))); }
void BM_PostSqlite(benchmark::State &state) { Post(state, BenchBankPath(int(state.range(0)))); }

// Connect, open the question table, read the first record's values but
// the picture: the writable bank, or its copy marked read-only.
void OpenBank(benchmark::State &state, bool writable)
{
    const QString bank = JetBenchBankPath(int(state.range(0)));
    if (bank.isEmpty()) {
        state.SkipWithError("no bank");
        return;
    }
    const QString readOnly = bank + QStringLiteral(".read-only");
    if (!writable && !QFile::exists(readOnly)) {
        if (!QFile::copy(bank, readOnly) || !QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup)) {
            state.SkipWithError("the read-only copy cannot be made");
            return;
        }
    }
    try {
        for (auto _ : state) {
            std::unique_ptr<IDbConnection> conn;
            auto rs = jetbankcopy::OpenQuestions(writable ? bank : readOnly, conn);
            if (rs->SupportsUpdates() != writable) {
                state.SkipWithError("the bank did not open as it should");
                return;
            }
            for (int c = 0; c < rs->Columns().size(); ++c)
                if (rs->Columns()[c].adoType != AdoType::LongVarBinary)
                    benchmark::DoNotOptimize(rs->Value(0, c));
            state.counters["rows"] = rs->RowCount();
        }
    } catch (const Exception &e) {
        state.SkipWithError(e.Message().toUtf8().constData());
    }
}

void BM_OpenJetWritable(benchmark::State &state) { OpenBank(state, true); }
void BM_OpenJetReadOnly(benchmark::State &state) { OpenBank(state, false); }

// 10,000 updates of random records of a copy of the bank: option "А" and
// the question text, each of a random length (options 1 to 255 characters,
// questions 1 to 6,000), seeded. Counters: the file's growth, the bytes of
// the values written (two a character, as uncompressed text is stored), and
// the growth against the net growth of the values.
void BM_JetGrowthOverUpdates(benchmark::State &state)
{
    const QString bank = JetBenchBankPath(int(state.range(0)));
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("growth.mdb"));
    if (bank.isEmpty() || !QFile::copy(bank, copy)) {
        state.SkipWithError("no bank");
        return;
    }
    const int updates = 10000;
    qint64 before = 0, after = 0, written = 0, net = 0;
    try {
        for (auto _ : state) {
            std::unique_ptr<IDbConnection> conn;
            auto rs = jetbankcopy::OpenQuestions(copy, conn);
            if (!rs->SupportsUpdates()) {
                state.SkipWithError(rs->ReadOnlyReason().toUtf8().constData());
                return;
            }
            int text = -1, a = -1;
            for (int c = 0; c < rs->Columns().size(); ++c) {
                if (rs->Columns()[c].name == QStringLiteral("Запитання"))
                    text = c;
                if (rs->Columns()[c].name == QStringLiteral("А"))
                    a = c;
            }
            before = QFileInfo(copy).size();
            QRandomGenerator random(25);
            for (int i = 0; i < updates; ++i) {
                const int row = int(random.bounded(rs->RowCount()));
                const bool question = random.bounded(2) == 0;
                const int column = question ? text : a;
                const int length = 1 + int(random.bounded(question ? 6000 : 255));
                const QString value = QString(length, QChar(u'а' + int(random.bounded(32))));
                net += 2 * (qint64(length) - rs->Value(row, column).toString().size());
                written += 2 * qint64(length);
                rs->UpdateRow(row, {{column, value}});
            }
            after = QFileInfo(copy).size();
        }
    } catch (const Exception &e) {
        state.SkipWithError(e.Message().toUtf8().constData());
        return;
    }
    state.counters["file_before_mb"] = double(before) / 1e6;
    state.counters["growth_mb"] = double(after - before) / 1e6;
    state.counters["written_mb"] = double(written) / 1e6;
    state.counters["net_value_growth_mb"] = double(net) / 1e6;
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
BENCHMARK(BM_PostJet)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostSqlite)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenJetWritable)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenJetReadOnly)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JetGrowthOverUpdates)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1);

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
