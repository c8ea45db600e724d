/*
 * Gives discovered servers an identity, a hash and a fixed order. Sets drop equal targets through
 * the hash and operator==; the sort then turns a set, whose iteration order is arbitrary, into a
 * list that comes out the same each time. The joined ids follow the order of the list they are
 * given.
 */
#include "services/remote/RemoteServerDiscoveryTarget.h"

#include "platform/Collation.h"

#include <QHashFunctions>
#include <QHostAddress>
#include <QStringList>

#include <algorithm>

namespace brimwell {

QString RemoteServerDiscoveryTarget::id() const
{
    return address + QLatin1Char(':') + QString::number(port);
}

// Covers the same four fields as the defaulted operator==, so a field added to the struct belongs
// here too.
size_t qHash(const RemoteServerDiscoveryTarget& target, size_t seed) noexcept
{
    return qHashMulti(seed, target.displayName, target.address, target.port, target.platform);
}

namespace {

// Where an address stands among targets of one name: IPv4 addresses first,
// then IPv6 ones, then host names; the key orders within each kind.
struct AddressOrder {
    int kind = 2;
    quint32 ipv4 = 0;
    QString text;
};

AddressOrder addressOrder(const QString& address)
{
    QString bare = address;
    // QHostAddress parses IPv6 without brackets, so "[fd00::5]" is tried as "fd00::5".
    if (bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']'))) {
        bare = bare.mid(1, bare.size() - 2);
    }
    const QHostAddress host(bare);
    if (host.protocol() == QAbstractSocket::IPv4Protocol) {
        return {0, host.toIPv4Address(), address};
    }
    if (host.protocol() == QAbstractSocket::IPv6Protocol) {
        // The parsed form makes two spellings of one IPv6 address equal here; the raw address
        // settles them later.
        return {1, 0, host.toString()};
    }
    return {2, 0, address.toLower()};
}

} // namespace

QList<RemoteServerDiscoveryTarget> sortedDiscoveryTargets(const QSet<RemoteServerDiscoveryTarget>& targets)
{
    QList<RemoteServerDiscoveryTarget> sorted(targets.cbegin(), targets.cend());
    const LibraryCollator collator;
    // Each step decides only when its values differ, and the chain ends with all four fields
    // compared, so two different targets never tie.
    std::sort(sorted.begin(), sorted.end(), [&collator](const auto& a, const auto& b) {
        const int names = collator.compare(a.displayName, b.displayName);
        if (names != 0) {
            return names < 0;
        }
        // Equal names: the first one is the one discovery adopts, so it
        // should be the one most likely to connect, and the same each time.
        const AddressOrder left = addressOrder(a.address);
        const AddressOrder right = addressOrder(b.address);
        if (left.kind != right.kind) {
            return left.kind < right.kind;
        }
        if (left.ipv4 != right.ipv4) {
            return left.ipv4 < right.ipv4;
        }
        if (const int texts = left.text.compare(right.text); texts != 0) {
            return texts < 0;
        }
        if (a.port != b.port) {
            return a.port < b.port;
        }
        if (const int addresses = a.address.compare(b.address); addresses != 0) {
            return addresses < 0;
        }
        // Reached when the collator counts two names as equal though their characters may differ;
        // this compares them exactly.
        if (const int names2 = a.displayName.compare(b.displayName); names2 != 0) {
            return names2 < 0;
        }
        return a.platform < b.platform;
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
