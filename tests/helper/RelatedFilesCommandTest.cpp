// library related-files and related-file-materialize: the files beside a
// model, in its own folder and inside its archive; ids that cannot be turned
// into paths elsewhere; watched folders.

#include "HelperFixtures.h"
#include "LibraryTestFixture.h"

#include "support/ArchiveFixture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;

namespace {

// One entry of the answer's "files" array, cut down to the fields the tests compare. The id is not
// kept here, so idOf reads the raw answer instead.
struct Listed {
    QString displayName, kind, relativePath;
    bool isArchiveEntry;
};

// Keeps the order of the answer. A missing key turns into an empty string or false, so a malformed
// answer shows up as a failed comparison and not as a crash.
QList<Listed> listed(const HelperRun& run)
{
    QList<Listed> result;
    for (const QJsonValue& value : run.answer.value("files").toArray()) {
        const QJsonObject file = value.toObject();
        result.append({file.value("displayName").toString(), file.value("kind").toString(),
                       file.value("relativePath").toString(), file.value("isArchiveEntry").toBool()});
    }
    return result;
}

// Joins path and kind as in "Shared/a.png image", in answer order. Comparing the result with a
// QStringList therefore checks paths, kinds, order and the absence of further files in one step.
QStringList names(const HelperRun& run)
{
    QStringList result;
    for (const Listed& file : listed(run)) {
        result.append(file.relativePath + " " + file.kind);
    }
    return result;
}

// The first entry with this display name wins. Without a match the id is empty, one of the ids
// that materializing must refuse, so a file missing from the listing also fails the caller.
QString idOf(const HelperRun& run, const QString& displayName)
{
    for (const QJsonValue& value : run.answer.value("files").toArray()) {
        if (value.toObject().value("displayName").toString() == displayName) {
            return value.toObject().value("id").toString();
        }
    }
    return {};
}

// Sets up a scanned library with two kinds of folder: Boat holds a single model and counts as that
// model's own, while Shared holds two models and belongs to neither.
class RelatedFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QByteArray picture = pngPicture(2, 2, qRgb(0, 255, 0));
        writeFile(library.path("Boat/Benchy.stl"), asciiStlTetrahedron("benchy"));
        writeFile(library.path("Boat/Benchy.png"), picture);
        // Pdf and jpg files hold just a placeholder word, yet the tests expect the kinds document
        // and image, so the kind has to follow from the file name.
        writeFile(library.path("Boat/benchy_notes.pdf"), "%PDF");
        // Listed as "other" because it shares the stem Benchy. data.bin below is of no known kind
        // either but has a different stem, so it must not appear.
        writeFile(library.path("Boat/Benchy.blend"), "blender");
        writeFile(library.path("Boat/photos/side.jpg"), "jpeg");
        writeFile(library.path("Boat/readme.txt"), "read me");
        writeFile(library.path("Boat/data.bin"), "other");
        writeFile(library.path("Shared/a.stl"), asciiStlTetrahedron("a"));
        writeFile(library.path("Shared/b.stl"), asciiStlTetrahedron("b"));
        writeFile(library.path("Shared/a.png"), picture);
        writeFile(library.path("Shared/cover.jpg"), "jpeg");
        // Begins with the letter of model a but has another stem, which catches a match by mere
        // prefix.
        writeFile(library.path("Shared/ab.png"), picture);
        // A file outside the library, linked from inside it, stays out.
        writeFile(testTempFolder() + "/secret.png", "secret");
        // The link has a picture's extension, begins with the model's name and sits in the model's
        // own folder, so nothing but its target can keep it out of the listing.
        QFile::link(testTempFolder() + "/secret.png", library.path("Boat/Benchy-secret.png"));
        // The scan has to follow the writes, since the tests look the models up in the index it
        // fills. A fatal failure here keeps the test body from running.
        ASSERT_EQ(library.run("scan").exitCode, 0);
    }

    HelperRun related(const QString& relativePath) const
    {
        // The command takes a model id, not a path, so the path is first resolved through the
        // library's index.
        return library.run("related-files", {"--id", library.requireModel(relativePath).id});
    }

    TestLibrary library;
};

TEST_F(RelatedFilesTest, FilesSharingTheStemAndTheOwnFoldersPicturesAndDocuments)
{
    const HelperRun boat = related("Boat/Benchy.stl");
    ASSERT_EQ(boat.exitCode, 0) << boat.standardOutput.toStdString();
    EXPECT_EQ(boat.answer.value("modelId").toString(), library.requireModel("Boat/Benchy.stl").id);
    // The model itself is not in its own list, and pictures in a subfolder such as photos count as
    // part of the folder.
    EXPECT_EQ(names(boat), QStringList({"Boat/Benchy.blend other", "Boat/Benchy.png image", "Boat/benchy_notes.pdf document",
                                        "Boat/photos/side.jpg image", "Boat/readme.txt document"}));

    // A shared folder gives only the files that carry the model's name.
    const HelperRun shared = related("Shared/a.stl");
    ASSERT_EQ(shared.exitCode, 0);
    // cover.jpg would be listed in a model's own folder, but here it could belong to a or b, so it
    // is left out.
    EXPECT_EQ(names(shared), QStringList({"Shared/a.png image"}));
}

TEST_F(RelatedFilesTest, MaterializingGivesThePlainFileAndRefusesMadeUpIds)
{
    const HelperRun boat = related("Boat/Benchy.stl");
    const QString id = library.requireModel("Boat/Benchy.stl").id;
    const HelperRun run = library.run("related-file-materialize", {"--id", id, "--related-id", idOf(boat, "Benchy.png")});
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    // Canonical paths resolve links, so the comparison holds even if the temporary folder is
    // reached through one. A missing file would give an empty path and fail, because the expected
    // file exists.
    EXPECT_EQ(QFileInfo(run.answer.value("materializedPath").toString()).canonicalFilePath(),
              QFileInfo(library.path("Boat/Benchy.png")).canonicalFilePath());
    EXPECT_EQ(run.answer.value("relatedId").toString(), idOf(boat, "Benchy.png"));

    // Shared/b.stl is a real file of the library but not related to Benchy, so being inside the
    // library is not enough for an id to be accepted. The others climb out with "..", name an
    // absolute path, name an archive entry for a model that is a plain file, or are empty.
    for (const QString& madeUp : {QString("file:../secret.png"), QString("file:Shared/b.stl"), QString("file:/etc/passwd"),
                                  QString("entry:../x"), QString()}) {
        const HelperRun refused = library.run("related-file-materialize", {"--id", id, "--related-id", madeUp});
        EXPECT_NE(refused.exitCode, 0) << madeUp.toStdString();
        EXPECT_FALSE(refused.answer.contains("materializedPath"));
    }
    const HelperRun unknownModel = library.run("related-files", {"--id", "no-such-model"});
    EXPECT_NE(unknownModel.exitCode, 0);
    // The message separates an unknown model from other failures that also end with a nonzero exit
    // code.
    EXPECT_TRUE(unknownModel.answer.value("error").toString().contains("no model"));
}

TEST(RelatedFilesArchives, OtherEntriesOfAnArchiveAreExtractedOnDemand)
{
    TestLibrary library;
    const QByteArray picture = pngPicture(3, 3, qRgb(0, 0, 255));
    const QString archive = testTempFolder() + "/Kit.zip";
    writeFixtureArchive(archive, FixtureFormat::zip,
                        {{"Kit/Cube.stl", asciiStlTetrahedron("cube")},
                         {"Kit/Cone.stl", asciiStlTetrahedron("cone")},
                         {"Kit/images/cube.png", picture},
                         {"Kit/manual.pdf", "%PDF"}});
    // Archive options are given per archive as path=value, so the same path is repeated in front
    // of each value.
    const HelperRun imported = library.run("import", {"--path", archive, "--archive-mode", archive + "=KeepArchiveAndIndexModels",
                                                      "--archive-folder-handling", archive + "=CurrentFolder"});
    ASSERT_EQ(imported.exitCode, 0) << imported.standardOutput.toStdString();
    QString cubeId;
    // The model lies inside the zip, so it is found by its entry path. If it is absent the id
    // stays empty and the assertion below prints the keys that do exist.
    for (const StoredModel& model : library.models()) {
        if (model.archiveEntryPath == "Kit/Cube.stl") {
            cubeId = model.id;
        }
    }
    ASSERT_FALSE(cubeId.isEmpty()) << library.models().keys().join(", ").toStdString();

    const HelperRun run = library.run("related-files", {"--id", cubeId});
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    // Inside an archive the stem does not matter: the manual and the second model are listed too,
    // the latter as "other". Only the cube itself is left out.
    EXPECT_EQ(names(run), QStringList({"Kit/Cone.stl other", "Kit/images/cube.png image", "Kit/manual.pdf document"}));
    for (const Listed& file : listed(run)) {
        EXPECT_TRUE(file.isArchiveEntry);
    }
    // Index 1 is cube.png in the order checked above. Were the list shorter, at() would give an
    // undefined value and the expectations would fail without a crash.
    const QJsonObject first = run.answer.value("files").toArray().at(1).toObject();
    EXPECT_EQ(first.value("archiveEntryPath").toString(), "Kit/images/cube.png");
    EXPECT_TRUE(first.value("containerPath").toString().endsWith("Kit.zip"));

    const HelperRun opened = library.run("related-file-materialize",
                                         {"--id", cubeId, "--related-id", idOf(run, "cube.png"), "--default-app"});
    ASSERT_EQ(opened.exitCode, 0) << opened.standardOutput.toStdString();
    const QString path = opened.answer.value("materializedPath").toString();
    // The extracted copy keeps the entry's base name without its folders, lies below the cache
    // folder and has the same bytes as the packed picture.
    EXPECT_EQ(QFileInfo(path).fileName(), "cube.png");
    EXPECT_TRUE(path.startsWith(testDataHome() + "/Brimwell/Cache/RelatedFiles/"));
    EXPECT_EQ(readFile(path), picture);
}

TEST(RelatedFilesWatchedFolder, TheWatchedFoldersOwnIndexIsUsed)
{
    const QString watched = testTempFolder() + "/Watched";
    const QString settings = testTempFolder() + "/Support/Settings";
    writeFile(watched + "/Rocket/Rocket.stl", asciiStlTetrahedron("rocket"));
    writeFile(watched + "/Rocket/Rocket.jpg", "jpeg");
    const HelperRun scan = runHelper({"library", "scan-external", "--library-root", watched, "--settings-folder", settings,
                                      "--step-quality", "High", "--thumbnail-quality", "Fast", "--up-axis", "Z", "--no-thumbnails"});
    // The scan must succeed first, because its answer is the source of the database path used
    // below.
    ASSERT_EQ(scan.exitCode, 0) << scan.standardOutput.toStdString();
    const QString database = scan.answer.value("databasePath").toString();
    ASSERT_FALSE(database.isEmpty());

    // The model's id in the watched folder's index.
    TestLibrary reader; // only for its row reader below
    QString rocketId;
    {
        const HelperRun listing = runHelper({"library", "related-files", "--library-root", watched, "--id", "x",
                                             "--external-settings-folder", settings});
        EXPECT_NE(listing.exitCode, 0); // an unknown id in a real index
    }
    // QFile::copy neither creates folders nor overwrites a file, so the folder is made first. The
    // copy lets the reader look up the id by path, and that id is equally valid in the original
    // index.
    QDir().mkpath(reader.root() + "/.brimwell");
    QFile::copy(database, reader.root() + "/.brimwell/brimwell.db");
    rocketId = reader.requireModel("Rocket/Rocket.stl").id;

    // The settings folder must be the one given to the scan, since the index is found through it.
    const HelperRun run = runHelper({"library", "related-files", "--library-root", watched, "--id", rocketId,
                                     "--external-settings-folder", settings});
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    EXPECT_EQ(names(run), QStringList({"Rocket/Rocket.jpg image"}));
    // Without the settings folder the watched folder has no library index.
    EXPECT_NE(runHelper({"library", "related-files", "--library-root", watched, "--id", rocketId}).exitCode, 0);
}

} // namespace
