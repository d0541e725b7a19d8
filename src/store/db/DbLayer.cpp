// The database layer's entry: the provider table, start-up and shut-down,
// and the connect that hands the target to the provider claiming it.

#include "DbLayer.h"

#include "base/Secret.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

struct Registered
{
    DbProvider provider;
    bool started = false;
};

struct Layer
{
    std::mutex lock;
    std::vector<Registered> providers;
    bool running = false;
};

Layer &TheLayer()
{
    static Layer layer;
    return layer;
}

bool Start(Registered &r)
{
    if (r.started)
        return true;
    r.started = !r.provider.startUp || r.provider.startUp();
    return r.started;
}

} // namespace

void DbRegisterProvider(const DbProvider &provider)
{
    Q_ASSERT(provider.claims && provider.connect);
    Layer &layer = TheLayer();
    const std::lock_guard guard(layer.lock);
    for (const Registered &r : layer.providers)
        if (std::strcmp(r.provider.name, provider.name) == 0)
            return;
    layer.providers.push_back({provider, false});
    if (layer.running)
        Start(layer.providers.back());
}

bool DbStartUp()
{
    Layer &layer = TheLayer();
    const std::lock_guard guard(layer.lock);
    layer.running = true;
    bool ok = true;
    for (Registered &r : layer.providers)
        ok = Start(r) && ok;
    return ok;
}

void DbShutDown()
{
    Layer &layer = TheLayer();
    const std::lock_guard guard(layer.lock);
    layer.running = false;
    for (auto it = layer.providers.rbegin(); it != layer.providers.rend(); ++it) {
        if (it->started && it->provider.shutDown)
            it->provider.shutDown();
        it->started = false;
    }
}

std::unique_ptr<IDbConnection> DbConnect(const DbConnectRequest &request, const WillConnectHandler &willConnect)
{
    DbTarget target;
    target.request = request;
    // The password is wiped when the connect is over, whatever its end.
    const TextWiper wipePassword(target.request.password);
    // The will-connect notice comes before anything touches the database.
    if (willConnect && !willConnect(target.request.userName, target.request.password))
        DbRaise(DbError::Cancelled, QStringLiteral("Operation cancelled"));

    const QString path = DbFileFromConnectionString(target.request.connectionString);
    const QFileInfo info(path);
    QString openError;
    if (!path.isEmpty() && info.isFile()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            target.filePath = info.absoluteFilePath();
            target.head = file.read(DbTarget::kHeadBytes);
        } else {
            openError = file.errorString();
        }
    }

    std::vector<DbProvider> providers;
    {
        Layer &layer = TheLayer();
        const std::lock_guard guard(layer.lock);
        for (const Registered &r : layer.providers)
            providers.push_back(r.provider);
    }
    for (const DbProvider &provider : providers) {
        if (!provider.claims(target))
            continue;
        try {
            return provider.connect(target);
        } catch (const EOleException &e) {
            // Every provider's failure reads the same way.
            DbRaise(e.ErrorCode(), e.Message());
        }
    }

    if (path.isEmpty())
        DbRaise(DbError::Fail, QStringLiteral("The connection string names no data source"));
    if (!info.exists())
        DbRaise(DbError::Fail, QStringLiteral("Could not find file '%1'").arg(QDir::toNativeSeparators(info.absoluteFilePath())));
    if (!openError.isEmpty())
        DbRaise(DbError::Fail, QStringLiteral("Cannot open the file '%1': %2").arg(info.absoluteFilePath(), openError));
    DbRaise(DbError::Fail, QStringLiteral("Unrecognized database format '%1'").arg(info.absoluteFilePath()));
}
