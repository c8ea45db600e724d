// Deleting models against the real Core helper: the confirmation's texts,
// files and records that go, ticks that end selection mode and the report of
// deletions that failed.

#include "app/state/OrganiseFixture.h"
#include "services/corehelper/ManualArchiveImportOptions.h"
#include "support/ArchiveFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace brimwell;
using namespace brimwell::test;

using ModelDeletes = OrganiseTest;

// The same deletion is asked for twice, first cancelled and then confirmed, so that the file is
// seen to survive the one and go with the other.
TEST_F(ModelDeletes, OneModelAfterItsConfirmation)
{
    addModelFile("Parts/Gear.stl");
    addModelFile("Bolt.stl");
    start();

    state->selectModel(model("Gear"));
    // The answer is the index of a button, so 1 is Cancel in the list checked below. It is used up
    // by the first alert.
    dialogs.alertAnswers = {1};
    state->deleteSelectedModels();
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_EQ(dialogs.alerts[0].message, "Delete Model");
    EXPECT_EQ(dialogs.alerts[0].informativeText,
              "Delete Gear from Brimwell and move the file to the trash?\n\n" + library + "/Parts/Gear.stl");
    EXPECT_EQ(dialogs.alerts[0].buttons, (QStringList{"Delete", "Cancel"}));
    EXPECT_EQ(dialogs.alerts[0].defaultButton, 1) << "Return answers Cancel";
    EXPECT_EQ(dialogs.alerts[0].style, AlertRequest::Style::warning);
    // A deletion started in spite of the cancel would get time to run before the file is looked
    // for.
    QTest::qWait(50);
    EXPECT_TRUE(QFileInfo(library + "/Parts/Gear.stl").isFile()) << "cancelled";

    // No answer is queued any more and the alert falls back to the first button, Delete.
    state->deleteSelectedModels();
    ASSERT_TRUE(waitForOutcome("Delete complete")) << state->statusText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(library + "/Parts/Gear.stl"));
    // Comparing the content shows that the file in the trash is the model itself and not an empty
    // or newly written one.
    EXPECT_EQ(readFile(testDataHome() + "/Trash/files/Gear.stl"), stlModel("Parts/Gear.stl")) << "the file is in the trash";
    EXPECT_FALSE(hasModel("Gear"));
    EXPECT_TRUE(hasModel("Bolt"));
    // The two alerts are the two confirmations.
    EXPECT_EQ(dialogs.alerts.size(), 2) << "no report without failures";
}

TEST_F(ModelDeletes, AModelWhoseFileIsGoneLeavesTheDatabase)
{
    addModelFile("Gear.stl");
    start();
    // The file goes after the library was loaded, so the record is still there and the
    // confirmation has to notice the loss on disk by itself.
    ASSERT_TRUE(QFile::remove(library + "/Gear.stl"));

    state->selectModel(model("Gear"));
    state->deleteSelectedModels();
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_EQ(dialogs.alerts[0].informativeText,
              "Remove Gear from the Brimwell library database? The file is already missing from disk.");
    EXPECT_EQ(dialogs.alerts[0].buttons.first(), "Delete");
    // Both conditions are needed: the record can be gone while the reload is still running.
    ASSERT_TRUE(waitUntil([&] { return !hasModel("Gear") && !state->isLoadingLibrary(); }));
    EXPECT_EQ(dialogs.alerts.size(), 1);
}

TEST_F(ModelDeletes, TickedModelsCountTheFilesOnDiskAndEndSelectionMode)
{
    addModelFile("Gear.stl");
    addModelFile("Bolt.stl");
    addModelFile("Nut.stl");
    addModelFile("Keep.stl");
    start();
    // Three models stay ticked while two of their files exist. The confirmation must therefore
    // name both numbers.
    ASSERT_TRUE(QFile::remove(library + "/Nut.stl"));

    state->toggleSelectionMode();
    state->setSelectedModelIDs({model("Gear").id, model("Bolt").id, model("Nut").id});
    state->deleteSelectedModels();
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_EQ(dialogs.alerts[0].message, "Delete Models");
    EXPECT_EQ(dialogs.alerts[0].informativeText,
              "Delete 3 models from Brimwell?\n\n2 file(s) will be moved to the trash. Missing files will be removed "
              "from the library database.");
    EXPECT_EQ(dialogs.alerts[0].defaultButton, 1) << "Return answers Cancel";
    // Waiting for Gear is enough, since one run deletes the three ticked models and the list is
    // read again when it ends.
    ASSERT_TRUE(waitUntil([&] { return !hasModel("Gear") && !state->isLoadingLibrary(); }));
    EXPECT_FALSE(hasModel("Bolt"));
    EXPECT_FALSE(hasModel("Nut"));
    EXPECT_TRUE(hasModel("Keep"));
    EXPECT_TRUE(state->selectedModelIDs().isEmpty());
    // No tick is left after the deletion, so there is nothing to stay in selection mode for. In
    // the next test one tick remains and the mode stays on.
    EXPECT_FALSE(state->isSelectionMode());
}

TEST_F(ModelDeletes, AFailedDeletionIsReportedWithTheHelpersCounts)
{
    addModelFile("Gear.stl");
    addModelFile("Bolt.stl");
    addModelFile("Keep.stl");
    start();
    // A folder where the model's file was: the helper refuses to delete it.
    ASSERT_TRUE(QFile::remove(library + "/Bolt.stl"));
    // The file had to be removed first, as a folder cannot be created at a path that a file holds.
    ASSERT_TRUE(QDir().mkpath(library + "/Bolt.stl"));

    state->toggleSelectionMode();
    // Keep is ticked but is not among the models passed to the deletion, which shows whose ticks
    // are cleared.
    state->setSelectedModelIDs({model("Gear").id, model("Bolt").id, model("Keep").id});
    // Calling the task directly skips the confirmation, so the one alert expected is the report.
    waitForTask(state->runDeleteModels({model("Gear"), model("Bolt")}));
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_EQ(dialogs.alerts[0].message, "Delete Finished With Issues");
    const QStringList lines = dialogs.alerts[0].informativeText.split('\n');
    ASSERT_EQ(lines.size(), 4) << dialogs.alerts[0].informativeText.toStdString();
    // The counts come first, then a blank line, then one line for each failure. With Bolt as the
    // only failure that makes four lines.
    EXPECT_EQ(lines.mid(0, 3), (QStringList{"1 deleted", "1 failed", ""}));
    EXPECT_TRUE(lines[3].startsWith("- ") && lines[3].contains("folder")) << lines[3].toStdString();
    EXPECT_FALSE(hasModel("Gear"));
    EXPECT_TRUE(hasModel("Bolt"));
    // Bolt loses its tick although its deletion failed and its record stays. What counts is having
    // been asked for.
    EXPECT_EQ(state->selectedModelIDs(), QSet<QString>{model("Keep").id}) << "every id asked for loses its tick";
    EXPECT_TRUE(state->isSelectionMode());
}

// When the helper's answer cannot be read, nothing is known to be deleted. The ticks, the mode and
// the file therefore stay as they were.
TEST_F(ModelDeletes, AFailingHelperChangesNoTicks)
{
    addModelFile("Gear.stl");
    start();
    // The variable has to go before the stub is set, so that the stub is the helper that runs.
    qunsetenv("BRIMWELL_CLI_PATH");
    state->coreHelper().setBundleHelperPath(stubHelper("broken-helper", "not json"));
    state->toggleSelectionMode();
    state->setSelectedModelIDs({model("Gear").id});

    waitForTask(state->runDeleteModels({model("Gear")}));
    EXPECT_FALSE(state->statusText().isEmpty());
    // The status must not be left at the text shown while the work is running.
    EXPECT_NE(state->statusText(), "Deleting");
    EXPECT_EQ(state->selectedModelIDs(), QSet<QString>{model("Gear").id});
    EXPECT_TRUE(state->isSelectionMode());
    EXPECT_FALSE(state->isLoadingLibrary());
    EXPECT_TRUE(dialogs.alerts.isEmpty());
    EXPECT_TRUE(QFileInfo(library + "/Gear.stl").isFile());
}

// Three refusals follow one another: no target, a watched model among the targets and a remote
// library. Each ends in a status text before any confirmation appears, so the alert list stays
// empty throughout.
TEST_F(ModelDeletes, NothingToDeleteOrAWatchedModelAmongTheTargets)
{
    addModelFile("Gear.stl");
    start();
    state->selectModel(std::nullopt);
    state->deleteSelectedModels();
    EXPECT_EQ(state->statusText(), "No models selected");

    ModelItem watched = model("Gear");
    // The copy differs from Gear in nothing but its id, so it is the id that marks a model as
    // watched.
    watched.id = "watched:0123:7";
    state->setModels(QList<ModelItem>(state->models()) << watched);
    state->toggleSelectionMode();
    // One watched model is enough to refuse the whole deletion; Gear is not deleted on its own.
    state->setSelectedModelIDs({model("Gear").id, watched.id});
    state->deleteSelectedModels();
    EXPECT_EQ(state->statusText(),
              "Watched folders are indexed in place. Use the original folder to edit, move or delete these files.");
    EXPECT_TRUE(dialogs.alerts.isEmpty());

    state->settings().setRemoteServerUrl("127.0.0.1:9");
    state->settings().setUseRemoteLibrary(true);
    // The watched model is no longer ticked, so the refusal now comes from the remote setting
    // alone.
    state->setSelectedModelIDs({model("Gear").id});
    state->deleteSelectedModels();
    EXPECT_TRUE(state->statusText().startsWith("The Brimwell Server library cannot be organised from here."));
    EXPECT_TRUE(dialogs.alerts.isEmpty());
    EXPECT_TRUE(QFileInfo(library + "/Gear.stl").isFile());
}

// The models in one archive share one file, so deleting one of them takes the others along. Three
// confirmations are checked: an entry with an unrelated model, both entries together and one entry
// alone. The first two are cancelled, so that the archive is still there for the third.
TEST_F(ModelDeletes, AnArchiveBackedModelTakesItsArchiveAndItsOtherEntries)
{
    addModelFile("Gear.stl");
    start();
    const QString archive = makeDirectory("Downloads") + "/Kit.zip";
    writeFixtureArchive(archive, FixtureFormat::zip, {{"Kit/Cube.stl", stlText("cube")}, {"Kit/Cone.stl", stlText("cone")}});
    ManualArchiveImportOptions keep;
    keep.mode = ManualArchiveImportMode::keepArchiveAndIndexModels;
    // The choice is handed over under the archive's full path, the same string that stands in the
    // list of files.
    const CoreHelperImportResult imported =
        waitForTask(state->coreHelper().importFiles(library, std::nullopt, {archive}, {{archive, keep}}));
    ASSERT_TRUE(imported.ok) << imported.statusText().toStdString();
    // The import went straight to the helper, past the state, whose model list would not hold the
    // new models without this reload.
    waitForTask(state->loadLibrarySnapshot());
    QList<ModelItem> entries;
    for (const ModelItem& item : state->models()) {
        // Only a model inside an archive has an entry path, which keeps Gear and a record for the
        // archive itself out of the list.
        if (!item.archiveEntryPath.isEmpty()) {
            entries.append(item);
        }
    }
    ASSERT_EQ(entries.size(), 2);
    const QString kept = library + "/" + entries.first().archiveRelativePath;
    ASSERT_TRUE(QFileInfo(kept).isFile()) << kept.toStdString();

    // Every other model of the archive (its other entry, the archive's own
    // record) goes with the one asked for.
    QStringList alongTitles;
    for (const ModelItem& item : state->models()) {
        if (item.id != entries.first().id && item.title != "Gear") {
            alongTitles << item.title;
        }
    }
    // The number is worked out rather than fixed, because the archive may have a record of its own
    // besides the second entry.
    ASSERT_GE(alongTitles.size(), 1);

    state->toggleSelectionMode();
    state->setSelectedModelIDs({entries.first().id, model("Gear").id});
    dialogs.alertAnswers = {1};
    state->deleteSelectedModels();
    ASSERT_EQ(dialogs.alerts.size(), 1);
    // The two files are the archive and Gear.stl. The models that go along are counted apart, as
    // they add no file.
    EXPECT_TRUE(dialogs.alerts[0].informativeText.endsWith(
        QString("\n\n2 file(s) will be moved to the trash. Missing files will be removed from the library database.\n\n"
                "%1 more model(s) in the same archives will be deleted with them.")
            .arg(alongTitles.size())))
        << dialogs.alerts[0].informativeText.toStdString();

    // Both entries of the one archive are one file.
    state->setSelectedModelIDs({entries[0].id, entries[1].id});
    dialogs.alertAnswers = {1};
    state->deleteSelectedModels();
    ASSERT_EQ(dialogs.alerts.size(), 2);
    EXPECT_TRUE(dialogs.alerts[1].informativeText.startsWith(
        "Delete 2 models from Brimwell?\n\n1 file(s) will be moved to the trash."))
        << dialogs.alerts[1].informativeText.toStdString();

    // With a single target the confirmation takes its other form, which names the model and gives
    // the path of the file to be moved.
    state->selectModel(entries.first());
    state->setSelectedModelIDs({entries.first().id});
    state->deleteSelectedModels();
    ASSERT_EQ(dialogs.alerts.size(), 3);
    // One companion is named in a sentence of its own; several are counted and then listed in
    // library order.
    const QString alongText = alongTitles.size() == 1
        ? alongTitles.first() + " lives in the same archive and is deleted with it."
        : QString("%1 other models live in the same archive and are deleted with it: %2.")
              .arg(alongTitles.size())
              .arg(alongTitles.join(", "));
    // The path shown is that of the archive kept in the library, since the entry has no file of
    // its own.
    EXPECT_EQ(dialogs.alerts[2].informativeText, "Delete " + entries.first().title +
                                                     " from Brimwell and move the file to the trash?\n\n" + kept +
                                                     "\n\n" + alongText);
    // No answer is queued for this third alert, so it confirms. One model left means that the
    // companions went too.
    ASSERT_TRUE(waitUntil([&] { return state->models().size() == 1 && !state->isLoadingLibrary(); }));
    EXPECT_FALSE(QFileInfo::exists(kept));
    EXPECT_TRUE(QFileInfo(testDataHome() + "/Trash/files/" + QFileInfo(kept).fileName()).isFile());
    EXPECT_TRUE(hasModel("Gear"));
    EXPECT_TRUE(QFileInfo(archive).isFile()) << "the file imported from stays where it was";
}
