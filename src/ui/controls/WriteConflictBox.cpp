// The write-conflict box and what each of its choices does to the data set.

#include "WriteConflictBox.h"

#include "base/Component.h"
#include "base/Exception.h"
#include "store/dataset/DB.h"
#include "store/dataset/WriteConflict.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

namespace {

// A value shown in the box is cut to this many characters.
constexpr int kShownCharacters = 200;

} // namespace

QString BoxValueText(const QVariant &value, bool cut)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("(empty)");
    if (value.typeId() == QMetaType::QByteArray)
        return QStringLiteral("(%1 bytes)").arg(value.toByteArray().size());
    QString text = value.toString();
    if (cut && text.size() > kShownCharacters)
        text = text.left(kShownCharacters) + QStringLiteral("...");
    return text;
}

namespace {

// The record the box is about: its auto-increment number when it has one.
QString RecordName(const TDataSet *dataSet)
{
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
        const TField *f = dataSet->Fields(i);
        if (f->DataType() == ftAutoInc && !f->IsNull())
            return QStringLiteral("this record (\"%1\" %2)").arg(f->DisplayName(), f->AsString());
    }
    return QStringLiteral("this record");
}

QString BoxText(const EWriteConflict &conflict)
{
    const QString record = RecordName(conflict.DataSet());
    if (conflict.Deleted())
        return QStringLiteral("Another user deleted %1 after you began editing it.\n\n"
                              "Insert as new writes your values as a new record in its place; "
                              "Copy mine and take theirs puts the values you typed on the clipboard and lets the record go.")
            .arg(record);
    QStringList lines;
    lines << QStringLiteral("Another user changed %1 after you began editing it.").arg(record);
    if (conflict.Changes().empty())
        lines << QString() << QStringLiteral("Every field now holds what you read.");
    for (const EWriteConflict::Change &c : conflict.Changes()) {
        lines << QString() << QStringLiteral("\"%1\"").arg(c.fieldName);
        lines << QStringLiteral("    theirs: %1").arg(BoxValueText(c.theirs, true));
        lines << QStringLiteral("    yours: %1").arg(BoxValueText(c.mine, true));
    }
    lines << QString()
          << QStringLiteral("Save mine writes your values over theirs; "
                            "Copy mine and take theirs puts the values you typed on the clipboard and shows theirs.");
    return lines.join(u'\n');
}

// The record's values, typed or as read, of every field that can be written.
std::vector<std::pair<TField *, QVariant>> WritableValues(const TDataSet *dataSet)
{
    std::vector<std::pair<TField *, QVariant>> out;
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
        TField *f = dataSet->Fields(i);
        if (!f->ReadOnly())
            out.emplace_back(f, f->AsVariant());
    }
    return out;
}

// The deleted record's values go into a new record at its place, written at once.
void InsertAsNew(TDataSet *dataSet)
{
    const std::vector<std::pair<TField *, QVariant>> values = WritableValues(dataSet);
    std::vector<std::pair<QString, QVariant>> byName;
    for (const auto &[field, value] : values)
        byName.emplace_back(field->FieldName(), value);
    const int place = dataSet->RecNo();
    if (dataSet->RefreshRecord()) {
        // It is back in the database: the typed values go over it as usual.
        dataSet->Post();
        return;
    }
    // The record that followed it is current now, or none when it was last.
    if (dataSet->IsEmpty() || dataSet->RecNo() < place)
        dataSet->Append();
    else
        dataSet->Insert();
    for (const auto &[name, value] : byName)
        if (value.isValid())
            dataSet->FieldByName(name)->SetAsVariant(value);
    dataSet->Post();
}

} // namespace

QString TypedValuesText(const EWriteConflict &conflict)
{
    QStringList lines;
    for (const auto &[field, value] : conflict.DataSet()->ChangedFields())
        lines << QStringLiteral("%1: %2").arg(field->DisplayName(), BoxValueText(value, false));
    return lines.join(u'\n');
}

void ResolveWriteConflict(const EWriteConflict &conflict, QWidget *parent)
{
    TDataSet *dataSet = conflict.DataSet();
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Write Conflict"), BoxText(conflict), QMessageBox::NoButton, parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    // One role for all three keeps them in this order on every platform.
    QPushButton *write = box.addButton(conflict.Deleted() ? QStringLiteral("Insert as new") : QStringLiteral("Save mine"),
                                       QMessageBox::ActionRole);
    QPushButton *copy = box.addButton(QStringLiteral("Copy mine and take theirs"), QMessageBox::ActionRole);
    QPushButton *keep = box.addButton(QStringLiteral("Keep editing"), QMessageBox::ActionRole);
    box.setDefaultButton(write);
    box.setEscapeButton(keep);
    box.exec();
    const QAbstractButton *chosen = box.clickedButton();
    if (chosen == write) {
        if (conflict.Deleted()) {
            InsertAsNew(dataSet);
            return;
        }
        // What the box showed becomes what the write checks against; when
        // the database holds something else by now, the write is refused
        // again (and the box comes again).
        dataSet->ResyncRecord(conflict);
        dataSet->Post();
    } else if (chosen == copy) {
        QGuiApplication::clipboard()->setText(TypedValuesText(conflict));
        dataSet->Cancel();
        dataSet->RefreshRecord();
    }
    // Keep editing, or the box went without an answer (the program ends).
}

void InstallWriteConflictBox(TComponent *form, QWidget *window)
{
    form->SetErrorHandler([form, window](const Exception &error, TComponent *sender) {
        (void)sender;
        if (TComponent *owner = form->Owner())
            owner->HandleError(error);
        else
            qWarning().noquote() << error.ClassName() << error.Message();
        const auto *conflict = dynamic_cast<const EWriteConflict *>(&error);
        if (!conflict)
            return;
        try {
            ResolveWriteConflict(*conflict, window);
        } catch (const Exception &again) {
            form->HandleError(again);
        } catch (const std::exception &again) {
            form->HandleError(ToException(again));
        }
    });
}
