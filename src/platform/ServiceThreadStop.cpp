#include "ServiceThreadStop.h"

#include <QStringList>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace brimwell {

namespace {

struct ServiceThreadRegistry {
    // Recursive: a stop may end an object that holds a registration of its own.
    std::recursive_mutex mutex;
    std::uint64_t lastKey = 0;
    std::map<std::uint64_t, std::pair<QString, std::function<void()>>> stops;
};

ServiceThreadRegistry& serviceThreadRegistry()
{
    // Never destroyed: statics that hold a registration go after it otherwise.
    static auto* registry = new ServiceThreadRegistry();
    return *registry;
}

} // namespace

ServiceThreadStop::ServiceThreadStop(QString name, std::function<void()> stopAndJoin)
{
    ServiceThreadRegistry& registry = serviceThreadRegistry();
    const std::lock_guard lock(registry.mutex);
    m_key = ++registry.lastKey;
    registry.stops.emplace(m_key, std::make_pair(std::move(name), std::move(stopAndJoin)));
}

ServiceThreadStop::~ServiceThreadStop()
{
    ServiceThreadRegistry& registry = serviceThreadRegistry();
    const std::lock_guard lock(registry.mutex);
    registry.stops.erase(m_key);
}

QStringList stopServiceThreads()
{
    ServiceThreadRegistry& registry = serviceThreadRegistry();
    // Held throughout: a service that goes away meanwhile (on another thread)
    // waits until its stop, if it had one pending, is over.
    const std::lock_guard lock(registry.mutex);
    std::vector<std::uint64_t> keys;
    for (const auto& entry : registry.stops) {
        keys.push_back(entry.first);
    }
    QStringList stopped;
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        const auto found = registry.stops.find(*key);
        if (found == registry.stops.end()) {
            continue;
        }
        // A copy: the stop may end the service and with it this registration.
        const auto [name, stop] = found->second;
        stop();
        stopped << name;
    }
    return stopped;
}

} // namespace brimwell
