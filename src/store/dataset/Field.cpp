// TField: one column of a data set, read and written through its data set's
// current record.

#include "DB.h"
#include "DataSetPrivate.h"

#include "base/Exception.h"

#include <QLocale>
#include <limits>

// Describes one column and converts between callers' types and the stored form. A field holds no
// value itself: reads and writes go through the data set's private state, which keeps the pending
// record. SetAsVariant and SetAsBytes store a value directly when it already suits the field's
// type and otherwise hand its text to SetAsString, which parses and checks it. Whole numbers and
// booleans are stored as qint64, floating kinds as double, and empty input as an invalid QVariant,
// meaning null. The value getters tolerate a missing data set, but the setters require one.
struct TField::Private
{
    TDataSet *dataSet = nullptr;
    QString fieldName;
    TFieldType type = ftUnknown;
    int size = 0;
    bool readOnly = false;
    int fieldNo = 0;
    int index = -1;
};

TField::TField(TDataSet *dataSet, const QString &fieldName, TFieldType type, int size, bool readOnly, int fieldNo)
    : d(std::make_unique<Private>())
{
    d->dataSet = dataSet;
    d->fieldName = fieldName;
    d->type = type;
    d->size = size;
    d->readOnly = readOnly;
    d->fieldNo = fieldNo;
}

TField::~TField() = default;

TDataSet *TField::DataSet() const { return d->dataSet; }
const QString &TField::FieldName() const { return d->fieldName; }
const QString &TField::DisplayName() const { return d->fieldName; }
TFieldType TField::DataType() const { return d->type; }
int TField::Size() const { return d->size; }
int TField::FieldNo() const { return d->fieldNo; }
int TField::Index() const { return d->index; }
bool TField::ReadOnly() const { return d->readOnly; }
void TField::SetReadOnly(bool readOnly) { d->readOnly = readOnly; }

bool TField::CanModify() const
{
    // Needs the agreement of both the column and the data set; a field without a data set can't be
    // modified.
    return !d->readOnly && d->dataSet && d->dataSet->CanModify();
}

TAlignment TField::Alignment() const { return IsNumeric() ? taRightJustify : taLeftJustify; }

bool TField::IsBlob() const
{
    // Memos count as blobs here, so code that wants raw bytes only also tests IsMemo().
    switch (d->type) {
    case ftMemo:
    case ftWideMemo:
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary:
        return true;
    default:
        return false;
    }
}

bool TField::IsMemo() const { return d->type == ftMemo || d->type == ftWideMemo; }

bool TField::IsNumeric() const
{
    switch (d->type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        return true;
    default:
        return false;
    }
}

namespace {

bool IsIntegerKind(TFieldType t)
{
    return t == ftSmallint || t == ftInteger || t == ftWord || t == ftAutoInc || t == ftLargeint;
}

bool IsFloatKind(TFieldType t) { return t == ftFloat || t == ftCurrency || t == ftBCD; }

bool IsSizedTextKind(TFieldType t) { return t == ftString || t == ftFixedChar || t == ftWideString; }

// The text cut to at most size characters, never inside a surrogate pair.
QString CutToSize(const QString &text, qsizetype size)
{
    if (text.size() <= size)
        return text;
    // Lengths are UTF-16 units. With size 3 and "ab" followed by a surrogate pair, the cut would
    // fall between the halves, so n drops to 2 and "ab" is left. text.at(n) is in range because
    // the text is longer than size.
    qsizetype n = size;
    if (n > 0 && text.at(n - 1).isHighSurrogate() && text.at(n).isLowSurrogate())
        --n;
    return text.left(n);
}

QString FloatText(double v)
{
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 becomes "0.3". Trailing
    // zeros are dropped, so 2.0 becomes "2", which an integer field can parse.
    QString s = QString::number(v, 'g', 15);
    return s;
}

} // namespace

bool TField::IsValidChar(QChar ch) const
{
    // Judges single characters only. "1-2" passes here and is refused later, when SetAsString
    // parses the whole text.
    if (IsIntegerKind(d->type))
        return ch.isDigit() || ch == u'+' || ch == u'-';
    if (IsFloatKind(d->type))
        return ch.isDigit() || ch == u'+' || ch == u'-' || ch == u'.' || ch == u'e' || ch == u'E';
    return true;
}

bool TField::IsNull() const
{
    return d->dataSet ? d->dataSet->d->FieldIsNull(this) : true;
}

QVariant TField::AsVariant() const
{
    return d->dataSet ? d->dataSet->d->FieldValue(this) : QVariant();
}

QString TField::AsString() const
{
    const QVariant v = AsVariant();
    return TDataSet::Private::ValueText(this, v);
}

qint64 TField::AsInteger() const
{
    const QVariant v = AsVariant();
    // Null reads as 0, so callers that must tell the two apart need IsNull().
    if (!v.isValid())
        return 0;
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool:
        return v.toLongLong();
    case QMetaType::Double:
        // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
        return qint64(v.toDouble());
    // Text is parsed as a whole number after trimming; anything else, including blank text,
    // throws.
    default: {
        bool ok = false;
        const QString s = v.toString().trimmed();
        const qint64 n = s.toLongLong(&ok);
        if (!ok)
            throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(s));
        return n;
    }
    }
}

QByteArray TField::AsBytes() const
{
    const QVariant v = AsVariant();
    if (!v.isValid())
        return {};
    // Byte data is returned untouched, while other kinds yield the UTF-8 form of their text.
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    return TDataSet::Private::ValueText(this, v).toUtf8();
}

QString TField::DisplayText() const
{
    // Blob kinds show a label that depends only on whether the value is null, so the content
    // itself isn't requested.
    if (IsBlob())
        return TDataSet::Private::BlobKindText(this, IsNull());
    return AsString();
}

QString TField::Text() const
{
    if (IsBlob())
        return TDataSet::Private::BlobKindText(this, IsNull());
    return AsString();
}

void TField::SetAsString(const QString &value)
{
    const TFieldType t = d->type;
    QVariant v;
    if (IsSizedTextKind(t) || IsMemo() || t == ftDate || t == ftTime || t == ftDateTime || t == ftGuid) {
        QString s = value;
        // A stored text longer than the declared size sets the limit, so editing it doesn't
        // shorten it to the size. With size 10 and 14 characters stored, a 12-character text is
        // kept whole and a 20-character one is cut to 14. A new record has a stored length of 0,
        // so size applies; a size of 0 means no cut.
        if (IsSizedTextKind(t) && d->size > 0)
            s = CutToSize(s, std::max<qsizetype>(d->size, d->dataSet->d->StoredTextLength(this)));
        // Empty text leaves v invalid, so it is stored as null.
        if (!s.isEmpty())
            v = s;
    } else if (IsIntegerKind(t)) {
        const QString s = value.trimmed();
        if (!s.isEmpty()) {
            bool ok = false;
            const qint64 n = s.toLongLong(&ok);
            if (!ok)
                throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(value));
            // Starts with the full 64-bit range, which stays in force for ftLargeint; the narrower
            // kinds replace it below. Text beyond 64 bits has already failed in toLongLong.
            qint64 lo = std::numeric_limits<qint64>::min(), hi = std::numeric_limits<qint64>::max();
            if (t == ftSmallint) {
                lo = -32768;
                hi = 32767;
            } else if (t == ftWord) {
                lo = 0;
                hi = 65535;
            } else if (t == ftInteger || t == ftAutoInc) {
                lo = std::numeric_limits<qint32>::min();
                hi = std::numeric_limits<qint32>::max();
            }
            // The bounds are inclusive: an ftWord field takes 65535 and refuses 65536.
            if (n < lo || n > hi)
                throw Exception(QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is %3 to %4")
                                    .arg(n)
                                    .arg(d->fieldName)
                                    .arg(lo)
                                    .arg(hi));
            v = n;
        }
    } else if (IsFloatKind(t)) {
        const QString s = value.trimmed();
        if (!s.isEmpty()) {
            bool ok = false;
            const double x = s.toDouble(&ok);
            if (!ok)
                throw Exception(QStringLiteral("'%1' is not a valid floating point value").arg(value));
            v = x;
        }
    } else if (t == ftBoolean) {
        // Blank text means null; the accepted words become 1 or 0, the same form SetAsVariant
        // stores for a bool.
        const QString s = value.trimmed();
        if (!s.isEmpty()) {
            if (s.compare(u"true", Qt::CaseInsensitive) == 0 || s.compare(u"t", Qt::CaseInsensitive) == 0
                || s.compare(u"yes", Qt::CaseInsensitive) == 0 || s == u"1")
                v = qint64(1);
            else if (s.compare(u"false", Qt::CaseInsensitive) == 0 || s.compare(u"f", Qt::CaseInsensitive) == 0
                     || s.compare(u"no", Qt::CaseInsensitive) == 0 || s == u"0")
                v = qint64(0);
            else
                throw Exception(QStringLiteral("'%1' is not a valid boolean value").arg(value));
        }
    } else {
        // Byte data written as text.
        const QByteArray bytes = value.toUtf8();
        if (!bytes.isEmpty())
            v = bytes;
    }
    // The only store in this method, placed after all parsing, so refused text leaves the pending
    // record as it was.
    d->dataSet->d->SetFieldValue(this, v);
}

void TField::SetAsVariant(const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        Clear();
        return;
    }
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        // Only binary blobs take the bytes as they are; memos and the other kinds get them decoded
        // as UTF-8 text.
        if (IsBlob() && !IsMemo()) {
            SetAsBytes(value.toByteArray());
            return;
        }
        SetAsString(QString::fromUtf8(value.toByteArray()));
        return;
    case QMetaType::Double:
        if (IsFloatKind(d->type)) {
            d->dataSet->d->SetFieldValue(this, value.toDouble());
            return;
        }
        // Goes through text so that the target's own rules apply: for an integer field 2.0 arrives
        // as "2" and passes, while 2.5 is refused.
        SetAsString(FloatText(value.toDouble()));
        return;
    case QMetaType::Bool:
        if (d->type == ftBoolean) {
            d->dataSet->d->SetFieldValue(this, qint64(value.toBool() ? 1 : 0));
            return;
        }
        // Written as a digit because QVariant's own text would be "true" or "false", which a
        // numeric field can't parse.
        SetAsString(value.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
        return;
    default:
        SetAsString(value.toString());
        return;
    }
}

void TField::SetAsBytes(const QByteArray &value)
{
    if (IsBlob() && !IsMemo()) {
        // Empty bytes are stored as null, matching how SetAsString treats empty text.
        d->dataSet->d->SetFieldValue(this, value.isEmpty() ? QVariant() : QVariant(value));
        return;
    }
    SetAsString(QString::fromUtf8(value));
}

void TField::SetText(const QString &text) { SetAsString(text); }

void TField::Clear() { d->dataSet->d->SetFieldValue(this, QVariant()); }

// Defined here because TField::Private is a complete type only in this file. The index selects the
// field's slot in the data set's pending and assigned arrays.
void TDataSet::Private::SetFieldIndex(TField *field, int index) { field->d->index = index; }
