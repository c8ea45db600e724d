#include "services/remote/RemoteServerDiscoveryTarget.h"

#include "platform/Collation.h"

#include <QHashFunctions>
#include <QStringList>

#include <algorithm>

namespace brimwell {

QString RemoteServerDiscoveryTarget::id() const
{
    return address + QLatin1Char(':') + QString::number(port);
}

size_t qHash(const RemoteServerDiscoveryTarget& target, size_t seed) noexcept
{
    return qHashMulti(seed, target.displayName, target.address, target.port, target.platform);
}

QList<RemoteServerDiscoveryTarget> sortedDiscoveryTargets(const QSet<RemoteServerDiscoveryTarget>& targets)
{
    QList<RemoteServerDiscoveryTarget> sorted(targets.cbegin(), targets.cend());
    const LibraryCollator collator;
    std::stable_sort(sorted.begin(), sorted.end(), [&collator](const auto& a, const auto& b) {
        return collator.lessThan(a.displayName, b.displayName);
    });
    return sorted;
}

QString discoveryTargetIDs(const QList<RemoteServerDiscoveryTarget>& targets)
{
    QStringList ids;
    ids.reserve(targets.size());
    for (const RemoteServerDiscoveryTarget& target : targets) {
        ids.push_back(target.id());
    }
    return ids.join(QLatin1Char(','));
}

} // namespace brimwell
