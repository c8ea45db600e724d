// The library session end to end with the real Core helper: first launch,
// loading, the scan queue and watched folders.

#include "app/LibraryFixtures.h"
#include "app/state/AppState.h"
#include "app/state/SessionFixtures.h"
#include "platform/Sqlite.h"
#include "services/library/AppSettings.h"
#include "support/ConsoleCapture.h"
#include "support/TaskWait.h"
#include "support/TestEnvironment.h"

#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace brimwell;

namespace {

// Takes AppState through start-up, refreshes, snapshot loads and watched folders, and checks the
// resulting models, folders, selection, status text and console lines. Settings are written before
// the AppState is created, and the connector port is set before work begins. Tests about scans run
// a real or stub helper, while tests about overlapping loads replace the snapshot reader with a
// coroutine of known delay. A QCoro task runs at once up to its first suspension, so a test that
// needs work under way keeps the task, makes its next calls and awaits the task later.
const LibraryFolder* folderOfKind(const AppState& state, LibraryFolder::Kind kind)
{
    for (const LibraryFolder& folder : state.folders()) {
        if (folder.kind == kind) {
            return &folder;
        }
    }
    return nullptr;
}

// Both parameters are taken by value because the coroutine goes on after the caller's temporary
// list is gone; its frame keeps the copies and the timer alive. The delay needs a running event
// loop.
QCoro::Task<MergedLibrarySnapshot> delayedSnapshot(int delayMs, QList<ModelItem> models)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delayMs);
    co_await timer;
    MergedLibrarySnapshot merged;
    merged.snapshot.models = models;
    merged.snapshot.folders = {test::makeFolder(QString(), LibraryFolder::Kind::all, 0, models.size())};
    co_return merged;
}

} // namespace

TEST(LibrarySession, FirstLaunchWithScanOnStartupIndexesTheLibraryAndShowsIt)
{
    const QString library = test::makeDirectory("Library");
    test::writeFile(library + "/Gear.stl", test::stlModel("gear"));
    test::writeFile(library + "/Printers/Bracket.stl", test::stlModel("bracket"));
    test::writeSessionSettings({{"libraryFolderPath", library}, {"scanOnStartup", true}});

    test::ConsoleCapture console;
    AppState state;
    // Port 0 is the usual way to ask the system for any free port, so no fixed port has to be
    // available on the machine.
    state.localConnectorOptions.port = 0;
    test::waitForTask(state.startLibrarySession());

    EXPECT_EQ(test::sortedTitles(state.models()), (QStringList{"Bracket", "Gear"}));
    // Stops the test before the next line would dereference a null pointer.
    ASSERT_NE(folderOfKind(state, LibraryFolder::Kind::all), nullptr);
    EXPECT_EQ(folderOfKind(state, LibraryFolder::Kind::all)->count, 2);
    // Both files were indexed a moment ago, so the Recent entry counts them as well.
    EXPECT_EQ(folderOfKind(state, LibraryFolder::Kind::recent)->count, 2);
    ASSERT_TRUE(state.selectedFolder().has_value());
    EXPECT_EQ(state.selectedFolder()->kind, LibraryFolder::Kind::all);
    ASSERT_TRUE(state.selectedModel().has_value()) << "the first visible model is selected";
    EXPECT_FALSE(state.isLoadingLibrary());
    EXPECT_FALSE(state.isCoreScanRunning);
    EXPECT_TRUE(state.operationStatusText().isEmpty());
    EXPECT_FALSE(state.statusText().isEmpty());
    EXPECT_NE(state.statusText(), "Checking library") << "the reload shows the scan's outcome";

    // Exactly one scan, one load and one line with the totals are expected. A start-up that loaded
    // the database first and again after the scan would give two load lines.
    EXPECT_EQ(console.linesContaining("scan started startup=true root=" + library).size(), 1) << console.lines().join("\n").toStdString();
    EXPECT_EQ(console.linesContaining("load snapshot succeeded source=local").size(), 1);
    EXPECT_EQ(console.linesContaining("models=2 visible=2").size(), 1);
    EXPECT_TRUE(QFileInfo::exists(library + "/.brimwell/brimwell.db"));

    // A second window's start-up does nothing again.
    console.clear();
    test::waitForTask(state.startLibrarySession());
    EXPECT_TRUE(console.linesContaining("scan started").isEmpty());
    EXPECT_TRUE(console.linesContaining("load snapshot").isEmpty());
}

TEST(LibrarySession, WithoutScanOnStartupTheFirstDataComesFromTheDatabase)
{
    const QString library = test::makeDirectory("Library");
    test::writeFile(library + "/Gear.stl", test::stlModel("gear"));
    test::writeSessionSettings({{"libraryFolderPath", library}, {"scanOnStartup", false}});
    {
        // Index the library once, as an earlier run would have.
        AppState first;
        test::waitForTask(first.refreshLibrary(true, true));
        ASSERT_EQ(first.models().size(), 1);
    }
    // Written after the index was made, so this title could appear below only if the session had
    // scanned.
    test::writeFile(library + "/Added Later.stl", test::stlModel("later"));

    test::ConsoleCapture console;
    AppState state;
    state.localConnectorOptions.port = 0;
    test::waitForTask(state.startLibrarySession());
    EXPECT_EQ(test::sortedTitles(state.models()), (QStringList{"Gear"})) << "nothing was scanned";
    EXPECT_TRUE(console.linesContaining("scan started").isEmpty());
    EXPECT_TRUE(state.statusText().isEmpty());
    EXPECT_FALSE(state.isLoadingLibrary());
    EXPECT_TRUE(state.operationStatusText().isEmpty());
}

TEST(LibrarySession, OnboardingDefersTheSessionAndAChosenLibraryIsScannedWhenItStarts)
{
    const QString library = test::makeDirectory("Chosen");
    test::writeFile(library + "/Gear.stl", test::stlModel("gear"));
    test::writeSessionSettings({{"hasCompletedOnboarding", false}, {"scanOnStartup", false}});

    test::ConsoleCapture console;
    AppState state;
    state.localConnectorOptions.port = 0;
    ASSERT_TRUE(state.isOnboardingVisible());
    test::waitForTask(state.startLibrarySession());
    // The deferred call leaves the flag unset. Otherwise the second call, made after onboarding,
    // would be taken for a repeated start and do nothing.
    EXPECT_FALSE(state.hasStartedLibrarySession);
    EXPECT_EQ(console.linesContaining("Brimwell onboarding: library session deferred until setup is complete").size(), 1);
    EXPECT_TRUE(console.linesContaining("load snapshot").isEmpty());

    state.settings().setLibraryFolderPath(library);
    // The settings have scanOnStartup off, so this flag alone causes the scan of the chosen
    // library. The path, the flag and the end of onboarding all have to be in place before the
    // session starts.
    state.shouldScanSelectedLibraryAtSessionStart = true;
    state.setIsOnboardingVisible(false);
    test::waitForTask(state.startLibrarySession());
    EXPECT_TRUE(state.hasStartedLibrarySession);
    // The request holds for one start only and is cleared once used.
    EXPECT_FALSE(state.shouldScanSelectedLibraryAtSessionStart);
    EXPECT_EQ(test::sortedTitles(state.models()), (QStringList{"Gear"}));
    EXPECT_EQ(console.linesContaining("scan started startup=true").size(), 1);
}

TEST(LibrarySession, RefreshesDuringAScanGiveExactlyOneRerun)
{
    const QString library = test::makeDirectory("Library");
    test::writeFile(library + "/Gear.stl", test::stlModel("gear"));
    test::writeSessionSettings({{"libraryFolderPath", library}});
    test::ConsoleCapture console;
    AppState state;
    state.localConnectorOptions.port = 0;

    // The task is kept and not awaited, so the scan is still running when the five further
    // requests arrive.
    auto first = state.refreshLibrary(false, true);
    ASSERT_TRUE(state.isCoreScanRunning);
    EXPECT_EQ(state.statusText(), "Refreshing library");
    EXPECT_TRUE(state.isLoadingLibrary());
    for (int i = 0; i < 5; ++i) {
        // Each of these ends while the first scan still runs: a queued request is noted and does
        // not wait for the rerun.
        test::waitForTask(state.refreshLibrary(false, true));
    }
    EXPECT_TRUE(state.needsScanAfterCurrentScan);
    EXPECT_EQ(state.statusText(), "Refreshing library") << "a queued request changes nothing visible";
    // The first task ends only after the rerun it owes, so awaiting it is enough to see both
    // scans.
    test::waitForTask(std::move(first));

    const QStringList started = console.linesContaining("scan started");
    // Six requests give two scans: the first one and a single rerun that stands for the five
    // queued ones.
    ASSERT_EQ(started.size(), 2) << console.lines().join("\n").toStdString();
    EXPECT_TRUE(started.at(0).contains("startup=false"));
    EXPECT_TRUE(started.at(1).contains("startup=true")) << "the rerun uses the start-up scan";
    EXPECT_EQ(console.linesContaining("scan queued because another scan is running startup=false").size(), 5);
    EXPECT_FALSE(state.isCoreScanRunning);
    EXPECT_FALSE(state.needsScanAfterCurrentScan);
    EXPECT_FALSE(state.isLoadingLibrary());
    EXPECT_TRUE(state.operationStatusText().isEmpty());
    EXPECT_EQ(state.models().size(), 1);

    // The queue is idle again: the next refresh scans at once.
    console.clear();
    test::waitForTask(state.refreshLibrary(true, false));
    EXPECT_EQ(console.linesContaining("scan started").size(), 1);
}

TEST(LibrarySession, ARefreshQueuedDuringAQuietScanIsRerunWithoutTheLoadingOverlay)
{
    const QString library = test::makeDirectory("Library");
    test::writeFile(library + "/Gear.stl", test::stlModel("gear"));
    test::writeSessionSettings({{"libraryFolderPath", library}});
    test::ConsoleCapture console;
    AppState state;
    state.localConnectorOptions.port = 0;
    int raised = 0;
    // Counts only the changes to true, so even a short appearance of the overlay during the rerun
    // would be noticed, which a check at the end would miss.
    QObject::connect(&state, &AppState::isLoadingLibraryChanged, [&] { raised += state.isLoadingLibrary() ? 1 : 0; });

    // A scan after outside changes runs without the overlay; the user's
    // Refresh arrives meanwhile and asks for it.
    auto quiet = state.refreshLibrary(false, false, false);
    ASSERT_TRUE(state.isCoreScanRunning);
    // This request asks for the overlay, but it is only queued. The rerun belongs to the quiet
    // scan and stays without it.
    test::waitForTask(state.refreshLibrary(false, true));
    ASSERT_TRUE(state.needsScanAfterCurrentScan);
    test::waitForTask(std::move(quiet));

    const QStringList started = console.linesContaining("scan started");
    ASSERT_EQ(started.size(), 2) << console.lines().join("\n").toStdString();
    EXPECT_TRUE(started.at(1).contains("startup=true"));
    EXPECT_EQ(raised, 0) << "the rerun never raises the loading flag";
    EXPECT_FALSE(state.isLoadingLibrary());
}

namespace {

// The content the helper has set aside in an index, by the path it was found at.
QStringList setAsidePathsIn(const QString& database)
{
    SqliteDatabase db = SqliteDatabase::openReadWrite(database, false);
    // The window may still be reading the library in the background.
    db.setBusyTimeout(10000);
    // There is no ORDER BY, so the order of several rows is not fixed. The tests expect at most
    // one.
    SqliteStatement statement = db.prepare("SELECT RelativePath FROM UnreadableContent;");
    QStringList paths;
    while (statement.step()) {
        paths.append(statement.columnText(0));
    }
    return paths;
}

QStringList setAsidePaths(const QString& library)
{
    return setAsidePathsIn(library + "/.brimwell/brimwell.db");
}

} // namespace

TEST(LibrarySession, OnlyTheUsersRefreshReadsASetAsideFileOnceMore)
{
    const QString library = test::makeDirectory("Library");
    test::writeFile(library + "/Gear.stl", test::stlModel("gear"));
    test::writeFile(library + "/Chain.stl", test::stlModel("chain"));
    test::writeSessionSettings({{"libraryFolderPath", library}, {"generateThumbnailOnImport", true}});
    AppState state;
    state.localConnectorOptions.port = 0;

    // Reading Chain.stl stops the helper once: it is set aside.
    qputenv("BRIMWELL_HELPER_FAULT_ON_READ", "segv:Chain.stl");
    test::waitForTask(state.refreshLibrary(true, true));
    qunsetenv("BRIMWELL_HELPER_FAULT_ON_READ");
    // A second scan without the fault shows that the file is skipped because of the stored entry
    // and not because the read fails again.
    test::waitForTask(state.refreshLibrary(true, true));
    EXPECT_TRUE(state.statusText().contains("did not read Chain.stl again")) << state.statusText().toStdString();
    ASSERT_EQ(setAsidePaths(library), QStringList{"Chain.stl"});
    SqliteDatabase db = SqliteDatabase::openReadWrite(library + "/.brimwell/brimwell.db", false);
    db.setBusyTimeout(10000);
    // Keeps a copy of the entry so that it can be put back later without another helper crash. A
    // temporary table belongs to its connection, so db has to stay open until the copy has been
    // used.
    db.exec("CREATE TABLE temp.SetAside AS SELECT * FROM UnreadableContent;");

    // Start-up and watcher scans leave it aside.
    test::waitForTask(state.refreshLibrary(true, true));
    test::waitForTask(state.refreshLibrary(false, false, false));
    EXPECT_EQ(setAsidePaths(library), QStringList{"Chain.stl"});

    // The user's Refresh reads it once more.
    test::waitForTask(state.refreshLibraryManually());
    EXPECT_TRUE(setAsidePaths(library).isEmpty());

    // Also when it waits for a scan under way.
    db.exec("INSERT INTO UnreadableContent SELECT * FROM temp.SetAside;");
    ASSERT_EQ(setAsidePaths(library), QStringList{"Chain.stl"});
    // The manual refresh is queued behind this quiet scan, so the wish to read the file again has
    // to survive until the rerun. An entry that is still there at the end would mean the wish was
    // lost on the way.
    auto quiet = state.refreshLibrary(false, false, false);
    ASSERT_TRUE(state.isCoreScanRunning);
    test::waitForTask(state.refreshLibraryManually());
    // The rerun belongs to this task, so the index is read only after it has ended.
    test::waitForTask(std::move(quiet));
    EXPECT_TRUE(setAsidePaths(library).isEmpty());
}

TEST(LibrarySession, TheUsersRefreshAlsoReadsAWatchedFoldersSetAsideFileOnceMore)
{
    const QString library = test::makeDirectory("Library");
    const QString watched = test::makeDirectory("Watched");
    test::writeFile(watched + "/Gear.stl", test::stlModel("gear"));
    test::writeFile(watched + "/Chain.stl", test::stlModel("chain"));
    test::writeSessionSettings(
        {{"libraryFolderPath", library}, {"watchFolderPaths", QJsonArray{watched}}, {"generateThumbnailOnImport", true}});
    AppState state;
    state.localConnectorOptions.port = 0;
    // Builds the sources without starting the session, so the only scans of the watched folder are
    // those the test asks for.
    state.startWatchFolderSources();
    ASSERT_EQ(state.watchFolderSources.size(), 1u);
    const QString database = state.watchFolderSources.begin()->second->databasePath;
    // Calls the watched folder's scan directly, without a change report and its delay.
    const auto scanWatched = [&state] { test::waitForTask(state.scanWatchedFolder(state.watchFolderSources.begin()->second)); };

    qputenv("BRIMWELL_HELPER_FAULT_ON_READ", "segv:Chain.stl");
    scanWatched();
    qunsetenv("BRIMWELL_HELPER_FAULT_ON_READ");
    scanWatched();
    ASSERT_EQ(setAsidePathsIn(database), QStringList{"Chain.stl"});

    // A scan after a change report leaves it aside; the user's Refresh reads it.
    scanWatched();
    EXPECT_EQ(setAsidePathsIn(database), QStringList{"Chain.stl"});
    // Refreshing by hand covers the watched folders as well as the library, each with its own
    // index.
    test::waitForTask(state.refreshLibraryManually());
    EXPECT_TRUE(setAsidePathsIn(database).isEmpty());
    // The library folder itself is empty, so both titles can come only from the watched folder's
    // index.
    EXPECT_EQ(test::sortedTitles(state.models()), (QStringList{"Chain", "Gear"}));
}

TEST(LibrarySession, AScanFailureIsShownAfterTheReloadAndLeavesNothingBusy)
{
    const QString library = test::makeDirectory("Library");
    test::writeSessionSettings({{"libraryFolderPath", library}});
    AppState state;
    state.localConnectorOptions.port = 0;
    // This helper answers with text that is not JSON, so the scan fails when its result is read.
    state.coreHelper().setBundleHelperPath(test::stubHelper("failing-helper", "not json at all"));
    // Cleared so that the stub set above is the helper under test.
    qunsetenv("BRIMWELL_CLI_PATH");

    test::waitForTask(state.refreshLibrary(false, true));
    EXPECT_FALSE(state.statusText().isEmpty());
    // The status set at the start of the scan has to give way to the failure, even though a reload
    // follows the scan.
    EXPECT_NE(state.statusText(), "Refreshing library");
    EXPECT_FALSE(state.isLoadingLibrary());
    EXPECT_TRUE(state.operationStatusText().isEmpty());
    EXPECT_FALSE(state.isCoreScanRunning);
}

TEST(LibrarySession, AnEarlierLoadNeverAppliesOverALaterOne)
{
    test::writeSessionSettings({});
    AppState state;
    state.localConnectorOptions.port = 0;
    int call = 0;
    state.setSnapshotReader([&call]() {
        ++call;
        // The first load's read ends last.
        return call == 1 ? delayedSnapshot(300, {test::makeModel("old")}) : delayedSnapshot(20, {test::makeModel("new")});
    });
    // The reader is called in the order of the loads, so this one gets the 300 ms read and the
    // next one the 20 ms read.
    auto earlier = state.loadLibrarySnapshot(QStringLiteral("earlier"));
    auto later = state.loadLibrarySnapshot(QStringLiteral("later"));
    test::waitForTask(std::move(later));
    // Awaited last so that the slow result really arrives before the checks. Without this the test
    // could pass simply because the old data had not come in yet.
    test::waitForTask(std::move(earlier));
    EXPECT_EQ(test::idsOf(state.models()), (QStringList{"new"}));
    EXPECT_EQ(state.statusText(), "later");
    ASSERT_TRUE(state.selectedModel().has_value());
    EXPECT_EQ(state.selectedModel()->id, "new");
}

TEST(LibrarySession, AnOvertakenLoadsWantedSelectionGoesToTheLoadThatWins)
{
    test::writeSessionSettings({});
    AppState state;
    state.localConnectorOptions.port = 0;
    const QList<ModelItem> models{test::makeModel("a", "Alpha", "Parts"), test::makeModel("imported", "Imported", "Tools")};
    const QList<LibraryFolder> folders{test::makeFolder(QString(), LibraryFolder::Kind::all, 0, 2),
                                       test::makeFolder("Parts"), test::makeFolder("Tools")};
    int call = 0;
    // The list, the folders and the counter are captured by reference, so each load has to be
    // awaited while these locals are in scope.
    state.setSnapshotReader([&]() -> QCoro::Task<MergedLibrarySnapshot> {
        // The first read after call is set to 0 takes 300 ms and later ones 20 ms, so the load
        // started first ends last.
        const int delay = ++call == 1 ? 300 : 20;
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(delay);
        co_await timer;
        MergedLibrarySnapshot merged;
        merged.snapshot = {folders, models};
        co_return merged;
    });

    // An import's reload, asking for the new model in its folder, is
    // overtaken by a reload that asks for nothing (a watcher's, say).
    auto importReload = state.loadLibrarySnapshot(QStringLiteral("Import complete"), QStringLiteral("imported"),
                                                  QStringLiteral("Tools"));
    auto watcherReload = state.loadLibrarySnapshot(QStringLiteral("Library change detected"));
    test::waitForTask(std::move(watcherReload));
    // This load loses and its data is dropped, but the model and folder it asked for were already
    // taken over by the load that won.
    test::waitForTask(std::move(importReload));
    ASSERT_TRUE(state.selectedModel().has_value());
    EXPECT_EQ(state.selectedModel()->id, "imported");
    ASSERT_TRUE(state.selectedFolder().has_value());
    EXPECT_EQ(state.selectedFolder()->path, "Tools");

    // Once applied, the wish is spent: the next plain reload keeps the
    // selection the user makes.
    for (const LibraryFolder& folder : state.folders()) {
        if (folder.path == "Parts") {
            // The folder is selected before the model, so that the model picked next, which lies
            // in Parts, is in the visible list.
            state.setSelectedFolder(folder);
        }
    }
    state.selectModel(models.first());
    // Makes the next read the second one, so it takes the short delay.
    call = 1;
    test::waitForTask(state.loadLibrarySnapshot());
    // If the earlier wish were still kept, this reload would jump back to "imported".
    EXPECT_EQ(state.selectedModel()->id, "a");

    // A newer load's own wish wins over an older one's.
    call = 0;
    // Starts the delays afresh: the older load takes 300 ms and the newer one 20 ms, each with a
    // wish of its own.
    auto older = state.loadLibrarySnapshot(std::nullopt, QStringLiteral("imported"));
    auto newer = state.loadLibrarySnapshot(std::nullopt, QStringLiteral("a"));
    test::waitForTask(std::move(newer));
    test::waitForTask(std::move(older));
    EXPECT_EQ(state.selectedModel()->id, "a");
}

TEST(LibrarySession, ALoadKeepsOrMovesTheSelection)
{
    test::writeSessionSettings({});
    AppState state;
    state.localConnectorOptions.port = 0;
    QList<ModelItem> models{test::makeModel("a", "Alpha", "Parts"), test::makeModel("b", "Beta", "Parts"),
                            test::makeModel("c", "Gamma", "Tools")};
    QList<LibraryFolder> folders{test::makeFolder(QString(), LibraryFolder::Kind::all, 0, 3),
                                 test::makeFolder("Parts"), test::makeFolder("Tools")};
    // Reads the lists by reference at each load, so the test changes what the library holds by
    // editing them between loads. Nothing is awaited inside, so the read completes at once.
    state.setSnapshotReader([&]() -> QCoro::Task<MergedLibrarySnapshot> {
        MergedLibrarySnapshot merged;
        merged.snapshot = {folders, models};
        co_return merged;
    });

    // A preferred folder differing only in letter case is selected.
    test::waitForTask(state.loadLibrarySnapshot(std::nullopt, QStringLiteral("b"), QStringLiteral("PARTS")));
    ASSERT_TRUE(state.selectedFolder());
    EXPECT_EQ(state.selectedFolder()->path, "Parts");
    EXPECT_EQ(state.selectedModel()->id, "b");

    // The selected model stays selected across a plain reload.
    test::waitForTask(state.loadLibrarySnapshot());
    EXPECT_EQ(state.selectedFolder()->path, "Parts");
    EXPECT_EQ(state.selectedModel()->id, "b");

    // The selected model is gone: the first visible one is selected. The
    // picked models are pruned and selection mode ends when none is left.
    state.setIsSelectionMode(true);
    state.setSelectedModelIDs({"b"});
    // Removes "b", the selected and only picked model. "a" is left in Parts, which is still the
    // selected folder, so it becomes the first visible model.
    models.removeAt(1);
    test::waitForTask(state.loadLibrarySnapshot());
    EXPECT_EQ(state.selectedModel()->id, "a");
    EXPECT_TRUE(state.selectedModelIDs().isEmpty());
    EXPECT_FALSE(state.isSelectionMode());

    // The selected folder is gone: the first folder is selected.
    folders.removeAt(1);
    test::waitForTask(state.loadLibrarySnapshot(QStringLiteral("Reloaded")));
    EXPECT_EQ(state.selectedFolder()->kind, LibraryFolder::Kind::all);
    EXPECT_EQ(state.statusText(), "Reloaded");
}

TEST(LibrarySession, RecentCountAgreesWithTheRecentList)
{
    QList<ModelItem> models;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 30; ++i) {
        ModelItem model = test::makeModel(QString::number(i));
        // The ages run from 40 days for the first model to 69 days for the last, so the first
        // model is the newest.
        model.indexedAt = now.addDays(-40 - i); // nothing in the last 14 days
        models << model;
    }
    QList<LibraryFolder> folders{test::makeFolder(QString(), LibraryFolder::Kind::all),
                                 test::makeFolder("__brimwell_recent__", LibraryFolder::Kind::recent),
                                 test::makeFolder("Parts", LibraryFolder::Kind::folder, 0, 7)};
    recountMergedFolders(folders, models, now);
    EXPECT_EQ(folders.at(0).count, 30);
    // None of the 30 models falls within the recent days, so the count is that of the fallback
    // list, which stops at 25.
    EXPECT_EQ(folders.at(1).count, 25) << "the Recent list falls back to the newest models";
    // An ordinary folder keeps the count it came with, although none of these models lies in it.
    EXPECT_EQ(folders.at(2).count, 7);

    models.first().indexedAt = now.addDays(-1);
    recountMergedFolders(folders, models, now);
    // One model is now recent enough, so the fallback no longer applies and the list is not filled
    // up to 25.
    EXPECT_EQ(folders.at(1).count, 1);
}

TEST(LibrarySession, AWatchedFolderIsIndexedInPlaceAndMerged)
{
    const QString library = test::makeDirectory("Library");
    test::writeFile(library + "/Gear.stl", test::stlModel("gear"));
    const QString watched = test::makeDirectory("Elsewhere/Downloads");
    // The file lies one level down, so the scan has to go into subfolders to find it.
    test::writeFile(watched + "/Nested/Hook.stl", test::stlModel("hook"));
    test::writeSessionSettings({{"libraryFolderPath", library}, {"scanOnStartup", true},
                                {"watchFolderPaths", QJsonArray{watched}}});

    test::ConsoleCapture console;
    AppState state;
    state.localConnectorOptions.port = 0;
    test::waitForTask(state.startLibrarySession());

    EXPECT_EQ(test::sortedTitles(state.models()), (QStringList{"Gear", "Hook"})) << console.lines().join("\n").toStdString();
    ASSERT_EQ(state.watchFolderSources.size(), 1u);
    const auto source = state.watchFolderSources.begin()->second;
    // The last part of the path is enough as a name while no other source shares it.
    EXPECT_EQ(source->displayName, "Downloads");
    EXPECT_TRUE(QFileInfo::exists(source->databasePath)) << "the helper indexed the folder where the reader looks";
    EXPECT_TRUE(QFileInfo::exists(watched + "/Nested/Hook.stl")) << "files stay where they are";
    EXPECT_FALSE(QFileInfo::exists(library + "/Nested/Hook.stl"));

    ASSERT_EQ(state.watchFolderModels.size(), 1);
    const QString watchedID = state.watchFolderModels.begin().key();
    // The merged ID is made of the source's key and the model's ID in that source's own index. The
    // record stored under it keeps both parts, so an action can find its way back to the source.
    EXPECT_TRUE(watchedID.startsWith("watched:" + source->key + ":"));
    EXPECT_EQ(state.watchFolderModels.begin().value().sourceKey, source->key);
    EXPECT_EQ("watched:" + source->key + ":" + state.watchFolderModels.begin().value().sourceModelId, watchedID);
    EXPECT_EQ(folderOfKind(state, LibraryFolder::Kind::all)->count, 2);
    bool hasWatchedFolder = false;
    for (const LibraryFolder& folder : state.folders()) {
        // Compares the beginning only, since the row of a subfolder such as Nested may also carry
        // this prefix.
        hasWatchedFolder |= folder.path.startsWith("__brimwell_watched__/Downloads");
    }
    EXPECT_TRUE(hasWatchedFolder);
    EXPECT_FALSE(state.isScanningWatchFolders());
    EXPECT_EQ(console.linesContaining("Brimwell watch-folder: scan succeeded root=" + watched).size(), 1);
}

TEST(LibrarySession, AnUnreadableWatchedIndexEmptiesTheLibraryAndShowsTheError)
{
    const QString library = test::makeDirectory("Library");
    test::writeFile(library + "/Gear.stl", test::stlModel("gear"));
    const QString watched = test::makeDirectory("Watched");
    test::writeSessionSettings({{"libraryFolderPath", library}, {"watchFolderPaths", QJsonArray{watched}}});
    AppState state;
    state.localConnectorOptions.port = 0;
    test::waitForTask(state.refreshLibrary(true, true));
    // The library has to show a model first, or the empty lists below would prove nothing.
    ASSERT_EQ(state.models().size(), 1);

    state.startWatchFolderSources();
    ASSERT_EQ(state.watchFolderSources.size(), 1u);
    // Overwrites the index with 4096 bytes that do not begin with the SQLite header, so reading it
    // fails.
    test::writeFile(state.watchFolderSources.begin()->second->databasePath, QByteArray(4096, 'x'));
    // The given status belongs to a load that succeeds. Here the read error has to take its place,
    // and one unreadable source empties the whole view, including the library's own Gear.
    test::waitForTask(state.loadLibrarySnapshot(QStringLiteral("should not show")));
    EXPECT_TRUE(state.models().isEmpty());
    EXPECT_TRUE(state.folders().isEmpty());
    EXPECT_FALSE(state.selectedModel().has_value());
    EXPECT_TRUE(state.statusText().contains("Brimwell database")) << state.statusText().toStdString();
}

TEST(LibrarySession, WatchedFolderSourcesSkipOverlapsAndTellSameNamesApart)
{
    const QString library = test::makeDirectory("Library");
    const QString inside = test::makeDirectory("Library/Inside");
    const QString first = test::makeDirectory("One/Models");
    const QString second = test::makeDirectory("Two/models");
    // Of the four paths, Inside lies in the library and Missing does not exist, which leaves two
    // sources and gives two console lines.
    test::writeSessionSettings({{"libraryFolderPath", library},
                                {"watchFolderPaths", QJsonArray{inside, first, second, test::testTempFolder() + "/Missing"}}});
    test::ConsoleCapture console;
    AppState state;
    state.localConnectorOptions.port = 0;
    state.startWatchFolderSources();
    ASSERT_EQ(state.watchFolderSources.size(), 2u);
    QStringList names;
    for (const auto& [key, source] : state.watchFolderSources) {
        names << source->displayName;
    }
    // Sorted so that the check does not depend on the container's order. The comparison is
    // case-sensitive and puts the capital M first.
    names.sort();
    // Models and models count as the same name here, so both get their path added to tell them
    // apart.
    EXPECT_EQ(names, (QStringList{"Models (" + first + ")", "models (" + second + ")"}));
    EXPECT_EQ(console.linesContaining("source unavailable or overlaps library root=").size(), 2);
}

TEST(LibrarySession, WatchedFolderKeysAndOverlapRule)
{
    const QString support = test::testTempFolder() + "/Support";
    const MacWatchFolderSource plain = MacWatchFolderSource::make("/data/Models", support);
    EXPECT_EQ(plain.key.size(), 20);
    EXPECT_EQ(plain.key, plain.key.toLower());
    // A trailing slash, a dot or a parent step in the path must not change the key. The key is
    // part of the index path, so a different one would make the source look for its index
    // elsewhere.
    EXPECT_EQ(MacWatchFolderSource::make("/data/Models/", support).key, plain.key);
    EXPECT_EQ(MacWatchFolderSource::make("/data/./Models", support).key, plain.key);
    EXPECT_EQ(MacWatchFolderSource::make("/data/x/../Models", support).key, plain.key);
    // Letter case does change the key, unlike in the overlap rule below, which ignores it.
    EXPECT_NE(MacWatchFolderSource::make("/data/models", support).key, plain.key);
    EXPECT_EQ(plain.databasePath, support + "/Settings/WatchFolders/" + plain.key + "/brimwell.db");

    struct Case {
        const char* a;
        const char* b;
        bool overlaps;
    };
    // Containment counts in both directions. /data/Models2 begins with the text /data/Models but
    // is a sibling, so a plain prefix comparison would give the wrong answer.
    const Case cases[] = {
        {"/data/Models", "/data/Models", true},      {"/data/Models", "/DATA/models/", true},
        {"/data/Models/Sub", "/data/Models", true},  {"/data", "/data/Models", true},
        {"/data/Models2", "/data/Models", false},    {"/data/Models", "/data/Other", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pathsOverlap(c.a, c.b), c.overlaps) << c.a << " / " << c.b;
    }
}

TEST(LibrarySession, AWatchedScanThatReportsFailureIsAFailure)
{
    const QString watched = test::makeDirectory("Watched");
    test::writeSessionSettings({{"watchFolderPaths", QJsonArray{watched}}});
    test::ConsoleCapture console;
    AppState state;
    state.localConnectorOptions.port = 0;
    qunsetenv("BRIMWELL_CLI_PATH");
    // The reply is valid JSON and even carries an addedCount of 3, so it is the false "ok" that
    // has to make this a failure.
    state.coreHelper().setBundleHelperPath(
        test::stubHelper("refusing-helper", R"({"ok": false, "error": "disk full", "addedCount": 3})"));
    state.startWatchFolderSources();
    ASSERT_EQ(state.watchFolderSources.size(), 1u);

    const std::optional<QString> status = test::waitForTask(state.scanWatchedFolder(state.watchFolderSources.begin()->second));
    EXPECT_EQ(status, "Brimwell could not scan the watched folder Watched.");
    // The caller and the status line get the same general sentence; the helper's own "disk full"
    // is checked in the console lines.
    EXPECT_EQ(state.statusText(), "Brimwell could not scan the watched folder Watched.");
    EXPECT_TRUE(console.linesContaining("scan succeeded").isEmpty());
    EXPECT_EQ(console.linesContaining("scan failed root=" + watched).size(), 1);
    EXPECT_TRUE(console.linesContaining("error=disk full").size() == 1);
}

TEST(LibrarySession, AWatchedScanCancelledWhileRunningLeavesNothingBusy)
{
    const QString watched = test::makeDirectory("Watched");
    test::writeSessionSettings({{"watchFolderPaths", QJsonArray{watched}}});
    AppState state;
    state.localConnectorOptions.port = 0;
    qunsetenv("BRIMWELL_CLI_PATH");
    // The slow reply keeps the scan running long enough for the rebuild below to reach it midway.
    state.coreHelper().setBundleHelperPath(
        test::stubHelper("slow-helper", R"({"ok": true, "addedCount": 1, "message": "Indexed"})", 0.6));
    // A short delay lets the scan start soon after the report. It is set before the report that
    // uses it.
    state.changeDebounce = std::chrono::milliseconds(10);
    state.startWatchFolderSources();
    const auto source = state.watchFolderSources.begin()->second;

    state.watchedFolderChanged(source, {watched + "/a.stl", watched + "/b.stl"});
    // The status changes as soon as the report comes in, before the delay has passed and any scan
    // has begun.
    EXPECT_EQ(state.statusText(), "Change detected in Watched");
    // The rebuild has to meet a running scan. Without this wait it could cancel one that is still
    // in its delay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.isScanningWatchFolders(); }, 10000));
    EXPECT_EQ(state.operationStatusText(), "Scanning watched folder Watched.");
    state.startWatchFolderSources(); // a rebuild cancels the running scan
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isScanningWatchFolders(); }, 10000));
    // The cancelled scan has to take back its operation text too, or the window would go on
    // showing work that has ended.
    EXPECT_TRUE(state.operationStatusText().isEmpty());
}

TEST(LibrarySession, ChangeReportsForAWatchedFolderDebounceIntoOneScan)
{
    const QString watched = test::makeDirectory("Watched");
    test::writeFile(watched + "/Hook.stl", test::stlModel("hook"));
    test::writeSessionSettings({{"watchFolderPaths", QJsonArray{watched}}});
    test::ConsoleCapture console;
    AppState state;
    state.localConnectorOptions.port = 0;
    // Ten reports about 20 ms apart take some 200 ms, longer than this delay. One scan is
    // therefore possible only if each report starts the delay again; a delay counted from the
    // first report would end while reports still arrive.
    state.changeDebounce = std::chrono::milliseconds(150);
    state.startWatchFolderSources();
    const auto source = state.watchFolderSources.begin()->second;

    state.watchedFolderChanged(source, {});
    EXPECT_TRUE(state.watchFolderScanTasks.empty()) << "an empty report changes nothing";
    for (int i = 0; i < 10; ++i) {
        state.watchedFolderChanged(source, {watched + QStringLiteral("/file%1.stl").arg(i)});
        QTest::qWait(20);
    }
    // The task stays listed through the delay, the scan and the reload, so an empty list means the
    // results can be checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.watchFolderScanTasks.empty(); }, 10000));
    EXPECT_EQ(console.linesContaining("Brimwell watch-folder: scan started").size(), 1);
    // The reload is also done once for the whole burst, not once per report.
    EXPECT_EQ(console.linesContaining("load snapshot succeeded").size(), 1);
    EXPECT_EQ(test::sortedTitles(state.models()), (QStringList{"Hook"}));
}
