// Loading the library from a remote server: the models arrive through the
// controller's one load path, and a failed load says what to check.

#include "app/LibraryFixtures.h"
#include "app/state/RemoteServerErrorMessage.h"
#include "app/state/AppState.h"
#include "app/state/SessionFixtures.h"
#include "services/library/AppSettings.h"
#include "services/library/LocalLibraryReader.h"
#include "services/remote/RemoteServerError.h"
#include "support/ConsoleCapture.h"
#include "support/FakeLibraryServer.h"
#include "support/PictureBytes.h"
#include "support/TaskWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace brimwell;

namespace {

// An address on loopback where nothing listens.
QString closedAddress()
{
    // Listening on port 0 lets the system pick a free port. The number must be read before
    // close(), because a QTcpServer that is not listening reports port 0.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

} // namespace

TEST(RemoteLibraryLoad, TheServersModelsAreLoadedWithTheTrimmedToken)
{
    test::FakeLibraryServer server; // outlives the controller and its connections
    server.addModel(test::FakeLibraryServer::model("m1", "Cube"));
    server.addModel(test::FakeLibraryServer::model("m2", "Arch"));
    server.setRequiredToken(QStringLiteral("secret"));
    // The settings file has to be written before AppState is built, so that the session starts out
    // remote, as the assertion below requires.
    test::writeSessionSettings({{"useRemoteLibrary", true}, {"remoteServerUrl", server.address()},
                                {"remoteServerToken", "secret"}});

    // The capture begins before the controller exists, so lines logged while it starts are
    // searched for the token too.
    test::ConsoleCapture console;
    AppState state;
    ASSERT_TRUE(state.isRemoteLibraryActive());
    // The server expects the bare word, so the load succeeds only if the spaces and the line break
    // are removed before the token is sent.
    state.settings().setRemoteServerToken(QStringLiteral("  secret \n"));
    test::waitForTask(state.refreshLibrary(true, true));

    EXPECT_EQ(test::sortedTitles(state.models()), (QStringList{"Arch", "Cube"}));
    EXPECT_TRUE(state.statusText().isEmpty()) << state.statusText().toStdString();
    EXPECT_FALSE(state.isLoadingLibrary());
    EXPECT_EQ(console.linesContaining("load snapshot succeeded source=remote").size(), 1) << console.lines().join("\n").toStdString();
    // Searching for the bare word also finds the padded form, so neither spelling may appear in a
    // line.
    EXPECT_TRUE(console.linesContaining("secret").isEmpty()) << "the token is never logged";
    EXPECT_FALSE(server.requests("/api/models").isEmpty());

    // A later refresh says so.
    test::waitForTask(state.refreshLibrary(false, true));
    // The first argument makes the difference: with true the successful load above left the status
    // empty, with false it leaves this text.
    EXPECT_EQ(state.statusText(), "Remote library refreshed");
}

// A server's model id of a megabyte takes a bounded share of the lines of a
// load that prefers it and selects it.
TEST(RemoteLibraryLoad, ALongModelIdIsQuotedCutInTheLinesOfALoad)
{
    test::FakeLibraryServer server;
    // 1 << 20 is 1,048,576 characters, so a single line that quoted the id whole would be over a
    // thousand times the limit checked below.
    const QString longID(1 << 20, QLatin1Char('i'));
    server.addModel(test::FakeLibraryServer::model(longID, "Long"));
    test::writeSessionSettings({{"useRemoteLibrary", true}, {"remoteServerUrl", server.address()}});
    test::ConsoleCapture console;
    AppState state;
    // The second argument is the preferred model. It shows up twice in the log, as preferredModel=
    // when the load starts and as selected= when it succeeds, and both places must cut it.
    test::waitForTask(state.loadLibrarySnapshot(std::nullopt, longID));
    ASSERT_EQ(state.models().size(), 1);
    EXPECT_EQ(console.linesContaining("load snapshot started source=remote preferredModel=iiii").size(), 1);
    EXPECT_EQ(console.linesContaining("load snapshot succeeded source=remote").filter("selected=iiii").size(), 1)
        << console.lines().join("\n").left(2000).toStdString();
    // The shared prefix takes in the started and the succeeded line alike. The failure message is
    // itself shortened, so a failing check does not print the megabyte.
    for (const QString& line : console.linesContaining("load snapshot ")) {
        EXPECT_LT(line.size(), 1000) << line.left(200).toStdString();
    }
}

TEST(RemoteLibraryLoad, AFailedLoadEmptiesTheLibraryAndSaysWhatToCheck)
{
    test::FakeLibraryServer server;
    server.addModel(test::FakeLibraryServer::model("m1", "Cube"));
    test::writeSessionSettings({{"useRemoteLibrary", true}, {"remoteServerUrl", server.address()}});
    AppState state;
    test::waitForTask(state.refreshLibrary(true, true));
    // One model must be present first, or the empty list after the failed load would prove
    // nothing.
    ASSERT_EQ(state.models().size(), 1);

    // The server explains itself: its words are shown as they are.
    server.setRoute(QStringLiteral("/api/models"),
                    test::FakeLibraryServer::error(503, QStringLiteral("The library is being rebuilt.")));
    test::ConsoleCapture console;
    test::waitForTask(state.refreshLibrary(false, true));
    // A failed refresh drops the models of the earlier load instead of leaving them on show.
    EXPECT_TRUE(state.models().isEmpty());
    EXPECT_EQ(state.statusText(), "The library is being rebuilt.");
    // The console was created after the first load, so this counts the failed refresh alone.
    EXPECT_EQ(console.linesContaining("load snapshot failed source=remote").size(), 1);

    // Nothing listens: the user is told to start the server.
    const QString closed = closedAddress();
    // The address is changed on the running session, and the next refresh must pick it up. The
    // expected text names the new address, which shows that it did.
    state.settings().setRemoteServerUrl(closed);
    test::waitForTask(state.refreshLibrary(false, true));
    EXPECT_EQ(state.statusText(),
              "Could not connect to Brimwell Server at " + closed + ". Check that the server is running, then refresh.");
}

TEST(RemoteLibraryLoad, FailureTexts)
{
    using Kind = RemoteTransportError::Kind;
    // Each row throws its error so that the message function sees it as a std::exception and has
    // to tell the types apart itself. The address is trimmed, so " host:8080 " reads "host:8080",
    // and a blank one drops the "at ..." part. The connectionLost and other texts leave the
    // address out. A server's own words stand alone, while an unfamiliar exception's text follows
    // a general sentence.
    const struct {
        std::function<void()> raise;
        const char* address;
        const char* text;
    } cases[] = {
        {[] { throw RemoteTransportError(Kind::timedOut, "t"); }, " host:8080 ",
         "Could not reach Brimwell Server at host:8080. Check that the server is running and reachable, then refresh."},
        {[] { throw RemoteTransportError(Kind::cannotConnect, "c"); }, "  ",
         "Could not connect to the Brimwell Server. Check that the server is running, then refresh."},
        {[] { throw RemoteTransportError(Kind::unreachable, "u"); }, "10.9.8.7:5225",
         "Could not reach Brimwell Server at 10.9.8.7:5225. Check your network connection and server address."},
        {[] { throw RemoteTransportError(Kind::hostNotFound, "h"); }, "nas.local",
         "Could not connect to Brimwell Server at nas.local. Check that the server is running and the address is correct."},
        {[] { throw RemoteTransportError(Kind::connectionLost, "l"); }, "nas.local",
         "Network connection is unavailable. Check your connection, then refresh the Brimwell Server library."},
        {[] { throw RemoteTransportError(Kind::other, "The SSL handshake failed."); }, "nas.local",
         "Could not load the Brimwell Server library. The SSL handshake failed."},
        {[] { throw RemoteServerError::server("Token required."); }, "nas.local", "Token required."},
        {[] { throw std::runtime_error("odd"); }, "nas.local", "Could not load the Brimwell Server library. odd"},
    };
    for (const auto& c : cases) {
        try {
            c.raise();
        } catch (const std::exception& error) {
            EXPECT_EQ(remoteServerErrorMessage(error, QString::fromUtf8(c.address)), QString::fromUtf8(c.text));
        }
    }
}

TEST(RemoteLibraryLoad, SlowThumbnailsFillInAfterTheModelsAreShown)
{
    // Thirty thumbnails that take 2 s each: six at a time they would hold
    // the library for 10 s.
    test::FakeLibraryServer server;
    // A known colour lets the end of the test check the picture itself and not just that some text
    // arrived.
    const QByteArray png = test::pngPicture(8, 6, qRgb(255, 0, 0));
    for (int i = 0; i < 30; ++i) {
        test::FakeLibraryServer::Model model = test::FakeLibraryServer::model(QString::number(i), QStringLiteral("M%1").arg(i));
        model.summary.insert(QStringLiteral("hasThumbnail"), true);
        model.thumbnail = png;
        server.addModel(model);
    }
    // Only the thumbnail route is slowed. Returning nullopt leaves other requests to the server's
    // usual answers, so the model list still comes quickly.
    server.setHandler([png](const test::FakeLibraryServer::Request& request)
                          -> std::optional<test::FakeLibraryServer::Response> {
        if (request.path == QLatin1String("/api/model/thumbnail")) {
            test::FakeLibraryServer::Response response{200, png, "image/png"};
            response.delayMs = 2000;
            return response;
        }
        return std::nullopt;
    });
    test::writeSessionSettings({{"useRemoteLibrary", true}, {"remoteServerUrl", server.address()}});

    AppState state;
    QElapsedTimer timer;
    timer.start();
    test::waitForTask(state.refreshLibrary(true, true));
    // The limit is below the 2000 ms that a single thumbnail takes, so a load that waited for even
    // one of them would fail here.
    EXPECT_LT(timer.elapsed(), 1500) << "the models are shown at once";
    ASSERT_EQ(state.models().size(), 30);

    const auto withThumbnails = [&state] {
        return std::count_if(state.models().cbegin(), state.models().cend(),
                             [](const ModelItem& model) { return model.thumbnailImageBase64.has_value(); });
    };
    // No thumbnail can have arrived yet, so the count starts at zero and the later thirty were
    // filled in after the load had finished.
    EXPECT_EQ(withThumbnails(), 0);
    // The answers are handled on this thread's event loop, so it has to be run for the count to
    // rise. Five rounds of six at 2 s take about 10 s; the 20 s cap, counted from before the load,
    // ends the loop if some never come.
    while (withThumbnails() < 30 && timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(withThumbnails(), 30) << "and their thumbnails fill in as they come";
    const QImage stored = QImage::fromData(QByteArray::fromBase64(state.models().first().thumbnailImageBase64->toLatin1()));
    EXPECT_EQ(stored.pixelColor(1, 1), QColor(Qt::red));
    // The load was given no preferred model, yet one is selected; its picture is checked through
    // the selection as well as through the list.
    ASSERT_TRUE(state.selectedModel().has_value());
    EXPECT_TRUE(state.selectedModel()->thumbnailImageBase64.has_value()) << "the selected model's too";
}

TEST(RemoteLibraryLoad, ALibraryPastTheThumbnailMemoryBudgetKeepsEveryPicture)
{
    // The memory budget admits about ten thumbnails; the other thirty are
    // kept in the thumbnail cache on disk and read from there when shown.
    test::FakeLibraryServer server;
    for (int i = 0; i < 40; ++i) {
        test::FakeLibraryServer::Model model = test::FakeLibraryServer::model(QString::number(i), QStringLiteral("M%1").arg(i));
        model.summary.insert(QStringLiteral("hasThumbnail"), true);
        // The red value runs from 0 to 39 * 6 = 234, which fits in a byte and differs for each
        // model, so a picture stored under the wrong model can be told by its colour.
        model.thumbnail = test::pngPicture(16, 16, qRgb(i * 6, 0, 0));
        server.addModel(model);
    }
    test::writeSessionSettings({{"useRemoteLibrary", true}, {"remoteServerUrl", server.address()}});

    AppState state;
    const qint64 each = test::pngPicture(16, 16, qRgb(0, 0, 0)).toBase64().size();
    // The budget is ten and a half times the base64 size of a sample picture, so ten fit and an
    // eleventh does not. The half leaves slack for small differences in PNG size. It is set before
    // the refresh, so it holds from the first thumbnail.
    state.remoteServerClient().setMaxThumbnailTotalBytes(each * 10 + each / 2);
    test::waitForTask(state.refreshLibrary(true, true));
    ASSERT_EQ(state.models().size(), 40);
    const auto withThumbnails = [&state] {
        // hasThumbnail() is used here instead of thumbnailImageBase64, because a picture that
        // stays on disk has no text in memory and must still count.
        return std::count_if(state.models().cbegin(), state.models().cend(),
                             [](const ModelItem& model) { return model.hasThumbnail(); });
    };
    QElapsedTimer timer;
    timer.start();
    while (withThumbnails() < 40 && timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(withThumbnails(), 40) << "no model loses its picture";
    qsizetype onDisk = 0;
    for (const ModelItem& model : state.models()) {
        std::optional<QString> text = model.thumbnailImageBase64;
        // Text in memory is used when there is some; otherwise the model holds a reference to its
        // cached picture, which is read here. A model with neither fails the assertion below.
        if (!text && model.unreadThumbnail) {
            ++onDisk;
            text = readUnreadThumbnail(*model.unreadThumbnail);
        }
        ASSERT_TRUE(text.has_value()) << model.id.toStdString();
        const QImage stored = QImage::fromData(QByteArray::fromBase64(text->toLatin1()));
        // The id is the loop index as text, so it gives the colour back: model "7" must show red
        // 42.
        EXPECT_EQ(stored.pixelColor(2, 2), QColor(model.id.toInt() * 6, 0, 0)) << model.id.toStdString();
    }
    // About thirty of the forty should be on disk. The lower bound of 25 allows for pictures that
    // compress a little better than the sample.
    EXPECT_GE(onDisk, 25);
}
