// The installed wait indicator.

#include "DbWait.h"

namespace {
DbWaitIndicator &Installed()
{
    static DbWaitIndicator indicator;
    return indicator;
}
} // namespace

void DbInstallWaitIndicator(DbWaitIndicator indicator) { Installed() = std::move(indicator); }

DbWaiting::DbWaiting()
{
    if (Installed())
        Installed()(true);
}

DbWaiting::~DbWaiting()
{
    if (Installed())
        Installed()(false);
}
