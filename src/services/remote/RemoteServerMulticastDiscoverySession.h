#pragma once

#include "services/remote/RemoteDiscoveryNetwork.h"
#include "services/remote/RemoteServerDiscoveryTarget.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <chrono>

namespace brimwell {

// One multicast DNS query for the server's service type: every answer that
// arrives until the time-out is parsed on its own, and a server counts when
// one message carries its PTR, SRV, TXT and A records. Never fails: a socket
// that cannot be opened finds nothing.
class RemoteServerMulticastDiscoverySession {
public:
    RemoteServerMulticastDiscoverySession(std::chrono::milliseconds timeout, RemoteDiscoveryNetwork network);

    // The targets found, sorted by display name. Call once.
    QCoro::Task<QList<RemoteServerDiscoveryTarget>> discover();

private:
    std::chrono::milliseconds m_timeout;
    RemoteDiscoveryNetwork m_network;
};

// DNS service discovery of the server's service type over multicast DNS:
// browses for instances, asks for each one's SRV and TXT records, and gathers
// what arrives in every message until the time-out. A server counts when its
// instance has an SRV and a TXT record that announces a server; its address
// is the host name the SRV names.
class RemoteServerDiscoverySession {
public:
    RemoteServerDiscoverySession(std::chrono::milliseconds timeout, RemoteDiscoveryNetwork network);

    QCoro::Task<QList<RemoteServerDiscoveryTarget>> discover();

private:
    std::chrono::milliseconds m_timeout;
    RemoteDiscoveryNetwork m_network;
};

} // namespace brimwell
