// The store's provider table: the order here is the order the layer asks
// them in. A new provider: its folder under src/store with its library, that
// library linked in this folder's CMakeLists.txt, and one line below.

#include "StoreProviders.h"

#include "store/db/DbLayer.h"
#include "store/jet/JetProvider.h"
#include "store/pg/PgProvider.h"
#include "store/sqlite/SqliteProvider.h"

#include <mutex>

void RegisterStoreProviders()
{
    static std::once_flag once;
    std::call_once(once, [] {
        DbRegisterProvider(SqliteDbProvider());
        DbRegisterProvider(JetDbProvider());
        DbRegisterProvider(PgDbProvider());
    });
}
