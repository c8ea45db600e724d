/*
 * Builds the requests for a library server and checks the status of its answers. A typed address
 * becomes an endpoint URL, the query is encoded by the same routine as a form body, and the token
 * is added as a header. Addresses that do not parse and statuses outside 200 to 299 both end as
 * RemoteServerError.
 */
#include "services/remote/RemoteRequests.h"

#include "services/library/RemoteServerAddress.h"
#include "services/remote/RemoteModelRecords.h"
#include "services/remote/RemoteServerError.h"

#include <QCryptographicHash>

namespace brimwell {

namespace {

QByteArray percentEncoded(const QString& text)
{
    // Only the unreserved characters stay as they are.
    return QUrl::toPercentEncoding(text);
}

} // namespace

QUrl remoteEndpointURL(const QString& serverAddress, const QString& path)
{
    std::optional<QUrl> base = remoteServerBaseURL(serverAddress);
    if (!base) {
        throw RemoteServerError::server(
            QStringLiteral("The server address \"%1\" is not a valid address.").arg(serverAddress.trimmed()));
    }
    QUrl url = std::move(*base);
    // Path, query and fragment are all replaced, so only the server part of the typed address is
    // kept.
    url.setPath(path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QUrl remoteEndpointURL(const QString& serverAddress, const QString& path, const RemoteQueryItems& query)
{
    QUrl url = remoteEndpointURL(serverAddress, path);
    if (!query.isEmpty()) {
        // The pairs are already percent-encoded, so they are set as encoded text. With no pairs
        // the URL keeps no "?" at all.
        url.setQuery(QString::fromLatin1(remoteFormBody(query)), QUrl::StrictMode);
    }
    return url;
}

QString remoteServerCacheName(const QString& serverAddress)
{
    const QString origin = remoteServerOrigin(serverAddress);
    // 32 hex digits are the first 16 bytes of the digest. A change to the length or the hash gives
    // each server a new folder name, so what is cached under the old one is no longer found.
    return QString::fromLatin1(QCryptographicHash::hash(origin.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

RemoteHttpRequest makeRemoteRequest(const QString& serverAddress, const std::optional<QString>& token,
                                    const QString& path, const RemoteQueryItems& query)
{
    RemoteHttpRequest request(remoteEndpointURL(serverAddress, path, query));
    if (token) {
        const QString trimmed = token->trimmed();
        if (!trimmed.isEmpty()) {
            request.setRawHeader("X-Brimwell-Token", trimmed.toUtf8());
        }
    }
    return request;
}

QByteArray remoteFormBody(const RemoteQueryItems& pairs)
{
    QByteArray body;
    for (const auto& [name, value] : pairs) {
        if (!body.isEmpty()) {
            body += '&';
        }
        body += percentEncoded(name);
        body += '=';
        body += percentEncoded(value);
    }
    return body;
}

// The body is looked at only after the status has failed. A 304 fails too, as it lies outside the
// range.
void validateRemoteResponse(int httpStatus, const QByteArray& body)
{
    if (httpStatus >= 200 && httpStatus <= 299) {
        return;
    }
    if (const std::optional<QString> text = decodeRemoteErrorText(body)) {
        throw RemoteServerError::server(*text);
    }
    throw RemoteServerError::server(QStringLiteral("Server returned HTTP %1.").arg(httpStatus));
}

} // namespace brimwell
