/*
 * Sends requests over a transport and turns its failures into exceptions, for answers held in
 * memory and for downloads streamed into a device. Both public calls run the same loop, which
 * starts an exchange, sorts out its failure, and either follows a permitted redirect or returns
 * the result. One clock covers all hops. An HTTP error status is not a failure here: it is handed
 * back, and the caller has to look at it.
 */
#include "services/remote/RemoteHttp.h"

#include "services/remote/RemoteServerError.h"

#include <QElapsedTimer>
#include <QIODevice>

#include <stdexcept>

namespace brimwell {

namespace {

// Counts redirects, not exchanges: with ten followed, up to eleven exchanges can run.
constexpr int kMaxRedirects = 10;

// Gives the usual wording for a failure. The three time failures share one kind, so callers can't
// tell them apart by kind; anything not named here keeps the transport's own text.
RemoteTransportError transportError(const RemoteHttpExchangeResult& result)
{
    using Kind = RemoteTransportError::Kind;
    switch (result.failure) {
    case RemoteHttpExchangeResult::Failure::timedOut:
    case RemoteHttpExchangeResult::Failure::idle:
    case RemoteHttpExchangeResult::Failure::tooSlow:
        return {Kind::timedOut, QStringLiteral("The request timed out.")};
    case RemoteHttpExchangeResult::Failure::cannotConnect:
        return {Kind::cannotConnect, QStringLiteral("Could not connect to the server.")};
    case RemoteHttpExchangeResult::Failure::unreachable:
        return {Kind::unreachable, QStringLiteral("The server's network or host cannot be reached.")};
    case RemoteHttpExchangeResult::Failure::hostNotFound:
        return {Kind::hostNotFound, QStringLiteral("A server with the specified hostname could not be found.")};
    case RemoteHttpExchangeResult::Failure::connectionLost:
        return {Kind::connectionLost, QStringLiteral("The network connection was lost.")};
    case RemoteHttpExchangeResult::Failure::cancelled:
        return {Kind::cancelled, QStringLiteral("The request was cancelled.")};
    default:
        return {Kind::other, result.failureText};
    }
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    const int defaultPort = a.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort) == b.port(defaultPort);
}

// The request a redirect asks for, when it may be followed: same origin, and
// a method that a 303 (or a 301/302 after a POST) turns into a GET.
std::optional<RemoteHttpRequest> redirected(const RemoteHttpRequest& request, const RemoteHttpExchangeResult& result)
{
    const int status = result.status;
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    // An empty result makes the caller treat the redirect answer itself as final, so its 3xx
    // status is what comes back.
    if (!redirect || !result.redirectURL.isValid() || !sameOrigin(request.url, result.redirectURL)) {
        return std::nullopt;
    }
    // The copy keeps the headers, including any that carry credentials, which is why the origin
    // has to be checked first.
    RemoteHttpRequest next = request;
    next.url = result.redirectURL;
    // A 307 or 308 repeats the method and body unchanged, as does a 301 or 302 after anything but
    // a POST. Once the body is dropped, its Content-Type has to go too.
    if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
        next.method = QByteArrayLiteral("GET");
        next.body.clear();
        next.headers.removeIf([](const auto& header) {
            return header.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
        });
    }
    return next;
}

// The error of a failed exchange: a download's own text when it has one.
RemoteTransportError transportError(const RemoteHttpExchangeResult& result, const RemoteDownloadTerms& terms)
{
    using Failure = RemoteHttpExchangeResult::Failure;
    // Only time failures have a text of their own in the terms; the others, and those with an
    // empty text, fall through to the usual wording.
    const QString* text = result.failure == Failure::timedOut ? &terms.deadlineText
        : result.failure == Failure::tooSlow                  ? &terms.tooSlowText
        : result.failure == Failure::idle                     ? &terms.idleText
                                                              : nullptr;
    if (text && !text->isEmpty()) {
        return {RemoteTransportError::Kind::timedOut, *text};
    }
    return transportError(result);
}

// Runs the exchange and the redirects it may follow; throws when there is no
// answer. The remaining time shrinks with each hop when there is a deadline.
QCoro::Task<RemoteHttpExchangeResult> exchangeFollowingRedirects(RemoteHttpTransport& transport,
                                                                 RemoteHttpRequest request, RemoteDownloadTerms terms,
                                                                 QIODevice* sink)
{
    // Started once, outside the loop, so redirects can't win a server more time.
    QElapsedTimer elapsed;
    elapsed.start();
    for (int hop = 0;; ++hop) {
        std::chrono::milliseconds remaining{0};
        if (terms.deadline.count() > 0) {
            // With a 5000 ms deadline and 3200 ms spent on the first hop, the second gets 1800 ms.
            // A used-up deadline must throw here, because a remaining time of zero is also what
            // stands for no deadline.
            remaining = terms.deadline - std::chrono::milliseconds(elapsed.elapsed());
            if (remaining.count() <= 0) {
                throw transportError({RemoteHttpExchangeResult::Failure::timedOut, {}, 0, {}, {}}, terms);
            }
        }
        RemoteHttpPendingExchange pending = transport.start(request, remaining, terms.inactivityLimit, sink);
        RemoteHttpExchangeResult result = co_await std::move(pending);
        // Write and size failures are picked out before the general case, which would report them
        // as transport errors. The reason for a failed write is read from the sink, so the sink
        // must set its error string.
        if (result.failure == RemoteHttpExchangeResult::Failure::writeFailed) {
            throw std::runtime_error(
                ("Could not write the downloaded file: " + (sink ? sink->errorString() : QString())).toStdString());
        }
        if (result.failure == RemoteHttpExchangeResult::Failure::tooLarge) {
            throw RemoteServerError::server(terms.tooLargeText.isEmpty() ? remoteBodyTooLargeText(request.maxBodyBytes)
                                                                         : terms.tooLargeText);
        }
        if (result.failure != RemoteHttpExchangeResult::Failure::none) {
            throw transportError(result, terms);
        }
        // Past the last permitted hop a further redirect is returned like any other answer instead
        // of throwing.
        if (hop < kMaxRedirects) {
            if (std::optional<RemoteHttpRequest> next = redirected(request, result)) {
                request = std::move(*next);
                continue;
            }
        }
        co_return result;
    }
}

} // namespace

QString remoteBodyTooLargeText(qint64 limit)
{
    // Four significant digits, so a limit of 1.5 MB is not shown as a whole number.
    return QStringLiteral("The server's answer is larger than the %1 MB this kind of request may hold; it was stopped.")
        .arg(QString::number(double(limit) / (1024.0 * 1024.0), 'g', 4));
}

QCoro::Task<RemoteHttpResponse> sendRemoteRequest(RemoteHttpTransport& transport, RemoteHttpRequest request,
                                                  std::chrono::milliseconds exchangeLimit)
{
    // Only the deadline is set: there is no inactivity limit, and the empty texts select the usual
    // wording.
    RemoteDownloadTerms terms;
    terms.deadline = exchangeLimit;
    auto exchanging = exchangeFollowingRedirects(transport, std::move(request), std::move(terms), nullptr);
    RemoteHttpExchangeResult result = co_await std::move(exchanging);
    co_return RemoteHttpResponse{result.status, std::move(result.body), std::move(result.base64Text)};
}

// The request and terms are taken by value and live in the coroutine, but the transport and sink
// are references and must stay alive until the task finishes.
QCoro::Task<int> downloadRemoteBody(RemoteHttpTransport& transport, RemoteHttpRequest request, QIODevice& sink,
                                    RemoteDownloadTerms terms)
{
    auto exchanging = exchangeFollowingRedirects(transport, std::move(request), std::move(terms), &sink);
    const RemoteHttpExchangeResult result = co_await std::move(exchanging);
    // The body is already in the sink by now, whatever the status, so the caller must check for
    // success before using what was written.
    co_return result.status;
}

} // namespace brimwell
