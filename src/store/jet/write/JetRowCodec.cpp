// Jet 4 rows split into cells and joined again; cells as values.

#include "store/jet/write/JetRowCodec.h"

#include "store/jet/JetProtocol.h"
#include "store/jet/write/JetPageReader.h"
#include "store/jet/write/JetText.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUuid>
#include <QtEndian>
#include <cmath>
#include <limits>

using namespace JetProtocol;

namespace {


// Turns a row's bytes into cells and back, and cells into values and back, against one table
// definition. To change a stored row, Split cuts it up, Cell makes the new bytes of a column, and
// Join lays the row out again around whatever Split kept. The constructor works out from the
// columns how long the fixed part is and how many variable offsets a row carries; Split, Join and
// NewRow rely on both. Cells are matched to columns by place in the definition's list, while the
// null mask is addressed by column number, and the two can differ.
bool MaskBit(const QByteArray &mask, int number)
{
    // Bits count from the low end of each byte: column 10 is bit 2 of byte 1. A number past the
    // mask reads as not set.
    return number / 8 < mask.size() && (quint8(mask.at(number / 8)) >> (number % 8) & 1);
}

// Gives the value's bytes low byte first whatever the machine's own order: qint16 258 becomes 02
// 01.
template <typename T> QByteArray Little(T value)
{
    QByteArray out(int(sizeof(T)), '\0');
    qToLittleEndian(value, out.data());
    return out;
}

} // namespace

// The definition is held by reference, so it must outlive the codec, and the two sums go stale if
// its columns change. Columns of 4 bytes at offset 0 and 8 bytes at offset 4 give a fixed part of
// 12. Booleans are left out because their value lives in the mask.
JetRowCodec::JetRowCodec(const JetTableDef &def)
    : m_def(def)
{
    for (const JetColumnDef &c : def.columns) {
        if (c.fixed && !c.Boolean())
            m_fixedEnd = qMax(m_fixedEnd, c.fixedOffset + c.size);
        else if (!c.fixed)
            m_varCount = qMax(m_varCount, c.varIndex + 1);
    }
}

JetRow JetRowCodec::NewRow() const
{
    JetRow row;
    row.cells.resize(m_def.columns.size());
    // Cells start as null, but a boolean has no null state, so it is given its zero byte here.
    for (int i = 0; i < m_def.columns.size(); ++i)
        if (m_def.columns.at(i).Boolean())
            row.cells[i] = JetCell{false, QByteArray(1, '\0')};
    row.columnCount = m_def.maxColumns;
    row.fixedPart = QByteArray(m_fixedEnd, '\0');
    return row;
}

// Works from the row's end towards its start, since only the end is at a known place: the mask's
// length follows from the column count, and the variable offsets sit just before the mask. All of
// these are checked before a cell is cut out.
JetRow JetRowCodec::Split(const QByteArray &row, quint32 page) const
{
    const JetPageReader r(row, m_def.file, page);
    const int count = r.U16(0);
    const int maskLength = (count + 7) / 8;
    const int maskAt = r.Size() - maskLength;
    r.Need(maskAt, maskLength);
    const QByteArray mask = r.Mid(maskAt, maskLength);
    QVector<int> offsets; // the variable columns' starts, then their end
    if (m_def.varColumns > 0) {
        const int varLength = r.U16(maskAt - 2);
        // For a 40-byte row of 3 columns with 2 variable ones, the mask is at 39, the count at 37,
        // and the three offsets take 31 to 36, so tableAt is 31.
        const int tableAt = maskAt - 2 - 2 * (varLength + 1);
        if (tableAt < 2 || varLength > m_def.maxColumns)
            r.Fail(QStringLiteral("a row's variable columns do not fit it"));
        // The offsets are stored backwards: the first column's start lies nearest the count, the
        // end of the last column farthest from it.
        for (int i = 0; i <= varLength; ++i)
            offsets << r.U16(maskAt - 4 - 2 * i);
        // Offsets must stay between the column count and the offset table and never fall, so that
        // the lengths taken by subtraction below cannot be negative. Equal neighbours are allowed:
        // they are an empty or null column.
        for (int i = 0; i <= varLength; ++i)
            if (offsets.at(i) < 2 || offsets.at(i) > tableAt || (i > 0 && offsets.at(i) < offsets.at(i - 1)))
                r.Fail(QStringLiteral("a row's variable column %1 lies outside it").arg(i));
    }
    JetRow out;
    out.columnCount = count;
    // The fixed part runs up to the first variable byte, or up to the mask when the table has no
    // variable columns.
    const int fixedEnd = offsets.isEmpty() ? maskAt : offsets.first();
    // A row holding fewer columns than the table may be shorter, as it can predate a fixed column
    // added later. Its held columns are still checked one by one below.
    if (fixedEnd < 2 + m_fixedEnd && count >= m_def.maxColumns)
        r.Fail(QStringLiteral("a row's fixed part is shorter than its columns"));
    out.fixedPart = r.Mid(2, fixedEnd - 2);
    if (!offsets.isEmpty()) {
        const int tableAt = maskAt - 2 - 2 * int(offsets.size());
        out.slack = r.Mid(offsets.last(), tableAt - offsets.last());
    }
    out.cells.resize(m_def.columns.size());
    for (int i = 0; i < m_def.columns.size(); ++i) {
        const JetColumnDef &c = m_def.columns.at(i);
        JetCell &cell = out.cells[i];
        // A column numbered at or above the row's own count was added after the row was written;
        // it reads as null, or as false for a boolean.
        const bool held = c.number < count;
        if (c.Boolean()) {
            cell.null = false;
            cell.bytes = QByteArray(1, held && MaskBit(mask, c.number) ? '\1' : '\0');
            continue;
        }
        if (!held || !MaskBit(mask, c.number))
            continue;
        if (c.fixed) {
            cell.null = false;
            if (2 + c.fixedOffset + c.size > fixedEnd)
                r.Fail(QStringLiteral("a row's fixed column '%1' runs past its fixed part").arg(c.name));
            cell.bytes = r.Mid(2 + c.fixedOffset, c.size);
        } else if (c.varIndex + 1 < offsets.size()) {
            // A set bit whose variable index lies beyond the row's offsets does not get here, and
            // the cell stays null. Equal offsets with a set bit give an empty value, which is not
            // null.
            cell.null = false;
            cell.bytes = r.Mid(offsets.at(c.varIndex), offsets.at(c.varIndex + 1) - offsets.at(c.varIndex));
        }
    }
    return out;
}

// Builds the row front to back: count, fixed part, variable bytes, slack, offsets, mask. Cells
// must stand in the order of the definition's columns, as NewRow and Split leave them.
QByteArray JetRowCodec::Join(const JetRow &joined) const
{
    const QVector<JetCell> &cells = joined.cells;
    Q_ASSERT(cells.size() == m_def.columns.size());
    int count = joined.columnCount;
    for (int i = 0; i < cells.size(); ++i) {
        const JetColumnDef &c = m_def.columns.at(i);
        // For a boolean only true counts as set. A false one beyond the row's count needs no bit,
        // so it does not make the row grow to the full column count.
        const bool set = c.Boolean() ? (!cells.at(i).bytes.isEmpty() && cells.at(i).bytes.at(0) != 0) : !cells.at(i).null;
        if (set && c.number >= count)
            count = m_def.maxColumns; // a row from before the column was added
    }
    QByteArray mask((count + 7) / 8, '\0');
    QByteArray row(2, '\0');
    JetPut16(row, 0, quint16(count));
    row += joined.fixedPart;
    // Pads a short fixed part with zeros, so that each replace below overwrites bytes already
    // there and cannot lengthen the row.
    if (row.size() < 2 + m_fixedEnd)
        row.append(QByteArray(2 + m_fixedEnd - row.size(), '\0'));
    // Variable bytes must follow the order of varIndex, not of the cells. An index that no column
    // uses any more stays nullptr and is written as an empty stretch.
    QVector<const JetCell *> byVarIndex(m_varCount, nullptr);
    for (int i = 0; i < cells.size(); ++i) {
        const JetColumnDef &c = m_def.columns.at(i);
        const JetCell &cell = cells.at(i);
        if (c.Boolean()) {
            if (!cell.bytes.isEmpty() && cell.bytes.at(0) != 0)
                mask[c.number / 8] = char(quint8(mask.at(c.number / 8)) | 1u << (c.number % 8));
            continue;
        }
        if (cell.null)
            continue;
        mask[c.number / 8] = char(quint8(mask.at(c.number / 8)) | 1u << (c.number % 8));
        if (c.fixed) {
            // A different length would make the replace shift every byte after it, and the fixed
            // offsets with them.
            Q_ASSERT(cell.bytes.size() == c.size);
            row.replace(2 + c.fixedOffset, c.size, cell.bytes);
        } else {
            byVarIndex[c.varIndex] = &cell;
        }
    }
    // With no variable columns the row has neither offsets nor a count of them; Split makes the
    // same test on varColumns.
    if (m_def.varColumns == 0)
        return row + mask;
    QVector<quint16> offsets;
    for (const JetCell *cell : byVarIndex) {
        // A null column still records an offset, the same as the next one's. With 12 bytes before
        // them, columns of 3 bytes, null and 5 bytes give 12, 15, 15 and the end 20.
        offsets << quint16(row.size());
        if (cell)
            row += cell->bytes;
    }
    offsets << quint16(row.size()); // the end of the variable part
    // The slack goes in after the end offset is taken, so it belongs to no column and Split finds
    // it again between that end and the table.
    row += joined.slack;
    QByteArray tail(2 * offsets.size() + 2, '\0');
    // Mirrors the reading in Split: offset 0 goes just before the count, and each later one two
    // bytes nearer the row's start.
    for (int i = 0; i < offsets.size(); ++i)
        JetPut16(tail, int(tail.size()) - 4 - 2 * i, offsets.at(i));
    JetPut16(tail, int(tail.size()) - 2, quint16(m_varCount));
    return row + tail + mask;
}

QVariant JetRowCodec::Value(int place, const JetCell &cell) const
{
    const JetColumnDef &c = m_def.columns.at(place);
    Q_ASSERT(!c.LongValue());
    if (c.Boolean())
        return QVariant(!cell.bytes.isEmpty() && cell.bytes.at(0) != 0);
    if (cell.null)
        return QVariant();
    // Types without a fixed size give -1 and skip the length check. The others must match exactly,
    // since the reads below take their bytes straight from the pointer.
    const int need = JetFixedSize(c.type);
    if (need > 0 && cell.bytes.size() != need)
        JetRefuse(QStringLiteral("A value of column '%1' in '%2' is damaged").arg(c.name, m_def.file));
    const char *p = cell.bytes.constData();
    switch (c.type) {
    case TypeByte: return QVariant(qint64(quint8(p[0])));
    case TypeInt: return QVariant(qint64(qFromLittleEndian<qint16>(p)));
    case TypeLongInt: return QVariant(qint64(qFromLittleEndian<qint32>(p)));
    // Money is a whole number of ten-thousandths: 12345 stands for 1.2345.
    case TypeMoney: return QVariant(double(qFromLittleEndian<qint64>(p)) / 10000.0);
    case TypeFloat: return QVariant(double(qFromLittleEndian<float>(p)));
    case TypeDouble: return QVariant(qFromLittleEndian<double>(p));
    case TypeDateTime: return When(qFromLittleEndian<double>(p));
    case TypeText: {
        QString text;
        if (!JetDecodeText(cell.bytes, &text))
            JetRefuse(QStringLiteral("A text of column '%1' in '%2' is damaged").arg(c.name, m_def.file));
        // The provider's reader ends a text at a zero character; the values
        // compared with what it read must end there too.
        const qsizetype zero = text.indexOf(QChar(0));
        return zero < 0 ? text : text.left(zero);
    }
    case TypeBinary: return cell.bytes;
    case TypeRepId: {
        // The first three parts of the id are stored low byte first, the last eight bytes as they
        // stand. Cell writes the same layout.
        const auto *b = reinterpret_cast<const uchar *>(p);
        const QUuid id(qFromLittleEndian<quint32>(b), qFromLittleEndian<quint16>(b + 4),
                       qFromLittleEndian<quint16>(b + 6), b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
        return id.toString(QUuid::WithBraces).toUpper();
    }
    // A numeric comes out as its raw 17 bytes; Cell has no case for it and refuses to write one.
    default: return cell.bytes;
    }
}

QVariant JetRowCodec::When(double days)
{
    // The day is the whole part; the fraction is the time of day, also for
    // days before 30 December 1899 (whose fraction counts forwards).
    if (!std::isfinite(days) || std::fabs(days) > 2958466.0)
        return QVariant();
    // Truncating towards zero keeps the day apart from the time on both sides of zero: -1.25 is
    // day -1 and a quarter of a day, so 29 December 1899 at 06:00.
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
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)), QTimeZone::utc());
}

double JetRowCodec::Days(const QDateTime &when)
{
    const QDateTime utc = when.toUTC();
    const qint64 day = QDate(1899, 12, 30).daysTo(utc.date());
    const double fraction = utc.time().msecsSinceStartOfDay() / 86400000.0;
    // Before day 0 the time is subtracted, so that When reads it back: 29 December 1899 at 06:00
    // becomes -1.25, not -0.75.
    return day < 0 ? double(day) - fraction : double(day) + fraction;
}

JetCell JetRowCodec::Cell(int place, const QVariant &value) const
{
    const JetColumnDef &c = m_def.columns.at(place);
    Q_ASSERT(!c.LongValue());
    JetCell cell;
    // Booleans come before the null test, so a missing value is stored as false and not as null.
    if (c.Boolean()) {
        cell.null = false;
        cell.bytes = QByteArray(1, value.isValid() && value.toBool() ? '\1' : '\0');
        return cell;
    }
    if (!value.isValid() || value.isNull())
        return cell;
    cell.null = false;
    const auto whole = [&](qint64 low, qint64 high) {
        bool ok = false;
        const qint64 v = value.toLongLong(&ok);
        if (!ok || v < low || v > high)
            JetRefuse(QStringLiteral("The value of '%1' must be a whole number from %2 to %3").arg(c.name).arg(low).arg(high));
        return v;
    };
    const auto real = [&] {
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (!ok || !std::isfinite(v))
            JetRefuse(QStringLiteral("The value of '%1' must be a number").arg(c.name));
        return v;
    };
    switch (c.type) {
    case TypeByte: cell.bytes = QByteArray(1, char(whole(0, 255))); break;
    case TypeInt: cell.bytes = Little(qint16(whole(-32768, 32767))); break;
    case TypeLongInt:
        cell.bytes = Little(qint32(whole(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max())));
        break;
    case TypeMoney: {
        const double v = real() * 10000.0;
        // The limit lies just under the largest qint64, about 9.22e18, so the rounding below
        // cannot overflow.
        if (std::fabs(v) >= 9.2e18)
            JetRefuse(QStringLiteral("The value of '%1' is too large for a currency").arg(c.name));
        cell.bytes = Little(qint64(std::llround(v)));
        break;
    }
    case TypeFloat: cell.bytes = Little(float(real())); break;
    case TypeDouble: cell.bytes = Little(real()); break;
    case TypeDateTime: {
        const QDateTime when = value.toDateTime();
        if (!when.isValid())
            JetRefuse(QStringLiteral("The value of '%1' must be a date and time").arg(c.name));
        cell.bytes = Little(Days(when));
        break;
    }
    case TypeText: {
        const QString text = value.toString();
        // The limit is in bytes at two for each UTF-16 unit, even where the text will be stored
        // compressed: a size of 510 takes 255 units.
        if (text.size() * 2 > c.size)
            JetRefuse(QStringLiteral("The text of '%1' is too long: %2 characters, at most %3")
                       .arg(c.name).arg(text.size()).arg(c.size / 2));
        cell.bytes = JetEncodeText(text, c.compressedText);
        break;
    }
    case TypeBinary: {
        const QByteArray bytes = value.toByteArray();
        if (bytes.size() > c.size)
            JetRefuse(QStringLiteral("The value of '%1' is too long: %2 bytes, at most %3")
                       .arg(c.name).arg(bytes.size()).arg(c.size));
        cell.bytes = bytes;
        break;
    }
    case TypeRepId: {
        const QUuid id(value.toString());
        // QUuid gives a null id both for text it cannot parse and for the id of all zeros, so the
        // text itself decides which of the two it was.
        if (id.isNull() && !value.toString().contains(QLatin1String("00000000-0000")))
            JetRefuse(QStringLiteral("The value of '%1' must be a replication id").arg(c.name));
        QByteArray bytes(16, '\0');
        qToLittleEndian(id.data1, bytes.data());
        qToLittleEndian(id.data2, bytes.data() + 4);
        qToLittleEndian(id.data3, bytes.data() + 6);
        for (int i = 0; i < 8; ++i)
            bytes[8 + i] = char(id.data4[i]);
        cell.bytes = bytes;
        break;
    }
    default:
        JetRefuse(QStringLiteral("Column '%1' is of a kind this program does not write").arg(c.name));
    }
    return cell;
}
