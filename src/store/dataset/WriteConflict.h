#pragma once

// EWriteConflict: a post refused because the record in the database is no
// longer what was read (another program changed or deleted it meanwhile).
// Its message is the provider's, unchanged; it carries what the database
// holds now of every field the other program changed, beside the value the
// record being posted has for it, so that the window can let the user
// decide: TDataSet::ResyncRecord takes the values it found as the record's
// stored ones (a later post writes over them), TDataSet::RefreshRecord
// whatever the database holds by then.

#include "base/Exception.h"

#include <QString>
#include <QVariant>
#include <QVector>
#include <vector>

class TDataSet;

class EWriteConflict : public EDatabaseError
{
public:
    // A field whose value in the database differs from the one read.
    struct Change
    {
        QString fieldName;
        QVariant theirs; // what the database holds now
        QVariant mine;   // what the posted record holds (typed, or as read)
    };

    // dataSet: the data set whose post was refused; row: the record as the
    // database holds it now, in the data set's provider's terms (for
    // TDataSet::ResyncRecord), empty when the database no longer holds it.
    EWriteConflict(const QString &message, TDataSet *dataSet, QVector<QVariant> row, std::vector<Change> changes);

    const char *ClassName() const override { return "EWriteConflict"; }
    [[noreturn]] void Raise() const override { throw *this; }
    Exception *Clone() const override { return new EWriteConflict(*this); }

    TDataSet *DataSet() const { return m_dataSet; }
    bool Deleted() const { return m_row.isEmpty(); }
    const QVector<QVariant> &Row() const { return m_row; }
    const std::vector<Change> &Changes() const { return m_changes; }

private:
    TDataSet *m_dataSet;
    QVector<QVariant> m_row;
    std::vector<Change> m_changes;
};
