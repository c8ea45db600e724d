#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace brimwell::test {

// One request as the fake server received it.
struct RecordedHttpRequest {
    QByteArray method;
    QString path;  // without the query
    QString query; // percent-decoded
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

struct FakeHttpResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
};

// A plain HTTP/1.1 server on 127.0.0.1 (a free port) for tests: it records
// every request and answers each with what the handler gives, then closes
// the connection. Runs on the thread that creates it.
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<FakeHttpResponse(const RecordedHttpRequest&)>;

    explicit LoopbackHttpServer(Handler handler = {}, QObject* parent = nullptr);
    ~LoopbackHttpServer() override;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // http://127.0.0.1:<port>
    QUrl baseUrl() const;
    quint16 port() const;
    const QList<RecordedHttpRequest>& requests() const { return m_requests; }

private:
    void readFrom(QTcpSocket* socket);

    QTcpServer* m_server;
    Handler m_handler;
    QList<RecordedHttpRequest> m_requests;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

} // namespace brimwell::test
