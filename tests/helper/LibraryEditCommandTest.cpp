/*
 * Runs the helper's metadata, delete and folder commands against a library in the test's temporary
 * folder and checks each outcome from several sides: exit code, JSON answer, stored rows, and
 * files in the library and the trash. Most tests start from EditFixture, which imports three
 * models, then send commands through TestLibrary::run and read rows back by relative path. A move
 * changes that path but not the model's id, so ids are fetched before the command that moves a
 * file. Some tests damage the library on purpose, by removing files, editing the database or
 * killing the helper, to check what survives. Library, sources and trash live at fixed places, so
 * a test that builds several libraries clears the earlier one first.
 */
#include "support/ArchiveFixture.h"
#include "LibraryTestFixture.h"

#include "platform/Sqlite.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

using namespace brimwell::test;

namespace {

// A library holding Toys/boat.stl, Toys/Boats/hull.stl and Parts/gear.stl.
struct EditFixture {
    TestLibrary library;
    EditFixture()
    {
        const QString source = testTempFolder() + "/src";
        writeFile(source + "/boat.stl", stlText("boat"));
        writeFile(source + "/Boats/hull.stl", stlText("hull"));
        writeFile(source + "/gear.stl", stlText("gear"));
        // GoogleTest's fatal ASSERT macros cannot be used in a constructor, so a failed import is
        // recorded here and the test carries on.
        EXPECT_EQ(library.importFiles({source + "/boat.stl"}, "Toys").exitCode, 0);
        // Importing a folder keeps its own name below the target, which gives Toys/Boats/hull.stl.
        EXPECT_EQ(library.importFiles({source + "/Boats"}, "Toys").exitCode, 0);
        EXPECT_EQ(library.importFiles({source + "/gear.stl"}, "Parts").exitCode, 0);
    }
    // Looks the model up by its present path, so call it before a command that moves the file.
    QString id(const QString& relativePath) const { return library.requireModel(relativePath).id; }
};

// `name` is in the user's trash with the record that says where it came from;
// a file there holds `contents` (not checked when empty).
void expectInTrash(const QString& name, const QString& originalPath, const QByteArray& contents)
{
    // The layout is that of the freedesktop.org trash: the item itself is in files, and a record
    // with the same name plus .trashinfo is in info.
    const QString trash = testDataHome() + "/Trash";
    EXPECT_TRUE(QFileInfo::exists(trash + "/files/" + name)) << name.toStdString();
    // A trashed folder has no bytes to compare, so callers pass empty contents for it.
    if (!contents.isEmpty()) {
        EXPECT_EQ(readFile(trash + "/files/" + name), contents);
    }
    const QByteArray info = readFile(trash + "/info/" + name + ".trashinfo");
    EXPECT_TRUE(info.startsWith("[Trash Info]\n")) << info.toStdString();
    // The path is percent-encoded except for its slashes, so a space would appear as %20. The
    // newlines on both sides make sure that the whole line matches and not just part of a longer
    // path.
    EXPECT_TRUE(info.contains("\nPath=" + QUrl::toPercentEncoding(originalPath, "/") + "\n")) << info.toStdString();
    // Only the presence of the date is checked, as its value depends on when the test runs.
    EXPECT_TRUE(info.contains("\nDeletionDate=")) << info.toStdString();
}

// Lists what lies in the temporary folder beside the library, for a comparison before and after
// commands that must not reach out of it. The pattern looks only at the start of a path, so a
// sibling called Library2 would be skipped as well.
QStringList outsideTree()
{
    return treeBelow(testTempFolder()).filter(QRegularExpression("^(?!Library)"));
}

} // namespace

TEST(MetadataCommands, MetadataWritesEveryFieldAndMovesTheFile)
{
    EditFixture fixture;
    const QString id = fixture.id("Toys/boat.stl");
    // Several values are untidy on purpose. The author loses its outer spaces, " boat,, sea ,"
    // becomes "boat, sea" with the blank tags dropped, and " resin\n" becomes "Resin".
    const HelperRun run = fixture.library.run(
        "metadata", {"--id", id, "--title", "Harbour Boat", "--author", " Ada ", "--author-url", "https://a.example",
                     "--folder", "Fleet/Small", "--source-url", "https://www.example.com/boat", "--summary", "A boat",
                     "--description", "<p>Floats &amp; sails</p>", "--tags", " boat,, sea ,", "--project-type", " resin\n",
                     "--print-settings", "{\"layer\":0.2}"});
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    EXPECT_EQ(run.answer["id"].toString(), id);
    EXPECT_EQ(run.answer["relativePath"].toString(), "Fleet/Small/boat.stl");
    EXPECT_EQ(run.answer["folder"].toString(), "Fleet/Small");
    const StoredModel model = fixture.library.requireModel("Fleet/Small/boat.stl");
    EXPECT_EQ(model.id, id);
    EXPECT_EQ(model.title, "Harbour Boat");
    EXPECT_EQ(model.author, "Ada");
    EXPECT_EQ(model.authorUrl, "https://a.example");
    EXPECT_EQ(model.sourceUrl, "https://www.example.com/boat");
    EXPECT_EQ(model.summary, "A boat");
    // The row keeps the HTML exactly as given, including the &amp; entity.
    EXPECT_EQ(model.description, "<p>Floats &amp; sails</p>");
    EXPECT_EQ(model.tags, "boat, sea");
    EXPECT_EQ(model.projectType, "Resin");
    EXPECT_EQ(model.printSettings, "{\"layer\":0.2}");
    // The row and the file must agree on the new place: a changed row without the moved file would
    // leave a model that cannot be opened.
    EXPECT_TRUE(QFile::exists(fixture.library.path("Fleet/Small/boat.stl")));
    EXPECT_FALSE(QFile::exists(fixture.library.path("Toys/boat.stl")));

    // Every field empty: the title stays, the rest is cleared, the file stays put.
    const HelperRun cleared = fixture.library.run(
        "metadata", {"--id", id, "--title", "", "--author", "", "--author-url", "", "--folder", "Fleet/Small", "--source-url",
                     "", "--summary", "", "--description", "", "--tags", "", "--project-type", "", "--print-settings", ""});
    ASSERT_EQ(cleared.exitCode, 0) << cleared.standardOutput.toStdString();
    const StoredModel after = fixture.library.requireModel("Fleet/Small/boat.stl");
    EXPECT_EQ(after.title, "Harbour Boat");
    EXPECT_EQ(after.author, "");
    EXPECT_EQ(after.tags, "");
    EXPECT_EQ(after.projectType, "");

    // Long values may come as files; they arrive byte for byte.
    const QString description = QString::fromUtf8("<p>Line one</p>\n<p>\"Quoted\" — ünïcode = fine</p>\n");
    // The value file lies outside the library folder, so it cannot be taken for library content.
    const QString valueFile = testTempFolder() + "/description.txt";
    writeFile(valueFile, description.toUtf8());
    // Sets the summary on its own, so that the next command, which does not mention it, can show
    // that it survives. No folder is given either, and the model stays in Fleet/Small.
    ASSERT_EQ(fixture.library.run("metadata", {"--id", id, "--summary", "kept"}).exitCode, 0);
    ASSERT_EQ(fixture.library.run("metadata", {"--id", id, "--title", "Boat", "--description-file", valueFile, "--folder",
                                               "Fleet/Small"})
                  .exitCode,
              0);
    const StoredModel withLongDescription = fixture.library.requireModel("Fleet/Small/boat.stl");
    // The final newline is kept too, unlike the one after resin above, which was trimmed.
    EXPECT_EQ(withLongDescription.description, description);
    // Options not given leave their fields alone.
    EXPECT_EQ(withLongDescription.summary, "kept");
    EXPECT_EQ(withLongDescription.title, "Boat");

    // A failed command still prints a JSON answer, so the reason can be read from its error field
    // as well as from the exit code.
    const HelperRun unknown = fixture.library.run("metadata", {"--id", "nope", "--title", "x"});
    EXPECT_NE(unknown.exitCode, 0);
    EXPECT_EQ(unknown.answer["error"].toString(), "Model not found: nope");
}

TEST(MetadataCommands, ImportedMetadataFindsTheModelByItsPath)
{
    EditFixture fixture;
    // The path differs from the stored one in letter case and uses a backslash, yet it must find
    // the model. The answer then gives the stored spelling, Toys/boat.stl.
    const HelperRun run = fixture.library.run(
        "imported-metadata", {"--relative-path", "toys\\BOAT.stl", "--title", "Boat", "--author", "Ada", "--author-url", "",
                              "--source-url", "https://example.com/b", "--source-site", "example", "--summary", "s",
                              "--description", "d", "--tags", "a, b", "--print-settings", "", "--package-info", "pack"});
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    EXPECT_EQ(run.answer["id"].toString(), fixture.id("Toys/boat.stl"));
    EXPECT_EQ(run.answer["relativePath"].toString(), "Toys/boat.stl");
    const StoredModel model = fixture.library.requireModel("Toys/boat.stl");
    EXPECT_EQ(model.title, "Boat");
    EXPECT_EQ(model.packageInfo, "pack");
    EXPECT_EQ(model.tags, "a, b");
    const HelperRun missing = fixture.library.run("imported-metadata", {"--relative-path", "nothing.stl"});
    EXPECT_EQ(missing.answer["error"].toString(), "No imported model at nothing.stl");
}

TEST(MetadataCommands, BatchMetadataByIdsAndByFolderScope)
{
    EditFixture fixture;
    const QString boat = fixture.id("Toys/boat.stl");
    const QString gear = fixture.id("Parts/gear.stl");

    // Only flagged fields change; an empty value clears; unknown ids are counted.
    const HelperRun byIds = fixture.library.run(
        "batch-metadata", {"--id", boat, "--id", gear, "--id", "missing", "--set-author", "Ada", "--replace-summary", "",
                           "--set-project-type", "fdm", "--set-preview-up-axis", " y-up "});
    // One unknown id among valid ones does not fail the command: of three requested, two are
    // updated and one is missing.
    ASSERT_EQ(byIds.exitCode, 0) << byIds.standardOutput.toStdString();
    EXPECT_EQ(byIds.answer["requestedCount"].toInt(), 3);
    EXPECT_EQ(byIds.answer["updatedCount"].toInt(), 2);
    EXPECT_EQ(byIds.answer["missingRecordCount"].toInt(), 1);
    // The updated ids come back in the order in which they were passed.
    EXPECT_EQ(strings(byIds.answer["updatedIds"]), (QStringList{boat, gear}));
    // The default of true makes the check fail if the key is absent, so the answer has to state
    // false itself.
    EXPECT_FALSE(byIds.answer["savedFolderDefaults"].toBool(true));
    EXPECT_EQ(fixture.library.requireModel("Parts/gear.stl").author, "Ada");
    EXPECT_EQ(fixture.library.requireModel("Parts/gear.stl").projectType, "FDM");
    // The given " y-up " is trimmed and shortened to the stored form Y.
    EXPECT_EQ(fixture.library.requireModel("Parts/gear.stl").upAxis, "Y");
    EXPECT_EQ(fixture.library.requireModel("Toys/Boats/hull.stl").author, "");

    // A folder scope reaches the folder and everything below it, and can move them.
    const HelperRun byScope = fixture.library.run(
        "batch-metadata", {"--folder-scope", "Toys", "--replace-tags", "sea, boat", "--move-folder", "Fleet"});
    ASSERT_EQ(byScope.exitCode, 0) << byScope.standardOutput.toStdString();
    // The two are Toys/boat.stl and Toys/Boats/hull.stl; the second is reached only because the
    // scope covers subfolders.
    EXPECT_EQ(byScope.answer["requestedCount"].toInt(), 2);
    EXPECT_EQ(byScope.answer["updatedCount"].toInt(), 2);
    EXPECT_EQ(byScope.answer["folderScope"].toString(), "Toys");
    EXPECT_EQ(fixture.library.requireModel("Fleet/boat.stl").tags, "sea, boat");
    // The move does not rebuild subfolders: Toys/Boats/hull.stl lands directly in Fleet and not in
    // Fleet/Boats.
    EXPECT_EQ(fixture.library.requireModel("Fleet/hull.stl").tags, "sea, boat");
    EXPECT_EQ(fixture.library.requireModel("Parts/gear.stl").tags, "");

    // The short up-axis form.
    const HelperRun upAxis = fixture.library.run("batch-metadata", {"--id", gear, "--set-preview-up-axis", "Z"});
    EXPECT_TRUE(upAxis.answer["ok"].toBool());
    EXPECT_EQ(fixture.library.requireModel("Parts/gear.stl").upAxis, "Z");

    const HelperRun nothingFound = fixture.library.run("batch-metadata", {"--id", "x", "--set-author", "A"});
    // When none of the ids has a record, the answer is not ok, unlike the mixed request above. The
    // default of true again catches a missing key.
    EXPECT_FALSE(nothingFound.answer["ok"].toBool(true));
    EXPECT_EQ(nothingFound.answer["missingRecordCount"].toInt(), 1);
}

TEST(MetadataCommands, FolderDefaultsFillLaterImportsWithoutOverwriting)
{
    EditFixture fixture;
    // Gives the gear an author of its own, so that the batch below can be seen to replace it.
    ASSERT_EQ(fixture.library.run("metadata", {"--id", fixture.id("Parts/gear.stl"), "--title", "Gear", "--author",
                                               "Original", "--folder", "Parts"})
                  .exitCode,
              0);
    const HelperRun save = fixture.library.run(
        "batch-metadata", {"--folder-scope", "Parts", "--set-source-url", "https://shop.example/parts", "--replace-tags",
                           "spare", "--set-preview-up-axis", "Y", "--save-folder-defaults"});
    ASSERT_EQ(save.exitCode, 0) << save.standardOutput.toStdString();
    EXPECT_TRUE(save.answer["savedFolderDefaults"].toBool());
    // This second save names only the author. The imports below receive the source address, tags
    // and up axis as well, so saving defaults adds to those already kept for the folder and does
    // not replace them.
    const HelperRun saveAuthor = fixture.library.run(
        "batch-metadata", {"--folder-scope", "Parts", "--set-author", "Workshop", "--save-folder-defaults"});
    ASSERT_EQ(saveAuthor.exitCode, 0);
    // Existing metadata was replaced by the batch itself ...
    EXPECT_EQ(fixture.library.requireModel("Parts/gear.stl").author, "Workshop");

    // ... and later imports into the folder, or below it, get the defaults.
    writeFile(testTempFolder() + "/src2/bolt.stl", stlText("bolt"));
    writeFile(testTempFolder() + "/src2/nut.stl", stlText("nut"));
    ASSERT_EQ(fixture.library.importFiles({testTempFolder() + "/src2/bolt.stl"}, "Parts").exitCode, 0);
    // No defaults were saved for Parts/Small itself; the import finds those of its parent folder.
    ASSERT_EQ(fixture.library.importFiles({testTempFolder() + "/src2/nut.stl"}, "Parts/Small").exitCode, 0);
    for (const QString& path : {QString("Parts/bolt.stl"), QString("Parts/Small/nut.stl")}) {
        const StoredModel model = fixture.library.requireModel(path);
        EXPECT_EQ(model.author, "Workshop") << path.toStdString();
        EXPECT_EQ(model.sourceUrl, "https://shop.example/parts");
        EXPECT_EQ(model.tags, "spare");
        EXPECT_EQ(model.upAxis, "Y");
    }
    // Imports elsewhere do not.
    writeFile(testTempFolder() + "/src2/cog.stl", stlText("cog"));
    // The control case: a folder outside Parts must not pick up the author.
    ASSERT_EQ(fixture.library.importFiles({testTempFolder() + "/src2/cog.stl"}, "Other").exitCode, 0);
    EXPECT_EQ(fixture.library.requireModel("Other/cog.stl").author, "");
}

// A model whose file went away after the user opened it (a scan has since set
// it aside): a save or a printed mark names it by its file, not by an id the
// user never saw.
TEST(MetadataCommands, AModelWhoseFileWentAwayIsNamedByItsFile)
{
    EditFixture fixture;
    const QString id = fixture.id("Parts/gear.stl");
    // The file is removed without the helper's knowledge, and only the scan that follows notices
    // its absence.
    ASSERT_TRUE(QFile::remove(fixture.library.path("Parts/gear.stl")));
    ASSERT_EQ(fixture.library.run("scan").exitCode, 0);
    // The path lookup finds no model any more, yet the commands below must still get from the id
    // to the old path for their message. An id that was never known gets "Model not found"
    // instead, as other tests here show.
    ASSERT_FALSE(fixture.library.model("Parts/gear.stl").has_value());

    const QStringList commands[] = {
        {"metadata", "--id", id, "--title", "Gear", "--summary", "Spur"},
        {"printed-status", "--id", id, "--status", "1"},
    };
    // The first string of each list is the command, the rest are its options.
    for (const QStringList& command : commands) {
        const HelperRun run = fixture.library.run(command.first(), command.mid(1));
        EXPECT_NE(run.exitCode, 0) << command.first().toStdString();
        EXPECT_EQ(run.answer["error"].toString(), "Parts/gear.stl is no longer in the library: its file was not found.")
            << command.first().toStdString();
    }
}

TEST(MetadataCommands, PrintedStatus)
{
    EditFixture fixture;
    const QString id = fixture.id("Parts/gear.stl");
    // Zero comes last, so that it has to overwrite a stored 2 and cannot pass merely because the
    // field already held it.
    for (int status : {1, 2, 0}) {
        const HelperRun run = fixture.library.run("printed-status", {"--id", id, "--status", QString::number(status)});
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
        EXPECT_EQ(run.answer["modelId"].toString(), id);
        EXPECT_EQ(run.answer["printedStatus"].toInt(), status);
        EXPECT_EQ(fixture.library.requireModel("Parts/gear.stl").printedStatus, status);
    }
    // Covers a number above the range, one below it, a word and an empty value. The -1 must arrive
    // as the value of --status although it begins with a dash, since the error has to quote it.
    for (const QString& bad : {QString("3"), QString("-1"), QString("two"), QString("")}) {
        const HelperRun run = fixture.library.run("printed-status", {"--id", id, "--status", bad});
        EXPECT_NE(run.exitCode, 0) << bad.toStdString();
        EXPECT_EQ(run.answer["error"].toString(), "Printed status must be 0, 1 or 2, not \"" + bad + "\".");
    }
    EXPECT_EQ(fixture.library.run("printed-status", {"--id", "nope", "--status", "1"}).answer["error"].toString(),
              "Model not found: nope");
}

TEST(LibraryEditCommands, DeleteRemovesFilesAndRows)
{
    EditFixture fixture;
    const QString boat = fixture.id("Toys/boat.stl");
    const QString gear = fixture.id("Parts/gear.stl");
    // No scan follows, so the row of the gear is still there when the delete meets a file that is
    // gone.
    QFile::remove(fixture.library.path("Parts/gear.stl"));
    const HelperRun run = fixture.library.run("delete", {"--id", boat, "--id", gear, "--id", "unknown"});
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    EXPECT_EQ(run.answer["requestedCount"].toInt(), 3);
    // A model whose file is already missing still counts as deleted, because its row is removed.
    // The three ids split into two deleted (boat and gear) and one without a record, and the gear
    // is counted once more under missing files.
    EXPECT_EQ(run.answer["deletedCount"].toInt(), 2);
    EXPECT_EQ(run.answer["missingRecordCount"].toInt(), 1);
    EXPECT_EQ(run.answer["missingFileCount"].toInt(), 1);
    EXPECT_EQ(run.answer["failedCount"].toInt(), 0);
    EXPECT_FALSE(QFile::exists(fixture.library.path("Toys/boat.stl")));
    EXPECT_EQ(fixture.library.models().keys(), QStringList{"Toys/Boats/hull.stl"});
    // The file went to the user's trash, from where it can be restored.
    EXPECT_EQ(run.answer["trashedFileCount"].toInt(), 1);
    // Trashed and removed files are counted apart. Only the boat still had a file, so the two
    // counts add up to one although two models were deleted.
    EXPECT_EQ(run.answer["removedFileCount"].toInt(), 0);
    // The message is left out when nothing was deleted for good; the next test shows the answer
    // when it is present.
    EXPECT_FALSE(run.answer.contains("message"));
    expectInTrash("boat.stl", fixture.library.path("Toys/boat.stl"), stlText("boat"));
}

TEST(LibraryEditCommands, WhereNoTrashTakesAFileItIsDeletedForGoodAndTheAnswerSaysSo)
{
    EditFixture fixture;
    // The trash cannot be made: a file holds its name.
    writeFile(testDataHome() + "/Trash", "not a folder");
    const HelperRun run = fixture.library.run("delete", {"--id", fixture.id("Toys/boat.stl")});
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    // Falling back to permanent deletion is still a success, so callers must look at the counts or
    // the message to learn that the file cannot be restored.
    EXPECT_EQ(run.answer["deletedCount"].toInt(), 1);
    EXPECT_EQ(run.answer["trashedFileCount"].toInt(), 0);
    EXPECT_EQ(run.answer["removedFileCount"].toInt(), 1);
    EXPECT_EQ(run.answer["message"].toString(),
              "Delete complete; 1 file could not go to the trash and was deleted for good.");
    EXPECT_FALSE(QFileInfo::exists(fixture.library.path("Toys/boat.stl")));

    const HelperRun folder = fixture.library.run("folder-delete", {"--folder", "Parts"});
    ASSERT_EQ(folder.exitCode, 0) << folder.standardOutput.toStdString();
    // The folder command reports this as one flag, where the model command gives counts. The
    // default of true makes a missing key fail.
    EXPECT_FALSE(folder.answer["trashed"].toBool(true));
    EXPECT_EQ(folder.answer["message"].toString(),
              "Parts could not go to the trash and was deleted for good; removed 1 model record(s).");
    EXPECT_FALSE(QFileInfo::exists(fixture.library.path("Parts")));
}

TEST(LibraryEditCommands, DeletingAnArchiveEntryDeletesItsArchive)
{
    const TestLibrary library;
    const QString archive = testTempFolder() + "/src/Set.zip";
    writeFixtureArchive(archive, FixtureFormat::zip, {{"a.stl", stlText("a")}, {"b.stl", stlText("b")}});
    // The archive choice is written as path=mode, with the same path that --path names.
    ASSERT_EQ(library.run("import", {"--path", archive, "--archive-mode", archive + "=KeepArchiveAndIndexModels"}).exitCode, 0);
    // Three rows come from one file: the archive and one for each of its two entries.
    ASSERT_EQ(library.models().size(), 3);
    // Moving the archive takes its entries along; the entry then counts as moved.
    const HelperRun movedAll = library.run(
        "folder-move-models", {"--folder", "Kits", "--id", library.requireModel("Set.zip").id, "--id",
                               library.requireModel("Set.zip::a.stl").id});
    // Two ids were passed, the archive and its entry a.stl, and both count as moved. The entry
    // b.stl moves along too but was not asked for, so it is not counted.
    EXPECT_EQ(movedAll.answer["movedCount"].toInt(), 2) << movedAll.standardOutput.toStdString();
    EXPECT_EQ(library.models().keys(), (QStringList{"Kits/Set.zip", "Kits/Set.zip::a.stl", "Kits/Set.zip::b.stl"}));
    // Each entry stores its archive's path beside its own, and a move has to rewrite both or the
    // entry would point at a file that is gone.
    EXPECT_EQ(library.requireModel("Kits/Set.zip::b.stl").archiveRelativePath, "Kits/Set.zip");
    // An entry has no file of its own, so deleting a.stl removes the whole archive and with it the
    // rows of b.stl and the archive.
    const HelperRun run = library.run("delete", {"--id", library.requireModel("Kits/Set.zip::a.stl").id});
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    EXPECT_FALSE(QFile::exists(library.path("Kits/Set.zip")));
    EXPECT_TRUE(library.models().isEmpty());
    EXPECT_EQ(run.answer["trashedFileCount"].toInt(), 1);
    EXPECT_TRUE(QFileInfo(testDataHome() + "/Trash/files/Set.zip").isFile());
}

TEST(LibraryEditCommands, StoredPathsThatLeaveTheLibraryAreNeverTouched)
{
    EditFixture fixture;
    const QString victim = testTempFolder() + "/victim.stl";
    writeFile(victim, "keep me");
    // A damaged (or planted) row whose path climbs out of the library.
    {
        // The row is changed directly in the database, past the helper's own checks. The enclosing
        // block closes the connection before the next command starts.
        brimwell::SqliteDatabase db = brimwell::SqliteDatabase::openReadWrite(fixture.library.path(".brimwell/brimwell.db"), false);
        db.exec("UPDATE Models SET RelativePath = '../victim.stl', Folder = '..' WHERE RelativePath = 'Parts/gear.stl';");
    }
    const QString id = fixture.library.requireModel("../victim.stl").id;
    const HelperRun deleted = fixture.library.run("delete", {"--id", id});
    EXPECT_EQ(deleted.answer["failedCount"].toInt(), 1);
    // The refusal is reported for the single model in failedDeletes, with the reason in its text.
    EXPECT_TRUE(strings(deleted.answer["failedDeletes"]).join("").contains("cannot contain \"..\""))
        << deleted.standardOutput.toStdString();
    // The target folder is a valid one, so the failure can only come from the stored source path.
    const HelperRun moved = fixture.library.run("folder-move-models", {"--folder", "Elsewhere", "--id", id});
    EXPECT_EQ(moved.answer["failedCount"].toInt(), 1);
    EXPECT_EQ(readFile(victim), "keep me");
}

TEST(LibraryEditCommands, FolderCreateRenameMoveAndDelete)
{
    EditFixture fixture;
    TestLibrary& library = fixture.library;

    // The backslash becomes a slash and the trailing slashes are dropped, giving Shelf/Top. The
    // parent folder Shelf is created along with it.
    const HelperRun created = library.run("folder-create", {"--folder", "Shelf\\Top//"});
    ASSERT_EQ(created.exitCode, 0) << created.standardOutput.toStdString();
    EXPECT_EQ(created.answer["folder"].toString(), "Shelf/Top");
    EXPECT_TRUE(QFileInfo(library.path("Shelf/Top")).isDir());
    // Creating a folder twice is answered under message and not under error.
    EXPECT_EQ(library.run("folder-create", {"--folder", "Shelf/Top"}).answer["message"].toString(),
              "Folder already exists: Shelf/Top");

    const HelperRun moved = library.run(
        "folder-move-models", {"--folder", "Shelf/Top", "--id", library.requireModel("Toys/boat.stl").id, "--id", "gone"});
    ASSERT_EQ(moved.exitCode, 0) << moved.standardOutput.toStdString();
    EXPECT_EQ(moved.answer["movedCount"].toInt(), 1);
    EXPECT_EQ(moved.answer["missingRecordCount"].toInt(), 1);
    EXPECT_EQ(moved.answer["targetFolder"].toString(), "Shelf/Top");
    EXPECT_TRUE(QFile::exists(library.path("Shelf/Top/boat.stl")));

    // The target lies in a folder that does not exist yet, so a rename can also move a folder
    // below a new parent.
    const HelperRun renamed = library.run("folder-rename", {"--folder", "Toys", "--target-folder", "Fleet/Toys"});
    ASSERT_EQ(renamed.exitCode, 0) << renamed.standardOutput.toStdString();
    EXPECT_EQ(renamed.answer["targetFolder"].toString(), "Fleet/Toys");
    // Only the hull is left in Toys, as the boat was moved to Shelf/Top before. The order of these
    // steps matters for the counts.
    EXPECT_EQ(renamed.answer["updatedModelCount"].toInt(), 1);
    EXPECT_EQ(library.requireModel("Fleet/Toys/Boats/hull.stl").folder, "Fleet/Toys/Boats");
    EXPECT_TRUE(QFile::exists(library.path("Fleet/Toys/Boats/hull.stl")));
    EXPECT_FALSE(QFileInfo::exists(library.path("Toys")));

    // Shelf exists from the first step. A rename onto an existing folder is refused, and the two
    // are not merged.
    const HelperRun clash = library.run("folder-rename", {"--folder", "Parts", "--target-folder", "Shelf"});
    EXPECT_NE(clash.exitCode, 0);
    EXPECT_EQ(clash.answer["error"].toString(), "A folder named Shelf already exists.");
    const HelperRun intoItself = library.run("folder-rename", {"--folder", "Fleet", "--target-folder", "Fleet/Inner"});
    EXPECT_EQ(intoItself.answer["error"].toString(), "A folder cannot be moved into itself: Fleet to Fleet/Inner");

    // Written past the helper and never scanned, so the library has no row for it. The delete must
    // still take it along without counting it as a model.
    writeFile(library.path("Fleet/Toys/notes.txt"), "not indexed");
    const HelperRun deleted = library.run("folder-delete", {"--folder", "Fleet"});
    ASSERT_EQ(deleted.exitCode, 0) << deleted.standardOutput.toStdString();
    EXPECT_EQ(deleted.answer["deletedModelCount"].toInt(), 1);
    EXPECT_FALSE(QFileInfo::exists(library.path("Fleet")));
    // The whole folder, with what the library does not index, is in the trash.
    EXPECT_TRUE(deleted.answer["trashed"].toBool());
    EXPECT_FALSE(deleted.answer.contains("message"));
    expectInTrash("Fleet", library.path("Fleet"), {});
    EXPECT_EQ(readFile(testDataHome() + "/Trash/files/Fleet/Toys/notes.txt"), "not indexed");
    EXPECT_EQ(readFile(testDataHome() + "/Trash/files/Fleet/Toys/Boats/hull.stl"), stlText("hull"));
    EXPECT_EQ(library.models().keys(), (QStringList{"Parts/gear.stl", "Shelf/Top/boat.stl"}));
}

// Two folders whose names differ only in letter case are two folders on disk:
// a batch edit scoped to one and a delete of one reach only its own models.
TEST(LibraryEditCommands, FoldersApartOnlyInLetterCaseEachScopeAndDeleteTheirOwnModels)
{
    // The names differ in plain letters and in the accented one. A comparison that folds Unicode
    // case would take them for one folder, while one that folds only ASCII would not. The two
    // exist side by side only on a case-sensitive file system.
    const QString upper = QString::fromUtf8("MOD\u00c8LES");
    const QString lower = QString::fromUtf8("mod\u00e8les");
    // A fatal check in here ends only this lambda and not the test that calls it.
    const auto libraryWithBoth = [&](TestLibrary& library) {
        QDir(library.root()).removeRecursively(); // both cases share the test's library folder
        QDir().mkpath(library.root());
        writeFile(library.path(upper + "/a.stl"), stlText("a"));
        writeFile(library.path(lower + "/b.stl"), stlText("b"));
        writeFile(library.path(lower + "/Sub/c.stl"), stlText("c"));
        // The files were put in place directly, so a scan and not an import has to create their
        // rows.
        ASSERT_EQ(library.run("scan").exitCode, 0);
        ASSERT_EQ(library.models().size(), 3);
    };

    {
        SCOPED_TRACE("batch edit");
        TestLibrary library;
        libraryWithBoth(library);
        const HelperRun run = library.run(
            "batch-metadata", {"--folder-scope", lower, "--set-author", "Ada", "--move-folder", "Elsewhere"});
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
        // The two are b.stl and Sub/c.stl; a third would mean that the scope had reached the
        // folder in capitals.
        EXPECT_EQ(run.answer["requestedCount"].toInt(), 2) << run.standardOutput.toStdString();
        EXPECT_EQ(library.models().keys(), (QStringList{"Elsewhere/b.stl", "Elsewhere/c.stl", upper + "/a.stl"}));
        EXPECT_EQ(library.requireModel(upper + "/a.stl").author, "");
        EXPECT_TRUE(QFileInfo(library.path(upper + "/a.stl")).isFile());
    }
    {
        SCOPED_TRACE("folder delete");
        TestLibrary library;
        libraryWithBoth(library);
        const HelperRun run = library.run("folder-delete", {"--folder", upper});
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
        EXPECT_EQ(run.answer["deletedModelCount"].toInt(), 1) << run.standardOutput.toStdString();
        // Sub comes before b.stl because the keys sort by character code, capitals first.
        EXPECT_EQ(library.models().keys(), (QStringList{lower + "/Sub/c.stl", lower + "/b.stl"}));
        EXPECT_FALSE(QFileInfo::exists(library.path(upper)));
        EXPECT_TRUE(QFileInfo(library.path(lower + "/Sub/c.stl")).isFile());
    }
}

TEST(LibraryEditCommands, ARenameKilledBeforeItsRowsAreWrittenLosesNoMetadata)
{
    // Each way a model's file gets a new place, stopped between the rename
    // and the commit of its rows (or done by hand), then a scan.
    struct Case {
        const char* name;
        const char* command; // empty: done by hand
        // Ids are not known until the fixture has imported the files, so an option that reads
        // exactly "boat" is replaced by the boat's id in the loop below.
        QStringList options;
        QStringList newPaths; // of Toys/boat.stl and Toys/Boats/hull.stl
    };
    // A folder rename moves both models, while the two commands that name an id move the boat
    // alone and leave the hull where it was.
    const QList<Case> cases = {
        {"folder-rename", "folder-rename", {"--folder", "Toys", "--target-folder", "Fleet/Toys"},
         {"Fleet/Toys/boat.stl", "Fleet/Toys/Boats/hull.stl"}},
        {"move", "folder-move-models", {"--folder", "Shelf", "--id", "boat"}, {"Shelf/boat.stl", "Toys/Boats/hull.stl"}},
        {"metadata with a folder change", "metadata", {"--id", "boat", "--folder", "Shelf", "--summary", "new"},
         {"Shelf/boat.stl", "Toys/Boats/hull.stl"}},
        {"folder renamed by hand", "", {}, {"Fleet/boat.stl", "Fleet/Boats/hull.stl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round builds a new fixture at the same places, so rows and files of the previous
        // round have to go first.
        QDir(testTempFolder() + "/Library").removeRecursively();
        QDir(testTempFolder() + "/src").removeRecursively();
        EditFixture fixture;
        TestLibrary& library = fixture.library;
        const QString boat = fixture.id("Toys/boat.stl");
        const QString hull = fixture.id("Toys/Boats/hull.stl");
        for (const QString& id : {boat, hull}) {
            // Gives both models something to lose. If the scan took a moved file for a new one,
            // the fields would come back empty.
            ASSERT_EQ(library.run("metadata", {"--id", id, "--author", "Ada", "--tags", "sea", "--description", "<p>Floats</p>"})
                          .exitCode,
                      0);
            ASSERT_EQ(library.run("printed-status", {"--id", id, "--status", "1"}).exitCode, 0);
        }
        {
            brimwell::SqliteDatabase db = brimwell::SqliteDatabase::openReadWrite(library.path(".brimwell/brimwell.db"), false);
            // The image belongs to its model through ModelId alone, so it stays attached only if
            // the moved model keeps its id.
            brimwell::SqliteStatement image =
                db.prepare("INSERT INTO ModelImages (Id, ModelId, ImageBase64, SortOrder) VALUES ('picture', ?, 'aW1n', 0);");
            image.bind(1, boat).run();
        }

        if (QString(c.command).isEmpty()) {
            // Renames the folder on disk without the helper, so the rows still say Toys when the
            // scan starts.
            ASSERT_TRUE(QDir(library.root()).rename("Toys", "Fleet"));
        } else {
            QStringList options = c.options;
            // The anchors limit the replacement to an option that is exactly boat and keep it away
            // from longer values.
            options.replaceInStrings(QRegularExpression("^boat$"), boat);
            // The helper takes the fault point from its environment. It must be unset again before
            // the scan below, and before the check that may leave the test early, so that later
            // runs are not affected.
            qputenv("BRIMWELL_HELPER_FAULT_AT", "after-rename");
            const HelperRun killed = library.run(c.command, options);
            qunsetenv("BRIMWELL_HELPER_FAULT_AT");
            ASSERT_EQ(killed.exitCode, -1) << killed.standardOutput.toStdString(); // ended by the signal
            ASSERT_TRUE(QFile::exists(library.path(c.newPaths[0]))); // the file moved, its row did not
            // The old path is still in the database, which shows that the kill came before the
            // commit. The scan now has a row without its file and a file without its row to bring
            // together.
            ASSERT_TRUE(library.model("Toys/boat.stl").has_value());
        }
        const HelperRun scan = library.run("scan");
        ASSERT_EQ(scan.exitCode, 0) << scan.standardOutput.toStdString();

        // The map's keys come out sorted, so the expected paths are sorted in the same way
        // whichever case is running.
        QStringList expected{"Parts/gear.stl", c.newPaths[0], c.newPaths[1]};
        expected.sort();
        EXPECT_EQ(library.models().keys(), expected) << library.models().keys().join(", ").toStdString();
        for (const auto& [path, id] : {std::pair{c.newPaths[0], boat}, std::pair{c.newPaths[1], hull}}) {
            const StoredModel model = library.requireModel(path);
            // The same id at the new path shows that the old row was carried over and that no new
            // one took its place.
            EXPECT_EQ(model.id, id) << path.toStdString();
            EXPECT_EQ(model.author, "Ada") << path.toStdString();
            EXPECT_EQ(model.tags, "sea") << path.toStdString();
            EXPECT_EQ(model.description, "<p>Floats</p>") << path.toStdString();
            EXPECT_EQ(model.printedStatus, 1) << path.toStdString();
        }
        brimwell::SqliteDatabase db = brimwell::SqliteDatabase::openReadOnly(library.path(".brimwell/brimwell.db"));
        brimwell::SqliteStatement owner = db.prepare("SELECT ModelId FROM ModelImages WHERE Id = 'picture';");
        ASSERT_TRUE(owner.step());
        // The owner must still be the id that now belongs to the moved boat, or the image would be
        // orphaned.
        EXPECT_EQ(owner.columnText(0), boat);
    }
}

TEST(LibraryEditCommands, HostileFolderNamesAreRefusedAndChangeNothing)
{
    EditFixture fixture;
    TestLibrary& library = fixture.library;
    const QString outside = testTempFolder() + "/Outside";
    writeFile(outside + "/precious.txt", "keep");
    // The link gives a path that looks harmless, with no ".." and no leading slash, but leads out
    // of the library once it is followed.
    ASSERT_TRUE(QFile::link(outside, library.path("Parts/escape")));
    // These listings are taken after the link is made, so that it is part of the state that must
    // stay the same.
    const QStringList outsideBefore = outsideTree();
    const QStringList libraryBefore = treeBelow(library.root());
    const auto modelsBefore = library.models().keys();
    const QString boat = library.requireModel("Toys/boat.stl").id;

    struct Case {
        QString command;
        QStringList options;
        QString error;
    };
    // The refusals cover parent steps, absolute paths, an empty name, the reserved folder and
    // symbolic links. The message quotes the path as it was typed, so a/../../b is not shortened
    // first, and its opening words (Folder, Target folder or Folder scope) tell which option was
    // wrong.
    const QList<Case> cases = {
        {"folder-create", {"--folder", ".."}, "Folder cannot contain \"..\" (it would leave its folder): \"..\""},
        {"folder-create", {"--folder", "/tmp"}, "Folder must be inside the library, not an absolute path: \"/tmp\""},
        {"folder-create", {"--folder", "a/../../b"}, "Folder cannot contain \"..\" (it would leave its folder): \"a/../../b\""},
        {"folder-create", {"--folder", ""}, "Folder is empty; the library folder itself cannot be used here."},
        {"folder-create", {"--folder", "Parts/escape/new"}, "Path leads outside the library through a symbolic link: \"Parts/escape/new\""},
        {"folder-delete", {"--folder", ".."}, "Folder cannot contain \"..\" (it would leave its folder): \"..\""},
        {"folder-delete", {"--folder", "/tmp"}, "Folder must be inside the library, not an absolute path: \"/tmp\""},
        {"folder-delete", {"--folder", ".brimwell"}, "Folder cannot use the library's reserved folder .brimwell: \".brimwell\""},
        {"folder-delete", {"--folder", "Parts/escape"}, "Path leads outside the library through a symbolic link: \"Parts/escape\""},
        {"folder-rename", {"--folder", "Toys", "--target-folder", "../Toys"},
         "Target folder cannot contain \"..\" (it would leave its folder): \"../Toys\""},
        {"folder-rename", {"--folder", "/tmp", "--target-folder", "Tmp"},
         "Folder must be inside the library, not an absolute path: \"/tmp\""},
        {"folder-rename", {"--folder", "Toys", "--target-folder", "Parts/escape/Toys"},
         "Path leads outside the library through a symbolic link: \"Parts/escape/Toys\""},
        {"folder-move-models", {"--folder", "../up", "--id", boat},
         "Target folder cannot contain \"..\" (it would leave its folder): \"../up\""},
        {"folder-move-models", {"--folder", "/tmp", "--id", boat},
         "Target folder must be inside the library, not an absolute path: \"/tmp\""},
        {"metadata", {"--id", boat, "--folder", "/tmp"}, "Folder must be inside the library, not an absolute path: \"/tmp\""},
        {"batch-metadata", {"--folder-scope", "..", "--set-author", "x"},
         "Folder scope cannot contain \"..\" (it would leave its folder): \"..\""},
        {"batch-metadata", {"--id", boat, "--move-folder", "/tmp"},
         "Target folder must be inside the library, not an absolute path: \"/tmp\""},
    };
    for (const Case& c : cases) {
        const HelperRun run = library.run(c.command, c.options);
        EXPECT_NE(run.exitCode, 0) << c.command.toStdString() << " " << c.options.join(" ").toStdString();
        EXPECT_EQ(run.answer["error"].toString(), c.error) << c.command.toStdString() << " " << c.options.join(" ").toStdString();
    }
    // Compared once after all cases, so a difference here does not tell which command caused it.
    // The listings catch added, removed or renamed items, and the file's contents are checked
    // separately.
    EXPECT_EQ(outsideTree(), outsideBefore);
    EXPECT_EQ(treeBelow(library.root()), libraryBefore);
    EXPECT_EQ(library.models().keys(), modelsBefore);
    EXPECT_EQ(readFile(outside + "/precious.txt"), "keep");

    // Deleting a folder that holds such a link removes the link, never what it points at.
    const HelperRun deleted = library.run("folder-delete", {"--folder", "Parts"});
    ASSERT_EQ(deleted.exitCode, 0) << deleted.standardOutput.toStdString();
    EXPECT_FALSE(QFileInfo::exists(library.path("Parts")));
    EXPECT_EQ(outsideTree(), outsideBefore);
    EXPECT_EQ(readFile(outside + "/precious.txt"), "keep");
}
