#include "services/remote/RemoteHttp.h"

#include "services/remote/RemoteServerError.h"

#include <QCoro/QCoroSignal>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace brimwell {

namespace {

// Frees the reply however the coroutine ends.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const
    {
        if (reply) {
            reply->disconnect();
            if (reply->isRunning()) {
                reply->abort();
            }
            reply->deleteLater();
        }
    }
};
using ReplyHandle = std::unique_ptr<QNetworkReply, ReplyDeleter>;

RemoteTransportError transportError(QNetworkReply::NetworkError error, const QString& reason)
{
    using Kind = RemoteTransportError::Kind;
    switch (error) {
    case QNetworkReply::TimeoutError:
        return {Kind::timedOut, QStringLiteral("The request timed out.")};
    case QNetworkReply::ConnectionRefusedError:
        return {Kind::cannotConnect, QStringLiteral("Could not connect to the server.")};
    case QNetworkReply::HostNotFoundError:
        return {Kind::hostNotFound, QStringLiteral("A server with the specified hostname could not be found.")};
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return {Kind::networkUnavailable, QStringLiteral("The network connection appears to be offline.")};
    case QNetworkReply::RemoteHostClosedError:
        return {Kind::connectionLost, QStringLiteral("The network connection was lost.")};
    case QNetworkReply::OperationCanceledError:
        return {Kind::cancelled, QStringLiteral("The request was cancelled.")};
    default:
        return {Kind::other, reason};
    }
}

ReplyHandle start(QNetworkAccessManager& network, const QNetworkRequest& request, const QByteArray& method,
                  const QByteArray& body)
{
    if (method == "GET") {
        return ReplyHandle(network.get(request));
    }
    return ReplyHandle(network.sendCustomRequest(request, method, body));
}

// The answer's status, or the transport failure when there is no answer.
int statusOrThrow(QNetworkReply& reply, bool timedOut)
{
    if (timedOut) {
        throw transportError(QNetworkReply::TimeoutError, QString());
    }
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (reply.error() == QNetworkReply::NoError || reply.error() >= 201)) {
        // An HTTP answer (a 4xx or 5xx comes back as a protocol "error").
        return status.toInt();
    }
    if (reply.error() != QNetworkReply::NoError) {
        throw transportError(reply.error(), reply.errorString());
    }
    return status.isValid() ? status.toInt() : 0;
}

} // namespace

QCoro::Task<RemoteHttpResponse> sendRemoteRequest(QNetworkAccessManager& network, QNetworkRequest request,
                                                  std::chrono::milliseconds exchangeLimit, QByteArray method,
                                                  QByteArray body)
{
    ReplyHandle reply = start(network, request, method, body);
    auto timedOut = std::make_shared<bool>(false);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, reply.get(), [raw = reply.get(), timedOut] {
        *timedOut = true;
        raw->abort();
    });
    limit.start(exchangeLimit);
    if (!reply->isFinished()) {
        co_await qCoro(reply.get(), &QNetworkReply::finished);
    }
    limit.stop();
    const int status = statusOrThrow(*reply, *timedOut);
    co_return RemoteHttpResponse{status, reply->readAll()};
}

QCoro::Task<int> downloadRemoteBody(QNetworkAccessManager& network, QNetworkRequest request, QIODevice& sink,
                                    std::chrono::milliseconds inactivityLimit)
{
    ReplyHandle reply = start(network, request, QByteArrayLiteral("GET"), {});
    auto timedOut = std::make_shared<bool>(false);
    auto writeFailed = std::make_shared<bool>(false);
    QTimer idle;
    idle.setSingleShot(true);
    QNetworkReply* raw = reply.get();
    QObject::connect(&idle, &QTimer::timeout, raw, [raw, timedOut] {
        *timedOut = true;
        raw->abort();
    });
    auto drain = [raw, &sink, writeFailed] {
        while (raw->bytesAvailable() > 0 && !*writeFailed) {
            const QByteArray chunk = raw->read(256 * 1024);
            if (sink.write(chunk) != chunk.size()) {
                *writeFailed = true;
                raw->abort();
            }
        }
    };
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [drain, &idle] {
        idle.start();
        drain();
    });
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [&idle] { idle.start(); });
    idle.start(inactivityLimit);
    if (!raw->isFinished()) {
        co_await qCoro(raw, &QNetworkReply::finished);
    }
    idle.stop();
    if (*writeFailed) {
        throw std::runtime_error(("Could not write the downloaded file: " + sink.errorString()).toStdString());
    }
    const int status = statusOrThrow(*raw, *timedOut);
    drain();
    co_return status;
}

} // namespace brimwell
