/*
 * Drives the option actions of AppState and AppSettings end to end, with servers on loopback and a
 * captured console in place of the outside world. A typical test writes the settings file before
 * it builds the state, calls an action, waits on the action's busy flag with the event loop
 * running, then checks status texts, log lines and what the server received. A fresh AppSettings
 * serves to read back what was really stored. Later steps in a test build on earlier ones, so
 * request counts, log indices and kept PINs depend on the order of calls.
 */
#include "app/state/AppState.h"
#include "platform/AutostartEntry.h"
#include "platform/Workspace.h"
#include "services/library/AppSettings.h"
#include "services/library/ThumbnailImageCache.h"
#include "support/ConsoleCapture.h"
#include "support/FakeLibraryServer.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;

namespace {

// Call it before constructing AppState, so that switches such as diagnosticMode are already in the
// file when the state comes up.
void writeOptionsSettings(const QJsonObject& object)
{
    writeFile(testDataHome() + "/Brimwell/Settings/settings.json", QJsonDocument(object).toJson());
}

QString supportFolder()
{
    return testDataHome() + "/Brimwell";
}

// Stands in for the desktop while it lives. The handler captures this, so the object must stay
// where it was built, and the destructor takes the handler away before the pointer dangles.
// Declare it before the AppState, so that it is destroyed after it.
struct OptionsWorkspace {
    OptionsWorkspace()
    {
        // Reveal requests go to one list and other actions to the other. The path is recorded
        // before the answer is given, so a refused request is listed too.
        Workspace::setHandler([this](Workspace::Action action, const QString& path) {
            (action == Workspace::Action::reveal ? revealed : opened) << path;
            return accepts;
        });
    }
    ~OptionsWorkspace() { Workspace::setHandler(nullptr); }
    QStringList opened;
    QStringList revealed;
    // The answer given to the caller; false plays a desktop that has nothing to take the folder.
    bool accepts = true;
};

} // namespace

// Switching off has to cancel the running work as well as forget it, so the test keeps its own
// tokens to look at after the maps are emptied.
TEST(AppStateOptions, SwitchingTrackingOffStopsEveryRun)
{
    writeOptionsSettings({{"diagnosticMode", true}});
    ConsoleCapture console;
    AppState state;
    ASSERT_TRUE(state.settings().trackSlicerResults());

    // Tracking is on already, so this is no change and must not be logged as one.
    state.setSlicerOutputTracking(true);
    EXPECT_TRUE(console.linesContaining("tracking preference changed").isEmpty());

    const CancellationToken first;
    const CancellationToken second;
    // The map receives copies. The local tokens report the cancel later only because copies of a
    // token share one state.
    state.slicerTrackingTasks.insert("a", first);
    state.slicerTrackingTasks.insert("b", second);
    // Run b gets no session ID: a run without one must be cancelled like the others.
    state.slicerTrackingSessionIDs.insert("a", QUuid::createUuid());
    state.setSlicerOutputTracking(false);
    EXPECT_TRUE(first.isCancelled());
    EXPECT_TRUE(second.isCancelled());
    EXPECT_TRUE(state.slicerTrackingTasks.isEmpty());
    EXPECT_TRUE(state.slicerTrackingSessionIDs.isEmpty());
    EXPECT_EQ(console.linesContaining("tracking preference changed"),
              QStringList{"Brimwell slicer-output: tracking preference changed enabled=false"});
    // Read through a second AppSettings, which shows that the choice was stored and not just held
    // by the state.
    EXPECT_FALSE(AppSettings().trackSlicerResults());
}

TEST(AppStateOptions, FeedbackNeedsAMessageAndAConfiguredService)
{
    LoopbackHttpServer server([](const RecordedHttpRequest&) { return FakeHttpResponse{200, "{}"}; });
    AppState state;

    // A message of nothing but whitespace counts as blank. It is refused before the call returns,
    // so the busy flag can be checked without waiting.
    state.sendAnonymousFeedback(AnonymousFeedbackKind::bug, "Crash", " \n\t ", true);
    EXPECT_EQ(state.anonymousFeedbackStatusText(), "Please describe what happened before sending.");
    EXPECT_FALSE(state.isSendingAnonymousFeedback());

    // No service configured: it says so and nothing leaves the machine.
    state.sendAnonymousFeedback(AnonymousFeedbackKind::bug, "Crash", "It crashed", true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isSendingAnonymousFeedback(); }, 5000));
    EXPECT_TRUE(state.anonymousFeedbackStatusText().contains("not set up"));
    EXPECT_TRUE(server.requests().isEmpty());
}

// The send flag is what guards against a double send: while it is set, a further report is
// dropped, not queued.
TEST(AppStateOptions, FeedbackIsSentOnceAndReportsTheOutcome)
{
    // Captured by reference and read at each request, so changing it later turns the same server
    // from accepting to refusing.
    int status = 200;
    LoopbackHttpServer server([&status](const RecordedHttpRequest&) {
        // The error body is served with status 200 as well; the first report must still count as
        // sent, so success is judged by the status and not by the body.
        return FakeHttpResponse{status, R"({"error":{"message":"Quota exceeded"}})"};
    });
    writeOptionsSettings({{"diagnosticMode", true},
                   {"feedbackServiceUrl", server.baseUrl().toString()},
                   {"feedbackProjectId", "demo"},
                   {"feedbackApiKey", "key-123"}});
    ConsoleCapture console;
    AppState state;

    // The spaces around the message are there to be trimmed: the body checked below holds it
    // without them.
    state.sendAnonymousFeedback(AnonymousFeedbackKind::suggestion, "", "  Dark mode please  ", false);
    EXPECT_TRUE(state.isSendingAnonymousFeedback());
    EXPECT_EQ(state.anonymousFeedbackStatusText(), "Sending anonymous feedback...");
    // Comes while the first report is under way, as no event loop has run since. The single
    // request counted below shows that it was dropped.
    state.sendAnonymousFeedback(AnonymousFeedbackKind::bug, "", "A second report", false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isSendingAnonymousFeedback(); }, 5000));
    EXPECT_EQ(state.anonymousFeedbackStatusText(), "Anonymous feedback sent. Thank you.");
    ASSERT_EQ(server.requests().size(), 1);
    // The kind picks the end of the path; a suggestion goes to suggestions.
    EXPECT_TRUE(server.requests()[0].path.endsWith("/suggestions"));
    const QJsonObject fields = QJsonDocument::fromJson(server.requests()[0].body).object()["fields"].toObject();
    EXPECT_EQ(fields["message"].toObject()["stringValue"], "Dark mode please");
    // The whole list is compared, so a log line from the dropped second report would fail here
    // too.
    EXPECT_EQ(console.linesContaining("anonymous submission"),
              (QStringList{"Brimwell feedback: anonymous submission started kind=suggestion diagnostics=false",
                           "Brimwell feedback: anonymous submission succeeded"}));
    // The key never shows in the log.
    for (const QString& line : console.lines()) {
        EXPECT_FALSE(line.contains("key-123")) << line.toStdString();
    }

    // A refusal now: the status text must join its own prefix with the message found in the
    // reply's error object.
    status = 429;
    state.sendAnonymousFeedback(AnonymousFeedbackKind::bug, "", "Again", false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isSendingAnonymousFeedback(); }, 5000));
    EXPECT_EQ(state.anonymousFeedbackStatusText(), "Feedback could not be sent: Quota exceeded");
    EXPECT_EQ(console.linesContaining("submission failed"),
              QStringList{"Brimwell feedback: anonymous submission failed error=Feedback could not be sent: Quota exceeded"});
}

TEST(AppStateOptions, RevealAndOpenFolders)
{
    OptionsWorkspace workspace;
    AppState state;
    state.revealLibraryFolder();
    EXPECT_EQ(workspace.revealed, QStringList{state.libraryRootPath()});

    // Removed first, so that a folder found afterwards can only have been made by the call that
    // opens it.
    QDir(supportFolder()).removeRecursively();
    state.openAppSupportFolder();
    EXPECT_TRUE(QFileInfo(supportFolder()).isDir());
    ASSERT_EQ(workspace.opened.size(), 1);
    // The path may carry a trailing or doubled slash, so it is cleaned before it is compared.
    EXPECT_EQ(QDir::cleanPath(workspace.opened[0]), supportFolder());
    EXPECT_TRUE(state.statusText().isEmpty()) << "a folder that opened needs no text";

    // A desktop where nothing takes the folder: the status line says so.
    workspace.accepts = false;
    // Each text is checked right after its call, since the next action overwrites the status line.
    // Only the last part of the path is named, not the whole of it.
    state.revealLibraryFolder();
    EXPECT_EQ(state.statusText(), "No file manager can show " + QFileInfo(state.libraryRootPath()).fileName());
    state.openAppSupportFolder();
    EXPECT_EQ(state.statusText(), "No application can open " + QFileInfo(supportFolder()).fileName());
}

TEST(AppStateOptions, ClearingTheImageCache)
{
    writeOptionsSettings({{"diagnosticMode", true}});
    ConsoleCapture console;
    AppState state;
    const QString cache = supportFolder() + "/Cache";
    QStringList operationTexts;
    // Collects the text at every change, which catches the message shown during the clear even
    // though it is gone again when the call returns.
    QObject::connect(&state, &AppState::operationStatusTextChanged, [&] { operationTexts << state.operationStatusText(); });

    // Missing: created. With files: emptied.
    QDir(cache).removeRecursively();
    state.clearImageCache();
    EXPECT_TRUE(QFileInfo(cache).isDir());
    EXPECT_EQ(state.statusText(), "Image cache cleared");
    writeFile(cache + "/remote/model.stl", "solid");
    // The counter is not tied to this state and may already be above zero, so only its growth is
    // checked.
    const quint64 clearsBefore = imageCacheMetricsSnapshot().clears;
    state.clearImageCache();
    EXPECT_TRUE(QDir(cache).isEmpty());
    EXPECT_EQ(imageCacheMetricsSnapshot().clears, clearsBefore + 1);
    // Two clears with two changes each, the message and then its removal, make four entries.
    EXPECT_EQ(operationTexts, (QStringList{"Clearing cached thumbnails and decoded image memory.", "",
                                           "Clearing cached thumbnails and decoded image memory.", ""}));
    EXPECT_EQ(console.linesContaining("image cache cleared").size(), 2);

    // A file where the folder belongs cannot be cleared.
    QDir(cache).removeRecursively();
    writeFile(cache, "not a folder");
    state.clearImageCache();
    EXPECT_EQ(state.statusText(), "Could not clear image cache");
    // Still one more than before: a failed clear does not count. The operation text checked below
    // must be taken away on this path as well.
    EXPECT_EQ(imageCacheMetricsSnapshot().clears, clearsBefore + 1);
    EXPECT_EQ(console.linesContaining("image cache clear failed").size(), 1);
    EXPECT_EQ(state.operationStatusText(), "");
}

namespace {

// Discovery that hears nothing by multicast and probes only the /24 of
// `probeAddress` on `port` (every host of it on loopback). Each test probes a
// /24 no other test listens in: a server of a test running alongside may be
// given the same port, and would answer.
RemoteDiscoveryNetwork loopbackDiscovery(const QString& probeAddress, quint16 port)
{
    RemoteDiscoveryNetwork network;
    // A loopback address is no multicast group, so there is no group traffic to hear.
    network.multicastGroup = QHostAddress(QHostAddress::LocalHost);
    network.multicastPort = 9;
    network.multicastListenPort = 0;
    network.localIPv4Addresses = QStringList{probeAddress};
    network.probePort = port;
    network.probeTimeout = std::chrono::milliseconds(2500);
    return network;
}

// Port 0 makes the system choose a free port. The listener closes when the function returns, so a
// connection to that number is then refused.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// One state goes through the outcomes in turn: blank address, success, success with a path,
// refused PIN, no server. The log is read only after these, by position, so adding or moving a run
// shifts the indices below.
TEST(AppStateOptions, ServerTestReportsEachOutcome)
{
    writeOptionsSettings({{"diagnosticMode", true}});
    ConsoleCapture console;
    FakeLibraryServer server;
    // The client sends the PIN trimmed in its header.
    server.setRequiredToken(QStringLiteral("12 34"));
    AppState state;

    // A blank address starts nothing.
    state.settings().setRemoteServerUrl(" \n ");
    state.testRemoteServer();
    EXPECT_EQ(state.remoteServerStatusText(), "Enter a server address first");
    EXPECT_EQ(state.statusText(), "Enter a server address first");
    EXPECT_FALSE(state.isTestingRemoteServer());
    EXPECT_TRUE(server.requests().isEmpty());

    // Success: an empty library path shows the address.
    state.settings().setRemoteServerUrl("  " + server.address() + "\n");
    // Trimming touches the ends only. The space inside the PIN has to survive, or the server would
    // refuse it.
    state.settings().setRemoteServerToken(" 12 34 ");
    state.testRemoteServer();
    // The flag and text are set before the call returns; the reply can only come once the event
    // loop runs.
    EXPECT_TRUE(state.isTestingRemoteServer());
    EXPECT_EQ(state.remoteServerStatusText(), "Testing server");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isTestingRemoteServer(); }, 10000));
    EXPECT_EQ(state.remoteServerStatusText(), "Connected");
    EXPECT_EQ(state.statusText(), "Server: " + server.address());
    // A successful test also switches the remote library on, in memory and in the stored settings.
    EXPECT_TRUE(state.settings().useRemoteLibrary());
    EXPECT_TRUE(AppSettings().useRemoteLibrary());

    // A library path is shown when the server names one.
    server.setConfig(QJsonObject{{"resolvedLibraryPath", "/srv/models"}, {"databasePath", "/srv/db"}});
    state.testRemoteServer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isTestingRemoteServer(); }, 10000));
    EXPECT_EQ(state.statusText(), "Server: /srv/models");

    // The server refuses the PIN: its own words.
    state.settings().setRemoteServerToken("wrong");
    state.testRemoteServer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isTestingRemoteServer(); }, 10000));
    // The two texts differ on failure: the server status carries the reason, the general status
    // line just says that it failed.
    EXPECT_EQ(state.remoteServerStatusText(), "Invalid access token");
    EXPECT_EQ(state.statusText(), "Server connection failed");

    // Nothing listens there.
    state.settings().setRemoteServerUrl("127.0.0.1:" + QString::number(closedPort()));
    state.testRemoteServer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isTestingRemoteServer(); }, 10000));
    EXPECT_TRUE(state.remoteServerStatusText().startsWith("Could not connect to Brimwell Server at 127.0.0.1:"))
        << state.remoteServerStatusText().toStdString();

    const QStringList lines = console.linesContaining("Brimwell remote: test connection");
    // Four runs had an address and logged a start and an end each, which makes eight; the blank
    // address logged nothing. The runs sit at 0-1, 2-3, 4-5 and 6-7, so index 5 is the end of the
    // refused one.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], "Brimwell remote: test connection started server=" + server.address() + " tokenSet=true");
    // The pattern is anchored at the end, so both paths must be empty, as the server had named
    // none in that first run.
    EXPECT_TRUE(lines[1].contains(QRegularExpression("succeeded elapsed=\\d+ms library= database=$")));
    EXPECT_TRUE(lines[5].contains("failed elapsed=")) << lines[5].toStdString();
    for (const QString& line : console.lines()) {
        EXPECT_FALSE(line.contains("12 34")) << line.toStdString();
    }

    // The server's path may run long and hold line breaks: the status line
    // names it on one line, cut to what it shows, and the log quotes it cut.
    const QString longPath = "/srv/" + QString(1 << 16, QLatin1Char('p')) + "\nsecond line";
    server.setConfig(QJsonObject{{"resolvedLibraryPath", longPath}, {"databasePath", longPath}});
    state.settings().setRemoteServerUrl(server.address());
    state.settings().setRemoteServerToken("12 34");
    // Drops the earlier successes, so that exactly one such line is expected below.
    console.clear();
    state.testRemoteServer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isTestingRemoteServer(); }, 10000));
    const QString named = state.statusText();
    EXPECT_TRUE(named.startsWith("Server: /srv/ppp")) << named.left(200).toStdString();
    // The prefix takes 8 characters of the 220, which leaves at most 212 for the shortened path.
    EXPECT_LE(named.size(), 220) << named.left(300).toStdString();
    EXPECT_FALSE(named.contains(QLatin1Char('\n')));
    const QStringList succeeded = console.linesContaining("test connection succeeded");
    ASSERT_EQ(succeeded.size(), 1);
    // Library and database path are both too long, so each is cut and marked on its own, giving
    // two marks.
    EXPECT_EQ(succeeded.first().count(" characters left out)"), 2) << succeeded.first().left(300).toStdString();
    EXPECT_LT(succeeded.first().size(), 1000);
}

TEST(AppStateOptions, DiscoveryStoresTheFirstServerAndTestsIt)
{
    writeOptionsSettings({{"diagnosticMode", true}});
    ConsoleCapture console;
    FakeLibraryServer found(QHostAddress(QStringLiteral("127.0.40.40")));
    found.setConfig(QJsonObject{{"resolvedLibraryPath", "/srv/lib"}});
    AppState state;
    state.remoteServerDiscoveryTimeout = 1.0;
    // The probe address differs from the server's but lies in the same /24, so the server is found
    // by the sweep of the range.
    state.remoteServerClient().setDiscoveryNetwork(loopbackDiscovery("127.0.40.41", found.port()));

    QList<bool> testingSeen;
    // Notes whether discovery was still running each time the testing flag changed; the first
    // entry is the moment the test began.
    QObject::connect(&state, &AppState::isTestingRemoteServerChanged,
                     [&] { testingSeen << state.isDiscoveringRemoteServer(); });
    state.discoverRemoteServers();
    EXPECT_TRUE(state.isDiscoveringRemoteServer());
    EXPECT_EQ(state.remoteServerStatusText(), "Discovering servers");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isDiscoveringRemoteServer(); }, 10000));
    // A found server is stored as host and port, without a scheme.
    const QString id = "127.0.40.40:" + QString::number(found.port());
    EXPECT_EQ(state.settings().remoteServerUrl(), id);
    EXPECT_TRUE(state.settings().useRemoteLibrary());
    // The test had started before the discovery let go of its flag.
    EXPECT_EQ(testingSeen.value(0), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isTestingRemoteServer(); }, 10000));
    EXPECT_EQ(state.remoteServerStatusText(), "Connected");
    EXPECT_EQ(state.statusText(), "Server: /srv/lib");
    const QStringList lines = console.linesContaining("Brimwell remote: discovery");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith("targets=" + id)) << lines[1].toStdString();

    // Nowhere to look: nothing found, nothing stored.
    state.remoteServerClient().setDiscoveryNetwork(loopbackDiscovery("127.0.41.1", closedPort()));
    // The first half switched the remote library on. It is turned off here so that a discovery
    // that wrongly stored something would show.
    state.settings().setUseRemoteLibrary(false);
    state.discoverRemoteServers();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isDiscoveringRemoteServer(); }, 10000));
    EXPECT_EQ(state.remoteServerStatusText(), "No Brimwell servers found");
    EXPECT_EQ(state.statusText(), "No Brimwell servers found");
    EXPECT_FALSE(state.settings().useRemoteLibrary());
    EXPECT_FALSE(state.isTestingRemoteServer());
}

// The saved PIN is bound to one server. Moving to another must hide it without erasing it, and
// coming back must restore it.
TEST(AppStateOptions, DiscoveredStrangerNeverGetsThePinSavedForAnotherServer)
{
    // Found by its probe, which asks without a PIN: the server answers it.
    FakeLibraryServer saved(QHostAddress(QStringLiteral("127.0.42.10")));
    saved.setConfig(QJsonObject{{"resolvedLibraryPath", "/home/lib"}});
    FakeLibraryServer stranger(QHostAddress(QStringLiteral("127.0.43.20")));
    stranger.setConfig(QJsonObject{{"resolvedLibraryPath", "/srv/lib"}});
    const QString savedAddress = "http://127.0.42.10:" + QString::number(saved.port());
    const QString libraryFolder = testHome() + "/Private Models";
    QDir().mkpath(libraryFolder);
    // A file written before the PIN knew its server: it belongs to the server beside it.
    writeOptionsSettings({{"diagnosticMode", true}, {"libraryFolderPath", libraryFolder},
                          {"remoteServerUrl", savedAddress}, {"remoteServerToken", "4321"}});
    ConsoleCapture console;
    AppState state;
    state.remoteServerDiscoveryTimeout = 1.0;
    // Waits for both flags, because a successful discovery goes straight on to a connection test.
    // It returns false if ten seconds pass first.
    const auto discover = [&](const QString& probeAddress, quint16 port) {
        state.remoteServerClient().setDiscoveryNetwork(loopbackDiscovery(probeAddress, port));
        state.discoverRemoteServers();
        return QTest::qWaitFor([&] { return !state.isDiscoveringRemoteServer() && !state.isTestingRemoteServer(); },
                               10000);
    };

    // The stranger is adopted and tested, without the PIN.
    ASSERT_TRUE(discover("127.0.43.1", stranger.port()));
    EXPECT_EQ(state.settings().remoteServerUrl(), "127.0.43.20:" + QString::number(stranger.port()));
    EXPECT_EQ(state.remoteServerStatusText(), "Connected");
    // Empty means that no PIN applies to the current address, not that it was deleted; the file
    // read below still has it.
    EXPECT_TRUE(state.settings().remoteServerToken().isEmpty());
    QTest::qWait(200); // whatever the switch to the remote library asks for too
    ASSERT_FALSE(stranger.requests().isEmpty());
    for (const FakeLibraryServer::Request& request : stranger.requests()) {
        EXPECT_FALSE(request.headers.contains("x-brimwell-token")) << request.path.toStdString();
        // The header is first looked up by name, then the values of all headers are gathered, so
        // that a PIN sent under some other name is caught too.
        QByteArray headerValues;
        for (const QByteArray& value : request.headers) {
            headerValues += value + '\n';
        }
        const QString seen = request.path + request.query.toString() + QString::fromUtf8(request.body + headerValues);
        EXPECT_FALSE(seen.contains("4321")) << seen.toStdString();
        EXPECT_FALSE(seen.contains("Private Models")) << seen.toStdString();
    }
    // The PIN is still kept, for its own server, in the file too.
    const QJsonObject file = QJsonDocument::fromJson(readFile(supportFolder() + "/Settings/settings.json")).object();
    EXPECT_EQ(file.value("remoteServerToken").toString(), "4321");
    // The file now holds the PIN next to the stranger's address, so the address alone no longer
    // tells whose PIN it is. A fresh AppSettings still withholds it, which means the owner is
    // stored as well.
    EXPECT_EQ(file.value("remoteServerUrl").toString(), "127.0.43.20:" + QString::number(stranger.port()));
    EXPECT_TRUE(AppSettings().remoteServerToken().isEmpty());

    // Finding the PIN's own server again, in another spelling, brings the PIN back.
    ASSERT_TRUE(discover("127.0.42.1", saved.port()));
    EXPECT_EQ(state.settings().remoteServerUrl(), "127.0.42.10:" + QString::number(saved.port()));
    EXPECT_EQ(state.settings().remoteServerToken(), "4321");
    EXPECT_EQ(state.remoteServerStatusText(), "Connected");
    ASSERT_FALSE(saved.requests("/api/config").isEmpty());
    // The last request is the one to check: the probe that found the server asks for no PIN, and
    // the connection test comes after it.
    EXPECT_EQ(saved.requests("/api/config").last().headers.value("x-brimwell-token"), "4321");
    for (const QString& line : console.lines()) {
        EXPECT_FALSE(line.contains("4321")) << line.toStdString();
    }
}

// Two ways of changing the address are set against each other: a typed one carries the PIN along
// if it is in force, an adopted one leaves it with its old server.
TEST(AppStateOptions, ThePinFollowsTheAddressTheUserTypesButNotOneFoundForThem)
{
    AppSettings settings;
    // PIN first, then the address: the PIN is the typed server's.
    settings.setRemoteServerToken("11");
    settings.setRemoteServerUrl("nas.local:8765");
    EXPECT_EQ(settings.remoteServerToken(), "11");
    // Editing the address keeps the PIN with it.
    settings.setRemoteServerUrl("nas.local:8766");
    EXPECT_EQ(settings.remoteServerToken(), "11");
    EXPECT_EQ(AppSettings().remoteServerToken(), "11");
    // An address found for the user does not take it, nor do edits made there.
    settings.adoptDiscoveredRemoteServerUrl("10.0.0.9:8765");
    EXPECT_EQ(settings.remoteServerToken(), "");
    // The same setter as above, yet no PIN is in force here, so there is none to carry to the
    // edited address.
    settings.setRemoteServerUrl("10.0.0.9:876");
    EXPECT_EQ(settings.remoteServerToken(), "");
    // Back at the PIN's server, in any spelling of it.
    settings.setRemoteServerUrl("HTTP://NAS.local:8766/");
    EXPECT_EQ(settings.remoteServerToken(), "11");
    // A PIN given at the found server is that server's.
    settings.adoptDiscoveredRemoteServerUrl("10.0.0.9:8765");
    settings.setRemoteServerToken("22");
    EXPECT_EQ(settings.remoteServerToken(), "22");
    EXPECT_EQ(AppSettings().remoteServerToken(), "22");
    settings.adoptDiscoveredRemoteServerUrl("nas.local:8766");
    EXPECT_EQ(settings.remoteServerToken(), "");
}

TEST(AppStateOptions, ServerMayGoBeforeTheClientThatKeptItsConnectionOpen)
{
    // The client keeps the connection alive; the server is torn down first,
    // then the client, then a new server: nothing of either may linger.
    AppState state;
    // The same state serves every round, so anything left over from a dead server would meet the
    // next one.
    for (int round = 0; round < 3; ++round) {
        // Held by pointer so that it can be destroyed in the middle of a round, while the client
        // lives on.
        auto server = std::make_unique<FakeLibraryServer>();
        server->setRoute("/api/config", FakeLibraryServer::json(QJsonObject{{"databasePath", "/db"}}));
        state.settings().setRemoteServerUrl(server->address());
        state.testRemoteServer();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isTestingRemoteServer(); }, 10000));
        EXPECT_EQ(state.remoteServerStatusText(), "Connected");
        // A second test right after the first lets the client use the connection it kept open.
        state.testRemoteServer();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isTestingRemoteServer(); }, 10000));
        server.reset();
        // Runs the event loop briefly, so that the client can handle the closed connection before
        // the next server starts.
        QTest::qWait(20);
    }
}

TEST(AppStateOptions, StartAtLoginWritesAndRemovesTheAutostartEntry)
{
    AppState state;
    const QString entry = testHome() + "/.config/autostart/brimwell.desktop";
    // Asserted before the switch is touched: if the path were not inside the test home, the test
    // stops before it writes or removes an entry there.
    ASSERT_EQ(AutostartEntry::path(), entry);
    // The setter acts at once; the entry can be read as soon as it returns.
    state.settings().setStartWithMacOS(true);
    const QString text = QString::fromUtf8(readFile(entry));
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\nType=Application\n")) << text.toStdString();
    // The program path is quoted, so that a space in it does not split the command.
    EXPECT_TRUE(text.contains("Exec=\"" + QCoreApplication::applicationFilePath() + "\"\n")) << text.toStdString();
    state.settings().setStartWithMacOS(false);
    EXPECT_FALSE(QFileInfo::exists(entry));
}
