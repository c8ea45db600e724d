/*
 * Runs AppState's option and maintenance actions and checks what they leave behind: status texts,
 * console lines, files, requests and stored settings. A test that needs settings writes
 * settings.json before it makes the AppState, and console capture also starts first so that no
 * line is missed. A loopback server stands in for the feedback service and RecordingWorkspace for
 * the desktop, so nothing is opened or sent outside the machine.
 */
#include "app/AppState.h"
#include "platform/Workspace.h"
#include "services/library/AppSettings.h"
#include "services/library/ThumbnailImageCache.h"
#include "support/ConsoleCapture.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;

namespace {

// Call it before making the AppState that is to start with these values.
void writeSettings(const QJsonObject& object)
{
    writeFile(testDataHome() + "/Brimwell/Settings/settings.json", QJsonDocument(object).toJson());
}

QString supportFolder()
{
    return testDataHome() + "/Brimwell";
}

// Records what would be revealed or opened on the desktop. The handler is set for the whole
// program and holds this object's address, so the object must stay where it is until its
// destructor takes the handler away.
struct RecordingWorkspace {
    RecordingWorkspace()
    {
        // Every action other than reveal is filed under opened.
        Workspace::setHandler([this](Workspace::Action action, const QString& path) {
            (action == Workspace::Action::reveal ? revealed : opened) << path;
            return true;
        });
    }
    ~RecordingWorkspace() { Workspace::setHandler(nullptr); }
    QStringList opened;
    QStringList revealed;
};

} // namespace

TEST(AppStateOptions, SwitchingTrackingOffStopsEveryRun)
{
    writeSettings({{"diagnosticMode", true}});
    ConsoleCapture console;
    AppState state;
    ASSERT_TRUE(state.settings().trackSlicerResults());

    // Tracking is already on, so this is no change and must not be logged.
    state.setSlicerOutputTracking(true);
    EXPECT_TRUE(console.linesContaining("tracking preference changed").isEmpty());

    const CancellationToken first;
    const CancellationToken second;
    // The map holds copies of the tokens. Copies share one cancelled state, which is why the local
    // ones can be checked after the map has been emptied.
    state.slicerTrackingTasks.insert("a", first);
    state.slicerTrackingTasks.insert("b", second);
    // Only "a" has a session id; switching off must clear both maps even when their keys differ.
    state.slicerTrackingSessionIDs.insert("a", QUuid::createUuid());
    state.setSlicerOutputTracking(false);
    EXPECT_TRUE(first.isCancelled());
    EXPECT_TRUE(second.isCancelled());
    EXPECT_TRUE(state.slicerTrackingTasks.isEmpty());
    EXPECT_TRUE(state.slicerTrackingSessionIDs.isEmpty());
    EXPECT_EQ(console.linesContaining("tracking preference changed"),
              QStringList{"Brimwell slicer-output: tracking preference changed enabled=false"});
    // Settings made afresh see the new value, so it was stored and not just kept in this state.
    EXPECT_FALSE(AppSettings().trackSlicerResults());
}

TEST(AppStateOptions, FeedbackNeedsAMessageAndAConfiguredService)
{
    LoopbackHttpServer server([](const RecordedHttpRequest&) { return FakeHttpResponse{200, "{}"}; });
    AppState state;

    // A message of white space only counts as empty. It is refused within the call, so no wait is
    // needed before the checks, and the title "Crash" does not make up for it.
    state.sendAnonymousFeedback(AnonymousFeedbackKind::bug, "Crash", " \n\t ", true);
    EXPECT_EQ(state.anonymousFeedbackStatusText(), "Please describe what happened before sending.");
    EXPECT_FALSE(state.isSendingAnonymousFeedback());

    // No service configured: it says so and nothing leaves the machine.
    state.sendAnonymousFeedback(AnonymousFeedbackKind::bug, "Crash", "It crashed", true);
    // The outcome arrives through the event loop; waiting for the flag to drop keeps it running,
    // for five seconds at most.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isSendingAnonymousFeedback(); }, 5000));
    EXPECT_TRUE(state.anonymousFeedbackStatusText().contains("not set up"));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(AppStateOptions, FeedbackIsSentOnceAndReportsTheOutcome)
{
    int status = 200;
    // The status is captured by reference, so setting it to 429 further down changes the answer of
    // the same server. The error body is sent with 200 as well: success is decided by the status,
    // not by the body.
    LoopbackHttpServer server([&status](const RecordedHttpRequest&) {
        return FakeHttpResponse{status, R"({"error":{"message":"Quota exceeded"}})"};
    });
    // The server must be running before this, since its address with the chosen port goes into the
    // settings.
    writeSettings({{"diagnosticMode", true},
                   {"feedbackServiceUrl", server.baseUrl().toString()},
                   {"feedbackProjectId", "demo"},
                   {"feedbackApiKey", "key-123"}});
    ConsoleCapture console;
    AppState state;

    state.sendAnonymousFeedback(AnonymousFeedbackKind::suggestion, "", "  Dark mode please  ", false);
    EXPECT_TRUE(state.isSendingAnonymousFeedback());
    EXPECT_EQ(state.anonymousFeedbackStatusText(), "Sending anonymous feedback...");
    // Sent while the first is still under way, so it is dropped, not queued. That is why one
    // request arrives, and at the suggestions path rather than one for bugs.
    state.sendAnonymousFeedback(AnonymousFeedbackKind::bug, "", "A second report", false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isSendingAnonymousFeedback(); }, 5000));
    EXPECT_EQ(state.anonymousFeedbackStatusText(), "Anonymous feedback sent. Thank you.");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests()[0].path.endsWith("/suggestions"));
    const QJsonObject fields = QJsonDocument::fromJson(server.requests()[0].body).object()["fields"].toObject();
    // The message is trimmed before sending and wrapped in an object that names its type.
    EXPECT_EQ(fields["message"].toObject()["stringValue"], "Dark mode please");
    EXPECT_EQ(console.linesContaining("anonymous submission"),
              (QStringList{"Brimwell feedback: anonymous submission started kind=suggestion diagnostics=false",
                           "Brimwell feedback: anonymous submission succeeded"}));
    // The key never shows in the log.
    for (const QString& line : console.lines()) {
        EXPECT_FALSE(line.contains("key-123")) << line.toStdString();
    }

    status = 429;
    state.sendAnonymousFeedback(AnonymousFeedbackKind::bug, "", "Again", false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isSendingAnonymousFeedback(); }, 5000));
    // The text after the colon is taken from error.message in the server's answer.
    EXPECT_EQ(state.anonymousFeedbackStatusText(), "Feedback could not be sent: Quota exceeded");
    EXPECT_EQ(console.linesContaining("submission failed"),
              QStringList{"Brimwell feedback: anonymous submission failed error=Feedback could not be sent: Quota exceeded"});
}

TEST(AppStateOptions, RevealAndOpenFolders)
{
    RecordingWorkspace workspace;
    AppState state;
    state.revealLibraryFolder();
    EXPECT_EQ(workspace.revealed, QStringList{state.libraryRootPath()});

    // With the folder gone first, the check below shows that opening creates it before handing it
    // to the workspace.
    QDir(supportFolder()).removeRecursively();
    state.openAppSupportFolder();
    EXPECT_TRUE(QFileInfo(supportFolder()).isDir());
    ASSERT_EQ(workspace.opened.size(), 1);
    // Cleaning the path makes a trailing slash in the recorded one irrelevant.
    EXPECT_EQ(QDir::cleanPath(workspace.opened[0]), supportFolder());
}

TEST(AppStateOptions, ClearingTheImageCache)
{
    writeSettings({{"diagnosticMode", true}});
    ConsoleCapture console;
    AppState state;
    const QString cache = supportFolder() + "/Cache";
    QStringList operationTexts;
    // Each run sets the text and then empties it, so two runs give four entries. Collecting them
    // through the signal is needed because the text is already empty again when clearImageCache
    // returns.
    QObject::connect(&state, &AppState::operationStatusTextChanged, [&] { operationTexts << state.operationStatusText(); });

    // Missing: created. With files: emptied.
    QDir(cache).removeRecursively();
    state.clearImageCache();
    EXPECT_TRUE(QFileInfo(cache).isDir());
    EXPECT_EQ(state.statusText(), "Image cache cleared");
    writeFile(cache + "/remote/model.stl", "solid");
    // The counter covers the whole program, so it is compared with a starting value. That value is
    // read after the first clearing, so only the second one adds to it.
    const quint64 clearsBefore = imageCacheMetricsSnapshot().clears;
    state.clearImageCache();
    EXPECT_TRUE(QDir(cache).isEmpty());
    EXPECT_EQ(imageCacheMetricsSnapshot().clears, clearsBefore + 1);
    EXPECT_EQ(operationTexts, (QStringList{"Clearing cached thumbnails and decoded image memory.", "",
                                           "Clearing cached thumbnails and decoded image memory.", ""}));
    // One line for each run so far: creating a missing folder counts as a successful clearing too.
    EXPECT_EQ(console.linesContaining("image cache cleared").size(), 2);

    // A file where the folder belongs cannot be cleared.
    QDir(cache).removeRecursively();
    writeFile(cache, "not a folder");
    state.clearImageCache();
    EXPECT_EQ(state.statusText(), "Could not clear image cache");
    // A failed run must not raise the counter, and the operation text must be emptied on this path
    // as well.
    EXPECT_EQ(imageCacheMetricsSnapshot().clears, clearsBefore + 1);
    EXPECT_EQ(console.linesContaining("image cache clear failed").size(), 1);
    EXPECT_EQ(state.operationStatusText(), "");
}
