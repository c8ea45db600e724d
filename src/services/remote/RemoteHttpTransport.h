#pragma once

#include "platform/ServiceThreadStop.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <coroutine>
#include <memory>
#include <utility>

class QIODevice;

namespace brimwell {

// One request as the remote client builds it.
struct RemoteHttpRequest {
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray method = QByteArrayLiteral("GET");
    QByteArray body;
    // Pictures are kept as base64 text. A successful answer's body can be
    // handed over as that text, made on the transport's thread, so that a
    // library of thousands of thumbnails does not encode them one by one on
    // the thread that waits for them.
    bool wantsBase64Text = false;
    // The most bytes the answer's body may hold once decoded (what a
    // compressed answer inflates to, counted as it arrives); past it the
    // exchange stops and fails with `tooLarge`. Zero: no limit.
    qint64 maxBodyBytes = 0;
    // The least progress the exchange must make: at least
    // `minimumProgressBytes` decoded body bytes in every `progressWindow`
    // from its start; short of that it stops and fails with `tooSlow`. Zero
    // in either: no such rule.
    qint64 minimumProgressBytes = 0;
    std::chrono::milliseconds progressWindow{0};

    RemoteHttpRequest() = default;
    explicit RemoteHttpRequest(QUrl address)
        : url(std::move(address))
    {
    }

    // Header names compare without regard to case, as HTTP's do. A header set
    // to an empty (not null) value is sent empty; one never set is not sent.
    QByteArray rawHeader(const QByteArray& name) const;
    bool hasRawHeader(const QByteArray& name) const;
    void setRawHeader(const QByteArray& name, const QByteArray& value);
};

// What one exchange came to: an answer, or the reason there is none.
struct RemoteHttpExchangeResult {
    enum class Failure {
        none,
        timedOut, // the exchange limit passed
        idle, // nothing arrived for the inactivity limit
        tooSlow, // less than the request's least progress arrived in one window
        cannotConnect, // refused
        unreachable, // the network or the host cannot be reached
        hostNotFound,
        connectionLost,
        cancelled,
        writeFailed, // the sink refused a write
        tooLarge, // the decoded body passed the request's limit
        other,
    };
    Failure failure = Failure::none;
    QString failureText;
    int status = 0;
    QByteArray body; // empty when base64Text holds it
    QString base64Text; // a 2xx answer's body, when the request asked for text
    QUrl redirectURL; // where a 3xx answer points, made absolute
};

namespace detail {
struct RemoteHttpExchange;
class RemoteHttpEngine;
} // namespace detail

// An exchange in flight; `co_await` it (once) for its result, which arrives
// on the thread that started it. Dropping it before then cancels the
// exchange, and from then on nothing is written to its sink. When the
// transport goes first, the result never arrives (see its destructor).
class RemoteHttpPendingExchange {
public:
    RemoteHttpPendingExchange(std::shared_ptr<detail::RemoteHttpEngine> engine,
                              std::shared_ptr<detail::RemoteHttpExchange> exchange);
    RemoteHttpPendingExchange(RemoteHttpPendingExchange&&) noexcept = default;
    RemoteHttpPendingExchange& operator=(RemoteHttpPendingExchange&&) = delete;
    ~RemoteHttpPendingExchange();

    bool await_ready() const;
    bool await_suspend(std::coroutine_handle<> waiter);
    RemoteHttpExchangeResult await_resume();

private:
    std::shared_ptr<detail::RemoteHttpEngine> m_engine;
    std::shared_ptr<detail::RemoteHttpExchange> m_exchange;
};

// Runs HTTP exchanges over libcurl on one thread of its own, keeping
// connections to a server open between requests, so a library of thousands of
// thumbnails costs one round trip each and no more. Redirects are not
// followed here (the caller decides which ones are safe). No proxy is used:
// the servers it talks to are on the user's own network.
class RemoteHttpTransport {
public:
    RemoteHttpTransport(); // results are handed over on the thread that makes it
    // Cancels what is still in flight and resumes none of its callers: one
    // still waiting stays suspended, since what it would return to usually
    // goes with the transport's owner.
    ~RemoteHttpTransport();
    RemoteHttpTransport(const RemoteHttpTransport&) = delete;
    RemoteHttpTransport& operator=(const RemoteHttpTransport&) = delete;

    // Starts one exchange. `exchangeLimit` bounds the whole exchange from now
    // (zero: no bound); `inactivityLimit` fails it when no byte has arrived
    // for that long (zero: no bound). With a `sink`, the body is written to it
    // as it arrives (on the transport's thread: leave the sink alone until
    // the result is in) instead of being kept in the result; the body of a
    // redirect is dropped.
    RemoteHttpPendingExchange start(const RemoteHttpRequest& request, std::chrono::milliseconds exchangeLimit,
                                    std::chrono::milliseconds inactivityLimit = {}, QIODevice* sink = nullptr);

private:
    std::shared_ptr<detail::RemoteHttpEngine> m_engine;
    // Ends the HTTP thread when the program's work ends, as the destructor does.
    ServiceThreadStop m_threadStop;
};

} // namespace brimwell
