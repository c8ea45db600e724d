/*
 * Reads one request per connection, records it, lets the handler compute the response and closes
 * the connection after writing it. Partial input is kept per socket in m_buffers until head and
 * body are complete. Handlers run inside readFrom() on the server's thread, so the event loop must
 * be running and a slow handler holds up the other connections.
 */
#include "support/LoopbackHttpServer.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace brimwell::test {

LoopbackHttpServer::LoopbackHttpServer(Handler handler, QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_handler(std::move(handler))
{
    // Port 0 asks the system for a free port, which port() and baseUrl() report.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // The buffers are keyed by socket pointer, so the entry goes before the socket is
                // deleted and its address can be used again.
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

LoopbackHttpServer::~LoopbackHttpServer() = default;

QUrl LoopbackHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

quint16 LoopbackHttpServer::port() const
{
    return m_server->serverPort();
}

void LoopbackHttpServer::readFrom(QTcpSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        return;
    }
    RecordedHttpRequest request;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    const QUrl target(QString::fromLatin1(requestLine.value(1)));
    request.path = target.path();
    // Decoded as one string, so an escaped "&" in a value looks the same as a separator here.
    request.query = target.query(QUrl::FullyDecoded);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) {
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // Waits for the rest of the body. With the blank line at offset 80 and a length of 10, 94
    // bytes are needed.
    if (buffer.size() - headEnd - 4 < length) {
        return;
    }
    request.body = buffer.mid(headEnd + 4, length);
    // `buffer` refers to this entry and is invalid from here on, which is why the body is copied
    // out first.
    m_buffers.remove(socket);
    m_requests.push_back(request);

    // Without a handler, a default FakeHttpResponse is sent.
    const FakeHttpResponse response = m_handler ? m_handler(request) : FakeHttpResponse{};
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(response.status) + " Answer\r\n";
    answer += "Content-Type: " + response.contentType + "\r\n";
    answer += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    answer += "Connection: close\r\n\r\n";
    answer += response.body;
    socket->write(answer);
    // The socket closes after the queued answer has been written, so the client still receives it
    // whole.
    socket->disconnectFromHost();
}

} // namespace brimwell::test
