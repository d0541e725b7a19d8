// The benchmark banks, the bare SQLite read and the memory readings.

#include "BenchBank.h"

#include "store/sqlite/NewBank.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace {

// Appends whole copies of seed, then cuts to exactly length UTF-16 units. The seed must not be
// empty, or a positive length would loop forever.
QString Repeat(const QString &seed, int length)
{
    QString s;
    while (s.size() < length)
        s += seed;
    s.truncate(length);
    return s;
}

QString BenchDir()
{
    // Static, so the folder lasts until the process exits and is then removed with its banks; a
    // QB_BENCH_DIR folder stays.
    static QTemporaryDir temporary(QDir::tempPath() + "/qb-bench-XXXXXX");
    static const QString dir = qEnvironmentVariableIsSet("QB_BENCH_DIR") ? qEnvironmentVariable("QB_BENCH_DIR") : temporary.path();
    return dir;
}

qint64 StatusKb(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The colon makes the whole key match, not just its beginning. stoll then skips the padding
    // and stops before the unit; a missing key gives 0.
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stoll(line.substr(prefix.size()));
    return 0;
}

} // namespace

const char *const kBenchNonPictureSql =
    "SELECT \"#\", \"Запитання\", \"А\", \"Б\", \"В\", \"Г\", \"Відповідь\" FROM \"Одна відповідь\"";

QString BenchBankPath(int rows)
{
    static std::map<int, QString> made;
    auto it = made.find(rows);
    if (it != made.end())
        return it->second;
    const QString dir = BenchDir();
    const QString path = dir + QStringLiteral("/bank-%1.mdb").arg(rows);
    // A file left by an earlier run is reused by its name alone, so changed question contents need
    // the old banks in QB_BENCH_DIR deleted.
    if (QFile::exists(path)) {
        made[rows] = path;
        return path;
    }
    QDir().mkpath(dir);
    // 128 * 128 pixels of 3 bytes are 49,152 bytes of pixel data.
    const QByteArray picture = MakeBitmap24(128, 128, [](int x, int y) { return quint32(x * 2 + y * 512) & 0xFFFFFFu; });
    static const QString letters[] = {QStringLiteral("А"), QStringLiteral("Б"), QStringLiteral("В"), QStringLiteral("Г")};
    // The callback fills question i and returns false once i reaches rows. For i = 5 the number
    // shown is 6 and the answer is letters[1]; pictures go to i = 0, 10, 20 and so on.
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

qint64 BareSqliteRead(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, kBenchNonPictureSql, -1, &st, nullptr);
    qint64 total = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        total += sqlite3_column_int64(st, 0);
        for (int c = 1; c < 7; ++c) {
            const unsigned char *p = sqlite3_column_text(st, c);
            // The text is fetched first, so the byte count is that of its UTF-8 form. A NULL
            // column has a null pointer and adds 0.
            total += sqlite3_column_bytes(st, c) + (p ? p[0] : 0);
        }
    }
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    return total;
}

qint64 BenchNonPictureBytes(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    // length() of text counts characters, so the cast to BLOB is what yields bytes: one Cyrillic
    // letter counts 2. An empty table sums to NULL, read as 0.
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

qint64 ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    // statm counts in pages, total size first, so both fields are read to reach the resident one.
    statm >> pages >> resident;
    return qint64(resident) * sysconf(_SC_PAGESIZE);
}

qint64 PeakResidentBytes() { return StatusKb("VmHWM") * 1024; }
