// Runs that end while a quit waits for accepted work (a save), the user's
// input held back: their reports go to the log, never to an alert nobody can
// answer; and nothing new starts then, from the connector, the library
// watcher's timer or a window that asks.

#include "app/state/AppState.h"
#include "app/state/ProgramWorkEnd.h"
#include "app/state/SessionFixtures.h"
#include "platform/UserDialogs.h"
#include "support/ConsoleCapture.h"
#include "support/TaskWait.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace brimwell;
using namespace brimwell::test;

namespace {

struct RecordedDialogs : UserDialogs {
    RecordedDialogs() { UserDialogs::setCurrent(this); }
    ~RecordedDialogs() override { UserDialogs::setCurrent(nullptr); }
    QStringList runOpenPanel(const OpenPanelRequest&) override { return {}; }
    int runAlert(const AlertRequest& request) override
    {
        alerts << request.message;
        return 0;
    }
    AlertAnswer runAlertWithCheckbox(const AlertRequest& request, const QString&) override
    {
        alerts << request.message;
        return {};
    }
    QStringList alerts;
};

const ModelItem* listedModelTitled(const QList<ModelItem>& models, const QString& title)
{
    for (const ModelItem& item : models) {
        if (item.title == title) {
            return &item;
        }
    }
    return nullptr;
}

// A helper that answers each library command from a table, after a pause
// where asked, and notes each command it was run for. With `scanSeconds`, a
// library scan takes that long and notes its end as "scan-ended".
QString writeAnsweringHelper(const QString& runsFile, std::optional<double> scanSeconds = std::nullopt)
{
    const QString helper = testTempFolder() + "/answering-helper";
    QByteArray scan;
    if (scanSeconds) {
        scan = "scan) sleep " + QByteArray::number(*scanSeconds) + "; echo scan-ended >> '" + runsFile.toUtf8() +
               "'; echo '{\"ok\": true}' ;;\n";
    }
    writeFile(helper, "#!/bin/sh\necho \"$2\" >> '" + runsFile.toUtf8() + "'\ncase \"$2\" in\n" + scan +
                      "metadata) sleep 1.5; echo '{\"ok\": true}' ;;\n"
                      "folder-move-models) echo '{\"ok\": true, \"movedIds\": [], \"movedCount\": 0, \"failedCount\": 1,"
                      " \"failedMoves\": [\"Parts/Gear.stl: moved away\"], \"message\": \"Moved 0 models\"}' ;;\n"
                      "delete) echo '{\"ok\": true, \"deletedCount\": 0, \"failedCount\": 1,"
                      " \"failedDeletes\": [\"Parts/Gear.stl: held\"], \"message\": \"Deleted 0 models\"}' ;;\n"
                      "import) echo '{\"ok\": true, \"importedCount\": 0, \"failedCount\": 1,"
                      " \"failedImports\": [\"bolt.stl: unreadable\"], \"message\": \"Imported 0 models\"}' ;;\n"
                      "*) echo '{\"ok\": false, \"error\": \"not answered here\"}' ;;\nesac\n");
    QFile::setPermissions(helper, QFile::permissions(helper) | QFileDevice::ExeOwner);
    return helper;
}

// A watched library session with one model, Gear, in Parts.
void startWatchedSession(const QString& library, std::unique_ptr<AppState>& state, ModelItem& gear)
{
    writeFile(library + "/Parts/Gear.stl", stlModel("gear"));
    writeSessionSettings({{"libraryFolderPath", library}, {"scanOnStartup", true}, {"watchLibraryFolder", true}});
    state = std::make_unique<AppState>();
    state->localConnectorOptions.port = 0;
    state->changeDebounce = std::chrono::milliseconds(800);
    waitForTask(state->startLibrarySession());
    ASSERT_TRUE(state->libraryWatcher && state->libraryWatcher->isRunning());
    const ModelItem* listed = listedModelTitled(state->models(), "Gear");
    ASSERT_TRUE(listed);
    gear = *listed;
}

} // namespace

TEST(RunsAtQuit, ReportsGoToTheLogAndNothingNewStarts)
{
    RecordedDialogs dialogs;
    const QString library = makeDirectory("Library");
    std::unique_ptr<AppState> state;
    ModelItem gear;
    ASSERT_NO_FATAL_FAILURE(startWatchedSession(library, state, gear));
    writeFile(testTempFolder() + "/bolt.stl", stlModel("bolt"));

    const QString runsFile = testTempFolder() + "/helper-runs.txt";
    const QByteArray cliPath = qgetenv("BRIMWELL_CLI_PATH");
    qunsetenv("BRIMWELL_CLI_PATH");
    state->coreHelper().setBundleHelperPath(writeAnsweringHelper(runsFile));
    ConsoleCapture console;

    // A save that takes a while, and three runs that end with issues meanwhile.
    MetadataEditorValues save;
    save.id = gear.id;
    save.title = "Gear";
    save.summary = "Kept";
    state->saveMetadata(save);
    state->runMoveModels({gear.id}, "Other");
    state->runDeleteModels({gear});
    state->runManualImport({testTempFolder() + "/bolt.stl"}, {});
    // What asks or arrives while the quit waits.
    std::optional<LocalConnectorUploadResult> upload;
    std::optional<std::optional<ArchiveImportOptionsResult>> archiveAnswer;
    int archiveWindows = 0;
    state->archiveImportWindowPresenter = [&archiveWindows](const ArchiveImportWindowRequest&) {
        ++archiveWindows;
        return std::optional<ArchiveImportOptionsResult>();
    };
    QTimer::singleShot(300, state.get(), [&] {
        LocalConnectorUploadRequest request;
        request.fileData = LocalConnectorUploadData::fromBytes(stlModel("nut"));
        request.fileName = "nut.stl";
        [](AppState& state, LocalConnectorUploadRequest request,
           std::optional<LocalConnectorUploadResult>& upload) -> QCoro::Task<void> {
            auto importing = state.importConnectorUpload(std::move(request));
            upload = co_await std::move(importing);
        }(*state, std::move(request), upload);
        archiveAnswer = state->runArchiveImportOptionsModal(ArchiveImportPreview{QUuid::createUuid(), library + "/a.zip", {}}, 1);
        state->showConnectorReviewPrompt();
    });

    const bool finished = endProgramWork(*state, std::chrono::seconds(20));
    if (!cliPath.isEmpty()) {
        qputenv("BRIMWELL_CLI_PATH", cliPath);
    }

    EXPECT_TRUE(finished);
    EXPECT_EQ(dialogs.alerts, QStringList{});
    for (const char* report : {"move finished with issues at the end", "delete finished with issues at the end",
                               "import finished with issues at the end"}) {
        const QStringList lines = console.linesContaining(report);
        EXPECT_EQ(lines.size(), 1) << report << "\n" << console.lines().join("\n").toStdString();
    }
    EXPECT_TRUE(console.linesContaining("move finished with issues at the end").value(0).contains("Parts/Gear.stl: moved away"));
    ASSERT_TRUE(upload.has_value()) << "the upload is answered";
    EXPECT_FALSE(upload->ok);
    EXPECT_EQ(upload->error, "Brimwell is not ready.");
    ASSERT_TRUE(archiveAnswer.has_value());
    EXPECT_FALSE(archiveAnswer->has_value());
    EXPECT_EQ(archiveWindows, 0);
    const QStringList runs = QString::fromUtf8(readFile(runsFile)).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(runs.filter("scan").join(",").toStdString(), "");
    EXPECT_EQ(runs.count("metadata"), 1) << runs.join(",").toStdString();
    EXPECT_EQ(runs.count("import"), 1) << "the upload was imported: " << runs.join(",").toStdString();
}

// Kept apart from the runs above: a move scans the changes the watcher has
// seen before it begins, which would take this one from the watcher's timer.
TEST(RunsAtQuit, TheWatchersRescanDueDuringTheQuitStartsNothing)
{
    RecordedDialogs dialogs;
    const QString library = makeDirectory("Library");
    std::unique_ptr<AppState> state;
    ModelItem gear;
    ASSERT_NO_FATAL_FAILURE(startWatchedSession(library, state, gear));

    const QString runsFile = testTempFolder() + "/helper-runs.txt";
    const QByteArray cliPath = qgetenv("BRIMWELL_CLI_PATH");
    qunsetenv("BRIMWELL_CLI_PATH");
    state->coreHelper().setBundleHelperPath(writeAnsweringHelper(runsFile));
    ConsoleCapture console;

    // A change outside the program: its rescan waits for the watcher's timer,
    // which ends while the quit waits for the save.
    writeFile(library + "/Parts/Plate.stl", stlModel("plate"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !console.linesContaining("changes detected").isEmpty(); }, 10000));
    MetadataEditorValues save;
    save.id = gear.id;
    save.title = "Gear";
    save.summary = "Kept";
    save.folder = gear.folder;
    state->saveMetadata(save);

    const bool finished = endProgramWork(*state, std::chrono::seconds(20));
    if (!cliPath.isEmpty()) {
        qputenv("BRIMWELL_CLI_PATH", cliPath);
    }

    EXPECT_TRUE(finished);
    EXPECT_EQ(dialogs.alerts, QStringList{});
    const QStringList runs = QString::fromUtf8(readFile(runsFile)).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(console.linesContaining("refresh not started at the end").size(), 1) << console.lines().join("\n").toStdString();
    EXPECT_EQ(runs.filter("scan").join(",").toStdString(), "") << "the watcher's rescan started at the end";
    EXPECT_EQ(runs.count("metadata"), 1) << runs.join(",").toStdString();
}

// A save that moves its model, accepted behind a save still running when the
// quit begins, starts no scan of the changes the watcher has seen (the helper
// checks what it moves itself) and still completes within the quit.
TEST(RunsAtQuit, ASaveThatMovesAtTheEndStartsNoScan)
{
    RecordedDialogs dialogs;
    const QString library = makeDirectory("Library");
    std::unique_ptr<AppState> state;
    ModelItem gear;
    ASSERT_NO_FATAL_FAILURE(startWatchedSession(library, state, gear));

    const QString runsFile = testTempFolder() + "/helper-runs.txt";
    const QByteArray cliPath = qgetenv("BRIMWELL_CLI_PATH");
    qunsetenv("BRIMWELL_CLI_PATH");
    state->coreHelper().setBundleHelperPath(writeAnsweringHelper(runsFile));
    ConsoleCapture console;

    // A change outside the program that no scan has read yet.
    writeFile(library + "/Parts/Plate.stl", stlModel("plate"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !console.linesContaining("changes detected").isEmpty(); }, 10000));
    MetadataEditorValues summary;
    summary.id = gear.id;
    summary.title = "Gear";
    summary.summary = "Kept";
    summary.folder = gear.folder;
    state->saveMetadata(summary);
    MetadataEditorValues move = summary;
    move.folder = "Other";
    state->saveMetadata(move);

    const bool finished = endProgramWork(*state, std::chrono::seconds(20));
    if (!cliPath.isEmpty()) {
        qputenv("BRIMWELL_CLI_PATH", cliPath);
    }

    EXPECT_TRUE(finished);
    EXPECT_FALSE(state->isSavingMetadata());
    EXPECT_EQ(dialogs.alerts, QStringList{});
    const QStringList runs = QString::fromUtf8(readFile(runsFile)).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(runs.filter("scan").join(",").toStdString(), "") << "a scan started at the end";
    EXPECT_EQ(runs.count("metadata"), 2) << runs.join(",").toStdString();
    EXPECT_TRUE(console.linesContaining("not finished").isEmpty()) << console.lines().join("\n").toStdString();
}

// A save that moves its model, started after the quit began while a library
// scan still runs, does not wait for that scan: it is written while the scan
// goes on, and the scan is not run again for it.
TEST(RunsAtQuit, ASaveThatMovesAtTheEndDoesNotWaitForARunningScan)
{
    RecordedDialogs dialogs;
    const QString library = makeDirectory("Library");
    std::unique_ptr<AppState> state;
    ModelItem gear;
    ASSERT_NO_FATAL_FAILURE(startWatchedSession(library, state, gear));

    const QString runsFile = testTempFolder() + "/helper-runs.txt";
    const QByteArray cliPath = qgetenv("BRIMWELL_CLI_PATH");
    qunsetenv("BRIMWELL_CLI_PATH");
    state->coreHelper().setBundleHelperPath(writeAnsweringHelper(runsFile, 5.0));

    // A rescan as the watcher starts it, still running when the quit begins.
    state->refreshLibrary(false, false, false);
    ASSERT_TRUE(state->isCoreScanRunning);
    MetadataEditorValues summary;
    summary.id = gear.id;
    summary.title = "Gear";
    summary.summary = "Kept";
    summary.folder = gear.folder;
    state->saveMetadata(summary);
    MetadataEditorValues move = summary;
    move.folder = "Other";
    state->saveMetadata(move);

    const bool finished = endProgramWork(*state, std::chrono::seconds(20));
    if (!cliPath.isEmpty()) {
        qputenv("BRIMWELL_CLI_PATH", cliPath);
    }

    EXPECT_TRUE(finished);
    EXPECT_FALSE(state->isSavingMetadata());
    EXPECT_EQ(dialogs.alerts, QStringList{});
    const QStringList runs = QString::fromUtf8(readFile(runsFile)).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(runs.count("scan"), 1) << runs.join(",").toStdString();
    EXPECT_EQ(runs.count("metadata"), 2) << runs.join(",").toStdString();
    EXPECT_LT(runs.lastIndexOf("metadata"), runs.indexOf("scan-ended")) << "the save waited for the scan: "
                                                                          << runs.join(",").toStdString();
}
