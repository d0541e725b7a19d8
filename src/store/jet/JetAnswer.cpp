#include "store/jet/JetAnswer.h"

#include "base/Exception.h"
#include "store/jet/JetProtocol.h"
#include "store/jet/write/JetColumnInfo.h"
#include "store/jet/write/JetRowCodec.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QUuid>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using namespace JetProtocol;

constexpr qint32 kProviderError = qint32(0x80004005u);

[[noreturn]] void Fail(const QString &message)
{
    throw EOleException(message, kProviderError);
}

[[noreturn]] void NotUnderstood(const QString &path)
{
    Fail(QStringLiteral("The answer of the Jet reader for '%1' is not understood").arg(path));
}

// Thrown by a cursor over an answer still arriving when its bytes end
// before the record does: the record is read again with more bytes.
struct Incomplete
{
};

// Reads the reader's answer, every step bounds-checked.
class Cursor
{
public:
    // partial: the bytes are the start of an answer still arriving.
    Cursor(const QByteArray &data, const QString &path, bool partial = false, qsizetype pos = 0)
        : m_data(data), m_path(path), m_partial(partial), m_pos(pos)
    {
    }
    qsizetype Pos() const { return m_pos; }
    bool AtEnd() const { return m_pos >= m_data.size(); }
    void Need(qsizetype n) const
    {
        if (n >= 0 && m_partial && m_data.size() - m_pos < n)
            throw Incomplete();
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
    bool m_partial = false;
    qsizetype m_pos = 0;
};

// A column of the snapshot: as the file describes it, never updatable.
DbColumnInfo ColumnInfo(const QString &name, int type, int size, bool autoNumber)
{
    DbColumnInfo info = JetColumnInfo(name, type, size, autoNumber);
    info.updatable = false; // a read-only snapshot
    return info;
}

void CheckSize(int type, quint32 size, const QString &path)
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
        Fail(QStringLiteral("The answer of the Jet reader for '%1' is not understood").arg(path));
}

// The cell the snapshot holds for a value of a column of the file's type
// code (its size already checked).
Snapshot::Cell HeldCell(Snapshot &rows, int type, const char *p, quint32 len)
{
    switch (type) {
    case TypeBool: return Snapshot::Int(p[0] != 0 ? 1 : 0);
    case TypeByte: return Snapshot::Int(quint8(p[0]));
    case TypeInt: return Snapshot::Int(qFromLittleEndian<qint16>(p));
    case TypeLongInt: return Snapshot::Int(qFromLittleEndian<qint32>(p));
    case TypeMoney: return Snapshot::Real(double(qFromLittleEndian<qint64>(p)) / 10000.0);
    case TypeFloat: return Snapshot::Real(double(qFromLittleEndian<float>(p)));
    case TypeDouble:
    case TypeDateTime: return Snapshot::Real(qFromLittleEndian<double>(p));
    case TypeText:
    case TypeMemo: return rows.Text(p, len);
    case TypeNumeric: {
        bool ok = false;
        const double v = QString::fromUtf8(p, qsizetype(len)).toDouble(&ok);
        return ok ? Snapshot::Real(v) : rows.Text(p, len);
    }
    case TypeRepId: {
        const auto *b = reinterpret_cast<const uchar *>(p);
        const QUuid id(qFromLittleEndian<quint32>(b), qFromLittleEndian<quint16>(b + 4),
                       qFromLittleEndian<quint16>(b + 6), b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
        const QByteArray text = id.toString(QUuid::WithBraces).toUpper().toUtf8();
        return rows.Text(text.constData(), size_t(text.size()));
    }
    case TypeOle:
    case TypeBinary: return rows.Blob(p, len);
    default: return Snapshot::Null(); // no field kind
    }
}

} // namespace

JetTableReader::JetTableReader(const QString &path, qint64 cellLimit)
    : m_path(path)
    , m_cellLimit(cellLimit)
{
}

JetTableReader::~JetTableReader() = default;

void JetTableReader::Feed(QByteArrayView bytes)
{
    if (m_stage == Stage::Done || m_stage == Stage::Failed)
        return;
    m_pending.append(bytes.data(), bytes.size());
    try {
        while (ReadRecord()) {
        }
    } catch (...) {
        m_fault = std::current_exception();
        m_stage = Stage::Failed;
        m_pending = QByteArray();
        m_rows.reset();
        return;
    }
    if (m_stage == Stage::Done) {
        m_pending = QByteArray();
    } else {
        m_pending.remove(0, m_pos);
    }
    m_pos = 0;
}

void JetTableReader::Finish()
{
    if (m_fault)
        std::rethrow_exception(m_fault);
    if (m_stage != Stage::Done)
        Fail(QStringLiteral("The answer of the Jet reader for '%1' is incomplete; the file may be damaged").arg(m_path));
}

std::unique_ptr<Snapshot> JetTableReader::TakeRows()
{
    Q_ASSERT(m_stage == Stage::Done && m_rows);
    m_rows->Finish();
    return std::move(m_rows);
}

bool JetTableReader::ReadRecord()
{
    if (m_stage == Stage::Done)
        return false;
    try {
        if (m_stage == Stage::Start)
            ReadColumns();
        else
            ReadRow();
        return true;
    } catch (const Incomplete &) {
        return false;
    }
}

void JetTableReader::ReadColumns()
{
    Cursor c(m_pending, m_path, true, m_pos);
    c.Start();
    const quint8 tag = c.U8();
    if (tag == TagError)
        c.FailWithMessage();
    if (tag != TagColumns)
        NotUnderstood(m_path);
    const quint32 count = c.U32();
    if (count > 4096)
        NotUnderstood(m_path);
    QVector<DbColumnInfo> columns;
    QVector<int> types;
    for (quint32 i = 0; i < count; ++i) {
        const QString name = c.Str();
        const int type = c.I32();
        const int size = c.I32();
        const quint8 flags = c.U8();
        c.U8(); // precision
        c.U8(); // scale
        columns.append(ColumnInfo(name, type, size, flags & ColumnAutoNumber));
        types.append(type);
    }
    m_columns = std::move(columns);
    m_types = std::move(types);
    m_rows = std::make_unique<Snapshot>(int(count));
    m_row.assign(count, Snapshot::Null());
    m_pos = c.Pos();
    m_stage = Stage::Rows;
}

void JetTableReader::ReadRow()
{
    Cursor c(m_pending, m_path, true, m_pos);
    const quint8 tag = c.U8();
    if (tag == TagEnd) {
        if (c.U32() != quint32(m_rows->RowCount()))
            Fail(QStringLiteral("The answer of the Jet reader for '%1' is incomplete").arg(m_path));
        m_pos = c.Pos();
        m_stage = Stage::Done;
        return;
    }
    if (tag == TagError)
        c.FailWithMessage();
    if (tag != TagRow || m_rows->RowCount() == std::numeric_limits<int>::max())
        NotUnderstood(m_path);
    if ((qint64(m_rows->RowCount()) + 1) * qMax<qint64>(1, m_types.size()) > m_cellLimit)
        Fail(QStringLiteral("The table of '%1' has more cells than the whole file can hold; the file is damaged")
                 .arg(m_path));
    // The whole row is checked before any of it is kept.
    const qsizetype first = c.Pos();
    const int count = int(m_types.size());
    for (int i = 0; i < count; ++i) {
        const qsizetype at = c.Pos();
        if (c.SkipCell() == CellValue)
            CheckSize(m_types.at(i), qFromLittleEndian<quint32>(m_pending.constData() + at + 1), m_path);
    }
    m_pos = c.Pos();
    Cursor r(m_pending, m_path, false, first);
    for (int i = 0; i < count; ++i) {
        const quint8 state = r.U8();
        if (state == CellValue) {
            const quint32 len = r.U32();
            m_row[size_t(i)] = HeldCell(*m_rows, m_types.at(i), r.Skip(qsizetype(len)), len);
        } else if (state == CellDeferred) {
            const char *ref = r.Skip(kRefSize);
            m_row[size_t(i)] = m_rows->Lazy(r.U32(), QByteArrayView(ref, kRefSize));
        } else {
            m_row[size_t(i)] = Snapshot::Null();
        }
    }
    Q_ASSERT(r.Pos() == m_pos);
    m_rows->Append(m_rows->RowCount(), m_row.data());
}

QVariant JetShownValue(int type, const QVariant &held)
{
    if (!held.isValid())
        return held;
    switch (type) {
    case TypeBool: return QVariant(held.toLongLong() != 0);
    case TypeDateTime: return JetRowCodec::When(held.toDouble());
    default: return held;
    }
}

Snapshot::Cell JetHeldCell(Snapshot &rows, int type, const QVariant &shown)
{
    if (!shown.isValid() || shown.isNull())
        return Snapshot::Null();
    switch (type) {
    case TypeBool: return Snapshot::Int(shown.toBool() ? 1 : 0);
    case TypeByte:
    case TypeInt:
    case TypeLongInt: return Snapshot::Int(shown.toLongLong());
    case TypeMoney:
    case TypeFloat:
    case TypeDouble: return Snapshot::Real(shown.toDouble());
    case TypeDateTime: return Snapshot::Real(JetRowCodec::Days(shown.toDateTime()));
    case TypeNumeric:
        if (shown.typeId() != QMetaType::QString)
            return Snapshot::Real(shown.toDouble());
        [[fallthrough]];
    case TypeText:
    case TypeMemo:
    case TypeRepId: {
        const QByteArray text = shown.toString().toUtf8();
        return rows.Text(text.constData(), size_t(text.size()));
    }
    case TypeOle:
    case TypeBinary: {
        const QByteArray bytes = shown.toByteArray();
        return rows.Blob(bytes.constData(), size_t(bytes.size()));
    }
    default: return Snapshot::Null();
    }
}

QStringList JetParseTables(const QByteArray &answer, const QString &path)
{
    Cursor c(answer, path);
    c.Start();
    const quint8 tag = c.U8();
    if (tag == TagError)
        c.FailWithMessage();
    if (tag != TagTables)
        NotUnderstood(path);
    QStringList names;
    const quint32 count = c.U32();
    for (quint32 i = 0; i < count; ++i)
        names << c.Str();
    return names;
}

QVector<QByteArray> JetParseBlobs(const QByteArray &answer, const QString &path, const QVector<quint32> &lengths)
{
    Cursor c(answer, path);
    c.Start();
    QVector<QByteArray> values(lengths.size());
    QVector<bool> seen(lengths.size(), false);
    int read = 0;
    for (;;) {
        const quint8 tag = c.U8();
        if (tag == TagBlob) {
            const quint32 index = c.U32();
            if (index >= quint32(lengths.size()) || seen.at(int(index)) || c.U8() != CellValue)
                NotUnderstood(path);
            const quint32 size = c.U32();
            if (size != lengths.at(int(index)))
                Fail(QStringLiteral("A long value of '%1' is damaged").arg(path));
            values[int(index)] = QByteArray(c.Skip(qsizetype(size)), qsizetype(size));
            seen[int(index)] = true;
            ++read;
        } else if (tag == TagEnd) {
            if (c.U32() != quint32(lengths.size()) || read != lengths.size())
                Fail(QStringLiteral("The answer of the Jet reader for '%1' is incomplete").arg(path));
            return values;
        } else if (tag == TagError) {
            c.FailWithMessage();
        } else {
            NotUnderstood(path);
        }
    }
}
