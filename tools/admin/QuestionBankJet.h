#pragma once

// An Access (Jet 4) bank as set-picture and import --append write it:
// through the store's own Jet provider, as the editor writes it, each
// question a write of its own (a Jet file has no transaction to hold many).
// A file the provider opens read-only is refused with the provider's reason.

#include "QuestionBank.h"

#include <QString>
#include <memory>

// Whether the file at path carries the Jet or ACE signature.
bool IsJetBankFile(const QString &path);

// The question table of a Jet bank opened for writing. Throws Exception.
class JetBankTable
{
public:
    explicit JetBankTable(const QString &path);
    ~JetBankTable();
    JetBankTable(const JetBankTable &) = delete;
    JetBankTable &operator=(const JetBankTable &) = delete;

    // Sets (an empty content: clears) the picture of question `number`.
    void SetPicture(qint64 number, const QByteArray &content);
    // Adds a question, written at once; its "#" is the table's next.
    void Append(const BankWriter::Row &row);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
