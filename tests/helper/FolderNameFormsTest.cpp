/*
 * Checks that a folder name given in one Unicode form reaches the folder already on disk in the
 * other form, rather than making a second one that prints the same. The first test scans a library
 * holding the decomposed folder, runs one helper command with the composed name, then compares the
 * disk, the stored models and a further scan. The scan must come before the command, because some
 * commands need the id of a model it recorded. The second test checks which form folder-create
 * names in its answers, and that folder-rename leaves the folder alone.
 */
#include "support/ArchiveFixture.h"
#include "support/FolderNameForms.h"
#include "HelperProcess.h"
#include "LibraryTestFixture.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace brimwell::test;

namespace {

// The folders at the top of the library that read as the folder name, each
// with its form told (the two print alike).
std::string topFoldersNamedAlike(const TestLibrary& library)
{
    QStringList alike;
    for (const QString& name : QDir(library.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Composing the name first makes both forms compare equal, so a second folder in the other
        // form is found as well. It would then appear in the joined text and fail a comparison
        // with one name.
        if (name.normalized(QString::NormalizationForm_C) == composedFolderName()) {
            alike.append(withNameForm(name));
        }
    }
    return alike.join(", ").toStdString();
}

} // namespace

TEST(FolderNameForms, AFolderTheHelperMakesIsTheOneThereInTheOtherUnicodeForm)
{
    const QString composed = composedFolderName();
    const QString decomposed = decomposedFolderName();
    // QString compares code units, so the two forms differ here. If they were the same, the tests
    // would prove nothing.
    ASSERT_NE(composed, decomposed);
    // Each act gets a freshly scanned library and the id of Other/x.stl. The expected count
    // includes old.stl, which is in the folder from the start.
    struct Case {
        const char* what;
        std::function<HelperRun(const TestLibrary&, const QString& otherId)> act;
        int modelsInFolder; // below the folder when done
    };
    const Case cases[] = {
        {"an archive extracted with its folders kept",
         [&](const TestLibrary& library, const QString&) {
             const QString archive = testTempFolder() + "/kept/Mac.zip";
             writeFixtureArchive(archive, FixtureFormat::zip,
                                 {{composed + "/a.stl", stlText("a")},
                                  {composed + "/b.stl", stlText("b")},
                                  {composed + "/Sub/c.stl", stlText("c")}});
             // The folder name comes from the paths inside the archive. The three extracted models
             // and old.stl make 4.
             return library.run("import", {"--destination-folder", "", "--path", archive, "--archive-mode",
                                           archive + "=ExtractModelsPreservingFolders", "--archive-folder-handling",
                                           archive + "=CurrentFolder"});
         },
         4},
        {"an archive extracted into a folder named after it",
         [&](const TestLibrary& library, const QString&) {
             // Here the folder name comes from the archive's own file name, so it never appears as
             // a folder in the arguments.
             const QString archive = testTempFolder() + "/named/" + composed + ".zip";
             writeFixtureArchive(archive, FixtureFormat::zip, {{"a.stl", stlText("a")}});
             return library.run("import", {"--path", archive, "--archive-mode", archive + "=ExtractModelsToArchiveFolder",
                                           "--archive-folder-handling", archive + "=CurrentFolder"});
         },
         2},
        {"a file imported into the folder",
         [&](const TestLibrary& library, const QString&) {
             const QString file = testTempFolder() + "/loose/a.stl";
             writeFile(file, stlText("a"));
             return library.importFiles({file}, composed);
         },
         2},
        {"a folder imported into the library",
         [&](const TestLibrary& library, const QString&) {
             const QString folder = testTempFolder() + "/whole/" + composed;
             writeFile(folder + "/a.stl", stlText("a"));
             writeFile(folder + "/Sub/b.stl", stlText("b"));
             // The imported folder's last path part gives the name; a.stl, Sub/b.stl and old.stl
             // make 3.
             return library.importFiles({folder});
         },
         3},
        {"a new folder", [&](const TestLibrary& library, const QString&) { return library.run("folder-create", {"--folder", composed}); },
         1},
        {"a model moved into the folder",
         [&](const TestLibrary& library, const QString& otherId) {
             return library.run("folder-move-models", {"--folder", composed, "--id", otherId});
         },
         2},
        {"a model whose folder is changed",
         [&](const TestLibrary& library, const QString& otherId) {
             // Sub does not exist yet, so an existing parent in one form has to be joined with a
             // new child.
             return library.run("metadata", {"--id", otherId, "--folder", composed + "/Sub"});
         },
         2},
        {"a folder moved into the folder",
         [&](const TestLibrary& library, const QString&) {
             // x.stl moves along with its folder and is counted below Other in the target.
             return library.run("folder-rename", {"--folder", "Other", "--target-folder", composed + "/Other"});
         },
         2},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TestLibrary library;
        // Empties the library, so that the two files written next are the only models the scan can
        // find.
        QDir(library.root()).removeRecursively();
        QDir().mkpath(library.root());
        writeFile(library.path(decomposed + "/old.stl"), stlText("old"));
        writeFile(library.path("Other/x.stl"), stlText("x" + QString::number(round++)));
        ASSERT_EQ(library.run("scan").exitCode, 0);
        // The id is read now because an act may move x.stl away from this path.
        const QString otherId = library.requireModel("Other/x.stl").id;

        const HelperRun run = c.act(library, otherId);
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
        // The exit code alone is not enough: the answer must also say that it went well and that
        // no item failed.
        EXPECT_TRUE(run.answer["ok"].toBool()) << run.standardOutput.toStdString();
        EXPECT_EQ(run.answer["failedCount"].toInt(), 0) << run.standardOutput.toStdString();

        // One folder on disk, the one that was there, holding every model.
        EXPECT_EQ(topFoldersNamedAlike(library), (decomposed + " (decomposed)").toStdString());
        int inFolder = 0;
        for (const StoredModel& model : library.models()) {
            EXPECT_TRUE(QFileInfo(library.path(model.relativePath)).isFile()) << model.relativePath.toStdString();
            // This compares code units, so it catches a row stored under the composed name even
            // though both names look alike in print.
            EXPECT_FALSE(model.folder.startsWith(composed)) << model.folder.toStdString();
            // The slash keeps out folders whose names merely begin the same way. The whole
            // condition before the question mark decides between 1 and 0.
            inFolder += model.folder == decomposed || model.folder.startsWith(decomposed + "/") ? 1 : 0;
        }
        EXPECT_EQ(inFolder, c.modelsInFolder);
        // The rows are what a scan finds there.
        const HelperRun scan = library.run("scan");
        // Nothing added and nothing deleted means that the paths stored by the act already match
        // those on disk.
        EXPECT_EQ(scan.answer["addedCount"].toInt(), 0) << scan.standardOutput.toStdString();
        EXPECT_EQ(scan.answer["deletedCount"].toInt(), 0) << scan.standardOutput.toStdString();
    }
}

TEST(FolderNameForms, TheHelperNamesTheFolderItUsed)
{
    const TestLibrary library;
    // The parent is made directly on disk and no scan follows, so the helper has to find its form
    // there.
    QDir().mkpath(library.path(decomposedFolderName()));
    const HelperRun created = library.run("folder-create", {"--folder", composedFolderName() + "/Shelf"});
    ASSERT_EQ(created.exitCode, 0) << created.standardOutput.toStdString();
    // The application selects the folder the answer names.
    EXPECT_EQ(created.answer["folder"].toString(), decomposedFolderName() + "/Shelf");
    // Shelf must be inside the existing folder, not in a new composed one beside it.
    EXPECT_TRUE(QFileInfo(library.path(decomposedFolderName() + "/Shelf")).isDir());

    const HelperRun again = library.run("folder-create", {"--folder", composedFolderName()});
    // The request used the composed form, but the message must name the folder as it is on disk.
    EXPECT_EQ(again.answer["message"].toString(), "Folder already exists: " + decomposedFolderName());

    // A folder renamed to its own name in the other form stays as it is.
    const HelperRun renamed = library.run("folder-rename", {"--folder", decomposedFolderName(), "--target-folder", composedFolderName()});
    // The target is the folder itself, so the rename must count as a success and not as a clash
    // with an existing folder.
    ASSERT_EQ(renamed.exitCode, 0) << renamed.standardOutput.toStdString();
    EXPECT_EQ(topFoldersNamedAlike(library), (decomposedFolderName() + " (decomposed)").toStdString());
}
