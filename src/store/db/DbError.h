#pragma once

// The database layer's errors: every failure of the layer and of its
// providers is raised as EOleException with one of these codes and a
// one-line description.

#include "base/Exception.h"

#include <QString>

// Layer error codes.
namespace DbError {
enum : qint32 {
    Fail = qint32(0x80004005),         // unspecified failure
    Cancelled = qint32(0x80040E4E),    // the operation was cancelled
    AuthFailed = qint32(0x80040E4D),   // the login was refused
    RowChanged = qint32(0x80040E38),   // the row is not as it was read
    NoTable = qint32(0x80040E37),      // no such table
    ReadOnly = qint32(0x80040E09),     // the database cannot be written
};
}

// Raises EOleException with the layer's code and description: the
// description less any trailing full stops, spaces and control characters;
// when that leaves nothing, the system's text for the code; when there is
// none either, "OLE error %.8x".
[[noreturn]] void DbRaise(qint32 code, const QString &description);
