// Moving models between folders against the real Core helper: "Move Selected
// Here", drops of model ids on sidebar folders and the report of moves that
// went wrong.

#include "app/rules/ModelDrop.h"
#include "app/state/OrganiseFixture.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>

using namespace brimwell;
using namespace brimwell::test;

using ModelMoves = OrganiseTest;

// Three ticked models from two places, the library root and Inbox, go to one folder in a single
// move. Spare is left unticked as the control: it shares Inbox with two of the moved models and
// has to stay there.
TEST_F(ModelMoves, TickedModelsMoveTogetherAndStayTicked)
{
    addModelFile("Gear.stl");
    addModelFile("Inbox/Bolt.stl");
    addModelFile("Inbox/Nut.stl");
    addModelFile("Inbox/Spare.stl");
    // Made before start(), because folder() looks only in the list the controller has loaded, and
    // a folder missing from it fails the test.
    QDir().mkpath(library + "/Parts");
    start();

    state->toggleSelectionMode();
    state->setSelectedModelIDs({model("Bolt").id, model("Nut").id, model("Gear").id});
    ASSERT_TRUE(state->canMoveActionModels(folder("Parts")));
    state->moveSelectedModels(folder("Parts"));
    // The move runs on after moveSelectedModels() returns, so the test waits for the closing text
    // with nothing loading before it looks at the disk and the list.
    ASSERT_TRUE(waitForOutcome("Models moved")) << state->statusText().toStdString();

    // Both sides are compared: the file in its new place and the folder the model list gives for
    // it. A file moved with a stale record, or the reverse, fails here.
    for (const QString& name : QStringList{"Gear", "Bolt", "Nut"}) {
        EXPECT_TRUE(QFileInfo(library + "/Parts/" + name + ".stl").isFile()) << name.toStdString();
        EXPECT_EQ(model(name).folder, "Parts");
    }
    EXPECT_TRUE(QFileInfo(library + "/Inbox/Spare.stl").isFile());
    EXPECT_EQ(selectedFolderPath(), "Parts");
    // The ids are looked up afresh in the list as it is after the move, so the ticks have to fit
    // the models under the ids they have now.
    EXPECT_EQ(state->selectedModelIDs(), (QSet<QString>{model("Bolt").id, model("Nut").id, model("Gear").id}));
    EXPECT_TRUE(state->isSelectionMode());
    ASSERT_TRUE(state->selectedModel().has_value());
    EXPECT_TRUE(state->selectedModelIDs().contains(state->selectedModel()->id)) << "the first moved model is selected";
    EXPECT_TRUE(dialogs.alerts.isEmpty());
}

// The ids reach the controller through drag data instead of ticks. The answer comes in two stages:
// handleModelDrop() says at once whether the folder takes the drop, and the counts of the move
// follow later in an alert.
TEST_F(ModelMoves, DroppedIdsMoveAndUnknownOnesAreReported)
{
    addModelFile("Gear.stl");
    addModelFile("Bolt.stl");
    QDir().mkpath(library + "/Unsorted");
    QDir().mkpath(library + "/Parts");
    start();
    const LibraryFolder unsorted = folder("Unsorted");
    // The expectations below rest on this folder having the kind `unsorted`, so the test stops
    // here if the name alone did not bring that about.
    ASSERT_EQ(unsorted.kind, LibraryFolder::Kind::unsorted);

    QMimeData data;
    // Split at the line breaks this gives five pieces: Gear, an empty one, Bolt with blanks around
    // it, an unknown id and Gear again. The blank piece is dropped, Bolt is trimmed and the second
    // Gear counts once, which leaves three ids: two moved and one missing.
    data.setData(modelIDDragType, (model("Gear").id + "\n\n  " + model("Bolt").id + "  \nno-such-model\n" +
                                   model("Gear").id).toUtf8());
    // Unsorted takes drops although it is offered as no drop target.
    EXPECT_FALSE(state->canDropOnFolder(unsorted));
    EXPECT_TRUE(state->handleModelDrop(data, unsorted));
    // The alert alone is not enough to go on: the list is read next, so loading has to be over as
    // well.
    ASSERT_TRUE(waitUntil([&] { return dialogs.alerts.size() == 1 && !state->isLoadingLibrary(); }));
    EXPECT_EQ(dialogs.alerts[0].message, "Move Finished With Issues");
    EXPECT_EQ(dialogs.alerts[0].informativeText, "2 moved\n1 missing records\n0 failed");
    EXPECT_EQ(model("Gear").folder, "Unsorted");
    EXPECT_EQ(model("Bolt").folder, "Unsorted");
    EXPECT_EQ(selectedFolderPath(), "Unsorted");
    // Gear stands first in the dropped data and is therefore the model selected afterwards.
    EXPECT_EQ(state->selectedModel()->id, model("Gear").id);

    // Views and watched folders take no drops.
    EXPECT_FALSE(state->handleModelDrop(data, folder("")));
    // A copy of the Parts entry with only its path changed, so it is the path, not the kind or
    // another field, that gets the drop refused.
    LibraryFolder watched = folder("Parts");
    watched.path = "__brimwell_watched__/Scans";
    EXPECT_FALSE(state->handleModelDrop(data, watched));

    // Nothing usable in the drop.
    QMimeData empty;
    // Plain text without the drag type of model ids. The folder still accepts such a drop, and its
    // lack of ids is told in the status line, not in an alert.
    empty.setText(" \n ");
    EXPECT_TRUE(state->handleModelDrop(empty, folder("Parts")));
    ASSERT_TRUE(waitUntil([&] { return state->statusText() == "No models selected"; }));
    // Still the one alert of the first drop.
    EXPECT_EQ(dialogs.alerts.size(), 1);
}

// One model of two fails while the helper runs, then a move fails as a whole. The first has to
// keep the part that worked and list the reason for the rest.
TEST_F(ModelMoves, AFailedMoveIsReportedWithItsReason)
{
    addModelFile("Gear.stl");
    addModelFile("Bolt.stl");
    QDir().mkpath(library + "/Parts");
    start();
    // Bolt.stl vanishes after every scan has looked, as the move begins.
    const QString helper = testTempFolder() + "/bolt-removing-helper";
    // The script looks at its second argument: only for folder-move-models does it delete
    // Bolt.stl, then it hands all arguments to the real helper. Scans therefore still see the
    // file. The real helper's path is written into the text here, before the script takes its
    // place below; read later, it would make the script call itself.
    writeFile(helper, "#!/bin/sh\ncase \"$2\" in\nfolder-move-models) rm -f '" + library.toUtf8() +
                          "/Bolt.stl' ;;\nesac\nexec '" + state->coreHelper().bundleHelperPath().toUtf8() + "' \"$@\"\n");
    // The script is started as a program, so its owner needs the execute bit; the permissions it
    // already has are kept.
    QFile::setPermissions(helper, QFile::permissions(helper) | QFileDevice::ExeOwner);
    state->coreHelper().setBundleHelperPath(helper);

    // Called directly with ids and a folder path, this returns a task that can be waited for, so
    // no polling of the status is needed.
    waitForTask(state->runMoveModels({model("Gear").id, model("Bolt").id}, "Parts"));
    ASSERT_EQ(dialogs.alerts.size(), 1);
    const QStringList lines = dialogs.alerts[0].informativeText.split('\n');
    // Three counts, one line that is not checked and one line with a reason make five. The
    // assertion also guards the use of lines[4] below.
    ASSERT_EQ(lines.size(), 5) << dialogs.alerts[0].informativeText.toStdString();
    EXPECT_EQ(lines.mid(0, 3), (QStringList{"1 moved", "0 missing records", "1 failed"}));
    EXPECT_TRUE(lines[4].startsWith("- ") && lines[4].contains("missing")) << lines[4].toStdString();
    // The failure of Bolt does not undo the move of Gear made in the same run.
    EXPECT_EQ(model("Gear").folder, "Parts");
    EXPECT_FALSE(state->isLoadingLibrary());

    // Only failures: the helper's error is the outcome.
    dialogs.alerts.clear();
    // The first run deleted the file, so it is put back for the script, still in place as the
    // helper, to delete again.
    addModelFile("Bolt.stl");
    waitForTask(state->runMoveModels({model("Bolt").id}, "Parts"));
    EXPECT_TRUE(state->statusText().contains("missing")) << state->statusText().toStdString();
    // The alerts were cleared before this run, so this one belongs to it.
    EXPECT_EQ(dialogs.alerts.size(), 1);
    EXPECT_TRUE(state->selectedModelIDs().isEmpty()) << "the ticks are the moved models: none";
}

// Goes through the reasons for which a move must not begin: nothing selected, a watched model
// among the ticks, a folder that is no target, and a remote library. Gear.stl has to be in its old
// place throughout.
TEST_F(ModelMoves, WatchedModelsAndEmptyTargetsMoveNothing)
{
    addModelFile("Gear.stl");
    QDir().mkpath(library + "/Parts");
    start();
    const LibraryFolder parts = folder("Parts");

    // With no selected model and no ticks there is nothing to act on. The query answers no, and
    // the call itself, made all the same, only sets the status line.
    state->selectModel(std::nullopt);
    EXPECT_FALSE(state->canMoveActionModels(parts));
    state->moveSelectedModels(parts);
    EXPECT_EQ(state->statusText(), "No models selected");

    ModelItem watched = model("Gear");
    // The watched model exists only in the list: a copy of Gear whose id begins with "watched:".
    // Its own title keeps it apart from Gear in lookups by title.
    watched.id = "watched:0123:7";
    watched.title = "Scanned";
    state->setModels(QList<ModelItem>(state->models()) << watched);
    EXPECT_FALSE(state->canDragModel(watched));
    EXPECT_TRUE(state->canDragModel(model("Gear")));
    state->toggleSelectionMode();
    // Gear alone could be moved, but one watched id among the ticks blocks the whole move; Gear is
    // not moved without the other.
    state->setSelectedModelIDs({model("Gear").id, watched.id});
    EXPECT_FALSE(state->canMoveActionModels(parts));
    state->moveSelectedModels(parts);
    EXPECT_EQ(state->statusText(),
              "Watched folders are indexed in place. Use the original folder to edit, move or delete these files.");
    // A move would go on in the event loop, so it gets 50 ms to show itself before the checks that
    // nothing is loading and the file has not gone.
    QTest::qWait(50);
    EXPECT_FALSE(state->isLoadingLibrary());
    EXPECT_TRUE(QFileInfo(library + "/Gear.stl").isFile());

    // Where a move may go.
    state->setSelectedModelIDs({model("Gear").id});
    EXPECT_TRUE(state->canMoveActionModels(parts));
    // An empty path belongs to a view, not to a place on disk, so it is refused here as a move
    // target and below as a drop target.
    EXPECT_FALSE(state->canMoveActionModels(folder("")));
    EXPECT_TRUE(state->canDropOnFolder(parts));
    EXPECT_FALSE(state->canDropOnFolder(folder("")));

    // A server library is not moved from here.
    state->settings().setRemoteServerUrl("127.0.0.1:9");
    // From here on the controller works with the server library. Both the menu's move and a drop
    // have to be turned down with the same opening words.
    state->settings().setUseRemoteLibrary(true);
    state->moveSelectedModels(parts);
    EXPECT_TRUE(state->statusText().startsWith("The Brimwell Server library cannot be organised from here."));
    QMimeData data;
    data.setText(model("Gear").id);
    state->handleModelDrop(data, parts);
    // Time for a move begun by the drop to reach the disk before the file is looked for.
    QTest::qWait(100);
    EXPECT_TRUE(state->statusText().startsWith("The Brimwell Server library cannot be organised from here."));
    EXPECT_TRUE(QFileInfo(library + "/Gear.stl").isFile());
}

TEST_F(ModelMoves, AModelSavedJustBeforeAMoveKeepsTheFilesItNames)
{
    // Dest<n>/a<n>.obj names its material library beside it. A moment before
    // a<n> moves, Kit<n>/b<n>.obj is saved naming that library too: the move
    // must see b<n> although no scan has read it yet, and leave the library
    // in Dest<n> for it.
    const QByteArray triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n";
    // The four requests that can put a model into another folder: the move itself, a drop, a save
    // in the metadata editor and a batch edit.
    enum class Way { move, drop, save, batch };
    // Each entry is one round with folders of its own. Entries 0 and 1 differ only in the pause:
    // no wait at all, and 400 ms in which the watcher may already have begun to act on the saved
    // file.
    const struct {
        Way way;
        int settleMs; // between the save and the move
    } cases[] = {{Way::move, 0}, {Way::move, 400}, {Way::drop, 0}, {Way::save, 0}, {Way::batch, 0}};
    const int count = int(std::size(cases));
    // Round 2, for example, gets Dest2/a2.obj with Dest2/common.mtl beside it and an empty Other2.
    // Separate folders keep one round's move from touching the files of another, and they exist
    // before start() so that the first scan lists them.
    for (int n = 0; n < count; ++n) {
        writeFile(library + QStringLiteral("/Dest%1/a%1.obj").arg(n), "mtllib common.mtl\n" + triangle);
        writeFile(library + QStringLiteral("/Dest%1/common.mtl").arg(n), "newmtl red\nKd 1 0 0\n");
        QDir().mkpath(library + QStringLiteral("/Other%1").arg(n));
    }
    start({{"watchLibraryFolder", true}});
    state->fileWatcherOptions.pollInterval = std::chrono::seconds(60); // change events alone
    state->startLibraryWatcher();
    ASSERT_TRUE(state->isWatchingLibrary());

    for (int n = 0; n < count; ++n) {
        const auto& c = cases[n];
        // Puts the round's number on each failure, since the rounds share the same checks.
        SCOPED_TRACE(n);
        const QString dest = library + QStringLiteral("/Dest%1").arg(n);
        const QString other = QStringLiteral("Other%1").arg(n);
        const ModelItem a = model(QStringLiteral("a%1").arg(n));
        // The path in b<n> leads out of its own folder: from Kit1, "../Dest1/common.mtl" is the
        // same file that a1 names as plain "common.mtl".
        writeFile(library + QStringLiteral("/Kit%1/b%1.obj").arg(n),
                  QStringLiteral("mtllib ../Dest%1/common.mtl\n").arg(n).toUtf8() + triangle);
        QTest::qWait(c.settleMs);
        // Only the first way is waited for inside the switch. The other three return while the
        // work goes on, and the wait below covers them.
        switch (c.way) {
        case Way::move:
            waitForTask(state->runMoveModels({a.id}, other));
            break;
        case Way::drop: {
            QMimeData data;
            data.setData(modelIDDragType, a.id.toUtf8());
            ASSERT_TRUE(state->handleModelDrop(data, folder(other)));
            break;
        }
        case Way::save: {
            MetadataEditorValues values;
            values.id = a.id;
            // The title is handed back as it was, so the folder is the change that makes this save
            // a move.
            values.title = a.title;
            values.folder = other;
            state->saveMetadata(values);
            break;
        }
        case Way::batch: {
            BatchMetadataEditorValues values;
            values.modelIDs = {a.id};
            // A batch of one model; the folder is given together with the flag that asks for the
            // move.
            values.moveToFolder = true;
            values.folder = other;
            state->applyBatchMetadata(values);
            break;
        }
        }
        // The moved file may appear before the work around it ends. Loading, saving and scanning
        // must be over too, or the checks would read an unfinished state and the next round would
        // start on top of this one.
        ASSERT_TRUE(waitUntil([&] {
            return QFileInfo(library + "/" + other + QStringLiteral("/a%1.obj").arg(n)).isFile() && !state->isLoadingLibrary()
                && !state->isSavingMetadata() && !state->isCoreScanRunning;
        })) << state->statusText().toStdString();
        // The two checks belong together. Taking the material library away with a<n> would fail
        // this one; leaving it without making a copy would fail the next.
        EXPECT_TRUE(QFileInfo(dest + "/common.mtl").isFile()) << "b" << n << " still reads it";
        EXPECT_TRUE(QFileInfo(library + "/" + other + "/common.mtl").isFile()) << "a" << n << " took its copy";
        // The test never asks for a scan itself, yet b<n> has to be in the list by now.
        EXPECT_TRUE(hasModel(QStringLiteral("b%1").arg(n)));
    }
    // Checked once after the loop, so it covers the alerts of each round.
    EXPECT_TRUE(dialogs.alerts.isEmpty()) << dialogs.alerts.value(0).informativeText.toStdString();
}

TEST_F(ModelMoves, WithWatchingOffAModelMadeOnDiskKeepsTheFilesItNames)
{
    // Nothing watches the library: Kit<n>/b<n>.obj appears on disk naming
    // Dest<n>'s material library (and through it the texture) after the last
    // scan. Every way of moving a<n> out of Dest<n> must still leave both
    // where b<n> reads them.
    const QByteArray triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n";
    enum class Way { move, drop, save, batch };
    const Way ways[] = {Way::move, Way::drop, Way::save, Way::batch};
    const int count = int(std::size(ways));
    for (int n = 0; n < count; ++n) {
        writeFile(library + QStringLiteral("/Dest%1/a%1.obj").arg(n), "mtllib common.mtl\n" + triangle);
        // This adds a second link to the chain: a<n> names common.mtl, which names tex.tga. A move
        // that looked only at the files named in the model itself would miss the texture.
        writeFile(library + QStringLiteral("/Dest%1/common.mtl").arg(n), "newmtl red\nKd 1 0 0\nmap_Kd tex.tga\n");
        // The checks below ask only whether this file exists, not what it holds.
        writeFile(library + QStringLiteral("/Dest%1/tex.tga").arg(n), QByteArray(18, '\0'));
        QDir().mkpath(library + QStringLiteral("/Other%1").arg(n));
    }
    start({{"watchLibraryFolder", false}});
    // With a running watcher b<n> could become known by itself, and the rounds would show nothing
    // new.
    ASSERT_FALSE(state->isWatchingLibrary());

    for (int n = 0; n < count; ++n) {
        SCOPED_TRACE(n);
        const QString dest = library + QStringLiteral("/Dest%1").arg(n);
        const QString other = QStringLiteral("Other%1").arg(n);
        const ModelItem a = model(QStringLiteral("a%1").arg(n));
        // Written after the scan in start(), so at this moment the loaded list does not hold b<n>.
        writeFile(library + QStringLiteral("/Kit%1/b%1.obj").arg(n),
                  QStringLiteral("mtllib ../Dest%1/common.mtl\n").arg(n).toUtf8() + triangle);
        switch (ways[n]) {
        case Way::move:
            // Unlike in the test above, this goes the menu's way. No model is ticked, so the
            // selected one is what gets moved.
            state->selectModel(a);
            ASSERT_TRUE(state->canMoveActionModels(folder(other)));
            state->moveSelectedModels(folder(other));
            break;
        case Way::drop: {
            QMimeData data;
            data.setData(modelIDDragType, a.id.toUtf8());
            ASSERT_TRUE(state->handleModelDrop(data, folder(other)));
            break;
        }
        case Way::save: {
            MetadataEditorValues values;
            values.id = a.id;
            values.title = a.title;
            values.folder = other;
            state->saveMetadata(values);
            break;
        }
        case Way::batch: {
            BatchMetadataEditorValues values;
            values.modelIDs = {a.id};
            values.moveToFolder = true;
            values.folder = other;
            state->applyBatchMetadata(values);
            break;
        }
        }
        ASSERT_TRUE(waitUntil([&] {
            return QFileInfo(library + "/" + other + QStringLiteral("/a%1.obj").arg(n)).isFile() && !state->isLoadingLibrary()
                && !state->isSavingMetadata() && !state->isCoreScanRunning;
        })) << state->statusText().toStdString();
        // Four files per round: the material library and the texture, each still in Dest<n> for
        // b<n> and copied to Other<n> for a<n>.
        for (const char* name : {"common.mtl", "tex.tga"}) {
            EXPECT_TRUE(QFileInfo(dest + "/" + name).isFile()) << name << ": b" << n << " still reads it";
            EXPECT_TRUE(QFileInfo(library + "/" + other + "/" + name).isFile()) << name << ": a" << n << " took its copy";
        }
        EXPECT_TRUE(hasModel(QStringLiteral("b%1").arg(n)));
    }
    EXPECT_TRUE(dialogs.alerts.isEmpty()) << dialogs.alerts.value(0).informativeText.toStdString();
}

// While a move waits for a scan, a second move the user asks for (the menu's,
// then a drop) is made after it, never beside it: the helper's moves begin
// and end in turn.
TEST_F(ModelMoves, AMoveAskedForWhileAnotherWaitsIsMadeAfterIt)
{
    addModelFile("Gear.stl");
    addModelFile("Bolt.stl");
    QDir().mkpath(library + "/Parts");
    QDir().mkpath(library + "/Bins");
    // The first scan uses the real helper directly; the slow one takes over only afterwards, so
    // that scan is neither delayed nor logged.
    start();
    const QString runs = testTempFolder() + "/helper-runs.txt";
    const QString helper = testTempFolder() + "/slow-scan-helper";
    // A scan sleeps for a second first. Then the script logs "<command> begin", runs the real
    // helper and logs "<command> end". It does not use exec, because it has to live on to write
    // the second line, and it passes the helper's exit status on so that the controller sees the
    // true result.
    writeFile(helper, "#!/bin/sh\ncase \"$2\" in\nscan) sleep 1 ;;\nesac\necho \"$2 begin\" >> '" + runs.toUtf8() +
                          "'\n'" + state->coreHelper().bundleHelperPath().toUtf8() + "' \"$@\"\nstatus=$?\necho \"$2 end\" >> '" +
                          runs.toUtf8() + "'\nexit $status\n");
    QFile::setPermissions(helper, QFile::permissions(helper) | QFileDevice::ExeOwner);
    state->coreHelper().setBundleHelperPath(helper);

    state->toggleSelectionMode();
    state->setSelectedModelIDs({model("Gear").id});
    state->moveSelectedModels(folder("Parts"));
    // The second request has to fall into the scan the first one waits for. The scan lasts at
    // least a second and is looked for about every 10 ms, so there is ample time to catch it.
    ASSERT_TRUE(waitUntil([&] { return state->isCoreScanRunning; }));
    QMimeData data;
    data.setData(modelIDDragType, model("Bolt").id.toUtf8());
    ASSERT_TRUE(state->handleModelDrop(data, folder("Bins")));
    // Two "end" lines mean that both moves have left the helper; the list is read only once
    // loading is over too.
    ASSERT_TRUE(waitUntil([&] {
        return QString::fromUtf8(readFile(runs)).count("folder-move-models end") == 2 && !state->isLoadingLibrary();
    }));

    // Scan lines are filtered out, and the order of the rest tells the story: moves made side by
    // side would give begin, begin, end, end.
    const QStringList moves = QString::fromUtf8(readFile(runs)).split('\n', Qt::SkipEmptyParts).filter("folder-move-models");
    EXPECT_EQ(moves.join(", ").toStdString(), "folder-move-models begin, folder-move-models end, "
                                              "folder-move-models begin, folder-move-models end");
    // Different targets show that the waiting request kept its own model and folder and was not
    // merged into the first.
    EXPECT_TRUE(QFileInfo(library + "/Parts/Gear.stl").isFile());
    EXPECT_TRUE(QFileInfo(library + "/Bins/Bolt.stl").isFile());
    EXPECT_EQ(model("Gear").folder, "Parts");
    EXPECT_EQ(model("Bolt").folder, "Bins");
    EXPECT_TRUE(dialogs.alerts.isEmpty());
}
