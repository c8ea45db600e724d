/*
 * Runs an HTTP server on the event loop of its thread. acceptConnections() gives each socket a
 * Connection, readFrom() cuts one complete request from its buffer and records it, answer()
 * chooses the response, and send() writes it after the configured delay. The choice goes from the
 * token check to the handler, then to fixed routes and last to the built-in endpoints. Bytes that
 * arrive while an answer is pending wait in the buffer until that answer has been handed to
 * send().
 */
#include "support/FakeLibraryServer.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace brimwell::test {

// State of one socket, kept alive by the readyRead handler and by a pending answer. `busy` is set
// when a request is taken and cleared once its answer was passed to send(). The QPointer turns
// null when the socket is deleted, which can happen while an answer still waits for its delay.
struct FakeLibraryServer::Connection {
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    bool busy = false;
};

namespace {

// A status outside the list still gets a phrase, so 503 gives the status line "HTTP/1.1 503
// Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

// The title also forms the file name and path: "Cube" gives "Parts/Cube.stl". hasThumbnail is a
// plain value here, so a test that fills Model::thumbnail must change it as well if the row should
// say so.
QJsonObject FakeLibraryServer::summary(const QString& id, const QString& title)
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {QStringLiteral("author"), QStringLiteral("Ada")},
        {QStringLiteral("folder"), QStringLiteral("Parts")},
        {QStringLiteral("fileName"), title + QStringLiteral(".stl")},
        {QStringLiteral("relativePath"), QStringLiteral("Parts/") + title + QStringLiteral(".stl")},
        {QStringLiteral("fileType"), QStringLiteral("stl")},
        {QStringLiteral("fileSizeBytes"), 1234},
        {QStringLiteral("fileSizeDisplay"), QString()},
        {QStringLiteral("source"), QStringLiteral("Local")},
        {QStringLiteral("isPackage"), false},
        {QStringLiteral("hasThumbnail"), false},
        {QStringLiteral("printedStatus"), 0},
        {QStringLiteral("isDuplicate"), false},
    };
}

// The file is an ASCII STL with no facets, and the title in its first line tells the downloads of
// different models apart.
FakeLibraryServer::Model FakeLibraryServer::model(const QString& id, const QString& title)
{
    Model model;
    model.summary = summary(id, title);
    model.file = QByteArrayLiteral("solid ") + title.toUtf8() + QByteArrayLiteral("\nendsolid\n");
    return model;
}

// A value that is neither an array nor an object is sent as the empty object {}, because
// toObject() returns an empty object for it.
FakeLibraryServer::Response FakeLibraryServer::json(const QJsonValue& value, int status)
{
    Response response;
    response.status = status;
    response.body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                    : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    return response;
}

FakeLibraryServer::Response FakeLibraryServer::error(int status, const QString& message)
{
    return json(QJsonObject{{QStringLiteral("error"), message}}, status);
}

FakeLibraryServer::FakeLibraryServer(QHostAddress address, quint16 port, QObject* parent)
    : QObject(parent)
    , m_address(std::move(address))
    , m_server(new QTcpServer(this))
{
    // qFatal() ends the process, so code after the constructor can rely on a listening server.
    // Port 0 asks the system for a free one.
    if (!m_server->listen(m_address, port)) {
        qFatal("FakeLibraryServer: cannot listen on %s:%u: %s", qPrintable(m_address.toString()), unsigned(port),
               qPrintable(m_server->errorString()));
    }
    connect(m_server, &QTcpServer::newConnection, this, &FakeLibraryServer::acceptConnections);
}

FakeLibraryServer::~FakeLibraryServer()
{
    // The connections go first, while everything their handlers and pending
    // answers use still exists; a client that kept its connection open sees
    // it closed.
    m_server->close();
    // QTcpServer is the parent of the sockets it hands out, so they can be found as its children
    // without a list of their own.
    const QList<QTcpSocket*> sockets = m_server->findChildren<QTcpSocket*>();
    for (QTcpSocket* socket : sockets) {
        // Cuts the readyRead handlers that lead back into this object before abort() makes the
        // socket emit signals.
        socket->disconnect(this);
        socket->abort();
    }
    qDeleteAll(sockets);
}

QString FakeLibraryServer::address() const
{
    return m_address.toString() + QLatin1Char(':') + QString::number(port());
}

quint16 FakeLibraryServer::port() const
{
    return m_server->serverPort();
}

void FakeLibraryServer::addModel(Model model)
{
    m_models.push_back(std::move(model));
}

// The index may now be out of date. findModel() checks each hit against the list, so nothing has
// to be reset here.
void FakeLibraryServer::setModels(QList<Model> models)
{
    m_models = std::move(models);
}

// The path is compared without its query, and a route also hides a built-in endpoint of the same
// path. A second call for one path replaces the first.
void FakeLibraryServer::setRoute(const QString& path, Response response)
{
    m_routes.insert(path, std::move(response));
}

void FakeLibraryServer::clearRoute(const QString& path)
{
    m_routes.remove(path);
}

QList<FakeLibraryServer::Request> FakeLibraryServer::requests(const QString& path) const
{
    QList<Request> matching;
    for (const Request& request : m_requests) {
        if (request.path == path) {
            matching.push_back(request);
        }
    }
    return matching;
}

void FakeLibraryServer::acceptConnections()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { readFrom(connection); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// Takes at most one request from the buffer. It runs when bytes arrive and again after an answer,
// for bytes that came in meanwhile. An incomplete request leaves the buffer untouched and is
// parsed afresh on the next call.
void FakeLibraryServer::readFrom(const std::shared_ptr<Connection>& connection)
{
    if (!connection->socket) {
        return;
    }
    connection->buffer += connection->socket->readAll();
    // The new bytes are already stored above, and the pending answer's callback picks them up.
    if (connection->busy) {
        return;
    }
    const qsizetype headEnd = connection->buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        return;
    }
    const QList<QByteArray> lines = connection->buffer.left(headEnd).split('\n');
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes
    // here and in the header values.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request;
    request.method = requestLine.value(0);
    const QUrl target(QString::fromLatin1(requestLine.value(1)));
    request.path = target.path();
    // The query stays encoded so that an escaped "&" inside a value is not taken for a separator.
    // Values are decoded when they are looked up.
    request.query = QUrlQuery(target.query(QUrl::FullyEncoded));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0) {
            request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
        }
    }
    const qsizetype bodyLength = request.headers.value("content-length", "0").toLongLong();
    // The 4 is the length of the blank-line marker. With the marker at offset 100 and a body of 20
    // bytes, the request is complete at 124 bytes. A missing Content-Length counts as no body.
    if (connection->buffer.size() < headEnd + 4 + bodyLength) {
        return;
    }
    request.body = connection->buffer.mid(headEnd + 4, bodyLength);
    connection->buffer.remove(0, headEnd + 4 + bodyLength);
    // HTTP/1.1 connections stay open unless the client asks for the close.
    const bool keepAlive = request.headers.value("connection").toLower() != "close";

    // Recorded before answer() runs, so refused requests are listed too and a handler already sees
    // the current one in requests().
    m_requests.push_back(request);
    connection->busy = true;
    m_maxInFlight = std::max(m_maxInFlight, ++m_inFlight);
    // The answer is fixed now and the delay just postpones sending it, so changes to models or
    // routes during the wait do not reach this request.
    const Response response = answer(request);
    QPointer<QTcpSocket> socket = connection->socket;
    // Even a delay of 0 goes through the event loop, so requests of several connections can
    // overlap in the in-flight count. With `this` as context, the callback is dropped when the
    // server is destroyed.
    QTimer::singleShot(response.delayMs + m_delayMs, this, [this, socket, response, keepAlive, connection] {
        // Counted down before the socket is checked, so a client that left does not stay in the
        // count.
        --m_inFlight;
        if (!socket) {
            return;
        }
        if (response.dropConnection) {
            socket->abort();
            return;
        }
        send(socket, response, keepAlive);
        connection->busy = false;
        // No further readyRead is due for bytes that were already read, so a request waiting in
        // the buffer has to be started here.
        if (!connection->buffer.isEmpty()) {
            readFrom(connection);
        }
    });
}

void FakeLibraryServer::send(QTcpSocket* socket, const Response& response, bool keepAlive)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    // The full size is announced even when the body goes out in pieces, so the client knows how
    // much is still to come.
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        head += name + ": " + value + "\r\n";
    }
    head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (response.chunkSize <= 0) {
        socket->write(head + response.body);
        if (!keepAlive) {
            socket->disconnectFromHost();
        }
        return;
    }
    socket->write(head);
    // The body in pieces, one per interval.
    auto offset = std::make_shared<qsizetype>(0);
    // Owned by the socket, so a client that disconnects midway ends the sending. The first piece
    // goes out after one interval, not at once.
    auto timer = new QTimer(socket);
    QPointer<QTcpSocket> guarded(socket);
    connect(timer, &QTimer::timeout, socket, [guarded, timer, offset, response, keepAlive] {
        if (!guarded) {
            return;
        }
        // With a body of 10 bytes and pieces of 4, this writes 4, 4 and 2 bytes. mid() shortens
        // the last piece, and the offset of 12 then ends the timer.
        guarded->write(response.body.mid(*offset, response.chunkSize));
        *offset += response.chunkSize;
        if (*offset >= response.body.size()) {
            timer->stop();
            timer->deleteLater();
            if (!keepAlive) {
                guarded->disconnectFromHost();
            }
        }
    });
    timer->start(response.chunkIntervalMs);
}

// The result points into m_models and holds until that list changes.
const FakeLibraryServer::Model* FakeLibraryServer::findModel(const QString& id) const
{
    // The index is rebuilt whenever it no longer matches the models (tests
    // edit them through models()), so that large libraries stay fast.
    auto lookUp = [this, &id]() -> const Model* {
        // An entry counts only if the model at that position still has the id, which catches
        // models that were moved, removed or renamed since the index was built.
        const qsizetype index = m_modelIndex.value(id, -1);
        if (index >= 0 && index < m_models.size()
            && m_models.at(index).summary.value(QStringLiteral("id")).toString() == id) {
            return &m_models.at(index);
        }
        return nullptr;
    };
    if (const Model* found = lookUp()) {
        return found;
    }
    // An unknown id also ends up here and costs a pass over the whole list. If several models
    // share an id, the rebuilt index keeps the last.
    m_modelIndex.clear();
    for (qsizetype i = 0; i < m_models.size(); ++i) {
        m_modelIndex.insert(m_models.at(i).summary.value(QStringLiteral("id")).toString(), i);
    }
    return lookUp();
}

FakeLibraryServer::Response FakeLibraryServer::answer(const Request& request)
{
    if (m_requiredToken
        && QString::fromUtf8(request.headers.value("x-brimwell-token")) != *m_requiredToken) {
        return error(401, QStringLiteral("Invalid access token"));
    }
    // The handler runs after the token check and before the routes, so it can override a route but
    // does not see requests refused with 401.
    if (m_handler) {
        if (std::optional<Response> handled = m_handler(request)) {
            return *handled;
        }
    }
    if (m_routes.contains(request.path)) {
        return m_routes.value(request.path);
    }
    // A form post names its model in the body.
    const QUrlQuery form = request.method == "POST" ? QUrlQuery(QString::fromLatin1(request.body)) : request.query;
    const QString id = form.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded);
    if (request.path == QLatin1String("/api/config")) {
        return json(m_config);
    }
    if (request.path == QLatin1String("/api/models")) {
        QJsonArray rows;
        for (const Model& model : m_models) {
            rows.append(model.summary);
        }
        return json(rows);
    }
    // The endpoints below need a model, so an unknown path without a known id is answered "Model
    // not found" and not "Unknown endpoint".
    const Model* model = findModel(id);
    if (!model) {
        return error(404, QStringLiteral("Model not found"));
    }
    if (request.path == QLatin1String("/api/model")) {
        QJsonObject detail = model->detail;
        // Replaces a "model" key in the detail, whereas an "images" key given there wins over the
        // list built below.
        detail.insert(QStringLiteral("model"), model->summary);
        if (!model->images.isEmpty() && !detail.contains(QStringLiteral("images"))) {
            QJsonArray images;
            int order = 0;
            for (const Image& image : model->images) {
                // sortOrder counts from 0 in list order. An image without a caption gets no
                // caption key at all, not a null one.
                QJsonObject entry{{QStringLiteral("id"), image.id}, {QStringLiteral("sortOrder"), order++}};
                if (image.caption) {
                    entry.insert(QStringLiteral("caption"), *image.caption);
                }
                images.append(entry);
            }
            detail.insert(QStringLiteral("images"), images);
        }
        return json(detail);
    }
    Response bytes;
    bytes.contentType = "application/octet-stream";
    if (request.path == QLatin1String("/api/model/thumbnail")) {
        if (model->thumbnail.isEmpty()) {
            return error(404, QStringLiteral("No thumbnail"));
        }
        bytes.body = model->thumbnail;
        bytes.contentType = "image/png";
        return bytes;
    }
    if (request.path == QLatin1String("/api/model/image")) {
        const QString imageID = request.query.queryItemValue(QStringLiteral("imageId"), QUrl::FullyDecoded);
        for (const Image& image : model->images) {
            if (image.id == imageID) {
                bytes.body = image.bytes;
                bytes.contentType = "image/png";
                return bytes;
            }
        }
        return error(404, QStringLiteral("Image not found"));
    }
    if (request.path == QLatin1String("/api/model/download")) {
        bytes.body = model->file;
        return bytes;
    }
    // The model itself stays unchanged, so a test checks an update through the recorded request.
    if (request.path == QLatin1String("/api/model/update")) {
        return json(QJsonObject{{QStringLiteral("ok"), true}});
    }
    return error(404, QStringLiteral("Unknown endpoint"));
}

} // namespace brimwell::test
