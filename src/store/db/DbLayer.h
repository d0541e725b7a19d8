#pragma once

// The database layer beneath TADOConnection and TADOTable: a connection opened
// from the connection string, serving tables as static client-side snapshots.
// Every failure is raised as EOleException with the layer's error code and
// description (DbError.h).
//
// Database formats plug in as providers (DbProvider.h), each its own library
// that depends only on this layer. The store's providers are registered in
// one place, src/store/providers/StoreProviders.cpp: a new provider is a new
// folder under src/store with its library, plus one registration line there
//     DbRegisterProvider(PgDbProvider());
// (and its library linked beside it in that folder's CMakeLists.txt).

#include "ConnectionString.h"
#include "DbError.h"
#include "DbInterfaces.h"
#include "DbProvider.h"

#include <functional>
#include <memory>

// Adds a provider to the table the layer asks; a provider of the same name
// is registered only once. A provider registered while the layer runs is
// started at once.
void DbRegisterProvider(const DbProvider &provider);

// Starts the layer: each registered provider's set-up. Returns false when one
// failed (the layer still serves the others). DbShutDown takes down those
// that started, the last started first; both may be called more than once.
bool DbStartUp();
void DbShutDown();

// The will-connect notice: may change the user name and password, or return
// false to cancel the connect.
using WillConnectHandler = std::function<bool(QString &userName, QString &password)>;

// Opens a connection: sends the will-connect notice before it touches the
// database, then lets the first provider that claims the target check the
// login and connect. Throws EOleException.
std::unique_ptr<IDbConnection> DbConnect(const DbConnectRequest &request, const WillConnectHandler &willConnect);
