/*
 * Turns a picture, given as a web link or as base64 text, into the base64 text of a re-encoded
 * picture. Both ways end in storedConnectorImage, which checks size and leading bytes before the
 * re-encoding. The download enforces the size limit while the data arrives and runs the decoding
 * as a detached task; its failures are thrown, while the text check answers with nothing. Links
 * can be cleared of duplicates beforehand by a separate function.
 */
#include "app/state/ConnectorImageDownload.h"

#include "platform/DetachedTask.h"
#include "services/library/ReencodedPicture.h"

#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace brimwell {

namespace {

bool isWebScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Drops query and fragment and ignores case: "a/Pic.png?w=200" and "a/pic.png" both give
// "a/pic.png". A link with nothing left after that, such as "?w=200", is its own key.
QString duplicateKey(const QString& link)
{
    const QUrl url(link);
    if (url.isValid()) {
        const QString text = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
        if (!text.isEmpty()) {
            return text.toLower();
        }
    }
    return link.toLower();
}

// Too large, unknown format and failed re-encoding all end in this one error.
ConnectorImageDownloadError cannotDecode()
{
    return {ConnectorImageDownloadError::Kind::cannotDecodeContent, QStringLiteral("The picture could not be decoded.")};
}

} // namespace

// Keeps the first link of each key, in the given order and with its query, since the key serves
// only for comparing.
QStringList uniqueImageURLs(const QStringList& links)
{
    QStringList unique;
    QSet<QString> seen;
    for (const QString& link : links) {
        const QString trimmed = link.trimmed();
        if (trimmed.isEmpty()) {
            continue;
        }
        const QString key = duplicateKey(trimmed);
        if (seen.contains(key)) {
            continue;
        }
        seen.insert(key);
        unique.append(trimmed);
    }
    return unique;
}

bool isWebPImageData(const QByteArray& data)
{
    // A RIFF file has its tag in bytes 0 to 3, a size in 4 to 7 and the form type from byte 8,
    // hence the minimum of 12. The size field is not checked.
    return data.size() >= 12 && data.startsWith("RIFF") && data.mid(8, 4) == "WEBP";
}

// Looks at the leading bytes only, so a match does not mean that the picture can be decoded.
bool isSupportedImageData(const QByteArray& data)
{
    static const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    return data.startsWith(png) || data.startsWith("\xFF\xD8\xFF") || data.startsWith("BM") || data.startsWith("GIF87a") ||
           data.startsWith("GIF89a") || isWebPImageData(data);
}

std::optional<QByteArray> storedConnectorImage(const QByteArray& bytes)
{
    // The cheap tests come first, so the decoder sees only data of a known format within the
    // limit. Exactly the limit is still accepted.
    if (bytes.isEmpty() || bytes.size() > maximumConnectorImageBytes || !isSupportedImageData(bytes)) {
        return std::nullopt;
    }
    return reencodedPicture(bytes);
}

std::optional<QString> checkedConnectorImageBase64(const QString& text)
{
    // Longer than any picture within the limit could be, whatever white space
    // it carries: not even decoded.
    constexpr qint64 longestText = (maximumConnectorImageBytes + 2) / 3 * 4 * 2 + 1024;
    // With a limit of 3000 bytes, for example, base64 takes 4000 characters; doubled, plus 1024,
    // that allows 9024.
    if (text.size() > longestText) {
        return std::nullopt;
    }
    QStringView data = QStringView(text).trimmed();
    if (data.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        const qsizetype comma = data.indexOf(QLatin1Char(','));
        // Only the base64 form of a data URL is taken: "data:image/png;base64,iVBO" leaves "iVBO",
        // while "data:text/plain,hi" is refused. The media type named there is not consulted; the
        // decoded bytes decide.
        if (comma < 0 || !data.first(comma).endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)) {
            return std::nullopt;
        }
        data = data.sliced(comma + 1);
    }
    QByteArray encoded;
    encoded.reserve(data.size());
    for (const QChar c : data) {
        // Tested before the cast, which would cut U+0141 down to 0x41 and let it pass as "A".
        if (c.unicode() > 0x7f) {
            return std::nullopt;
        }
        // White space such as line breaks has to go, because the strict decoding below fails on
        // any character outside the alphabet.
        if (!c.isSpace()) {
            encoded.append(static_cast<char>(c.unicode()));
        }
    }
    const QByteArray::FromBase64Result decoded
        = QByteArray::fromBase64Encoding(encoded, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    const std::optional<QByteArray> stored = storedConnectorImage(decoded.decoded);
    if (!stored) {
        return std::nullopt;
    }
    return QString::fromLatin1(stored->toBase64());
}

// The link and the page are copied because the coroutine outlives the call; the network manager is
// only referred to and must live until the end.
QCoro::Task<QString> downloadImageAsBase64(QNetworkAccessManager& network, QString link, QString referringPage,
                                           std::chrono::milliseconds deadline)
{
    // Strict parsing makes a malformed link invalid where the default mode would try to repair it.
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || !isWebScheme(url) || url.host().isEmpty()) {
        throw ConnectorImageDownloadError(ConnectorImageDownloadError::Kind::badURL, QStringLiteral("unsupported URL"));
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(60000);
    request.setRawHeader("User-Agent", "Mozilla/5.0 (Macintosh; Intel Mac OS X) AppleWebKit/605.1.15 Safari");
    request.setRawHeader("Accept", "image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8");
    const QUrl referrer(referringPage);
    if (referrer.isValid() && isWebScheme(referrer)) {
        request.setRawHeader("Referer", referrer.toString(QUrl::FullyEncoded).toUtf8());
    }

    // Runs on every way out, exceptions included. Disconnecting first keeps the signals of the
    // abort from reaching the handlers below, and deletion is deferred because the coroutine may
    // be resumed from within one of the reply's own signals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(network.get(request), [](QNetworkReply* r) {
        r->disconnect();
        r->abort();
        r->deleteLater();
    });
    // The body is kept as it streams in and the download stops the moment it
    // passes the limit, so a hostile server cannot make us read more.
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    QNetworkReply* raw = reply.get();
    // Keep the transport from reading far ahead of the limit check.
    raw->setReadBufferSize(1024 * 1024);
    // An announced length over the limit ends the transfer before the body is read. Without that
    // header, the count in the next handler decides.
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, tooLarge] {
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maximumConnectorImageBytes) {
            *tooLarge = true;
            raw->abort();
        }
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, body, tooLarge] {
        if (*tooLarge) {
            return;
        }
        // Counts what is waiting before reading it, so the body never grows past the limit.
        if (body->size() + raw->bytesAvailable() > maximumConnectorImageBytes) {
            *tooLarge = true;
            raw->abort();
            return;
        }
        body->append(raw->readAll());
    });
    // The transfer time-out starts again with every byte, so a server that
    // trickles its answer would hold the upload for ever: the transfer as a
    // whole has a deadline too. Only a few transfers to one server run at a
    // time and the others wait for a free one, so the deadline runs from when
    // this transfer starts (it connects, or its request goes out on a
    // connection already open), not from when it was asked for. An answer
    // arriving shows that it has started too, whatever the protocol told.
    auto late = std::make_shared<bool>(false);
    QTimer deadlineTimer;
    deadlineTimer.setSingleShot(true);
    QObject::connect(&deadlineTimer, &QTimer::timeout, raw, [raw, late] {
        *late = true;
        raw->abort();
    });
    bool started = false;
    // The references point into this coroutine's frame. The timer is the receiver in the
    // connections below, so they end when it is destroyed.
    const auto startDeadline = [&deadlineTimer, &started, deadline] {
        if (!started) {
            started = true;
            deadlineTimer.start(deadline);
        }
    };
    QObject::connect(raw, &QNetworkReply::socketStartedConnecting, &deadlineTimer, startDeadline);
    QObject::connect(raw, &QNetworkReply::requestSent, &deadlineTimer, startDeadline);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, &deadlineTimer, startDeadline);
    QObject::connect(raw, &QNetworkReply::readyRead, &deadlineTimer, startDeadline);
    // A reply that has already finished will not signal again, and waiting for it would never end.
    if (!raw->isFinished()) {
        auto finished = qCoro(raw, &QNetworkReply::finished);
        co_await std::move(finished);
        deadlineTimer.stop();
    }
    // Both flags are checked before the reply's own error, because an abort leaves a general
    // "cancelled" error there that would hide the reason.
    if (*late) {
        throw ConnectorImageDownloadError(ConnectorImageDownloadError::Kind::transport,
                                          QStringLiteral("the picture did not arrive within %1 seconds")
                                              .arg(QString::number(deadline.count() / 1000.0)));
    }
    if (*tooLarge) {
        throw cannotDecode();
    }
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Checked before the error as well, so that a 404 is reported with its number. Without any
    // HTTP answer the status is invalid and the error below speaks.
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
        throw ConnectorImageDownloadError(ConnectorImageDownloadError::Kind::badServerResponse,
                                          QStringLiteral("bad server response (HTTP %1)").arg(status.toInt()));
    }
    if (raw->error() != QNetworkReply::NoError) {
        throw ConnectorImageDownloadError(ConnectorImageDownloadError::Kind::transport, raw->errorString());
    }
    // Data may remain that no handler has read, so the limit is applied once more before the rest
    // is taken.
    if (body->size() + raw->bytesAvailable() > maximumConnectorImageBytes) {
        throw cannotDecode();
    }
    body->append(raw->readAll());
    if (body->isEmpty() || !isSupportedImageData(*body)) {
        throw cannotDecode();
    }
    const QByteArray bytes = *body;
    // The task captures its own copy of the bytes and so does not depend on this coroutine's
    // frame.
    auto decoding = awaitDetached(runDetached(TaskPriority::userInitiated, [bytes] { return storedConnectorImage(bytes); }));
    const std::optional<QByteArray> stored = co_await std::move(decoding);
    if (!stored) {
        throw cannotDecode();
    }
    co_return QString::fromLatin1(stored->toBase64());
}

} // namespace brimwell
