/*
 * Collects what a client sends until the blank line that ends the request head, then answers that
 * connection once and closes it. serve() records the request, looks its path up among the prepared
 * responses and writes a sized body or a long run of zero bytes. The work is driven by socket and
 * timer signals, so the thread that owns the server must run its event loop for requests to be
 * answered.
 */
#include "support/FakeImageServer.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace brimwell::test {

FakeImageServer::FakeImageServer()
{
    // Port 0 lets the system pick a free port, which port() then reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            // Both lambdas below share this buffer, and the disconnected handler deletes it.
            auto* head = new QByteArray;
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                head->append(socket->readAll());
                // The head may arrive in several pieces, so the test runs on the collected bytes.
                // The "served" property keeps later bytes on the same socket from starting a
                // second answer.
                if (head->contains("\r\n\r\n") && !socket->property("served").toBool()) {
                    socket->setProperty("served", true);
                    socket->setProperty("head", *head);
                    serve(socket);
                }
            });
            connect(socket, &QTcpSocket::disconnected, socket, [socket, head] {
                delete head;
                socket->deleteLater();
            });
        }
    });
}

QString FakeImageServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void FakeImageServer::setResponse(const QString& path, const Response& response)
{
    m_responses.insert(path, response);
}

void FakeImageServer::serve(QTcpSocket* socket)
{
    const QByteArray head = socket->property("head").toByteArray();
    m_heads.append(head.left(head.indexOf("\r\n\r\n")));
    // "GET /a.png?x=1 HTTP/1.1" splits into three parts. The middle one, with its query, goes into
    // the record, while the lookup below uses just "/a.png".
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const QString target = QString::fromUtf8(requestLine.value(1));
    m_requests.append(target);
    const QString path = QUrl(target).path();

    const auto found = m_responses.constFind(path);
    if (found == m_responses.cend()) {
        const QByteArray answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        m_bytesSent += socket->write(answer);
        socket->disconnectFromHost();
        return;
    }
    const Response response = found.value();
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(response.status) + " Answer\r\nContent-Type: " + response.contentType +
                        "\r\nConnection: close\r\n";
    if (response.endlessBytes == 0) {
        answer += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n" + response.body;
        m_bytesSent += socket->write(answer);
        socket->disconnectFromHost();
        return;
    }
    // A body without a length that keeps coming while the client reads.
    answer += "\r\n" + response.body;
    m_bytesSent += socket->write(answer);
    // Shared because the lambdas below are copied into their connections and the copies must count
    // down the same number.
    auto remaining = std::make_shared<qint64>(response.endlessBytes);
    if (response.trickleInterval.count() > 0) {
        // As a child of the socket, the timer goes away with it.
        auto* trickle = new QTimer(socket);
        connect(trickle, &QTimer::timeout, socket, [this, socket, remaining] {
            if (*remaining <= 0 || socket->state() != QAbstractSocket::ConnectedState) {
                socket->disconnectFromHost();
                return;
            }
            m_bytesSent += socket->write(QByteArray(1, '\0'));
            --*remaining;
        });
        trickle->start(response.trickleInterval);
        return;
    }
    auto pump = [this, socket, remaining] {
        // Stops queueing once 1 MiB waits unsent, so a client that does not read holds the body
        // back. The bytesWritten signal resumes the loop as the queue drains. With 600 KiB left,
        // the pieces are 256, 256 and 88 KiB.
        while (*remaining > 0 && socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 1024 * 1024) {
            const qint64 chunk = std::min<qint64>(*remaining, 256 * 1024);
            const qint64 written = socket->write(QByteArray(chunk, '\0'));
            if (written <= 0) {
                return;
            }
            *remaining -= written;
            m_bytesSent += written;
        }
        if (*remaining <= 0) {
            socket->disconnectFromHost();
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    pump();
}

} // namespace brimwell::test
