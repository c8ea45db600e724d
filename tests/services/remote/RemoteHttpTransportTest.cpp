// The HTTP layer under the remote client: redirects that may carry the token,
// exchanges dropped while their body streams in, and thumbnails handed over
// as base64 text.
#include "GzipBody.h"
#include "services/remote/RemoteHttp.h"
#include "services/remote/RemoteHttpFailure.h"
#include "services/remote/RemoteRequests.h"
#include "services/remote/RemoteServerError.h"
#include "support/FakeLibraryServer.h"
#include "support/TaskWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIODevice>
#include <QThread>

#include "support/QtPrinters.h"
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <atomic>
#include <cerrno>

using namespace brimwell;
using brimwell::test::FakeLibraryServer;
using brimwell::test::gzipOf;
using brimwell::test::gzipOfRepeated;
using brimwell::test::waitForTask;

namespace {

// The location may be a path or a full URL. The status defaults to 302; the tests pass 308 and 303
// where the kind of redirect matters.
FakeLibraryServer::Response redirectTo(const QByteArray& location, int status = 302)
{
    FakeLibraryServer::Response response;
    response.status = status;
    response.body = "moved";
    response.contentType = "text/plain";
    response.headers = {{"Location", location}};
    return response;
}

// Counts what is written to it; safe to read from another thread.
class CountingSink : public QIODevice {
public:
    // Opened right away because QIODevice refuses to write to a device that is not open.
    CountingSink() { open(QIODevice::WriteOnly); }
    std::atomic<qint64> written{0};

protected:
    // QIODevice requires this function; a write-only sink has nothing to read.
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override
    {
        // Returning the full size reports that everything was accepted. A smaller number would
        // look like a failing sink to the writer.
        written += size;
        return size;
    }
};

TEST(RemoteHttp, RedirectsAreFollowedOnlyWithinTheSameServer)
{
    FakeLibraryServer server;
    FakeLibraryServer other;
    other.setConfig(QJsonObject{{QStringLiteral("databasePath"), QStringLiteral("/elsewhere")}});
    server.setConfig(QJsonObject{{QStringLiteral("databasePath"), QStringLiteral("/db")}});
    // The four routes are a path on the same server, a full URL on the same server, a full URL on
    // the other server, and a redirect to itself.
    server.setRoute(QStringLiteral("/api/old"), redirectTo("/api/config"));
    server.setRoute(QStringLiteral("/api/full"),
                    redirectTo(QStringLiteral("http://%1/api/config").arg(server.address()).toLatin1(), 308));
    server.setRoute(QStringLiteral("/api/away"),
                    redirectTo(QStringLiteral("http://%1/api/config").arg(other.address()).toLatin1()));
    server.setRoute(QStringLiteral("/api/loop"), redirectTo("/api/loop"));
    RemoteHttpTransport transport;
    const std::chrono::seconds limit(5);

    for (const char* path : {"/api/old", "/api/full"}) {
        const RemoteHttpResponse followed = waitForTask(sendRemoteRequest(
            transport, makeRemoteRequest(server.address(), QStringLiteral("pin"), QString::fromLatin1(path)), limit));
        EXPECT_EQ(followed.status, 200) << path;
        EXPECT_EQ(followed.body, QByteArray(R"({"databasePath":"/db"})")) << path;
    }
    const auto configRequests = server.requests(QStringLiteral("/api/config"));
    // One request for each of the two redirects followed. The header on the second hop shows that
    // the token goes along within the same server.
    ASSERT_EQ(configRequests.size(), 2);
    EXPECT_EQ(configRequests.first().headers.value("x-brimwell-token"), QByteArray("pin"));

    // Another host (here another port) never sees the request or its token:
    // the redirect comes back as the answer, which the client refuses.
    const RemoteHttpResponse away = waitForTask(sendRemoteRequest(
        transport, makeRemoteRequest(server.address(), QStringLiteral("pin"), QStringLiteral("/api/away")), limit));
    EXPECT_EQ(away.status, 302);
    EXPECT_TRUE(other.requests().isEmpty());
    // The transport hands over a refused redirect as an ordinary answer, so a caller learns of it
    // only through this check. Without it the text "moved" would pass for data.
    EXPECT_THROW(validateRemoteResponse(away.status, away.body), RemoteServerError);

    // A redirect loop ends.
    const RemoteHttpResponse loop = waitForTask(sendRemoteRequest(
        transport, makeRemoteRequest(server.address(), std::nullopt, QStringLiteral("/api/loop")), limit));
    EXPECT_EQ(loop.status, 302);
    // The first request and at most ten redirects followed.
    EXPECT_LE(server.requests(QStringLiteral("/api/loop")).size(), 11);
}

TEST(RemoteHttp, APostRedirectedBySeeOtherIsFetchedWithoutItsBody)
{
    FakeLibraryServer server;
    // Status 303 asks for the new location to be fetched with GET, whatever the method of the
    // first request was.
    server.setRoute(QStringLiteral("/api/model/update"), redirectTo("/api/config", 303));
    RemoteHttpTransport transport;
    RemoteHttpRequest request(remoteEndpointURL(server.address(), QStringLiteral("/api/model/update")));
    request.method = "POST";
    request.body = "id=m1";
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    // An empty value needs care with libcurl: a header line with nothing after the colon removes
    // the header instead of sending it empty. The check on the first request below covers this.
    request.setRawHeader("X-Brimwell-Token", "");
    const RemoteHttpResponse response = waitForTask(sendRemoteRequest(transport, request, std::chrono::seconds(5)));
    EXPECT_EQ(response.status, 200);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].method, QByteArray("POST"));
    EXPECT_EQ(requests[0].body, QByteArray("id=m1"));
    EXPECT_TRUE(requests[0].headers.contains("x-brimwell-token")); // sent, empty
    EXPECT_EQ(requests[1].method, QByteArray("GET"));
    EXPECT_TRUE(requests[1].body.isEmpty());
}

TEST(RemoteHttp, ADroppedDownloadStopsWritingToItsSink)
{
    FakeLibraryServer server;
    FakeLibraryServer::Response slow;
    slow.body = QByteArray(64 * 1024, 'x');
    slow.contentType = "application/octet-stream";
    // 64 chunks of 1 KiB, one every 20 ms, take about 1.3 seconds. That leaves ample time to drop
    // the exchange in the middle of the body.
    slow.chunkSize = 1024;
    slow.chunkIntervalMs = 20;
    server.setRoute(QStringLiteral("/api/model/download"), slow);
    RemoteHttpTransport transport;
    auto sink = std::make_unique<CountingSink>();
    // The transport gets a plain pointer and the test keeps the sink. The exchange is declared
    // after the sink and so destroyed before it, even if the assertion below ends the test early.
    std::optional<RemoteHttpPendingExchange> pending = transport.start(
        makeRemoteRequest(server.address(), std::nullopt, QStringLiteral("/api/model/download")), {},
        std::chrono::seconds(5), sink.get());

    QElapsedTimer waited;
    waited.start();
    // Events are processed instead of sleeping, so sockets and timers of this thread keep working.
    // The 5 seconds keep a stalled download from hanging the test.
    while (sink->written < 2048 && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_GE(sink->written, 2048);
    // Once the exchange is dropped, its sink may go away at once: nothing
    // more is written to it, although the body is still arriving.
    pending.reset();
    // Read directly after the drop: a write that was still under way, or came later, would make
    // the comparison below fail. In the 200 ms that follow about ten more chunks would be due.
    const qint64 atDrop = sink->written;
    QElapsedTimer more;
    more.start();
    while (more.elapsed() < 200) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(sink->written, atDrop);
    // Shows that the body was really cut off. Had it already arrived in full, an unchanged count
    // would prove nothing.
    EXPECT_LT(atDrop, slow.body.size());

    // The transport goes on serving other requests.
    const RemoteHttpResponse after = waitForTask(sendRemoteRequest(
        transport, makeRemoteRequest(server.address(), std::nullopt, QStringLiteral("/api/config")),
        std::chrono::seconds(5)));
    EXPECT_EQ(after.status, 200);
}

TEST(RemoteHttp, ThumbnailBodiesArriveAsBase64TextAndErrorsAsBytes)
{
    FakeLibraryServer server;
    FakeLibraryServer::Response picture;
    // The bytes include a zero and values that are not valid UTF-8, so they would not survive
    // being handled as text on the way.
    picture.body = QByteArray("\x89PNG\r\n\x1a\n\xff\x00", 10);
    picture.contentType = "image/png";
    server.setRoute(QStringLiteral("/api/model/thumbnail"), picture);
    server.setRoute(QStringLiteral("/api/model/image"), FakeLibraryServer::error(404, QStringLiteral("No image")));
    RemoteHttpTransport transport;
    RemoteHttpRequest request = makeRemoteRequest(server.address(), std::nullopt, QStringLiteral("/api/model/thumbnail"));
    request.wantsBase64Text = true;
    const RemoteHttpResponse found = waitForTask(sendRemoteRequest(transport, request, std::chrono::seconds(5)));
    EXPECT_EQ(found.base64Text, QString::fromLatin1(picture.body.toBase64()));
    // A picture fills base64Text and leaves body empty; for the error below it is the other way
    // round.
    EXPECT_TRUE(found.body.isEmpty());

    // The request is used again with wantsBase64Text still set, so it is the 404 answer that makes
    // the body come as plain bytes. The error text stays readable for the caller.
    request.url = remoteEndpointURL(server.address(), QStringLiteral("/api/model/image"));
    const RemoteHttpResponse missing = waitForTask(sendRemoteRequest(transport, request, std::chrono::seconds(5)));
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(missing.base64Text.isEmpty());
    EXPECT_TRUE(missing.body.contains("No image"));
}

TEST(RemoteHttp, AFinishedExchangeSaysWhatHappened)
{
    using Failure = RemoteHttpExchangeResult::Failure;
    // Each row gives the four arguments of remoteHttpFailure and the failure expected.
    // CURLE_WRITE_ERROR alone is ambiguous, because libcurl reports it whenever the write callback
    // stops a transfer. The two flags settle the cause: a sink that refused data, a body over its
    // limit, or, with neither set, a cancelled exchange.
    const struct {
        int code;
        long osErrno;
        bool sinkRefused;
        bool tooLarge;
        Failure failure;
    } cases[] = {
        {CURLE_OK, 0, false, false, Failure::none},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, false, false, Failure::cannotConnect},
        {CURLE_COULDNT_CONNECT, 0, false, false, Failure::cannotConnect},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, false, false, Failure::unreachable},
        {CURLE_COULDNT_CONNECT, EHOSTUNREACH, false, false, Failure::unreachable},
        // The number only tells connection failures apart.
        {CURLE_OPERATION_TIMEDOUT, EHOSTUNREACH, false, false, Failure::timedOut},
        {CURLE_COULDNT_RESOLVE_HOST, 0, false, false, Failure::hostNotFound},
        {CURLE_RECV_ERROR, ECONNRESET, false, false, Failure::connectionLost},
        {CURLE_GOT_NOTHING, 0, false, false, Failure::connectionLost},
        {CURLE_WRITE_ERROR, 0, false, false, Failure::cancelled},
        {CURLE_WRITE_ERROR, 0, true, false, Failure::writeFailed},
        {CURLE_WRITE_ERROR, 0, false, true, Failure::tooLarge},
        {CURLE_ABORTED_BY_CALLBACK, 0, false, false, Failure::cancelled},
        {CURLE_SSL_CONNECT_ERROR, 0, false, false, Failure::other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(remoteHttpFailure(c.code, c.osErrno, c.sinkRefused, c.tooLarge), c.failure)
            << "code " << c.code << " errno " << c.osErrno;
    }
}

TEST(RemoteHttp, ABodyPastItsLimitIsStoppedWhileItInflates)
{
    FakeLibraryServer server;
    // 128 MiB of white space in a fraction of a megabyte of gzip.
    FakeLibraryServer::Response bomb;
    bomb.body = gzipOfRepeated(QByteArray(1024 * 1024, ' '), 128);
    bomb.headers = {{"Content-Encoding", "gzip"}};
    // The compressed body is smaller than the 4 MiB allowed below. A limit counted on the bytes
    // received would let it pass, so the inflated bytes have to be counted.
    ASSERT_LT(bomb.body.size(), 1024 * 1024);
    server.setRoute(QStringLiteral("/api/models"), bomb);
    FakeLibraryServer::Response small;
    // White space before the brackets keeps this valid JSON: 524288 + 2 = 524290 bytes once
    // inflated, well below the limit.
    small.body = gzipOf(QByteArray(512 * 1024, ' ') + "[]");
    small.headers = {{"Content-Encoding", "gzip"}};
    server.setRoute(QStringLiteral("/api/small"), small);
    RemoteHttpTransport transport;

    RemoteHttpRequest request = makeRemoteRequest(server.address(), std::nullopt, QStringLiteral("/api/models"));
    request.maxBodyBytes = 4 * 1024 * 1024;
    // Going over the limit ends in an exception and not in a shortened body. Coming through
    // without one is therefore recorded as a failure.
    try {
        const RemoteHttpResponse response = waitForTask(sendRemoteRequest(transport, request, std::chrono::seconds(12)));
        ADD_FAILURE() << "an answer that inflates to 128 MiB came through with " << response.body.size() << " bytes";
    } catch (const RemoteServerError& error) {
        EXPECT_EQ(error.description(), remoteBodyTooLargeText(request.maxBodyBytes));
        EXPECT_TRUE(error.description().contains(QStringLiteral(" 4 MB"))) << error.description().toStdString();
    }

    // Below the limit a compressed answer arrives decoded; so does one
    // without a limit.
    request.url = remoteEndpointURL(server.address(), QStringLiteral("/api/small"));
    const RemoteHttpResponse decoded = waitForTask(sendRemoteRequest(transport, request, std::chrono::seconds(5)));
    EXPECT_EQ(decoded.body.size(), 512 * 1024 + 2);
    EXPECT_TRUE(decoded.body.endsWith("[]"));
    // Zero means no limit, not an empty body, so the same answer must arrive unchanged.
    request.maxBodyBytes = 0;
    EXPECT_EQ(waitForTask(sendRemoteRequest(transport, request, std::chrono::seconds(5))).body, decoded.body);
}

} // namespace
