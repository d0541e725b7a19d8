#pragma once

// The Access-made Jet files of the shared test data (QB_TESTDATA_DIR/mdb,
// SOURCES.md there says what each holds), and a writable copy of one for
// a test that changes it: the originals are never opened for writing.
//
//   QTemporaryDir dir;
//   const QString path = CopyOfJetSample("testUnicodeCompV2003.mdb", dir.path());

#include <QByteArray>
#include <QString>

namespace qbtest {

QString JetSamplePath(const QString &name);
// A copy of the sample in folder, writable by its owner; its path, or an
// empty string when the copy failed.
QString CopyOfJetSample(const QString &name, const QString &folder);
// The bytes of a file (empty when it cannot be read).
QByteArray FileBytes(const QString &path);

} // namespace qbtest
