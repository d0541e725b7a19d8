#pragma once

// The question table of a bank as the window wires it, for the benchmarks:
// a connection (no login prompt), the table and a data source, connected
// but not opened. The data source is a file path, or a server bank's link
// file (the server login then comes from PGUSER and PGPASSWORD).

#include "base/Component.h"

#include <QString>

#include "store/dataset/DB.h"

#include <chrono>

class TADOConnection;
class TADOTable;
class TDataSource;

struct BenchStore
{
    explicit BenchStore(const QString &dataSource);

    TComponent root{nullptr};
    TADOConnection *connection;
    TADOTable *table;
    TDataSource *source;
};

// Option А as a text editor bound to it shows it, and when it last changed.
struct BenchShownA
{
    explicit BenchShownA(TDataSource *source);
    ~BenchShownA();
    BenchShownA(const BenchShownA &) = delete;
    BenchShownA &operator=(const BenchShownA &) = delete;

    TFieldDataLink link;
    QString shown;
    std::chrono::steady_clock::time_point at;
};
