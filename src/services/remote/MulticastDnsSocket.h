#pragma once

#include "services/remote/RemoteDiscoveryNetwork.h"

#include <QByteArray>
#include <QObject>
#include <QUdpSocket>

namespace brimwell {

// One UDP socket for multicast DNS: bound to the listen port with address
// reuse (other responders and browsers on this machine share it), member of
// the group on the chosen interfaces, sending to the group. With a group
// address that is not multicast (a responder on loopback) it binds an address
// of the same kind and speaks to that peer directly.
class MulticastDnsSocket : public QObject {
    Q_OBJECT

public:
    explicit MulticastDnsSocket(RemoteDiscoveryNetwork network, QObject* parent = nullptr);

    // False when the socket cannot be bound; nothing is sent then.
    bool open();
    void send(const QByteArray& message);
    void close();

Q_SIGNALS:
    void messageReceived(const QByteArray& message);

private:
    void readPending();

    RemoteDiscoveryNetwork m_network;
    QUdpSocket m_socket;
};

} // namespace brimwell
