// Times a remote library load, the list and then its thumbnails: 10,000
// models (by default) with a thumbnail each, served by the fake library
// server on its own thread on 127.0.0.1.
// The bare limit, in the same run, fetches the same list and thumbnails with
// plain sequential HTTP/1.1 requests over one kept-alive connection. Prints
// both and, last, "ratio=<load / bare>" (goal: at most 1.5, with every
// thumbnail loaded: no request may time out).
//
//     build/bin/bench_remote_load [model count] [requests in flight]

#include "services/remote/RemoteBrimwellServerClient.h"
#include "ProgramArguments.h"
#include "support/FakeLibraryServer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace brimwell;
using brimwell::test::FakeLibraryServer;

namespace {

// One GET over an open connection; gives the body size, or -1.
qint64 plainGet(QTcpSocket& socket, const QByteArray& target)
{
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n");
    QByteArray buffer;
    qsizetype headEnd = -1;
    while ((headEnd = buffer.indexOf("\r\n\r\n")) < 0) {
        if (!socket.waitForReadyRead(10000)) {
            return -1;
        }
        buffer += socket.readAll();
    }
    const qsizetype lengthAt = buffer.indexOf("Content-Length: ");
    const qint64 length = buffer.mid(lengthAt + 16, buffer.indexOf("\r\n", lengthAt) - lengthAt - 16).toLongLong();
    while (buffer.size() < headEnd + 4 + length) {
        if (!socket.waitForReadyRead(10000)) {
            return -1;
        }
        buffer += socket.readAll();
    }
    return length;
}

double plainSequentialLoad(quint16 port, int count)
{
    QElapsedTimer timer;
    timer.start();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) {
        std::fprintf(stderr, "bare: cannot connect\n");
        std::exit(1);
    }
    qint64 bytes = plainGet(socket, "/api/models");
    for (int i = 0; i < count; ++i) {
        bytes += plainGet(socket, "/api/model/thumbnail?id=m" + QByteArray::number(i));
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (bytes <= 0) {
        std::fprintf(stderr, "bare: no bytes\n");
        std::exit(1);
    }
    return ms;
}

struct LoadResult {
    double ms = 0;
    qsizetype thumbnails = 0;
};

LoadResult clientLoad(RemoteBrimwellServerClient& client, const QString& address)
{
    QElapsedTimer timer;
    timer.start();
    // The list, then every thumbnail as it follows.
    const LibrarySnapshot snapshot = QCoro::waitFor(client.loadLibrary(address, std::nullopt));
    LoadResult result;
    QCoro::waitFor(client.loadThumbnails(address, std::nullopt, snapshot.pendingThumbnailIds,
                                         [&result](const QString&, const RemoteBrimwellServerClient::RemoteThumbnail&) { ++result.thumbnails; }));
    result.ms = double(timer.nsecsElapsed()) / 1e6;
    return result;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ProgramArguments arguments(QStringLiteral("A remote library load from the fake server on loopback against plain sequential requests."));
    arguments.addPositional(QStringLiteral("models"), QStringLiteral("How many models (default 10000)."), QStringLiteral("[models]"));
    arguments.addPositional(QStringLiteral("in-flight"), QStringLiteral("Requests in flight at once (default: the client's own)."), QStringLiteral("[in-flight]"));
    arguments.process(app);
    const int count = arguments.count(0, 10000);

    // The server answers on a thread of its own, as a real server would.
    QThread serverThread;
    auto* server = new FakeLibraryServer();
    QRandomGenerator random(20261214);
    // A small PNG of noise, about 8 KB: a picture the client decodes and keeps.
    QImage noise(48, 48, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) {
            noise.setPixel(x, y, random.generate());
        }
    }
    QByteArray thumbnail;
    QBuffer buffer(&thumbnail);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "PNG");
    QList<FakeLibraryServer::Model> models;
    models.reserve(count);
    for (int i = 0; i < count; ++i) {
        FakeLibraryServer::Model model = FakeLibraryServer::model(QStringLiteral("m%1").arg(i),
                                                                  QStringLiteral("Model %1").arg(random.bounded(100000)));
        model.summary.insert(QStringLiteral("folder"), QStringLiteral("Folder %1/Sub %2").arg(i % 40).arg(i % 7));
        model.summary.insert(QStringLiteral("hasThumbnail"), true);
        model.thumbnail = thumbnail;
        models.push_back(std::move(model));
    }
    server->setModels(std::move(models));
    const QString address = server->address();
    const quint16 port = server->port();
    server->moveToThread(&serverThread);
    QObject::connect(&serverThread, &QThread::finished, server, &QObject::deleteLater);
    serverThread.start();

    RemoteBrimwellServerClient client;
    if (arguments.positionals().size() > 1) {
        client.setMaxConcurrentRequests(arguments.count(1, 0));
    }
    constexpr int runs = 3;
    std::vector<double> loads;
    std::vector<double> bares;
    qsizetype fewestThumbnails = count;
    for (int run = 0; run < runs; ++run) {
        bares.push_back(plainSequentialLoad(port, count));
        const LoadResult load = clientLoad(client, address);
        loads.push_back(load.ms);
        fewestThumbnails = std::min(fewestThumbnails, load.thumbnails);
    }
    const double load = median(loads);
    const double bare = median(bares);
    std::printf("models=%d thumbnail_bytes=%lld\n", count, static_cast<long long>(thumbnail.size()));
    std::printf("remote_load_ms=%.1f (median of %d)\n", load, runs);
    std::printf("plain_sequential_ms=%.1f (median of %d)\n", bare, runs);
    std::printf("thumbnails_loaded=%lld of %d in the worst run\n", static_cast<long long>(fewestThumbnails), count);
    serverThread.quit();
    serverThread.wait();
    if (fewestThumbnails != count) {
        std::printf("some thumbnails failed or timed out\n");
        std::printf("ratio=inf\n");
        return 1;
    }
    std::printf("ratio=%.3f\n", load / bare);
    return 0;
}
