#pragma once

#include "services/remote/RemoteHttpTransport.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

namespace brimwell {

using RemoteQueryItems = QList<std::pair<QString, QString>>;

// The most decoded bytes each kind of answer may hold. The model list of a
// library of a hundred thousand models stays well below its limit; a model
// file (a download) goes to disk as it arrives and has limits of its own
// (RemoteDownloadLimits).
inline constexpr qint64 maximumRemoteListBytes = 64 * 1024 * 1024;
inline constexpr qint64 maximumRemoteRecordBytes = 16 * 1024 * 1024; // detail, configuration, update answers
inline constexpr qint64 maximumRemoteThumbnailBytes = 4 * 1024 * 1024;
inline constexpr qint64 maximumRemoteImageBytes = 32 * 1024 * 1024;

// A model's detail loads at most this many of its extra images (as many as an
// upload brings), each kept decoded and encoded again within the budget of
// an uploaded picture.
inline constexpr qsizetype maximumRemoteModelImages = 8;

// A thumbnail is kept decoded and encoded again, at most this many pixels on
// its longer side and this many bytes; one library load keeps at most the
// total of them in memory, and the rest in the thumbnail cache on disk.
inline constexpr int remoteThumbnailMaximumSide = 512;
inline constexpr qint64 remoteThumbnailStoredBytes = 512 * 1024;
inline constexpr qint64 maximumRemoteThumbnailTotalBytes = 128 * 1024 * 1024;

// The URL of `path` (which begins with "/") on the server the user typed:
// white space trimmed, "http://" put in front unless the text begins with
// http:// or https:// (any case), the address's own path and query dropped.
// An address that does not parse as a URL with a host throws
// RemoteServerError: it never falls back to another machine.
QUrl remoteEndpointURL(const QString& serverAddress, const QString& path);

// The name of a server's folder in the caches on disk: a hash of the address
// as requests reach it (scheme, host and port, the port given or the
// scheme's own), so "nas:80", "http://NAS/" and "http://nas:80/x" share one
// and two servers never share one. An address that does not parse is hashed
// as typed, trimmed.
QString remoteServerCacheName(const QString& serverAddress);

// The endpoint URL with the query items in their order, each name and value
// fully percent-encoded (so "+", "&" and "=" arrive as they were sent).
QUrl remoteEndpointURL(const QString& serverAddress, const QString& path, const RemoteQueryItems& query);

// A GET request for the endpoint, carrying "X-Brimwell-Token" with the token
// trimmed, only when the trimmed token is not empty.
RemoteHttpRequest makeRemoteRequest(const QString& serverAddress, const std::optional<QString>& token,
                                    const QString& path, const RemoteQueryItems& query = {});

// Form pairs as an application/x-www-form-urlencoded body: names and values
// percent-encoded in UTF-8 (everything outside the unreserved characters,
// "+", "&" and "=" included), pairs joined by "&" in their order.
QByteArray remoteFormBody(const RemoteQueryItems& pairs);

// The check every answer passes before its body is used: status 200 to 299
// passes; any other status throws RemoteServerError with the body's "error"
// text, or "Server returned HTTP <status>.".
void validateRemoteResponse(int httpStatus, const QByteArray& body);

} // namespace brimwell
