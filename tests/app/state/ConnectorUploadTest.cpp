// The browser connector's controller side: name rules, picture links, and
// uploads end to end through a real TCP connection to the connector, imported
// by the real Core helper, with pictures from a loopback server.

#include "app/rules/ConnectorUploadNames.h"
#include "app/state/AppState.h"
#include "app/state/ConnectorImageDownload.h"
#include "app/state/SessionFixtures.h"
#include "services/library/AppSettings.h"
#include "services/library/LocalLibraryReader.h"
#include "services/local/LocalConnectorImportMetadata.h"
#include "services/local/LocalConnectorService.h"
#include "support/ArchiveFixture.h"
#include "support/ConsoleCapture.h"
#include "support/FakeImageServer.h"
#include "support/RawHttpClient.h"
#include "support/TaskWait.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace brimwell;

namespace {

// The largest buffer the kernel may give one TCP socket for `setting`
// ("tcp_rmem" or "tcp_wmem"), or 64 MiB when it cannot be read.
qint64 largestSocketBuffer(const char* setting)
{
    QFile file(QStringLiteral("/proc/sys/net/ipv4/") + QLatin1String(setting));
    if (file.open(QIODevice::ReadOnly)) {
        // The kernel gives three numbers: the smallest, the default and the largest size. Only the
        // third matters here.
        const QList<QByteArray> values = file.readAll().simplified().split(' ');
        bool ok = false;
        // With any other count of values ok stays false, and the fixed size below is returned.
        const qint64 largest = values.size() == 3 ? values[2].toLongLong(&ok) : 0;
        if (ok) {
            return largest;
        }
    }
    return 64LL * 1024 * 1024;
}

// The processor time this thread has taken, in milliseconds: what a check
// costs, whatever else the machine runs.
qint64 connectorThreadMilliseconds()
{
    timespec time{};
    // Time spent waiting or in other threads does not count towards this clock.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

// The same format and colour give the same bytes again, so tests compare a stored picture with a
// fresh call and need not keep the original.
QByteArray pictureBytes(const char* format, QColor colour = Qt::red)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// An answer that could not be parsed leaves status at 0 and json empty, so a check of the status
// fails first.
struct HttpAnswer {
    int status = 0;
    QByteArray head;
    QJsonObject json;
};

// Sends one request over a real connection and reads the answer to the end.
HttpAnswer sendRequest(quint16 port, const QByteArray& request)
{
    test::RawHttpClientOptions options;
    // Generous, because the answer comes only after the helper process has imported the file.
    options.timeout = std::chrono::seconds(60);
    // The connector runs in this same process, so the exchange has to let its events be handled
    // while it waits for the answer.
    const test::RawHttpExchange exchange = test::rawHttpExchangeServing(port, {request}, options);
    const test::ParsedHttpResponse parsed = test::parseHttpResponse(exchange.response);
    HttpAnswer answer;
    answer.head = (parsed.statusLine + QLatin1Char('\n') + parsed.headerLines.join(QLatin1Char('\n'))).toUtf8();
    // The second word of the status line: "HTTP/1.1 400 Bad Request" gives 400. A missing or
    // non-numeric word gives 0.
    answer.status = parsed.statusLine.section(QLatin1Char(' '), 1, 1).toInt();
    answer.json = QJsonDocument::fromJson(parsed.body).object();
    return answer;
}

// Builds a form upload by hand: the file part, then the metadata as JSON, then the closing
// boundary with its two extra dashes. The boundary must not occur in the file's bytes.
// Content-Length counts the body alone and is therefore worked out last.
QByteArray multipartUpload(const QByteArray& fileName, const QByteArray& file, const QJsonObject& metadata)
{
    const QByteArray boundary = "----brimwell-test-boundary";
    QByteArray body;
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName +
            "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + file + "\r\n";
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"metadata\"\r\nContent-Type: application/json\r\n\r\n" +
            QJsonDocument(metadata).toJson(QJsonDocument::Compact) + "\r\n";
    body += "--" + boundary + "--\r\n";
    return "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" + boundary +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The body is the file itself, and everything else travels in headers. Values are written as
// given, so callers percent-encode names and folders that are not plain ASCII.
QByteArray rawUpload(const QByteArray& file, const QList<std::pair<QByteArray, QByteArray>>& headers)
{
    QByteArray request = "POST /upload HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/octet-stream\r\n";
    for (const auto& [name, value] : headers) {
        request += name + ": " + value + "\r\n";
    }
    return request + "Content-Length: " + QByteArray::number(file.size()) + "\r\n\r\n" + file;
}

// A controller with a library, its session started and its connector on a free port.
struct ConnectorSession {
    QString library;
    std::unique_ptr<AppState> state;

    // The order matters: the library and the settings file exist before the controller is built,
    // and the port and the spool folder are set before the session starts.
    explicit ConnectorSession(const QJsonObject& extraSettings = {})
    {
        library = test::makeDirectory("Library");
        // The start-up scan brings this file into the library. Later tests upload the same content
        // again to meet the copy that is already there.
        test::writeFile(library + "/Printers/Existing.stl", test::stlModel("existing"));
        QJsonObject settings{{"libraryFolderPath", library}, {"scanOnStartup", true}};
        for (auto it = extraSettings.begin(); it != extraSettings.end(); ++it) {
            // Inserting replaces an existing key, so a test can override the two settings above as
            // well as add others.
            settings.insert(it.key(), it.value());
        }
        test::writeSessionSettings(settings);
        state = std::make_unique<AppState>();
        // Port 0 lets the system choose. port() then asks the service for the number it got.
        state->localConnectorOptions.port = 0;
        // A fixed place below the test's temporary folder, so that tests can look into it and a
        // second controller can pick up what a first one left.
        state->localConnectorOptions.spoolFolder = test::testTempFolder() + "/spool";
        test::waitForTask(state->startLibrarySession());
    }
    quint16 port() { return state->localConnectorService().serverPort(); }
};

// Every file below `folder`, relative to it.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    // Hidden files count too, so lock files and the library's own database are listed. Folders are
    // not, and a folder that does not exist gives an empty list.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Removes the folder and the slash after it, so the argument must not end in a slash
        // itself.
        files << it.next().mid(folder.size() + 1);
    }
    // The iterator promises no order, and the tests compare whole lists.
    files.sort();
    return files;
}

// Waits until the kept upload's model carries the page's metadata and
// picture, as the interrupted uploads below must end up.
void expectKeptPageMetadata(const LocalLibraryReader& reader)
{
    // The metadata and the picture are written one after the other: wait for both.
    const auto picture = [](const std::optional<ModelItem>& model) {
        return QByteArray::fromBase64(model->storedThumbnailImageBase64.value_or("").toLatin1());
    };
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const std::optional<ModelItem> model = reader.readModel("Unsorted/kept.stl");
        return model && model->title == "Kept Title" && picture(model) == pictureBytes("PNG", Qt::cyan);
    }, 20000));
    const std::optional<ModelItem> model = reader.readModel("Unsorted/kept.stl");
    EXPECT_EQ(model->author, "Kept Author");
    EXPECT_EQ(model->tags, QStringList{"kept"});
    EXPECT_EQ(picture(model), pictureBytes("PNG", Qt::cyan));
}

} // namespace

TEST(ConnectorNames, FolderAndFileNamesStayInsideTheLibrary)
{
    // A backslash separates folders just as a slash does. Parts made of dots are dropped and not
    // resolved, so Prusa stays although ".." follows it, and a path can never climb. When nothing
    // is left the folder is Unsorted. In the last row ".d" leaves 253 bytes of 255, which take the
    // 252 letters and the blank. The blank then goes as well, because a stem does not end in one.
    const std::pair<QString, QString> folders[] = {
        {" Printers\\Prusa/../Parts: new ", "Printers/Prusa/Parts- new"},
        {"..\\..\\Secrets", "Secrets"},
        {"../.././/..", "Unsorted"},
        {"/etc/passwd", "etc/passwd"},
        {".brimwell/db", "brimwell/db"},
        {"a\tb?c", "a-b-c"},
        {"Gears\u2066/\u202Bx\u2029", "Gears-/-x-"},
        // Dots and blanks alone name no folder.
        {"a/. . . ./ . /b", "a/b"},
        {"", "Unsorted"},
        // Each name within what the disk takes, shortened as file names are.
        {"Parts/" + QString(300, 'n') + "/" + QString(3, 'x'), "Parts/" + QString(255, 'n') + "/xxx"},
        {QString(252, 'v') + " " + QString(100, 'w') + ".d", QString(252, 'v') + ".d"},
    };
    for (const auto& [input, expected] : folders) {
        EXPECT_EQ(sanitizedFolderPath(input), expected) << input.toStdString();
    }
    // Only the last part of a path counts, so folders in front of a name are lost. A name made of
    // dots alone, or an empty one, gives the fallback passed in.
    const std::pair<QString, QString> files[] = {
        {"../../evil.stl", "evil.stl"},
        {"..", "fallback.zip"},
        {"dir/", "dir"},
        {"a:b|c.stl", "a-b-c.stl"},
        // A name that would show as another: "gear<RLO>lts.exe<LS>x.stl".
        {"gear\u202Elts.exe\u2028x.stl", "gear-lts.exe-x.stl"},
        {"a\u200Fb\u2067c\u200Bd.stl", "a-b-c-d.stl"},
        {"Caf\u00E9 \u6A21\u578B.stl", "Caf\u00E9 \u6A21\u578B.stl"},
        {" .hidden.stl ", "hidden.stl"},
        {"", "fallback.zip"},
    };
    for (const auto& [input, expected] : files) {
        EXPECT_EQ(folderNameFromPath(input, "fallback.zip"), expected) << input.toStdString();
    }
}

TEST(ConnectorNames, AFolderOfMillionsOfLevelsIsRefusedInOnePass)
{
    // Each within what an upload's texts may hold; read on the window's thread.
    const QString levels = QStringLiteral("a/").repeated(4 * 1024 * 1024);
    // Both texts are over eight million characters: 4,194,304 times two and 2,867,200 times three.
    const QString dots = QStringLiteral("../").repeated(2800 * 1024);
    const qint64 start = connectorThreadMilliseconds();
    // Cleaning does not limit the depth, so it has to get through all the levels. The refusal is a
    // separate step on its result.
    const QString deep = sanitizedFolderPath(levels);
    const QString none = sanitizedFolderPath(dots);
    const qint64 spent = connectorThreadMilliseconds() - start;
    EXPECT_EQ(connectorUploadFolderRefusal(deep), QStringLiteral("Upload folder refused: more than 64 folder levels."));
    EXPECT_EQ(none, QStringLiteral("Unsorted"));
    EXPECT_EQ(connectorUploadFolderRefusal(none), std::nullopt);
    // Measured in processor time. Work that grew with the square of the length would take far more
    // than a second.
    EXPECT_LT(spent, 1000);
}

TEST(ConnectorNames, LongNamesAreShortenedKeepingTheirExtension)
{
    const QString e(QChar(0x00E9));                      // 2 bytes in UTF-8
    const QString smile = QString::fromUcs4(U"\U0001F600"); // 4 bytes, a surrogate pair
    struct Case {
        QString name;
        QString expected;
    };
    // The limit is in bytes, and the extension is taken off it first. ".stl" leaves 251 bytes: 251
    // letters of one byte, 125 of two (one byte stays unused) or, with ".3mf", 62 of four.
    // ".tar.gz" is kept as a whole and leaves 248. The 300 letters after "a." are too long for an
    // extension, so that name is simply cut at 255. In the last row the cut falls behind a blank,
    // which is removed too.
    const Case cases[] = {
        {"benchy.stl", "benchy.stl"},
        {QString(296, 'a') + ".stl", QString(251, 'a') + ".stl"},
        {e.repeated(150) + ".stl", e.repeated(125) + ".stl"},
        {smile.repeated(70) + ".3mf", smile.repeated(62) + ".3mf"},
        {QString(300, 'k') + ".tar.gz", QString(248, 'k') + ".tar.gz"},
        {"a." + QString(300, 'b'), "a." + QString(253, 'b')},
        {QString(250, 'a') + " " + QString(100, 'b') + ".stl", QString(250, 'a') + ".stl"},
    };
    for (const Case& c : cases) {
        const QString shortened = shortenedFileName(c.name, 255);
        EXPECT_EQ(shortened, c.expected) << c.name.toStdString();
        EXPECT_LE(shortened.toUtf8().size(), 255);
        // A cut through a surrogate pair would not survive the way to UTF-8 and back, so equality
        // shows that no character was split.
        EXPECT_EQ(QString::fromUtf8(shortened.toUtf8()), shortened) << "valid UTF-8";
    }
}

TEST(ConnectorNames, DestinationFolderRules)
{
    LocalConnectorImportMetadata metadata;
    // The order of precedence, shown step by step: a wish for review wins over all else, then
    // comes the requested folder, then the metadata's folder, then Unsorted.
    EXPECT_EQ(connectorUploadDestinationFolder(metadata, ""), "Unsorted");
    metadata.folder = "From Metadata";
    EXPECT_EQ(connectorUploadDestinationFolder(metadata, ""), "From Metadata");
    EXPECT_EQ(connectorUploadDestinationFolder(metadata, "Requested/Sub"), "Requested/Sub");
    // Blanks, the line break and the letter case around the word do not matter.
    metadata.importDisposition = "  REVIEW\n";
    EXPECT_EQ(connectorUploadDestinationFolder(metadata, "Requested"), "Imports to Review");
    // This value asks for no review by itself, so the flag set next has to be enough alone.
    metadata.importDisposition = "keep";
    metadata.reviewRequired = true;
    EXPECT_EQ(connectorUploadDestinationFolder(metadata, "Requested"), "Imports to Review");
}

TEST(ConnectorNames, FolderCacheListsVisibleSubfoldersInOrder)
{
    const QString root = test::makeDirectory("Root");
    // Making a nested folder also makes the folders above it, so alpha exists although it is not
    // listed here.
    for (const char* folder : {"Beta", "alpha/Gamma", ".hidden/Inner", ".brimwell/thumbs", "alpha/.cache"}) {
        QDir().mkpath(root + "/" + folder);
    }
    // The order ignores case, or Beta would come first. Levels are joined by a backslash. Hidden
    // folders are left out at any depth, together with what lies below them.
    EXPECT_EQ(listLibrarySubfolders(root), (QStringList{"alpha", "alpha\\Gamma", "Beta"}));
    EXPECT_TRUE(listLibrarySubfolders(root + "/missing").isEmpty());
}

TEST(ConnectorImages, LinksAndPictureSniffing)
{
    // Links count as the same when they differ only in case, query or fragment, and the first form
    // is kept without its outer blanks. The three forms of a.png therefore give the one with
    // w=200. Text that is no link stays in the list; it is the download that refuses it.
    EXPECT_EQ(uniqueImageURLs({" https://x.test/a.png?w=200 ", "https://X.test/A.png?w=800", "", "https://x.test/a.png#f",
                               "https://x.test/b.png", "not a url", "NOT A URL"}),
              (QStringList{"https://x.test/a.png?w=200", "https://x.test/b.png", "not a url"}));

    EXPECT_TRUE(isSupportedImageData(pictureBytes("PNG")));
    EXPECT_TRUE(isSupportedImageData(pictureBytes("JPEG")));
    EXPECT_TRUE(isSupportedImageData("BM....."));
    EXPECT_TRUE(isSupportedImageData("GIF89a.."));
    // The length is given because the text holds zero bytes, at which a plain literal would end.
    // The word WEBP takes bytes 8 to 11.
    EXPECT_TRUE(isSupportedImageData(QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16)));
    // One byte short of the twelve that the RIFF and WEBP marks need, so the check must not read
    // past the end.
    EXPECT_FALSE(isWebPImageData(QByteArray("RIFF\0\0\0\0WEB", 11)));
    EXPECT_FALSE(isSupportedImageData("<svg xmlns='http://www.w3.org/2000/svg'/>"));
    EXPECT_FALSE(isSupportedImageData("<html>"));
    EXPECT_FALSE(isSupportedImageData(""));
}

TEST(ConnectorImages, PicturesSentAsTextAreCheckedLikeDownloads)
{
    const QByteArray png = pictureBytes("PNG");
    const QString plain = QString::fromLatin1(png.toBase64());
    QString wrapped;
    // Breaks the text after 76 characters, as mail encoders do. The checked result is expected on
    // one line again.
    for (qsizetype i = 0; i < plain.size(); i += 76) {
        wrapped += plain.mid(i, 76) + "\r\n";
    }
    // The signature alone takes it eight bytes over the limit.
    QByteArray oversized = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(maximumConnectorImageBytes, 'x');
    // An accepted picture comes back as plain base64, without prefix or line breaks. A correct
    // signature is not enough: with 64 filler bytes behind it the picture cannot be decoded and is
    // refused. A prefix that names another type is refused as well, even with a real picture
    // behind it.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {plain, plain},
        {"data:image/png;base64," + plain, plain},
        {wrapped, plain},
        {"not base64 at all!", std::nullopt},
        {QString::fromLatin1(QByteArray("just some text").toBase64()), std::nullopt},
        {QString::fromLatin1((QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'x')).toBase64()), std::nullopt},
        {QString::fromLatin1(QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>").toBase64()), std::nullopt},
        {"data:text/plain," + plain, std::nullopt},
        {QString::fromLatin1(oversized.toBase64()), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        // Only the start of the text is printed, because one case is megabytes long.
        EXPECT_EQ(checkedConnectorImageBase64(text), expected) << text.left(60).toStdString();
    }
}

TEST(ConnectorImages, DownloadsAreCheckedAndLimitedWhileStreaming)
{
    test::FakeImageServer server;
    server.setResponse("/ok.png", {200, "image/png", pictureBytes("PNG")});
    server.setResponse("/page.html", {200, "text/html", "<html>not a picture</html>"});
    server.setResponse("/broken.png", {200, "image/png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'x')});
    server.setResponse("/missing.png", {404, "image/png", pictureBytes("PNG")});
    server.setResponse("/empty.png", {200, "image/png", QByteArray()});
    // What the server has sent when the download stops includes what still sat
    // in buffers between the two programs: both sockets' kernel buffers (the
    // machine's setting; on loopback the kernel's accounting lets a little more
    // through than the figure) and the network stacks' own. The bound allows
    // twice the kernel's figure; the body lies far beyond it.
    const qint64 kernelBuffers = largestSocketBuffer("tcp_rmem") + largestSocketBuffer("tcp_wmem");
    // If neither kernel setting can be read, each counts as 64 MiB. The bound is then the picture
    // limit plus 2 * 128 + 16 = 272 MiB.
    const qint64 bound = maximumConnectorImageBytes + 2 * kernelBuffers + 16LL * 1024 * 1024;
    // At least four times the bound, so a download that read to the end could not pass the check
    // on the bytes sent.
    const qint64 endlessBodyBytes = std::max(1024LL * 1024 * 1024, 4 * bound);
    server.setResponse("/endless.png", {200, "image/png", QByteArray("\x89PNG\r\n\x1a\n", 8), endlessBodyBytes});
    QNetworkAccessManager network;

    const QString picture = test::waitForTask(downloadImageAsBase64(network, server.url("/ok.png"), "https://maker.test/page"));
    EXPECT_EQ(QByteArray::fromBase64(picture.toLatin1()), pictureBytes("PNG"));
    // The third argument goes out as the Referer. The other downloads in this test pass an empty
    // one.
    EXPECT_TRUE(server.requestHeads().last().contains("Referer: https://maker.test/page"));

    struct Case {
        QString link;
        ConnectorImageDownloadError::Kind kind;
    };
    // The first three are answered with status 200 but hold no picture that can be decoded.
    // missing.png does carry a real picture, so it is the 404 that counts there. The last three
    // fail on the link itself; only web links are fetched.
    const Case failures[] = {
        {server.url("/page.html"), ConnectorImageDownloadError::Kind::cannotDecodeContent},
        {server.url("/broken.png"), ConnectorImageDownloadError::Kind::cannotDecodeContent},
        {server.url("/empty.png"), ConnectorImageDownloadError::Kind::cannotDecodeContent},
        {server.url("/missing.png"), ConnectorImageDownloadError::Kind::badServerResponse},
        {"file:///etc/passwd", ConnectorImageDownloadError::Kind::badURL},
        {"ftp://127.0.0.1/a.png", ConnectorImageDownloadError::Kind::badURL},
        {"not a link", ConnectorImageDownloadError::Kind::badURL},
    };
    for (const Case& c : failures) {
        // Caught by hand because the kind has to be compared as well as the type. Reaching the
        // line after the call is a failure of its own.
        try {
            test::waitForTask(downloadImageAsBase64(network, c.link, QString()));
            ADD_FAILURE() << "downloaded " << c.link.toStdString();
        } catch (const ConnectorImageDownloadError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.link.toStdString() << ": " << error.what();
        }
    }

    // A picture without a length that never ends: the download stops at the
    // limit instead of reading everything first.
    EXPECT_THROW(test::waitForTask(downloadImageAsBase64(network, server.url("/endless.png"), QString())),
                 ConnectorImageDownloadError);
    EXPECT_LT(server.bytesSent(), bound);
}

TEST(ConnectorImages, ADownloadThatTricklesEndsAtItsDeadline)
{
    // A byte every 50 ms for 10 s: the time-out between bytes never comes.
    test::FakeImageServer server;
    server.setResponse("/slow.png", {200, "image/png", QByteArray("\x89PNG\r\n\x1a\n", 8), 200, std::chrono::milliseconds(50)});
    QNetworkAccessManager network;
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        // The 500 ms cover the whole download. They come back in the error text as 0.5 seconds.
        test::waitForTask(downloadImageAsBase64(network, server.url("/slow.png"), QString(), std::chrono::milliseconds(500)));
        ADD_FAILURE() << "downloaded";
    } catch (const ConnectorImageDownloadError& error) {
        EXPECT_EQ(error.kind(), ConnectorImageDownloadError::Kind::transport) << error.what();
        EXPECT_EQ(error.description(), "the picture did not arrive within 0.5 seconds");
    }
    // The lower bound leaves room for a timer that fires a little early. The upper one lies well
    // below the ten seconds that the body would take.
    EXPECT_GE(elapsed.elapsed(), 450);
    EXPECT_LT(elapsed.elapsed(), 3000);
}

TEST(ConnectorImages, AQueuedDownloadGetsItsWholeDeadlineOnceItsTransferStarts)
{
    // Transfers to one server run a few at a time; the others wait in a
    // queue. Every answer is a picture that takes about 1.2 s to arrive, and
    // the deadline is 2 s: the download that waits for a free transfer starts
    // about 1.2 s late and must still get its 2 s.
    test::FakeImageServer server;
    server.setResponse("/slow.png", {200, "image/png", pictureBytes("PNG"), 12, std::chrono::milliseconds(100)});
    QNetworkAccessManager network;
    constexpr int downloads = 7; // one more than run at once
    struct Outcome {
        bool done = false;
        std::optional<QString> picture;
        QString error;
    };
    // Has its full size from the start, because the running coroutines hold references to its
    // elements and growth would move them.
    std::vector<Outcome> outcomes(downloads);
    // A coroutine made from a lambda reads its captures through the lambda object, so this
    // variable has to outlive the tasks. The index is passed by value and is copied into the
    // coroutine.
    const auto download = [&network, &server](Outcome& outcome, int index) -> QCoro::Task<void> {
        try {
            // The query gives each download a link of its own, although the server answers them
            // all with the same picture.
            const QString link = server.url("/slow.png?n=%1").arg(index);
            auto downloading = downloadImageAsBase64(network, link, QString(), std::chrono::milliseconds(2000));
            outcome.picture = co_await std::move(downloading);
        } catch (const ConnectorImageDownloadError& error) {
            outcome.error = error.description();
        }
        outcome.done = true;
    };
    std::vector<QCoro::Task<void>> running;
    for (int i = 0; i < downloads; ++i) {
        // QCoro tasks run at the call until their first wait, so all seven downloads are asked for
        // before the event loop continues.
        running.push_back(download(outcomes[static_cast<size_t>(i)], i));
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::all_of(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.done; }); }, 15000));
    for (int i = 0; i < downloads; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(outcomes[static_cast<size_t>(i)].picture.has_value()) << outcomes[static_cast<size_t>(i)].error.toStdString();
    }
    // One request for each link: the one that waited was neither dropped nor sent twice.
    EXPECT_EQ(server.requests().size(), downloads);
}

TEST(ConnectorUpload, AMultipartUploadIsImportedWithItsMetadataAndPictures)
{
    test::FakeImageServer images;
    images.setResponse("/thumb.png", {200, "image/png", pictureBytes("PNG", Qt::green)});
    images.setResponse("/gallery.jpg", {200, "image/jpeg", pictureBytes("JPEG", Qt::blue)});
    images.setResponse("/page.html", {200, "text/html", "<html></html>"});
    ConnectorSession session;
    test::ConsoleCapture console;

    // The blanks around the title and a tag, and the empty tag, have to be gone from the stored
    // model. The two thumb.png links differ only in their query and count as one picture.
    const QJsonObject metadata{
        {"title", "  Planetary Gearbox "},
        {"author", "Ada"},
        {"sourceUrl", "https://makers.test/things/42"},
        {"tags", QJsonArray{" gears ", "", "mechanical"}},
        {"folder", "Mechanisms"},
        {"thumbnailUrl", images.url("/thumb.png?w=200")},
        {"images", QJsonArray{images.url("/thumb.png?w=800"), images.url("/page.html"), images.url("/gallery.jpg")}},
    };
    const HttpAnswer answer = sendRequest(session.port(), multipartUpload("gearbox.stl", test::stlModel("gearbox"), metadata));
    ASSERT_EQ(answer.status, 200) << answer.head.toStdString() << console.lines().join("\n").toStdString();
    EXPECT_TRUE(answer.json.value("ok").toBool());
    EXPECT_EQ(answer.json.value("relativePath").toString(), "Mechanisms/gearbox.stl");
    const QString id = answer.json.value("id").toString();
    EXPECT_FALSE(id.isEmpty());
    // Checked on the disk as well, because the answer only reports a path.
    EXPECT_TRUE(QFileInfo::exists(session.library + "/Mechanisms/gearbox.stl"));

    AppState& state = *session.state;
    // The reload follows the answer; it selects the new model.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.selectedModel() && state.selectedModel()->id == id; }, 20000))
        << "the new model is selected";
    EXPECT_EQ(state.selectedModel()->title, "Planetary Gearbox");
    EXPECT_EQ(state.selectedModel()->author, "Ada");
    EXPECT_EQ(state.selectedModel()->tags, (QStringList{"gears", "mechanical"}));
    EXPECT_FALSE(state.isLoadingLibrary());

    // The thumbnail link once (the same picture twice by query), the page
    // dropped, the gallery picture kept.
    EXPECT_EQ(images.requests().filter("/thumb.png").size(), 1);
    // The library load may leave the stored thumbnail unread, so it is read here before it is
    // compared.
    const ModelItem selected = withThumbnailRead(*state.selectedModel());
    ASSERT_TRUE(selected.thumbnailImageBase64.has_value());
    EXPECT_EQ(QByteArray::fromBase64(selected.thumbnailImageBase64->toLatin1()), pictureBytes("PNG", Qt::green));
    LocalLibraryReader reader;
    reader.libraryRootURL = QUrl::fromLocalFile(session.library);
    const QList<ModelImageItem> gallery = test::waitForTask(reader.loadImages(id));
    QStringList galleryImages;
    for (const ModelImageItem& image : gallery) {
        // The reader can list the thumbnail among the images. It has been checked above and must
        // not count as a gallery picture.
        if (!image.isThumbnail) {
            galleryImages << image.imageBase64;
        }
    }
    // Stored encoded again: the same picture, not the same bytes.
    ASSERT_EQ(galleryImages.size(), 1);
    const QImage galleryPicture = QImage::fromData(QByteArray::fromBase64(galleryImages.first().toLatin1()));
    ASSERT_EQ(galleryPicture.size(), QSize(8, 8));
    // JPEG loses some detail, so the pure blue is checked with a margin of 16 and not for
    // equality.
    EXPECT_LT(galleryPicture.pixelColor(4, 4).red(), 16);
    EXPECT_GT(galleryPicture.pixelColor(4, 4).blue(), 239);
    EXPECT_EQ(console.linesContaining("Brimwell connector image download failed: " + images.url("/page.html")).size(), 1);

    // The upload's temporary folder is gone.
    EXPECT_TRUE(filesBelow(test::testTempFolder() + "/spool").isEmpty()) << filesBelow(test::testTempFolder() + "/spool").join(",").toStdString();
}

TEST(ConnectorUpload, ARawUploadWithHeadersLandsInReviewAndTraversalStaysInside)
{
    ConnectorSession session;
    // The name and the folder both try to climb out of the library. The name is reduced to its
    // last part, and the folder loses its two ".." parts, which leaves Secrets/evil.stl.
    const HttpAnswer answer = sendRequest(session.port(), rawUpload(test::stlModel("evil"), {
        {"X-Brimwell-Filename", "../../evil.stl"},
        {"X-Brimwell-Folder", "..\\..\\Secrets"},
        {"X-Brimwell-Title", "Hook"},
        {"X-Brimwell-ThumbnailBase64", QString::fromLatin1(pictureBytes("PNG").toBase64()).toLatin1()},
    }));
    ASSERT_EQ(answer.status, 200) << answer.head.toStdString();
    EXPECT_EQ(answer.json.value("relativePath").toString(), "Secrets/evil.stl");
    EXPECT_TRUE(QFileInfo::exists(session.library + "/Secrets/evil.stl"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return session.state->selectedModel() && session.state->selectedModel()->id == answer.json.value("id").toString();
    }, 20000));
    EXPECT_EQ(session.state->selectedModel()->title, "Hook");
    EXPECT_TRUE(withThumbnailRead(*session.state->selectedModel()).thumbnailImageBase64.has_value());
    // Nothing was written beside or above the library.
    EXPECT_EQ(filesBelow(QFileInfo(session.library).path()).filter("evil.stl"), (QStringList{"Library/Secrets/evil.stl"}));

    const HttpAnswer review = sendRequest(session.port(), rawUpload(test::stlModel("review"), {
        {"X-Brimwell-Filename", "review.stl"},
        {"X-Brimwell-Folder", "Wanted"},
        {"X-Brimwell-ReviewRequired", "true"},
    }));
    ASSERT_EQ(review.status, 200);
    // The review flag wins over the folder asked for, so Wanted is not used.
    EXPECT_EQ(review.json.value("relativePath").toString(), "Imports to Review/review.stl");
}

TEST(ConnectorUpload, FailuresAreAnsweredAsFailures)
{
    ConnectorSession session;
    AppState& state = *session.state;

    // No file at all: refused before the controller sees it.
    const HttpAnswer empty = sendRequest(session.port(), rawUpload(QByteArray(), {{"X-Brimwell-Filename", "a.stl"}}));
    EXPECT_EQ(empty.status, 400);
    EXPECT_EQ(empty.json.value("error").toString(), "Upload did not contain a file.");

    // The controller's own check, for a handler called directly.
    const QString statusBefore = state.statusText();
    // Calls the handler without the HTTP service, whose own check answered the upload above and
    // would otherwise hide this one.
    const LocalConnectorUploadResult direct = test::waitForTask(state.importConnectorUpload(LocalConnectorUploadRequest{}));
    EXPECT_EQ(direct, (LocalConnectorUploadResult{false, std::nullopt, std::nullopt, QStringLiteral("Upload did not contain a file.")}));
    // A refusal at this point leaves the status line as it was.
    EXPECT_EQ(state.statusText(), statusBefore);
    {
        // The page's name for the file is logged cut, whatever its length.
        test::ConsoleCapture console;
        LocalConnectorUploadRequest named;
        // Has no content either, so the upload is rejected as empty and its name appears only in
        // the log.
        named.fileName = QString(100000, QLatin1Char('n')) + QStringLiteral(".stl");
        test::waitForTask(state.importConnectorUpload(named));
        const QStringList lines = console.linesContaining(QStringLiteral("upload rejected empty file=nnnn"));
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines.first().contains(QStringLiteral(" characters left out)"))) << lines.first().left(200).toStdString();
        EXPECT_LT(lines.first().size(), 1000);
    }

    // A file the helper does not import: ok false with its text, and a reload.
    const HttpAnswer unsupported = sendRequest(session.port(), rawUpload("just text", {{"X-Brimwell-Filename", "notes.txt"}}));
    // The helper's refusal reaches the sender as an HTTP error, with the reason in the JSON body.
    EXPECT_EQ(unsupported.status, 400);
    EXPECT_FALSE(unsupported.json.value("ok").toBool());
    EXPECT_FALSE(unsupported.json.value("error").toString().isEmpty());
    EXPECT_FALSE(state.isLoadingLibrary());

    // The metadata command reports failure: the upload is not a success.
    const QString helper = test::testTempFolder() + "/metadata-refusing-helper";
    // The script answers the metadata command itself and hands all other commands to the real
    // helper, so the import succeeds and only the step after it fails. It leaves with exit code 0,
    // which means the failure has to be read from the JSON.
    test::writeFile(helper, "#!/bin/sh\nif [ \"$2\" = imported-metadata ]; then\n"
                            "  echo '{\"ok\": false, \"error\": \"database is locked\"}'\n  exit 0\nfi\n"
                            "exec '" + test::binaryDir().toUtf8() + "/libexec/brimwell/BrimwellCoreHelper' \"$@\"\n");
    QFile::setPermissions(helper, QFile::permissions(helper) | QFileDevice::ExeOwner);
    // Set after the earlier uploads, which need the real helper.
    state.coreHelper().setBundleHelperPath(helper);
    const HttpAnswer refused = sendRequest(session.port(), rawUpload(test::stlModel("meta"), {
        {"X-Brimwell-Filename", "meta.stl"}, {"X-Brimwell-Title", "Should be written"}}));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json.value("error").toString(), "database is locked");
    // The same text goes to the sender and to the status line.
    EXPECT_EQ(state.statusText(), "database is locked");
}

TEST(ConnectorUpload, TheConnectorStateFollowsTheLibrary)
{
    ConnectorSession session;
    AppState& state = *session.state;
    const std::optional<LocalConnectorState> local = state.localConnectorState();
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(local->libraryRoot, session.library);
    EXPECT_EQ(local->databasePath, session.library + "/.brimwell/brimwell.db");
    // The library's own hidden folder is not offered as a destination, so Printers is the only
    // entry.
    EXPECT_EQ(local->folders, (QStringList{"Printers"}));

    state.settings().setUseRemoteLibrary(true);
    state.settings().setRemoteServerUrl("http://127.0.0.1:9");
    // With a remote library in use there is no local library to import into, so the state is empty
    // and the next upload is answered with 503. The connector itself goes on listening.
    EXPECT_FALSE(state.localConnectorState().has_value());
    const HttpAnswer refused = sendRequest(session.port(), rawUpload(test::stlModel("x"), {{"X-Brimwell-Filename", "x.stl"}}));
    EXPECT_EQ(refused.status, 503);
}

TEST(ConnectorUpload, PicturesSentAlongAreCheckedAndCapped)
{
    ConnectorSession session;
    test::ConsoleCapture console;
    QJsonArray extras;
    QStringList sent;
    // Four pictures more than are taken. Each has its own shade, so its base64 text is unique and
    // the order can be checked later.
    for (int i = 0; i < maximumConnectorImages + 4; ++i) {
        const QString picture = QString::fromLatin1(pictureBytes("PNG", QColor(20 * i, 0, 0)).toBase64());
        extras.append(picture);
        sent.append(picture);
    }
    // Junk as the thumbnail: valid base64 that is no picture, a megabyte of it.
    const QString junk = QString::fromLatin1(QByteArray(1024 * 1024, 'j').toBase64());
    const QJsonObject metadata{{"title", "Pictures"}, {"thumbnailImageBase64", junk}, {"extraImageDataBase64", extras}};
    const HttpAnswer answer = sendRequest(session.port(), multipartUpload("pictures.stl", test::stlModel("pictures"), metadata));
    ASSERT_EQ(answer.status, 200) << answer.head.toStdString();

    LocalLibraryReader reader;
    reader.libraryRootURL = QUrl::fromLocalFile(session.library);
    // Read from the database on the disk, so it does not depend on the controller's reload.
    const std::optional<ModelItem> model = reader.readModel(answer.json.value("relativePath").toString());
    ASSERT_TRUE(model.has_value());
    // The first real picture is the thumbnail; the junk is stored nowhere.
    EXPECT_EQ(model->storedThumbnailImageBase64, sent.first());
    QStringList gallery;
    for (const ModelImageItem& image : test::waitForTask(reader.loadImages(model->id))) {
        EXPECT_NE(image.imageBase64, junk);
        if (!image.isThumbnail) {
            gallery << image.imageBase64;
        }
    }
    // The limit counts all the pictures sent along. The first became the thumbnail, so the gallery
    // holds the rest up to the limit, and the last four are dropped.
    EXPECT_EQ(gallery, sent.mid(1, maximumConnectorImages - 1));
    // Only the junk is logged as refused. The pictures beyond the limit add no such line.
    EXPECT_EQ(console.linesContaining("Brimwell connector image data refused").size(), 1);
}

TEST(ConnectorUpload, ARawUploadCarriesAMegabytePictureInItsHeader)
{
    // Noise does not compress: a PNG of this size is about 770 KB, over 1 MB
    // as base64 text in the header.
    QImage noise(512, 512, QImage::Format_RGB32);
    // A fixed start value gives the same noise in each run. The unsigned arithmetic wraps around,
    // as this kind of generator needs.
    quint32 seed = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            // Uses the upper 24 bits as the colour and sets the alpha byte to opaque.
            noise.setPixel(x, y, 0xff000000u | (seed >> 8));
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "PNG");
    const QByteArray header = png.toBase64();
    // Makes sure that the header really passes one megabyte. With a smaller picture the rest of
    // the test would prove nothing.
    ASSERT_GT(header.size(), 1024 * 1024);

    ConnectorSession session;
    const HttpAnswer answer = sendRequest(session.port(), rawUpload(test::stlModel("noise"), {
        {"X-Brimwell-Filename", "noise.stl"},
        {"X-Brimwell-ThumbnailBase64", header},
    }));
    ASSERT_EQ(answer.status, 200) << answer.head.toStdString();
    LocalLibraryReader reader;
    reader.libraryRootURL = QUrl::fromLocalFile(session.library);
    const std::optional<ModelItem> model = reader.readModel(answer.json.value("relativePath").toString());
    ASSERT_TRUE(model.has_value());
    const QImage stored = QImage::fromData(QByteArray::fromBase64(model->storedThumbnailImageBase64.value_or("").toLatin1()));
    // QImage compares as equal only when the formats match, and the decoded picture may come in
    // another one.
    EXPECT_EQ(stored.convertToFormat(QImage::Format_RGB32), noise) << "stored without loss";
}

TEST(ConnectorUpload, ImageLinksKeepTheirOwnLimitBesidePicturesSentAlong)
{
    test::FakeImageServer images;
    images.setResponse("/one.png", {200, "image/png", pictureBytes("PNG", Qt::yellow)});
    images.setResponse("/two.png", {200, "image/png", pictureBytes("PNG", Qt::magenta)});
    ConnectorSession session;
    QJsonArray extras;
    for (int i = 0; i < maximumConnectorImages; ++i) {
        // The shades differ, so no two of the pictures sent along are the same. With eight of them
        // the last has blue 140.
        extras.append(QString::fromLatin1(pictureBytes("PNG", QColor(0, 0, 20 * i)).toBase64()));
    }
    const QJsonObject metadata{{"title", "Many"}, {"extraImageDataBase64", extras},
        {"images", QJsonArray{images.url("/one.png"), images.url("/two.png")}}};
    // The pictures sent along already reach their limit before the links are looked at.
    const HttpAnswer answer = sendRequest(session.port(), multipartUpload("many.stl", test::stlModel("many"), metadata));
    ASSERT_EQ(answer.status, 200) << answer.head.toStdString();
    // Eight pictures sent along leave the links their own six.
    EXPECT_EQ(images.requests().filter("/one.png").size(), 1);
    EXPECT_EQ(images.requests().filter("/two.png").size(), 1);
    LocalLibraryReader reader;
    reader.libraryRootURL = QUrl::fromLocalFile(session.library);
    QStringList gallery;
    for (const ModelImageItem& image : test::waitForTask(reader.loadImages(answer.json.value("id").toString()))) {
        if (!image.isThumbnail) {
            gallery << image.imageBase64;
        }
    }
    // The first picture is the thumbnail; the gallery holds the other seven
    // and both downloads.
    ASSERT_EQ(gallery.size(), maximumConnectorImages - 1 + 2);
    // The gallery keeps the order: first the pictures sent along, then the downloads in the order
    // of their links. PNG keeps colours exactly, so equality can be asked for.
    EXPECT_EQ(QImage::fromData(QByteArray::fromBase64(gallery.last().toLatin1())).pixelColor(0, 0), QColor(Qt::magenta));
}

TEST(ConnectorUpload, PicturesWithBytesAppendedAreStoredWithoutThem)
{
    test::FakeImageServer images;
    // Added behind a complete picture. Decoders stop at the picture's end, so such data still
    // counts as a picture and has to lose its tail by being encoded again.
    const QByteArray junk(1024 * 1024, 'j');
    images.setResponse("/padded.jpg", {200, "image/jpeg", pictureBytes("JPEG", Qt::blue) + junk});
    ConnectorSession session;
    const QJsonObject metadata{{"title", "Padded"},
        {"thumbnailImageBase64", QString::fromLatin1((pictureBytes("PNG", Qt::green) + junk).toBase64())},
        {"extraImageDataBase64", QJsonArray{QString::fromLatin1((pictureBytes("BMP", Qt::red) + junk).toBase64())}},
        {"images", QJsonArray{images.url("/padded.jpg")}}};
    const HttpAnswer answer = sendRequest(session.port(), multipartUpload("padded.stl", test::stlModel("padded"), metadata));
    ASSERT_EQ(answer.status, 200) << answer.head.toStdString();

    LocalLibraryReader reader;
    reader.libraryRootURL = QUrl::fromLocalFile(session.library);
    const std::optional<ModelItem> model = reader.readModel(answer.json.value("relativePath").toString());
    ASSERT_TRUE(model.has_value());
    // The thumbnail goes first and the gallery follows, which gives the order green, red, blue
    // expected below.
    QStringList stored{model->storedThumbnailImageBase64.value_or(QString())};
    for (const ModelImageItem& image : test::waitForTask(reader.loadImages(model->id))) {
        if (!image.isThumbnail) {
            stored << image.imageBase64;
        }
    }
    ASSERT_EQ(stored.size(), 3);
    const QColor expected[] = {Qt::green, Qt::red, Qt::blue};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QByteArray bytes = QByteArray::fromBase64(stored.at(i).toLatin1());
        // An 8 by 8 picture needs far less than this, while the junk alone is a megabyte.
        EXPECT_LT(bytes.size(), 4096) << "the junk is not kept";
        const QImage image = QImage::fromData(bytes);
        ASSERT_EQ(image.size(), QSize(8, 8));
        const QColor colour = image.pixelColor(4, 4);
        // The tolerance is for the JPEG, whose colours are not exact.
        EXPECT_NEAR(colour.red(), expected[i].red(), 8);
        EXPECT_NEAR(colour.green(), expected[i].green(), 8);
        EXPECT_NEAR(colour.blue(), expected[i].blue(), 8);
    }
}

TEST(ConnectorUpload, AFileNameTooLongForTheDiskIsShortened)
{
    ConnectorSession session;
    const QString name = QString(145, QChar(0x00DC)) + ".stl"; // 294 bytes of UTF-8
    const HttpAnswer answer = sendRequest(session.port(), rawUpload(test::stlModel("long"), {
        {"X-Brimwell-Filename", QUrl::toPercentEncoding(name)}}));
    ASSERT_EQ(answer.status, 200) << answer.head.toStdString() << answer.json.value("error").toString().toStdString();
    // Takes the last part of the path, because the limit of 255 bytes applies to the file name and
    // not to the whole path.
    const QString stored = answer.json.value("relativePath").toString().section('/', -1);
    EXPECT_TRUE(stored.endsWith(".stl"));
    EXPECT_LE(stored.toUtf8().size(), 255);
    // The name loses its end and keeps its beginning. With 255 bytes, ".stl" would leave room for
    // (255 - 4) / 2 = 125 of these letters, so 100 are well within that.
    EXPECT_TRUE(stored.startsWith(QString(100, QChar(0x00DC))));
    EXPECT_TRUE(QFileInfo::exists(session.library + "/" + answer.json.value("relativePath").toString()));
}

TEST(ConnectorUpload, AnUploadWithoutAUsableNameIsNamedByItsContent)
{
    ConnectorSession session;
    LocalLibraryReader reader;
    reader.libraryRootURL = QUrl::fromLocalFile(session.library);
    // The smallest useful binary STL: a header padded to 80 bytes, the triangle count 1 as four
    // bytes with the lowest first, and one triangle of 50 bytes, 134 bytes in all.
    QByteArray binaryStl = QByteArray("binary part").leftJustified(80, '\0');
    binaryStl += QByteArray("\x01\x00\x00\x00", 4) + QByteArray(50, '\x02');
    struct Case {
        const char* what;
        QByteArray name;
        QByteArray content;
        QString suffix;
        QString fileType;
        QString reviewStatus;
    };
    // An empty name and one made of dots are both unusable, so the content decides. A 3MF file is
    // itself a zip archive and is told apart by the model file inside it. Content that nothing
    // recognises is stored as a zip and marked for review, as a plain archive is.
    const Case cases[] = {
        {"ASCII STL", "..", test::stlModel("ascii"), ".stl", "STL", "None"},
        {"binary STL", "", binaryStl, ".stl", "STL", "None"},
        {"3MF", "..", test::fixtureArchiveBytes(test::FixtureFormat::zip, {{"3D/3dmodel.model", "<model/>"}}), ".3mf", "3MF",
         "None"},
        {"zip", "..", test::fixtureArchiveBytes(test::FixtureFormat::zip, {{"part.stl", test::stlModel("zipped")}}), ".zip",
         "ZIP", "NeedsReview"},
        {"nothing known", "..", "plain words", ".zip", "ZIP", "NeedsReview"},
    };
    for (const Case& c : cases) {
        // All cases use one library and can fall into the same second, so a name may already be
        // taken.
        const HttpAnswer answer = sendRequest(session.port(), rawUpload(c.content, {{"X-Brimwell-Filename", c.name}}));
        ASSERT_EQ(answer.status, 200) << c.what << " " << answer.json.value("error").toString().toStdString();
        const QString relativePath = answer.json.value("relativePath").toString();
        // Uploads within one second take the same name, and the library then a free one.
        const QRegularExpression expected("^Unsorted/brimwell-download-\\d{14}( \\(\\d\\))?\\" + c.suffix + "$");
        // The date and time in the name are 14 digits. The backslash just before the suffix in the
        // pattern makes its dot stand for a real dot.
        EXPECT_TRUE(expected.match(relativePath).hasMatch())
            << c.what << " " << relativePath.toStdString();
        const std::optional<ModelItem> model = reader.readModel(relativePath);
        ASSERT_TRUE(model.has_value()) << c.what;
        EXPECT_EQ(model->fileType.toUpper().toStdString(), c.fileType.toStdString()) << c.what;
        EXPECT_EQ(model->archiveReviewStatus.toStdString(), c.reviewStatus.toStdString()) << c.what;
    }
}

TEST(ConnectorUpload, HostileNamesAreCleanedAndFoldersPastTheirBoundsRefused)
{
    ConnectorSession session;
    // levels(3, "d") gives "d0/d1/d2".
    const auto levels = [](int count, const QString& name) {
        QStringList names;
        for (int i = 0; i < count; ++i) {
            names << name + QString::number(i);
        }
        return names.join('/');
    };
    // The model's content comes from the file name, so all the uploads of deep.stl have the same
    // content. The last one counts as new only if the refused ones were never imported.
    const auto upload = [&](const QString& fileName, const QString& folder) {
        return sendRequest(session.port(), rawUpload(test::stlModel(fileName.toUtf8()), {
            {"X-Brimwell-Filename", QUrl::toPercentEncoding(fileName)},
            {"X-Brimwell-Folder", QUrl::toPercentEncoding(folder)}}));
    };

    // Direction and format characters leave the names.
    const HttpAnswer named = upload(QStringLiteral("gear\u202Elts.exe\u2028x.stl"), QStringLiteral("Gears\u2066/Set"));
    ASSERT_EQ(named.status, 200) << named.json.value("error").toString().toStdString();
    EXPECT_EQ(named.json.value("relativePath").toString(), "Gears-/Set/gear-lts.exe-x.stl");
    EXPECT_TRUE(QFileInfo::exists(session.library + "/Gears-/Set/gear-lts.exe-x.stl"));

    struct Case {
        const char* what;
        QString folder;
        const char* error;
    };
    // Two separate bounds. The third path has just 17 levels, and none of its names is over 255
    // bytes, so it is its total length that gets it refused.
    const Case refused[] = {
        {"65 levels", levels(65, "d"), "Upload folder refused: more than 64 folder levels."},
        {"1000 levels", levels(1000, "d"), "Upload folder refused: more than 64 folder levels."},
        // 17 names of 240 bytes and 16 separators are 4096 bytes; one more.
        {"4097 bytes", QStringList(17, QString(240, 'd')).join('/') + "x", "Upload folder refused: more than 4096 bytes."},
    };
    for (const Case& c : refused) {
        const HttpAnswer answer = upload(QStringLiteral("deep.stl"), c.folder);
        EXPECT_EQ(answer.status, 400) << c.what;
        EXPECT_FALSE(answer.json.value("ok").toBool()) << c.what;
        EXPECT_EQ(answer.json.value("error").toString(), c.error) << c.what;
    }
    EXPECT_EQ(filesBelow(session.library).filter("deep.stl"), QStringList()) << "nothing of them was made";
    // The first folder of the paths that are too deep. The check comes before any folder is made.
    EXPECT_FALSE(QFileInfo::exists(session.library + "/d0"));
    EXPECT_TRUE(filesBelow(test::testTempFolder() + "/spool").isEmpty());

    // At the bound the upload goes on.
    const QString deepest = levels(64, "d");
    // 64 levels, d0 to d63, are still accepted; 65 are not.
    const HttpAnswer atBound = upload(QStringLiteral("deep.stl"), deepest);
    ASSERT_EQ(atBound.status, 200) << atBound.json.value("error").toString().toStdString();
    EXPECT_EQ(atBound.json.value("relativePath").toString(), deepest + "/deep.stl");
}

TEST(ConnectorUpload, APictureLinkThatTricklesHoldsTheUploadOnlyUntilItsDeadline)
{
    test::FakeImageServer images;
    // A byte every 50 ms for 15 s: never idle, never done.
    images.setResponse("/slow.png", {200, "image/png", QByteArray("\x89PNG\r\n\x1a\n", 8), 300, std::chrono::milliseconds(50)});
    images.setResponse("/ok.png", {200, "image/png", pictureBytes("PNG", Qt::green)});
    ConnectorSession session;
    AppState& state = *session.state;
    // Applies to the whole of one download. The bytes keep coming, so a time-out on silence would
    // not end it.
    state.connectorImageDownloadDeadline = std::chrono::milliseconds(1000);
    test::ConsoleCapture console;
    QStringList statusTexts;
    // Collects each text as it is set, because the one about importing may be replaced before the
    // test looks.
    QObject::connect(&state, &AppState::statusTextChanged, [&] { statusTexts << state.statusText(); });

    QElapsedTimer elapsed;
    elapsed.start();
    const QJsonObject metadata{{"title", "Slow"}, {"thumbnailUrl", images.url("/slow.png")},
                               {"images", QJsonArray{images.url("/ok.png")}}};
    const HttpAnswer answer = sendRequest(session.port(), multipartUpload("slow.stl", test::stlModel("slow"), metadata));
    ASSERT_EQ(answer.status, 200) << answer.head.toStdString();
    // The picture would take 15 seconds, so an answer within eight shows that the upload did not
    // wait for its end.
    EXPECT_LT(elapsed.elapsed(), 8000);
    EXPECT_EQ(console.linesContaining("Brimwell connector image download failed: " + images.url("/slow.png")).size(), 1);
    // Nothing of the upload is left, and the status line has moved on.
    EXPECT_TRUE(filesBelow(test::testTempFolder() + "/spool").isEmpty());
    EXPECT_TRUE(statusTexts.contains("Importing browser download"));
    // The text changes only after the answer, so it is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.statusText() != "Importing browser download"; }, 5000));
    EXPECT_FALSE(state.isLoadingLibrary());
    // The link after the slow one still gave the model its picture.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return state.selectedModel() && state.selectedModel()->id == answer.json.value("id").toString();
    }, 20000));
    const ModelItem selected = withThumbnailRead(*state.selectedModel());
    ASSERT_TRUE(selected.thumbnailImageBase64.has_value());
    EXPECT_EQ(QByteArray::fromBase64(selected.thumbnailImageBase64->toLatin1()), pictureBytes("PNG", Qt::green));
}

TEST(ConnectorUpload, AnUploadAlreadyInTheLibraryNamesTheCopyThere)
{
    ConnectorSession session;
    AppState& state = *session.state;
    LocalLibraryReader reader;
    reader.libraryRootURL = QUrl::fromLocalFile(session.library);
    // Read before the upload, so that the id, title and author can be compared with what is there
    // afterwards.
    const std::optional<ModelItem> existing = reader.readModel("Printers/Existing.stl");
    ASSERT_TRUE(existing.has_value());
    test::FakeImageServer images;
    images.setResponse("/thumb.png", {200, "image/png", pictureBytes("PNG", Qt::green)});

    // The same content under another name, with the page's own metadata.
    const QJsonObject metadata{{"title", "Page Title"}, {"author", "Page Author"}, {"folder", "Elsewhere"},
                               {"thumbnailUrl", images.url("/thumb.png")}};
    // The content is exactly that of Printers/Existing.stl from the session's library. Only the
    // name and the metadata are new.
    const HttpAnswer answer = sendRequest(session.port(), multipartUpload("copy.stl", test::stlModel("existing"), metadata));
    ASSERT_EQ(answer.status, 200) << answer.head.toStdString();
    // This counts as a success: the sender gets the id and the path of the copy that is already
    // there, and no error.
    EXPECT_EQ(answer.json, (QJsonObject{{"ok", true}, {"id", existing->id}, {"relativePath", "Printers/Existing.stl"},
                                        {"error", ""}}));
    EXPECT_FALSE(QFileInfo::exists(session.library + "/Elsewhere/copy.stl"));

    // The status line says where it is once the library has reloaded, with
    // that model selected as it was.
    EXPECT_TRUE(QTest::qWaitFor([&] { return state.statusText() == "Already in the library as Printers/Existing.stl"; },
                                20000))
        << state.statusText().toStdString();
    ASSERT_TRUE(state.selectedModel().has_value());
    EXPECT_EQ(state.selectedModel()->id, existing->id);
    EXPECT_FALSE(state.isLoadingLibrary());
    const std::optional<ModelItem> after = reader.readModel("Printers/Existing.stl");
    ASSERT_TRUE(after.has_value());
    // The page's title and author must not overwrite those of the model that was there first.
    EXPECT_EQ(after->title, existing->title);
    EXPECT_EQ(after->author, existing->author);
    // The thumbnail link is not even fetched, since the existing model would not take it.
    EXPECT_TRUE(images.requests().isEmpty()) << "its pictures stay its own";
    EXPECT_TRUE(filesBelow(test::testTempFolder() + "/spool").isEmpty());
}

TEST(ConnectorUpload, TheAnswerDoesNotWaitForTheReload)
{
    ConnectorSession session;
    AppState& state = *session.state;
    // Reloads are held until the test lets them go.
    bool releaseReloads = false;
    int reloadsStarted = 0;
    // Stands in for the reader behind each library reload. It counts the call, then holds it until
    // the flag is set, and only then reads the real library.
    state.setSnapshotReader([&state, &releaseReloads, &reloadsStarted]() -> QCoro::Task<MergedLibrarySnapshot> {
        ++reloadsStarted;
        while (!releaseReloads) {
            const std::chrono::milliseconds pause(20);
            auto pausing = QCoro::sleepFor(pause);
            // Sleeping as a coroutine leaves the event loop free, so the connector can go on and
            // answer during the hold.
            co_await std::move(pausing);
        }
        auto reading = state.readLibrarySnapshot();
        co_return co_await std::move(reading);
    });
    const HttpAnswer answer = sendRequest(session.port(), rawUpload(test::stlModel("quick"), {
        {"X-Brimwell-Filename", "quick.stl"}, {"X-Brimwell-Title", "Quick"}}));
    ASSERT_EQ(answer.status, 200) << answer.head.toStdString();
    EXPECT_GE(reloadsStarted, 1) << "the reload has started and is still held";
    const QString id = answer.json.value("id").toString();
    // The selection comes with the reload, so it cannot have changed yet.
    EXPECT_FALSE(state.selectedModel() && state.selectedModel()->id == id);

    releaseReloads = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.selectedModel() && state.selectedModel()->id == id; }, 20000));
    EXPECT_EQ(state.selectedModel()->title, "Quick");
}

TEST(ConnectorUpload, UploadFoldersLeftBehindAreClearedAtStartButNotThoseInUse)
{
    // The same spool folder that ConnectorSession sets, so its start finds the folders made here.
    const QString uploads = test::testTempFolder() + "/spool/BrimwellConnectorUploads";
    // Left by a killed application: a lock that nobody holds.
    const QString killed = uploads + "/1B4E28BA-2FA1-11D2-883F-0016D3CCA427";
    test::writeFile(killed + "/.lock", "");
    test::writeFile(killed + "/part.stl", test::stlModel("killed"));
    // Another running instance's upload: its lock is held.
    const QString busy = uploads + "/2B4E28BA-2FA1-11D2-883F-0016D3CCA427";
    test::writeFile(busy + "/.lock", "");
    test::writeFile(busy + "/big.stl", test::stlModel("busy"));
    // The lock belongs to this open file and not to the process. The controller's own attempt
    // therefore fails although it runs in the same process, just as it would for another instance.
    const int lock = ::open(QFile::encodeName(busy + "/.lock").constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    // Just made, its lock not taken yet.
    const QString fresh = uploads + "/3B4E28BA-2FA1-11D2-883F-0016D3CCA427";
    // Has no lock file, so only its recent time tells it from the old folder below.
    test::writeFile(fresh + "/part.stl", test::stlModel("fresh"));
    // Without a lock and a day old.
    const QString old = uploads + "/4B4E28BA-2FA1-11D2-883F-0016D3CCA427";
    test::writeFile(old + "/part.stl", test::stlModel("old"));
    const struct timeval dayAgo[2] = {{::time(nullptr) - 86400, 0}, {::time(nullptr) - 86400, 0}};
    // Done after the file is written, because adding a file sets the folder's time to now again.
    ASSERT_EQ(::utimes(QFile::encodeName(old).constData(), dayAgo), 0);

    ConnectorSession session;
    // Waiting until both are gone shows that the clearing has run. Only then does it mean
    // something that the other two are still there.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(killed) && !QFileInfo::exists(old); }, 10000));
    EXPECT_TRUE(QFileInfo::exists(busy + "/big.stl"));
    EXPECT_TRUE(QFileInfo::exists(fresh + "/part.stl"));
    ::close(lock);
}

TEST(ConnectorUpload, PageMetadataSurvivesAKillBetweenImportAndMetadata)
{
    QString library;
    {
        ConnectorSession first;
        library = first.library;
        // Makes the upload stop once the file is in the library, before its metadata is written,
        // which leaves the spool as a kill at that moment would.
        first.state->abandonConnectorUploadsAfterImportForTesting = true;
        const QJsonObject metadata{{"title", "Kept Title"},
                                   {"author", "Kept Author"},
                                   {"tags", QJsonArray{"kept"}},
                                   {"thumbnailImageBase64", QString::fromLatin1(pictureBytes("PNG", Qt::cyan).toBase64())}};
        const HttpAnswer answer = sendRequest(first.port(), multipartUpload("kept.stl", test::stlModel("kept"), metadata));
        EXPECT_EQ(answer.status, 400) << "the application went away before answering";
        ASSERT_TRUE(QFileInfo::exists(library + "/Unsorted/kept.stl"));
    }
    LocalLibraryReader reader;
    reader.libraryRootURL = QUrl::fromLocalFile(library);
    ASSERT_TRUE(reader.readModel("Unsorted/kept.stl").has_value());
    // The import alone does not give the model the page's title, so finding it later proves the
    // second start's work.
    EXPECT_NE(reader.readModel("Unsorted/kept.stl")->title, "Kept Title");

    // The next start applies what the upload still owed.
    auto state = std::make_unique<AppState>();
    state->localConnectorOptions.port = 0;
    // Has to be the folder the first controller used, because what the upload still owes is kept
    // there.
    state->localConnectorOptions.spoolFolder = test::testTempFolder() + "/spool";
    test::waitForTask(state->startLibrarySession());
    expectKeptPageMetadata(reader);
    // Once the metadata is applied, the record of the upload has to go as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return filesBelow(test::testTempFolder() + "/spool").isEmpty(); }, 10000));
}

TEST(ConnectorUpload, PageMetadataSurvivesAKillWhileTheHelperImports)
{
    // The states a kill can leave behind. They differ in whether the file is in the library,
    // whether the database has a row for it, and whether the content was there before. The next
    // start has to tell them apart.
    enum class Left { importedButUnrecorded, neverImported, placedWithoutItsRow, alreadyInTheLibrary };
    const struct {
        const char* name;
        Left left;
    } cases[] = {
        {"the helper's import ran to its end; its path was not recorded", Left::importedButUnrecorded},
        {"killed before the helper started", Left::neverImported},
        {"the helper placed the file but wrote no row", Left::placedWithoutItsRow},
        {"the same content was in the library before the upload", Left::alreadyInTheLibrary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a library of its own.
        QDir(test::testTempFolder() + "/Library").removeRecursively();
        // The last case sends the content of the library's own first file, so its import must end
        // at that older model.
        const QByteArray content = c.left == Left::alreadyInTheLibrary ? test::stlModel("existing") : test::stlModel("kept");
        QString library;
        {
            ConnectorSession first;
            library = first.library;
            if (c.left == Left::importedButUnrecorded) {
                // Here the helper finishes and the kill comes just before its result is noted. The
                // other cases stop before the helper runs.
                first.state->abandonConnectorUploadsBeforeRecordingImportForTesting = true;
            } else {
                first.state->abandonConnectorUploadsBeforeImportForTesting = true;
            }
            const QJsonObject metadata{{"title", "Kept Title"},
                                       {"author", "Kept Author"},
                                       {"tags", QJsonArray{"kept"}},
                                       {"thumbnailImageBase64", QString::fromLatin1(pictureBytes("PNG", Qt::cyan).toBase64())}};
            const HttpAnswer answer = sendRequest(first.port(), multipartUpload("kept.stl", content, metadata));
            EXPECT_EQ(answer.status, 400) << "the application went away before answering";
        }
        if (c.left == Left::placedWithoutItsRow) {
            // Puts the file in place by hand, as a helper would have left it if it was killed
            // between placing the file and writing the row.
            test::writeFile(library + "/Unsorted/kept.stl", content);
        }
        LocalLibraryReader reader;
        reader.libraryRootURL = QUrl::fromLocalFile(library);
        const std::optional<ModelItem> before = reader.readModel("Unsorted/kept.stl");
        // Only a finished import has left a row. In the case where the file alone was placed, the
        // reader must not find a model yet.
        EXPECT_EQ(before.has_value(), c.left == Left::importedButUnrecorded);
        EXPECT_FALSE(before && before->title == "Kept Title");

        auto state = std::make_unique<AppState>();
        state->localConnectorOptions.port = 0;
        state->localConnectorOptions.spoolFolder = test::testTempFolder() + "/spool";
        test::waitForTask(state->startLibrarySession());
        state->localConnectorService();
        // An empty spool marks the end of the recovery, which in some cases has to run the whole
        // import first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return filesBelow(test::testTempFolder() + "/spool").isEmpty(); }, 20000))
            << filesBelow(test::testTempFolder() + "/spool").join(",").toStdString();

        if (c.left == Left::alreadyInTheLibrary) {
            // No model of its own: the older model keeps its own metadata.
            EXPECT_FALSE(QFileInfo::exists(library + "/Unsorted/kept.stl"));
            const std::optional<ModelItem> existing = reader.readModel("Printers/Existing.stl");
            ASSERT_TRUE(existing.has_value());
            // The recovered upload ends at this model, but its page data belongs to another
            // download and must not be written here.
            EXPECT_NE(existing->title, "Kept Title");
            EXPECT_NE(existing->author, "Kept Author");
            // The checks below are about kept.stl, which does not exist in this case.
            continue;
        }
        // One copy in the library, carrying the page's metadata and picture.
        EXPECT_EQ(filesBelow(library + "/Unsorted"), QStringList{"kept.stl"});
        expectKeptPageMetadata(reader);
    }
}
