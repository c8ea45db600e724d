#include "LocalConnectorListener.h"

#include <QJsonObject>
#include <QTcpServer>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace brimwell {

namespace {

// A server that hands over the accepted descriptor instead of a QTcpSocket:
// the connection works on the descriptor itself.
class DescriptorServer : public QTcpServer {
public:
    DescriptorServer(std::function<void(int)> onAccept, QObject* parent)
        : QTcpServer(parent)
        , m_onAccept(std::move(onAccept))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override { m_onAccept(static_cast<int>(descriptor)); }

private:
    std::function<void(int)> m_onAccept;
};

} // namespace

LocalConnectorListener::LocalConnectorListener(LocalConnectorOptions options, QString spoolFolder, RequestSink sink)
    : m_options(std::move(options))
    , m_headBudget(m_options.headBudget)
    , m_spoolFolder(std::move(spoolFolder))
    , m_sink(std::move(sink))
{
}

LocalConnectorListener::~LocalConnectorListener()
{
    close();
}

QString LocalConnectorListener::listen()
{
    if (isListening()) {
        return {};
    }
    QString firstError;
    quint16 port = m_options.port;
    QList<std::pair<QHostAddress, QString>> failed;
    for (const QHostAddress& address : m_options.addresses) {
        auto* server = new DescriptorServer([this](int descriptor) { accept(descriptor); }, this);
        // QTcpServer allows the local address to be reused (SO_REUSEADDR), so
        // a restart does not wait for old connections in TIME_WAIT.
        if (!server->listen(address, port)) {
            if (firstError.isEmpty()) {
                firstError = server->errorString();
            }
            failed.append({address, server->errorString()});
            delete server;
            continue;
        }
        // With port 0 the first address picks the port and the others share it.
        port = server->serverPort();
        m_servers.push_back(server);
    }
    if (m_servers.empty()) {
        return firstError.isEmpty() ? QStringLiteral("no address to listen on") : firstError;
    }
    m_port = port;
    m_unavailable.clear();
    for (const auto& [address, error] : failed) {
        const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
            ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
            : address.toString();
        m_unavailable.append(QStringLiteral("%1:%2: %3").arg(host).arg(port).arg(error));
    }
    return {};
}

void LocalConnectorListener::close()
{
    for (QTcpServer* server : m_servers) {
        server->close();
        delete server;
    }
    m_servers.clear();
    m_port = 0;
    m_unavailable.clear();
    // Cancelling reports back through the finished handler; take the lists first.
    for (auto* list : {&m_connections, &m_refused}) {
        const auto connections = std::exchange(*list, {});
        for (const auto& [id, connection] : connections) {
            connection->cancel();
            delete connection;
        }
    }
}

void LocalConnectorListener::send(quint64 id, QByteArray response)
{
    const auto found = m_connections.find(id);
    if (found != m_connections.end()) {
        found->second->send(std::move(response));
    }
}

void LocalConnectorListener::accept(int descriptor)
{
    const int maxConnections = std::max(0, m_options.maxConnections);
    const bool full = static_cast<int>(m_connections.size()) >= maxConnections;
    if (full && static_cast<int>(m_refused.size()) >= maxConnections) {
        // Even the answers of refusal are bounded.
        ::close(descriptor);
        return;
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) < 0) {
        ::close(descriptor);
        return;
    }
    const quint64 id = m_nextID++;
    LocalConnectorConnection::Limits limits{m_options.requestLimit, m_options.idleTimeout, m_options.headDeadline,
        m_options.headLimit, m_spoolFolder, m_options.minimumBodyRate, m_options.bodyRateWindow,
        m_options.maximumMultipartParts, &m_headBudget};
    auto* connection = new LocalConnectorConnection(descriptor, id, limits, m_sink,
        [this](quint64 finishedID) {
            for (auto* list : {&m_connections, &m_refused}) {
                const auto found = list->find(finishedID);
                if (found != list->end()) {
                    found->second->deleteLater();
                    list->erase(found);
                }
            }
        },
        this);
    if (full) {
        // Too many open connections: this one is told so instead of being
        // dropped, and is closed once the answer is out.
        m_refused.emplace(id, connection);
        connection->send(LocalConnectorService::makeResponse(503, QStringLiteral("Service Unavailable"),
            QJsonObject{{QStringLiteral("ok"), false},
                {QStringLiteral("error"), QStringLiteral("Brimwell has too many open connections; try again.")}}));
        return;
    }
    m_connections.emplace(id, connection);
}

} // namespace brimwell
