// Manual imports through the controller with the real Core helper: files,
// folders and archives with each archive choice, into the selected folder or
// the root; the "Import Archive" answers; the report; bad input.

#include "app/state/AppState.h"
#include "app/state/ImportFixtures.h"
#include "support/ArchiveFixture.h"
#include "support/TaskWait.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace brimwell;
using namespace brimwell::test;

namespace {

// The parameter order differs from the struct's: handling comes second here, so that both flags
// can be left out, and is passed third. Left out, the flags keep the archive's first folder and
// let the answer stand for its one archive.
ArchiveImportOptionsResult choice(ManualArchiveImportMode mode, ManualArchiveFolderHandling handling,
                                  bool ignoreFirstFolder = false, bool applyToAll = false)
{
    return ArchiveImportOptionsResult{ManualArchiveImportOptions{mode, ignoreFirstFolder, handling}, applyToAll};
}

} // namespace

// One run takes seven paths: two plain models, a folder, three archives and a text file. The
// session answers each archive window by the archive's file name. What came of them is then
// checked in the windows, the settings, the model list, the disk, the report and the log.
TEST(ManualImport, MixedItemsIntoTheSelectedFolderWithEachArchiveChoice)
{
    ImportSession session;
    const QString in = makeDirectory("in");
    writeFile(in + "/benchy.stl", stlModel("benchy"));
    writeFile(in + "/Boats/hull.stl", stlModel("hull"));
    writeFile(in + "/Boats/Deck/mast.stl", stlModel("mast"));
    // The flat choice drops the folder inside the archive, so Parts/a.stl becomes Printers/a.stl.
    // The readme must be passed over without counting as unsupported in the report.
    writeFixtureArchive(in + "/flat.zip", FixtureFormat::zip,
                        {{"Parts/a.stl", stlText("flat-a")}, {"Parts/b.stl", stlText("flat-b")}, {"readme.txt", "hello"}});
    // This archive is answered with the first folder ignored and the other folders kept:
    // kit/x/gear.stl loses "kit" and becomes Printers/x/gear.stl.
    writeFixtureArchive(in + "/kit.7z", FixtureFormat::sevenZip,
                        {{"kit/x/gear.stl", stlText("gear")}, {"kit/y/axle.stl", stlText("axle")}});
    // The folder named after this archive must lose the whole double ending: pack.tar.gz goes to
    // Printers/pack, not to Printers/pack.tar.
    writeFixtureArchive(in + "/pack.tar.gz", FixtureFormat::tarGz,
                        {{"p/one.stl", stlText("one")}, {"p/two.stl", stlText("two")}});
    // The name again.stl differs from Existing.stl, so the duplicate named in the report cannot
    // have been found by file name.
    writeFile(in + "/again.stl", stlModel("existing"));
    writeFile(in + "/notes.txt", "not a model");
    // The destination is the folder selected when the import starts, so this must come before the
    // run. It is why the expected paths begin with Printers.
    session.selectFolderAt("Printers");

    session.answers = {
        {"flat.zip", choice(ManualArchiveImportMode::extractModelsFlat, ManualArchiveFolderHandling::currentFolder)},
        {"kit.7z", choice(ManualArchiveImportMode::extractModelsPreservingFolders,
                          ManualArchiveFolderHandling::preserveArchiveFolders, true)},
        {"pack.tar.gz", choice(ManualArchiveImportMode::keepArchiveAndIndexModels,
                               ManualArchiveFolderHandling::archiveNamedFolder)},
    };
    // Boats is passed as a folder and keeps its own name and its subfolders below the destination:
    // Boats/Deck/mast.stl becomes Printers/Boats/Deck/mast.stl.
    const QStringList items{in + "/benchy.stl", in + "/Boats", in + "/flat.zip", in + "/kit.7z",
                            in + "/pack.tar.gz", in + "/again.stl", in + "/notes.txt"};
    // The task covers the windows, the helper's work and the closing report, so the checks below
    // can read their results without polling.
    waitForTask(session.state->runImportItems(items));

    // One window per archive, in path order, each told the whole count.
    ASSERT_EQ(session.windows.size(), 3);
    // The window count is asserted before these lines, not merely expected, because a shorter list
    // would be indexed past its end.
    EXPECT_EQ(QFileInfo(session.windows[0].archive.archivePath).fileName(), "flat.zip");
    EXPECT_EQ(QFileInfo(session.windows[1].archive.archivePath).fileName(), "kit.7z");
    EXPECT_EQ(QFileInfo(session.windows[2].archive.archivePath).fileName(), "pack.tar.gz");
    for (const ArchiveImportWindowRequest& window : session.windows) {
        EXPECT_EQ(window.archiveCount, 3);
    }
    // The last answer is the next window's starting choice.
    EXPECT_EQ(session.state->settings().manualArchiveImportMode(), "KeepArchiveAndIndexModels");
    EXPECT_EQ(session.state->settings().manualArchiveFolderHandling(), "ArchiveNamedFolder");
    // The answer for kit.7z had turned this on and the one for pack.tar.gz left it off. False here
    // shows that a later answer also overwrites a flag that an earlier one had set.
    EXPECT_FALSE(session.state->settings().manualArchiveImportIgnoreFirstFolder());

    const QStringList paths = session.modelPaths();
    // Plain files and the folder give the first three paths, flat.zip the next two and kit.7z the
    // last two. They are relative to the library root and thus double as paths on disk.
    for (const QString& expected : QStringList{"Printers/benchy.stl", "Printers/Boats/hull.stl", "Printers/Boats/Deck/mast.stl",
                                               "Printers/a.stl", "Printers/b.stl", "Printers/x/gear.stl", "Printers/y/axle.stl"}) {
        // The model list and the disk are checked apart, since a record could exist without its
        // file and a file without its record.
        EXPECT_TRUE(paths.contains(expected)) << expected.toStdString() << " in " << paths.join(", ").toStdString();
        EXPECT_TRUE(QFileInfo::exists(session.library + "/" + expected)) << expected.toStdString();
    }
    // The packed archive stays whole, its models indexed inside it.
    EXPECT_TRUE(QFileInfo::exists(session.library + "/Printers/pack/pack.tar.gz"))
        << session.filesBelowLibrary().join(", ").toStdString();
    // A duplicate gets no second record, and an unsupported file is not copied into the library at
    // all.
    EXPECT_FALSE(paths.contains("Printers/again.stl"));
    EXPECT_FALSE(QFileInfo::exists(session.library + "/Printers/notes.txt"));

    EXPECT_FALSE(session.state->isLoadingLibrary());
    EXPECT_EQ(session.state->operationStatusText(), "");
    ASSERT_EQ(session.dialogs.alerts.size(), 1);
    const AlertRequest& report = session.dialogs.alerts.first();
    EXPECT_EQ(report.message, "Import Finished With Issues");
    EXPECT_EQ(report.style, AlertRequest::Style::warning);
    EXPECT_EQ(report.buttons, QStringList{"OK"});
    // The one counted is notes.txt. Had the readme inside flat.zip been counted too, this would
    // read 2.
    EXPECT_TRUE(report.informativeText.contains("1 unsupported\n")) << report.informativeText.toStdString();
    EXPECT_TRUE(report.informativeText.contains("\n\nDuplicate files:\n- again.stl already exists as Printers/Existing.stl"))
        << report.informativeText.toStdString();
    // The report shows over the busy overlay, which goes when it is closed.
    EXPECT_TRUE(session.loadingWhileAlertOpen.value(0));
    // The item count is that of the paths handed in, not of the models found: Boats is one item
    // though it holds two models. The archive modes number three, one for each answered archive,
    // and the paths are logged as bare file names in the order given.
    EXPECT_TRUE(session.console.linesContaining("manual import started items=7 destination=Printers archiveModes=3 "
                                                "paths=benchy.stl,Boats,flat.zip,kit.7z,pack.tar.gz,again.stl,notes.txt")
                    .size() == 1)
        << session.console.lines().join("\n").toStdString();
}

TEST(ManualImport, ArchivesIntoTheRootAsOneModelOrInAFolderNamedAfterThem)
{
    ImportSession session;
    const QString in = makeDirectory("in");
    writeFixtureArchive(in + "/whole.zip", FixtureFormat::zip, {{"w/one.stl", stlText("whole-one")}});
    writeFixtureArchive(in + "/named.tar", FixtureFormat::tar,
                        {{"n/one.stl", stlText("named-one")}, {"n/two.stl", stlText("named-two")}});
    // The empty path stands for the library root, which the log line checked at the end spells
    // library-root.
    session.selectFolderAt("");
    session.answers = {
        {"whole.zip", choice(ManualArchiveImportMode::importArchiveAsSingleModel, ManualArchiveFolderHandling::currentFolder)},
        {"named.tar", choice(ManualArchiveImportMode::extractModelsToArchiveFolder,
                             ManualArchiveFolderHandling::archiveNamedFolder)},
    };
    waitForTask(session.state->runImportItems({in + "/whole.zip", in + "/named.tar"}));

    ASSERT_EQ(session.windows.size(), 2);
    const QStringList paths = session.modelPaths();
    EXPECT_TRUE(paths.contains("whole.zip")) << paths.join(", ").toStdString();
    EXPECT_TRUE(paths.contains("named/one.stl")) << paths.join(", ").toStdString();
    EXPECT_TRUE(paths.contains("named/two.stl")) << paths.join(", ").toStdString();
    // With nothing failed, duplicate or unsupported, the import ends without a report.
    EXPECT_TRUE(session.dialogs.alerts.isEmpty());
    EXPECT_EQ(session.console.linesContaining("destination=library-root").size(), 1);
}

// Both sessions import the same four source files, so the first import must leave its sources in
// place for the second.
TEST(ManualImport, ApplyToAllAsksOnceAndCancelImportsNothing)
{
    const QString in = makeDirectory("in");
    for (const char* name : {"a.zip", "b.zip", "c.zip"}) {
        // The text of each model comes from its archive's name. With equal contents the second and
        // third m.stl could be taken for duplicates of the first and never reach their folders.
        writeFixtureArchive(in + "/" + name, FixtureFormat::zip, {{"m.stl", stlText(name)}});
    }
    writeFixtureArchive(in + "/images.zip", FixtureFormat::zip, {{"photo.png", "png"}, {"readme.txt", "text"}});
    const QStringList items{in + "/a.zip", in + "/b.zip", in + "/c.zip", in + "/images.zip"};

    {
        ImportSession session;
        // Answers are found by name, so it does not matter that b.zip stands first. The window for
        // a.zip comes first and its answer holds for that archive alone: m.stl lands in the root.
        // The answer for b.zip applies to the rest, so c.zip also goes to a folder of its own,
        // c/m.stl.
        session.answers = {{"b.zip", choice(ManualArchiveImportMode::extractModelsToArchiveFolder,
                                            ManualArchiveFolderHandling::archiveNamedFolder, false, true)},
                           {"a.zip", choice(ManualArchiveImportMode::extractModelsFlat,
                                            ManualArchiveFolderHandling::currentFolder)}};
        waitForTask(session.state->runImportItems(items));
        // The archive without a model gets no window; the second answer serves the third archive.
        ASSERT_EQ(session.windows.size(), 2);
        // Three, though four paths were handed in: the archive holding a picture and a text is
        // left out of the count as well.
        EXPECT_EQ(session.windows[0].archiveCount, 3);
        const QStringList paths = session.modelPaths();
        EXPECT_TRUE(paths.contains("m.stl")) << paths.join(", ").toStdString();
        EXPECT_TRUE(paths.contains("b/m.stl")) << paths.join(", ").toStdString();
        EXPECT_TRUE(paths.contains("c/m.stl")) << paths.join(", ").toStdString();
    }
    {
        // A library of its own is needed, because the first block has already put an m.stl in the
        // root of the other one and the check below wants none.
        ImportSession session({}, "Second Library");
        // The count is taken as a baseline, so the check does not depend on how many models a
        // session starts with.
        const qsizetype before = session.state->models().size();
        session.answers = {{"a.zip", choice(ManualArchiveImportMode::extractModelsFlat, ManualArchiveFolderHandling::currentFolder)}};
        // b.zip has no answer: its window is cancelled.
        waitForTask(session.state->runImportItems(items));
        // The windows are those for a.zip and b.zip. The cancel ends the questions, so c.zip is
        // never asked about.
        EXPECT_EQ(session.windows.size(), 2);
        EXPECT_EQ(session.state->statusText(), "Import cancelled");
        EXPECT_EQ(session.state->models().size(), before);
        // The flat answer for a.zip would have produced this file. Its absence, with no start line
        // in the log, shows that the answers are gathered before anything is imported.
        EXPECT_FALSE(QFileInfo::exists(session.library + "/m.stl"));
        EXPECT_TRUE(session.console.linesContaining("manual import started").isEmpty());
        // The answer given before the cancel is remembered.
        EXPECT_EQ(session.state->settings().manualArchiveImportMode(), "ExtractModelsFlat");
    }
}

// The settings are seeded as text and come back as enum values in the window's request, which ties
// the stored spellings to the modes they stand for.
TEST(ManualImport, WindowStartsFromTheRememberedChoice)
{
    ImportSession session({{"manualArchiveImportMode", "KeepArchiveAndIndexModels"},
                           {"manualArchiveFolderHandling", "PreserveArchiveFolders"},
                           {"manualArchiveImportIgnoreFirstFolder", true}});
    const QString in = makeDirectory("in");
    writeFixtureArchive(in + "/a.zip", FixtureFormat::zip, {{"m.stl", stlText("a")}});
    // No answer is set for a.zip, so its window counts as cancelled. That is enough here: the
    // request is recorded either way, and nothing needs to be imported.
    waitForTask(session.state->runImportItems({in + "/a.zip"}));
    ASSERT_EQ(session.windows.size(), 1);
    const ManualArchiveImportOptions expected{ManualArchiveImportMode::keepArchiveAndIndexModels, true,
                                              ManualArchiveFolderHandling::preserveArchiveFolders};
    EXPECT_EQ(session.windows[0].initialOptions, expected);
    EXPECT_EQ(session.windows[0].archiveCount, 1);
}

// Of the four items one can be imported. The others are a path that does not exist, a pipe and a
// file that is a zip by name alone, and none of them may stop the good one.
TEST(ManualImport, BadInputIsReportedAndTheRestIsImported)
{
    ImportSession session;
    const QString in = makeDirectory("in");
    writeFile(in + "/good.stl", stlModel("good"));
    writeFile(in + "/broken.zip", "this is not a zip file");
    // Opening a pipe to read normally blocks until something opens it for writing, and nothing
    // here does. The import has to recognise that this is no regular file, or the test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(in + "/pipe.stl").constData(), 0600), 0);
    // This folder is not among the items. Its listing at the end shows that the import neither
    // added nor removed a file there.
    const QString outside = makeDirectory("outside");
    writeFile(outside + "/keep.txt", "untouched");
    const QStringList items{in + "/good.stl", in + "/gone.stl", in + "/pipe.stl", in + "/broken.zip"};

    waitForTask(session.state->runImportItems(items));

    // The unreadable archive must not lead to a question about how to import it.
    EXPECT_TRUE(session.windows.isEmpty());
    EXPECT_TRUE(session.modelPaths().contains("good.stl"));
    ASSERT_EQ(session.dialogs.alerts.size(), 1);
    const QString report = session.dialogs.alerts.first().informativeText;
    EXPECT_TRUE(report.contains("Failed files:")) << report.toStdString();
    EXPECT_TRUE(report.contains("gone.stl")) << report.toStdString();
    EXPECT_TRUE(report.contains("pipe.stl")) << report.toStdString();
    EXPECT_FALSE(session.state->isLoadingLibrary());
    EXPECT_EQ(QDir(outside).entryList(QDir::Files), QStringList{"keep.txt"});
    // The listing leaves out pipes unless the System filter is given. The three names are
    // good.stl, broken.zip and pipe.stl: a finished import moves no source away, whether it
    // succeeded or failed.
    EXPECT_EQ(QDir(in).entryList(QDir::Files | QDir::System).size(), 3);
}

TEST(ManualImport, HelperFailureBecomesTheStatusAfterAReload)
{
    ImportSession session;
    const QString in = makeDirectory("in");
    writeFile(in + "/good.stl", stlModel("good"));
    const QString failing = in + "/failing-helper";
    // The stub writes its message to the error stream and ends with a nonzero code. The status
    // must show that message without the line break that echo adds.
    writeFile(failing, "#!/bin/sh\necho 'disk on fire' >&2\nexit 3\n");
    // Without the execute bit the script could not be started, and the failure would be another
    // one than its own message.
    QFile::setPermissions(failing, QFile::permissions(failing) | QFileDevice::ExeOwner);
    session.state->coreHelper().setBundleHelperPath(failing);
    // This enters below the stage that asks about archives, with an empty set of archive choices,
    // so the failing helper is what the result depends on.
    waitForTask(session.state->runManualImport({in + "/good.stl"}, {}));
    EXPECT_EQ(session.state->statusText(), "disk on fire");
    EXPECT_FALSE(session.state->isLoadingLibrary());
    EXPECT_EQ(session.state->operationStatusText(), "");
    EXPECT_EQ(session.console.linesContaining("manual import failed").size(), 1);
}

// A drop gives back a plain yes or no at once and the import runs on after it, which is why the
// result is polled for rather than awaited.
TEST(ManualImport, DropOfLocalFilesImportsThemAndAnEmptyDropIsRefused)
{
    ImportSession session;
    const QString in = makeDirectory("in");
    writeFile(in + "/dropped.stl", stlModel("dropped"));

    QMimeData empty;
    EXPECT_FALSE(session.state->importDroppedItems(empty));

    QMimeData text;
    text.setText("just words");
    // True means that the drop was taken, not that files were imported: the log check at the end
    // finds a single start with one item, and that belongs to the drop of files.
    EXPECT_TRUE(session.state->importDroppedItems(text));

    QMimeData files;
    // Only the first of the two addresses is a local file. The remote one is left out before the
    // import starts, so the log counts one item.
    files.setUrls({QUrl::fromLocalFile(in + "/dropped.stl"), QUrl("https://example.invalid/remote.stl")});
    EXPECT_TRUE(session.state->importDroppedItems(files));
    QTRY_VERIFY_WITH_TIMEOUT(session.modelPaths().contains("dropped.stl"), 60000);
    // The model can show up before the busy state ends. Waiting for both keeps the session from
    // being torn down in the middle of the import.
    QTRY_VERIFY_WITH_TIMEOUT(!session.state->isLoadingLibrary(), 60000);
    // The space after the number matters: without it the text would also match a count such as 10.
    EXPECT_EQ(session.console.linesContaining("manual import started items=1 ").size(), 1);
}

TEST(ManualImport, PanelsImportWhatWasChosenAndNothingWhenCancelled)
{
    ImportSession session;
    const QString in = makeDirectory("in");
    writeFile(in + "/Folder/inside.stl", stlModel("inside"));

    // No panel answer has been set yet, which stands for a cancelled panel.
    session.state->importFiles();
    ASSERT_EQ(session.dialogs.openPanels.size(), 1);
    EXPECT_EQ(session.dialogs.openPanels[0].title, "Import Files");
    EXPECT_EQ(session.dialogs.openPanels[0].prompt, "Import");
    EXPECT_TRUE(session.dialogs.openPanels[0].canChooseFiles);
    EXPECT_FALSE(session.dialogs.openPanels[0].canChooseDirectories);
    EXPECT_TRUE(session.dialogs.openPanels[0].allowsMultipleSelection);
    // The event loop gets a moment to run, in which an import started by mistake would write its
    // log line.
    QTest::qWait(50);
    EXPECT_TRUE(session.console.linesContaining("manual import started").isEmpty());

    // The outer list holds one answer per panel, the inner one the paths chosen in it.
    session.dialogs.openPanelAnswers = {{in + "/Folder"}};
    session.state->importFolder();
    EXPECT_EQ(session.dialogs.openPanels[1].title, "Import Folder");
    EXPECT_FALSE(session.dialogs.openPanels[1].canChooseFiles);
    EXPECT_TRUE(session.dialogs.openPanels[1].canChooseDirectories);
    // A folder chosen in the panel keeps its name in the library, just like one passed as an item.
    QTRY_VERIFY_WITH_TIMEOUT(session.modelPaths().contains("Folder/inside.stl"), 60000);
}
