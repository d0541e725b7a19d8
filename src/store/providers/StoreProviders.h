#pragma once

// The database formats the store serves, registered with the database layer.

// Registers every provider of the store with the layer, once; later calls do
// nothing. Called before the first connect by the application, the admin
// tool and TADOConnection.
void RegisterStoreProviders();
