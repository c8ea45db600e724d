// The connector's router and response writer: a whole request in, the bytes of
// one answer out.

#include "LocalConnectorAccessPolicy.h"
#include "LocalConnectorHTTPRequest.h"
#include "LocalConnectorService.h"
#include "platform/DetachedTask.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <exception>

namespace brimwell {

namespace {

// The short failure answer: its body holds only "ok": false, with no error text.
QByteArray okFalse(int status, const QString& reason)
{
    return LocalConnectorService::makeResponse(status, reason, QJsonObject{{QStringLiteral("ok"), false}});
}

QByteArray badRequest()
{
    return okFalse(400, QStringLiteral("Bad Request"));
}

// Without a state the object keeps all its keys, with ok false and empty values, so clients can
// read the same fields either way.
QJsonObject statusObject(const std::optional<LocalConnectorState>& state, quint16 port)
{
    return QJsonObject{
        {QStringLiteral("ok"), state.has_value()},
        {QStringLiteral("app"), QStringLiteral("Brimwell")},
        {QStringLiteral("port"), port},
        {QStringLiteral("libraryRoot"), state ? state->libraryRoot : QString()},
        {QStringLiteral("databasePath"), state ? state->databasePath : QString()},
        {QStringLiteral("folders"), QJsonArray::fromStringList(state ? state->folders : QStringList())},
    };
}

QJsonObject folderObject(const std::optional<LocalConnectorState>& state)
{
    return QJsonObject{
        {QStringLiteral("ok"), state.has_value()},
        {QStringLiteral("folders"), QJsonArray::fromStringList(state ? state->folders : QStringList())},
    };
}

} // namespace

// Traced for "/Upload/?x=1": the cut at "?" leaves "/Upload/", begin stops at 1 and end at 7, and
// the result is "/upload". Slashes inside the path stay as they are.
QString LocalConnectorService::normalizedPath(const QString& target)
{
    QString path = target.left(target.indexOf(QLatin1Char('?')) < 0 ? target.size() : target.indexOf(QLatin1Char('?')));
    qsizetype begin = 0;
    qsizetype end = path.size();
    while (begin < end && path.at(begin) == QLatin1Char('/')) {
        ++begin;
    }
    while (end > begin && path.at(end - 1) == QLatin1Char('/')) {
        --end;
    }
    // Reached for an empty path and for one made only of slashes; both count as the root.
    if (begin == end) {
        return {};
    }
    return QLatin1Char('/') + path.mid(begin, end - begin).toLower();
}

// Absent values are sent as empty strings, so all four keys are present on success and on failure.
QJsonObject LocalConnectorService::uploadResponseBody(const LocalConnectorUploadResult& result)
{
    return QJsonObject{
        {QStringLiteral("ok"), result.ok},
        {QStringLiteral("relativePath"), result.relativePath.value_or(QString())},
        {QStringLiteral("id"), result.id.value_or(QString())},
        {QStringLiteral("error"), result.error.value_or(QString())},
    };
}

QByteArray LocalConnectorService::makeResponse(int status, const QString& reason, const std::optional<QJsonObject>& body)
{
    // Stays empty when there is no body, which makes the announced length 0.
    QByteArray content;
    if (body) {
        content = QJsonDocument(*body).toJson(QJsonDocument::Compact);
        // Clients of the connector expect "/" escaped inside strings; a "/"
        // can only stand inside a string in JSON text.
        content.replace("/", "\\/");
    }
    // Browsers let a cross-origin request carry a custom header only if the preflight answer names
    // it, so a new X-Brimwell header has to be added to this list. The length is taken after the
    // escaping above, which adds a byte for each "/".
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason.toUtf8() + "\r\n"
        "Access-Control-Allow-Origin: *\r\n"
        "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
        "Access-Control-Allow-Headers: Content-Type, X-Brimwell-Filename, X-Brimwell-Folder, X-Brimwell-Title, "
        "X-Brimwell-PageUrl, X-Brimwell-SourceUrl, X-Brimwell-SourceSite, X-Brimwell-Author, X-Brimwell-AuthorUrl, "
        "X-Brimwell-Summary, X-Brimwell-Tags, X-Brimwell-Description, X-Brimwell-PrintSettings, "
        "X-Brimwell-PackageInfo, X-Brimwell-ThumbnailBase64, X-Brimwell-ThumbnailUrl, X-Brimwell-ImageUrls, "
        "X-Brimwell-ExtraImagesBase64, X-Brimwell-ReviewRequired, X-Brimwell-ImportDisposition\r\n"
        "Connection: close\r\n"
        "Content-Length: " + QByteArray::number(content.size()) + "\r\n";
    if (body) {
        head += "Content-Type: application/json; charset=utf-8\r\n";
    }
    // The empty line that ends the head; it must follow the last header, with or without a content
    // type.
    head += "\r\n";
    return head + content;
}

// Checks access first, then the length, and only then routes, so a refused request never reaches
// the state provider or the upload handler. Head and body are taken by value because the coroutine
// may suspend.
QCoro::Task<QByteArray> LocalConnectorService::handleRequest(LocalConnectorHTTPHead head, LocalConnectorUploadData body)
{
    // Pages in a browser must not reach the connector, whatever they send.
    if (!isAllowedLocalConnectorRequest(head)) {
        co_return okFalse(403, QStringLiteral("Forbidden"));
    }
    const std::optional<qint64> length = head.announcedLength();
    // A body longer than announced is accepted and cut below: with 10 announced and 12 received,
    // the first 10 bytes are used.
    if (!length || body.size() < *length) {
        co_return badRequest();
    }
    LocalConnectorHTTPRequest request;
    // The head is moved from only here, after the access check and the length have been read from
    // it.
    request.requestLine = std::move(head.requestLine);
    request.headers = std::move(head.headers);
    request.body = body.mid(0, *length);
    auto routing = route(std::move(request));
    co_return co_await std::move(routing);
}

QCoro::Task<QByteArray> LocalConnectorService::route(LocalConnectorHTTPRequest request)
{
    // Repeated spaces count as one, and only method and target are required; a third word is not
    // looked at.
    const QStringList words = request.requestLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2) {
        co_return badRequest();
    }
    const QString method = words.at(0).toUpper();
    const QString path = normalizedPath(words.at(1));

    // Answered before the path is looked at, so a preflight succeeds for any path.
    if (method == QStringLiteral("OPTIONS")) {
        co_return makeResponse(204, QStringLiteral("No Content"), std::nullopt);
    }
    if (method == QStringLiteral("GET") && (path.isEmpty() || path == QStringLiteral("/status"))) {
        // A configured port of 0 means the system picked one, so the port actually listened on is
        // reported instead.
        QJsonObject status = statusObject(m_stateProvider(), m_options.port == 0 ? serverPort() : m_options.port);
        if (!m_listeningProblem.isEmpty()) {
            status.insert(QStringLiteral("warning"), m_listeningProblem);
        }
        co_return makeResponse(200, QStringLiteral("OK"), status);
    }
    if (method == QStringLiteral("GET") && path == QStringLiteral("/folders")) {
        co_return makeResponse(200, QStringLiteral("OK"), folderObject(m_stateProvider()));
    }
    // A known path with the wrong method ends here too: GET /upload gets 404.
    if (method != QStringLiteral("POST") || path != QStringLiteral("/upload")) {
        co_return makeResponse(404, QStringLiteral("Not Found"), std::nullopt);
    }

    // Asked before decoding, so an upload that has nowhere to go costs no parsing.
    if (!m_stateProvider()) {
        co_return makeResponse(503, QStringLiteral("Service Unavailable"),
            QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("No Brimwell library is open.")}});
    }
    // The body and its metadata are outside input of any shape: split and
    // decoded off this thread, so that no upload can hold the window.
    std::optional<LocalConnectorUploadRequest> upload;
    // Carries the refusal text out of the catch block, so that the check for a vanished service
    // comes before any answer is built.
    std::optional<QString> refusal;
    // This copy keeps the flag readable after the service is destroyed; reading m_alive after the
    // await would touch a dead object.
    const std::shared_ptr<bool> alive = m_alive;
    try {
        // The closure owns the request and a copy of the options, so the work on the other thread
        // uses no member of the service.
        auto decoding = awaitDetached(runDetached(TaskPriority::userInitiated,
            [request = std::move(request), limits = m_options] { return makeUploadRequest(request, limits); }));
        upload = co_await std::move(decoding);
    } catch (const LocalConnectorUploadTooLarge& tooLarge) {
        refusal = tooLarge.description();
    }
    // The destructor sets the flag to false. From here on members are used again, so a coroutine
    // that resumes after that must leave at once.
    if (!*alive) {
        co_return QByteArray();
    }
    if (refusal) {
        co_return makeResponse(413, QStringLiteral("Payload Too Large"),
            QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), *refusal}});
    }
    // Decoding succeeded within the limits but found no usable file, hence 400 rather than 413.
    if (!upload) {
        co_return makeResponse(400, QStringLiteral("Bad Request"),
            QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("Upload did not contain a file.")}});
    }
    // The handler may outlive this service: keep what the rest needs local.
    UploadHandler handler = m_uploadHandler;
    LocalConnectorUploadResult result;
    // Covers both the call and the await, since a handler can fail before it returns its task.
    try {
        auto handling = handler(std::move(*upload));
        result = co_await std::move(handling);
    } catch (const std::exception& error) {
        // The handler promises not to throw; a failure must still be answered.
        result = LocalConnectorUploadResult{.ok = false, .error = QString::fromUtf8(error.what())};
    }
    // Uses only locals and static functions, so it still works when the service went away while
    // the handler ran.
    co_return makeResponse(result.ok ? 200 : 400, result.ok ? QStringLiteral("OK") : QStringLiteral("Bad Request"),
        uploadResponseBody(result));
}

} // namespace brimwell
