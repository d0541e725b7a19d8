#include "store/jet/JetProvider.h"

#include "base/Exception.h"
#include "store/jet/JetHeader.h"
#include "store/jet/JetProtocol.h"
#include "store/jet/JetReaderProcess.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTime>
#include <QUuid>
#include <QtEndian>
#include <cmath>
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

// Reads the reader's answer, every step bounds-checked.
class Cursor
{
public:
    Cursor(const QByteArray &data, const QString &path)
        : m_data(data), m_path(path)
    {
    }
    qsizetype Pos() const { return m_pos; }
    bool AtEnd() const { return m_pos >= m_data.size(); }
    void Need(qsizetype n) const
    {
        if (n < 0 || m_data.size() - m_pos < n)
            Fail(QStringLiteral("The answer of the Jet reader for '%1' is incomplete; the file may be damaged").arg(m_path));
    }
    quint8 U8()
    {
        Need(1);
        return quint8(m_data.at(m_pos++));
    }
    quint32 U32()
    {
        Need(4);
        const quint32 v = qFromLittleEndian<quint32>(m_data.constData() + m_pos);
        m_pos += 4;
        return v;
    }
    qint32 I32() { return qint32(U32()); }
    const char *Skip(qsizetype n)
    {
        Need(n);
        const char *p = m_data.constData() + m_pos;
        m_pos += n;
        return p;
    }
    QString Str()
    {
        const quint32 n = U32();
        const char *p = Skip(qsizetype(n));
        return QString::fromUtf8(p, qsizetype(n));
    }
    void Start()
    {
        Need(5);
        if (std::memcmp(m_data.constData(), kMagic, 4) != 0 || quint8(m_data.at(4)) != kVersion)
            Fail(QStringLiteral("The Jet reader gave no answer for '%1'").arg(m_path));
        m_pos = 5;
    }
    // After the reader's failure record: its message.
    [[noreturn]] void FailWithMessage() { Fail(Str()); }
    // A cell; returns its state and leaves the cursor after it.
    quint8 SkipCell()
    {
        const quint8 state = U8();
        if (state == CellValue)
            Skip(qsizetype(U32()));
        else if (state == CellDeferred)
            Skip(kRefSize + 4);
        else if (state != CellNull)
            Fail(QStringLiteral("The answer of the Jet reader for '%1' is not understood").arg(m_path));
        return state;
    }

private:
    const QByteArray &m_data;
    QString m_path;
    qsizetype m_pos = 0;
};

DbColumnInfo ColumnInfo(const QString &name, int type, int size, bool autoNumber)
{
    DbColumnInfo info;
    info.name = name;
    info.updatable = false; // a read-only snapshot
    info.autoIncrement = false;
    switch (type) {
    case TypeBool: info.adoType = AdoType::Boolean; info.definedSize = 2; break;
    case TypeByte: info.adoType = AdoType::UnsignedTinyInt; info.definedSize = 1; break;
    case TypeInt: info.adoType = AdoType::SmallInt; info.definedSize = 2; break;
    case TypeLongInt:
        info.adoType = AdoType::Integer;
        info.definedSize = 4;
        info.autoIncrement = autoNumber;
        break;
    case TypeMoney: info.adoType = AdoType::Currency; info.definedSize = 8; break;
    case TypeFloat: info.adoType = AdoType::Single; info.definedSize = 4; break;
    case TypeDouble: info.adoType = AdoType::Double; info.definedSize = 8; break;
    case TypeDateTime: info.adoType = AdoType::Date; info.definedSize = 8; break;
    case TypeBinary: info.adoType = AdoType::VarBinary; info.definedSize = size; break;
    case TypeText: info.adoType = AdoType::VarWChar; info.definedSize = size; break;
    case TypeOle: info.adoType = AdoType::LongVarBinary; info.definedSize = 0; break;
    case TypeMemo: info.adoType = AdoType::LongVarWChar; info.definedSize = 0; break;
    case TypeRepId: info.adoType = AdoType::Guid; info.definedSize = 16; break;
    case TypeNumeric: info.adoType = AdoType::Numeric; info.definedSize = 19; break;
    default: info.adoType = AdoType::Empty; info.definedSize = 0; break; // no field kind
    }
    return info;
}

// A date as the file keeps it: days since 30 December 1899, the fraction
// being the time of day also for days before then.
QVariant DateValue(double days)
{
    if (!std::isfinite(days) || std::fabs(days) > 2958466.0)
        return QVariant();
    const double whole = std::trunc(days);
    qint64 ms = qint64(std::llround(std::fabs(days - whole) * 86400000.0));
    qint64 day = qint64(whole);
    if (ms >= 86400000) {
        ms -= 86400000;
        day += days < 0 ? -1 : 1;
    }
    const QDate date = QDate(1899, 12, 30).addDays(day);
    if (!date.isValid())
        return QVariant();
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)), Qt::UTC);
}

class JetRecordset final : public IDbRecordset
{
public:
    JetRecordset(std::shared_ptr<const JetSource> source, QByteArray data)
        : m_source(std::move(source)), m_data(std::move(data))
    {
        m_longBudget = qMax<qint64>(m_source->size, 0);
        Parse();
    }

    const QVector<DbColumnInfo> &Columns() const override { return m_columns; }
    bool SupportsBookmarks() const override { return true; }
    bool SupportsUpdates() const override { return false; }
    int RowCount() const override { return m_rows; }

    QVariant Value(int row, int column) override
    {
        const qsizetype off = Cell(row, column);
        const quint8 state = quint8(m_data.at(off));
        if (state == CellNull)
            return QVariant();
        if (state == CellDeferred)
            return LongValue(row, column);
        const qsizetype len = qsizetype(qFromLittleEndian<quint32>(m_data.constData() + off + 1));
        const char *p = m_data.constData() + off + 5;
        switch (m_types.at(column)) {
        case TypeBool: return QVariant(p[0] != 0);
        case TypeByte: return QVariant(qint64(quint8(p[0])));
        case TypeInt: return QVariant(qint64(qFromLittleEndian<qint16>(p)));
        case TypeLongInt: return QVariant(qint64(qFromLittleEndian<qint32>(p)));
        case TypeMoney: return QVariant(double(qFromLittleEndian<qint64>(p)) / 10000.0);
        case TypeFloat: return QVariant(double(qFromLittleEndian<float>(p)));
        case TypeDouble: return QVariant(qFromLittleEndian<double>(p));
        case TypeDateTime: return DateValue(qFromLittleEndian<double>(p));
        case TypeText:
        case TypeMemo: return QVariant(QString::fromUtf8(p, len));
        case TypeNumeric: {
            const QString text = QString::fromUtf8(p, len);
            bool ok = false;
            const double v = text.toDouble(&ok);
            return ok ? QVariant(v) : QVariant(text);
        }
        case TypeRepId: {
            const auto *b = reinterpret_cast<const uchar *>(p);
            const QUuid id(qFromLittleEndian<quint32>(b), qFromLittleEndian<quint16>(b + 4),
                           qFromLittleEndian<quint16>(b + 6), b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
            return QVariant(id.toString(QUuid::WithBraces).toUpper());
        }
        case TypeOle:
        case TypeBinary: return QVariant(QByteArray(p, len));
        default: return QVariant();
        }
    }

    bool IsNull(int row, int column) override
    {
        return quint8(m_data.at(Cell(row, column))) == CellNull || m_columns.at(column).adoType == AdoType::Empty;
    }

    void UpdateRow(int, const QVector<Assignment> &) override { ReadOnly(); }
    int InsertRow(int, const QVector<Assignment> &) override { ReadOnly(); }
    void DeleteRow(int) override { ReadOnly(); }

private:
    [[noreturn]] static void ReadOnly()
    {
        Fail(QStringLiteral("Cannot update. Database or object is read-only"));
    }

    qsizetype Cell(int row, int column) const
    {
        if (row < 0 || row >= m_rows || column < 0 || column >= m_columns.size())
            Fail(QStringLiteral("Row %1, column %2 is outside the table").arg(row).arg(column));
        return qsizetype(m_cells.at(qsizetype(row) * m_columns.size() + column));
    }

    void Parse()
    {
        const QString &path = m_source->path;
        Cursor c(m_data, path);
        c.Start();
        quint8 tag = c.U8();
        if (tag == TagError)
            c.FailWithMessage();
        if (tag != TagColumns)
            Fail(QStringLiteral("The answer of the Jet reader for '%1' is not understood").arg(path));
        const quint32 count = c.U32();
        if (count > 4096)
            Fail(QStringLiteral("The answer of the Jet reader for '%1' is not understood").arg(path));
        for (quint32 i = 0; i < count; ++i) {
            const QString name = c.Str();
            const int type = c.I32();
            const int size = c.I32();
            const quint8 flags = c.U8();
            c.U8(); // precision
            c.U8(); // scale
            m_columns.append(ColumnInfo(name, type, size, flags & ColumnAutoNumber));
            m_types.append(type);
        }
        for (;;) {
            tag = c.U8();
            if (tag == TagRow) {
                for (quint32 i = 0; i < count; ++i) {
                    const qsizetype at = c.Pos();
                    const quint8 state = c.SkipCell();
                    if (state == CellValue)
                        CheckSize(m_types.at(int(i)), qFromLittleEndian<quint32>(m_data.constData() + at + 1));
                    m_cells.append(quint32(at));
                }
                ++m_rows;
            } else if (tag == TagEnd) {
                if (c.U32() != quint32(m_rows))
                    Fail(QStringLiteral("The answer of the Jet reader for '%1' is incomplete").arg(path));
                break;
            } else if (tag == TagError) {
                c.FailWithMessage();
            } else {
                Fail(QStringLiteral("The answer of the Jet reader for '%1' is not understood").arg(path));
            }
        }
    }

    void CheckSize(int type, quint32 size) const
    {
        quint32 want = 0;
        switch (type) {
        case TypeBool:
        case TypeByte: want = 1; break;
        case TypeInt: want = 2; break;
        case TypeLongInt:
        case TypeFloat: want = 4; break;
        case TypeMoney:
        case TypeDouble:
        case TypeDateTime: want = 8; break;
        case TypeRepId: want = 16; break;
        default: return;
        }
        if (size != want)
            Fail(QStringLiteral("The answer of the Jet reader for '%1' is not understood").arg(m_source->path));
    }

    QVariant LongValue(int row, int column)
    {
        const qint64 key = qint64(row) * m_columns.size() + column;
        const auto cached = m_long.constFind(key);
        if (cached != m_long.constEnd())
            return QVariant(*cached);

        // Read this value and the next ones of the column that are still to
        // be read, in one run.
        QVector<qint64> batch;
        QVector<quint32> lengths;
        QStringList args = m_source->ReaderOptions();
        args << QStringLiteral("--") << m_source->path << QStringLiteral("blobs");
        qint64 total = 0;
        for (int r = row; r < m_rows && batch.size() < kBatchValues; ++r) {
            const qint64 k = qint64(r) * m_columns.size() + column;
            const qsizetype off = qsizetype(m_cells.at(k));
            if (quint8(m_data.at(off)) != CellDeferred || m_long.contains(k))
                continue;
            const quint32 length = qFromLittleEndian<quint32>(m_data.constData() + off + 1 + kRefSize);
            if (!batch.isEmpty() && total + length > kBatchBytes)
                break;
            batch.append(k);
            lengths.append(length);
            total += length;
            args << QString::fromLatin1(QByteArray(m_data.constData() + off + 1, kRefSize).toHex());
        }
        if (!m_source->Unchanged())
            Fail(QStringLiteral("'%1' has changed since the table was opened; open the table again to read its "
                                "long values")
                     .arg(m_source->path));
        const QByteArray answer = RunJetReader(m_source->path, args, m_source->options);
        Cursor c(answer, m_source->path);
        c.Start();
        QHash<qint64, QByteArray> read;
        for (;;) {
            const quint8 tag = c.U8();
            if (tag == TagBlob) {
                const quint32 index = c.U32();
                if (index >= quint32(batch.size()) || c.U8() != CellValue)
                    Fail(QStringLiteral("The answer of the Jet reader for '%1' is not understood").arg(m_source->path));
                const quint32 size = c.U32();
                if (size != lengths.at(int(index)))
                    Fail(QStringLiteral("A long value of '%1' is damaged").arg(m_source->path));
                read.insert(batch.at(int(index)), QByteArray(c.Skip(qsizetype(size)), qsizetype(size)));
            } else if (tag == TagEnd) {
                if (c.U32() != quint32(batch.size()) || read.size() != batch.size())
                    Fail(QStringLiteral("The answer of the Jet reader for '%1' is incomplete").arg(m_source->path));
                break;
            } else if (tag == TagError) {
                c.FailWithMessage();
            } else {
                Fail(QStringLiteral("The answer of the Jet reader for '%1' is not understood").arg(m_source->path));
            }
        }
        // Long values of a sound file add up to no more than the file; when
        // the cache would hold more, the file's rows share their values and
        // what was read before is let go (it is read again when asked for).
        qint64 readBytes = 0;
        for (const QByteArray &value : std::as_const(read))
            readBytes += value.size();
        if (m_longBytes + readBytes > m_longBudget) {
            m_long.clear();
            m_longBytes = 0;
        }
        m_long.insert(read);
        m_longBytes += readBytes;
        return QVariant(m_long.value(key));
    }

    std::shared_ptr<const JetSource> m_source;
    QByteArray m_data;
    QVector<DbColumnInfo> m_columns;
    QVector<int> m_types;
    QVector<quint32> m_cells; // place of each cell in m_data, row by row
    int m_rows = 0;
    QHash<qint64, QByteArray> m_long; // long values read on demand
    qint64 m_longBytes = 0;           // their bytes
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
        QByteArray data = RunJetReader(source->path, args, source->options);
        return std::make_unique<JetRecordset>(std::move(source), std::move(data));
    }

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
    const QByteArray answer = RunJetReader(source.path, args, source.options);
    Cursor c(answer, source.path);
    c.Start();
    const quint8 tag = c.U8();
    if (tag == TagError)
        c.FailWithMessage();
    if (tag != TagTables)
        Fail(QStringLiteral("The answer of the Jet reader for '%1' is not understood").arg(source.path));
    QStringList names;
    const quint32 count = c.U32();
    for (quint32 i = 0; i < count; ++i)
        names << c.Str();
    return names;
}
