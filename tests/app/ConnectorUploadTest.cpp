// The browser connector's controller side: name rules, picture links, and
// uploads end to end through a real TCP connection to the connector, imported
// by the real Core helper, with pictures from a loopback server.

#include "app/AppState.h"
#include "app/ConnectorImageDownload.h"
#include "app/ConnectorUploadNames.h"
#include "app/SessionFixtures.h"
#include "services/library/AppSettings.h"
#include "services/library/LocalLibraryReader.h"
#include "services/local/LocalConnectorImportMetadata.h"
#include "services/local/LocalConnectorService.h"
#include "support/ConsoleCapture.h"
#include "support/FakeImageServer.h"
#include "support/RawHttpClient.h"
#include "support/TaskWait.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

using namespace brimwell;

namespace {

// The largest buffer the kernel may give one TCP socket for `setting`
// ("tcp_rmem" or "tcp_wmem"), or 64 MiB when it cannot be read.
qint64 largestSocketBuffer(const char* setting)
{
    // The file holds three numbers, the smallest, default and largest size, parted by tabs that
    // simplified() turns into single spaces. From "4096 131072 6291456" the result is 6291456.
    // Where the file is missing or has another shape, ok stays false and the fallback is used.
    QFile file(QStringLiteral("/proc/sys/net/ipv4/") + QLatin1String(setting));
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> values = file.readAll().simplified().split(' ');
        bool ok = false;
        const qint64 largest = values.size() == 3 ? values[2].toLongLong(&ok) : 0;
        if (ok) {
            return largest;
        }
    }
    return 64LL * 1024 * 1024;
}

// Encodes an 8 by 8 picture of one colour. The tests call it again to get the expected bytes, so
// equal arguments must give equal bytes; different colours keep two pictures apart.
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

// The parts of an answer the tests look at. Status stays 0 when the status line has no number, and
// json is empty when the body is not a JSON object.
struct HttpAnswer {
    int status = 0;
    QByteArray head;
    QJsonObject json;
};

// Sends one request over a real connection and reads the answer to the end.
HttpAnswer sendRequest(quint16 port, const QByteArray& request)
{
    test::RawHttpClientOptions options;
    // Generous, because an upload is answered only after the helper has imported the file.
    options.timeout = std::chrono::seconds(60);
    const test::RawHttpExchange exchange = test::rawHttpExchangeServing(port, {request}, options);
    const test::ParsedHttpResponse parsed = test::parseHttpResponse(exchange.response);
    HttpAnswer answer;
    answer.head = (parsed.statusLine + QLatin1Char('\n') + parsed.headerLines.join(QLatin1Char('\n'))).toUtf8();
    // The second word of the status line: "HTTP/1.1 200 OK" gives 200.
    answer.status = parsed.statusLine.section(QLatin1Char(' '), 1, 1).toInt();
    answer.json = QJsonDocument::fromJson(parsed.body).object();
    return answer;
}

// Builds a complete upload request with two parts, the file and its metadata as JSON. File name
// and contents go in unescaped, so the name must hold no quote or line break and the file must not
// contain the boundary.
QByteArray multipartUpload(const QByteArray& fileName, const QByteArray& file, const QJsonObject& metadata)
{
    const QByteArray boundary = "----brimwell-test-boundary";
    QByteArray body;
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName +
            "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + file + "\r\n";
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"metadata\"\r\nContent-Type: application/json\r\n\r\n" +
            QJsonDocument(metadata).toJson(QJsonDocument::Compact) + "\r\n";
    // Each delimiter is the boundary with two dashes before it, and the last has two more after
    // it. The header below names the boundary without them.
    body += "--" + boundary + "--\r\n";
    // The body is put together first because Content-Length needs its final size.
    return "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" + boundary +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Builds an upload whose body is the file itself, with name, folder and other metadata in headers.
// Values are written as given and must not contain line breaks. An empty file yields
// "Content-Length: 0", which the failure test relies on.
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

    explicit ConnectorSession(const QJsonObject& extraSettings = {})
    {
        library = test::makeDirectory("Library");
        // Gives the library a model and a Printers folder before the first scan; a later test
        // expects exactly that folder in the connector's list.
        test::writeFile(library + "/Printers/Existing.stl", test::stlModel("existing"));
        QJsonObject settings{{"libraryFolderPath", library}, {"scanOnStartup", true}};
        // Inserting replaces a value of the same key, so a test can override the two defaults as
        // well as add to them.
        for (auto it = extraSettings.begin(); it != extraSettings.end(); ++it) {
            settings.insert(it.key(), it.value());
        }
        test::writeSessionSettings(settings);
        state = std::make_unique<AppState>();
        // Port 0 lets the system pick a free one, so tests do not collide. The options have to be
        // set before the session starts the connector.
        state->localConnectorOptions.port = 0;
        state->localConnectorOptions.spoolFolder = test::testTempFolder() + "/spool";
        // Once this returns the connector is listening and port() gives the number really in use.
        test::waitForTask(state->startLibrarySession());
    }
    quint16 port() { return state->localConnectorService().serverPort(); }
};

// Every file below `folder`, relative to it.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Cuts off the folder and the slash after it: below "/tmp/a", "/tmp/a/b/c.stl" becomes
        // "b/c.stl". The folder must therefore be given without a trailing slash. Empty folders
        // leave no trace in the list.
        files << it.next().mid(folder.size() + 1);
    }
    // The iterator promises no order, and callers compare whole lists.
    files.sort();
    return files;
}

} // namespace

TEST(ConnectorNames, FolderAndFileNamesStayInsideTheLibrary)
{
    // Both slashes separate parts, "." and ".." are dropped, leading dots go and unsuitable
    // characters become "-". A ".." is not resolved: in the first case "Prusa" stays although ".."
    // follows it. When no part is left the folder is "Unsorted".
    const std::pair<QString, QString> folders[] = {
        {" Printers\\Prusa/../Parts: new ", "Printers/Prusa/Parts- new"},
        {"..\\..\\Secrets", "Secrets"},
        {"../.././/..", "Unsorted"},
        {"/etc/passwd", "etc/passwd"},
        {".brimwell/db", "brimwell/db"},
        {"a\tb?c", "a-b-c"},
        {"", "Unsorted"},
    };
    for (const auto& [input, expected] : folders) {
        EXPECT_EQ(sanitizedFolderPath(input), expected) << input.toStdString();
    }
    // Only the last usable part of a path becomes the file name, so "../../evil.stl" gives
    // "evil.stl" and "dir/" gives "dir". Where nothing usable remains, as with "..", the caller's
    // fallback is taken.
    const std::pair<QString, QString> files[] = {
        {"../../evil.stl", "evil.stl"},
        {"..", "fallback.zip"},
        {"dir/", "dir"},
        {"a:b|c.stl", "a-b-c.stl"},
        {" .hidden.stl ", "hidden.stl"},
        {"", "fallback.zip"},
    };
    for (const auto& [input, expected] : files) {
        EXPECT_EQ(folderNameFromPath(input, "fallback.zip"), expected) << input.toStdString();
    }
}

TEST(ConnectorNames, DestinationFolderRules)
{
    // The cases climb in rank: no wish at all gives "Unsorted", a folder in the metadata beats
    // that, a requested folder beats the metadata, and review beats everything.
    LocalConnectorImportMetadata metadata;
    EXPECT_EQ(connectorUploadDestinationFolder(metadata, ""), "Unsorted");
    metadata.folder = "From Metadata";
    EXPECT_EQ(connectorUploadDestinationFolder(metadata, ""), "From Metadata");
    EXPECT_EQ(connectorUploadDestinationFolder(metadata, "Requested/Sub"), "Requested/Sub");
    // The disposition is compared without regard to case or surrounding white space.
    metadata.importDisposition = "  REVIEW\n";
    EXPECT_EQ(connectorUploadDestinationFolder(metadata, "Requested"), "Imports to Review");
    // "keep" does not ask for review, so here the flag alone must be enough.
    metadata.importDisposition = "keep";
    metadata.reviewRequired = true;
    EXPECT_EQ(connectorUploadDestinationFolder(metadata, "Requested"), "Imports to Review");
}

TEST(ConnectorNames, FolderCacheListsVisibleSubfoldersInOrder)
{
    const QString root = test::makeDirectory("Root");
    // ".hidden/Inner" has a visible name under a hidden parent and must be left out with it;
    // "alpha/.cache" is the reverse case.
    for (const char* folder : {"Beta", "alpha/Gamma", ".hidden/Inner", ".brimwell/thumbs", "alpha/.cache"}) {
        QDir().mkpath(root + "/" + folder);
    }
    // Paths are joined with a backslash here, and the order ignores case: by character code "Beta"
    // would come before "alpha".
    EXPECT_EQ(listLibrarySubfolders(root), (QStringList{"alpha", "alpha\\Gamma", "Beta"}));
    EXPECT_TRUE(listLibrarySubfolders(root + "/missing").isEmpty());
}

TEST(ConnectorImages, LinksAndPictureSniffing)
{
    // Links are the same when they differ only in case, query or fragment. The first spelling is
    // kept, trimmed but with its query, and empty entries are dropped, so seven entries become
    // three. Text that is not a link is kept at this stage; the download refuses it later.
    EXPECT_EQ(uniqueImageURLs({" https://x.test/a.png?w=200 ", "https://X.test/A.png?w=800", "", "https://x.test/a.png#f",
                               "https://x.test/b.png", "not a url", "NOT A URL"}),
              (QStringList{"https://x.test/a.png?w=200", "https://x.test/b.png", "not a url"}));

    EXPECT_TRUE(isSupportedImageData(pictureBytes("PNG")));
    EXPECT_TRUE(isSupportedImageData(pictureBytes("JPEG")));
    // This is no complete bitmap, yet it passes: the function looks at the opening bytes and does
    // not decode.
    EXPECT_TRUE(isSupportedImageData("BM....."));
    EXPECT_TRUE(isSupportedImageData("GIF89a.."));
    // The length is given because the literal contains zero bytes, at which a plain string would
    // end.
    EXPECT_TRUE(isSupportedImageData(QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16)));
    // Eleven bytes, one short of the twelve that hold both tags; data cut off here must be turned
    // down without reading past its end.
    EXPECT_FALSE(isWebPImageData(QByteArray("RIFF\0\0\0\0WEB", 11)));
    EXPECT_FALSE(isSupportedImageData("<svg xmlns='http://www.w3.org/2000/svg'/>"));
    EXPECT_FALSE(isSupportedImageData("<html>"));
    EXPECT_FALSE(isSupportedImageData(""));
}

TEST(ConnectorImages, DownloadsAreCheckedAndLimitedWhileStreaming)
{
    test::FakeImageServer server;
    server.setResponse("/ok.png", {200, "image/png", pictureBytes("PNG")});
    server.setResponse("/page.html", {200, "text/html", "<html>not a picture</html>"});
    // Begins as a PNG but holds no picture, so it is refused only if the download goes beyond the
    // opening bytes.
    server.setResponse("/broken.png", {200, "image/png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'x')});
    // A good picture with a bad status: the status has to decide.
    server.setResponse("/missing.png", {404, "image/png", pictureBytes("PNG")});
    server.setResponse("/empty.png", {200, "image/png", QByteArray()});
    // What the server has sent when the download stops includes what still sat
    // in buffers between the two programs: both sockets' kernel buffers (the
    // machine's setting; on loopback the kernel's accounting lets a little more
    // through than the figure) and the network stacks' own. The bound allows
    // twice the kernel's figure; the body lies far beyond it.
    const qint64 kernelBuffers = largestSocketBuffer("tcp_rmem") + largestSocketBuffer("tcp_wmem");
    // If neither kernel setting can be read, each counts as 64 MiB, and the allowance on top of
    // the picture limit is 2 * 128 + 16 = 272 MiB.
    const qint64 bound = maximumConnectorImageBytes + 2 * kernelBuffers + 16LL * 1024 * 1024;
    // At least four times the bound, so that reading the whole body could never pass the final
    // check, even on a machine with very large socket buffers.
    const qint64 endlessBodyBytes = std::max(1024LL * 1024 * 1024, 4 * bound);
    server.setResponse("/endless.png", {200, "image/png", QByteArray("\x89PNG\r\n\x1a\n", 8), endlessBodyBytes});
    QNetworkAccessManager network;

    const QString picture = test::waitForTask(downloadImageAsBase64(network, server.url("/ok.png"), "https://maker.test/page"));
    EXPECT_EQ(QByteArray::fromBase64(picture.toLatin1()), pictureBytes("PNG"));
    // The page given with the link is sent along as the referring page.
    EXPECT_TRUE(server.requestHeads().last().contains("Referer: https://maker.test/page"));

    struct Case {
        QString link;
        ConnectorImageDownloadError::Kind kind;
    };
    // The kinds keep three causes apart: an answer that is no picture, an answer with a failing
    // status, and a link that is not a usable web address, which includes file and ftp links.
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
        try {
            test::waitForTask(downloadImageAsBase64(network, c.link, QString()));
            // Reached only when nothing was thrown. It marks the test as failed but goes on, so
            // the remaining links are still tried.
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

TEST(ConnectorUpload, AMultipartUploadIsImportedWithItsMetadataAndPictures)
{
    test::FakeImageServer images;
    // Two colours and two formats, so that thumbnail and gallery picture cannot be mistaken for
    // each other below.
    images.setResponse("/thumb.png", {200, "image/png", pictureBytes("PNG", Qt::green)});
    images.setResponse("/gallery.jpg", {200, "image/jpeg", pictureBytes("JPEG", Qt::blue)});
    images.setResponse("/page.html", {200, "text/html", "<html></html>"});
    ConnectorSession session;
    test::ConsoleCapture console;

    // The title has spaces around it and the tags include a padded and an empty one; the checks
    // below expect them trimmed and the empty tag gone.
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
    EXPECT_TRUE(QFileInfo::exists(session.library + "/Mechanisms/gearbox.stl"));

    // No further wait is needed: the answer is sent only after the import has selected the new
    // model and the library has finished loading.
    AppState& state = *session.state;
    ASSERT_TRUE(state.selectedModel().has_value());
    EXPECT_EQ(state.selectedModel()->id, id) << "the new model is selected";
    EXPECT_EQ(state.selectedModel()->title, "Planetary Gearbox");
    EXPECT_EQ(state.selectedModel()->author, "Ada");
    EXPECT_EQ(state.selectedModel()->tags, (QStringList{"gears", "mechanical"}));
    EXPECT_FALSE(state.isLoadingLibrary());

    // The thumbnail link once (the same picture twice by query), the page
    // dropped, the gallery picture kept.
    EXPECT_EQ(images.requests().filter("/thumb.png").size(), 1);
    ASSERT_TRUE(state.selectedModel()->thumbnailImageBase64.has_value());
    EXPECT_EQ(QByteArray::fromBase64(state.selectedModel()->thumbnailImageBase64->toLatin1()), pictureBytes("PNG", Qt::green));
    // A separate reader, given only the library's folder, shows that the picture was stored in the
    // library and is not just held by the controller.
    LocalLibraryReader reader;
    reader.libraryRootURL = QUrl::fromLocalFile(session.library);
    const QList<ModelImageItem> gallery = test::waitForTask(reader.loadImages(id));
    QStringList galleryImages;
    for (const ModelImageItem& image : gallery) {
        // The thumbnail is listed among the images too and has been checked already.
        if (!image.isThumbnail) {
            galleryImages << image.imageBase64;
        }
    }
    EXPECT_EQ(galleryImages, (QStringList{QString::fromLatin1(pictureBytes("JPEG", Qt::blue).toBase64())}));
    // A picture that cannot be fetched is logged once and skipped; the upload still succeeds.
    EXPECT_EQ(console.linesContaining("Brimwell connector image download failed: " + images.url("/page.html")).size(), 1);

    // The upload's temporary folder is gone.
    EXPECT_TRUE(filesBelow(test::testTempFolder() + "/spool").isEmpty()) << filesBelow(test::testTempFolder() + "/spool").join(",").toStdString();
}

TEST(ConnectorUpload, ARawUploadWithHeadersLandsInReviewAndTraversalStaysInside)
{
    ConnectorSession session;
    // Both names try to climb out. The cleaned folder "Secrets" and file name "evil.stl" are
    // joined below the library root. The picture travels as base64, which has no line breaks and
    // so fits in a header.
    const HttpAnswer answer = sendRequest(session.port(), rawUpload(test::stlModel("evil"), {
        {"X-Brimwell-Filename", "../../evil.stl"},
        {"X-Brimwell-Folder", "..\\..\\Secrets"},
        {"X-Brimwell-Title", "Hook"},
        {"X-Brimwell-ThumbnailBase64", QString::fromLatin1(pictureBytes("PNG").toBase64()).toLatin1()},
    }));
    ASSERT_EQ(answer.status, 200) << answer.head.toStdString();
    EXPECT_EQ(answer.json.value("relativePath").toString(), "Secrets/evil.stl");
    EXPECT_TRUE(QFileInfo::exists(session.library + "/Secrets/evil.stl"));
    EXPECT_EQ(session.state->selectedModel()->title, "Hook");
    EXPECT_TRUE(session.state->selectedModel()->thumbnailImageBase64.has_value());
    // Nothing was written beside or above the library.
    EXPECT_EQ(filesBelow(QFileInfo(session.library).path()).filter("evil.stl"), (QStringList{"Library/Secrets/evil.stl"}));

    // The review flag outranks the folder that was asked for.
    const HttpAnswer review = sendRequest(session.port(), rawUpload(test::stlModel("review"), {
        {"X-Brimwell-Filename", "review.stl"},
        {"X-Brimwell-Folder", "Wanted"},
        {"X-Brimwell-ReviewRequired", "true"},
    }));
    ASSERT_EQ(review.status, 200);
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
    // A default request carries no file. Calling the controller directly passes by the connector's
    // own refusal, which has the same text.
    const LocalConnectorUploadResult direct = test::waitForTask(state.importConnectorUpload(LocalConnectorUploadRequest{}));
    EXPECT_EQ(direct, (LocalConnectorUploadResult{false, std::nullopt, std::nullopt, QStringLiteral("Upload did not contain a file.")}));
    // A refusal this early leaves the status text alone, unlike a failed import further down.
    EXPECT_EQ(state.statusText(), statusBefore);

    // A file the helper does not import: ok false with its text, and a reload.
    const HttpAnswer unsupported = sendRequest(session.port(), rawUpload("just text", {{"X-Brimwell-Filename", "notes.txt"}}));
    EXPECT_EQ(unsupported.status, 400);
    EXPECT_FALSE(unsupported.json.value("ok").toBool());
    EXPECT_FALSE(unsupported.json.value("error").toString().isEmpty());
    EXPECT_FALSE(state.isLoadingLibrary());

    // The metadata command reports failure: the upload is not a success.
    const QString helper = test::testTempFolder() + "/metadata-refusing-helper";
    test::writeFile(helper, "#!/bin/sh\nif [ \"$2\" = imported-metadata ]; then\n"
                            "  echo '{\"ok\": false, \"error\": \"database is locked\"}'\n  exit 0\nfi\n"
                            "exec '" + test::binaryDir().toUtf8() + "/libexec/brimwell/BrimwellCoreHelper' \"$@\"\n");
    // A newly written file is not executable, and the helper is started as a program.
    QFile::setPermissions(helper, QFile::permissions(helper) | QFileDevice::ExeOwner);
    // Switched only now, so the uploads above ran with the normal helper.
    state.coreHelper().setBundleHelperPath(helper);
    const HttpAnswer refused = sendRequest(session.port(), rawUpload(test::stlModel("meta"), {
        {"X-Brimwell-Filename", "meta.stl"}, {"X-Brimwell-Title", "Should be written"}}));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json.value("error").toString(), "database is locked");
    // The helper's own text reaches both the browser and the application's status line.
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
    // The database's ".brimwell" folder lies in the library as well but is hidden, so it is not
    // offered as a destination.
    EXPECT_EQ(local->folders, (QStringList{"Printers"}));

    // With a remote library there is no local folder to import into, so the controller reports no
    // state. The connector keeps listening and answers 503, which sets this apart from the 400 of
    // a bad upload.
    state.settings().setUseRemoteLibrary(true);
    state.settings().setRemoteServerUrl("http://127.0.0.1:9");
    EXPECT_FALSE(state.localConnectorState().has_value());
    const HttpAnswer refused = sendRequest(session.port(), rawUpload(test::stlModel("x"), {{"X-Brimwell-Filename", "x.stl"}}));
    EXPECT_EQ(refused.status, 503);
}
