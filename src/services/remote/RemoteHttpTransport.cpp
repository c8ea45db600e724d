#include "services/remote/RemoteHttpTransport.h"

#include "services/remote/RemoteHttpFailure.h"

#include <QIODevice>
#include <QObject>
#include <QThread>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

namespace brimwell {

using Clock = std::chrono::steady_clock;
using Failure = RemoteHttpExchangeResult::Failure;

// ---- Request headers ------------------------------------------------------

QByteArray RemoteHttpRequest::rawHeader(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

bool RemoteHttpRequest::hasRawHeader(const QByteArray& name) const
{
    return std::any_of(headers.cbegin(), headers.cend(),
                       [&](const auto& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
}

void RemoteHttpRequest::setRawHeader(const QByteArray& name, const QByteArray& value)
{
    headers.removeIf([&](const auto& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.push_back({name, value.isNull() ? QByteArray("") : value});
}

namespace detail {

// Everything one exchange needs on the transport's thread. `cancelled` and
// `sink` are the only members the caller's side touches once it has started.
struct RemoteHttpExchange : std::enable_shared_from_this<RemoteHttpExchange> {
    RemoteHttpRequest request;
    std::chrono::milliseconds exchangeLimit{0};
    std::chrono::milliseconds inactivityLimit{0};

    // Shared by both sides, under `mutex`.
    std::mutex mutex;
    bool done = false;
    RemoteHttpExchangeResult result;
    std::coroutine_handle<> waiter;
    QIODevice* sink = nullptr;
    std::atomic<bool> cancelled{false};
    bool writesToSink = false;

    // The transport's thread only.
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    QByteArray urlText;
    QByteArray body;
    Clock::time_point lastActivity;
    Clock::time_point windowStart; // the progress window under way
    qint64 windowStartBytes = 0;
    qint64 bodyBytes = 0; // decoded bytes received, redirect bodies included
    bool bodyTooLarge = false;
    bool writeFailed = false;
    char errorText[CURL_ERROR_SIZE] = {};
};

// The thread and the libcurl multi handle behind a transport. Shared with the
// pending exchanges so that one outliving its transport can still be dropped.
class RemoteHttpEngine {
public:
    RemoteHttpEngine()
        : m_receiver(std::make_unique<QObject>())
    {
        static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
        Q_UNUSED(initialised);
        m_multi = curl_multi_init();
        m_thread.reset(QThread::create([this] { run(); }));
        m_thread->setObjectName(QStringLiteral("remote-http"));
        m_thread->start();
    }

    ~RemoteHttpEngine()
    {
        stop();
        release();
    }

    void submit(std::shared_ptr<RemoteHttpExchange> exchange)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_stopping) {
                m_incoming.push_back(std::move(exchange)); // leaves `exchange` empty
            }
        }
        if (exchange) {
            // The transport is going away: nothing more is started. Nobody
            // waits for this one yet, so storing its result is enough.
            std::lock_guard lock(exchange->mutex);
            exchange->result.failure = Failure::cancelled;
            exchange->done = true;
            return;
        }
        // A thread that is busy finds the request on its next turn; only one
        // that sleeps (or is about to) needs waking.
        if (m_sleeping.load()) {
            wake();
        }
    }

    // Called on the thread that made the transport, like everything below
    // that is not the transport's own loop.
    void wake()
    {
        if (m_multi) {
            curl_multi_wakeup(m_multi);
        }
    }

    // The transport is going away, and with it, as a rule, whatever holds
    // it and whatever code waits for its answers. Stops the thread, closes
    // the connections and resumes nobody: a caller still waiting would come
    // back into objects that may be gone, so it stays suspended, as it would
    // with a server that never answers.
    void abandon()
    {
        stop();
        m_receiver.reset(); // and with it the resumptions posted but not yet delivered
        release();
    }

private:
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) {
                return;
            }
            m_stopping = true;
        }
        wake();
        m_thread->wait();
    }

    // Once the thread has stopped: the pending exchanges that outlive the
    // transport keep only this object, never its connections.
    void release()
    {
        if (!m_multi) {
            return;
        }
        for (CURL* easy : m_spareHandles) {
            curl_easy_cleanup(easy);
        }
        m_spareHandles.clear();
        curl_multi_cleanup(m_multi);
        m_multi = nullptr;
    }


    static size_t receiveBody(char* data, size_t size, size_t count, void* context)
    {
        auto* exchange = static_cast<RemoteHttpExchange*>(context);
        const size_t bytes = size * count;
        exchange->lastActivity = Clock::now();
        // libcurl hands the body over decoded, a piece at a time: a small
        // compressed answer that inflates without end stops here, at the
        // first piece past the limit.
        exchange->bodyBytes += qint64(bytes);
        const qint64 limit = exchange->request.maxBodyBytes;
        if (limit > 0 && exchange->bodyBytes > limit) {
            exchange->bodyTooLarge = true;
            return 0;
        }
        if (!exchange->writesToSink) {
            exchange->body.append(data, qsizetype(bytes));
            return bytes;
        }
        long status = 0;
        curl_easy_getinfo(exchange->easy, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 300 && status < 400) {
            return bytes; // a redirect's own body is of no use
        }
        std::lock_guard lock(exchange->mutex);
        if (!exchange->sink) {
            return 0; // dropped by its caller: stop at once
        }
        if (exchange->sink->write(data, qint64(bytes)) != qint64(bytes)) {
            exchange->writeFailed = true;
            return 0;
        }
        return bytes;
    }

    static size_t receiveHeader(char*, size_t size, size_t count, void* context)
    {
        static_cast<RemoteHttpExchange*>(context)->lastActivity = Clock::now();
        return size * count;
    }

    CURL* takeHandle()
    {
        if (!m_spareHandles.empty()) {
            CURL* easy = m_spareHandles.back();
            m_spareHandles.pop_back();
            curl_easy_reset(easy);
            return easy;
        }
        return curl_easy_init();
    }

    void releaseHandle(CURL* easy)
    {
        constexpr std::size_t kSpareHandles = 32;
        if (m_spareHandles.size() < kSpareHandles) {
            m_spareHandles.push_back(easy);
        } else {
            curl_easy_cleanup(easy);
        }
    }

    bool begin(RemoteHttpExchange& exchange)
    {
        CURL* easy = takeHandle();
        if (!easy) {
            return false;
        }
        exchange.easy = easy;
        exchange.urlText = exchange.request.url.toEncoded();
        curl_easy_setopt(easy, CURLOPT_URL, exchange.urlText.constData());
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &exchange);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, exchange.errorText);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &RemoteHttpEngine::receiveBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &RemoteHttpEngine::receiveHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
        if (exchange.exchangeLimit.count() > 0) {
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(exchange.exchangeLimit.count()));
        }

        // A body goes at once, without waiting for a "100 Continue".
        exchange.headerList = curl_slist_append(nullptr, "Expect:");
        for (const auto& [name, value] : exchange.request.headers) {
            // libcurl sends "Name;" as a header with an empty value.
            const QByteArray line = value.isEmpty() ? name + ';' : name + ": " + value;
            exchange.headerList = curl_slist_append(exchange.headerList, line.constData());
        }
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, exchange.headerList);

        const QByteArray& method = exchange.request.method;
        if (method == "POST" || !exchange.request.body.isEmpty()) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(exchange.request.body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, exchange.request.body.constData());
        }
        if (method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (method != "GET" && method != "POST") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.constData());
        }
        exchange.lastActivity = Clock::now();
        exchange.windowStart = exchange.lastActivity;
        exchange.windowStartBytes = 0;
        return curl_multi_add_handle(m_multi, easy) == CURLM_OK;
    }

    static Failure failureOf(CURLcode code, const RemoteHttpExchange& exchange)
    {
        long osErrno = 0;
        if (code == CURLE_COULDNT_CONNECT) {
            curl_easy_getinfo(exchange.easy, CURLINFO_OS_ERRNO, &osErrno);
        }
        return remoteHttpFailure(code, osErrno, exchange.writeFailed, exchange.bodyTooLarge);
    }

    // Ends an exchange that was added to the multi handle.
    void complete(RemoteHttpExchange& exchange, CURLcode code, Failure overriding = Failure::none)
    {
        RemoteHttpExchangeResult result;
        result.failure = overriding != Failure::none ? overriding : failureOf(code, exchange);
        if (result.failure == Failure::other) {
            result.failureText = QString::fromUtf8(exchange.errorText[0] ? exchange.errorText : curl_easy_strerror(code));
        }
        long status = 0;
        curl_easy_getinfo(exchange.easy, CURLINFO_RESPONSE_CODE, &status);
        result.status = int(status);
        char* redirect = nullptr;
        if (curl_easy_getinfo(exchange.easy, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect) {
            result.redirectURL = QUrl::fromEncoded(QByteArray(redirect), QUrl::StrictMode);
        }
        if (exchange.request.wantsBase64Text && result.failure == Failure::none && status >= 200 && status <= 299) {
            result.base64Text = QString::fromLatin1(exchange.body.toBase64());
            exchange.body.clear();
        } else if (result.failure == Failure::tooLarge) {
            exchange.body.clear();
        } else {
            result.body = std::move(exchange.body);
        }

        curl_multi_remove_handle(m_multi, exchange.easy);
        curl_slist_free_all(exchange.headerList);
        exchange.headerList = nullptr;
        releaseHandle(exchange.easy);
        exchange.easy = nullptr;
        hand(exchange, std::move(result));
    }

    void finishWithFailure(RemoteHttpExchange& exchange, Failure failure, QString text = {})
    {
        RemoteHttpExchangeResult result;
        result.failure = failure;
        result.failureText = std::move(text);
        hand(exchange, std::move(result));
    }

    // Stores the result; a caller already waiting for it is resumed with the
    // others of this turn, in one event on its own thread.
    void hand(RemoteHttpExchange& exchange, RemoteHttpExchangeResult result)
    {
        std::lock_guard lock(exchange.mutex);
        exchange.result = std::move(result);
        exchange.done = true;
        if (exchange.waiter) {
            m_finished.push_back(exchange.shared_from_this());
        }
    }

    void resumeFinished()
    {
        if (m_finished.empty()) {
            return;
        }
        QMetaObject::invokeMethod(
            m_receiver.get(),
            [finished = std::move(m_finished)] {
                for (const auto& exchange : finished) {
                    std::coroutine_handle<> waiter;
                    {
                        std::lock_guard lock(exchange->mutex);
                        waiter = std::exchange(exchange->waiter, {});
                    }
                    if (waiter) {
                        waiter.resume();
                    }
                }
            },
            Qt::QueuedConnection);
        m_finished.clear();
    }

    void run()
    {
        std::vector<std::shared_ptr<RemoteHttpExchange>> active;
        for (;;) {
            std::deque<std::shared_ptr<RemoteHttpExchange>> incoming;
            bool stopping = false;
            {
                std::lock_guard lock(m_mutex);
                incoming.swap(m_incoming);
                stopping = m_stopping;
            }
            if (stopping) {
                for (const auto& exchange : active) {
                    complete(*exchange, CURLE_OK, Failure::cancelled);
                }
                for (const auto& exchange : incoming) {
                    finishWithFailure(*exchange, Failure::cancelled);
                }
                resumeFinished();
                return;
            }
            for (auto& exchange : incoming) {
                if (exchange->cancelled) {
                    finishWithFailure(*exchange, Failure::cancelled);
                } else if (begin(*exchange)) {
                    active.push_back(std::move(exchange));
                } else {
                    if (exchange->easy) {
                        curl_slist_free_all(exchange->headerList);
                        exchange->headerList = nullptr;
                        releaseHandle(exchange->easy);
                        exchange->easy = nullptr;
                    }
                    finishWithFailure(*exchange, Failure::other, QStringLiteral("The request could not be started."));
                }
            }

            int running = 0;
            curl_multi_perform(m_multi, &running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
                if (message->msg != CURLMSG_DONE) {
                    continue;
                }
                RemoteHttpExchange* exchange = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &exchange);
                const auto found = std::find_if(active.begin(), active.end(),
                                                [&](const auto& candidate) { return candidate.get() == exchange; });
                if (found != active.end()) {
                    // `active` keeps the exchange alive until its result is handed over.
                    complete(**found, message->data.result);
                    active.erase(found);
                }
            }

            // Dropped, too slow and idle exchanges; and how long the next wait may be.
            const Clock::time_point now = Clock::now();
            // libcurl shortens the wait to its own next time-out; a dropped exchange wakes it.
            auto wait = std::chrono::milliseconds(1000);
            for (std::size_t i = 0; i < active.size();) {
                RemoteHttpExchange& exchange = *active[i];
                if (exchange.cancelled) {
                    complete(exchange, CURLE_OK, Failure::cancelled);
                    active.erase(active.begin() + std::ptrdiff_t(i));
                    continue;
                }
                const RemoteHttpRequest& request = exchange.request;
                if (request.progressWindow.count() > 0 && request.minimumProgressBytes > 0) {
                    auto window = std::chrono::duration_cast<std::chrono::milliseconds>(now - exchange.windowStart);
                    if (window >= request.progressWindow) {
                        if (exchange.bodyBytes - exchange.windowStartBytes < request.minimumProgressBytes) {
                            complete(exchange, CURLE_OK, Failure::tooSlow);
                            active.erase(active.begin() + std::ptrdiff_t(i));
                            continue;
                        }
                        exchange.windowStart = now;
                        exchange.windowStartBytes = exchange.bodyBytes;
                        window = {};
                    }
                    wait = std::min(wait, request.progressWindow - window + std::chrono::milliseconds(1));
                }
                if (exchange.inactivityLimit.count() > 0) {
                    const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now - exchange.lastActivity);
                    if (quiet >= exchange.inactivityLimit) {
                        complete(exchange, CURLE_OK, Failure::idle);
                        active.erase(active.begin() + std::ptrdiff_t(i));
                        continue;
                    }
                    wait = std::min(wait, exchange.inactivityLimit - quiet + std::chrono::milliseconds(1));
                }
                ++i;
            }
            resumeFinished();
            m_sleeping.store(true);
            bool queued = false;
            {
                std::lock_guard lock(m_mutex);
                queued = !m_incoming.empty() || m_stopping;
            }
            if (!queued) {
                curl_multi_poll(m_multi, nullptr, 0, int(wait.count()), nullptr);
            }
            m_sleeping.store(false);
        }
    }

    // Lives on the thread that made the transport: results are resumed there.
    std::unique_ptr<QObject> m_receiver;
    CURLM* m_multi = nullptr;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_sleeping{false};
    std::vector<std::shared_ptr<RemoteHttpExchange>> m_finished; // the transport's thread only
    std::mutex m_mutex;
    std::deque<std::shared_ptr<RemoteHttpExchange>> m_incoming;
    bool m_stopping = false;
    std::vector<CURL*> m_spareHandles; // the transport's thread only
};

} // namespace detail

// ---- Pending exchanges ----------------------------------------------------

RemoteHttpPendingExchange::RemoteHttpPendingExchange(std::shared_ptr<detail::RemoteHttpEngine> engine,
                                                     std::shared_ptr<detail::RemoteHttpExchange> exchange)
    : m_engine(std::move(engine))
    , m_exchange(std::move(exchange))
{
}

RemoteHttpPendingExchange::~RemoteHttpPendingExchange()
{
    if (!m_exchange) {
        return;
    }
    {
        std::lock_guard lock(m_exchange->mutex);
        m_exchange->waiter = {};
        if (m_exchange->done) {
            return;
        }
        m_exchange->sink = nullptr;
        m_exchange->cancelled = true;
    }
    m_engine->wake();
}

bool RemoteHttpPendingExchange::await_ready() const
{
    std::lock_guard lock(m_exchange->mutex);
    return m_exchange->done;
}

bool RemoteHttpPendingExchange::await_suspend(std::coroutine_handle<> waiter)
{
    std::lock_guard lock(m_exchange->mutex);
    if (m_exchange->done) {
        return false; // arrived in the meantime: go on at once
    }
    m_exchange->waiter = waiter;
    return true;
}

RemoteHttpExchangeResult RemoteHttpPendingExchange::await_resume()
{
    std::lock_guard lock(m_exchange->mutex);
    return std::move(m_exchange->result);
}

// ---- Transport ------------------------------------------------------------

RemoteHttpTransport::RemoteHttpTransport()
    : m_engine(std::make_shared<detail::RemoteHttpEngine>())
    , m_threadStop(QStringLiteral("remote HTTP"), [engine = m_engine] { engine->abandon(); })
{
}

RemoteHttpTransport::~RemoteHttpTransport()
{
    m_engine->abandon();
}

RemoteHttpPendingExchange RemoteHttpTransport::start(const RemoteHttpRequest& request,
                                                     std::chrono::milliseconds exchangeLimit,
                                                     std::chrono::milliseconds inactivityLimit, QIODevice* sink)
{
    auto exchange = std::make_shared<detail::RemoteHttpExchange>();
    exchange->request = request;
    exchange->exchangeLimit = exchangeLimit;
    exchange->inactivityLimit = inactivityLimit;
    exchange->sink = sink;
    exchange->writesToSink = sink != nullptr;
    m_engine->submit(exchange);
    return RemoteHttpPendingExchange(m_engine, std::move(exchange));
}

} // namespace brimwell
