// The files of kept typing: writing one at the session's end, and offering
// them back once the window is shown.

#include "UnwrittenRecord.h"

#include "Unit1.h"

#include "base/Exception.h"
#include "base/PublishedFile.h"
#include "controls/WriteConflictBox.h"
#include "store/ado/ADODB.h"
#include "store/db/DbInterfaces.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The prefix and suffix also form the pattern by which OfferUnwrittenRecords lists the folder, so
// changing either one leaves files already kept unfound.
const QString kFilePrefix = QStringLiteral("unwritten-");
const QString kFileSuffix = QStringLiteral(".json");

// The error number comes as an argument because it is not always errno: KeepUnwrittenRecord passes
// EEXIST itself when the name is already taken.
[[noreturn]] void CannotWrite(const QString &path, int code)
{
    throw EWriteError(QStringLiteral("Cannot write '%1': %2").arg(path, QString::fromLocal8Bit(std::strerror(code))));
}

// Empty when the table has no connection or the connection no database. Writing and reading both
// ask here, so a kept file is matched by the same text it was marked with.
QString BankOf(const TADOTable *table)
{
    const TADOConnection *connection = table->Connection();
    const IDbConnection *db = connection ? connection->DbConnection() : nullptr;
    return db ? db->BankIdentity() : QString();
}

// The record's identity: its first auto-increment field, when it has a number.
const TField *KeyField(const TADOTable *table)
{
    // The first such field in field order wins. On null, KeepUnwrittenRecord writes no record
    // entry.
    for (int i = 0; i < table->FieldCount(); ++i)
        if (table->Fields(i)->DataType() == ftAutoInc)
            return table->Fields(i);
    return nullptr;
}

// Stores a value as text beside a type name, from which ValueFromJson builds the same kind of
// value again. A null gets a type and no value, which keeps it apart from an empty text. The type
// names must match those in ValueFromJson and in files already written.
QJsonObject ValueJson(const QString &name, const QVariant &v)
{
    QJsonObject o{{QStringLiteral("name"), name}};
    if (!v.isValid() || v.isNull()) {
        o[QStringLiteral("type")] = QStringLiteral("null");
        return o;
    }
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        o[QStringLiteral("type")] = QStringLiteral("integer");
        // Kept as text because a JSON number read as a double is exact only up to 2^53:
        // 9007199254740993 would come back as 9007199254740992.
        o[QStringLiteral("value")] = QString::number(v.toLongLong());
        break;
    case QMetaType::Double:
        o[QStringLiteral("type")] = QStringLiteral("real");
        // 17 significant digits bring a double back unchanged: 0.1 is written as
        // 0.10000000000000001 and reads as the same number.
        o[QStringLiteral("value")] = QString::number(v.toDouble(), 'g', 17);
        break;
    case QMetaType::QByteArray:
        o[QStringLiteral("type")] = QStringLiteral("bytes");
        o[QStringLiteral("value")] = QString::fromLatin1(v.toByteArray().toBase64());
        break;
    default:
        // Types without a case of their own come back as text, a bool for example as "true".
        o[QStringLiteral("type")] = QStringLiteral("text");
        o[QStringLiteral("value")] = v.toString();
        break;
    }
    return o;
}

// The inverse of ValueJson. The type "null", and also a missing or unknown type, gives an invalid
// QVariant.
QVariant ValueFromJson(const QJsonObject &o)
{
    const QString type = o.value(QStringLiteral("type")).toString();
    const QString text = o.value(QStringLiteral("value")).toString();
    if (type == u"integer")
        return QVariant(text.toLongLong());
    if (type == u"real")
        return QVariant(text.toDouble());
    if (type == u"bytes")
        return QVariant(QByteArray::fromBase64(text.toLatin1()));
    if (type == u"text")
        return QVariant(text);
    return {};
}

// One kept file, as read.
struct Kept
{
    QString path;
    QString keyField;
    QVariant key; // invalid for a new record
    std::vector<std::pair<QString, QVariant>> values;
};

// The file, when it is one of this bank and table.
bool ReadKept(const QString &path, const QString &bank, const QString &tableName, Kept &out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Reads at most 64 << 20 = 67108864 bytes. Text that is cut off or broken parses to an empty
    // object, whose empty table name does not match a table that has one.
    const QJsonObject o = QJsonDocument::fromJson(file.read(64 << 20)).object();
    if (o.value(QStringLiteral("bank")).toString() != bank || o.value(QStringLiteral("table")).toString() != tableName)
        return false;
    out.path = path;
    // For a new record the entry is absent and the object empty, so the key stays invalid;
    // OfferText and OfferUnwrittenRecords take that as the mark of a new record.
    const QJsonObject key = o.value(QStringLiteral("record")).toObject();
    out.keyField = key.value(QStringLiteral("name")).toString();
    if (!key.isEmpty())
        out.key = ValueFromJson(key);
    for (const QJsonValue &f : o.value(QStringLiteral("fields")).toArray()) {
        const QJsonObject field = f.toObject();
        out.values.emplace_back(field.value(QStringLiteral("name")).toString(), ValueFromJson(field));
    }
    // A file without fields has nothing to offer and counts as not read.
    return !out.values.empty();
}

// found: the record is in the table (and current).
QString OfferText(const Kept &kept, const QString &tableName, bool found)
{
    // There are three openings: no key, key found, and key not found, where %4 adds that the
    // record is gone. The closing question depends on found alone, the same flag by which PutBack
    // chooses between Edit and Append.
    QStringList lines;
    if (!kept.key.isValid())
        lines << QStringLiteral("A new record of \"%1\" has typed values that were not written when the program last ended:").arg(tableName);
    else
        lines << QStringLiteral("The record \"%1\" %2 of \"%3\"%4 has typed values that were not written when the program last ended:")
                     .arg(kept.keyField, kept.key.toString(), tableName,
                          found ? QString() : QStringLiteral(", no longer in the bank,"));
    lines << QString();
    // Name and value go in through one arg call, so a "%2" inside a field's name stays as it is
    // and is not taken for a place to fill.
    for (const auto &[name, value] : kept.values)
        lines << QStringLiteral("\"%1\": %2").arg(name, BoxValueText(value, true));
    lines << QString()
          << (found ? QStringLiteral("Put them back into the record? No deletes them.")
                    : QStringLiteral("Put them into a new record? No deletes them."));
    return lines.join(u'\n');
}

// Yes: the values go into their record (current) as an edit, or into a new record.
void PutBack(TADOTable *table, const Kept &kept, bool found)
{
    // Edit works on the current record, so the caller must have located it just before. Nothing is
    // posted here: the values stay pending, as if typed.
    if (found)
        table->Edit();
    else
        table->Append();
    // The table may have changed since the file was written; names it no longer has and read-only
    // fields are passed over.
    for (const auto &[name, value] : kept.values)
        if (TField *field = table->FindField(name); field && !field->ReadOnly())
            field->SetAsVariant(value);
}

// Waits for the window's first show, then offers the kept files once the
// event loop turns (the window painted first).
class OfferOnShow : public QObject
{
public:
    // As a child of the form's widget, the object goes with the window even if that is never
    // shown.
    explicit OfferOnShow(TForm1 *form)
        : QObject(form->Widget())
        , m_form(form)
    {
        form->Widget()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched == m_form->Widget()) {
            // The filter comes off at the first show, so hiding and showing the window again makes
            // no second offer.
            m_form->Widget()->removeEventFilter(this);
            // With this object as the timer's context, the call is dropped if the window goes
            // before it runs.
            QTimer::singleShot(0, this, [this] {
                try {
                    OfferUnwrittenRecords(m_form->ADOTable1, m_form->Widget());
                } catch (const Exception &e) {
                    m_form->HandleError(e);
                } catch (const std::exception &e) {
                    m_form->HandleError(ToException(e));
                }
                // Stands after the handlers, so that a failed offer ends the object as well.
                deleteLater();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TForm1 *m_form;
};

} // namespace

// The pointer is not kept: the object belongs to the form's widget and deletes itself after the
// offer.
void OfferUnwrittenRecordsWhenShown(TForm1 *form) { new OfferOnShow(form); }

QString UnwrittenRecordsFolder()
{
    // A relative path counts as unset, as the XDG base directory rules ask; it would otherwise
    // depend on the current folder.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/quizbank");
}

// Looks for typed values before touching the disk, so a session without any leaves no folder or
// file behind.
QString KeepUnwrittenRecord(TADOTable *table)
{
    if (!table || !table->Active())
        return QString();
    const auto changed = table->ChangedFields();
    if (changed.empty())
        return QString();
    QJsonObject o;
    o[QStringLiteral("bank")] = BankOf(table);
    o[QStringLiteral("table")] = table->TableName();
    // The key is written only for a record being edited whose number is set. A record being
    // inserted goes without it and is later offered as a new one.
    const TField *key = KeyField(table);
    if (table->State() == dsEdit && key && !key->IsNull())
        o[QStringLiteral("record")] = ValueJson(key->FieldName(), key->AsVariant());
    QJsonArray fields;
    for (const auto &[field, value] : changed)
        fields.append(ValueJson(field->FieldName(), value));
    o[QStringLiteral("fields")] = fields;

    const QString folder = UnwrittenRecordsFolder();
    if (!QDir().mkpath(folder))
        CannotWrite(folder, errno);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    // UTC time down to the millisecond, largest unit first, makes the order of names the order of
    // writing. The process number keeps apart two programs that write in the same millisecond.
    const QString path = QStringLiteral("%1/%2%3-%4%5")
                             .arg(folder, kFilePrefix, QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")))
                             .arg(::getpid())
                             .arg(kFileSuffix);
    PublishedFile file(path, 0600);
    file.File().write(QJsonDocument(o).toJson());
    // A file already under this name is not replaced; the false result is reported as EEXIST.
    if (!file.Publish(PublishedFile::Replace::Never))
        CannotWrite(path, EEXIST);
    return path;
}

void OfferUnwrittenRecords(TADOTable *table, QWidget *parent)
{
    // A table that cannot be modified could not take the values, so nothing is asked and the files
    // stay.
    if (!table || !table->Active() || !table->CanModify())
        return;
    const QDir folder(UnwrittenRecordsFolder());
    // Sorting by name gives the oldest first. The list is taken before the first box opens, so a
    // file written meanwhile waits for the next offer.
    const QStringList names = folder.entryList({kFilePrefix + u'*' + kFileSuffix}, QDir::Files, QDir::Name);
    if (names.isEmpty())
        return;
    const QString bank = BankOf(table);
    for (const QString &name : names) {
        Kept kept;
        if (!ReadKept(folder.filePath(name), bank, table->TableName(), kept))
            continue;
        // The record is made current, so that the window shows it behind the box.
        const bool found = kept.key.isValid() && table->FindField(kept.keyField) && table->Locate(kept.keyField, kept.key);
        QMessageBox box(QMessageBox::Question, QStringLiteral("Unwritten Record"), OfferText(kept, table->TableName(), found),
                        QMessageBox::Yes | QMessageBox::No, parent);
        box.setWindowModality(Qt::ApplicationModal);
        // Typed values may look like HTML; as plain text, "<b>" is shown as typed.
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(QMessageBox::Yes);
        box.exec();
        // Null when the box ended without a button. Neither branch is taken then, and the file
        // stays.
        const QAbstractButton *chosen = box.clickedButton();
        if (chosen == box.button(QMessageBox::Yes)) {
            // The file is removed only after PutBack has returned: an error raised there leaves it
            // for another offer.
            PutBack(table, kept, found);
            QFile::remove(kept.path);
        } else if (chosen == box.button(QMessageBox::No)) {
            QFile::remove(kept.path);
        }
    }
}
