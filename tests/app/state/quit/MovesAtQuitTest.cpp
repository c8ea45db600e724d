// A quit soon after the user moved models: every way of moving (the menu's
// Move, a drop on a folder) is work the quit waits for, also while the move
// still waits for a library scan; what the quit's bound cannot fit is told
// once, at the next start.

#include "app/rules/ModelDrop.h"
#include "app/state/AppState.h"
#include "app/state/ProgramWorkEnd.h"
#include "app/state/SessionFixtures.h"
#include "support/ConsoleCapture.h"
#include "support/TaskWait.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>

#include <gtest/gtest.h>

#include <memory>

using namespace brimwell;
using namespace brimwell::test;

namespace {

const ModelItem* movedModelTitled(const AppState& state, const QString& title)
{
    for (const ModelItem& item : state.models()) {
        if (item.title == title) {
            return &item;
        }
    }
    return nullptr;
}

LibraryFolder movesFolderAt(const AppState& state, const QString& path)
{
    for (const LibraryFolder& folder : state.folders()) {
        if (folder.path == path) {
            return folder;
        }
    }
    return {};
}

// The state's helper behind a script that runs `prelude` first, with the
// command in "$2".
QString wrappedRealHelper(AppState& state, const QByteArray& prelude)
{
    const QString helper = testTempFolder() + "/wrapped-helper";
    writeFile(helper, "#!/bin/sh\n" + prelude + "\nexec '" + state.coreHelper().bundleHelperPath().toUtf8() + "' \"$@\"\n");
    QFile::setPermissions(helper, QFile::permissions(helper) | QFileDevice::ExeOwner);
    return helper;
}

std::unique_ptr<AppState> startMovesSession(const QString& library, bool scanAndWatch)
{
    writeSessionSettings(
        {{"libraryFolderPath", library}, {"scanOnStartup", scanAndWatch}, {"watchLibraryFolder", scanAndWatch}});
    auto state = std::make_unique<AppState>();
    state->localConnectorOptions.port = 0;
    waitForTask(state->startLibrarySession());
    return state;
}

} // namespace

// A scan of the library runs when the user moves Gear by the menu and Bolt
// by a drop, and quits at once: the quit ends the moves' wait for the scan
// and both are made, one after the other, within the quit's bound.
TEST(MovesAtQuit, MovesWaitingForAScanAreMadeAtTheQuit)
{
    const QString library = makeDirectory("Library");
    writeFile(library + "/Parts/Gear.stl", stlModel("gear"));
    writeFile(library + "/Parts/Bolt.stl", stlModel("bolt"));
    QDir().mkpath(library + "/Other");
    QDir().mkpath(library + "/Bins");
    std::unique_ptr<AppState> state = startMovesSession(library, true);
    ASSERT_TRUE(movedModelTitled(*state, "Gear") && movedModelTitled(*state, "Bolt"));
    const QString gear = movedModelTitled(*state, "Gear")->id;
    const QString bolt = movedModelTitled(*state, "Bolt")->id;
    ConsoleCapture console;
    // A scan of many new files takes a while.
    state->coreHelper().setBundleHelperPath(wrappedRealHelper(*state, "[ \"$2\" = scan ] && sleep 4"));

    state->refreshLibrary(false, false, false);
    ASSERT_TRUE(state->isCoreScanRunning);
    state->toggleSelectionMode();
    state->setSelectedModelIDs({gear});
    state->moveSelectedModels(movesFolderAt(*state, "Other"));
    QMimeData data;
    data.setData(modelIDDragType, bolt.toUtf8());
    ASSERT_TRUE(state->handleModelDrop(data, movesFolderAt(*state, "Bins")));

    const bool finished = endProgramWork(*state, std::chrono::seconds(20));

    EXPECT_TRUE(finished) << console.lines().join("\n").toStdString();
    EXPECT_TRUE(QFileInfo(library + "/Other/Gear.stl").isFile()) << "the menu's move was not made";
    EXPECT_TRUE(QFileInfo(library + "/Bins/Bolt.stl").isFile()) << "the drop's move was not made";
    EXPECT_FALSE(QFileInfo::exists(library + "/Parts/Gear.stl"));
    EXPECT_FALSE(QFileInfo::exists(library + "/Parts/Bolt.stl"));
    EXPECT_TRUE(console.linesContaining("not finished").isEmpty()) << console.lines().join("\n").toStdString();
}

// A move the quit's bound cannot fit (the helper is held up) is let go, and
// the next start says which model was not moved; the start after it is silent.
TEST(MovesAtQuit, AMoveTheQuitCannotFinishIsToldOnceAtTheNextStart)
{
    const QString library = makeDirectory("Library");
    writeFile(library + "/Parts/Gear.stl", stlModel("gear"));
    writeFile(library + "/Parts/Bolt.stl", stlModel("bolt"));
    QDir().mkpath(library + "/Other");
    std::unique_ptr<AppState> state = startMovesSession(library, true);
    ASSERT_TRUE(movedModelTitled(*state, "Gear"));
    state->coreHelper().setBundleHelperPath(
        wrappedRealHelper(*state, "[ \"$2\" = folder-move-models ] && sleep 3 && echo '{\"ok\": false, \"error\": \"late\"}' && exit 1"));

    state->toggleSelectionMode();
    state->setSelectedModelIDs({movedModelTitled(*state, "Gear")->id});
    state->moveSelectedModels(movesFolderAt(*state, "Other"));
    EXPECT_FALSE(endProgramWork(*state, std::chrono::milliseconds(300)));

    ConsoleCapture console;
    std::unique_ptr<AppState> next = startMovesSession(library, false);
    // The program's end has begun in this process, so the report is logged
    // where the next program shows it.
    const QStringList told = console.linesContaining("move not finished");
    ASSERT_EQ(told.size(), 1) << console.lines().join("\n").toStdString();
    EXPECT_TRUE(told.first().contains("Gear (Parts/Gear.stl): not moved to Other")) << told.first().toStdString();
    EXPECT_FALSE(told.first().contains("Bolt")) << told.first().toStdString();

    std::unique_ptr<AppState> after = startMovesSession(library, false);
    EXPECT_EQ(console.linesContaining("move not finished").size(), 1) << "told twice";
    detachedTaskPool().waitForDone();
}
