/*
 * Finds library servers on the local network by multicast DNS, in two ways that share one frame:
 * open a socket, send the service query, collect messages for the whole timeout, close, and return
 * a sorted list. The first session takes finished targets out of each message by itself. The
 * second merges the records of all messages, asks for the details an instance still lacks, and
 * builds targets only after the wait. Messages are handled while the coroutine is suspended, so
 * the handlers write to its locals by reference.
 */
#include "services/remote/RemoteServerMulticastDiscoverySession.h"

#include "platform/Collation.h"
#include "services/remote/MulticastDnsMessage.h"
#include "services/remote/MulticastDnsSocket.h"

#include <QCoro/QCoroTimer>
#include <QStringList>

namespace brimwell {

namespace {

// The instance's own label: the name before the service type.
QString serviceInstanceLabel(const QString& instance)
{
    // Only the type is cut off, so dots within the label survive: "My.Box" followed by the type
    // gives "My.Box". A name that is nothing but the type, or lacks it, falls through to its first
    // non-empty part.
    const QString suffix = QLatin1Char('.') + QString::fromLatin1(remoteServiceTypeName);
    if (instance.endsWith(suffix, Qt::CaseInsensitive) && instance.size() > suffix.size()) {
        return instance.left(instance.size() - suffix.size());
    }
    const QStringList parts = instance.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? instance : parts.first();
}

// Builds a target from what was gathered about one instance, or nothing when it has no service
// record, no texts or is not a server of this application. Text values are compared without regard
// to case.
std::optional<RemoteServerDiscoveryTarget> makeServiceTarget(const QString& instance,
                                                             const MulticastDnsRecords& records)
{
    const auto service = records.services.constFind(instance);
    if (service == records.services.cend()) {
        return std::nullopt; // never resolved
    }
    const QHash<QString, QString> text = records.texts.value(instance);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const auto role = text.constFind(QStringLiteral("role"));
    if (role == text.cend() || localizedCaseInsensitiveCompare(*role, QStringLiteral("server")) != 0) {
        return std::nullopt;
    }
    // Unlike the role, the app text may be missing; it rules an instance out only when it is there
    // and names something else.
    const auto app = text.constFind(QStringLiteral("app"));
    if (app != text.cend() && localizedCaseInsensitiveCompare(*app, QStringLiteral("Brimwell")) != 0) {
        return std::nullopt;
    }
    const QString serviceName = serviceInstanceLabel(instance);
    // Dots at both ends are stripped for the suffix test and the result. The record's own spelling
    // is still needed below, because the addresses may be filed under either form.
    QString host = service->targetHost;
    while (host.startsWith(QLatin1Char('.'))) {
        host.remove(0, 1);
    }
    while (host.endsWith(QLatin1Char('.'))) {
        host.chop(1);
    }
    // A ".local" name needs an mDNS resolver, which this system may lack;
    // the answers usually carry the host's addresses too, and an address
    // works everywhere.
    if (host.endsWith(QLatin1String(".local"), Qt::CaseInsensitive)) {
        const QString targetHost = service->targetHost;
        // An IPv4 address wins, and IPv6 is looked up only when there is none; in both maps the
        // name as received goes before the stripped one. With no address at all the ".local" name
        // stays.
        QString address = records.addresses.value(targetHost, records.addresses.value(host));
        if (address.isEmpty()) {
            address = records.addresses6.value(targetHost, records.addresses6.value(host));
        }
        if (!address.isEmpty()) {
            host = address;
        }
    }
    const QString name = text.value(QStringLiteral("name"));
    // The instance label stands in for a missing name and for a host that is empty once its dots
    // are gone.
    return RemoteServerDiscoveryTarget{name.isEmpty() ? serviceName : name, host.isEmpty() ? serviceName : host,
                                       service->port, text.value(QStringLiteral("platform"))};
}

} // namespace

RemoteServerMulticastDiscoverySession::RemoteServerMulticastDiscoverySession(std::chrono::milliseconds timeout,
                                                                             RemoteDiscoveryNetwork network)
    : m_timeout(timeout)
    , m_network(std::move(network))
{
}

// Each message is parsed alone, so a server counts only if one message says enough about it.
// Repeated answers fall together in the set.
QCoro::Task<QList<RemoteServerDiscoveryTarget>> RemoteServerMulticastDiscoverySession::discover()
{
    MulticastDnsSocket socket(m_network);
    if (!socket.open()) {
        // A socket that does not open gives the same empty list as a network without servers; no
        // exception tells them apart.
        co_return QList<RemoteServerDiscoveryTarget>();
    }
    QSet<RemoteServerDiscoveryTarget> targets;
    QObject::connect(&socket, &MulticastDnsSocket::messageReceived, &socket,
                     [&targets](const QByteArray& message) { targets.unite(parseMulticastDNSResponse(message)); });
    socket.send(multicastDnsServiceQuery());
    // This is the time in which answers are collected. No answer ends it early, so a call takes
    // the full timeout even when a server replies at once.
    auto listening = QCoro::sleepFor(m_timeout);
    co_await std::move(listening);
    socket.close();
    co_return sortedDiscoveryTargets(targets);
}

RemoteServerDiscoverySession::RemoteServerDiscoverySession(std::chrono::milliseconds timeout,
                                                           RemoteDiscoveryNetwork network)
    : m_timeout(timeout)
    , m_network(std::move(network))
{
}

// Works in two rounds on one socket: the service query brings instance names, and each new name
// may trigger a question for its service and text records. Those answers arrive through the same
// handler.
QCoro::Task<QList<RemoteServerDiscoveryTarget>> RemoteServerDiscoverySession::discover()
{
    MulticastDnsSocket socket(m_network);
    if (!socket.open()) {
        co_return QList<RemoteServerDiscoveryTarget>();
    }
    MulticastDnsRecords records;
    QSet<QString> resolving;
    QObject::connect(&socket, &MulticastDnsSocket::messageReceived, &socket,
                     [&records, &resolving, &socket](const QByteArray& message) {
                         const std::optional<MulticastDnsRecords> found = parseMulticastDnsRecords(message);
                         if (!found) {
                             return;
                         }
                         // Merged before the check below, so details that came in this very
                         // message, or in an earlier one, already count and save a question.
                         records.merge(*found);
                         // Resolve each instance once, as soon as it is reported.
                         QList<std::pair<QString, DnsRecordType>> questions;
                         for (const QString& instance : found->pointers) {
                             if (resolving.contains(instance)) {
                                 continue;
                             }
                             // Marked even when nothing needs asking, so an instance is considered
                             // once in a call however often it is announced.
                             resolving.insert(instance);
                             // If either record is missing, both are asked for.
                             if (!records.services.contains(instance) || !records.texts.contains(instance)) {
                                 questions.push_back({instance, DnsRecordType::srv});
                                 questions.push_back({instance, DnsRecordType::txt});
                             }
                         }
                         if (!questions.isEmpty()) {
                             socket.send(multicastDnsQuery(questions));
                         }
                     });
    socket.send(multicastDnsServiceQuery());
    auto listening = QCoro::sleepFor(m_timeout);
    co_await std::move(listening);
    socket.close();

    // Targets are made only now because the records of an instance may arrive in separate messages
    // and in any order. Instances that are still incomplete are dropped by makeServiceTarget, and
    // those that come out equal become one.
    QSet<RemoteServerDiscoveryTarget> targets;
    for (const QString& instance : std::as_const(records.pointers)) {
        if (std::optional<RemoteServerDiscoveryTarget> target = makeServiceTarget(instance, records)) {
            targets.insert(std::move(*target));
        }
    }
    co_return sortedDiscoveryTargets(targets);
}

} // namespace brimwell
