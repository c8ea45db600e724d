#pragma once

#include "services/local/LocalConnectorState.h"
#include "services/local/LocalConnectorUploadRequest.h"
#include "platform/ServiceThreadStop.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace brimwell {

struct LocalConnectorHTTPHead;
struct LocalConnectorHTTPRequest;

// How the connector listens. The defaults are the application's; tests pass
// port 0 (a free port, see serverPort()) and their own spool folder.
struct LocalConnectorOptions {
    static constexpr quint16 defaultPort = 24268;
    static constexpr qint64 defaultRequestLimit = 750LL * 1048576; // 786,432,000 bytes

    quint16 port = defaultPort;
    // Loopback only: the connector must not be reachable from other machines.
    QList<QHostAddress> addresses{QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
    // A connection that sends nothing for this long is closed without answer.
    std::chrono::milliseconds idleTimeout{std::chrono::seconds(30)};
    // A connection whose whole head has not arrived this long after it was
    // accepted is closed without answer, however steadily it trickles in.
    std::chrono::milliseconds headDeadline{std::chrono::seconds(10)};
    // A head (request line and headers) longer than this is answered 431 as
    // soon as it passes the limit, without waiting for its end. The raw upload
    // form carries its pictures as base64 in headers, so a head may be large;
    // the head deadline and the connection cap bound what heads hold at once.
    qsizetype headLimit = 8 * 1024 * 1024;
    // All heads still arriving together may hold at most this many bytes past
    // the first few kilobytes of each (a small request never waits for the
    // large ones); a head that would pass it is answered 503 and closed, which
    // also frees its connection slot.
    qint64 headBudget = 64LL * 1024 * 1024;
    // A body must arrive at this rate at least: each window of this length
    // that brings fewer bytes (and less than the rest of the body) closes the
    // connection without answer, so slow bodies cannot hold every slot.
    qint64 minimumBodyRate = 64 * 1024; // bytes per second
    std::chrono::milliseconds bodyRateWindow{std::chrono::seconds(10)};
    // A multipart upload may have at most this many parts, and its texts (the
    // metadata and description parts together) at most this many bytes (the
    // pictures the metadata carries as base64 are those the raw form carries
    // in its head); more is answered 413.
    int maximumMultipartParts = 256;
    qsizetype maximumMetadataBytes = 8 * 1024 * 1024;
    // Connections beyond this many open ones are answered 503 and closed.
    int maxConnections = 64;
    // A request that grows past this many bytes gets 413.
    qint64 requestLimit = defaultRequestLimit;
    // Where request bodies are spooled; empty: the user's private folder in
    // the temporary directory (created with mode 0700, checked to be ours).
    QString spoolFolder;
};

// The local HTTP connector through which browser extensions hand model files
// to the application: a small HTTP/1.1 server, one request per connection, one
// JSON answer with permissive cross-origin headers, then the connection
// closes. Routes: OPTIONS (any path) 204; GET / and /status the status object;
// GET /folders the folder list; POST /upload the upload; anything else 404.
// A request whose Host is not a loopback name, or whose Origin is a web page,
// is answered 403.
//
// Threads: construct, start and stop on the main thread. Sockets live on the
// connector's own worker thread; the state provider and the upload handler are
// always called on the main thread, once per request that needs them. Several
// uploads may be awaited at the same time.
//
// Console: "Brimwell local connector starting on localhost:<port>", "... ready
// on localhost:<port>", "... start failed: <error>", "... receive failed:
// <error>" go to the console whatever the diagnostic mode.
class LocalConnectorService {
public:
    using StateProvider = std::function<std::optional<LocalConnectorState>()>;
    // Never throws: failures are results with ok false and an error text.
    using UploadHandler = std::function<QCoro::Task<LocalConnectorUploadResult>(LocalConnectorUploadRequest)>;

    // Opens nothing yet.
    LocalConnectorService(StateProvider stateProvider, UploadHandler uploadHandler,
        LocalConnectorOptions options = {});
    // Runs stop().
    ~LocalConnectorService();
    LocalConnectorService(const LocalConnectorService&) = delete;
    LocalConnectorService& operator=(const LocalConnectorService&) = delete;

    // Opens the listener when there is none; a start while listening does
    // nothing. Failure is reported only on the console; the next start tries
    // again.
    void start();
    // Closes the listener and every open connection.
    void stop();

    bool isListening() const;
    // Empty while the connector listens on every address it should; otherwise
    // which addresses it could not listen on, and why (another program there
    // gets the browsers that reach localhost through that address).
    QString listeningProblem() const;
    // The port actually listened on (useful with port 0); 0 when not listening.
    quint16 serverPort() const;
    const LocalConnectorOptions& options() const;

    // Routes one request (its head parsed where it was received; its body cut
    // here to the announced length, 400 when shorter) and gives the complete
    // response bytes. Main thread; may suspend while an upload is decoded or
    // handled.
    QCoro::Task<QByteArray> handleRequest(LocalConnectorHTTPHead head, LocalConnectorUploadData body);

    // The routing path of a request target: before "?", "/" trimmed at both
    // ends, then "/" + lower-cased rest, or empty for the root.
    static QString normalizedPath(const QString& target);
    // The JSON object answered for an upload: ok, relativePath, id, error.
    static QJsonObject uploadResponseBody(const LocalConnectorUploadResult& result);
    // The complete response: status line, the cross-origin and connection
    // headers, the length, the JSON content type when a body is given, and the
    // compact JSON body.
    static QByteArray makeResponse(int status, const QString& reason, const std::optional<QJsonObject>& body);
    // Turns a parsed request into the upload the handler receives, from the
    // multipart form or the raw form; nothing when no usable file was sent.
    // A multipart body with more parts, or larger metadata and description
    // parts, than the limits allow throws LocalConnectorUploadTooLarge, as does
    // an upload of either form whose tags, summary or print settings pass their
    // bounds. Parses outside input of any size: call it off the main thread.
    static std::optional<LocalConnectorUploadRequest> makeUploadRequest(const LocalConnectorHTTPRequest& request,
        const LocalConnectorOptions& limits = {});

private:
    // Runs stop() and ends the worker thread; a later start() begins it again.
    void endThread();
    QCoro::Task<QByteArray> route(LocalConnectorHTTPRequest request);

    struct Listener;
    StateProvider m_stateProvider;
    UploadHandler m_uploadHandler;
    LocalConnectorOptions m_options;
    std::shared_ptr<Listener> m_listener; // lives on the worker thread
    std::shared_ptr<bool> m_alive;        // lets running routes find the service gone
    QString m_listeningProblem;
    quint16 m_port = 0; // while listening
    // Closes the listener and ends its thread when the program's work ends.
    ServiceThreadStop m_threadStop;
};

} // namespace brimwell
