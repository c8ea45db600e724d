// The remote client against a fake library server on 127.0.0.1: library
// load, detail, download, status and printed-status update, with slow,
// failing and hostile answers.

#include "GzipBody.h"
#include "platform/JsonDecode.h"
#include "platform/OutsideNames.h"
#include "services/library/LocalLibraryReader.h"
#include "services/remote/RemoteBrimwellServerClient.h"
#include "services/remote/RemoteDownloadLimits.h"
#include "services/remote/RemoteHttp.h"
#include "services/remote/RemoteRequests.h"
#include "support/FakeLibraryServer.h"
#include "support/TaskWait.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>

using namespace brimwell;
using brimwell::test::FakeLibraryServer;
using brimwell::test::gzipOfRepeated;
using brimwell::test::waitForTask;

namespace {

// The longest time the event loop of this thread went without turning, from
// construction to stop(): a timer ticks at `intervalMs` and each tick measures
// the time since the last.
class EventLoopGaps {
public:
    // The callback captures this, so the object has to stay where it was built. The clock starts
    // before the ticker, which makes the first gap count from construction.
    explicit EventLoopGaps(int intervalMs)
    {
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_sinceTick.elapsed());
            m_sinceTick.restart();
        });
        m_sinceTick.start();
        m_ticker.start(intervalMs);
    }

    // The stretch since the last tick is counted too. Work that blocks the loop right up to this
    // call would otherwise go unnoticed, because the tick that should have measured it never ran.
    qint64 stop()
    {
        m_longest = std::max(m_longest, m_sinceTick.elapsed());
        m_ticker.stop();
        return m_longest;
    }

private:
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
    // Declared last and so destroyed first, before the fields its callback writes to.
    QTimer m_ticker;
};

// A client whose log is kept for the tests to read and whose caches and downloads go below the
// test's temporary folder. The one limit is passed for both durations the client takes.
struct LoggedClient {
    explicit LoggedClient(std::chrono::milliseconds limit = std::chrono::seconds(12))
        : client(limit, limit)
    {
        // The logger captures this, so a LoggedClient must not be copied or moved once it is
        // built.
        client.setDiagnosticLogger([this](const QString& category, const QString& message) {
            EXPECT_EQ(category, QStringLiteral("remote-client"));
            lines << message;
        });
        client.setSupportFolder(test::testTempFolder() + QStringLiteral("/support"));
    }

    // The logged line that begins with `prefix`, its elapsed time masked.
    QString line(const QString& prefix) const
    {
        // Taken by value because replace() edits the string in place. The first match is returned,
        // so a test that repeats a call with the same client has to clear `lines` or it reads the
        // earlier line again.
        for (QString l : lines) {
            if (l.startsWith(prefix)) {
                static const QRegularExpression elapsed(QStringLiteral("elapsed=\\d+ms"));
                return l.replace(elapsed, QStringLiteral("elapsed=Nms"));
            }
        }
        // Returned instead of an empty text, so that a failed comparison shows which line was
        // looked for.
        return QStringLiteral("<no line %1>").arg(prefix);
    }

    RemoteBrimwellServerClient client;
    QStringList lines;
};

// The flag in the list row and the bytes to serve are set separately. Empty bytes therefore make a
// row that announces a thumbnail the server cannot deliver.
FakeLibraryServer::Model withThumbnail(FakeLibraryServer::Model model, const QByteArray& thumbnail)
{
    model.summary.insert(QStringLiteral("hasThumbnail"), true);
    model.thumbnail = thumbnail;
    return model;
}

// What a PNG file begins with: enough for a thumbnail to be decoded at all.
const QByteArray kPng("\x89PNG\r\n\x1a\n", 8);

// A picture file of one colour.
QByteArray pictureBytes(const QColor& colour, int width = 8, int height = 6, const char* format = "PNG")
{
    // With one colour throughout, a single pixel is enough to tell whose picture came back, even
    // after scaling or re-encoding.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The picture a stored thumbnail holds.
QImage storedPicture(const QString& base64)
{
    // Bytes that are no picture give a null image, whose size then fails the caller's comparison.
    return QImage::fromData(QByteArray::fromBase64(base64.toLatin1()));
}

// The thumbnails loadThumbnails hands over, by model id: the texts, and the
// files of the thumbnail cache on disk read back as text.
QHash<QString, QString> loadThumbnails(RemoteBrimwellServerClient& client, const QString& address,
                                       const QStringList& ids, QSet<QString>* onDisk = nullptr)
{
    QHash<QString, QString> arrived;
    // The load runs to its end inside this statement, so the references the callback holds to
    // local variables stay valid for each call.
    waitForTask(client.loadThumbnails(address, std::nullopt, ids,
                                      [&](const QString& id, const RemoteBrimwellServerClient::RemoteThumbnail& thumbnail) {
        // A model's thumbnail may be handed over once only.
        EXPECT_FALSE(arrived.contains(id));
        // A thumbnail arrives in one of two forms: as base64 text kept in memory, or as a
        // reference to a file in the cache. The file is read back here, so callers can compare
        // both forms alike.
        if (const QString* base64 = std::get_if<QString>(&thumbnail)) {
            arrived.insert(id, *base64);
            return;
        }
        const UnreadThumbnail& file = std::get<UnreadThumbnail>(thumbnail);
        arrived.insert(id, readUnreadThumbnail(file).value_or(QStringLiteral("<unreadable>")));
        if (onDisk) {
            onDisk->insert(id);
        }
    }));
    return arrived;
}

// The files below a folder, by path, with their sizes.
QHash<QString, qint64> filesBelow(const QString& folder)
{
    QHash<QString, qint64> files;
    // Hidden files are included, so a temporary file left behind by a write is counted too. A
    // folder that does not exist gives an empty result.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files.insert(it.filePath(), it.fileInfo().size());
    }
    return files;
}

// A server's models "0".."count-1", each with a thumbnail of its own colour.
void addThumbnailModels(FakeLibraryServer& server, int count, const std::function<QColor(int)>& colour)
{
    // The number that picks the colour is also the model's id, so a test can work out from an id
    // which pixel it has to find.
    for (int i = 0; i < count; ++i) {
        server.addModel(withThumbnail(FakeLibraryServer::model(QString::number(i), QStringLiteral("M%1").arg(i)),
                                      pictureBytes(colour(i), 16, 16)));
    }
}

// The thumbnails that loadThumbnails kept on disk, by model id.
QHash<QString, UnreadThumbnail> thumbnailFiles(RemoteBrimwellServerClient& client, const QString& address,
                                               const QStringList& ids)
{
    QHash<QString, UnreadThumbnail> files;
    waitForTask(client.loadThumbnails(address, std::nullopt, ids,
                                      [&](const QString& id, const RemoteBrimwellServerClient::RemoteThumbnail& thumbnail) {
        // Thumbnails that arrive as text are left out. Tests that expect all of them here set the
        // memory budget to 0 first.
        if (const UnreadThumbnail* file = std::get_if<UnreadThumbnail>(&thumbnail)) {
            files.insert(id, *file);
        }
    }));
    return files;
}

// A server that answers every request with a body of no announced length
// (ended only by closing the connection), sent a piece at a time, at most
// `total` bytes; it counts what it got out before the client hung up.
class UnsizedBodyServer {
public:
    explicit UnsizedBodyServer(qint64 total)
        : m_total(total)
    {
        // Port 0 lets the system choose a free port, which address() reads back.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request may arrive in pieces, so it is gathered until the blank line that
                    // ends its head. The head and the answering flag belong to the server object
                    // and are not reset, so one object serves one download.
                    m_head += socket->readAll();
                    if (!m_head.contains("\r\n\r\n") || m_answering) {
                        return;
                    }
                    m_answering = true;
                    // Without a Content-Length the client cannot refuse the body by its announced
                    // size; it has to count the bytes as they come.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
                    sendMore(socket);
                });
                // Each write that goes out asks for the next piece, so the body flows no faster
                // than the client takes it.
                QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { sendMore(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }
    qint64 sent() const { return m_sent; }
    bool finished() const { return m_sent >= m_total; }

private:
    // Leaves at most 512 KiB waiting in the socket: a piece of up to 256 KiB is added only while
    // no more than 256 KiB wait. Were the whole body queued at once, sent() would say nothing
    // about when the client stopped reading.
    void sendMore(QTcpSocket* socket)
    {
        if (!m_answering || socket->bytesToWrite() > 256 * 1024) {
            return;
        }
        if (m_sent >= m_total) {
            // disconnectFromHost() closes only after the written data has gone out, so the last
            // piece still arrives.
            socket->disconnectFromHost();
            return;
        }
        const qint64 piece = std::min<qint64>(256 * 1024, m_total - m_sent);
        m_sent += socket->write(QByteArray(piece, 'x'));
    }

    QTcpServer m_server;
    qint64 m_total;
    qint64 m_sent = 0;
    QByteArray m_head;
    bool m_answering = false;
};

// Gives the text that remoteErrorDescription() makes of the exception. A call that succeeds gives
// a marker text, so a missing error shows up as a plain mismatch.
QString errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return remoteErrorDescription(error);
    }
    return QStringLiteral("<no error>");
}

} // namespace

// The load has two steps: loadLibrary returns the rows, the folders and the ids that still lack a
// picture, and loadThumbnails then fetches those pictures and hands them over one by one.
TEST(RemoteClientLibrary, LoadsModelsThumbnailsAndFolders)
{
    FakeLibraryServer server;
    // Sent as a BMP. The check further down decodes what was stored instead of comparing bytes,
    // since a picture is not kept in the form it was sent.
    server.addModel(withThumbnail(FakeLibraryServer::model("b", "beta"), pictureBytes(Qt::blue, 8, 6, "BMP")));
    server.addModel(FakeLibraryServer::model("a", "Alpha"));
    // Says it has a thumbnail, but the server answers 404 for it.
    server.addModel(withThumbnail(FakeLibraryServer::model("c", "Charlie"), QByteArray()));
    FakeLibraryServer::Model nested = FakeLibraryServer::model("d", "delta");
    nested.summary.insert(QStringLiteral("folder"), QStringLiteral("Parts/Small"));
    server.addModel(nested);

    LoggedClient logged;
    const LibrarySnapshot snapshot = waitForTask(logged.client.loadLibrary(server.address(), QStringLiteral(" pin ")));

    QStringList titles;
    for (const ModelItem& model : snapshot.models) {
        titles << model.title;
        EXPECT_FALSE(model.thumbnailImageBase64.has_value()) << "thumbnails follow the list";
    }
    // Sorted by title without regard to case. A plain comparison would put both capitals, Alpha
    // and Charlie, before beta.
    EXPECT_EQ(titles, (QStringList{"Alpha", "beta", "Charlie", "delta"}));
    // A row is pending because its summary announces a thumbnail. That the server has none for "c"
    // shows only when it is asked for.
    EXPECT_EQ(snapshot.pendingThumbnailIds, (QStringList{"b", "c"}));
    EXPECT_EQ(snapshot.folders.size(), 4); // all, recent, Parts, Parts/Small
    // The count takes in the folders below: three models lie in Parts itself and one in
    // Parts/Small.
    EXPECT_EQ(snapshot.folders[2].count, 4);
    EXPECT_EQ(snapshot.folders[3].path, QStringLiteral("Parts/Small"));
    EXPECT_TRUE(server.requests(QStringLiteral("/api/model/thumbnail")).isEmpty());

    QHash<QString, QString> arrived;
    waitForTask(logged.client.loadThumbnails(server.address(), QStringLiteral(" pin "), snapshot.pendingThumbnailIds,
                                             [&](const QString& id, const RemoteBrimwellServerClient::RemoteThumbnail& thumbnail) {
                                                 // These few pictures fit the default memory budget
                                                 // and arrive as text. std::get would throw if one
                                                 // had gone to the cache on disk.
                                                 arrived.insert(id, std::get<QString>(thumbnail));
                                             }));
    // The 404 for "c" leaves that model without a picture and does not fail the rest of the load.
    EXPECT_EQ(arrived.keys(), QStringList{"b"});
    const QImage picture = storedPicture(arrived.value(QStringLiteral("b")));
    EXPECT_EQ(picture.size(), QSize(8, 6));
    EXPECT_EQ(picture.pixelColor(3, 3), QColor(Qt::blue));

    // Rows without a thumbnail cost no request; the token went out trimmed.
    EXPECT_EQ(server.requests(QStringLiteral("/api/model/thumbnail")).size(), 2);
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.headers.value("x-brimwell-token"), QByteArray("pin"));
    }
    EXPECT_EQ(logged.line("library load started"), QStringLiteral("library load started server=") + server.address());
    EXPECT_EQ(logged.line("model summaries"), QStringLiteral("model summaries loaded count=4 thumbnails=2"));
    // Of the four folders only Parts/Small lies inside another, hence nested=1.
    EXPECT_EQ(logged.line("remote folder tree"), QStringLiteral("remote folder tree built folders=4 nested=1"));
    EXPECT_EQ(logged.line("library load finished"),
              QStringLiteral("library load finished elapsed=Nms models=4 folders=4 thumbnailsPending=2"));
    EXPECT_EQ(logged.line("thumbnails finished"),
              QStringLiteral("thumbnails finished elapsed=Nms requested=2 loaded=1 onDisk=0 cancelled=false"));
    // The access token must not reach the log in any line.
    for (const QString& line : logged.lines) {
        EXPECT_FALSE(line.contains(QStringLiteral("pin"))) << line.toStdString();
    }
}

TEST(RemoteClientLibrary, EmptyThumbnailBodyLeavesTheModelWithout)
{
    FakeLibraryServer server;
    server.addModel(withThumbnail(FakeLibraryServer::model("a", "A"), "x"));
    // The route takes the place of the model's own bytes and answers 200 with nothing in it. That
    // has to count as no picture, not as an empty one.
    server.setRoute(QStringLiteral("/api/model/thumbnail"), FakeLibraryServer::Response{200, QByteArray()});
    LoggedClient logged;
    const LibrarySnapshot snapshot = waitForTask(logged.client.loadLibrary(server.address(), std::nullopt));
    EXPECT_FALSE(snapshot.models[0].thumbnailImageBase64.has_value());
    EXPECT_TRUE(loadThumbnails(logged.client, server.address(), snapshot.pendingThumbnailIds).isEmpty());
    EXPECT_EQ(server.requests(QStringLiteral("/api/model/thumbnail")).size(), 1);
    // Without a token the header is left out altogether. The printed-status update differs: it
    // sends the header even for an empty token.
    EXPECT_FALSE(server.requests().first().headers.contains("x-brimwell-token"));
}

// A thumbnail is kept for what it decodes to, not for how it begins. Of seven bodies, plain junk,
// an SVG, an oversized body and junk behind a PNG signature are dropped, and three pictures
// remain.
TEST(RemoteClientLibrary, ThumbnailsAreStoredAsDecodedPicturesWithinTheirBudget)
{
    FakeLibraryServer server;
    const QByteArray fine = pictureBytes(Qt::red, 8, 6);
    server.addModel(withThumbnail(FakeLibraryServer::model("a", "A"), fine));
    server.addModel(withThumbnail(FakeLibraryServer::model("b", "B"), QByteArray(64 * 1024, 'j'))); // junk
    server.addModel(withThumbnail(FakeLibraryServer::model("c", "C"), "<svg xmlns='http://www.w3.org/2000/svg'/>"));
    // The signature adds 8 bytes to a filling of exactly the permitted size, so the body is just
    // past the limit.
    server.addModel(withThumbnail(FakeLibraryServer::model("d", "D"), kPng + QByteArray(maximumRemoteThumbnailBytes, 'x')));
    // Junk behind a picture's signature: it begins like a picture, and is none.
    server.addModel(withThumbnail(FakeLibraryServer::model("e", "E"), kPng + QByteArray(1024 * 1024, 'j')));
    // A real picture with junk after it: the picture is kept, the junk is not.
    server.addModel(withThumbnail(FakeLibraryServer::model("f", "F"), fine + QByteArray(1024 * 1024, 'j')));
    // A picture far larger than a thumbnail is kept at a thumbnail's size.
    server.addModel(withThumbnail(FakeLibraryServer::model("g", "G"), pictureBytes(Qt::green, 3000, 1500, "JPEG")));
    LoggedClient logged;
    const LibrarySnapshot snapshot = waitForTask(logged.client.loadLibrary(server.address(), std::nullopt));
    ASSERT_EQ(snapshot.models.size(), 7);
    const QHash<QString, QString> arrived = loadThumbnails(logged.client, server.address(), snapshot.pendingThumbnailIds);
    // QHash keeps no order, so the ids are sorted before they are compared.
    QStringList ids = arrived.keys();
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"a", "f", "g"}));
    EXPECT_EQ(storedPicture(arrived.value("a")).size(), QSize(8, 6));
    // One MiB of junk alone would make about 1.4 million characters of base64, so a text this
    // short can only hold the picture written anew.
    EXPECT_LT(arrived.value("f").size(), 4096) << "what followed the picture is gone";
    EXPECT_EQ(storedPicture(arrived.value("f")).pixelColor(1, 1), QColor(Qt::red));
    // The longer side is brought down to the maximum and the 2:1 shape is kept, so the height is
    // half of it.
    EXPECT_EQ(storedPicture(arrived.value("g")).size(), QSize(remoteThumbnailMaximumSide, remoteThumbnailMaximumSide / 2));
    for (const QString& base64 : arrived) {
        // The budget holds for the picture's bytes, so the base64 text, a third longer, is decoded
        // before it is measured.
        EXPECT_LE(QByteArray::fromBase64(base64.toLatin1()).size(), remoteThumbnailStoredBytes);
    }

    // The detail's own thumbnail passes the same checks.
    ModelItem junk;
    // Only the id is set. The item has no thumbnail yet, so loadModelDetail fetches one, gets the
    // junk of model "e" and has to leave the field empty.
    junk.id = QStringLiteral("e");
    EXPECT_FALSE(waitForTask(logged.client.loadModelDetail(server.address(), std::nullopt, junk)).thumbnailImageBase64);
}

TEST(RemoteClientLibrary, ThumbnailsPastTheMemoryBudgetGoToTheCacheOnDisk)
{
    // Each stored thumbnail takes a few hundred bytes; the memory budget
    // admits about ten of them, and the rest are kept on disk, none lost.
    FakeLibraryServer server;
    QStringList ids;
    for (int i = 0; i < 40; ++i) {
        // The red value runs from 0 to 234 in steps of 6, so each of the forty pictures can be
        // told from the others. The junk behind each picture must not reach what is stored.
        server.addModel(withThumbnail(FakeLibraryServer::model(QString::number(i), QStringLiteral("M%1").arg(i)),
                                      pictureBytes(QColor(i * 6, 0, 0), 16, 16) + QByteArray(256 * 1024, 'j')));
        ids << QString::number(i);
    }
    LoggedClient logged;
    // Measured as base64 text, the form that is held in memory. The extra half allows for pictures
    // that come out slightly larger or smaller than this one.
    const qint64 each = QByteArray(pictureBytes(QColor(0, 0, 0), 16, 16).toBase64()).size();
    logged.client.setMaxThumbnailTotalBytes(each * 10 + each / 2);
    QSet<QString> onDisk;
    const QHash<QString, QString> arrived = loadThumbnails(logged.client, server.address(), ids, &onDisk);
    ASSERT_EQ(arrived.size(), 40) << "every model keeps its picture";
    qint64 inMemory = 0;
    // Adds up the texts that stayed in memory; the sum has to respect the same budget the client
    // was given.
    for (auto it = arrived.cbegin(); it != arrived.cend(); ++it) {
        if (!onDisk.contains(it.key())) {
            inMemory += it.value().size();
        }
        // Read back from wherever it went, it is the model's own picture.
        EXPECT_EQ(storedPicture(it.value()).pixelColor(2, 2), QColor(it.key().toInt() * 6, 0, 0)) << it.key().toStdString();
    }
    EXPECT_LE(inMemory, each * 10 + each / 2);
    // With room for about ten, about thirty go to disk. The lower figure leaves a margin for
    // pictures that take less space.
    EXPECT_GE(onDisk.size(), 25);
    // One file for each picture reported as on disk, hidden files included, so no half-written
    // file may remain either.
    EXPECT_EQ(filesBelow(logged.client.supportFolder() + QStringLiteral("/Cache/Thumbnails")).size(), onDisk.size());
    EXPECT_EQ(logged.line("thumbnails finished"),
              QStringLiteral("thumbnails finished elapsed=Nms requested=40 loaded=40 onDisk=%1 cancelled=false")
                  .arg(onDisk.size()));
}

TEST(RemoteClientLibrary, ThumbnailFilesBelongToTheirServer)
{
    // Two servers that number their models alike: each keeps its own
    // pictures on disk, whichever loaded last.
    FakeLibraryServer red;
    FakeLibraryServer blue;
    // Red or blue at 200 names the server and the green value is ten times the id, so a mix-up of
    // servers and one of models both show in the pixel.
    addThumbnailModels(red, 6, [](int i) { return QColor(200, i * 10, 0); });
    addThumbnailModels(blue, 6, [](int i) { return QColor(0, i * 10, 200); });
    const QStringList ids{"0", "1", "2", "3", "4", "5"};
    LoggedClient logged;
    logged.client.setMaxThumbnailTotalBytes(0); // every picture goes to disk
    const QHash<QString, UnreadThumbnail> redFiles = thumbnailFiles(logged.client, red.address(), ids);
    // Both loads end before any file is read. Had the servers shared file names, the blue pictures
    // would have replaced the red ones by now.
    const QHash<QString, UnreadThumbnail> blueFiles = thumbnailFiles(logged.client, blue.address(), ids);
    ASSERT_EQ(redFiles.size(), 6);
    ASSERT_EQ(blueFiles.size(), 6);
    for (const QString& id : ids) {
        const int i = id.toInt();
        EXPECT_EQ(storedPicture(readUnreadThumbnail(redFiles.value(id)).value_or(QString())).pixelColor(2, 2),
                  QColor(200, i * 10, 0)) << id.toStdString();
        EXPECT_EQ(storedPicture(readUnreadThumbnail(blueFiles.value(id)).value_or(QString())).pixelColor(2, 2),
                  QColor(0, i * 10, 200)) << id.toStdString();
        // Each in its server's folder of the cache.
        EXPECT_EQ(QFileInfo(redFiles.value(id).cacheFilePath).dir().dirName(), remoteServerCacheName(red.address()));
        EXPECT_EQ(QFileInfo(blueFiles.value(id).cacheFilePath).dir().dirName(), remoteServerCacheName(blue.address()));
    }
}

TEST(RemoteClientLibrary, TheThumbnailCacheOnDiskStaysWithinItsSize)
{
    // Forty pictures to disk, room for about eight: the folder never holds
    // more than its size, and what it holds are pictures of the load.
    FakeLibraryServer server;
    addThumbnailModels(server, 40, [](int i) { return QColor(i * 6, 100, 0); });
    QStringList ids;
    for (int i = 0; i < 40; ++i) {
        ids << QString::number(i);
    }
    LoggedClient logged;
    logged.client.setMaxThumbnailTotalBytes(0);
    const qint64 each = pictureBytes(QColor(0, 100, 0), 16, 16).size();
    // Room for eight and a half pictures, so that small differences in size do not shift the
    // result.
    const qint64 bound = each * 8 + each / 2;
    logged.client.setMaxThumbnailDiskBytes(bound);
    const QHash<QString, UnreadThumbnail> files = thumbnailFiles(logged.client, server.address(), ids);
    // Being handed over is not the same as being kept: all forty are reported, though some of
    // their files are gone again when the load ends.
    EXPECT_EQ(files.size(), 40) << "every picture was handed over";
    const QHash<QString, qint64> kept = filesBelow(logged.client.supportFolder() + QStringLiteral("/Cache/Thumbnails"));
    qint64 total = 0;
    for (const qint64 size : kept) {
        total += size;
    }
    EXPECT_LE(total, bound);
    // A cache that stayed within its size by dropping nearly everything would fail here.
    EXPECT_GE(kept.size(), 4);
    EXPECT_LT(kept.size(), 40);
    // A second load of the same pictures replaces them and keeps the bound.
    thumbnailFiles(logged.client, server.address(), ids);
    total = 0;
    for (const qint64 size : filesBelow(logged.client.supportFolder() + QStringLiteral("/Cache/Thumbnails"))) {
        total += size;
    }
    EXPECT_LE(total, bound);
}

TEST(RemoteClientLibrary, ARowWhoseFolderPassesItsBoundsIsRefusedAndTheRestLoads)
{
    // Makes a path such as f0/f1/f2. The number keeps the levels apart, and `name` sets how long
    // each of them is.
    const auto levels = [](int count, const QString& name = QStringLiteral("f")) {
        QStringList names;
        for (int i = 0; i < count; ++i) {
            names << name + QString::number(i);
        }
        return names.join(QLatin1Char('/'));
    };
    FakeLibraryServer server;

    // At the bound, and with blank, "." and ".." names that do not count.
    FakeLibraryServer::Model deepest = FakeLibraryServer::model("a", "A");
    // The row has exactly as many levels as allowed. The ".", the blank and the ".." behind them
    // are dropped before counting; if they counted, this row would be refused.
    deepest.summary.insert(QStringLiteral("folder"), levels(int(maximumOutsideFolderLevels)) + QStringLiteral("/./ /../"));
    FakeLibraryServer::Model plain = FakeLibraryServer::model("c", "C");
    plain.summary.insert(QStringLiteral("folder"), QStringLiteral("Plain"));

    struct Case {
        const char* what;
        QString folder;
        const char* refusal;
    };
    // Each case stays within the rules it is not meant to break. 128 letters of two bytes make 256
    // bytes, one past 255. Twenty-one names of 201 or 202 bytes make 4232 bytes, and with 20
    // slashes 4252, past 4096, although the names and the number of levels are both allowed.
    const Case cases[] = {
        {"one level more", levels(int(maximumOutsideFolderLevels) + 1), "more than 64 folder levels"},
        // A folder that would make millions of entries.
        {"thousands of levels", levels(20000), "more than 64 folder levels"},
        // Each level's entry holds the whole path before it: gigabytes.
        {"64 levels of 250 KB names", levels(int(maximumOutsideFolderLevels), QString(250 * 1024, 'n')),
         "a folder name longer than 255 bytes"},
        {"a name of 256 bytes", QStringLiteral("Top/") + QString(128, QChar(0x00E9)), "a folder name longer than 255 bytes"},
        {"past 4096 bytes", levels(21, QString(200, 'p')), "more than 4096 bytes"},
    };
    for (const Case& c : cases) {
        FakeLibraryServer::Model hostile = FakeLibraryServer::model("b", "B");
        hostile.summary.insert(QStringLiteral("folder"), c.folder);
        // The refused row stands between two good ones. The log has to name it by its index, [1],
        // and the rows on both sides have to load.
        server.setModels({deepest, hostile, plain});
        // A new client for each case, because line() returns the first match and would keep
        // finding the refusal of the first case.
        LoggedClient logged;
        QElapsedTimer timer;
        timer.start();
        const LibrarySnapshot snapshot = waitForTask(logged.client.loadLibrary(server.address(), std::nullopt));
        // Gigabytes of entries would take minutes; a busy machine running
        // this under a sanitizer takes a few seconds.
        EXPECT_LT(timer.elapsed(), 15000) << c.what;
        QStringList ids;
        for (const ModelItem& model : snapshot.models) {
            ids << model.id;
        }
        EXPECT_EQ(ids, (QStringList{"a", "c"})) << c.what;
        // All Models, Recent, the deepest row's levels and Plain.
        EXPECT_EQ(snapshot.folders.size(), 2 + maximumOutsideFolderLevels + 1) << c.what;
        EXPECT_EQ(logged.line("model row refused"), QStringLiteral("model row refused [1].folder: ") + c.refusal) << c.what;
    }

    // The detail's row passes the same rule.
    FakeLibraryServer::Model deeper = FakeLibraryServer::model("b", "B");
    deeper.summary.insert(QStringLiteral("folder"), levels(100));
    server.setModels({deeper});
    LoggedClient logged;
    // A list can go on without one row, but a detail has nothing else to show, so here the refusal
    // is the error of the whole call.
    EXPECT_EQ(errorOf([&] { waitForTask(logged.client.fetchModelDetail(server.address(), std::nullopt, "b")); }),
              QStringLiteral("model.folder: more than 64 folder levels"));
}

TEST(RemoteClientLibrary, ALargeListIsAssembledWithoutHoldingTheWaitingThread)
{
    // Thousands of rows, each in a folder as deep as a row may name under a
    // top folder of its own: several hundred thousand folder entries to make
    // and sort. The thread that awaits the load keeps turning its event loop
    // meanwhile. (The list is made up front: the fake server answers on this
    // thread too.)
    QStringList below;
    // Starts at 1 because each row's own top folder is the first level: one top folder and 63
    // names below it make the 64 allowed.
    for (qsizetype level = 1; level < maximumOutsideFolderLevels; ++level) {
        below << QStringLiteral("Level %1").arg(level);
    }
    const QString tail = below.join(QLatin1Char('/'));
    constexpr int rowCount = 1000;
    QJsonArray rows;
    for (int i = 0; i < rowCount; ++i) {
        QJsonObject row = FakeLibraryServer::summary(QStringLiteral("m%1").arg(i), QStringLiteral("Model %1").arg(i));
        row.insert(QStringLiteral("folder"), QStringLiteral("Top %1/").arg(i) + tail);
        rows.append(row);
    }
    FakeLibraryServer server;
    server.setRoute(QStringLiteral("/api/models"), FakeLibraryServer::json(rows));
    LoggedClient logged;
    // Ticks every 5 ms, so assembling or sorting on this thread would show as one long gap.
    EventLoopGaps gaps(5);
    QElapsedTimer timer;
    timer.start();
    const LibrarySnapshot snapshot = waitForTask(logged.client.loadLibrary(server.address(), std::nullopt));
    const qint64 total = timer.elapsed();
    // Stopped before the checks, so that the time they take is not counted as part of the load.
    const qint64 longestGap = gaps.stop();
    ASSERT_EQ(snapshot.models.size(), rowCount);
    // No two rows share a folder because their top folders differ. Each row adds 64 entries, 64000
    // in all, and All Models and Recent come on top.
    EXPECT_EQ(snapshot.folders.size(), 2 + rowCount * maximumOutsideFolderLevels);
    EXPECT_LT(longestGap, 250) << "the whole load took " << total << " ms";
}

TEST(RemoteClientLibrary, AListThatInflatesPastItsLimitFailsTheLoadAtOnce)
{
    FakeLibraryServer server;
    // 128 MiB of white space: twice what a list may hold, in a fraction of a
    // megabyte on the wire.
    FakeLibraryServer::Response bomb;
    bomb.body = gzipOfRepeated(QByteArray(1024 * 1024, ' '), 128);
    // The header makes the client inflate the body. The bytes on the wire stay far below the
    // limit, so the limit has to be applied to what comes out.
    bomb.headers = {{"Content-Encoding", "gzip"}};
    server.setRoute(QStringLiteral("/api/models"), bomb);
    LoggedClient logged;
    // The text has to be the one about size. White space alone is no JSON document, so without the
    // limit the load would inflate all 128 MiB and then fail in decoding.
    EXPECT_EQ(errorOf([&] { waitForTask(logged.client.loadLibrary(server.address(), std::nullopt)); }),
              remoteBodyTooLargeText(maximumRemoteListBytes));
}

TEST(RemoteClientLibrary, ListFailuresEndTheLoad)
{
    FakeLibraryServer server;
    LoggedClient logged;
    struct Case {
        const char* name;
        FakeLibraryServer::Response response;
        const char* error; // nullptr: a decoding error
    };
    // A text the server gives for its error is passed on, while an HTML page is replaced by a
    // sentence with the status. Successful answers with the wrong content, an empty 204 among
    // them, count as decoding errors.
    const Case cases[] = {
        {"server's own text", FakeLibraryServer::error(401, QStringLiteral("Invalid PIN")), "Invalid PIN"},
        {"HTML error page", FakeLibraryServer::Response{500, "<html/>", "text/html"}, "Server returned HTTP 500."},
        {"object, not array", FakeLibraryServer::json(QJsonObject{{"models", QJsonArray()}}), nullptr},
        {"204 without body", FakeLibraryServer::Response{204, QByteArray()}, nullptr},
        {"row missing a key", FakeLibraryServer::json(QJsonArray{QJsonObject{{"id", "x"}}}), nullptr},
    };
    for (const Case& c : cases) {
        // Replaces the answer of the case before, so one server and one client do for the whole
        // table.
        server.setRoute(QStringLiteral("/api/models"), c.response);
        try {
            waitForTask(logged.client.loadLibrary(server.address(), std::nullopt));
            ADD_FAILURE() << c.name;
        } catch (const RemoteServerError& error) {
            // A null text stands for a decoding error. If a server error arrives in its place, the
            // test ends here, before the null text is compared.
            ASSERT_NE(c.error, nullptr) << c.name;
            EXPECT_EQ(error.message(), QString::fromUtf8(c.error)) << c.name;
        } catch (const JsonDecodeError&) {
            EXPECT_EQ(c.error, nullptr) << c.name;
        }
    }
}

TEST(RemoteClientLibrary, TransportFailuresAndBadAddresses)
{
    // A short limit keeps the timeout below quick; the other failures do not depend on it.
    LoggedClient logged(std::chrono::milliseconds(300));
    // Nothing listens there (the fake server is gone again).
    QString deadAddress;
    {
        // The server lives just long enough to be given a port. Once it is gone, the port refuses
        // connections.
        FakeLibraryServer gone;
        deadAddress = gone.address();
    }
    try {
        waitForTask(logged.client.loadLibrary(deadAddress, std::nullopt));
        ADD_FAILURE() << "loaded from a closed port";
    } catch (const RemoteTransportError& error) {
        EXPECT_EQ(error.kind(), RemoteTransportError::Kind::cannotConnect);
    }

    FakeLibraryServer slow;
    // Well past the 300 ms limit, so the client's own clock ends the exchange and the error is a
    // timeout, not a failed connection.
    slow.setDelay(2000);
    try {
        waitForTask(logged.client.loadLibrary(slow.address(), std::nullopt));
        ADD_FAILURE() << "a server slower than the limit answered";
    } catch (const RemoteTransportError& error) {
        EXPECT_EQ(error.kind(), RemoteTransportError::Kind::timedOut);
    }

    // A space cannot stand in a host name. The address check has to say so, before any connection
    // is tried.
    EXPECT_TRUE(errorOf([&] { waitForTask(logged.client.loadLibrary(QStringLiteral("my server:80"), std::nullopt)); })
                    .contains(QStringLiteral("not a valid address")));
}

TEST(RemoteClientLibrary, SlowThumbnailsNeverHoldTheList)
{
    // Thirty thumbnails that take 3 s each: six at a time they would hold the
    // library for 15 s.
    FakeLibraryServer server;
    for (int i = 0; i < 30; ++i) {
        server.addModel(withThumbnail(FakeLibraryServer::model(QString::number(i), QStringLiteral("M%1").arg(i)),
                                      pictureBytes(Qt::red)));
    }
    // A handler that returns an answer takes the place of the normal one; nullopt lets the server
    // answer as usual. So only the thumbnails are slow here, not the list.
    server.setHandler([](const FakeLibraryServer::Request& request) -> std::optional<FakeLibraryServer::Response> {
        if (request.path == QLatin1String("/api/model/thumbnail")) {
            FakeLibraryServer::Response response{200, pictureBytes(Qt::red), "image/png"};
            response.delayMs = 3000;
            return response;
        }
        return std::nullopt;
    });
    LoggedClient logged;
    QElapsedTimer timer;
    timer.start();
    const LibrarySnapshot snapshot = waitForTask(logged.client.loadLibrary(server.address(), std::nullopt));
    // Half the delay of a single thumbnail, so a load that waited for even one of them would fail.
    EXPECT_LT(timer.elapsed(), 1500);
    EXPECT_EQ(snapshot.models.size(), 30);
    EXPECT_EQ(snapshot.pendingThumbnailIds.size(), 30);
}

TEST(RemoteClientLibrary, ThousandsOfThumbnailsNeverWaitOutTheirLimitInAQueue)
{
    // Each thumbnail takes 100 ms; the limit per exchange is 1.5 s. Were every
    // request started at once with its clock running, the later ones would
    // wait about 2 s for a connection and time out.
    FakeLibraryServer server;
    QStringList ids;
    for (int i = 0; i < 120; ++i) {
        // These bytes are never sent, since the handler below answers each thumbnail request with
        // a real picture.
        server.addModel(withThumbnail(FakeLibraryServer::model(QString::number(i), QStringLiteral("M%1").arg(i)), kPng));
        ids << QString::number(i);
    }
    server.setHandler([](const FakeLibraryServer::Request& request) -> std::optional<FakeLibraryServer::Response> {
        if (request.path == QLatin1String("/api/model/thumbnail")) {
            FakeLibraryServer::Response response{200, pictureBytes(Qt::red), "image/png"};
            response.delayMs = 100;
            return response;
        }
        return std::nullopt;
    });
    // At six requests at a time, 120 thumbnails take 20 rounds of 100 ms, 2 s in all and more than
    // the 1.5 s limit. They all arrive only if the clock of an exchange starts when it is sent,
    // not when the load begins.
    LoggedClient logged(std::chrono::milliseconds(1500));
    EXPECT_EQ(loadThumbnails(logged.client, server.address(), ids).size(), 120);
    // The client holds requests back itself instead of handing them all to the network layer at
    // once.
    EXPECT_LE(server.maxRequestsInFlight(), logged.client.maxConcurrentRequests());
    EXPECT_GE(server.maxRequestsInFlight(), 2); // and they do overlap
}

TEST(RemoteClientLibrary, AClientDroppedMidLoadNeverComesBackIntoIt)
{
    // The application drops a load it no longer waits for and, on quitting,
    // the client under it. The load's code belongs to the client: it must
    // not run again once the client has gone (here it would ask the freed
    // transport for the next thumbnail).
    //
    // The first thumbnails are answered at once and the rest held, so when
    // the client is dropped every request it had sent has reached the server
    // (all its slots wait on a held answer): a request counted after the
    // drop can only have been sent after it.
    constexpr int answered = 3;
    FakeLibraryServer server;
    QStringList ids;
    for (int i = 0; i < 40; ++i) {
        server.addModel(withThumbnail(FakeLibraryServer::model(QString::number(i), QStringLiteral("M%1").arg(i)),
                                      pictureBytes(Qt::red)));
        ids << QString::number(i);
    }
    int served = 0;
    server.setHandler([&](const FakeLibraryServer::Request& request) -> std::optional<FakeLibraryServer::Response> {
        // The path is tested first so that `served` counts thumbnail requests only. The first
        // three get the server's normal answer and the later ones are held.
        if (request.path != QLatin1String("/api/model/thumbnail") || served++ < answered) {
            return std::nullopt;
        }
        FakeLibraryServer::Response held{200, pictureBytes(Qt::red), "image/png"};
        // Far beyond the end of the test, so a held request keeps its slot for as long as the
        // client lives.
        held.delayMs = 60000;
        return held;
    });
    // Held by a pointer so that the test can destroy the client while the server stays and goes on
    // counting.
    auto client = std::make_unique<RemoteBrimwellServerClient>();
    const int inFlight = client->maxConcurrentRequests();
    int arrived = 0;
    // The address and ids are taken by value because the coroutine goes on after the call has
    // returned and needs its own copies. The lambda captures nothing, so the running coroutine
    // does not depend on the lambda object. The client and the counter are references and have to
    // outlive the task.
    auto load = [](RemoteBrimwellServerClient& client, QString address, QStringList ids, int& arrived) -> QCoro::Task<void> {
        const auto count = [&arrived](const QString&, const RemoteBrimwellServerClient::RemoteThumbnail&) { ++arrived; };
        auto loading = client.loadThumbnails(address, std::nullopt, ids, count);
        co_await std::move(loading);
    };
    // Turns the event loop until the condition holds or the time is up. waitForTask would not do
    // here, since it waits for a task to finish and this one is to be dropped halfway.
    const auto processEventsFor = [](int milliseconds, const std::function<bool()>& until) {
        QElapsedTimer waited;
        waited.start();
        while (!until() && waited.elapsed() < milliseconds) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    };
    const auto asked = [&] { return server.requests(QStringLiteral("/api/model/thumbnail")).size(); };
    {
        auto loading = load(*client, server.address(), ids, arrived);
        // Each of the three answers frees a slot for another request. The server therefore sees
        // three requests more than there are slots, and after that nothing moves.
        processEventsFor(10000, [&] { return arrived == answered && asked() == answered + inFlight; });
    }
    // If the load had not come this far, the checks after the drop would pass without showing
    // anything, so the state is asserted first. The task itself ended with the scope above, before
    // the client is destroyed.
    ASSERT_EQ(arrived, answered);
    ASSERT_EQ(asked(), answered + inFlight) << "every slot waits on a held answer";
    client.reset();
    // The condition never holds, so the loop turns for the full 500 ms and gives any leftover step
    // of the load the chance to run.
    processEventsFor(500, [] { return false; });
    EXPECT_EQ(asked(), answered + inFlight) << "nothing is asked once the client is gone";
    EXPECT_EQ(arrived, answered) << "nothing more is handed over";
}

TEST(RemoteClientDetail, DetailThumbnailAndImages)
{
    FakeLibraryServer server;
    // The id has a space, a plus and an ampersand. Put into a query unencoded, the ampersand would
    // end the value and the plus could be read as a space.
    FakeLibraryServer::Model model = withThumbnail(FakeLibraryServer::model("m 1+&", "Cube"), pictureBytes(Qt::cyan));
    model.detail = QJsonObject{{"summary", "Small"}, {"tags", "a,b"}};
    model.images = {{"2", pictureBytes(Qt::red), std::nullopt},
                    {"10", pictureBytes(Qt::green), QString()},
                    {"1", pictureBytes(Qt::blue), QStringLiteral("First")}};
    server.addModel(model);
    // A fourth image that the server lists but cannot serve.
    server.models()[0].detail.insert(QStringLiteral("images"),
                                     QJsonArray{QJsonObject{{"id", "2"}}, QJsonObject{{"id", "10"}, {"caption", ""}},
                                                QJsonObject{{"id", "1"}, {"caption", "First"}},
                                                QJsonObject{{"id", "9"}, {"sortOrder", 0}}});

    LoggedClient logged;
    ModelItem selected;
    selected.id = QStringLiteral("m 1+&");
    selected.title = QStringLiteral("Old title");
    const ModelItem detailed = waitForTask(logged.client.loadModelDetail(server.address(), std::nullopt, selected));

    EXPECT_EQ(detailed.title, QStringLiteral("Cube")); // the server's current detail wins
    EXPECT_EQ(detailed.summary, QStringLiteral("Small"));
    ASSERT_TRUE(detailed.thumbnailImageBase64.has_value());
    EXPECT_EQ(storedPicture(*detailed.thumbnailImageBase64).pixelColor(1, 1), QColor(Qt::cyan));
    QStringList images;
    for (const ModelImageItem& image : detailed.extraImages) {
        // The colour ties the bytes to the id: it shows that each image got its own picture and
        // not that of a neighbour.
        images << image.id + QLatin1Char('=') + storedPicture(image.imageBase64).pixelColor(1, 1).name()
                      + QLatin1Char('/') + image.caption;
        EXPECT_EQ(image.modelId, QStringLiteral("m 1+&"));
        EXPECT_FALSE(image.isThumbnail);
    }
    // The server lists 2, 10, 1 and the result is ordered by id as text, so 10 comes before 2. A
    // missing caption becomes "Image", while an empty one, as for 10, stays empty.
    EXPECT_EQ(images, (QStringList{"1=#0000ff/First", "10=#00ff00/", "2=#ff0000/Image"}));
    // The id went out intact through the query.
    EXPECT_EQ(server.requests(QStringLiteral("/api/model")).first().query.queryItemValue("id", QUrl::FullyDecoded),
              QStringLiteral("m 1+&"));
    // The line is written before the answer arrives, so it has the title of the item passed in and
    // not the server's current one.
    EXPECT_EQ(logged.line("model detail started"), QStringLiteral("model detail started id=m 1+& title=Old title"));
    EXPECT_EQ(logged.line("model images started"), QStringLiteral("model images started id=m 1+& expected=4"));
    // Four images are listed and one cannot be served. It is counted as missing and the detail is
    // still returned with the other three.
    EXPECT_EQ(logged.line("model images finished"),
              QStringLiteral("model images finished elapsed=Nms id=m 1+& loaded=3 missing=1"));
    EXPECT_EQ(logged.line("model detail finished"),
              QStringLiteral("model detail finished elapsed=Nms id=m 1+& images=3 thumbnail=true"));
}

TEST(RemoteClientDetail, ExtraImagesAreCappedCheckedAndStoredReencoded)
{
    // Forty "images" of 2 MiB of noise each: only as many as an upload may
    // bring are asked for, and of those only pictures are kept, re-encoded
    // within an uploaded picture's budget.
    FakeLibraryServer server;
    FakeLibraryServer::Model model = FakeLibraryServer::model("m", "M");
    QByteArray noise(2 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < noise.size(); ++i) {
        // A fixed formula instead of random numbers: the bytes vary, but they are the same in each
        // run.
        noise[i] = char((i * 2654435761u) >> 13);
    }
    for (int i = 0; i < 40; ++i) {
        // The number is padded to two digits, i00 to i39, so that the ids keep their numeric order
        // when sorted as text and the first eight are i00 to i07.
        model.images.append({QStringLiteral("i%1").arg(i, 2, 10, QLatin1Char('0')), noise, std::nullopt});
    }
    // Among the first eight: a picture with 2 MiB appended, one larger than
    // the budget's side, noise behind a picture's signature, and plain ones.
    model.images[0].bytes = pictureBytes(Qt::red) + noise;
    model.images[1].bytes = pictureBytes(Qt::green, 4000, 1000, "JPEG");
    model.images[2].bytes = kPng + noise;
    model.images[3].bytes = pictureBytes(Qt::blue);
    model.images[5].bytes = pictureBytes(Qt::yellow, 8, 6, "JPEG");
    server.addModel(model);

    LoggedClient logged;
    ModelItem selected;
    selected.id = QStringLiteral("m");
    const ModelItem detailed = waitForTask(logged.client.loadModelDetail(server.address(), std::nullopt, selected));

    // The cap is applied before anything is fetched, so the images past it cost no request.
    EXPECT_EQ(server.requests(QStringLiteral("/api/model/image")).size(), maximumRemoteModelImages);
    QStringList kept;
    for (const ModelImageItem& image : detailed.extraImages) {
        kept << image.id;
        EXPECT_LE(QByteArray::fromBase64(image.imageBase64.toLatin1()).size(), PictureBudget().maximumBytes);
    }
    // Of the eight asked for, i02 is noise behind a signature and i04, i06 and i07 are noise
    // alone. A body that cannot be decoded is left out, and the others keep their order.
    EXPECT_EQ(kept, (QStringList{"i00", "i01", "i03", "i05"}));
    ASSERT_EQ(detailed.extraImages.size(), 4);
    EXPECT_LT(detailed.extraImages[0].imageBase64.size(), 4096) << "what followed the picture is gone";
    EXPECT_EQ(storedPicture(detailed.extraImages[0].imageBase64).pixelColor(1, 1), QColor(Qt::red));
    // The 4:1 shape of 4000 by 1000 is kept, so a height of 512 goes with a longest side of 2048.
    EXPECT_EQ(storedPicture(detailed.extraImages[1].imageBase64).size(), QSize(PictureBudget().maximumSide, 512));
    EXPECT_EQ(storedPicture(detailed.extraImages[2].imageBase64).pixelColor(1, 1), QColor(Qt::blue));
    EXPECT_FALSE(storedPicture(detailed.extraImages[3].imageBase64).isNull());
    // The missing ones are counted against all forty listed images, not against the eight that
    // were asked for: 40 - 4 = 36.
    EXPECT_EQ(logged.line("model images finished"),
              QStringLiteral("model images finished elapsed=Nms id=m loaded=4 missing=36"));
}

TEST(RemoteClientDetail, ThumbnailIsFetchedOnlyWhenMissingAndAnnounced)
{
    FakeLibraryServer server;
    server.addModel(withThumbnail(FakeLibraryServer::model("a", "A"), "NEW"));
    server.addModel(FakeLibraryServer::model("b", "B"));
    LoggedClient logged;

    ModelItem hasOne;
    hasOne.id = QStringLiteral("a");
    // An item that already has a thumbnail gets the same text back, although the server offers
    // another one.
    hasOne.thumbnailImageBase64 = QStringLiteral("T0xE");
    EXPECT_EQ(waitForTask(logged.client.loadModelDetail(server.address(), std::nullopt, hasOne)).thumbnailImageBase64,
              QStringLiteral("T0xE"));

    ModelItem none;
    none.id = QStringLiteral("b");
    const ModelItem detailed = waitForTask(logged.client.loadModelDetail(server.address(), std::nullopt, none));
    EXPECT_FALSE(detailed.thumbnailImageBase64.has_value());
    // Covers both loads above: the first item had its thumbnail already, and the second model does
    // not announce one.
    EXPECT_TRUE(server.requests(QStringLiteral("/api/model/thumbnail")).isEmpty());
    EXPECT_TRUE(logged.lines.last().endsWith(QStringLiteral("images=0 thumbnail=false")));

    ModelItem missing;
    missing.id = QStringLiteral("zzz");
    EXPECT_EQ(errorOf([&] { waitForTask(logged.client.loadModelDetail(server.address(), std::nullopt, missing)); }),
              QStringLiteral("Model not found"));
}

TEST(RemoteClientDetail, ALargeDetailIsReadWithoutHoldingTheWaitingThread)
{
    // A detail near its 16 MiB limit whose description is all markup: its
    // decoding and the plain text made from it take about a second. The
    // thread that awaits the detail (the window's) keeps turning its event
    // loop meanwhile. (The body is made up front: the fake server answers on
    // this thread too.)
    QString description;
    description.reserve(7 * 1024 * 1024);
    // The text is plain ASCII, so its length in characters is also its length in bytes once it is
    // written as JSON.
    while (description.size() < 7 * 1024 * 1024) {
        description += QStringLiteral("<p>a&amp;b</p>");
    }
    QJsonObject detail{{"model", FakeLibraryServer::summary(QStringLiteral("big"), QStringLiteral("Big"))},
                       {"description", description}};
    const QByteArray body = QJsonDocument(detail).toJson(QJsonDocument::Compact);
    ASSERT_GT(body.size(), 7 * 1024 * 1024);
    // Both assertions guard the set-up. A small body would be decoded too fast to show a blocked
    // thread, and one past the limit would be refused before it is decoded.
    ASSERT_LT(body.size(), maximumRemoteRecordBytes);
    FakeLibraryServer server;
    FakeLibraryServer::Response answer;
    answer.body = body;
    server.setRoute(QStringLiteral("/api/model"), answer);
    LoggedClient logged;
    ModelItem selected;
    selected.id = QStringLiteral("big");

    // With a tick every 50 ms, gaps of about that length are normal and say nothing about
    // blocking.
    EventLoopGaps gaps(50);
    QElapsedTimer timer;
    timer.start();
    const ModelItem detailed = waitForTask(logged.client.loadModelDetail(server.address(), std::nullopt, selected));
    // The allowed gap depends on this figure: a detail that takes 4000 ms may hold the loop for
    // 1000 ms, and below 1200 ms the fixed 300 ms applies.
    const qint64 total = timer.elapsed();
    const qint64 longestGap = gaps.stop();
    // The markup is kept in full in richDescription, while description holds the plain text, with
    // the tags gone and &amp; turned into &.
    EXPECT_EQ(detailed.richDescription.size(), description.size());
    EXPECT_TRUE(detailed.description.startsWith(QStringLiteral("a&b")));
    // Were the detail decoded on the waiting thread, the gap would be most of
    // the whole; on a busy machine the whole takes many seconds, and the loop
    // may wait a while for a processor between two turns.
    EXPECT_LT(longestGap, std::max<qint64>(300, total / 4)) << "the whole detail took " << total << " ms";
}

TEST(RemoteClientDownload, StoresUnderSanitisedNamesAndReplaces)
{
    FakeLibraryServer server;
    FakeLibraryServer::Model model = FakeLibraryServer::model("id:1/x", "Cube");
    model.file = "first";
    server.addModel(model);
    LoggedClient logged;

    ModelItem item;
    item.id = QStringLiteral("id:1/x");
    item.fileName = QStringLiteral("a:b/c.stl");
    item.title = QStringLiteral("Cube");
    const QUrl first = waitForTask(logged.client.downloadModel(server.address(), std::nullopt, item));
    // The id names the folder and the file name the file. In both, ":" and "/" become "_", so that
    // each stays a single part of the path.
    const QString expected = logged.client.supportFolder() + QStringLiteral("/Cache/RemoteModels/id_1_x/a_b_c.stl");
    EXPECT_EQ(first.toLocalFile(), expected);
    EXPECT_EQ(test::readFile(expected), QByteArray("first"));

    // Changes the server's own record in place, so the next download brings other bytes under the
    // same id and name.
    server.models()[0].file = "second";
    // The same address comes back: a repeated download replaces the file and does not add a
    // numbered copy.
    EXPECT_EQ(waitForTask(logged.client.downloadModel(server.address(), std::nullopt, item)), first);
    EXPECT_EQ(test::readFile(expected), QByteArray("second"));
    // Nothing is left beside it.
    EXPECT_EQ(QDir(QFileInfo(expected).path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a_b_c.stl"});
    EXPECT_EQ(logged.line("model download finished"),
              QStringLiteral("model download finished elapsed=Nms id=id:1/x path=") + expected);

    // A 404 keeps the earlier file and its text is the error.
    server.setRoute(QStringLiteral("/api/model/download"), FakeLibraryServer::error(404, QStringLiteral("Gone")));
    EXPECT_EQ(errorOf([&] { waitForTask(logged.client.downloadModel(server.address(), std::nullopt, item)); }),
              QStringLiteral("Gone"));
    EXPECT_EQ(test::readFile(expected), QByteArray("second"));
    EXPECT_EQ(QDir(QFileInfo(expected).path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a_b_c.stl"});
    EXPECT_EQ(logged.line("model download failed"),
              QStringLiteral("model download failed elapsed=Nms id=id:1/x error=Gone"));

    // Without a file name the title names the file.
    server.clearRoute(QStringLiteral("/api/model/download"));
    item.fileName.clear();
    // The title is trimmed and its "?" replaced, which gives "Cube_". No extension is added to it.
    item.title = QStringLiteral("  Cube?  ");
    EXPECT_TRUE(waitForTask(logged.client.downloadModel(server.address(), std::nullopt, item))
                    .toLocalFile()
                    .endsWith(QStringLiteral("/id_1_x/Cube_")));
}

TEST(RemoteClientDownload, HostileNamesNeverLeaveTheModelFolder)
{
    FakeLibraryServer server;
    // The server does know models called ".." and ".", so a refusal below cannot come from a
    // missing model.
    for (const char* id : {"..", ".", "ok"}) {
        server.addModel(FakeLibraryServer::model(QString::fromLatin1(id), "T"));
    }
    LoggedClient logged;
    // Something that must survive: the cache folder's other content.
    const QString cache = logged.client.supportFolder() + QStringLiteral("/Cache");
    test::writeFile(cache + QStringLiteral("/RemoteModels/keep/file.stl"), "keep");
    test::writeFile(cache + QStringLiteral("/other.txt"), "keep");

    struct Case {
        const char* id;
        const char* fileName;
        const char* title;
    };
    // Puts a dot name in each of the three places a part of the path can come from: the id, the
    // file name, and the title that stands in for an empty file name.
    const Case cases[] = {
        {"..", "x.stl", "T"},
        {".", "x.stl", "T"},
        {"ok", "..", "T"},
        {"ok", ".", "T"},
        {"ok", "", ".."},
    };
    QList<ModelItem> items;
    for (const Case& c : cases) {
        ModelItem item;
        item.id = QString::fromLatin1(c.id);
        item.fileName = QString::fromLatin1(c.fileName);
        item.title = QString::fromLatin1(c.title);
        items << item;
    }
    // Names longer than a file system takes one (128 two-byte letters).
    const QString tooLong(128, QChar(0x00E9));
    // The letter takes two bytes in UTF-8, so 128 of them make 256, one more than the 255 bytes
    // common file systems allow for a name. It is tried as an id and as a file name.
    for (const auto& [id, fileName] : {std::pair(tooLong, QStringLiteral("x.stl")), std::pair(QStringLiteral("ok"), tooLong)}) {
        ModelItem item;
        item.id = id;
        item.fileName = fileName;
        items << item;
    }
    for (const ModelItem& item : items) {
        try {
            waitForTask(logged.client.downloadModel(server.address(), std::nullopt, item));
            ADD_FAILURE() << "downloaded " << item.id.toStdString() << " " << item.fileName.toStdString();
        } catch (const RemoteServerError& error) {
            EXPECT_TRUE(error.message().contains(QStringLiteral("cannot name"))) << error.message().toStdString();
        }
    }
    EXPECT_EQ(test::readFile(cache + QStringLiteral("/RemoteModels/keep/file.stl")), QByteArray("keep"));
    EXPECT_EQ(test::readFile(cache + QStringLiteral("/other.txt")), QByteArray("keep"));
    // The names are checked before anything is sent, so a refused item costs no request.
    EXPECT_TRUE(server.requests(QStringLiteral("/api/model/download")).isEmpty());
}

TEST(RemoteClientDownload, LargeSlowDownloadOutlastsTheExchangeLimitWhileBytesFlow)
{
    FakeLibraryServer server;
    FakeLibraryServer::Model model = FakeLibraryServer::model("big", "Big");
    model.file = QByteArray(200 * 1024, 'x');
    server.addModel(model);
    LoggedClient logged(std::chrono::milliseconds(1000));

    // 20 pieces, one every 120 ms: about 2.4 s in all, never 1 s without bytes.
    FakeLibraryServer::Response trickle{200, model.file, "application/octet-stream"};
    // 200 KiB in pieces of 10 KiB gives the 20 pieces. The limit of 1 s has to apply to the time
    // between bytes and not to the whole transfer.
    trickle.chunkSize = 10 * 1024;
    trickle.chunkIntervalMs = 120;
    server.setRoute(QStringLiteral("/api/model/download"), trickle);
    ModelItem item;
    item.id = QStringLiteral("big");
    item.fileName = QStringLiteral("big.stl");
    const QUrl url = waitForTask(logged.client.downloadModel(server.address(), std::nullopt, item));
    EXPECT_EQ(QFileInfo(url.toLocalFile()).size(), model.file.size());

    // A server that stops sending fails after the limit, leaving the file.
    FakeLibraryServer::Response stall = trickle;
    // Three times the limit between two pieces, so the pause after the first piece is enough to
    // end the download.
    stall.chunkIntervalMs = 3000;
    server.setRoute(QStringLiteral("/api/model/download"), stall);
    try {
        waitForTask(logged.client.downloadModel(server.address(), std::nullopt, item));
        ADD_FAILURE() << "a stalled download succeeded";
    } catch (const RemoteTransportError& error) {
        EXPECT_EQ(error.kind(), RemoteTransportError::Kind::timedOut);
    }
    // This is the size of the file from the first download. Had the stalled one written straight
    // to its destination, the file would now be short.
    EXPECT_EQ(QFileInfo(url.toLocalFile()).size(), model.file.size());
}

TEST(RemoteClientDownload, ModelFilesAreNotHeldToTheListLimit)
{
    FakeLibraryServer server;
    FakeLibraryServer::Model model = FakeLibraryServer::model("huge", "Huge");
    server.addModel(model);
    // 80 MiB once inflated but far smaller on the wire. The item below lists no size, so the
    // generous limit for unlisted models applies.
    FakeLibraryServer::Response compressed{200, gzipOfRepeated(QByteArray(1024 * 1024, 's'), 80), "application/octet-stream"};
    compressed.headers = {{"Content-Encoding", "gzip"}};
    server.setRoute(QStringLiteral("/api/model/download"), compressed);
    LoggedClient logged;
    ModelItem item;
    item.id = QStringLiteral("huge");
    item.fileName = QStringLiteral("huge.stl");
    const QUrl url = waitForTask(logged.client.downloadModel(server.address(), std::nullopt, item));
    EXPECT_EQ(QFileInfo(url.toLocalFile()).size(), 80 * 1024 * 1024);
    EXPECT_GT(QFileInfo(url.toLocalFile()).size(), maximumRemoteListBytes);
}

TEST(RemoteClientDownload, ABodyPastTheListedSizeIsStoppedAndSaysWhy)
{
    // 64 MiB with no Content-Length, for a model whose list row says 1 MiB.
    UnsizedBodyServer server(64 * 1024 * 1024);
    LoggedClient logged;
    ModelItem item;
    item.id = QStringLiteral("big");
    item.fileName = QStringLiteral("big.stl");
    // A listed size of 1 MiB allows a sixteenth more plus another MiB, 2.0625 MiB in all. The body
    // of 64 MiB is far past that.
    item.fileSizeBytes = 1024 * 1024;
    const QString destination = logged.client.supportFolder() + QStringLiteral("/Cache/RemoteModels/big/big.stl");
    // Placed exactly where the download will go. A client that opened its destination for writing
    // would lose this content even though the download fails.
    test::writeFile(destination, "earlier");

    EXPECT_EQ(errorOf([&] { waitForTask(logged.client.downloadModel(server.address(), std::nullopt, item)); }),
              remoteDownloadTooLargeText(item.fileSizeBytes));
    EXPECT_FALSE(server.finished()) << "the download stopped early";
    EXPECT_EQ(test::readFile(destination), QByteArray("earlier")) << "an earlier download stays";
    EXPECT_EQ(QDir(QFileInfo(destination).path()).entryList(QDir::Files | QDir::Hidden), QStringList{"big.stl"});
    EXPECT_TRUE(logged.line("model download failed").endsWith(remoteDownloadTooLargeText(item.fileSizeBytes)));
}

TEST(RemoteClientDownload, TheLimitFollowsTheListedSize)
{
    struct Case {
        qint64 listed;
        qint64 sent;
        bool stored;
    };
    // The second and third cases stand on either side of the limit: 100 KiB listed allows 100 +
    // 6.25 + 1024 KiB, about 1130 KiB, so 900 KiB pass and 2048 KiB do not.
    const Case cases[] = {
        {100 * 1024, 100 * 1024, true}, // as listed
        {100 * 1024, 900 * 1024, true}, // the file grew a little since the list
        {100 * 1024, 2 * 1024 * 1024, false},
        {0, 8 * 1024 * 1024, true}, // no size listed: a generous limit
    };
    for (const Case& c : cases) {
        // Each case needs a server of its own, because one object sends its body only once.
        UnsizedBodyServer server(c.sent);
        LoggedClient logged;
        ModelItem item;
        item.id = QStringLiteral("m");
        item.fileName = QStringLiteral("m.stl");
        item.fileSizeBytes = c.listed;
        const QString error =
            errorOf([&] { waitForTask(logged.client.downloadModel(server.address(), std::nullopt, item)); });
        EXPECT_EQ(error == QLatin1String("<no error>"), c.stored) << c.listed << " " << c.sent << " " << error.toStdString();
    }
    EXPECT_GE(remoteDownloadLimit(0), 1024LL * 1024 * 1024);
    EXPECT_TRUE(remoteDownloadTooLargeText(0).contains(QStringLiteral("without a listed size")));
    // The text quotes the size from the list and not the somewhat larger limit at which the
    // download was stopped.
    EXPECT_EQ(remoteDownloadTooLargeText(1024 * 1024),
              QStringLiteral("The download was stopped: the server sent more than the 1 MB its list gives for this model."));
}

TEST(RemoteClientDownload, ABodyWithoutEndIsHeldToOurLargestModelAndTheFreeDisk)
{
    // The list claims 2^62 bytes; the body has no announced length and goes
    // on far past every limit below.
    constexpr qint64 listed = qint64(1) << 62;
    constexpr qint64 reserve = 8LL * 1024 * 1024;
    constexpr qint64 plenty = qint64(1) << 50;
    struct Case {
        const char* name;
        qint64 largest;
        std::function<qint64(int look)> freeDisk; // by how many looks came before
        QString error;
        bool requested;
    };
    // Each case lets another bound be the lowest. First it is our own largest size. Then 11 MiB
    // free less the 8 MiB reserve leave 3 MiB. In the third the space falls below the reserve only
    // after the first look. In the last only half the reserve is free, so the download is refused
    // before a request is made.
    const Case cases[] = {
        {"our largest model", 2LL * 1024 * 1024, [](int) { return plenty; },
         remoteDownloadTooLargeText(listed, 2LL * 1024 * 1024), true},
        {"the free disk before", maximumRemoteDownloadBytes, [](int) { return reserve + 3LL * 1024 * 1024; },
         remoteDownloadCap(listed, maximumRemoteDownloadBytes, 3LL * 1024 * 1024).tooLargeText, true},
        {"the free disk while writing", maximumRemoteDownloadBytes,
         [](int look) { return look == 0 ? plenty : reserve - 1; },
         QStringLiteral("Could not write the downloaded file: ") + remoteDownloadDiskFullText(reserve), true},
        {"no room at all", maximumRemoteDownloadBytes, [](int) { return reserve / 2; },
         remoteDownloadNoRoomText(reserve), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnsizedBodyServer server(256LL * 1024 * 1024);
        LoggedClient logged;
        // Copying the limits copies the function inside them, so the count is shared through a
        // pointer. Otherwise each copy would start again at look 0 and the third case would not
        // see the space run out.
        auto looks = std::make_shared<std::atomic<int>>(0);
        RemoteDownloadLimits limits;
        limits.largestBytes = c.largest;
        limits.diskReserveBytes = reserve;
        limits.diskCheckBytes = 1024 * 1024;
        // fetch_add returns the count before this look, so the first look is number 0.
        limits.freeDiskBytes = [looks, freeDisk = c.freeDisk](const QString&) { return freeDisk(looks->fetch_add(1)); };
        logged.client.setDownloadLimits(limits);
        ModelItem item;
        item.id = QStringLiteral("endless");
        item.fileName = QStringLiteral("endless.stl");
        item.fileSizeBytes = listed;

        EXPECT_EQ(errorOf([&] { waitForTask(logged.client.downloadModel(server.address(), std::nullopt, item)); }),
                  c.error);
        EXPECT_TRUE(logged.line("model download failed").endsWith(c.error));
        // Stopped near its bound, long before the server ran out.
        EXPECT_LT(server.sent(), 64LL * 1024 * 1024);
        // The server counts from its first piece on, so a count of zero means that no request
        // reached it.
        EXPECT_EQ(server.sent() > 0, c.requested);
        const QString folder = logged.client.supportFolder() + QStringLiteral("/Cache/RemoteModels/endless");
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList()) << "a file was left";
    }
}

TEST(RemoteClientDownload, ADownloadThatStopsMakingProgressEndsWithinItsBound)
{
    struct Case {
        const char* name;
        int pieceBytes;
        int pieceIntervalMs;
        // Left at zero in the first case, whose expected text shows that the 1 s request timeout
        // then serves as the window. The 60 s of the second case keep the progress rule quiet, so
        // that the deadline is what ends it.
        std::chrono::milliseconds progressWindow;
        QString error;
        qint64 boundMs; // when it must have ended, with room for a busy machine
    };
    // A request timeout of 1 s; at least 16 KiB a second. The deadline of a
    // 32 KiB download is 1 s and 2 s for its size.
    const Case cases[] = {
        // A byte every half second: far below the pace, though never idle.
        {"a byte at a time", 1, 500, {}, remoteDownloadTooSlowText(16 * 1024, std::chrono::seconds(1)), 4000},
        // Steady enough for a long stretch of progress, too slow for the whole.
        {"past its deadline", 100, 100, std::chrono::seconds(60),
         remoteDownloadDeadlineText(std::chrono::seconds(3)), 6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLibraryServer server;
        // Both bodies are small: 1 x 12000 / 500 = 24 bytes and 100 x 12000 / 100 = 12000 bytes.
        // They stay below the 32 KiB set further down, so size cannot be what stops them.
        FakeLibraryServer::Model model = FakeLibraryServer::model("slow", "Slow");
        // Twelve seconds of body at its pace.
        model.file = QByteArray(qsizetype(c.pieceBytes) * 12000 / c.pieceIntervalMs, 'x');
        server.addModel(model);
        FakeLibraryServer::Response trickle{200, model.file, "application/octet-stream"};
        trickle.chunkSize = c.pieceBytes;
        trickle.chunkIntervalMs = c.pieceIntervalMs;
        server.setRoute(QStringLiteral("/api/model/download"), trickle);

        LoggedClient logged(std::chrono::milliseconds(1000));
        RemoteDownloadLimits limits;
        // The item lists no size, so this figure is the cap itself, and the deadline is worked out
        // from it: 32 KiB at 16 KiB a second.
        limits.largestBytes = 32 * 1024;
        limits.slowestBytesPerSecond = 16 * 1024;
        limits.progressWindow = c.progressWindow;
        logged.client.setDownloadLimits(limits);
        ModelItem item;
        item.id = QStringLiteral("slow");
        item.fileName = QStringLiteral("slow.stl");
        const QString destination = logged.client.supportFolder() + QStringLiteral("/Cache/RemoteModels/slow/slow.stl");
        test::writeFile(destination, "earlier");

        QElapsedTimer timer;
        timer.start();
        QString error;
        // Caught by type here and not through errorOf, because the kind has to be a timeout as
        // well as the text being right.
        try {
            waitForTask(logged.client.downloadModel(server.address(), std::nullopt, item));
            error = QStringLiteral("<no error>");
        } catch (const RemoteTransportError& failure) {
            EXPECT_EQ(failure.kind(), RemoteTransportError::Kind::timedOut);
            error = failure.description();
        } catch (const std::exception& failure) {
            error = remoteErrorDescription(failure);
        }
        EXPECT_EQ(error, c.error);
        EXPECT_LT(timer.elapsed(), c.boundMs);
        EXPECT_TRUE(logged.line("model download failed").endsWith(c.error));
        // The earlier file has to survive a download that had already received part of its body.
        EXPECT_EQ(test::readFile(destination), QByteArray("earlier"));
        EXPECT_EQ(QDir(QFileInfo(destination).path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  QStringList{"slow.stl"})
            << "a partial file was left";
    }
}

TEST(RemoteClientDownload, ADownloadThatKeepsSendingFinishesHoweverSlowTheLink)
{
    // Our own limits as they are, the request timeout (and so the progress
    // window) scaled down to 1 s: the pace is judged per second, so each
    // link below meets the same rule it meets with the 12 s window.
    const std::chrono::milliseconds window(1000);
    const qint64 leastProgress = remoteDownloadProgressBytes(window, RemoteDownloadLimits().slowestBytesPerSecond);
    struct Case {
        const char* name;
        int pieceBytes; // one piece every 100 ms
        int pieces;
        QString error; // empty: stored
    };
    // The first two bodies last 2 s and 1.5 s, longer than the 1 s window, so the pace is judged
    // at least once before they end. The third would last 3 s but brings only about ten bytes in
    // its first window.
    const Case cases[] = {
        {"25 KB/s, a phone or a VPN", 2500, 20, {}},
        {"2.5 KB/s, slower still", 250, 15, {}},
        {"ten bytes a second, a trickle", 1, 30, remoteDownloadTooSlowText(leastProgress, window)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLibraryServer server;
        FakeLibraryServer::Model model = FakeLibraryServer::model("steady", "Steady");
        model.file = QByteArray(qsizetype(c.pieceBytes) * c.pieces, 's');
        server.addModel(model);
        FakeLibraryServer::Response steady{200, model.file, "application/octet-stream"};
        steady.chunkSize = c.pieceBytes;
        steady.chunkIntervalMs = 100;
        server.setRoute(QStringLiteral("/api/model/download"), steady);

        LoggedClient logged(window);
        ModelItem item;
        item.id = QStringLiteral("steady");
        item.fileName = QStringLiteral("steady.stl");
        // The listed size is exact, so the limit on size plays no part and only the pace is
        // tested.
        item.fileSizeBytes = model.file.size();
        const QString folder = logged.client.supportFolder() + QStringLiteral("/Cache/RemoteModels/steady");
        QDir(folder).removeRecursively(); // the case before stored its own
        QElapsedTimer timer;
        timer.start();
        const QString error =
            errorOf([&] { waitForTask(logged.client.downloadModel(server.address(), std::nullopt, item)); });
        if (c.error.isEmpty()) {
            EXPECT_EQ(error, QStringLiteral("<no error>"));
            // Compared inside EXPECT_TRUE so that a failure does not print up to 50000 bytes.
            EXPECT_TRUE(test::readFile(folder + QStringLiteral("/steady.stl")) == model.file) << "stored whole";
            EXPECT_TRUE(logged.line("model download finished").contains(QStringLiteral("id=steady")));
        } else {
            EXPECT_EQ(error, c.error);
            // With a window of 1000 ms this comes to 3000 ms, which leaves room for a busy
            // machine.
            EXPECT_LT(timer.elapsed(), 2 * window.count() + 1000) << "ended within its window";
            EXPECT_TRUE(logged.line("model download failed").endsWith(c.error));
            EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList())
                << "a partial file was left";
        }
    }
}

TEST(RemoteDownloadLimits, TheSlowestPaceTellsASlowLinkFromATrickle)
{
    // Judged with the 12 s window and our own limits: a link that keeps
    // sending brings its least progress in every window and finishes within
    // the deadline of its size; a trickle is stopped at its first window.
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    const RemoteDownloadLimits limits;
    const seconds window(12);
    const qint64 leastProgress = remoteDownloadProgressBytes(window, limits.slowestBytesPerSecond);
    // Decimal megabytes, in keeping with the KB/s of the links; the sizes in the next test are in
    // MiB.
    constexpr qint64 MB = 1000 * 1000;
    struct Link {
        const char* name;
        qint64 bytesPerSecond;
        qint64 fileBytes;
        bool finishes;
    };
    const Link links[] = {
        {"25 KB/s, a phone or a VPN", 25 * 1000, MB, true},
        {"a 9.6 kbit/s line", 1200, MB, true},
        {"25 KB/s, a large model", 25 * 1000, 2000 * MB, true},
        {"a byte a second", 1, MB, false},
        {"ten bytes a second", 10, MB, false},
    };
    for (const Link& link : links) {
        SCOPED_TRACE(link.name);
        // In 12 s the 1200 bytes a second of the slowest good link bring 14400 bytes and the
        // faster trickle brings 120. The least progress has to lie between the two, whatever pace
        // the limits name.
        EXPECT_EQ(link.bytesPerSecond * window.count() >= leastProgress, link.finishes);
        if (link.finishes) {
            // The largest size is passed as the spare disk space too, so the disk does not lower
            // the cap.
            const qint64 cap = remoteDownloadCap(link.fileBytes, limits.largestBytes, limits.largestBytes).bytes;
            // Multiplied before it is divided, to keep the milliseconds. The largest case, 2000 MB
            // at 25 KB/s, takes 80000 s.
            const milliseconds takes(link.fileBytes * 1000 / link.bytesPerSecond);
            EXPECT_LT(takes, remoteDownloadDeadline(cap, window, limits.slowestBytesPerSecond));
        }
    }
}

TEST(RemoteDownloadLimits, SizeAndTimeBoundsWhateverTheListSays)
{
    constexpr qint64 MiB = 1024 * 1024;
    constexpr qint64 largest = maximumRemoteDownloadBytes;
    constexpr qint64 huge = std::numeric_limits<qint64>::max();
    struct SizeCase {
        qint64 listed;
        qint64 spare;
        qint64 cap;
        QString error;
    };
    // A listed size gets a sixteenth and 1 MiB on top. Zero and negative sizes count as not listed
    // and get the largest cap, and so does one whose allowance would go past it, such as largest -
    // 1. Spare disk space below all that becomes the cap, and the text then speaks of the disk.
    const SizeCase sizes[] = {
        {MiB, huge, MiB + MiB / 16 + MiB, remoteDownloadTooLargeText(MiB)},
        {0, huge, largest, remoteDownloadTooLargeText(0)},
        {-5, huge, largest, remoteDownloadTooLargeText(0)},
        {qint64(1) << 62, huge, largest, remoteDownloadTooLargeText(qint64(1) << 62)},
        {huge, huge, largest, remoteDownloadTooLargeText(huge)},
        {largest - 1, huge, largest, remoteDownloadTooLargeText(largest - 1)},
        {qint64(1) << 62, 10 * MiB, 10 * MiB, QStringLiteral("The download was stopped: the disk has room for no more than 10.5 MB of it.")},
        {MiB, MiB, MiB, QStringLiteral("The download was stopped: the disk has room for no more than 1 MB of it.")},
    };
    for (const SizeCase& c : sizes) {
        const RemoteDownloadCap cap = remoteDownloadCap(c.listed, largest, c.spare);
        EXPECT_EQ(cap.bytes, c.cap) << c.listed << " " << c.spare;
        EXPECT_EQ(cap.tooLargeText, c.error) << c.listed << " " << c.spare;
    }
    // A claim beyond our own largest size is not quoted back. The text names that limit instead: 4
    // GiB, which is 4.29 GB in decimal units.
    EXPECT_EQ(remoteDownloadTooLargeText(qint64(1) << 62),
              QStringLiteral("The download was stopped: the server sent more than 4.29 GB, the most a model may bring."));

    using std::chrono::milliseconds;
    using std::chrono::seconds;
    struct TimeCase {
        qint64 cap;
        qint64 slowest;
        milliseconds deadline;
    };
    // The deadline is the 12 s timeout plus the cap divided by the slowest pace: 48 KiB at 32 KiB
    // a second add 1.5 s, and 4 GiB add 131072 s.
    const TimeCase times[] = {
        {0, 32 * 1024, seconds(12)},
        {32 * 1024, 32 * 1024, seconds(13)},
        {largest, 32 * 1024, seconds(12 + 131072)},
        {48 * 1024, 32 * 1024, milliseconds(13500)},
    };
    for (const TimeCase& c : times) {
        EXPECT_EQ(remoteDownloadDeadline(c.cap, seconds(12), c.slowest), c.deadline) << c.cap;
    }
    // No size or pace overflows the bound, and it never shrinks as the size grows.
    EXPECT_GE(remoteDownloadDeadline(huge, seconds(12), 1), remoteDownloadDeadline(largest, seconds(12), 1));
    // A pace of zero must neither divide by zero nor give a deadline that has passed before the
    // download starts.
    EXPECT_GT(remoteDownloadDeadline(huge, seconds(12), 0).count(), 0);
    // Twelve seconds at 32 KiB make 384 KiB, or 393216 bytes, which the text below gives as 393
    // KB.
    EXPECT_EQ(remoteDownloadProgressBytes(seconds(12), 32 * 1024), 384 * 1024);
    EXPECT_EQ(remoteDownloadTooSlowText(384 * 1024, seconds(12)),
              QStringLiteral("The download was stopped: the server sent less than 393 KB in 12 s."));
    // 131084 s are about 36.4 hours. The text rounds up, so it does not name a time shorter than
    // the one allowed.
    EXPECT_EQ(remoteDownloadDeadlineText(seconds(12 + 131072)),
              QStringLiteral("The download was stopped: it did not finish within 37 h, the time allowed for its size."));
}

TEST(RemoteClientStatus, ConfigAnswers)
{
    FakeLibraryServer server;
    LoggedClient logged;
    struct Case {
        const char* name;
        FakeLibraryServer::Response response;
        const char* result; // "library|database", or the error
    };
    // A path that is missing or null reads as empty, so an empty object is still a valid answer.
    // An array is valid JSON as well but is refused, because the answer has to be an object.
    const Case cases[] = {
        {"both", FakeLibraryServer::json(QJsonObject{{"resolvedLibraryPath", "/srv/lib"}, {"databasePath", "/srv/db"}}),
         "/srv/lib|/srv/db"},
        {"empty object", FakeLibraryServer::json(QJsonObject{}), "|"},
        {"null path", FakeLibraryServer::Response{200, R"({"resolvedLibraryPath":null,"databasePath":"d"})"}, "|d"},
        {"refused PIN", FakeLibraryServer::error(401, QStringLiteral("PIN required")), "PIN required"},
        {"array body", FakeLibraryServer::json(QJsonArray{}), "expected a JSON object"},
    };
    for (const Case& c : cases) {
        server.setRoute(QStringLiteral("/api/config"), c.response);
        // line() returns the first match, so the lines of the case before have to go.
        logged.lines.clear();
        QString result;
        try {
            const RemoteServerStatus status = waitForTask(logged.client.fetchStatus(server.address(), std::nullopt));
            result = status.libraryPath + QLatin1Char('|') + status.databasePath;
            EXPECT_EQ(logged.line("status request succeeded"),
                      QStringLiteral("status request succeeded elapsed=Nms library=%1 database=%2")
                          .arg(status.libraryPath, status.databasePath));
        } catch (const std::exception& error) {
            result = remoteErrorDescription(error);
            EXPECT_EQ(logged.line("status request failed"),
                      QStringLiteral("status request failed elapsed=Nms error=") + result);
        }
        // Paths and errors are brought into one text, so that a case that should fail but succeeds
        // shows what it returned.
        EXPECT_EQ(result, QString::fromUtf8(c.result)) << c.name;
        EXPECT_EQ(logged.lines.first(), QStringLiteral("status request started server=") + server.address());
    }
}

// The update posts the whole record and not just the status. It therefore fetches the detail first
// and sends each other field back as it came, and a field left out or altered on the way would
// show in the list of pairs.
TEST(RemoteClientPrintedStatus, SendsTheWholeRecordBack)
{
    FakeLibraryServer server;
    // The title has characters that separate or encode form fields, so it survives only if each
    // value is encoded before it is joined.
    FakeLibraryServer::Model model = FakeLibraryServer::model("m1", "A+B & C=D");
    model.summary.insert(QStringLiteral("projectType"), QStringLiteral("Resin"));
    model.detail = QJsonObject{{"summary", "50% off"}, {"tags", "a;b"}, {"description", "<p>x&amp;y</p>"}};
    server.addModel(model);
    LoggedClient logged;

    waitForTask(logged.client.updatePrintedStatus(server.address(), QStringLiteral("12 34 "), QStringLiteral("m1"),
                                                  ModelItem::PrintedStatus::printed));
    ASSERT_EQ(server.requests(QStringLiteral("/api/model/update")).size(), 1);
    const auto post = server.requests(QStringLiteral("/api/model/update")).first();
    EXPECT_EQ(post.method, QByteArray("POST"));
    EXPECT_EQ(post.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
    EXPECT_EQ(post.headers.value("accept"), QByteArray("application/json"));
    // The token is passed with a trailing space. It is gone here, but the accessToken field in the
    // body below still has it.
    EXPECT_EQ(post.headers.value("x-brimwell-token"), QByteArray("12 34")); // the header parser trims
    const QUrlQuery form(QString::fromLatin1(post.body));
    QStringList pairs;
    for (const auto& [name, value] : form.queryItems(QUrl::FullyDecoded)) {
        pairs << name + QLatin1Char('=') + value;
    }
    // Decoded pairs in the order they were sent. Fields the model lacks go out empty, the
    // description goes back as markup with its &amp; untouched, and the status is sent as a
    // number, 2 for printed.
    EXPECT_EQ(pairs, (QStringList{"accessToken=12 34 ", "id=m1", "title=A+B & C=D", "author=Ada", "authorUrl=",
                                  "folder=Parts", "sourceUrl=", "summary=50% off", "description=<p>x&amp;y</p>",
                                  "tags=a;b", "projectType=Resin", "printSettingsJson=", "printedStatus=2"}));
    EXPECT_EQ(logged.line("printed status update succeeded"),
              QStringLiteral("printed status update succeeded elapsed=Nms id=m1 status=2"));

    // An empty token still sends the header, empty.
    server.clearRequests();
    waitForTask(logged.client.updatePrintedStatus(server.address(), QString(), QStringLiteral("m1"),
                                                  ModelItem::PrintedStatus::unknown));
    const auto emptyToken = server.requests(QStringLiteral("/api/model/update")).first();
    EXPECT_TRUE(emptyToken.headers.contains("x-brimwell-token"));
    // Checked on the raw body and not on parsed pairs: the field has to be present even when its
    // value is empty.
    EXPECT_TRUE(emptyToken.body.startsWith("accessToken=&id=m1&"));
    EXPECT_TRUE(emptyToken.body.endsWith("&printedStatus=0"));
}

TEST(RemoteClientPrintedStatus, FailuresOfFetchAndPost)
{
    FakeLibraryServer server;
    server.addModel(FakeLibraryServer::model("m1", "A"));
    LoggedClient logged;

    // The detail fetch fails: no POST, no failure line of the update's own.
    EXPECT_EQ(errorOf([&] {
                  waitForTask(logged.client.updatePrintedStatus(server.address(), QString(), QStringLiteral("nope"),
                                                                ModelItem::PrintedStatus::printed));
              }),
              QStringLiteral("Model not found"));
    EXPECT_TRUE(server.requests(QStringLiteral("/api/model/update")).isEmpty());
    EXPECT_EQ(logged.lines.size(), 1);

    // Only the POST is refused from here on. The detail fetch still succeeds, so the update gets
    // far enough to write its own failure line.
    server.setRoute(QStringLiteral("/api/model/update"), FakeLibraryServer::error(403, QStringLiteral("Read only")));
    EXPECT_EQ(errorOf([&] {
                  waitForTask(logged.client.updatePrintedStatus(server.address(), QString(), QStringLiteral("m1"),
                                                                ModelItem::PrintedStatus::toPrint));
              }),
              QStringLiteral("Read only"));
    EXPECT_EQ(logged.line("printed status update failed"),
              QStringLiteral("printed status update failed elapsed=Nms id=m1 error=Read only"));

    // Any 2xx counts, with or without a body.
    server.setRoute(QStringLiteral("/api/model/update"), FakeLibraryServer::Response{204, QByteArray()});
    // A 204 has no body, so the update must not try to decode the answer.
    EXPECT_NO_THROW(waitForTask(logged.client.updatePrintedStatus(server.address(), QString(), QStringLiteral("m1"),
                                                                  ModelItem::PrintedStatus::toPrint)));
}
