#pragma once

#include <QList>
#include <QSet>
#include <QString>

namespace brimwell {

// One library server found on the local network.
struct RemoteServerDiscoveryTarget {
    QString displayName;
    // A host name (service discovery), a dotted IPv4 address or an IPv6
    // address in brackets ("[fd00::5]"), ready to put before ":<port>".
    QString address;
    int port = 0;
    QString platform;

    // "<address>:<port>"
    QString id() const;

    bool operator==(const RemoteServerDiscoveryTarget&) const = default;
};

size_t qHash(const RemoteServerDiscoveryTarget& target, size_t seed = 0) noexcept;

// The targets ordered by display name (the user-facing case-insensitive
// ordering), ascending. Equal names come in a fixed order: IPv4 addresses
// first (numerically), then IPv6 addresses, then host names, then by port.
QList<RemoteServerDiscoveryTarget> sortedDiscoveryTargets(const QSet<RemoteServerDiscoveryTarget>& targets);

// "a:1,b:2": the ids in list order joined by ",".
QString discoveryTargetIDs(const QList<RemoteServerDiscoveryTarget>& targets);

} // namespace brimwell
