// Folder actions against the real Core helper: create, rename, delete and
// hide a folder, with the prompts and confirmations answered by the test.

#include "app/state/OrganiseFixture.h"
#include "services/library/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

using namespace brimwell;
using namespace brimwell::test;

using FolderActions = OrganiseTest;

// Each creation runs the same path: prompt for a name, create the folder on disk, reload, select
// the new folder. The prompt answers are queued before the call that consumes them.
TEST_F(FolderActions, CreateAtTheRootOrUnderAFolderAndSelectIt)
{
    addModelFile("Toys/Car.stl");
    start();

    // No parent, and the collections, mean the library root.
    dialogs.promptAnswers = {QString("Prints: 2024/05")};
    state->createFolder(std::nullopt);
    ASSERT_TRUE(waitForOutcome("Folder updated")) << state->statusText().toStdString();
    ASSERT_EQ(dialogs.prompts.size(), 1);
    EXPECT_EQ(dialogs.prompts[0].message, "Create Folder");
    EXPECT_EQ(dialogs.prompts[0].informativeText, "Folder name");
    EXPECT_EQ(dialogs.prompts[0].value, "New Folder");
    EXPECT_EQ(dialogs.prompts[0].buttons, (QStringList{"Create", "Cancel"}));
    // The colon and the slash each become a space, so the slash makes no nested folder. The space
    // already after the colon stays, hence two spaces after "Prints".
    EXPECT_TRUE(QFileInfo(library + "/Prints  2024 05").isDir());
    EXPECT_EQ(selectedFolderPath(), "Prints  2024 05");

    dialogs.promptAnswers = {QString("Gears")};
    state->createFolder(folder(""));
    // Waits on the prompt count and the selection rather than the status text, which may still
    // read "Folder updated" from the first creation.
    ASSERT_TRUE(waitUntil([&] { return dialogs.prompts.size() == 2 && selectedFolderPath() == "Gears"; }));
    EXPECT_EQ(dialogs.prompts[1].informativeText, "Folder name");

    dialogs.promptAnswers = {QString("Trucks")};
    state->createFolder(folder("Toys"));
    // The selected path includes the parent. Waiting for loading to end as well keeps the next
    // action from starting during the reload.
    ASSERT_TRUE(waitUntil([&] { return selectedFolderPath() == "Toys/Trucks" && !state->isLoadingLibrary(); }));
    EXPECT_EQ(dialogs.prompts[2].informativeText, "Folder name under Toys");
    EXPECT_TRUE(QFileInfo(library + "/Toys/Trucks").isDir());

    // An existing folder: the helper's message is the outcome.
    dialogs.promptAnswers = {QString("Trucks")};
    state->createFolder(folder("Toys"));
    ASSERT_TRUE(waitForOutcome("Folder already exists: Toys/Trucks")) << state->statusText().toStdString();

    // A cancelled prompt does nothing at all.
    state->setStatusText("before");
    state->createFolder(std::nullopt);
    // The fifth prompt, after three creations and one refused duplicate. No answer is queued for
    // it, which the fixture treats as a cancel.
    ASSERT_TRUE(waitUntil([&] { return dialogs.prompts.size() == 5; }));
    // Leaves time for a wrongly started task to change the status before it is checked.
    QTest::qWait(50);
    EXPECT_EQ(state->statusText(), "before");
    EXPECT_FALSE(state->isLoadingLibrary());
}

TEST_F(FolderActions, RenameMovesTheModelsAndKeepsTheFolderCollapsed)
{
    addModelFile("Toys/Car.stl");
    addModelFile("Toys/Old/Boat.stl");
    start();
    // A folder id is "folder:" followed by its path, so a rename changes the id and the collapsed
    // state has to be carried over to the new one.
    state->setCollapsedFolderIDs({"folder:Toys", "folder:Toys/Old"});

    // Only letter case: no rename.
    dialogs.promptAnswers = {QString("toys")};
    state->renameFolder(folder("Toys"));
    // The prompt still appears for a change of letter case; the rename is dropped after the
    // answer.
    ASSERT_TRUE(waitUntil([&] { return dialogs.prompts.size() == 1; }));
    QTest::qWait(50);
    EXPECT_TRUE(QFileInfo(library + "/Toys").isDir());
    EXPECT_EQ(dialogs.prompts[0].message, "Rename Folder");
    EXPECT_EQ(dialogs.prompts[0].value, "Toys");
    EXPECT_EQ(dialogs.prompts[0].buttons, (QStringList{"Rename", "Cancel"}));

    dialogs.promptAnswers = {QString("Games")};
    state->renameFolder(folder("Toys"));
    // Selection and loading are both checked, as the model lookups below need the reloaded
    // library.
    ASSERT_TRUE(waitUntil([&] { return selectedFolderPath() == "Games" && !state->isLoadingLibrary(); }));
    EXPECT_TRUE(QFileInfo(library + "/Games/Old/Boat.stl").isFile());
    EXPECT_FALSE(QFileInfo::exists(library + "/Toys"));
    EXPECT_EQ(model("Car").folder, "Games");
    EXPECT_EQ(model("Boat").folder, "Games/Old");
    // Only the renamed folder's id moves.
    EXPECT_EQ(state->collapsedFolderIDs(), (QSet<QString>{"folder:Games", "folder:Toys/Old"}));
    // The settings must hold the new id too, not just the running state, or the folder would open
    // expanded after a restart.
    EXPECT_TRUE(state->settings().collapsedFolderIDs().contains("folder:Games"));

    // A subfolder keeps its parent; a name taken already fails with the helper's text.
    QDir().mkpath(library + "/Games/Taken");
    dialogs.promptAnswers = {QString("Taken")};
    // The answer is a bare name that replaces the last path component, so "Taken" for Games/Old
    // means Games/Taken. That folder was just made directly on disk, and the refusal must leave
    // the old one in place.
    state->renameFolder(folder("Games/Old"));
    ASSERT_TRUE(waitForOutcome("A folder named Games/Taken already exists.")) << state->statusText().toStdString();
    EXPECT_TRUE(QFileInfo(library + "/Games/Old/Boat.stl").isFile());

    // The Unsorted folder and the collections are never renamed.
    QDir().mkpath(library + "/Unsorted");
    addModelFile("Unsorted/Pin.stl");
    // The new folder has to be in the loaded library before folder("Unsorted") can look it up.
    waitForTask(state->refreshLibrary(false, false));
    state->renameFolder(folder("Unsorted"));
    state->renameFolder(folder(""));
    QTest::qWait(50);
    // Still the three prompts from toys, Games and Taken: the refusal comes before anything is
    // asked.
    EXPECT_EQ(dialogs.prompts.size(), 3);
}

TEST_F(FolderActions, ARenameThatWouldTakeAFileAModelOutsideReadsIsRefusedWithItsReason)
{
    // Other/c.obj draws with kitD's material library, which kitD's own
    // model names too: renaming kitD would leave c.obj naming nothing.
    const QByteArray triangle = "v 0 0 0\nv 10 0 0\nv 0 10 0\nusemtl paint\nf 1 2 3\n";
    // Both relative paths resolve to the same file: "../common.mtl" from kitD/Vehicle and
    // "../kitD/common.mtl" from Other. After a rename the first would still resolve and the second
    // would not.
    writeFile(library + "/kitD/Vehicle/a.obj", "mtllib ../common.mtl\n" + triangle);
    writeFile(library + "/kitD/common.mtl", "newmtl paint\nKd 0.1 0.9 0.1\n");
    writeFile(library + "/Other/c.obj", "mtllib ../kitD/common.mtl\n" + triangle);
    start();

    dialogs.promptAnswers = {QString("kitD2")};
    state->renameFolder(folder("kitD"));
    // The message names the model to deal with first and the file it would lose, so the user can
    // act on it.
    ASSERT_TRUE(waitForOutcome("Could not rename kitD: move or edit Other/c.obj first; outside it, the model reads "
                               "kitD/common.mtl and would lose it"))
        << state->statusText().toStdString();
    // A refusal must change nothing halfway: the files on disk, the model's folder and the folder
    // list are all checked as before.
    EXPECT_TRUE(QFileInfo(library + "/kitD/common.mtl").isFile());
    EXPECT_FALSE(QFileInfo::exists(library + "/kitD2"));
    EXPECT_EQ(model("a").folder, "kitD/Vehicle");
    EXPECT_TRUE(hasFolder("kitD"));
    EXPECT_FALSE(hasFolder("kitD2"));
}

TEST_F(FolderActions, DeleteAFolderWithModelsAndALinkInside)
{
    addModelFile("Toys/Car.stl");
    addModelFile("Toys/Old/Boat.stl");
    addModelFile("Keep.stl");
    const QString outside = makeDirectory("Outside");
    writeFile(outside + "/precious.txt", "keep me");
    // The link leads to a directory whose content must survive. A recursive delete that followed
    // it would remove precious.txt.
    ASSERT_TRUE(QFile::link(outside, library + "/Toys/Link"));
    start();
    state->setCollapsedFolderIDs({"folder:Toys/Old"});

    // Cancelled: nothing happens.
    dialogs.alertAnswers = {1};
    state->deleteFolder(folder("Toys"));
    // No waiting here: the confirmation is asked within the deleteFolder() call itself, unlike the
    // prompts above that are waited for.
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_EQ(dialogs.alerts[0].message, "Delete Folder");
    // The count includes subfolders: Car in Toys and Boat in Toys/Old. The link adds no sentence
    // about further files on disk.
    EXPECT_EQ(dialogs.alerts[0].informativeText, "Delete Toys and remove 2 models from Brimwell?");
    EXPECT_EQ(dialogs.alerts[0].buttons, (QStringList{"Delete", "Cancel"}));
    EXPECT_EQ(dialogs.alerts[0].style, AlertRequest::Style::warning);
    QTest::qWait(50);
    EXPECT_TRUE(QFileInfo(library + "/Toys/Car.stl").isFile());

    // Deleting a/b selects a.
    state->deleteFolder(folder("Toys/Old"));
    ASSERT_TRUE(waitUntil([&] { return selectedFolderPath() == "Toys" && !hasModel("Boat") && !state->isLoadingLibrary(); }));
    EXPECT_EQ(dialogs.alerts[1].informativeText, "Delete Toys/Old and remove 1 model from Brimwell?");
    // The deleted folder's id must leave the collapsed set, or a later folder with the same path
    // would start out collapsed.
    EXPECT_TRUE(state->collapsedFolderIDs().isEmpty());

    // A top-level folder: All Models afterwards; the link goes, what it points at stays.
    state->deleteFolder(folder("Toys"));
    ASSERT_TRUE(waitUntil([&] { return !hasModel("Car") && !state->isLoadingLibrary(); }));
    ASSERT_TRUE(state->selectedFolder().has_value());
    // Toys has no parent folder to fall back to, so the selection goes to the collection of all
    // models.
    EXPECT_EQ(state->selectedFolder()->kind, LibraryFolder::Kind::all);
    EXPECT_FALSE(QFileInfo::exists(library + "/Toys"));
    EXPECT_EQ(readFile(outside + "/precious.txt"), "keep me");
    EXPECT_TRUE(hasModel("Keep"));
    EXPECT_FALSE(state->statusText().isEmpty());
}

TEST_F(FolderActions, DeletingAFolderNamesTheFilesOnDiskThatTheLibraryDoesNotCountAndTrashesThem)
{
    addModelFile("Prints/Car.stl");
    writeFile(library + "/Prints/notes.txt", "my notes");
    // A hidden file in a subfolder without models, which a count that skips dot files or looks at
    // one level would miss.
    writeFile(library + "/Prints/Photos/.hidden.jpg", "photo");
    addModelFile("Keep.stl");
    start();

    state->deleteFolder(folder("Prints"));
    ASSERT_EQ(dialogs.alerts.size(), 1);
    // One model but three files: Car.stl, notes.txt and Photos/.hidden.jpg. The extra sentence
    // makes plain that more than the model goes away.
    EXPECT_EQ(dialogs.alerts[0].informativeText,
              "Delete Prints and remove 1 model from Brimwell?\n\nThe folder holds 3 files on disk, which go to the "
              "trash with it.");
    EXPECT_EQ(dialogs.alerts[0].defaultButton, 1) << "Return answers Cancel";
    // The deletion goes ahead although Cancel is the default button, because the fixture's
    // unqueued answer is the first button, not the default one.
    ASSERT_TRUE(waitUntil([&] { return !hasModel("Car") && !state->isLoadingLibrary(); }));
    EXPECT_FALSE(QFileInfo::exists(library + "/Prints"));
    // The folder is moved to the trash as a whole, so its files keep their relative paths under
    // Trash/files and can be restored.
    EXPECT_EQ(readFile(testDataHome() + "/Trash/files/Prints/notes.txt"), "my notes");
    EXPECT_EQ(readFile(testDataHome() + "/Trash/files/Prints/Photos/.hidden.jpg"), "photo");
    EXPECT_TRUE(hasModel("Keep"));
}

TEST_F(FolderActions, HideFromScansAddsTheFolderToTheSettingsAndRefreshes)
{
    addModelFile("Old/Bracket.stl");
    addModelFile("Gear.stl");
    // Starts with one folder already excluded, so the test can tell adding to the list from
    // replacing it.
    start({{"excludedLibraryFolders", QJsonArray{"Other"}}});
    ASSERT_TRUE(hasModel("Bracket"));

    dialogs.alertAnswers = {1};
    state->hideFolderFromScans(folder("Old"));
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_EQ(dialogs.alerts[0].message, "Hide Folder");
    EXPECT_EQ(dialogs.alerts[0].informativeText,
              "Hide Old from library scans? Existing models in this folder will be removed from the library view "
              "after the next refresh, but the files stay on disk.");
    EXPECT_EQ(dialogs.alerts[0].buttons, (QStringList{"Hide", "Cancel"}));
    // Cancelling leaves the stored list exactly as it was.
    EXPECT_EQ(state->settings().excludedLibraryFolders(), QStringList{"Other"});

    state->hideFolderFromScans(folder("Old"));
    // The status and the setting change during the call, while the model disappears later, once
    // the refresh it starts has finished.
    EXPECT_EQ(state->statusText(), "Folder hidden from scans");
    EXPECT_TRUE(state->settings().excludedLibraryFolders().contains("Old"));
    ASSERT_TRUE(waitUntil([&] { return !hasModel("Bracket") && !state->isLoadingLibrary(); }));
    EXPECT_TRUE(hasModel("Gear"));
    EXPECT_TRUE(QFileInfo(library + "/Old/Bracket.stl").isFile()) << "the files stay on disk";
    // Reads the settings file back from disk, since the object in memory would look right even if
    // nothing had been saved.
    const QJsonObject saved = QJsonDocument::fromJson(readFile(sessionSettingsPath())).object();
    EXPECT_TRUE(saved.value("excludedLibraryFolders").toArray().contains(QJsonValue("Old")));

    // Listed already, in another spelling.
    state->settings().setExcludedLibraryFolders({"a\\b"});
    // No such folder exists on disk, so the value is built by hand from another folder by
    // replacing its kind, path and id. "A/B" must match the listed "a\b", which means that letter
    // case and the direction of the slash are ignored.
    LibraryFolder nested = folder("");
    nested.kind = LibraryFolder::Kind::folder;
    nested.path = "A/B";
    nested.id = "folder:A/B";
    state->hideFolderFromScans(nested);
    EXPECT_EQ(state->statusText(), "Folder is already hidden");
    // Still the two alerts from hiding Old: a folder already listed gets a status message and no
    // question.
    EXPECT_EQ(dialogs.alerts.size(), 2);

    // Watched folders and the collections are never hidden.
    LibraryFolder watched = nested;
    // Just the path differs from the folder above; its first component marks it as a watched
    // folder, which is enough to refuse it.
    watched.path = "__brimwell_watched__/Scans";
    state->hideFolderFromScans(watched);
    state->hideFolderFromScans(folder(""));
    EXPECT_EQ(dialogs.alerts.size(), 2);
}

TEST_F(FolderActions, RefusedWhileTheRemoteLibraryIsActive)
{
    addModelFile("Toys/Car.stl");
    start();
    // Looked up while the local library is still the active one, because the actions below need a
    // real folder to refuse.
    const LibraryFolder toys = folder("Toys");
    state->settings().setRemoteServerUrl("127.0.0.1:9");
    state->settings().setUseRemoteLibrary(true);

    const QString refusal = "The Brimwell Server library cannot be organised from here. Turn off the remote "
                            "library to change folders, move or delete models.";
    dialogs.promptAnswers = {QString("New")};
    // The status is cleared before each action, so every one of the four must write the refusal
    // itself instead of passing on the text left by the one before.
    for (const auto& action : std::initializer_list<std::function<void()>>{
             [&] { state->createFolder(toys); }, [&] { state->renameFolder(toys); },
             [&] { state->deleteFolder(toys); }, [&] { state->hideFolderFromScans(toys); }}) {
        state->setStatusText(QString());
        action();
        EXPECT_EQ(state->statusText(), refusal);
    }
    // Calls the step behind the prompt directly: it has to refuse by itself too, as a switch to
    // the remote library could come while the prompt is open.
    waitForTask(state->runCreateFolder("Direct"));
    EXPECT_EQ(state->statusText(), refusal);
    QTest::qWait(50);
    // The queued prompt answer was never used: the refusal comes before any dialog, and neither
    // the disk nor the exclusion list is touched.
    EXPECT_TRUE(dialogs.prompts.isEmpty());
    EXPECT_TRUE(dialogs.alerts.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(library + "/Direct"));
    EXPECT_TRUE(state->settings().excludedLibraryFolders().isEmpty());
}
