#pragma once

// What other Jet readers read of a file, for tests of what our writer wrote.
// Link qb_jet_peers; include this header. Every helper returns what it read
// with an error text that is empty when the read worked: check it first.
//
//   #include "JetPeers.h"
//   using namespace qbtest;
//
//   // Rows as mdbtools (mdb-export) and mdb-reader read them, in the
//   // provider's value forms (PeerTable.h), and the first difference:
//   const PeerTable viaMdbtools = MdbExportTable(path, "Питання");
//   const PeerTable viaMdbReader = MdbReaderTable(path, "Питання");
//   QVERIFY2(viaMdbtools.error.isEmpty(), qPrintable(viaMdbtools.error));
//   QCOMPARE(TableDifference(AsMdbExportReads(viaMdbReader), viaMdbtools), QString());
//
//   // Against the rows the test expects (a PeerTable it built itself, with
//   // columns named as in the file; rows in the file's order):
//   QCOMPARE(TableDifference(expected, viaMdbReader), QString());
//   QCOMPARE(TableDifference(AsMdbExportReads(expected), viaMdbtools), QString());
//
//   // Tables and schema as mdbtools gives them:
//   MdbTables(path);                    // ["Питання"]
//   MdbSchema(path, "Питання");         // "CREATE TABLE [Питання] ( ... );"
//   MdbSchemaColumns(path, "Питання");  // names, types ("Long Integer", "Memo/Hyperlink (255)")
//
//   // Every index of the table as libmdb walks it, and what the walk shows
//   // wrong (MdbIndexWalk.h):
//   QCOMPARE(MdbIndexFaults(WalkIndexesWithLibmdb(path, "Питання")), QStringList());
//
//   // Our own structural check of the whole file (JetStructureCheck.h):
//   // usage maps, free space, row counts, every index against the rows.
//   const QList<JetFault> faults = JetStructureCheck(path);
//   QVERIFY2(faults.isEmpty(), qPrintable(JetFaultsText(faults)));
//
//   // A writable copy of an Access-made sample (JetSamples.h):
//   const QString path = CopyOfJetSample("test2V2000.mdb", dir.path());
//
// After every test that writes, run all of them on the file at once:
// the structural check, libmdb's index walk and the two readers' rows of
// every user table against each other (JetFileProblems.h); then compare
// the rows with what the test expects, through both readers.
//   QCOMPARE(JetFileProblems(path), QStringList());
//
//   // Every table but the edited one as it was, through both readers
//   // (PeerSnapshot.h):
//   const PeerSnapshot before = TakePeerSnapshot(path);
//   ... the edit ...
//   QCOMPARE(PeerSnapshotDifference(before, TakePeerSnapshot(path), {"Питання"}), QString());
//
// What each reader can and cannot show (empty text against null, dates to
// the second or millisecond, reals) is in MdbExportTable.h and
// MdbReaderTable.h.

#include "JetFileProblems.h"
#include "JetSamples.h"
#include "JetStructureCheck.h"
#include "MdbExportTable.h"
#include "MdbIndexWalk.h"
#include "MdbReaderTable.h"
#include "PeerSnapshot.h"
#include "PeerTable.h"
