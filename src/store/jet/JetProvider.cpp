#include "store/jet/JetProvider.h"

#include "base/Exception.h"
#include "store/jet/JetAnswer.h"
#include "store/jet/JetHeader.h"
#include "store/jet/JetProtocol.h"
#include "store/jet/JetReaderProcess.h"
#include "store/snapshot/Snapshot.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cstring>

namespace {

using namespace JetProtocol;

constexpr qint32 kProviderError = qint32(0x80004005u);
// A batch of long values read by one run of the reader.
constexpr int kBatchValues = 32;
constexpr qint64 kBatchBytes = qint64(8) << 20;
// What one answer of the reader may hold beyond the file's own size: a
// sound file's answer is its text (at most three bytes of UTF-8 for each
// byte stored) with a few bytes for each cell, and the reader refuses long
// values that add up to more than the file.
constexpr qint64 kAnswerSlackBytes = qint64(64) << 20;
constexpr qint64 kAnswerBytesPerFileByte = 8;

[[noreturn]] void Fail(const QString &message)
{
    throw EOleException(message, kProviderError);
}

// What a table's rows were read from; a long value read later must come
// from the same file as it was.
struct JetSource
{
    QString path;
    JetOptions options;
    qint64 size = -1;
    QDateTime modified;

    void Stamp()
    {
        const QFileInfo info(path);
        size = info.size();
        modified = info.lastModified();
    }
    bool Unchanged() const
    {
        const QFileInfo info(path);
        return info.exists() && info.size() == size && info.lastModified() == modified;
    }
    QStringList ReaderOptions() const
    {
        QStringList args;
        if (options.codePage > 0)
            args << QStringLiteral("--codepage") << QString::number(options.codePage);
        return args;
    }
};

// A table's rows in the shared snapshot (keyed by place; the rows never
// move), with the long values left in the file read on demand.
class JetRecordset final : public IDbRecordset
{
public:
    JetRecordset(std::shared_ptr<const JetSource> source, JetTableReader &table)
        : m_source(std::move(source))
        , m_columns(table.Columns())
        , m_types(table.Types())
        , m_rows(table.TakeRows())
    {
        Q_ASSERT(m_rows && m_rows->Columns() == m_columns.size());
        m_longBudget = qMax<qint64>(m_source->size, 0);
    }

    const QVector<DbColumnInfo> &Columns() const override { return m_columns; }
    bool SupportsBookmarks() const override { return true; }
    bool SupportsUpdates() const override { return false; }
    int RowCount() const override { return m_rows->RowCount(); }

    QVariant Value(int row, int column) override
    {
        Check(row, column);
        if (m_rows->At(row, column).kind == Snapshot::Kind::Lazy && !m_rows->FetchedValue(row, column))
            ReadLongValues(row, column);
        // Every lazy value is there now: nothing is fetched through the snapshot.
        return JetShownValue(m_types.at(column), m_rows->Value(row, column, {}));
    }

    bool IsNull(int row, int column) override
    {
        Check(row, column);
        return m_rows->IsNull(row, column) || m_columns.at(column).adoType == AdoType::Empty;
    }

    void UpdateRow(int, const QVector<Assignment> &) override { ReadOnly(); }
    int InsertRow(int, const QVector<Assignment> &) override { ReadOnly(); }
    void DeleteRow(int) override { ReadOnly(); }
    // Nothing is written, so no update is ever refused for a changed row.
    std::optional<QVector<QVariant>> CurrentRow(int) override { ReadOnly(); }
    Refresh RefreshRow(int, const QVector<QVariant> *) override { ReadOnly(); }

private:
    [[noreturn]] static void ReadOnly()
    {
        Fail(QStringLiteral("Cannot update. Database or object is read-only"));
    }

    void Check(int row, int column) const
    {
        if (row < 0 || row >= RowCount() || column < 0 || column >= m_columns.size())
            Fail(QStringLiteral("Row %1, column %2 is outside the table").arg(row).arg(column));
    }

    bool Unread(int row, int column) const
    {
        return m_rows->At(row, column).kind == Snapshot::Kind::Lazy && !m_rows->FetchedValue(row, column);
    }

    // Reads this long value and the next ones of the column that are still
    // to be read, in one run, into the snapshot.
    void ReadLongValues(int row, int column)
    {
        QVector<int> batch;
        QVector<quint32> lengths;
        QStringList args = m_source->ReaderOptions();
        args << QStringLiteral("--") << m_source->path << QStringLiteral("blobs");
        qint64 total = 0;
        for (int r = row; r < RowCount() && batch.size() < kBatchValues; ++r) {
            if (!Unread(r, column))
                continue;
            const Snapshot::Cell cell = m_rows->At(r, column);
            const quint32 length = cell.len;
            if (!batch.isEmpty() && total + length > kBatchBytes)
                break;
            batch.append(r);
            lengths.append(length);
            total += length;
            args << QString::fromLatin1(m_rows->Locator(cell).toByteArray().toHex());
        }
        if (!m_source->Unchanged())
            Fail(QStringLiteral("'%1' has changed since the table was opened; open the table again to read its "
                                "long values")
                     .arg(m_source->path));
        const QVector<QByteArray> values =
            JetParseBlobs(RunJetReader(m_source->path, args, m_source->options), m_source->path, lengths);
        // Long values of a sound file add up to no more than the file; when
        // the snapshot would hold more, the file's rows share their values
        // and what was read before is let go (it is read again when asked for).
        qint64 readBytes = 0;
        for (const QByteArray &value : values)
            readBytes += value.size();
        if (m_longBytes + readBytes > m_longBudget) {
            m_rows->ForgetFetched();
            m_longBytes = 0;
        }
        for (int i = 0; i < batch.size(); ++i)
            m_rows->SetFetched(batch.at(i), column, lengths.at(i), {Snapshot::Kind::Blob, QVariant(values.at(i))});
        m_longBytes += readBytes;
    }

    std::shared_ptr<const JetSource> m_source;
    QVector<DbColumnInfo> m_columns;
    QVector<int> m_types;             // the file's type code of each column
    std::unique_ptr<Snapshot> m_rows;
    qint64 m_longBytes = 0;           // bytes of the long values read on demand
    qint64 m_longBudget = 0;          // the most they may take: the file's size
};

class JetConnection final : public IDbConnection
{
public:
    explicit JetConnection(JetSource source)
        : m_source(std::move(source))
    {
    }

    std::unique_ptr<IDbRecordset> OpenTable(const QString &commandText) override
    {
        QString name = commandText;
        if (name.size() >= 2 && name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
            name = name.mid(1, name.size() - 2);
        if (name.isEmpty())
            Fail(QStringLiteral("No table name was given"));
        auto source = std::make_shared<JetSource>(m_source);
        source->Stamp();
        QStringList args = source->ReaderOptions();
        if (!source->options.readLongBinaryAtOpen)
            args << QStringLiteral("--defer-long-binary") << QStringLiteral("--first-rows-whole")
                 << QString::number(qMax(0, source->options.longBinaryRowsAtOpen));
        args << QStringLiteral("--") << source->path << QStringLiteral("dump") << name;
        // The answer is read into the snapshot as it arrives.
        // A null is one byte of the answer but a whole cell of the rows: the
        // rows may hold a quarter as many cells as the answer has bytes.
        JetTableReader table(source->path, source->options.outputLimitBytes / 4);
        RunJetReader(source->path, args, source->options, [&table](QByteArrayView piece) { table.Feed(piece); });
        table.Finish();
        return std::make_unique<JetRecordset>(std::move(source), table);
    }

    QString BankIdentity() const override { return QStringLiteral("jet:") + QFileInfo(m_source.path).canonicalFilePath(); }

private:
    JetSource m_source;
};

JetSource CheckedSource(const QString &filePath, const DbConnectRequest &request, const JetOptions &options)
{
    JetSource source;
    source.path = QFileInfo(filePath).absoluteFilePath();
    source.options = options;
    source.options.outputLimitBytes = qBound<qint64>(1, options.outputLimitBytes, qint64(2000) << 20);

    QFile file(source.path);
    if (!file.exists())
        Fail(QStringLiteral("Could not find file '%1'").arg(source.path));
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("The file '%1' cannot be opened: %2").arg(source.path, file.errorString()));
    const QByteArray firstPage = file.read(4096);
    const JetFileHeader header = JetReadHeader(firstPage, file.size(), source.path);
    const qint64 answerLimit = kAnswerSlackBytes + kAnswerBytesPerFileByte * file.size();
    file.close();
    // The answer is bounded by the file, whatever its rows claim.
    source.options.outputLimitBytes = qMin(source.options.outputLimitBytes, answerLimit);

    // No workgroup file: the default account is the only one.
    if (!request.userName.isEmpty() && request.userName.compare(QLatin1String("Admin"), Qt::CaseInsensitive) != 0)
        Fail(QStringLiteral("Not a valid account name or password"));
    if (header.hasPassword) {
        if (!header.passwordReadable)
            Fail(QStringLiteral("The database password of '%1' cannot be checked here; the file is not opened")
                     .arg(source.path));
        if (request.password != header.password)
            Fail(QStringLiteral("Not a valid password"));
    } else if (!request.password.isEmpty()) {
        Fail(QStringLiteral("Not a valid account name or password"));
    }
    return source;
}

} // namespace

bool JetHasSignature(const QByteArray &head)
{
    // The signature's text without its closing zero byte: a file that
    // carries it is a Jet file, and the header check then says what is
    // wrong with it.
    const QByteArray at4 = head.mid(4, 15);
    return at4 == QByteArrayLiteral("Standard Jet DB") || at4 == QByteArrayLiteral("Standard ACE DB");
}

namespace {

bool ClaimsJet(const DbTarget &target) { return JetHasSignature(target.head); }

std::unique_ptr<IDbConnection> ConnectJet(const DbTarget &target) { return JetConnect(target.filePath, target.request); }

} // namespace

const DbProvider &JetDbProvider()
{
    static const DbProvider provider{"Jet", ClaimsJet, ConnectJet, nullptr, nullptr};
    return provider;
}

std::unique_ptr<IDbConnection> JetConnect(const QString &filePath, const DbConnectRequest &request)
{
    return JetConnect(filePath, request, JetOptions());
}

std::unique_ptr<IDbConnection> JetConnect(const QString &filePath, const DbConnectRequest &request,
                                          const JetOptions &options)
{
    return std::make_unique<JetConnection>(CheckedSource(filePath, request, options));
}

QStringList JetTableNames(const QString &filePath, const DbConnectRequest &request, const JetOptions &options)
{
    const JetSource source = CheckedSource(filePath, request, options);
    QStringList args = source.ReaderOptions();
    args << QStringLiteral("--") << source.path << QStringLiteral("tables");
    return JetParseTables(RunJetReader(source.path, args, source.options), source.path);
}
