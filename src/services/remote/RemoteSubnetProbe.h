#pragma once

#include "services/remote/RemoteServerDiscoveryTarget.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <utility>

namespace brimwell {

class RemoteHttpTransport;

using RemoteProbeCandidate = std::pair<QString, int>;

// The IPv4 addresses of this machine's interfaces that are up and not
// loopback, link-local ones left out, without duplicates, sorted as text.
QStringList systemLocalIPv4Addresses();

// The other hosts .1 to .254 of the address's /24, each with the port; an
// address without four numeric parts gives none.
QList<RemoteProbeCandidate> subnetHosts(const QString& localAddress, int port);

// The hosts of every address, one list after the other.
QList<RemoteProbeCandidate> subnetProbeCandidates(const QStringList& localAddresses, int port);

// Asks one host for the server configuration without a token; a host that
// answers 2xx with a configuration naming a library or database path is a
// server named "Brimwell Server". Never fails.
QCoro::Task<std::optional<RemoteServerDiscoveryTarget>> probeHost(RemoteHttpTransport& transport, QString host,
                                                                 int port, std::chrono::milliseconds timeout);

// Probes every candidate at once on a network session of its own and gives
// the servers found, sorted by display name.
QCoro::Task<QList<RemoteServerDiscoveryTarget>> probeSubnetCandidates(QList<RemoteProbeCandidate> candidates,
                                                                     std::chrono::milliseconds timeout);

} // namespace brimwell
