// Times a browser upload of a large model file (500 MB by default) through
// the local connector on 127.0.0.1, as multipart form data, from the first
// byte sent to the moment the upload handler is called with the file; and,
// in the same run, the bare cost of the same bytes pushed through a plain
// loopback TCP socket into a file. Both write into the same temporary folder
// (never the home folder). Prints each figure and, last,
// "ratio=<connector / plain socket>".

#include "platform/DetachedTask.h"
#include "services/local/LocalConnectorService.h"
#include "ProgramArguments.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <algorithm>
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

void sendAll(int fd, QByteArrayView bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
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
    if (finish) {
        ::shutdown(fd, SHUT_WR);
    }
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
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("listen");
        std::exit(1);
    }
    const quint16 port = ntohs(address.sin_port);
    QElapsedTimer timer;
    timer.start();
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
    file.close();
    const double seconds = timer.nsecsElapsed() / 1e9;
    ::close(connection);
    client.waitForFinished();
    ::close(listener);
    if (QFileInfo(file).size() != payload.size()) {
        std::fprintf(stderr, "the plain socket lost bytes\n");
        std::exit(1);
    }
    QFile::remove(folder + QStringLiteral("/plain.bin"));
    return seconds;
}

double connectorSeconds(const QByteArray& payload, const QString& folder)
{
    const QByteArray boundary = "----brimwellBenchBoundary";
    const QByteArray metadata = R"({"title":"Bench","fileName":"bench.3mf","tags":["bench"]})";
    const QByteArray before = "--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n" + metadata + "\r\n--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"bench.3mf\"\r\n"
          "Content-Type: application/octet-stream\r\n\r\n";
    const QByteArray after = "\r\n--" + boundary + "--\r\n";
    const qint64 bodySize = before.size() + payload.size() + after.size();
    const QByteArray head = "POST /upload HTTP/1.1\r\nHost: localhost:24268\r\nOrigin: chrome-extension://bench\r\n"
                            "Content-Type: multipart/form-data; boundary="
        + boundary + "\r\nContent-Length: " + QByteArray::number(bodySize) + "\r\n\r\n";

    double handlerAt = -1;
    qint64 received = -1;
    bool intact = false;
    QElapsedTimer timer;
    LocalConnectorOptions options;
    options.port = 0;
    options.addresses = {QHostAddress(QHostAddress::LocalHost)};
    options.spoolFolder = folder + QStringLiteral("/spool");
    LocalConnectorService service(
        [] { return LocalConnectorState{QStringLiteral("/library"), QStringLiteral("/library/.brimwell/brimwell.db"), {}}; },
        [&](LocalConnectorUploadRequest request) -> QCoro::Task<LocalConnectorUploadResult> {
            handlerAt = timer.nsecsElapsed() / 1e9;
            received = request.fileData.size();
            intact = request.fileName == QStringLiteral("bench.3mf") && request.metadata.title == QStringLiteral("Bench")
                && request.fileData.size() == payload.size()
                && request.fileData.view().first(4096) == QByteArrayView(payload).first(4096);
            co_return LocalConnectorUploadResult{true, QStringLiteral("bench.3mf"), QStringLiteral("id"), std::nullopt};
        },
        options);
    service.start();
    const quint16 port = service.serverPort();
    timer.start();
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ProgramArguments arguments(QStringLiteral("A multipart upload through the local connector against a plain loopback socket into a file."));
    arguments.addPositional(QStringLiteral("megabytes"), QStringLiteral("Upload size in MB (default 500)."), QStringLiteral("[megabytes]"));
    arguments.process(app);
    const qint64 megabytes = arguments.count(0, 500);
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/bench-connector-XXXXXX"));
    if (!folder.isValid()) {
        return 1;
    }
    QByteArray payload(megabytes * 1000 * 1000, Qt::Uninitialized);
    for (qsizetype i = 0; i < payload.size(); i += 4096) {
        std::fill_n(payload.data() + i, std::min<qsizetype>(4096, payload.size() - i), static_cast<char>(i / 4096 % 251));
    }
    // Each measured three times, alternating; the best of each counts.
    double plain = 1e9;
    double connector = 1e9;
    for (int round = 0; round < 3; ++round) {
        plain = std::min(plain, plainSocketSeconds(payload, folder.path()));
        connector = std::min(connector, connectorSeconds(payload, folder.path()));
    }
    std::printf("upload size: %lld MB\n", static_cast<long long>(megabytes));
    std::printf("plain loopback socket into a file: %.3f s (%.0f MB/s)\n", plain, megabytes / plain);
    std::printf("connector, multipart, to the upload handler: %.3f s (%.0f MB/s)\n", connector, megabytes / connector);
    std::printf("ratio=%.2f\n", connector / plain);
    return 0;
}
