#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>

#include <chrono>

namespace brimwell::test {

// A small HTTP server on 127.0.0.1 (a free port) that answers GET requests
// with prepared responses, for the picture downloads of browser uploads. It
// records every request and how many bytes it sent.
class FakeImageServer : public QObject {
    Q_OBJECT
public:
    struct Response {
        int status = 200;
        QByteArray contentType = "image/png";
        QByteArray body;
        // Instead of `body`: send these leading bytes, then zeros for up to
        // `endlessBytes` without a Content-Length, as long as the client reads.
        qint64 endlessBytes = 0;
        // With `endlessBytes`: one byte of them at each interval instead of
        // as fast as the client reads (a server that never quite stops).
        std::chrono::milliseconds trickleInterval{0};
    };

    FakeImageServer();

    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port><path>"
    QString url(const QString& path) const;
    // The answer for a path (query ignored); other paths get 404.
    void setResponse(const QString& path, const Response& response);

    // The request targets (path and query) in arrival order.
    QStringList requests() const { return m_requests; }
    // The raw head of every request.
    QList<QByteArray> requestHeads() const { return m_heads; }
    qint64 bytesSent() const { return m_bytesSent; }

private:
    void serve(class QTcpSocket* socket);

    QTcpServer m_server;
    QHash<QString, Response> m_responses;
    QStringList m_requests;
    QList<QByteArray> m_heads;
    qint64 m_bytesSent = 0;
};

} // namespace brimwell::test
