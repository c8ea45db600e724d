/*
 * Finds servers on the local network by asking neighbouring addresses directly over HTTP. The
 * machine's own IPv4 addresses are widened to the other hosts of their /24, each paired with a
 * port, and these candidates are probed concurrently. A probe turns an exception or an unsuitable
 * answer into an empty result, so one silent host doesn't end the scan. The probes of one scan
 * share a transport, which has to outlive them.
 */
#include "services/remote/RemoteSubnetProbe.h"

#include "platform/JsonDecode.h"
#include "services/remote/RemoteHttp.h"
#include "services/remote/RemoteModelRecords.h"
#include "services/remote/RemoteRequests.h"

#include <QNetworkInterface>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace brimwell {

QStringList systemLocalIPv4Addresses()
{
    QSet<QString> seen;
    QStringList addresses;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack)) {
            continue;
        }
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.protocol() != QAbstractSocket::IPv4Protocol) {
                continue;
            }
            const QString text = address.toString();
            // An address reported by two interfaces is kept once; otherwise its whole subnet would
            // be listed twice.
            if (text.startsWith(QLatin1String("169.254.")) || seen.contains(text)) {
                continue;
            }
            seen.insert(text);
            addresses.push_back(text);
        }
    }
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

QList<RemoteProbeCandidate> subnetHosts(const QString& localAddress, int port)
{
    QList<int> numbers;
    for (const QString& part : localAddress.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int number = part.toInt(&ok, 10);
        if (ok) {
            numbers.push_back(number);
        }
    }
    QList<RemoteProbeCandidate> hosts;
    if (numbers.size() != 4) {
        return hosts;
    }
    const QString prefix = QStringLiteral("%1.%2.%3.").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]);
    hosts.reserve(253);
    for (int last = 1; last <= 254; ++last) {
        const QString host = prefix + QString::number(last);
        if (host != localAddress) {
            hosts.push_back({host, port});
        }
    }
    return hosts;
}

QList<RemoteProbeCandidate> subnetProbeCandidates(const QStringList& localAddresses, int port)
{
    QList<RemoteProbeCandidate> candidates;
    for (const QString& address : localAddresses) {
        candidates.append(subnetHosts(address, port));
    }
    return candidates;
}

// The host is taken by value because the coroutine can outlive the caller's string; the transport
// is a reference, so the caller must keep it alive until the task ends.
QCoro::Task<std::optional<RemoteServerDiscoveryTarget>> probeHost(RemoteHttpTransport& transport, QString host,
                                                                 int port, std::chrono::milliseconds timeout)
{
    const QUrl url(QStringLiteral("http://%1:%2/api/config").arg(host).arg(port), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        co_return std::nullopt;
    }
    try {
        // Every host of the subnet may answer; none gets to send more than a
        // configuration record.
        RemoteHttpRequest request(url);
        request.maxBodyBytes = maximumRemoteRecordBytes;
        auto sending = sendRemoteRequest(transport, std::move(request), timeout);
        const RemoteHttpResponse response = co_await std::move(sending);
        if (response.status < 200 || response.status > 299) {
            co_return std::nullopt;
        }
        const RemoteConfigPayload payload = decodeRemoteConfigPayload(response.body);
        // A 2xx status alone proves little, as other web servers may answer this path too; one of
        // the two paths has to be present.
        if (!payload.resolvedLibraryPath && !payload.databasePath) {
            co_return std::nullopt;
        }
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    co_return RemoteServerDiscoveryTarget{QStringLiteral("Brimwell Server"), host, port, QString()};
}

QCoro::Task<QList<RemoteServerDiscoveryTarget>> probeSubnetCandidates(QList<RemoteProbeCandidate> candidates,
                                                                     std::chrono::milliseconds timeout)
{
    if (candidates.isEmpty()) {
        co_return QList<RemoteServerDiscoveryTarget>();
    }
    // A session of its own: nothing stored, nothing shared with the library's.
    RemoteHttpTransport transport;
    std::vector<QCoro::Task<std::optional<RemoteServerDiscoveryTarget>>> probes;
    probes.reserve(candidates.size());
    for (const auto& [host, port] : candidates) {
        // A QCoro task runs from its creation to its first suspension, so this loop starts the
        // requests and the next one collects them. Awaiting here would probe one host after
        // another: 253 silent hosts with a time-out of one second would take over four minutes.
        probes.push_back(probeHost(transport, host, port, timeout));
    }
    QSet<RemoteServerDiscoveryTarget> found;
    for (auto& probe : probes) {
        if (std::optional<RemoteServerDiscoveryTarget> target = co_await std::move(probe)) {
            found.insert(std::move(*target));
        }
    }
    co_return sortedDiscoveryTargets(found);
}

} // namespace brimwell
