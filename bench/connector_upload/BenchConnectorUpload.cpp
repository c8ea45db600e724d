// Two measurements of browser uploads through the local connector on
// 127.0.0.1, as multipart form data:
//
// 1. A large model file (500 MB by default) from the first byte sent to the
//    moment the upload handler is called with the file, against the bare
//    cost of the same bytes pushed through a plain loopback TCP socket into a
//    file ("spool ratio").
// 2. A small model with page metadata uploaded into a running application
//    with a library of 100,000 models (generated), from the request to the
//    answer, against the same upload into an empty library; imported by the
//    real Core helper. Printed last as "ratio=<large library / empty library>".
//
//   bench_connector_upload [megabytes] [models]
//
// Everything is written below a temporary folder, with its own HOME and XDG
// folders (never the user's).

#include "../library_reader/LibraryDatabaseGenerator.h"

#include "app/state/AppState.h"
#include "platform/DetachedTask.h"
#include "services/local/LocalConnectorService.h"
#include "ProgramArguments.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstring>
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace brimwell;

namespace {

int connectLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    return fd;
}

// Loops because one send may take only part of the bytes; `sent` is the offset of the first byte
// the kernel has not accepted yet.
void sendAll(int fd, QByteArrayView bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a connection closed by the other side an error return here, instead
        // of a SIGPIPE that would end the process without a message.
        const ssize_t count = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) {
            std::perror("send");
            std::exit(1);
        }
        sent += count;
    }
}

// The same pieces, sent one after the other on one connection.
void sendPieces(quint16 port, const QList<QByteArrayView>& pieces, bool finish)
{
    const int fd = connectLoopback(port);
    for (QByteArrayView piece : pieces) {
        sendAll(fd, piece);
    }
    // Closing the sending side is how the loop in plainSocketSeconds learns that the data is over:
    // its recv returns 0. An upload to the connector passes false, because Content-Length already
    // tells where its body ends.
    if (finish) {
        ::shutdown(fd, SHUT_WR);
    }
    // What comes back is thrown away, but reading until the other side closes keeps the connection
    // open while the receiver is still at work.
    char sink[4096];
    while (::recv(fd, sink, sizeof sink, 0) > 0) {
    }
    ::close(fd);
}

// The bare limit: accept one connection and write what arrives into a file,
// in reads of the same size the connector uses.
double plainSocketSeconds(const QByteArray& payload, const QString& folder)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in `address` is still 0 at bind, so the system picks a free one; getsockname writes
    // the chosen port back for the client to use.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("listen");
        std::exit(1);
    }
    const quint16 port = ntohs(address.sin_port);
    QElapsedTimer timer;
    timer.start();
    // The client needs a thread of its own, as this one blocks in accept and recv. It may connect
    // before accept is reached, because the socket is already listening. The references it
    // captures stay valid, since the function waits for it before returning.
    QFuture<void> client = runDetached(TaskPriority::userInitiated, [&] { sendPieces(port, {payload}, true); });
    const int connection = ::accept(listener, nullptr, nullptr);
    QFile file(folder + QStringLiteral("/plain.bin"));
    if (!file.open(QIODevice::WriteOnly)) {
        std::exit(1);
    }
    std::vector<char> buffer(1048576);
    for (;;) {
        const ssize_t count = ::recv(connection, buffer.data(), buffer.size(), 0);
        if (count <= 0) {
            break;
        }
        file.write(buffer.data(), count);
    }
    // Closed before the clock is read, so that whatever QFile still buffers is written within the
    // measured time.
    file.close();
    const double seconds = timer.nsecsElapsed() / 1e9;
    ::close(connection);
    // sendPieces returns only once this end has closed the connection, so the close has to come
    // before this wait; in the other order both sides would wait for each other.
    client.waitForFinished();
    ::close(listener);
    if (QFileInfo(file).size() != payload.size()) {
        std::fprintf(stderr, "the plain socket lost bytes\n");
        std::exit(1);
    }
    QFile::remove(folder + QStringLiteral("/plain.bin"));
    return seconds;
}

// Sends the payload as the file part of a multipart request and returns the seconds from just
// before the client is launched until the upload handler is entered. The handler only notes and
// compares what it got and imports nothing, so no library work is in the figure.
double connectorSeconds(const QByteArray& payload, const QString& folder)
{
    const QByteArray boundary = "----brimwellBenchBoundary";
    const QByteArray metadata = R"({"title":"Bench","fileName":"bench.3mf","tags":["bench"]})";
    // The body is sent as three pieces, `before`, the payload and `after`, so the large payload
    // goes out from its own memory and is never copied into a request. The line break in front of
    // the closing boundary belongs to the boundary, not to the file, so the received size must
    // equal the payload size exactly.
    const QByteArray before = "--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n" + metadata + "\r\n--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"bench.3mf\"\r\n"
          "Content-Type: application/octet-stream\r\n\r\n";
    const QByteArray after = "\r\n--" + boundary + "--\r\n";
    const qint64 bodySize = before.size() + payload.size() + after.size();
    const QByteArray head = "POST /upload HTTP/1.1\r\nHost: localhost:24268\r\nOrigin: chrome-extension://bench\r\n"
                            "Content-Type: multipart/form-data; boundary="
        + boundary + "\r\nContent-Length: " + QByteArray::number(bodySize) + "\r\n\r\n";

    // These starting values mean that the handler never ran; `received` at -1 then fails the check
    // at the end.
    double handlerAt = -1;
    qint64 received = -1;
    bool intact = false;
    QElapsedTimer timer;
    LocalConnectorOptions options;
    // Port 0 asks for a free port, read back with serverPort() after start(). The Host header
    // keeps its fixed 24268, which is not the port connected to.
    options.port = 0;
    options.addresses = {QHostAddress(QHostAddress::LocalHost)};
    options.spoolFolder = folder + QStringLiteral("/spool");
    LocalConnectorService service(
        [] { return LocalConnectorState{QStringLiteral("/library"), QStringLiteral("/library/.brimwell/brimwell.db"), {}}; },
        [&](LocalConnectorUploadRequest request) -> QCoro::Task<LocalConnectorUploadResult> {
            // The clock is read first, so the comparisons below are not counted.
            handlerAt = timer.nsecsElapsed() / 1e9;
            received = request.fileData.size();
            // Compares names, title, size and the first 4096 bytes, not the whole file.
            // first(4096) needs that many bytes: the payload has at least a million, and the size
            // test before it covers the received data.
            intact = request.fileName == QStringLiteral("bench.3mf") && request.metadata.title == QStringLiteral("Bench")
                && request.fileData.size() == payload.size()
                && request.fileData.view().first(4096) == QByteArrayView(payload).first(4096);
            co_return LocalConnectorUploadResult{true, QStringLiteral("bench.3mf"), QStringLiteral("id"), std::nullopt};
        },
        options);
    service.start();
    const quint16 port = service.serverPort();
    // Started after the service is up, so its start-up is not timed.
    timer.start();
    // The client runs apart while qWaitFor keeps this thread's event loop turning, so that events
    // of the service on this thread are still handled during the upload.
    QFuture<void> client
        = runDetached(TaskPriority::userInitiated, [&] { sendPieces(port, {head, before, payload, after}, false); });
    (void)QTest::qWaitFor([&] { return client.isFinished(); }, 600000);
    client.waitForFinished();
    if (received != payload.size() || !intact) {
        std::fprintf(stderr, "the upload did not arrive intact (%lld bytes)\n", static_cast<long long>(received));
        std::exit(1);
    }
    return handlerAt;
}

// A small binary STL whose bytes depend on `seed`, so that no two uploads
// are duplicates of each other.
QByteArray smallModel(int seed)
{
    constexpr quint32 triangles = 20000;
    // A binary STL is an 80-byte header, a 4-byte triangle count and 50 bytes a triangle, here
    // 1,000,084 bytes in all.
    QByteArray model(84 + 50 * triangles, '\0');
    const QByteArray header = "bench model " + QByteArray::number(seed);
    // The coordinates use the seed only through its remainders by 7 and 17, so they repeat every
    // 119 seeds; the seed written into the header keeps even those files different.
    std::copy(header.begin(), header.end(), model.begin());
    std::memcpy(model.data() + 80, &triangles, 4);
    for (quint32 t = 0; t < triangles; ++t) {
        // The first three values are the normal (0, 0, 1); the three corners follow as x, y, z
        // from index 3.
        float values[12] = {0, 0, 1};
        for (int v = 0; v < 3; ++v) {
            // Lays the triangles out in rows of 200. With t = 405 and seed = 1, the column is 5
            // and the row 2, so the corners are (6, 2, 13), (7, 3, 13) and (8, 2, 13).
            values[3 + v * 3] = static_cast<float>(t % 200 + v + seed % 7);
            values[4 + v * 3] = static_cast<float>(t / 200 + (v == 1));
            values[5 + v * 3] = static_cast<float>((t * 13 + seed) % 17);
        }
        // Copies 48 bytes; the last two of each 50-byte record stay zero from the constructor.
        std::memcpy(model.data() + 84 + 50 * t, values, sizeof values);
    }
    return model;
}

// Builds the whole request in one buffer, which is affordable for a file of about 1 MB. The file
// name goes into the part header unescaped, so it must hold no quotes or line breaks; the caller's
// names look like bench-1.stl.
QByteArray uploadRequest(const QByteArray& fileName, const QByteArray& file)
{
    const QByteArray boundary = "----brimwellBenchBoundary";
    const QByteArray metadata = QJsonDocument(QJsonObject{{"title", "Bench upload"},
                                                          {"author", "Bench"},
                                                          {"sourceUrl", "https://makers.test/things/1"},
                                                          {"tags", QJsonArray{"bench"}},
                                                          {"folder", "Uploads"}})
                                    .toJson(QJsonDocument::Compact);
    QByteArray body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n" + metadata
        + "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName
        + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + file + "\r\n--" + boundary + "--\r\n";
    return "POST /upload HTTP/1.1\r\nHost: localhost:24268\r\nOrigin: chrome-extension://bench\r\n"
           "Content-Type: multipart/form-data; boundary="
        + boundary + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Sends one request and reads the whole answer.
QByteArray exchange(quint16 port, const QByteArray& request)
{
    const int fd = connectLoopback(port);
    sendAll(fd, request);
    QByteArray answer;
    char buffer[4096];
    // The loop ends when the server closes the connection, so an upload's measured time runs up to
    // that close, not just to the last byte of the answer.
    for (ssize_t count; (count = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, count);
    }
    ::close(fd);
    return answer;
}

// Opening for writing replaces the file of the previous call, so each new AppState is pointed at
// its own library. The start-up scan and folder watching are switched off so that they do not run
// beside the timed uploads.
void writeSettings(const QString& dataHome, const QString& libraryRoot)
{
    QDir().mkpath(dataHome + "/Brimwell/Settings");
    QFile file(dataHome + "/Brimwell/Settings/settings.json");
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(QJsonObject{{"libraryFolderPath", libraryRoot},
                                             {"hasCompletedOnboarding", true},
                                             {"scanOnStartup", false},
                                             {"watchLibraryFolder", false}})
                       .toJson());
    }
}

// Uploads `rounds` small models into the library at `libraryRoot` through a
// running controller; gives the median time from request to answer, in
// milliseconds. Each upload's reload is let finish before the next starts.
double uploadMilliseconds(const QString& scratch, const QString& libraryRoot, int rounds, int& seed)
{
    // Has to come before the session starts, and the folder must be the XDG_DATA_HOME that main
    // sets.
    writeSettings(scratch + "/home/.local/share", libraryRoot);
    AppState state;
    state.localConnectorOptions.port = 0;
    state.localConnectorOptions.addresses = {QHostAddress(QHostAddress::LocalHost)};
    state.localConnectorOptions.spoolFolder = scratch + "/spool";
    // Turns the event loop until the session has started; only then is the connector's port asked
    // for.
    QCoro::waitFor(state.startLibrarySession());
    const quint16 port = state.localConnectorService().serverPort();
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        // `seed` belongs to main and keeps counting across calls, so no file is repeated in a
        // later round, pass or library.
        ++seed;
        // Built before the timer starts, so making the model is not timed.
        const QByteArray request = uploadRequest("bench-" + QByteArray::number(seed) + ".stl", smallModel(seed));
        QElapsedTimer timer;
        timer.start();
        QFuture<QByteArray> client = runDetached(TaskPriority::userInitiated, [port, request] { return exchange(port, request); });
        (void)QTest::qWaitFor([&] { return client.isFinished(); }, 600000);
        times.push_back(timer.nsecsElapsed() / 1e6);
        const QByteArray answer = client.result();
        // The JSON body begins after the first blank line; the 4 skips the separator itself.
        const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
        const QJsonObject json = QJsonDocument::fromJson(body).object();
        if (!answer.startsWith("HTTP/1.1 200") || !json.value("ok").toBool()) {
            std::fprintf(stderr, "upload failed: %s\n", answer.constData());
            std::exit(1);
        }
        const QString id = json.value("id").toString();
        // The uploaded model becoming the selected one is the sign that the reload is done. This
        // wait is outside the measured time.
        if (!QTest::qWaitFor([&] { return state.selectedModel() && state.selectedModel()->id == id; }, 600000)) {
            std::fprintf(stderr, "the new model was not selected after the reload\n");
            std::exit(1);
        }
    }
    std::sort(times.begin(), times.end());
    // With five rounds this is index 2, the third fastest; `rounds` must be at least 1.
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/bench-connector-XXXXXX"));
    if (!scratch.isValid()) {
        return 1;
    }
    // Nothing of the user's own home is read or written.
    qputenv("HOME", QFile::encodeName(scratch.path() + "/home"));
    // Set before QApplication and AppState exist, so that paths looked up later fall into the
    // scratch folder. Child processes inherit these variables as well.
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.path() + "/home/.local/share"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.path() + "/home/.config"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(scratch.path() + "/home/.cache"));
    // Lets the benchmark run without a display unless the caller chose a platform; QApplication
    // reads this when it is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ProgramArguments arguments(QStringLiteral("A multipart upload through the local connector against a plain loopback socket "
                                              "into a file; a small upload into a large library against an empty one."));
    arguments.addPositional(QStringLiteral("megabytes"), QStringLiteral("Large upload size in MB (default 500; 0 skips it)."),
                            QStringLiteral("[megabytes]"));
    arguments.addPositional(QStringLiteral("models"), QStringLiteral("Models of the large library (default 100000)."),
                            QStringLiteral("[models]"));
    arguments.process(app);
    const qint64 megabytes = arguments.count(0, 500, 0);
    const int modelCount = arguments.count(1, 100000);

    // Larger than any real time, so the first round always replaces it.
    double plain = 1e9;
    double connector = 1e9;
    if (megabytes > 0) {
        QByteArray payload(megabytes * 1000 * 1000, Qt::Uninitialized);
        for (qsizetype i = 0; i < payload.size(); i += 4096) {
            // Fills each 4096-byte block with its number modulo 251, so block 250 holds 250 and
            // block 251 holds 0 again. The minimum shortens the last block: 1 MB is 244 full
            // blocks and 576 bytes. Writing everything also puts real memory behind the buffer
            // before any timing.
            std::fill_n(payload.data() + i, std::min<qsizetype>(4096, payload.size() - i), static_cast<char>(i / 4096 % 251));
        }
        // Each measured three times, alternating; the best of each counts.
        for (int round = 0; round < 3; ++round) {
            plain = std::min(plain, plainSocketSeconds(payload, scratch.path()));
            connector = std::min(connector, connectorSeconds(payload, scratch.path()));
        }
        std::printf("upload size: %lld MB\n", static_cast<long long>(megabytes));
        std::printf("plain loopback socket into a file: %.3f s (%.0f MB/s)\n", plain, megabytes / plain);
        std::printf("connector, multipart, to the upload handler: %.3f s (%.0f MB/s)\n", connector, megabytes / connector);
        std::printf("spool ratio: %.2f\n", connector / plain);
    }

    const QString emptyLibrary = scratch.path() + "/Empty";
    const QString largeLibrary = scratch.path() + "/Large";
    // A count of 0 gives a database without models, made by the same generator as the large one.
    bench::generateLibraryDatabase(emptyLibrary + "/.brimwell/brimwell.db", 0);
    QElapsedTimer generation;
    generation.start();
    bench::generateLibraryDatabase(largeLibrary + "/.brimwell/brimwell.db", modelCount);
    std::printf("generated %d models in %.0f ms\n", modelCount, generation.nsecsElapsed() / 1e6);
    int seed = 0;
    constexpr int rounds = 5;
    // Alternating, twice each; the better median of each counts.
    double empty = 1e300;
    double large = 1e300;
    for (int pass = 0; pass < 2; ++pass) {
        // Nothing here clears the libraries between passes, so the second pass starts with the
        // first pass's uploads in place, on both sides alike.
        empty = std::min(empty, uploadMilliseconds(scratch.path(), emptyLibrary, rounds, seed));
        large = std::min(large, uploadMilliseconds(scratch.path(), largeLibrary, rounds, seed));
    }
    std::printf("upload into an empty library, request to answer: %.1f ms (median of %d)\n", empty, rounds);
    std::printf("upload into a library of %d models, request to answer: %.1f ms (median of %d)\n", modelCount, large, rounds);
    std::printf("ratio=%.2f\n", large / empty);
    return 0;
}
