#pragma once

// IMS QTI 2.1 content packages (zip): one assessmentItem a question, a
// single-cardinality response with a choiceInteraction of four choices, the
// picture as images/q<number>.png, and imsmanifest.xml listing every item
// and file.

#include "Question.h"

#include <memory>

// Writes the package to `zipPath` when finished; the items wait in a
// temporary folder until then, so memory stays bounded.
std::unique_ptr<QuestionWriter> MakeQtiWriter(const QString &zipPath);
// Reads the items the manifest lists. A package that is not a complete
// zip, a missing or malformed manifest or item, or an entry larger than
// `maxEntryBytes` is an error.
void ReadQti(const QString &zipPath, const ImportHandler &handler, qint64 maxEntryBytes = qint64(64) << 20);
