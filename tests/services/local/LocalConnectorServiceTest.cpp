// The connector through real TCP connections on 127.0.0.1: what a client
// sends, what it gets back byte for byte, and what reaches the upload handler.

#include "platform/DetachedTask.h"
#include "services/local/LocalConnectorHTTPRequest.h"
#include "services/local/LocalConnectorService.h"
#include "support/ConsoleCapture.h"
#include "support/RawHttpClient.h"
#include "support/TaskWait.h"
#include "support/TestEnvironment.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThreadPool>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <csignal>
#include <semaphore.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace brimwell;
using namespace brimwell::test;
using namespace std::chrono_literals;

namespace {

// Answers are compared line by line, so this has to match the service's header exactly, including
// the order of the names.
const QString allowHeaders = QStringLiteral(
    "Access-Control-Allow-Headers: Content-Type, X-Brimwell-Filename, X-Brimwell-Folder, X-Brimwell-Title, "
    "X-Brimwell-PageUrl, X-Brimwell-SourceUrl, X-Brimwell-SourceSite, X-Brimwell-Author, X-Brimwell-AuthorUrl, "
    "X-Brimwell-Summary, X-Brimwell-Tags, X-Brimwell-Description, X-Brimwell-PrintSettings, X-Brimwell-PackageInfo, "
    "X-Brimwell-ThumbnailBase64, X-Brimwell-ThumbnailUrl, X-Brimwell-ImageUrls, X-Brimwell-ExtraImagesBase64, "
    "X-Brimwell-ReviewRequired, X-Brimwell-ImportDisposition");

// The order counts, because the result is compared with the received lines as a list. Content-Type
// comes last and only for answers with a JSON body.
QList<QString> expectedHeaders(qsizetype contentLength, bool json)
{
    QList<QString> lines{
        QStringLiteral("Access-Control-Allow-Origin: *"),
        QStringLiteral("Access-Control-Allow-Methods: GET, POST, OPTIONS"),
        allowHeaders,
        QStringLiteral("Connection: close"),
        QStringLiteral("Content-Length: %1").arg(contentLength),
    };
    if (json) {
        lines.push_back(QStringLiteral("Content-Type: application/json; charset=utf-8"));
    }
    return lines;
}

// Bytes that are not a JSON object give an empty object, so a broken answer shows up as a mismatch
// with the expected keys.
QJsonObject jsonOf(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object();
}

// Each part is a tuple of field name, file name and data; an empty file name leaves the filename
// parameter out. With the boundary XyZ, parts open with "--XyZ" and the body ends with "--XyZ--".
QByteArray multipartBody(const QByteArray& boundary, const QList<std::tuple<QByteArray, QByteArray, QByteArray>>& parts)
{
    QByteArray body;
    for (const auto& [name, fileName, data] : parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
        if (!fileName.isEmpty()) {
            body += "; filename=\"" + fileName + "\"";
        }
        body += "\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n";
    }
    return body + "--" + boundary + "--\r\n";
}

// The file mapped at an address of this process, from /proc/self/maps.
QString mappedFile(quintptr address)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) {
        return {};
    }
    for (const QByteArray& line : maps.readAll().split('\n')) {
        // The kernel pads the columns with spaces; collapsing them makes a field's position
        // dependable.
        const QList<QByteArray> fields = line.simplified().split(' ');
        const QList<QByteArray> range = fields.value(0).split('-');
        // A mapping of a file has six fields: range, permissions, offset, device, inode and path.
        // Anonymous memory has no path and is skipped, as is the empty last line.
        if (range.size() != 2 || fields.size() < 6) {
            continue;
        }
        const quintptr begin = range.at(0).toULongLong(nullptr, 16);
        const quintptr end = range.at(1).toULongLong(nullptr, 16);
        // The end of a range is the first address after it, so it does not belong to the mapping.
        if (address >= begin && address < end) {
            // A path with spaces was split and is joined again. Linux adds " (deleted)" to the
            // path of a file that has been removed, so callers compare only the beginning.
            return QString::fromUtf8(fields.mid(5).join(' '));
        }
    }
    return {};
}

// `headers` must be empty or whole lines that end in CRLF, because Content-Length follows
// directly. That length is taken from the body and so is right for whatever a test sends.
QByteArray post(const QByteArray& path, const QByteArray& headers, const QByteArray& body)
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "Content-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Holds one thread of this process, found by its name, in a signal handler
// until released (at the latest after `longest`), so that a test can show
// that nothing waits for that thread.
sem_t heldThreadEntered;
// The signal handler is a plain function without captures and can reach only globals. Both
// semaphores are shared by all holds, so only one ThreadHold may exist at a time.
sem_t heldThreadRelease;

// The constructor signals the thread, waits until it is inside the handler and then starts a
// releaser thread; the destructor releases early. Nothing is held if no thread has the name, so a
// test has to check holding() before it relies on it.
class ThreadHold {
public:
    ThreadHold(const QByteArray& name, std::chrono::milliseconds longest)
    {
        // Set up anew for each hold, so a count left by an earlier one cannot let the handler
        // through.
        sem_init(&heldThreadEntered, 0, 0);
        sem_init(&heldThreadRelease, 0, 0);
        struct sigaction action {};
        action.sa_handler = [](int) {
            sem_post(&heldThreadEntered);
            // sem_wait also returns with an error when another signal interrupts it, so it is
            // repeated until the release really comes.
            while (sem_wait(&heldThreadRelease) != 0) {
            }
        };
        sigemptyset(&action.sa_mask);
        // The former action is kept so that the destructor can put it back.
        sigaction(SIGUSR1, &action, &m_previous);
        const QDir tasks(QStringLiteral("/proc/self/task"));
        // Linux lists a process's threads as folders named by their ids, and `comm` in each holds
        // the thread's name and a line break, which is trimmed off.
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
            // tgkill sends the signal to this one thread. A signal sent to the process could be
            // handled by whichever thread does not block it, perhaps the one that runs the test.
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name) {
                ::syscall(SYS_tgkill, ::getpid(), task.toInt(), SIGUSR1);
                timespec until{};
                // sem_timedwait takes a point in time on this clock, not a duration, so 5 seconds
                // are added to the present time.
                clock_gettime(CLOCK_REALTIME, &until);
                until.tv_sec += 5;
                m_holding = sem_timedwait(&heldThreadEntered, &until) == 0;
                break;
            }
        }
        if (m_holding) {
            // Releasing after `longest` keeps a test from hanging if the code under test does wait
            // for the held thread: the call then returns late and fails its time check.
            m_releaser = std::thread([this, longest] {
                std::unique_lock lock(m_mutex);
                // The predicate covers a destructor that sets m_done before this thread has begun
                // to wait; the notification alone would be missed.
                m_released.wait_for(lock, longest, [this] { return m_done; });
                sem_post(&heldThreadRelease);
            });
        }
    }
    ~ThreadHold()
    {
        // The thread exists only if the hold succeeded, and joining one that was never started
        // would be an error.
        if (m_releaser.joinable()) {
            {
                // Changed under the mutex, so the change cannot fall between the releaser's look
                // at m_done and its wait.
                std::lock_guard lock(m_mutex);
                m_done = true;
            }
            m_released.notify_one();
            m_releaser.join();
        }
        sigaction(SIGUSR1, &m_previous, nullptr);
    }
    bool holding() const { return m_holding; }

private:
    struct sigaction m_previous {};
    bool m_holding = false;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_done = false;
    std::thread m_releaser;
};

// `state`, `result` and `handlerDelay` are what the callbacks read when they are called, so a test
// may change them while the connector runs. `uploads` and `handlersRunning` record what the
// handler saw. `service` is declared last and so destroyed first, since its callbacks refer to the
// other members.
class LocalConnectorServiceTest : public ::testing::Test {
protected:
    // Only the path is set, not the folder made; one test puts something else in its place before
    // the connector starts.
    void SetUp() override { spoolFolder = QDir(testTempFolder()).filePath(QStringLiteral("spool")); }

    LocalConnectorOptions testOptions() const
    {
        LocalConnectorOptions options;
        // Port 0 lets the system pick a free one, so tests do not collide with a running
        // connector; serverPort() tells which it was.
        options.port = 0;
        options.addresses = {QHostAddress(QHostAddress::LocalHost)};
        options.spoolFolder = spoolFolder;
        // Long compared with the deadlines in the tests, so that a connection closed early was not
        // closed for being idle.
        options.idleTimeout = 5s;
        return options;
    }

    // The returned connector is already started, so options and anything placed at its paths have
    // to be ready before the call.
    std::unique_ptr<LocalConnectorService> makeService(LocalConnectorOptions options)
    {
        auto service = std::make_unique<LocalConnectorService>(
            [this]() { return state; },
            [this](LocalConnectorUploadRequest request) -> QCoro::Task<LocalConnectorUploadResult> {
                // Recorded before the delay, so an upload counts as soon as its handler begins.
                // The stored request also keeps the body alive until `uploads` is cleared.
                uploads.push_back(request);
                // Above zero exactly while an import is under way, which lets a test act in the
                // middle of one.
                ++handlersRunning;
                if (handlerDelay.count() > 0) {
                    auto sleeping = QCoro::sleepFor(handlerDelay);
                    co_await std::move(sleeping);
                }
                --handlersRunning;
                co_return result;
            },
            std::move(options));
        service->start();
        return service;
    }

    // Starts a connector with the default test options on first use. A test that needs other
    // options has to assign `service` before it calls this.
    RawHttpExchange exchange(const QList<QByteArray>& pieces, RawHttpClientOptions options = {})
    {
        if (!service) {
            service = makeService(testOptions());
        }
        return rawHttpExchangeServing(service->serverPort(), pieces, options);
    }

    QString spoolFolder;
    // An empty optional stands for no open library. One folder name contains a backslash, so the
    // answers also show that JSON escapes it correctly.
    std::optional<LocalConnectorState> state = LocalConnectorState{
        QStringLiteral("/home/me/Models"), QStringLiteral("/home/me/Models/.brimwell/brimwell.db"),
        {QStringLiteral("Printers"), QStringLiteral("Printers\\Parts")}};
    LocalConnectorUploadResult result{true, QStringLiteral("Unsorted/benchy.stl"), QStringLiteral("model-1"), std::nullopt};
    std::chrono::milliseconds handlerDelay{0};
    int handlersRunning = 0;
    QList<LocalConnectorUploadRequest> uploads;
    std::unique_ptr<LocalConnectorService> service;
};

struct RouteCase {
    const char* name;
    QByteArray request;
    bool libraryOpen;
    QString statusLine;
    // A row whose body is the status object leaves this empty too and sets the flag below.
    std::optional<QJsonObject> json; // nothing: no body and no content type
    bool statusObject = false;       // json is the status object of the open (or absent) library
};

TEST_F(LocalConnectorServiceTest, AnswersEachRouteWithItsExactStatusHeadersAndJson)
{
    // The body of a refusal that gives no reason.
    const QJsonObject okFalse{{"ok", false}};
    // A well-formed multipart body that has metadata but no file part.
    const QByteArray upload = multipartBody("XyZ", {{"metadata", "", "{}"}});
    // Requests without a Host or Origin line are accepted; a line that is present has to pass the
    // policy. The web page's upload announces 1000000 bytes and sends none, so its answer can only
    // come from the head.
    const QList<RouteCase> cases{
        {"root", "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n", true, "HTTP/1.1 200 OK", {}, true},
        {"double slash and query", "GET //?x=1 HTTP/1.1\r\nHost: localhost:24268\r\n\r\n", true, "HTTP/1.1 200 OK", {}, true},
        {"lower-case method, upper path, HTTP/1.0, no Host", "get /STATUS/ HTTP/1.0\r\n\r\n", true, "HTTP/1.1 200 OK", {}, true},
        {"status without library", "GET /status HTTP/1.1\r\n\r\n", false, "HTTP/1.1 200 OK", {}, true},
        {"folders", "GET /folders HTTP/1.1\r\nHost: [::1]:24268\r\n\r\n", true, "HTTP/1.1 200 OK",
            QJsonObject{{"ok", true}, {"folders", QJsonArray{"Printers", "Printers\\Parts"}}}},
        {"folders without library", "GET /folders HTTP/1.1\r\n\r\n", false, "HTTP/1.1 200 OK",
            QJsonObject{{"ok", false}, {"folders", QJsonArray{}}}},
        {"options anywhere", "OPTIONS /whatever/else HTTP/1.1\r\n\r\n", true, "HTTP/1.1 204 No Content", std::nullopt},
        {"head of status", "HEAD /status HTTP/1.1\r\n\r\n", true, "HTTP/1.1 404 Not Found", std::nullopt},
        {"put upload", "PUT /upload HTTP/1.1\r\n\r\n", true, "HTTP/1.1 404 Not Found", std::nullopt},
        {"get upload", "GET /upload HTTP/1.1\r\n\r\n", true, "HTTP/1.1 404 Not Found", std::nullopt},
        {"post status", "POST /status HTTP/1.1\r\n\r\n", true, "HTTP/1.1 404 Not Found", std::nullopt},
        {"one-word request line", "GET\r\n\r\n", true, "HTTP/1.1 400 Bad Request", okFalse},
        {"upload without library", post("/upload", "", "bytes"), false, "HTTP/1.1 503 Service Unavailable",
            QJsonObject{{"ok", false}, {"error", "No Brimwell library is open."}}},
        {"multipart without file part", post("/upload", "Content-Type: multipart/form-data; boundary=XyZ\r\n", upload),
            true, "HTTP/1.1 400 Bad Request", QJsonObject{{"ok", false}, {"error", "Upload did not contain a file."}}},
        {"multipart without boundary", post("/upload", "Content-Type: multipart/form-data\r\n", upload), true,
            "HTTP/1.1 400 Bad Request", QJsonObject{{"ok", false}, {"error", "Upload did not contain a file."}}},
        {"raw upload", post("/upload", "X-Brimwell-Filename: benchy.stl\r\n", "solid"), true, "HTTP/1.1 200 OK",
            QJsonObject{{"ok", true}, {"relativePath", "Unsorted/benchy.stl"}, {"id", "model-1"}, {"error", ""}}},
        // Pages in a browser are kept out; extensions and local tools are not.
        {"foreign host", "GET /status HTTP/1.1\r\nHost: attacker.example:24268\r\n\r\n", true, "HTTP/1.1 403 Forbidden", okFalse},
        {"loopback-looking host name", "GET /status HTTP/1.1\r\nHost: localhost.attacker.example\r\n\r\n", true,
            "HTTP/1.1 403 Forbidden", okFalse},
        {"web page origin", "GET /status HTTP/1.1\r\nHost: localhost\r\nOrigin: https://example.com\r\n\r\n", true,
            "HTTP/1.1 403 Forbidden", okFalse},
        {"plain http origin preflight", "OPTIONS /upload HTTP/1.1\r\nOrigin: http://127.0.0.1:8000\r\n\r\n", true,
            "HTTP/1.1 403 Forbidden", okFalse},
        {"sandboxed page origin", "GET /status HTTP/1.1\r\nOrigin: null\r\n\r\n", true, "HTTP/1.1 403 Forbidden", okFalse},
        {"web page upload is refused before its body",
            "POST /upload HTTP/1.1\r\nOrigin: https://example.com\r\nContent-Length: 1000000\r\n\r\n", true,
            "HTTP/1.1 403 Forbidden", okFalse},
        {"extension origin", "GET /status HTTP/1.1\r\nHost: 127.0.0.1:24268\r\nOrigin: chrome-extension://abcdef\r\n\r\n",
            true, "HTTP/1.1 200 OK", {}, true},
        {"firefox extension origin", "GET /folders HTTP/1.1\r\nOrigin: moz-extension://1234\r\n\r\n", true,
            "HTTP/1.1 200 OK", QJsonObject{{"ok", true}, {"folders", QJsonArray{"Printers", "Printers\\Parts"}}}},
        // Only one plain extension origin is one: no browser sends two, a
        // folded one or another kind, so none is taken on trust.
        {"page origin before an extension's",
            "GET /status HTTP/1.1\r\nOrigin: https://evil.example\r\nOrigin: chrome-extension://abc\r\n\r\n", true,
            "HTTP/1.1 403 Forbidden", okFalse},
        {"extension origin twice", "GET /status HTTP/1.1\r\nOrigin: moz-extension://1\r\norigin: moz-extension://1\r\n\r\n",
            true, "HTTP/1.1 403 Forbidden", okFalse},
        {"folded origin", "GET /status HTTP/1.1\r\nOrigin: https://evil.example\r\n chrome-extension://abc\r\n\r\n", true,
            "HTTP/1.1 403 Forbidden", okFalse},
        {"origin on a folded line", "GET /status HTTP/1.1\r\nX-Note: a\r\n\tOrigin: chrome-extension://abc\r\n"
            "Origin: https://evil.example\r\n\r\n", true, "HTTP/1.1 403 Forbidden", okFalse},
        {"file origin", "GET /status HTTP/1.1\r\nOrigin: file://\r\n\r\n", true, "HTTP/1.1 403 Forbidden", okFalse},
        {"empty origin", "GET /status HTTP/1.1\r\nOrigin:\r\n\r\n", true, "HTTP/1.1 403 Forbidden", okFalse},
        {"extension origin with more after it", "GET /status HTTP/1.1\r\nOrigin: chrome-extension://abc, https://x\r\n\r\n",
            true, "HTTP/1.1 403 Forbidden", okFalse},
        {"second host", "GET /status HTTP/1.1\r\nHost: attacker.example\r\nHost: localhost\r\n\r\n", true,
            "HTTP/1.1 403 Forbidden", okFalse},
        {"safari extension origin", "GET /status HTTP/1.1\r\nOrigin: Safari-Web-Extension://6A1B-C2\r\n\r\n", true,
            "HTTP/1.1 200 OK", {}, true},
        // Lengths that are not a non-negative decimal number are refused, at once.
        {"negative length", "POST /upload HTTP/1.1\r\nContent-Length: -5\r\n\r\n", true, "HTTP/1.1 400 Bad Request", okFalse},
        {"word length", "POST /upload HTTP/1.1\r\nContent-Length: ten\r\n\r\n", true, "HTTP/1.1 400 Bad Request", okFalse},
        {"hexadecimal length", "POST /upload HTTP/1.1\r\nContent-Length: 0x10\r\n\r\n", true, "HTTP/1.1 400 Bad Request", okFalse},
        {"fractional length", "GET /status HTTP/1.1\r\nContent-Length: 1.5\r\n\r\n", true, "HTTP/1.1 400 Bad Request", okFalse},
        {"length past 64 bits", "GET /status HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", true,
            "HTTP/1.1 400 Bad Request", okFalse},
    };
    // One connector serves the whole table; only `state` changes between the rows, and the
    // callback reads it afresh.
    service = makeService(testOptions());
    const quint16 port = service->serverPort();
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A row without a library empties `state`, so the next row with one has to set it again;
        // value_or leaves a state that is still there alone.
        state = c.libraryOpen ? state.value_or(LocalConnectorState{QStringLiteral("/home/me/Models"),
                                    QStringLiteral("/home/me/Models/.brimwell/brimwell.db"),
                                    {QStringLiteral("Printers"), QStringLiteral("Printers\\Parts")}})
                              : std::optional<LocalConnectorState>();
        const RawHttpExchange answer = rawHttpExchangeServing(port, {c.request});
        // The headers announce that the connection closes, and the connector has to do so itself
        // without waiting for the client.
        EXPECT_TRUE(answer.closedByServer);
        const ParsedHttpResponse response = parseHttpResponse(answer.response);
        ASSERT_TRUE(response.valid) << answer.response.toStdString();
        EXPECT_EQ(response.statusLine, c.statusLine);
        QJsonObject expected;
        // Built here and not in the table because it contains the port, which is known only once
        // the connector listens.
        if (c.statusObject) {
            expected = QJsonObject{{"ok", c.libraryOpen}, {"app", "Brimwell"}, {"port", port},
                {"libraryRoot", c.libraryOpen ? "/home/me/Models" : ""},
                {"databasePath", c.libraryOpen ? "/home/me/Models/.brimwell/brimwell.db" : ""},
                {"folders", c.libraryOpen ? QJsonArray{"Printers", "Printers\\Parts"} : QJsonArray{}}};
        } else if (c.json) {
            expected = *c.json;
        }
        const bool hasJson = c.statusObject || c.json.has_value();
        // The length is taken from the body that was received, so this also checks Content-Length
        // against the bytes that came.
        EXPECT_EQ(response.headerLines, expectedHeaders(response.body.size(), hasJson));
        if (hasJson) {
            EXPECT_EQ(jsonOf(response.body), expected) << response.body.toStdString();
        } else {
            EXPECT_TRUE(response.body.isEmpty());
        }
    }
}

TEST_F(LocalConnectorServiceTest, WritesCompactJsonWithEscapedSlashes)
{
    const ParsedHttpResponse response
        = parseHttpResponse(exchange({post("/upload", "X-Brimwell-Filename: a.stl\r\n", "solid")}).response);
    // None of the values in this answer contains a space, so one found here would come from
    // indented or spaced output.
    EXPECT_FALSE(response.body.contains(' '));
    EXPECT_TRUE(response.body.contains(R"("relativePath":"Unsorted\/benchy.stl")")) << response.body.toStdString();
}

TEST_F(LocalConnectorServiceTest, HandlerFailureIsAnswered400WithAllFourKeys)
{
    // The missing path and id have to appear as empty strings, not be left out, so that a client
    // finds the same keys after success and failure.
    result = LocalConnectorUploadResult{false, std::nullopt, std::nullopt, QStringLiteral("Import failed")};
    const ParsedHttpResponse response = parseHttpResponse(exchange({post("/upload", "", "solid")}).response);
    EXPECT_EQ(response.statusLine, "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(jsonOf(response.body),
        (QJsonObject{{"ok", false}, {"relativePath", ""}, {"id", ""}, {"error", "Import failed"}}));
}

TEST_F(LocalConnectorServiceTest, ServesARequestSentInSmallPiecesOnceItsBodyIsIn)
{
    const QByteArray request = post("/upload", "x-brimwell-filename: piece.stl\r\n", "0123456789abcdef");
    QList<QByteArray> pieces;
    // Seven bytes at a time cut through header names and through the blank line, so the end of the
    // head has to be found across pieces. The last piece may be shorter.
    for (qsizetype i = 0; i < request.size(); i += 7) {
        pieces.push_back(request.mid(i, 7));
    }
    const RawHttpExchange answer = exchange(pieces, {.pauseBetweenPieces = 5ms});
    EXPECT_EQ(parseHttpResponse(answer.response).statusLine, "HTTP/1.1 200 OK");
    // Exactly one upload: a body that is still incomplete must not start the handler.
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(uploads.at(0).fileData.toByteArray(), "0123456789abcdef");
    EXPECT_EQ(uploads.at(0).fileName, "piece.stl");
}

TEST_F(LocalConnectorServiceTest, CutsTheBodyAtTheAnnouncedLengthAndAnswersOnce)
{
    // The later of two length lines counts; what follows the body (here a
    // second request) is never read.
    const QByteArray request = "POST /upload HTTP/1.1\r\nContent-Length: 100\r\ncontent-length : 3\r\n\r\n"
                               "abcGET /status HTTP/1.1\r\n\r\n";
    // The length 100 would leave the request waiting for more bytes; with 3 the body is "abc" and
    // the request complete.
    const RawHttpExchange answer = exchange({request});
    // Each response starts with this text, so counting it shows that the second request got no
    // answer.
    EXPECT_EQ(answer.response.count("HTTP/1.1 "), 1);
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(uploads.at(0).fileData.toByteArray(), "abc");
}

TEST_F(LocalConnectorServiceTest, PeerThatStopsSendingEarlyGets400)
{
    const QJsonObject okFalse{{"ok", false}};
    const QList<std::pair<const char*, QByteArray>> cases{
        {"nothing sent", {}},
        {"head never ended", "GET /status HTTP/1.1\r\nHost: localhost\r\n"},
        {"head that starts with a blank line", "\r\n\r\nGET / HTTP/1.1\r\n\r\n"},
        {"head that is not UTF-8", "GET /st\xff\xfe HTTP/1.1\r\n\r\n"},
        {"body shorter than announced", "POST /upload HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // Without bytes the list stays empty, and the client only connects and ends its sending.
        QList<QByteArray> pieces;
        if (!bytes.isEmpty()) {
            pieces.push_back(bytes);
        }
        // Once the peer has ended its sending, an incomplete request can never be completed, so it
        // is answered at once instead of being left to the idle time-out.
        const RawHttpExchange answer = exchange(pieces, {.finishSending = true});
        const ParsedHttpResponse response = parseHttpResponse(answer.response);
        EXPECT_EQ(response.statusLine, "HTTP/1.1 400 Bad Request");
        EXPECT_EQ(jsonOf(response.body), okFalse);
        EXPECT_TRUE(answer.closedByServer);
    }
    // The one connector has served all rows by now, so an upload passed on by any of them would
    // show here.
    EXPECT_TRUE(uploads.isEmpty());
}

TEST_F(LocalConnectorServiceTest, RequestLimitCountsEveryBufferedByte)
{
    LocalConnectorOptions options = testOptions();
    options.requestLimit = 4096;
    service = makeService(options);
    const QByteArray head = "POST /upload HTTP/1.1\r\nContent-Length: ";
    // The digits of the length are part of the head, so the body size is searched upwards. For
    // 4096 the start is 4096 - 39 - 8 = 4049: 39 bytes up to the number, 4 digits, 4 bytes of line
    // ends, which fits at once. Totals have to keep the body's length at four digits or fewer, for
    // which the search starts no higher than the answer.
    auto requestOfSize = [&](qint64 total) {
        // Head and body together are exactly `total` bytes.
        for (qint64 bodySize = total - head.size() - 8;; ++bodySize) {
            QByteArray request = head + QByteArray::number(bodySize) + "\r\n\r\n";
            if (request.size() + bodySize == total) {
                return request + QByteArray(bodySize, 'x');
            }
        }
    };
    // The limit itself is still allowed and the next byte is not. Head and body count together,
    // although the body alone is below the limit in both requests.
    const RawHttpExchange atLimit = exchange({requestOfSize(4096)});
    EXPECT_EQ(parseHttpResponse(atLimit.response).statusLine, "HTTP/1.1 200 OK");

    const RawHttpExchange overLimit = exchange({requestOfSize(4097)});
    const ParsedHttpResponse refused = parseHttpResponse(overLimit.response);
    EXPECT_EQ(refused.statusLine, "HTTP/1.1 413 Payload Too Large");
    EXPECT_EQ(jsonOf(refused.body),
        (QJsonObject{{"ok", false}, {"error", "Upload is larger than the Brimwell import limit."}}));

    // A body announced past the limit is refused as its bytes pass the limit,
    // without being stored anywhere.
    const RawHttpExchange huge = exchange({head + "999999999\r\n\r\n" + QByteArray(8192, 'y')});
    EXPECT_EQ(parseHttpResponse(huge.response).statusLine, "HTTP/1.1 413 Payload Too Large");
    // Still the one from the request at the limit; neither refused request reached the handler.
    EXPECT_EQ(uploads.size(), 1);
}

TEST_F(LocalConnectorServiceTest, LargeUploadsAreSpooledToAPrivateFileAndPassedOnWithoutCopies)
{
    QByteArray model(3 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < model.size(); ++i) {
        // 251 is a prime, so the pattern repeats only every 251 bytes. A block of 4096 bytes that
        // was lost or swapped would shift it and be noticed.
        model[i] = static_cast<char>((i * 7919) % 251);
    }
    const QByteArray boundary = "----brimwellBoundary42";
    // The metadata names meta.stl while the file part has a name of its own; the part's name is
    // the one expected below.
    const QByteArray body = multipartBody(boundary,
        {{"metadata", "", R"({"title":"Benchy","folder":"../../outside","fileName":"meta.stl"})"},
            {"file", "../../../etc/evil.stl", model}});

    // The boundary is sent in quotes, which the header allows and which are not part of it.
    exchange({post("/upload", "Content-Type: multipart/form-data; boundary=\"" + boundary + "\"\r\n", body)});

    ASSERT_EQ(uploads.size(), 1);
    const LocalConnectorUploadRequest& upload = uploads.at(0);
    EXPECT_EQ(upload.fileData.size(), model.size());
    // Compares views, so the test itself makes no copy of the 3 MiB.
    EXPECT_TRUE(upload.fileData.view() == QByteArrayView(model));
    // Names travel unchanged; the controller confines them. The connector's
    // own file never takes its name from the request.
    EXPECT_EQ(upload.fileName, "../../../etc/evil.stl");
    EXPECT_EQ(upload.folder, "../../outside");
    EXPECT_EQ(upload.metadata.title, "Benchy");
    // The file's bytes are a read-only map of a file in the private spool
    // folder, not a copy in memory.
    const quintptr address = reinterpret_cast<quintptr>(upload.fileData.view().data());
    // The address of the data is looked up in the process's own mappings. Bytes held on the heap
    // would not lie in a mapping of a file below the spool folder.
    EXPECT_TRUE(mappedFile(address).startsWith(spoolFolder + "/")) << mappedFile(address).toStdString();
    EXPECT_TRUE(QDir(spoolFolder).entryList(QDir::Files).isEmpty()) << "nothing there carries a name from the request";
    // Masks out the permissions that would let others read or change the folder; none of them may
    // be left.
    EXPECT_EQ(QFileInfo(spoolFolder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
        QFile::Permissions());

    const QString saved = QDir(testTempFolder()).filePath(QStringLiteral("saved.stl"));
    // Saving works from the mapped data although no file is listed in the spool folder any more.
    upload.fileData.saveToFile(saved);
    EXPECT_EQ(readFile(saved), model);

    // `upload` refers into this list and must not be used from here on; only the number in
    // `address` is still good.
    uploads.clear();
    // The mapping is not gone at once when the last reference goes, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return mappedFile(address).isEmpty(); }, 5000))
        << "the spool file goes with the last reference";
}

TEST_F(LocalConnectorServiceTest, SpoolFolderOfAnotherKindIsNotUsed)
{
    // A link planted where the spool folder should be is not followed; uploads
    // still work, held in memory.
    const QString target = QDir(testTempFolder()).filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(target);
    // The link has to be there before the connector starts, because the folder is examined then,
    // as the console line after makeService shows.
    ASSERT_TRUE(QFile::link(target, spoolFolder));
    ConsoleCapture console;
    service = makeService(testOptions());
    EXPECT_EQ(console.linesContaining(QStringLiteral("Brimwell local connector cannot spool uploads")).size(), 1);

    // 200 KiB, a size that is otherwise spooled, so this upload really meets the missing folder.
    const QByteArray model(200 * 1024, 'm');
    exchange({post("/upload", "", model)});
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(uploads.at(0).fileData.size(), model.size());
    EXPECT_TRUE(QDir(target).entryList(QDir::Files).isEmpty());
}

TEST_F(LocalConnectorServiceTest, ConcurrentUploadsAreEachAnswered)
{
    // Keeps each import running for a while, so the three uploads overlap in the handler.
    handlerDelay = 300ms;
    service = makeService(testOptions());
    const quint16 port = service->serverPort();
    QList<QFuture<RawHttpExchange>> clients;
    for (int i = 0; i < 3; ++i) {
        // The clients block, so they run on pool threads, while this thread has to keep its event
        // loop going: the connector's handler runs here. Port and number are captured by value
        // because the task outlives the loop's round.
        clients.push_back(runDetached(TaskPriority::userInitiated, [port, i] {
            return rawHttpExchange(port, {post("/upload", "", QByteArray::number(i))});
        }));
    }
    (void)QTest::qWaitFor([&] { return std::all_of(clients.begin(), clients.end(), [](auto& f) { return f.isFinished(); }); }, 10000);
    for (auto& client : clients) {
        EXPECT_EQ(parseHttpResponse(client.result().response).statusLine, "HTTP/1.1 200 OK");
    }
    // The handler ran once for each client, and no upload was merged or lost.
    EXPECT_EQ(uploads.size(), 3);
}

TEST_F(LocalConnectorServiceTest, OpenConnectionsAreCapped)
{
    LocalConnectorOptions options = testOptions();
    options.maxConnections = 2;
    service = makeService(options);
    const quint16 port = service->serverPort();

    // Two connections that say nothing fill the connector.
    QTcpSocket first;
    QTcpSocket second;
    for (QTcpSocket* socket : {&first, &second}) {
        socket->connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(socket->waitForConnected(5000));
    }
    // The system completes a connection before the program accepts it. The pause lets the
    // connector take both, so the next client is the third.
    QTest::qWait(100);
    // A connection over the limit is told so rather than dropped unanswered.
    const RawHttpExchange refused = rawHttpExchangeServing(port, {"GET /status HTTP/1.1\r\n\r\n"});
    const ParsedHttpResponse busy = parseHttpResponse(refused.response);
    // An answer with a status lets a client tell a busy connector from one that is not running.
    EXPECT_EQ(busy.statusLine, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(jsonOf(busy.body).value("ok"), QJsonValue(false));
    EXPECT_TRUE(refused.closedByServer);

    // One of them leaves, which makes room again.
    first.abort();
    bool served = false;
    // The place is free only once the connector has noticed that the client left, so the request
    // is repeated, with 50 ms between attempts.
    for (int attempt = 0; attempt < 50 && !served; ++attempt) {
        QTest::qWait(50);
        served = parseHttpResponse(rawHttpExchangeServing(port, {"GET /status HTTP/1.1\r\n\r\n"}).response).statusLine
            == "HTTP/1.1 200 OK";
    }
    EXPECT_TRUE(served);
}

TEST_F(LocalConnectorServiceTest, HeadPastItsLimitIsAnswered431BeforeItEnds)
{
    LocalConnectorOptions options = testOptions();
    // Small enough that a few hundred bytes make the difference.
    options.headLimit = 1024;
    service = makeService(options);

    // A head just under the limit is served.
    const QByteArray fitting = "GET /status HTTP/1.1\r\nX-Pad: " + QByteArray(1024 - 40, 'a') + "\r\n\r\n";
    // The four bytes of the blank line are left out of the count: 29 bytes of text and 984 of
    // padding make a head of 1013.
    ASSERT_LE(fitting.size() - 4, 1024);
    EXPECT_EQ(parseHttpResponse(exchange({fitting}).response).statusLine, "HTTP/1.1 200 OK");

    // A head that goes on and on, its end never sent, is refused while the
    // client is still sending; nothing waits for the idle time-out.
    QElapsedTimer elapsed;
    elapsed.start();
    // The first two pieces make 629 bytes and stay under the limit, the third brings the head to
    // 1229. No blank line is ever sent, so the refusal cannot depend on a complete head.
    const RawHttpExchange endless = exchange({"GET /status HTTP/1.1\r\nX-Pad: ", QByteArray(600, 'b'), QByteArray(600, 'c')},
        {.pauseBetweenPieces = 50ms, .timeout = 4000ms});
    const ParsedHttpResponse refused = parseHttpResponse(endless.response);
    EXPECT_EQ(refused.statusLine, "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_EQ(jsonOf(refused.body).value("ok"), QJsonValue(false));
    EXPECT_TRUE(endless.closedByServer);
    // Below the idle time-out of 5 seconds, so that time-out cannot be what ended the exchange.
    EXPECT_LT(elapsed.elapsed(), 4000);
    EXPECT_TRUE(uploads.isEmpty());
}

TEST_F(LocalConnectorServiceTest, SlowHeadIsCutAtItsDeadlineWhileAnotherClientGetsThrough)
{
    LocalConnectorOptions options = testOptions();
    // With a single slot, a slow client that was not cut would shut out the next one.
    options.maxConnections = 1;
    options.idleTimeout = 5s;
    // Far below the idle time-out, which the steady trickle would keep putting off.
    options.headDeadline = 400ms;
    service = makeService(options);
    const quint16 port = service->serverPort();

    // One byte every 50 ms: never idle, and never done.
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(slow.waitForConnected(5000));
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer trickle;
    QObject::connect(&trickle, &QTimer::timeout, &slow, [&slow] { slow.write("x"); });
    trickle.start(50);
    // The event loop has not run since the timer was started, so the request line goes out before
    // the first trickled byte.
    slow.write("GET /status HTTP/1.1\r\nX-Slow: ");
    // Waits less than the idle time-out of 5 seconds, so only the deadline for the head can have
    // closed the connection in time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.state() == QAbstractSocket::UnconnectedState; }, 3000));
    trickle.stop();
    // Slightly below 400 ms, because the connector's deadline may have begun before this clock was
    // started.
    EXPECT_GE(elapsed.elapsed(), 350);
    EXPECT_TRUE(slow.readAll().isEmpty());

    // Its slot is free again for a client that sends its request at once.
    bool served = false;
    // An early attempt may still find the slot taken and be refused; it is then repeated.
    for (int attempt = 0; attempt < 20 && !served; ++attempt) {
        served = parseHttpResponse(rawHttpExchangeServing(port, {"GET /status HTTP/1.1\r\n\r\n"}).response).statusLine
            == "HTTP/1.1 200 OK";
        if (!served) {
            QTest::qWait(50);
        }
    }
    EXPECT_TRUE(served);
}

TEST_F(LocalConnectorServiceTest, LargeHeadsShareOneBudgetAndSmallRequestsAreStillServed)
{
    LocalConnectorOptions options = testOptions();
    options.maxConnections = 4;
    options.headLimit = 1024 * 1024;
    // One head of 200 KiB fits into 256 KiB, a second would bring the sum to 400 KiB.
    options.headBudget = 256 * 1024;
    options.idleTimeout = 5s;
    options.headDeadline = 5s;
    service = makeService(options);
    const quint16 port = service->serverPort();

    // Every slot taken by a head of 200 KiB that stops short of its end: each
    // is within the head limit, together they are past the budget.
    std::vector<std::unique_ptr<QTcpSocket>> large;
    for (int i = 0; i < options.maxConnections; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(socket->waitForConnected(5000));
        socket->write("GET /status HTTP/1.1\r\nX-Pad: " + QByteArray(200 * 1024, 'a'));
        large.push_back(std::move(socket));
        // Lets the heads arrive one after another, so the first holds its share before the next
        // one asks for space.
        QTest::qWait(100);
    }
    // Those that found the budget spent are told so, and leave their slots.
    const auto refused = [&] {
        return std::count_if(large.begin(), large.end(),
            [](const auto& socket) { return socket->state() == QAbstractSocket::UnconnectedState; });
    };
    // One connection keeps its place and the other three are refused. Refusing all of them would
    // be wrong too, which is why the exact number is checked.
    EXPECT_TRUE(QTest::qWaitFor([&] { return refused() == options.maxConnections - 1; }, 3000));
    for (const auto& socket : large) {
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            const ParsedHttpResponse busy = parseHttpResponse(socket->readAll());
            EXPECT_EQ(busy.statusLine, "HTTP/1.1 503 Service Unavailable");
            EXPECT_EQ(jsonOf(busy.body).value("error"), "Brimwell is receiving too many large requests; try again.");
        }
    }

    // A small request is served at once while the one large head still waits.
    QElapsedTimer elapsed;
    elapsed.start();
    // The one head still waiting holds 200 KiB, which leaves room in the budget for a request of a
    // few bytes.
    EXPECT_EQ(parseHttpResponse(exchange({"GET /status HTTP/1.1\r\n\r\n"}).response).statusLine, "HTTP/1.1 200 OK");
    EXPECT_LT(elapsed.elapsed(), 1000);
    // The waiting head was not pushed out to make room for the small request.
    EXPECT_EQ(refused(), options.maxConnections - 1);

    // What a closed connection held is given back: a large head fits again
    // and is served whole.
    for (const auto& socket : large) {
        socket->abort();
    }
    // Gives the connector time to notice the closed connections and to take back what they held.
    QTest::qWait(100);
    // Unlike the earlier heads this one has its blank line, so it can be answered. It fits only if
    // the 200 KiB from before are no longer counted.
    const QByteArray whole = "GET /status HTTP/1.1\r\nX-Pad: " + QByteArray(200 * 1024, 'b') + "\r\n\r\n";
    EXPECT_EQ(parseHttpResponse(exchange({whole}).response).statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(LocalConnectorOptions().headBudget, 64LL * 1024 * 1024);
}

TEST_F(LocalConnectorServiceTest, AHeadReadWholeGivesItsShareOfTheBudgetBack)
{
    LocalConnectorOptions options = testOptions();
    options.headLimit = 2 * 1024 * 1024;
    // A head takes a little more than 1 MiB, so two at once would need over 2 MiB and the second
    // would be refused.
    options.headBudget = 1536 * 1024; // room for one large head at a time
    options.headDeadline = 5s;
    // Long enough for the second client to be served while the first upload is still being
    // imported.
    handlerDelay = 1500ms;
    service = makeService(options);
    const quint16 port = service->serverPort();
    const QByteArray pad = "X-Pad: " + QByteArray(1024 * 1024, 'p') + "\r\n";
    const QByteArray body(1000, 'b');

    // An upload with a large head that has been read whole but is not yet
    // answered: its body still arriving, or its import still running.
    const struct {
        // `first` is sent at once and `rest` after the other client has been answered. In the
        // first row the last 500 of the 1000 body bytes are kept back.
        const char* name;
        QByteArray first;
        QByteArray rest;
    } cases[] = {
        {"body still arriving", post("/upload", pad, body).chopped(500), body.right(500)},
        {"import still running", post("/upload", pad, body), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uploads.clear();
        QTcpSocket held;
        held.connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(held.waitForConnected(5000));
        held.write(c.first);
        // Means only that the socket has passed its bytes to the system, not that the connector
        // has read them, so each case needs a further wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.bytesToWrite() == 0; }, 5000));
        if (c.rest.isEmpty()) {
            // A running handler proves that head and body have been read whole.
            ASSERT_TRUE(QTest::qWaitFor([&] { return handlersRunning == 1; }, 5000));
        } else {
            // While the body is incomplete there is nothing to observe from outside, so a fixed
            // pause has to do.
            QTest::qWait(300); // read by the connector
        }

        // Another large head is taken in and answered meanwhile.
        const QByteArray large = "GET /status HTTP/1.1\r\n" + pad + "\r\n";
        // If the held upload still counted its head against the budget, this one would be turned
        // away.
        EXPECT_EQ(parseHttpResponse(exchange({large}).response).statusLine, "HTTP/1.1 200 OK");

        // The held upload was waiting all along, and is answered in the end.
        EXPECT_EQ(held.state(), QAbstractSocket::ConnectedState);
        // In the second row there is nothing left to send and this writes no bytes.
        held.write(c.rest);
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.state() == QAbstractSocket::UnconnectedState; }, 5000));
        EXPECT_EQ(parseHttpResponse(held.readAll()).statusLine, "HTTP/1.1 200 OK");
        // The held upload is the only one to reach the handler; the request sent meanwhile was for
        // the status.
        EXPECT_EQ(uploads.size(), 1);
    }
}

TEST_F(LocalConnectorServiceTest, IdleConnectionsAreClosedWithoutAnswer)
{
    LocalConnectorOptions options = testOptions();
    options.idleTimeout = 300ms;
    service = makeService(options);
    QTcpSocket silent;
    QTcpSocket slow;
    for (QTcpSocket* socket : {&silent, &slow}) {
        socket->connectToHost(QHostAddress::LocalHost, service->serverPort());
        ASSERT_TRUE(socket->waitForConnected(5000));
    }
    // One socket has sent nothing and the other part of a head; having begun a request does not
    // exempt a connection from the time-out.
    slow.write("GET /status HTTP/1.1\r\n");
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return silent.state() == QAbstractSocket::UnconnectedState && slow.state() == QAbstractSocket::UnconnectedState;
    }, 5000));
    // Closed without a status line, unlike a peer that ends its sending early, which gets a 400.
    EXPECT_TRUE(silent.readAll().isEmpty());
    EXPECT_TRUE(slow.readAll().isEmpty());
}

TEST_F(LocalConnectorServiceTest, BodyAnnouncedPastTheLimitIsAnswered413AtOnce)
{
    // The announced 4096 bytes equal the limit, but the head counts as well, so the request as a
    // whole is past it.
    LocalConnectorOptions options = testOptions();
    options.requestLimit = 4096;
    options.idleTimeout = 5s;
    service = makeService(options);
    // Only the head is sent: the answer cannot wait for the body or the idle
    // time-out.
    QElapsedTimer elapsed;
    elapsed.start();
    const RawHttpExchange refused = exchange(
        {"POST /upload HTTP/1.1\r\nHost: localhost\r\nContent-Length: 4096\r\n\r\n"}, {.timeout = 3000ms});
    const ParsedHttpResponse response = parseHttpResponse(refused.response);
    EXPECT_EQ(response.statusLine, "HTTP/1.1 413 Payload Too Large");
    EXPECT_EQ(jsonOf(response.body),
        (QJsonObject{{"ok", false}, {"error", "Upload is larger than the Brimwell import limit."}}));
    // Far below the idle time-out and also below the client's own limit of 3 seconds, so neither
    // can have ended the exchange.
    EXPECT_LT(elapsed.elapsed(), 2000);
    EXPECT_TRUE(uploads.isEmpty());
}

TEST_F(LocalConnectorServiceTest, SlowBodyIsClosedWhileSteadyBodiesAndOtherClientsGetThrough)
{
    LocalConnectorOptions options = testOptions();
    options.maxConnections = 1;
    options.idleTimeout = 5s;
    // The slow client sends about 3 bytes in a window of 300 ms, the steady one about 1500: five
    // pieces of 300 bytes, 60 ms apart.
    options.minimumBodyRate = 2000;
    options.bodyRateWindow = 300ms;
    service = makeService(options);
    const quint16 port = service->serverPort();

    // A whole head, then one body byte every 100 ms: never idle, never done.
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(slow.waitForConnected(5000));
    QTimer trickle;
    QObject::connect(&trickle, &QTimer::timeout, &slow, [&slow] { slow.write("x"); });
    // The announced length would take hours at this pace; only the check of the rate can end the
    // connection soon.
    slow.write("POST /upload HTTP/1.1\r\nContent-Length: 100000\r\n\r\n");
    trickle.start(100);
    // The wait is shorter than the idle time-out, which the trickled bytes would never let run out
    // anyway.
    EXPECT_TRUE(QTest::qWaitFor([&] { return slow.state() == QAbstractSocket::UnconnectedState; }, 3000));
    trickle.stop();
    EXPECT_TRUE(slow.readAll().isEmpty());

    // Its slot is free again; a body that arrives at the rate, over several
    // windows, is served.
    QByteArray steady = post("/upload", "", QByteArray(3000, 's'));
    QList<QByteArray> pieces;
    // Head and body make 3064 bytes and so 11 pieces; their ten pauses take about 600 ms, which is
    // two windows.
    for (qsizetype at = 0; at < steady.size(); at += 300) {
        pieces.append(steady.mid(at, 300));
    }
    bool served = false;
    // Repeated because the slot of the slow client may not be free at the first attempt.
    for (int attempt = 0; attempt < 20 && !served; ++attempt) {
        served = parseHttpResponse(rawHttpExchangeServing(port, pieces, {.pauseBetweenPieces = 60ms}).response).statusLine
            == "HTTP/1.1 200 OK";
        if (!served) {
            QTest::qWait(50);
        }
    }
    EXPECT_TRUE(served);
    // Neither the slow upload nor a refused attempt may have reached the handler, so only the
    // served body is there.
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(uploads.at(0).fileData.size(), 3000);
}

TEST_F(LocalConnectorServiceTest, MultipartPartsAndMetadataAreCappedWith413)
{
    LocalConnectorOptions options = testOptions();
    options.maximumMultipartParts = 4;
    options.maximumMetadataBytes = 1024;
    service = makeService(options);
    const QByteArray contentType = "Content-Type: multipart/form-data; boundary=b0undary\r\n";
    // One file part and count - 1 parts of a single byte, so the number of parts varies without
    // changing the size much.
    const auto withParts = [](int count, qsizetype fileSize) {
        QList<std::tuple<QByteArray, QByteArray, QByteArray>> parts{{"file", "part.stl", QByteArray(fileSize, 'f')}};
        for (int i = 1; i < count; ++i) {
            parts.append({"extra" + QByteArray::number(i), "", "e"});
        }
        return multipartBody("b0undary", parts);
    };
    const QJsonObject tooManyParts{{"ok", false}, {"error", "Upload has more than 4 parts."}};
    // Small bodies are parsed in memory and those with 200 KiB of file data from the spool, and
    // the limits have to hold on both ways. The quotes around the metadata count: 1022 characters
    // make 1024 bytes. Together with a description, 512 + 512 is allowed and 512 + 513 is not.
    const struct {
        const char* name;
        QByteArray body;
        QString statusLine;
        std::optional<QJsonObject> json;
    } cases[] = {
        {"four parts in memory", withParts(4, 100), "HTTP/1.1 200 OK", std::nullopt},
        {"five parts in memory", withParts(5, 100), "HTTP/1.1 413 Payload Too Large", tooManyParts},
        {"four parts spooled", withParts(4, 200 * 1024), "HTTP/1.1 200 OK", std::nullopt},
        {"thousands of parts spooled", withParts(5000, 200 * 1024), "HTTP/1.1 413 Payload Too Large", tooManyParts},
        {"metadata at its limit", multipartBody("b0undary", {{"metadata", "", "\"" + QByteArray(1022, 'm') + "\""},
                                                                {"file", "m.stl", "solid"}}),
            "HTTP/1.1 200 OK", std::nullopt},
        {"metadata past its limit", multipartBody("b0undary", {{"metadata", "", "\"" + QByteArray(1023, 'm') + "\""},
                                                                  {"file", "m.stl", "solid"}}),
            "HTTP/1.1 413 Payload Too Large",
            QJsonObject{{"ok", false}, {"error", "Upload metadata is larger than 1024 bytes."}}},
        // The description is a text of the upload too: it shares the budget.
        {"description past the limit", multipartBody("b0undary", {{"file", "d.stl", "solid"},
                                                                      {"description", "", QByteArray(1025, 'd')}}),
            "HTTP/1.1 413 Payload Too Large",
            QJsonObject{{"ok", false}, {"error", "Upload description is larger than 1024 bytes."}}},
        {"metadata and description at the limit together",
            multipartBody("b0undary", {{"metadata", "", "\"" + QByteArray(510, 'm') + "\""}, {"file", "d.stl", "solid"},
                                          {"description", "", QByteArray(512, 'd')}}),
            "HTTP/1.1 200 OK", std::nullopt},
        {"metadata and description past the limit together",
            multipartBody("b0undary", {{"metadata", "", "\"" + QByteArray(510, 'm') + "\""}, {"file", "d.stl", "solid"},
                                          {"description", "", QByteArray(513, 'd')}}),
            "HTTP/1.1 413 Payload Too Large",
            QJsonObject{{"ok", false}, {"error", "Upload metadata and description are larger than 1024 bytes together."}}},
        {"a large description in a spooled body",
            multipartBody("b0undary", {{"file", "d.stl", QByteArray(200 * 1024, 'f')},
                                          {"description", "", QByteArray(100 * 1024, 'd')}}),
            "HTTP/1.1 413 Payload Too Large",
            QJsonObject{{"ok", false}, {"error", "Upload description is larger than 1024 bytes."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The connector is shared by the rows, so the list is emptied for the counts below to
        // concern one row only.
        uploads.clear();
        const ParsedHttpResponse response = parseHttpResponse(exchange({post("/upload", contentType, c.body)}).response);
        EXPECT_EQ(response.statusLine, c.statusLine);
        // Only refused rows carry the expected JSON; in the others it is enough that the upload
        // reached the handler.
        if (c.json) {
            EXPECT_EQ(jsonOf(response.body), *c.json);
            EXPECT_TRUE(uploads.isEmpty());
        } else {
            EXPECT_EQ(uploads.size(), 1);
        }
    }
    // The default limits: a few hundred parts, a metadata part of a few MiB.
    EXPECT_EQ(LocalConnectorOptions().maximumMultipartParts, 256);
    EXPECT_EQ(LocalConnectorOptions().maximumMetadataBytes, 8 * 1024 * 1024);
}

TEST_F(LocalConnectorServiceTest, SpooledBodiesAreLetGoOfOffTheMainThread)
{
    // Unmapping and removing a spool file of hundreds of megabytes takes
    // time, and the last owner of a body is often this thread.
    const RawHttpExchange sent = exchange({post("/upload", "", QByteArray(512 * 1024, 's'))});
    ASSERT_EQ(parseHttpResponse(sent.response).statusLine, "HTTP/1.1 200 OK");
    ASSERT_EQ(uploads.size(), 1);
    // Taken while the upload is still in the list; afterwards it serves only as a number to look
    // up in the mappings.
    const quintptr address = reinterpret_cast<quintptr>(uploads.at(0).fileData.view().data());
    const auto spooled = [&] { return mappedFile(address).startsWith(spoolFolder + "/"); };
    // The test means something only if the 512 KiB really were spooled.
    ASSERT_TRUE(spooled());

    // Every thread of the detached pool held, so that nothing queued there runs.
    // The semaphores outlive the test: a held thread still leaving acquire()
    // must not write into a stack frame that has gone.
    QThreadPool& pool = detachedTaskPool();
    const auto started = std::make_shared<QSemaphore>();
    const auto release = std::make_shared<QSemaphore>();
    // One waiting task for each thread the pool may have leaves no thread for anything queued
    // later.
    for (int i = 0; i < pool.maxThreadCount(); ++i) {
        runDetached(TaskPriority::userInitiated, [started, release] {
            started->release();
            release->acquire();
        });
    }
    // Succeeds once each task has reported, which shows that they all occupy a thread and none is
    // still queued.
    ASSERT_TRUE(started->tryAcquire(pool.maxThreadCount(), 10000));
    uploads.clear(); // the last owner goes here
    // The mapping is still there because the work of letting it go is queued behind the blocked
    // tasks.
    EXPECT_TRUE(spooled()) << "the file was let go of on the main thread";
    // One permit for each waiting task, so the pool gets to the queued release.
    release->release(pool.maxThreadCount());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !spooled(); }, 5000));
    // The file is removed after it is unmapped, on the pool, in the test's home.
    EXPECT_TRUE(pool.waitForDone(10000));
    // The pool is drained first: an unmapped file may not have been removed yet.
    EXPECT_TRUE(QDir(spoolFolder).entryList(QDir::Files).isEmpty());
}

TEST_F(LocalConnectorServiceTest, StatusIsAnsweredWithoutWaitingForTheReceivingThread)
{
    // The thread that receives every request can be busy for a long while
    // with the bodies of large or hostile uploads; the answers this thread
    // gives must not wait for it meanwhile.
    service = makeService(testOptions());
    const quint16 port = service->serverPort();
    // The head is given without its closing blank line, the form in which parse() takes it.
    const std::optional<LocalConnectorHTTPHead> head = LocalConnectorHTTPHead::parse("GET /status HTTP/1.1\r\nHost: 127.0.0.1");
    ASSERT_TRUE(head);
    // Linux keeps only 15 characters of a thread's name, so this is the name as the system shows
    // it. The hold lasts up to 3 seconds, twice the time allowed below, so an answer that waits
    // for the thread is late and fails.
    ThreadHold hold("com.brimwell.ma", 3s);
    ASSERT_TRUE(hold.holding());
    QElapsedTimer elapsed;
    elapsed.start();
    // Called directly and not through a socket, because a request over TCP would have to pass
    // through the held thread first.
    const ParsedHttpResponse response = parseHttpResponse(test::waitForTask(service->handleRequest(*head, {})));
    EXPECT_LT(elapsed.elapsed(), 1500);
    EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
    // The port is part of what has to be known without asking the receiving thread.
    EXPECT_EQ(jsonOf(response.body).value("port").toInt(), port);
}

TEST_F(LocalConnectorServiceTest, StatusIsAnsweredWhileTheBackgroundPoolIsBusy)
{
    // Every thread of the detached pool held by long work (the decoding of
    // uploads, letting go of spool files, the rest of the application): a
    // status request needs none of them.
    service = makeService(testOptions());
    QThreadPool& pool = detachedTaskPool();
    const auto started = std::make_shared<QSemaphore>();
    const auto release = std::make_shared<QSemaphore>();
    // Fills the pool to its maximum, so that work the status request might queue there could not
    // begin.
    for (int i = 0; i < pool.maxThreadCount(); ++i) {
        runDetached(TaskPriority::utility, [started, release] {
            started->release();
            release->acquire();
        });
    }
    ASSERT_TRUE(started->tryAcquire(pool.maxThreadCount(), 10000));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, service->serverPort());
    // The socket keeps these bytes until the connection stands; they go out as the event loop runs
    // in the wait below.
    client.write("GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // The result is only stored here, so that the pool is released before anything is checked. A
    // connection that closes within the time means that the answer was sent.
    const bool answered = QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, 1500);
    release->release(pool.maxThreadCount());
    EXPECT_TRUE(answered);
    EXPECT_EQ(parseHttpResponse(client.readAll()).statusLine, "HTTP/1.1 200 OK");
    // The held tasks have to end here, or they would still occupy the pool when the next test
    // starts.
    EXPECT_TRUE(pool.waitForDone(10000));
}

TEST_F(LocalConnectorServiceTest, AddressTakenByAnotherProgramIsReported)
{
    QTcpServer occupant;
    // Takes a free port on the IPv6 loopback only; the connector is then given the same port
    // number on both loopback addresses.
    if (!occupant.listen(QHostAddress::LocalHostIPv6, 0)) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    LocalConnectorOptions options = testOptions();
    options.port = occupant.serverPort();
    options.addresses = {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};

    ConsoleCapture console;
    service = makeService(options);
    ASSERT_TRUE(service->isListening()) << "127.0.0.1 is enough to serve";
    const QString address = QStringLiteral("[::1]:%1").arg(options.port);
    // Requires exactly one line for the address that failed, while the one that works goes
    // unmentioned.
    const QStringList reported = console.linesContaining(QStringLiteral("Brimwell local connector is not listening on ") + address);
    ASSERT_EQ(reported.size(), 1) << console.lines().join('\n').toStdString();
    // The same text reaches the user in three ways: on the console, through listeningProblem() and
    // as the warning in the status.
    EXPECT_EQ(service->listeningProblem(), reported.first());
    EXPECT_TRUE(reported.first().contains(QStringLiteral("do not reach Brimwell")));

    const ParsedHttpResponse status
        = parseHttpResponse(rawHttpExchangeServing(service->serverPort(), {"GET /status HTTP/1.1\r\n\r\n"}).response);
    EXPECT_EQ(jsonOf(status.body).value("warning").toString(), reported.first());

    // Both addresses free: nothing to report, and no warning in the status.
    service.reset();
    // The first connector has been destroyed by now. makeService starts the new one before the
    // assignment would replace the old, so both would otherwise want the same port.
    occupant.close();
    // Drops the line of the first start, which would be found again below.
    console.clear();
    service = makeService(options);
    EXPECT_TRUE(service->listeningProblem().isEmpty());
    EXPECT_TRUE(console.linesContaining(QStringLiteral("not listening")).isEmpty());
    const ParsedHttpResponse clean
        = parseHttpResponse(rawHttpExchangeServing(service->serverPort(), {"GET /status HTTP/1.1\r\n\r\n"}).response);
    // Without a problem the key is left out altogether, not sent empty.
    EXPECT_FALSE(jsonOf(clean.body).contains("warning"));
}

TEST_F(LocalConnectorServiceTest, StartsOnceAndRetriesAfterAFailedStart)
{
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    LocalConnectorOptions options = testOptions();
    // The only address in the options is taken, so nothing is left to listen on and the start as a
    // whole fails.
    options.port = occupant.serverPort();

    ConsoleCapture console;
    // Built directly and not through makeService, because the test has to call start() several
    // times itself. The callbacks only fill the parameters; no request is sent here.
    LocalConnectorService blocked([] { return std::nullopt; },
        [](LocalConnectorUploadRequest) -> QCoro::Task<LocalConnectorUploadResult> { co_return {}; }, options);
    blocked.start();
    EXPECT_FALSE(blocked.isListening());
    // A failed start prints its failure and no line that announces a start.
    ASSERT_EQ(console.lines().size(), 1);
    EXPECT_THAT(console.line(0), ::testing::StartsWith("Brimwell local connector start failed: "));

    occupant.close();
    // The failure must not be remembered: the same object can be started again once the port is
    // free.
    blocked.start();
    EXPECT_TRUE(blocked.isListening());
    // Skips the line of the failed start.
    EXPECT_EQ(console.lines().mid(1),
        (QStringList{QStringLiteral("Brimwell local connector starting on localhost:%1").arg(options.port),
            QStringLiteral("Brimwell local connector ready on localhost:%1").arg(options.port)}));

    blocked.start();
    EXPECT_EQ(console.lines().size(), 3) << "a start while listening does nothing";
}

TEST_F(LocalConnectorServiceTest, StoppingWhileAnUploadIsImportedLeavesNothingBehind)
{
    // Keeps the import running long enough for the connector to be destroyed in the middle of it.
    handlerDelay = 200ms;
    service = makeService(testOptions());
    const quint16 port = service->serverPort();
    QFuture<RawHttpExchange> client = runDetached(TaskPriority::userInitiated,
        [port] { return rawHttpExchange(port, {post("/upload", "", "late")}, {.timeout = 5000ms}); });
    // The wait runs the event loop, which the connector needs to receive the request, and ends
    // while the handler is in its delay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return handlersRunning == 1; }, 5000));
    service.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.isFinished(); }, 6000));
    // The connection is closed without a partial answer, so the client does not mistake a stop for
    // a result.
    EXPECT_TRUE(client.result().response.isEmpty());
    EXPECT_TRUE(client.result().closedByServer);
    // The handler finishes on its own; its answer has nowhere to go.
    EXPECT_TRUE(QTest::qWaitFor([&] { return handlersRunning == 0; }, 5000));
}

} // namespace
