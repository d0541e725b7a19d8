#include "store/jet/JetAnswer.h"

#include "base/Exception.h"
#include "store/jet/JetProtocol.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QUuid>
#include <QtEndian>
#include <cmath>
#include <cstring>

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

} // namespace

JetSnapshot::JetSnapshot(QByteArray answer, const QString &path)
    : m_data(std::move(answer)), m_path(path)
{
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
                    CheckSize(m_types.at(int(i)), qFromLittleEndian<quint32>(m_data.constData() + at + 1), path);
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

qsizetype JetSnapshot::Cell(int row, int column) const
{
    if (row < 0 || row >= m_rows || column < 0 || column >= m_columns.size())
        Fail(QStringLiteral("Row %1, column %2 is outside the table").arg(row).arg(column));
    return qsizetype(m_cells.at(qsizetype(row) * m_columns.size() + column));
}

quint8 JetSnapshot::State(int row, int column) const
{
    return quint8(m_data.at(Cell(row, column)));
}

QVariant JetSnapshot::Value(int row, int column) const
{
    const qsizetype off = Cell(row, column);
    if (quint8(m_data.at(off)) != CellValue)
        return QVariant();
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

QByteArray JetSnapshot::DeferredRef(int row, int column) const
{
    const qsizetype off = Cell(row, column);
    Q_ASSERT(quint8(m_data.at(off)) == CellDeferred);
    return QByteArray(m_data.constData() + off + 1, kRefSize);
}

quint32 JetSnapshot::DeferredLength(int row, int column) const
{
    const qsizetype off = Cell(row, column);
    Q_ASSERT(quint8(m_data.at(off)) == CellDeferred);
    return qFromLittleEndian<quint32>(m_data.constData() + off + 1 + kRefSize);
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
