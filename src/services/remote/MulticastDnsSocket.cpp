/*
 * Carries multicast DNS messages over one UDP socket. open() must succeed before answers can
 * arrive; it binds and, for a multicast group, joins it. From then on readyRead drives
 * readPending, which passes each non-empty datagram on as messageReceived without looking inside.
 */
#include "services/remote/MulticastDnsSocket.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>

namespace brimwell {

namespace {

// The largest datagram read; longer ones are dropped.
constexpr qint64 maxMessageSize = 65535;

} // namespace

MulticastDnsSocket::MulticastDnsSocket(RemoteDiscoveryNetwork network, QObject* parent)
    : QObject(parent)
    , m_network(std::move(network))
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &MulticastDnsSocket::readPending);
}

bool MulticastDnsSocket::open()
{
    const QHostAddress& group = m_network.multicastGroup;
    if (group.isNull()) {
        return false;
    }
    if (!group.isMulticast()) {
        // A group address that is not multicast needs no joining. A loopback peer gets the
        // loopback address of its own protocol, as an IPv4 socket could not reach an IPv6 peer.
        const QHostAddress local = group.isLoopback()
                                       ? (group.protocol() == QAbstractSocket::IPv6Protocol
                                              ? QHostAddress(QHostAddress::LocalHostIPv6)
                                              : QHostAddress(QHostAddress::LocalHost))
                                       : QHostAddress(QHostAddress::AnyIPv4);
        return m_socket.bind(local, m_network.multicastListenPort);
    }
    if (!m_socket.bind(QHostAddress::AnyIPv4, m_network.multicastListenPort,
                       QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        return false;
    }
    bool joined = false;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        const bool chosen = m_network.multicastInterfaces.isEmpty()
                                ? (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::CanMulticast))
                                : m_network.multicastInterfaces.contains(interface.name());
        // One successful join is enough, so an interface that refuses does not fail the others.
        if (chosen && m_socket.joinMulticastGroup(group, interface)) {
            joined = true;
        }
    }
    // The system picks the interface here, but not when interfaces were named: the named choice is
    // never widened.
    if (!joined && m_network.multicastInterfaces.isEmpty()) {
        joined = m_socket.joinMulticastGroup(group);
    }
    return joined;
}

void MulticastDnsSocket::send(const QByteArray& message)
{
    // The outcome is not examined: a query that cannot go out finds nothing.
    m_socket.writeDatagram(message, m_network.multicastGroup, m_network.multicastPort);
}

void MulticastDnsSocket::close()
{
    m_socket.close();
}

void MulticastDnsSocket::readPending()
{
    // Drains the queue, since readyRead is not signalled again while datagrams are left unread.
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram(maxMessageSize);
        const QByteArray data = datagram.data();
        if (!data.isEmpty()) {
            Q_EMIT messageReceived(data);
        }
    }
}

} // namespace brimwell
