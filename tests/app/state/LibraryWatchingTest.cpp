// Watching the library and the watched folders with the real file watcher,
// the library-folder choice, adding and removing watched folders, and the
// panel toggles.

#include "app/state/AppState.h"
#include "app/state/SessionFixtures.h"
#include "platform/UserDialogs.h"
#include "services/library/AppSettings.h"
#include "support/RecordingDialogs.h"
#include "support/ConsoleCapture.h"
#include "support/TaskWait.h"
#include "support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace brimwell;

namespace {

// Runs an AppState against real folders and a real file watcher, and checks how changes on disk
// reach the model list, the status line and the console log. A typical test writes the session
// settings, builds the state, sets its options, waits for startLibrarySession and only then
// touches files. From there QTest::qWait and QTest::qWaitFor keep the event loop turning until the
// awaited title is listed and the scan flags have settled. Counts of log lines hold only because
// the capture is cleared after start-up. Titles are compared exactly, case included.
bool hasModelTitled(const AppState& state, const QString& title)
{
    for (const ModelItem& model : state.models()) {
        if (model.title == title) {
            return true;
        }
    }
    return false;
}

using test::RecordingDialogs;

} // namespace

TEST(LibraryWatching, AFileCopiedIntoAWatchedFolderAppearsAndABurstGivesOneScan)
{
    const QString watched = test::makeDirectory("Watched");
    test::writeSessionSettings({{"watchFolderPaths", QJsonArray{watched}}});
    test::ConsoleCapture console;
    AppState state;
    state.localConnectorOptions.port = 0;
    // A minute is longer than the waits below put together, so the scan counted here comes from
    // change events and not from the poll. The options have to be set before startLibrarySession,
    // which starts the watcher.
    state.fileWatcherOptions.pollInterval = std::chrono::seconds(60);
    test::waitForTask(state.startLibrarySession());
    ASSERT_EQ(state.watchFolderSources.size(), 1u);
    // Without a watcher the wait further down would only run into its time limit, so the test
    // stops here and prints the log that tells why.
    ASSERT_TRUE(state.watchFolderSources.begin()->second->watcher) << console.lines().join("\n").toStdString();
    // Drops the start-up lines, so that the count of started scans covers the burst alone.
    console.clear();

    QDeadlineTimer lastChange;
    // Ten writes about 30 ms apart make a burst of roughly 300 ms. The files arrive as separate
    // changes, yet they have to be gathered into a single scan.
    for (int i = 0; i < 10; ++i) {
        test::writeFile(watched + QStringLiteral("/Part %1.stl").arg(i), test::stlModel(QByteArray::number(i)));
        QTest::qWait(30);
    }
    QElapsedTimer sinceLastChange;
    sinceLastChange.start();
    // Both conditions are needed: the title shows that the list was updated, the empty task map
    // that no watched-folder scan is still under way. The 15 seconds are only the point of giving
    // up; the real time limit is checked next.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasModelTitled(state, "Part 9") && state.watchFolderScanTasks.empty(); }, 15000))
        << console.lines().join("\n").toStdString();
    EXPECT_LT(sinceLastChange.elapsed(), 6000);
    QTest::qWait(2000); // nothing more comes
    // Counted after the extra two seconds, so that a late second scan would be in the log and fail
    // the test.
    EXPECT_EQ(console.linesContaining("Brimwell watch-folder: scan started").size(), 1) << console.lines().join("\n").toStdString();
    EXPECT_EQ(state.models().size(), 10);
}

TEST(LibraryWatching, AWatchedFolderChangeKeepsTheOutcomeOfTheLastAction)
{
    const QString watched = test::makeDirectory("Watched");
    test::writeSessionSettings({{"watchFolderPaths", QJsonArray{watched}}});
    AppState state;
    state.localConnectorOptions.port = 0;
    state.fileWatcherOptions.pollInterval = std::chrono::seconds(60);
    test::waitForTask(state.startLibrarySession());
    ASSERT_TRUE(state.watchFolderSources.begin()->second->watcher);

    // Nothing newer on the status line: the notice and the scan's outcome show.
    test::writeFile(watched + "/First.stl", test::stlModel("first"));
    // This notice is short-lived, since the scan's outcome replaces it. The wait has to catch it
    // in between, before the test goes on to wait for the model.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.statusText() == "Change detected in Watched"; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasModelTitled(state, "First") && state.watchFolderScanTasks.empty(); }, 15000));
    const QString scanOutcome = state.statusText();
    // Asks only that the notice was replaced, and leaves the wording of the scan's outcome open.
    EXPECT_NE(scanOutcome, "Change detected in Watched");

    // What the user just did stays; the list still updates.
    state.setStatusText(QStringLiteral("Moved 1 model to Parts"));
    test::writeFile(watched + "/Second.stl", test::stlModel("second"));
    // Waiting for the scan tasks to empty matters here: the status line may be judged only after
    // the scan has had its chance to overwrite it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasModelTitled(state, "Second") && state.watchFolderScanTasks.empty(); }, 15000));
    EXPECT_EQ(state.statusText(), "Moved 1 model to Parts");
}

// A library watched by the real watcher, scanned at the start, with only the
// change events at work unless `pollInterval` says otherwise (the tree
// listing's own reports would add scans of their own).
struct WatchedLibrary {
    QString library;
    // Declared before the state, so the capture is already listening when the state is built and
    // is destroyed only after it, as members go in reverse order.
    std::unique_ptr<test::ConsoleCapture> console = std::make_unique<test::ConsoleCapture>();
    // Held by pointer because the state may be built only after the constructor body has written
    // the settings. A plain member would be constructed before that body runs.
    std::unique_ptr<AppState> state;

    // Returns once the session has started, with Gear.stl already in the library before the
    // start-up scan. Tests using this struct therefore begin with one indexed model and a log full
    // of start-up lines, which they clear before counting.
    explicit WatchedLibrary(std::chrono::milliseconds pollInterval = std::chrono::seconds(60))
    {
        library = test::makeDirectory("Library");
        test::writeFile(library + "/Gear.stl", test::stlModel("gear"));
        test::writeSessionSettings({{"libraryFolderPath", library}, {"scanOnStartup", true}, {"watchLibraryFolder", true}});
        state = std::make_unique<AppState>();
        state->localConnectorOptions.port = 0;
        state->fileWatcherOptions.pollInterval = pollInterval;
        test::waitForTask(state->startLibrarySession());
    }

    QString log() const { return console->lines().join("\n"); }
};

TEST(LibraryWatching, FilesCopiedDeletedOrRenamedByHandShowAfterOneScan)
{
    WatchedLibrary watched;
    AppState& state = *watched.state;
    ASSERT_TRUE(state.isWatchingLibrary()) << watched.log().toStdString();
    EXPECT_EQ(watched.console->linesContaining("Brimwell watcher: started root=" + watched.library).size(), 1);
    watched.console->clear();

    // Calls the handler directly, without the watcher, to show that an empty list of paths does
    // not even schedule a rescan.
    state.handleLibraryChanges({});
    EXPECT_FALSE(state.watchScanTask.has_value()) << "an empty report changes nothing";
    for (int i = 0; i < 10; ++i) {
        test::writeFile(watched.library + QStringLiteral("/Added %1.stl").arg(i), test::stlModel(QByteArray::number(i)));
        QTest::qWait(20);
    }
    QElapsedTimer sinceLastChange;
    sinceLastChange.start();
    // The title alone could appear while the scan is still finishing, so isCoreScanRunning has to
    // be false as well before the totals are compared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasModelTitled(state, "Added 9") && !state.isCoreScanRunning; }, 15000))
        << watched.log().toStdString();
    EXPECT_LT(sinceLastChange.elapsed(), 6000) << "about two seconds after the copy ended";
    // Gear from the start-up scan plus the ten added files.
    EXPECT_EQ(state.models().size(), 11);
    QTest::qWait(2000); // nothing more comes
    EXPECT_EQ(watched.console->linesContaining("Brimwell library: scan started").size(), 1) << watched.log().toStdString();
    // One debounced refresh and one scan belong together: ten reports were merged before the scan
    // was started, not dropped afterwards.
    EXPECT_EQ(watched.console->linesContaining("debounced refresh starting").size(), 1);
    EXPECT_TRUE(state.statusText().contains("library change")) << state.statusText().toStdString();
    EXPECT_FALSE(state.isLoadingLibrary()) << "a rescan in the background raises no busy overlay";

    // Deleted and renamed by hand.
    ASSERT_TRUE(QFile::remove(watched.library + "/Added 0.stl"));
    ASSERT_TRUE(QFile::rename(watched.library + "/Added 1.stl", watched.library + "/Renamed.stl"));
    // The three conditions are awaited together, since the changes may arrive in more than one
    // report. A rename must both add the new title and drop the old one; seeing only the addition
    // would leave Added 1 in the list.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return hasModelTitled(state, "Renamed") && !hasModelTitled(state, "Added 0") && !hasModelTitled(state, "Added 1");
    }, 15000)) << watched.log().toStdString();

    // These files never exist on disk: the handler counts the reported paths that lie in the
    // library. Three paths give "3 library changes detected", while a single one, further down,
    // gives the wording without a number.
    state.handleLibraryChanges({watched.library + "/a.stl", watched.library + "/b.stl", watched.library + "/c.stl"});
    EXPECT_EQ(state.statusText(), "3 library changes detected");
    // Paths outside the library (a watcher of a library since replaced) are not its changes.
    state.handleLibraryChanges({test::testTempFolder() + "/Elsewhere/x.stl"});
    // The text still says three, so the outside path was neither added to the count nor shown as a
    // change of its own.
    EXPECT_EQ(state.statusText(), "3 library changes detected");
    // Stopping during the debounce cancels the rescan.
    watched.console->clear();
    state.handleLibraryChanges({watched.library + "/x.stl"});
    EXPECT_EQ(state.statusText(), "Library change detected");
    // The event loop has not turned since the three-path report, so the stop comes before any
    // rescan that those direct reports scheduled.
    state.stopLibraryWatcher();
    EXPECT_FALSE(state.isWatchingLibrary());
    // Gives a rescan that outlived the stop time to show up in the log.
    QTest::qWait(2000);
    EXPECT_TRUE(watched.console->linesContaining("scan started").isEmpty());
    // Together with the line above this rules out both a new scan and a mere reload of the list.
    EXPECT_TRUE(watched.console->linesContaining("load snapshot").isEmpty());
}

TEST(LibraryWatching, AFileThatLandsDuringTheStartUpScanIsIndexedWithinSeconds)
{
    const QString library = test::makeDirectory("Library");
    test::writeFile(library + "/Gear.stl", test::stlModel("gear"));
    test::writeSessionSettings({{"libraryFolderPath", library}, {"scanOnStartup", true}, {"watchLibraryFolder", true}});
    test::ConsoleCapture console;
    AppState state;
    state.localConnectorOptions.port = 0;
    // Only the change events at work: the tree listing would find it in its own time.
    state.fileWatcherOptions.pollInterval = std::chrono::seconds(60);
    // The file lands as the start-up scan's helper ends: after its walk of
    // the tree, before the session goes on.
    QElapsedTimer sinceLanding;
    // Installed before startLibrarySession because the start-up scan runs inside it. Each command
    // is handed to noteHelperCommand first, so the state still hears of its helper commands while
    // the test listens in.
    state.coreHelper().setCommandObserver([&](const QStringList& arguments, bool ended) {
        state.noteHelperCommand(arguments, ended);
        // value(1) gives an empty string when there are too few arguments, so short commands
        // simply do not match. The timer is invalid until it is started, which makes the file land
        // once even if the command ends again later.
        if (ended && arguments.value(1) == "scan-startup" && !sinceLanding.isValid()) {
            test::writeFile(library + "/Landed.stl", test::stlModel("landed"));
            sinceLanding.start();
        }
    });
    test::waitForTask(state.startLibrarySession());
    // Proves that the file really landed during start-up. Had the observer not matched, the rest
    // would say nothing about that gap.
    ASSERT_TRUE(sinceLanding.isValid()) << console.lines().join("\n").toStdString();
    ASSERT_TRUE(state.isWatchingLibrary());

    ASSERT_TRUE(QTest::qWaitFor([&] { return hasModelTitled(state, "Landed") && !state.isCoreScanRunning; }, 15000))
        << console.lines().join("\n").toStdString();
    EXPECT_LT(sinceLanding.elapsed(), 8000) << "the watcher's usual few seconds";
    EXPECT_TRUE(hasModelTitled(state, "Gear"));
}

TEST(LibraryWatching, AFileStillBeingCopiedInShowsOnlyOnceComplete)
{
    WatchedLibrary watched;
    AppState& state = *watched.state;
    ASSERT_TRUE(state.isWatchingLibrary()) << watched.log().toStdString();
    watched.console->clear();

    QByteArray content = test::stlModel("big");
    // Two hundred further models make the file long enough for half of it to be a sizeable piece
    // of content.
    for (int i = 0; i < 200; ++i) {
        content += test::stlModel("big part " + QByteArray::number(i));
    }
    QFile copy(watched.library + "/Big.stl");
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    ASSERT_EQ(copy.write(content.left(content.size() / 2)), content.size() / 2);
    // Pushes the buffered half out to the file while it stays open. Without the flush the watcher
    // might meet an empty file instead of a half-written one.
    ASSERT_TRUE(copy.flush());
    // Well past the moment a finished copy would have been scanned.
    QTest::qWait(4500);
    EXPECT_FALSE(hasModelTitled(state, "Big")) << "half a file is never indexed";
    // Not only is the title absent: no scan was even started for the unfinished file.
    EXPECT_TRUE(watched.console->linesContaining("scan started").isEmpty()) << watched.log().toStdString();

    // Writes whatever the first half left over, also for an odd size: 1001 bytes would split into
    // 500 and 501.
    ASSERT_EQ(copy.write(content.mid(content.size() / 2)), content.size() - content.size() / 2);
    copy.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasModelTitled(state, "Big"); }, 15000)) << watched.log().toStdString();
    // The size shows that the index holds the finished file and not the first half. The wait above
    // guarantees that the loop finds a match.
    for (const ModelItem& model : state.models()) {
        if (model.title == "Big") {
            EXPECT_EQ(model.fileSizeBytes, content.size());
        }
    }
}

TEST(LibraryWatching, BrimwellsOwnWritesAreNoOutsideChangesAndANoticeKeepsTheLastOutcome)
{
    // With the tree listing at its usual pace, so it cannot report them either.
    WatchedLibrary watched(std::chrono::milliseconds(3000));
    AppState& state = *watched.state;
    ASSERT_TRUE(state.isWatchingLibrary()) << watched.log().toStdString();
    const QString outside = test::makeDirectory("Downloads");
    test::writeFile(outside + "/Hook.stl", test::stlModel("hook"));
    watched.console->clear();

    test::waitForTask(state.runManualImport({outside + "/Hook.stl"}, {}));
    ASSERT_TRUE(hasModelTitled(state, "Hook")) << watched.log().toStdString();
    // Kept as text because the later checks compare against whatever the import reported, not
    // against a fixed wording.
    const QString outcome = state.statusText();
    ASSERT_FALSE(outcome.isEmpty());
    // Longer than the three-second poll, so the tree listing gets at least one turn in which it
    // could wrongly report the imported file.
    QTest::qWait(5000);
    EXPECT_EQ(state.statusText(), outcome);
    EXPECT_TRUE(watched.console->linesContaining("changes detected").isEmpty()) << watched.log().toStdString();
    EXPECT_TRUE(watched.console->linesContaining("scan started").isEmpty()) << "no rescan of Brimwell's own import";

    // A real outside change after it is indexed, and the status line still
    // shows what the user's import did.
    test::writeFile(watched.library + "/By Hand.stl", test::stlModel("by hand"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasModelTitled(state, "By Hand"); }, 15000)) << watched.log().toStdString();
    EXPECT_EQ(state.statusText(), outcome);
    // The change was noticed and logged although the status line did not move; the log is the only
    // place where the notice can be seen here.
    EXPECT_FALSE(watched.console->linesContaining("changes detected").isEmpty());
}

TEST(LibraryWatching, WatchingAMissingRootShowsTheWatcherError)
{
    // Only a path is built; the folder is never created. No session is started either, so
    // setWatchLibraryFolder itself has to report the error.
    const QString missing = test::testTempFolder() + "/Gone";
    test::writeSessionSettings({{"libraryFolderPath", missing}});
    AppState state;
    state.setWatchLibraryFolder(true);
    // The user's choice stays stored although watching failed. The setting says what is wanted,
    // isWatchingLibrary what is running.
    EXPECT_TRUE(state.settings().watchLibraryFolder());
    EXPECT_FALSE(state.isWatchingLibrary());
    EXPECT_EQ(state.statusText(), "Library folder not found: " + missing);
    EXPECT_FALSE(state.libraryWatcher);
}

TEST(LibraryFolderChoice, ChoosingALibraryAfterStartUpScansItAndMovesTheWatcher)
{
    const QString first = test::makeDirectory("First");
    const QString second = test::makeDirectory("Second");
    test::writeFile(second + "/Chosen.stl", test::stlModel("chosen"));
    test::writeSessionSettings({{"libraryFolderPath", first}, {"watchLibraryFolder", true}});
    RecordingDialogs dialogs;
    test::ConsoleCapture console;
    AppState state;
    state.localConnectorOptions.port = 0;
    test::waitForTask(state.startLibrarySession());
    ASSERT_TRUE(state.isWatchingLibrary());
    console.clear();

    // One answer for one panel. The second call at the end of the test finds none left, which
    // counts as cancelling.
    dialogs.openPanelAnswers = {QStringList{second}};
    test::waitForTask(state.chooseLibraryFolder());
    ASSERT_EQ(dialogs.openPanels.size(), 1);
    EXPECT_EQ(dialogs.openPanels.first().title, "Choose Library Folder");
    EXPECT_EQ(dialogs.openPanels.first().prompt, "Choose");
    // The panel opens in the library that is current at that moment.
    EXPECT_EQ(dialogs.openPanels.first().directory, first);
    EXPECT_TRUE(dialogs.openPanels.first().canChooseDirectories);
    EXPECT_FALSE(dialogs.openPanels.first().canChooseFiles);
    EXPECT_EQ(state.settings().libraryFolderPath(), second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasModelTitled(state, "Chosen") && !state.isLoadingLibrary(); }, 10000));
    EXPECT_EQ(console.linesContaining("scan started startup=true root=" + second).size(), 1);
    // Awaited separately from the scan, because the watcher may move to the new root only after
    // the models are shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !console.linesContaining("Brimwell watcher: started root=" + second).isEmpty(); }, 10000));
    EXPECT_TRUE(state.isWatchingLibrary());
    EXPECT_FALSE(state.shouldScanSelectedLibraryAtSessionStart);

    // A cancelled panel changes nothing.
    test::waitForTask(state.chooseLibraryFolder());
    EXPECT_EQ(state.settings().libraryFolderPath(), second);
}

TEST(LibraryFolderChoice, AnotherLibraryShowsEmptyAndLoadingAtOnce)
{
    const QString first = test::makeDirectory("First");
    const QString second = test::makeDirectory("Second");
    test::writeFile(first + "/Parts/Old.stl", test::stlModel("old"));
    test::writeFile(second + "/New.stl", test::stlModel("new"));
    test::writeSessionSettings({{"libraryFolderPath", first}, {"scanOnStartup", true}});
    AppState state;
    state.localConnectorOptions.port = 0;
    test::waitForTask(state.startLibrarySession());
    ASSERT_TRUE(hasModelTitled(state, "Old"));
    // A selection has to exist first, or finding it cleared below would prove nothing.
    ASSERT_TRUE(state.selectedModel().has_value());

    state.libraryFolderSelected(second);
    // No event loop turn lies between the choice and these checks, so the old library must be
    // cleared within the call itself and not when the new scan ends.
    EXPECT_TRUE(state.models().isEmpty());
    EXPECT_TRUE(state.folders().isEmpty());
    EXPECT_FALSE(state.selectedModel().has_value());
    EXPECT_FALSE(state.selectedFolder().has_value());
    EXPECT_TRUE(state.isLoadingLibrary());
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasModelTitled(state, "New") && !state.isLoadingLibrary(); }, 10000));
    EXPECT_FALSE(hasModelTitled(state, "Old"));

    // Chosen while a scan runs: the choice waits for it, still shown as loading
    // until its own scan has ended.
    auto running = state.refreshLibrary(false, false);
    // The flag is already set when refreshLibrary returns, before its task is awaited, so the next
    // choice is sure to meet a running scan.
    ASSERT_TRUE(state.isCoreScanRunning);
    state.libraryFolderSelected(first);
    EXPECT_TRUE(state.models().isEmpty());
    EXPECT_TRUE(state.isLoadingLibrary());
    // Waiting for the earlier refresh is enough: by the time it ends, the scan of the newly chosen
    // library has ended too, as the checks right after it show.
    test::waitForTask(std::move(running));
    EXPECT_TRUE(hasModelTitled(state, "Old"));
    EXPECT_FALSE(state.isLoadingLibrary());
}

TEST(LibraryFolderChoice, DuringOnboardingTheChoiceIsOnlyStoredUntilSetupEnds)
{
    const QString chosen = test::makeDirectory("Chosen");
    test::writeFile(chosen + "/Gear.stl", test::stlModel("gear"));
    test::writeSessionSettings({{"hasCompletedOnboarding", false}});
    test::ConsoleCapture console;
    AppState state;
    state.localConnectorOptions.port = 0;
    state.libraryFolderSelected(chosen);
    EXPECT_EQ(state.statusText(), "Library folder updated");
    EXPECT_EQ(console.linesContaining("Brimwell onboarding: library folder selected path=" + chosen + " initialScan=true").size(), 1);
    // Lets queued work run, so that a scan wrongly scheduled by the choice would reach the log.
    QTest::qWait(100);
    EXPECT_TRUE(console.linesContaining("scan started").isEmpty());
    EXPECT_FALSE(state.hasStartedLibrarySession);

    state.completeOnboarding();
    EXPECT_TRUE(state.settings().hasCompletedOnboarding());
    EXPECT_FALSE(state.isOnboardingVisible());
    // Ending the setup is what starts the scan of the stored folder; the test never calls
    // startLibrarySession itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasModelTitled(state, "Gear") && !state.isLoadingLibrary(); }, 10000));
    EXPECT_EQ(console.linesContaining("scan started startup=true").size(), 1);
}

TEST(LibraryFolderChoice, ThePanelStartsInTheNearestExistingFolder)
{
    const QString existing = test::makeDirectory("Existing");
    // Neither Library nor Deleted exists, so the search climbs two levels and stops at Existing.
    EXPECT_EQ(AppState::defaultLibraryPanelDirectory(existing + "/Deleted/Library"), existing);
    EXPECT_EQ(AppState::defaultLibraryPanelDirectory(existing), existing);
    EXPECT_EQ(AppState::defaultLibraryPanelDirectory("/"), test::testHome());
    // Climbing from here ends at the root, which does exist but is not offered; as in the case
    // above, the home folder is used instead.
    EXPECT_EQ(AppState::defaultLibraryPanelDirectory("/no-such-top-folder/a/b"), test::testHome());
}

TEST(LibraryFolderChoice, PanelToggles)
{
    test::writeSessionSettings({});
    AppState state;
    state.toggleSidebar();
    EXPECT_TRUE(state.isSidebarCollapsed());
    state.toggleSidebar();
    EXPECT_FALSE(state.isSidebarCollapsed());

    state.openOptions(OptionsSection::connections);
    EXPECT_FALSE(state.isOptionsPanelOpen()) << "the panel opens once the current event is done";
    // One short turn of the event loop is enough for the deferred opening to run.
    QTest::qWait(20);
    EXPECT_TRUE(state.isOptionsPanelOpen());
    EXPECT_EQ(state.selectedOptionsSection(), OptionsSection::connections);
    state.openOptions(OptionsSection::library);
    EXPECT_EQ(state.selectedOptionsSection(), OptionsSection::library) << "an open panel switches at once";

    state.reopenOnboarding();
    EXPECT_FALSE(state.isOptionsPanelOpen());
    EXPECT_TRUE(state.isOnboardingVisible());
    // Unlike openOptions on a closed panel, the toggle takes effect within the call, and it works
    // while onboarding is visible.
    state.toggleOptionsPanel();
    EXPECT_TRUE(state.isOptionsPanelOpen());
    state.closeOptionsPanel();
    EXPECT_FALSE(state.isOptionsPanelOpen());
}

TEST(WatchedFolders, AddingChecksOverlapsAndRemovingDeletesTheIndex)
{
    const QString library = test::makeDirectory("Library");
    const QString outside = test::makeDirectory("Outside");
    test::writeFile(outside + "/Hook.stl", test::stlModel("hook"));
    test::writeSessionSettings({{"libraryFolderPath", library}});
    RecordingDialogs dialogs;
    AppState state;
    // Shortens the debounce, so the test need not sit through the usual delay.
    state.changeDebounce = std::chrono::milliseconds(10);

    // Covers the three ways to overlap: the library itself, a folder inside it and the folder that
    // contains it.
    for (const QString& overlapping : {library, library + "/Inside", QFileInfo(library).path()}) {
        // Only the inner folder is new; for the two that already exist mkpath changes nothing.
        QDir().mkpath(overlapping);
        dialogs.openPanelAnswers = {QStringList{overlapping}};
        test::waitForTask(state.addWatchedFolder());
    }
    ASSERT_EQ(dialogs.alerts.size(), 3);
    EXPECT_EQ(dialogs.alerts.first().message, "Watched Folders");
    EXPECT_EQ(dialogs.alerts.first().informativeText, "This folder overlaps the main library or another watched folder.");
    EXPECT_TRUE(state.settings().watchFolderPaths().isEmpty());
    EXPECT_EQ(dialogs.openPanels.first().title, "Add Watched Folder");
    EXPECT_EQ(dialogs.openPanels.first().prompt, "Add Folder");

    dialogs.openPanelAnswers = {QStringList{outside}};
    test::waitForTask(state.addWatchedFolder());
    EXPECT_EQ(state.settings().watchFolderPaths(), (QStringList{outside}));
    EXPECT_EQ(state.statusText(), "Added watched folder Outside");
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasModelTitled(state, "Hook") && state.watchFolderScanTasks.empty(); }, 10000));
    // Copied before the removal, because the source that holds this path is gone from the map
    // afterwards and the path is still needed to check the deletion.
    const QString indexFolder = state.watchFolderSources.begin()->second->indexFolderPath;
    EXPECT_TRUE(QFileInfo::exists(indexFolder + "/brimwell.db"));

    dialogs.openPanelAnswers = {QStringList{outside + "/Sub"}};
    QDir().mkpath(outside + "/Sub");
    test::waitForTask(state.addWatchedFolder());
    // The fourth alert shows that overlaps are checked against watched folders as well as against
    // the main library.
    EXPECT_EQ(dialogs.alerts.size(), 4) << "inside an existing watched folder";

    state.removeWatchedFolder(outside);
    EXPECT_TRUE(state.settings().watchFolderPaths().isEmpty());
    EXPECT_TRUE(state.watchFolderSources.empty());
    // The setting, the source and the index folder are gone as soon as the call returns, while the
    // model list follows later and has to be awaited.
    EXPECT_FALSE(QFileInfo::exists(indexFolder));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hasModelTitled(state, "Hook"); }, 10000));
    EXPECT_EQ(state.statusText(), "Removed watched folder");
    EXPECT_TRUE(QFileInfo::exists(outside + "/Hook.stl")) << "the folder's own files are untouched";
}
