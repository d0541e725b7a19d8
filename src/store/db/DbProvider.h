#pragma once

// One database format plugged into the layer: whether a connect target is
// its own, and how to connect to it. The layer asks the registered
// providers in the order they were registered; the first that claims a
// target connects to it.

#include "DbInterfaces.h"

#include <QByteArray>
#include <QString>
#include <memory>

// What a provider is asked about.
struct DbTarget
{
    DbConnectRequest request;  // after the will-connect notice
    QString filePath;          // the data source's file (absolute), when it names one that exists
    QByteArray head;           // that file's first bytes (up to kHeadBytes); empty when unreadable

    static constexpr int kHeadBytes = 64;
};

struct DbProvider
{
    const char *name = "";
    // Whether the target is this provider's: by the file's first bytes, or by
    // the connection string for a provider without a file. Cheap; never raises.
    bool (*claims)(const DbTarget &target) = nullptr;
    // Checks the login and connects. Raises EOleException.
    std::unique_ptr<IDbConnection> (*connect)(const DbTarget &target) = nullptr;
    // Optional: the provider's library set-up when the layer starts (false
    // when it failed) and its take-down when the layer shuts down.
    bool (*startUp)() = nullptr;
    void (*shutDown)() = nullptr;
};
