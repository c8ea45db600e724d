#pragma once

#include "services/local/LocalConnectorConnection.h"
#include "services/local/LocalConnectorHeadBudget.h"
#include "services/local/LocalConnectorService.h"

#include <QObject>
#include <QStringList>

#include <map>
#include <vector>

class QTcpServer;

namespace brimwell {

// The connector's listening sockets and its open connections. Lives on the
// connector's worker thread; every member function runs there.
class LocalConnectorListener : public QObject {

public:
    // Called on the worker thread with each whole request.
    using RequestSink = LocalConnectorConnection::RequestHandler;

    LocalConnectorListener(LocalConnectorOptions options, QString spoolFolder, RequestSink sink);
    ~LocalConnectorListener() override;

    // Listens on every configured address (one port for all); gives an error
    // text, empty on success. Listening on some addresses is enough; the
    // others are named by unavailableAddresses().
    QString listen();
    // "<address>:<port>: <error>" for each configured address not listened on.
    const QStringList& unavailableAddresses() const { return m_unavailable; }
    bool isListening() const { return !m_servers.empty(); }
    quint16 port() const { return m_port; }
    // Closes the listening sockets and every connection.
    void close();
    // Sends the answer on a connection that is still open.
    void send(quint64 id, QByteArray response);
    qsizetype connectionCount() const { return static_cast<qsizetype>(m_connections.size()); }

private:
    void accept(int descriptor);

    LocalConnectorOptions m_options;
    LocalConnectorHeadBudget m_headBudget; // shared by every connection
    QString m_spoolFolder;
    RequestSink m_sink;
    std::vector<QTcpServer*> m_servers;
    quint16 m_port = 0;
    QStringList m_unavailable;
    quint64 m_nextID = 1;
    std::map<quint64, LocalConnectorConnection*> m_connections; // in order of acceptance
    // Connections over the limit, being answered 503; as many again at most.
    std::map<quint64, LocalConnectorConnection*> m_refused;
};

} // namespace brimwell
