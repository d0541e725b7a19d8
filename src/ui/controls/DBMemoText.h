#pragma once

// The text editor's text between its field's stored form and its document.
// The field stores a line break as CR LF; the document keeps each line as a
// block (a soft line break as a line separator). A lone CR or LF in the
// field is a line break too. Pure: no widget, no field.

#include <QString>

// Whether ch breaks a line in the document's raw text.
bool IsDocumentBreak(QChar ch);

// The stored text as the document takes it: every CR LF, lone CR or lone LF
// becomes one '\n'. A text without a CR is returned as it is, not copied.
QString StoredToEditor(const QString &stored);

// The document's raw text as the field stores it: every line break CR LF.
QString EditorToStored(const QString &raw);

// The length of a raw text in its stored form: every line break counts twice.
qsizetype StoredLength(const QString &raw);

// The longest start of raw whose stored form takes at most room characters;
// neither a line break nor a surrogate pair is split.
QString FitToRoom(const QString &raw, qsizetype room);
