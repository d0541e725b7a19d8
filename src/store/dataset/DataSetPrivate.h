#pragma once

// Internal to the data set library: the private state of TDataSet, shared by
// the data set, its fields and the data source.

#include "DB.h"

#include <QVariant>
#include <vector>

struct TDataSet::Private
{
    TDataSet *q = nullptr;
    TDataSetState state = dsInactive;
    std::vector<std::unique_ptr<TField>> fields;
    std::vector<TDataSource *> sources;

    int cur = -1;         // the current row's place in the snapshot, -1 when none
    int insertPlace = -1; // the new record's place in the view while inserting
    bool bof = true;
    bool eof = true;
    bool modified = false;

    // The pending record: the fields assigned since the edit or insert began,
    // in the order of their first assignment, and their new values.
    std::vector<int> changed;
    std::vector<QVariant> pending; // by field index
    std::vector<char> assigned;    // by field index

    void ClearPending();
    void SetState(TDataSetState newState);

    QVariant FieldValue(const TField *field) const;
    bool FieldIsNull(const TField *field) const;
    void SetFieldValue(TField *field, const QVariant &value);
    // The length of the text the bank stores for the field in the record
    // being edited; 0 for a new record.
    qsizetype StoredTextLength(const TField *field) const;

    // The snapshot row a view row shows, or -1 for the new record.
    int SnapshotRow(int viewRow) const;

    static QString ValueText(const TField *field, const QVariant &value);
    static QString BlobKindText(const TField *field, bool isNull);
    static void SetFieldIndex(TField *field, int index);
};
