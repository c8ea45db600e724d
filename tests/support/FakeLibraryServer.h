#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace brimwell::test {

// A small remote library server for tests and benchmarks: HTTP/1.1 with
// keep-alive on a loopback address, serving the endpoints the client asks
// (models, model detail, thumbnails, images, downloads, config, update) from
// models given to it, recording every request. Behaviour per path can be
// replaced: a fixed answer, a delay, a body sent slowly, a dropped connection
// or any answer a test computes (hostile records, errors).
//
//     FakeLibraryServer server;                // listens on 127.0.0.1, any port
//     server.addModel(FakeLibraryServer::model("m1", "Cube"));
//     client.loadLibrary(server.address(), {});
class FakeLibraryServer : public QObject {
    Q_OBJECT

public:
    struct Image {
        QString id;
        QByteArray bytes;
        std::optional<QString> caption;
    };

    struct Model {
        // The list row ("id", "title", ... as the server sends it).
        QJsonObject summary;
        // Extra keys of the detail record ("summary", "tags", ...).
        QJsonObject detail;
        // Empty bytes answer 404.
        QByteArray thumbnail;
        QList<Image> images;
        QByteArray file;
    };

    // A complete list row with plain values; change fields as needed.
    static QJsonObject summary(const QString& id, const QString& title);
    // A model with that row (hasThumbnail false, no images, a small file).
    static Model model(const QString& id, const QString& title);

    struct Request {
        QByteArray method;
        QString path;
        QUrlQuery query;
        // Header names in lower case.
        QMap<QByteArray, QByteArray> headers;
        QByteArray body;
    };

    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        // More header lines ("Location", ...), sent as given.
        QList<std::pair<QByteArray, QByteArray>> headers;
        // Waits this long before answering.
        int delayMs = 0;
        // Sends the body in pieces of this size, one piece per interval
        // (0: all at once).
        int chunkSize = 0;
        int chunkIntervalMs = 0;
        // Closes the connection instead of answering.
        bool dropConnection = false;
    };

    static Response json(const QJsonValue& value, int status = 200);
    static Response error(int status, const QString& message);

    explicit FakeLibraryServer(QHostAddress address = QHostAddress(QHostAddress::LocalHost), quint16 port = 0,
                               QObject* parent = nullptr);
    ~FakeLibraryServer() override;

    // "127.0.0.1:<port>": what a user would type.
    QString address() const;
    QHostAddress host() const { return m_address; }
    quint16 port() const;

    // Content.
    void addModel(Model model);
    void setModels(QList<Model> models);
    QList<Model>& models() { return m_models; }
    // The body of /api/config; answered 200 as JSON.
    void setConfig(QJsonObject config) { m_config = std::move(config); }
    // When set, every request must carry this X-Brimwell-Token or gets 401.
    void setRequiredToken(std::optional<QString> token) { m_requiredToken = std::move(token); }

    // Behaviour: a fixed answer for one path, or a handler consulted before
    // the built-in endpoints (no value: fall through to them).
    void setRoute(const QString& path, Response response);
    void clearRoute(const QString& path);
    using Handler = std::function<std::optional<Response>(const Request&)>;
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Adds this delay to every answer.
    void setDelay(int milliseconds) { m_delayMs = milliseconds; }

    // What arrived.
    const QList<Request>& requests() const { return m_requests; }
    QList<Request> requests(const QString& path) const;
    void clearRequests() { m_requests.clear(); }
    // The most requests that were waiting for their answer at one time.
    int maxRequestsInFlight() const { return m_maxInFlight; }

private:
    struct Connection;
    void acceptConnections();
    void readFrom(const std::shared_ptr<Connection>& connection);
    Response answer(const Request& request);
    void send(QTcpSocket* socket, const Response& response, bool keepAlive);
    const Model* findModel(const QString& id) const;

    QHostAddress m_address;
    QTcpServer* m_server;
    QList<Model> m_models;
    mutable QHash<QString, qsizetype> m_modelIndex;
    QJsonObject m_config;
    std::optional<QString> m_requiredToken;
    QMap<QString, Response> m_routes;
    Handler m_handler;
    int m_delayMs = 0;
    QList<Request> m_requests;
    int m_inFlight = 0;
    int m_maxInFlight = 0;
};

} // namespace brimwell::test
