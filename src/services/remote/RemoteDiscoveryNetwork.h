#pragma once

#include <QHostAddress>
#include <QStringList>

#include <chrono>
#include <optional>

namespace brimwell {

// Where server discovery looks. The defaults are the real network; tests point
// every field at loopback.
struct RemoteDiscoveryNetwork {
    // Multicast DNS: the group the queries go to, the port they go to, the
    // local port the answers arrive on, and the interfaces (by name) whose
    // group membership is joined; none named means every interface that is up
    // and can multicast. A group address that is not multicast is spoken to
    // as a plain unicast peer (a responder on loopback in tests).
    QHostAddress multicastGroup{QStringLiteral("224.0.0.251")};
    quint16 multicastPort = 5353;
    quint16 multicastListenPort = 5353;
    QStringList multicastInterfaces;

    // Subnet probe: the local IPv4 addresses whose /24 is probed (none given:
    // the machine's own interfaces), the port asked, and each request's limit.
    std::optional<QStringList> localIPv4Addresses;
    quint16 probePort = 5225;
    std::chrono::milliseconds probeTimeout{1800};
};

} // namespace brimwell
