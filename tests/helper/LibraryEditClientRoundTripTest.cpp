// The application's Core helper client drives the import and edit commands of
// the real helper, and the application's reader then reads the library: the
// two sides agree on command lines, answers and database rows.

#include "support/ArchiveFixture.h"

#include "services/corehelper/CoreHelperClient.h"
#include "services/library/LocalLibraryReader.h"
#include "support/TestEnvironment.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;

namespace {

template <typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// The exception is caught inside a coroutine: waiting on a task that throws
// would not return.
template <typename T>
QCoro::Task<QString> editFailureOf(QCoro::Task<T> task)
{
    try {
        // The awaited value is dropped, since only the exception matters here. An exception of
        // another type is not turned into text by this handler.
        co_await std::move(task);
    } catch (const CoreHelperClientError& error) {
        co_return error.description();
    }
    // A call that unexpectedly succeeds yields this marker, so a comparison with the expected
    // refusal fails with a readable text instead of an empty one.
    co_return QStringLiteral("(no failure)");
}

// Use this for calls that must be refused and await for calls that must succeed. Wrapping the task
// in editFailureOf means the wait sees a coroutine that ends normally with the error's
// description.
template <typename T>
QString failureText(QCoro::Task<T> task)
{
    return QCoro::waitFor(editFailureOf(std::move(task)));
}

// Each call opens a new reader, so the result shows the library as it is after the latest command.
// A map taken earlier goes stale, which is why the tests take a new one after edits. QMap keeps
// its keys sorted, so keys() can be compared with a fixed list; two models with one path would
// collapse into one entry.
QMap<QString, ModelItem> snapshotModels(const QString& root)
{
    LocalLibraryReader reader;
    reader.libraryRootURL = QUrl::fromLocalFile(root);
    QMap<QString, ModelItem> models;
    for (const ModelItem& model : reader.readSnapshot().models) {
        models.insert(model.relativePath, model);
    }
    return models;
}

// Folders of other kinds are left out. The paths keep the reader's order and are not sorted here,
// so a comparison with a list checks that order too.
QStringList folderPaths(const QString& root)
{
    LocalLibraryReader reader;
    reader.libraryRootURL = QUrl::fromLocalFile(root);
    QStringList paths;
    for (const LibraryFolder& folder : reader.readSnapshot().folders) {
        if (folder.kind == LibraryFolder::Kind::folder || folder.kind == LibraryFolder::Kind::unsorted) {
            paths.append(folder.path);
        }
    }
    return paths;
}

} // namespace

TEST(LibraryEditClientRoundTrip, ImportsWithArchiveChoicesAndReadsThemBack)
{
    const QString root = testTempFolder() + "/Library";
    QDir().mkpath(root);
    const QString source = testTempFolder() + "/Downloads";
    writeFile(source + "/benchy.stl", stlText("benchy"));
    writeFile(source + "/Boats/hull.stl", stlText("hull"));
    const QString kit = source + "/Robot Kit.zip";
    // The archive is called Robot Kit while its inner top folder is called Robot, so the resulting
    // paths show which of the two names was used. The read.me entry is no model and must not
    // appear in the result.
    writeFixtureArchive(kit, FixtureFormat::zip,
                        {{"Robot/arm.stl", stlText("arm")}, {"Robot/Legs/leg.stl", stlText("leg")}, {"Robot/read.me", "x"}});
    const QString pack = source + "/Pack.tar.gz";
    writeFixtureArchive(pack, FixtureFormat::tarGz, {{"Pack/gear.stl", stlText("gear")}});

    const CoreHelperClient client;
    ManualArchiveImportOptions preserving;
    preserving.mode = ManualArchiveImportMode::extractModelsPreservingFolders;
    preserving.folderHandling = ManualArchiveFolderHandling::archiveNamedFolder;
    // With the first folder ignored and the archive's name used instead, Robot/Legs/leg.stl ends
    // up as Toys/Robot Kit/Legs/leg.stl.
    preserving.ignoreFirstFolderWhenPreservingFolders = true;
    ManualArchiveImportOptions keep;
    keep.mode = ManualArchiveImportMode::keepArchiveAndIndexModels;
    // Choices are keyed by the same path strings that appear in the source list. The loose file
    // and the folder have no entry.
    const CoreHelperImportResult result = await(client.importFiles(
        root, QStringLiteral("Toys"), {source + "/benchy.stl", source + "/Boats", kit, pack}, {{kit, preserving}, {pack, keep}}));
    EXPECT_TRUE(result.ok) << result.statusText().toStdString();
    EXPECT_EQ(result.statusText(), "Import complete");
    EXPECT_EQ(result.failedCount, 0);
    // Six counts benchy, hull, arm, leg, the kept Pack.tar.gz itself and the gear inside it; the
    // extracted Robot Kit.zip does not count.
    EXPECT_EQ(result.importedCount, 6);

    const QMap<QString, ModelItem> models = snapshotModels(root);
    // Keys sort by character code, so capitals come before small letters: Legs precedes arm.stl,
    // and benchy.stl comes last. An entry of a kept archive is named by the archive's path, two
    // colons and its path inside.
    EXPECT_EQ(models.keys(), (QStringList{"Toys/Boats/hull.stl", "Toys/Pack.tar.gz", "Toys/Pack.tar.gz::Pack/gear.stl",
                                          "Toys/Robot Kit/Legs/leg.stl", "Toys/Robot Kit/arm.stl", "Toys/benchy.stl"}));
    const ModelItem gear = models.value("Toys/Pack.tar.gz::Pack/gear.stl");
    EXPECT_EQ(gear.archiveRelativePath, "Toys/Pack.tar.gz");
    EXPECT_EQ(gear.archiveEntryPath, "Pack/gear.stl");
    EXPECT_EQ(gear.storageKind, "ArchiveEntry");
    EXPECT_EQ(gear.fileType, "STL");
    EXPECT_EQ(gear.folder, "Toys");
    EXPECT_EQ(models.value("Toys/benchy.stl").fileURL, QUrl::fromLocalFile(root + "/Toys/benchy.stl"));
    // The import gave no author; the application's reader shows this text in its place.
    EXPECT_EQ(models.value("Toys/benchy.stl").author, "Unknown author");
    EXPECT_EQ(models.value("Toys/Pack.tar.gz").archiveReviewStatus, "Reviewed");
    EXPECT_TRUE(models.value("Toys/Pack.tar.gz").isPackage);
    EXPECT_EQ(folderPaths(root), (QStringList{"Toys", "Toys/Boats", "Toys/Robot Kit", "Toys/Robot Kit/Legs"}));
}

TEST(LibraryEditClientRoundTrip, UploadReviewMetadataAndFolderActions)
{
    const QString root = testTempFolder() + "/Library";
    QDir().mkpath(root);
    const QString upload = testTempFolder() + "/BrimwellConnectorUploads/UPLOAD";
    writeFixtureArchive(upload + "/kit.zip", FixtureFormat::zip, {{"a.stl", stlText("a")}, {"b.stl", stlText("b")}});
    const CoreHelperClient client;

    // A browser upload: no archive choice, so the archive waits for review.
    const CoreHelperImportResult imported =
        await(client.importFiles(root, QStringLiteral("Imports to Review"), {upload + "/kit.zip"}, {}));
    // This has to be a fatal check because the next line dereferences the optional. There,
    // value(0) gives an empty string for an empty list instead of reading out of bounds.
    ASSERT_TRUE(imported.importedRelativePaths.has_value());
    ASSERT_EQ(imported.importedRelativePaths->value(0), "Imports to Review/kit.zip");
    const ModelItem pending = snapshotModels(root).value("Imports to Review/kit.zip");
    EXPECT_EQ(pending.archiveReviewStatus, "NeedsReview");

    CoreHelperImportedMetadataUpdate page;
    page.relativePath = "Imports to Review/kit.zip";
    page.title = "Robot Kit";
    page.author = "Ada";
    page.sourceUrl = "https://www.example.com/kit";
    page.tags = "robot, kit";
    // This update finds its model by path, as no id is passed; the returned id must be that of the
    // archive already waiting for review.
    const CoreHelperMetadataUpdateResult pageResult = await(client.updateImportedMetadata(root, page));
    EXPECT_EQ(pageResult.id, pending.id);
    EXPECT_EQ(pageResult.statusText(), "Metadata updated");
    EXPECT_EQ(snapshotModels(root).value("Imports to Review/kit.zip").source, "example.com");

    // Flat extraction into a folder named after the archive puts both entries directly in kit,
    // beside kit.zip.
    ManualArchiveImportOptions flat;
    flat.mode = ManualArchiveImportMode::extractModelsFlat;
    flat.folderHandling = ManualArchiveFolderHandling::archiveNamedFolder;
    const CoreHelperArchiveReviewResult reviewed = await(client.reviewArchive(root, pending.id, flat));
    EXPECT_EQ(reviewed.statusText(), "Archive reviewed");
    EXPECT_EQ(reviewed.mode, "ExtractModelsFlat");
    EXPECT_EQ(reviewed.importedRelativePaths,
              (QStringList{"Imports to Review/kit/a.stl", "Imports to Review/kit/b.stl"}));
    QMap<QString, ModelItem> models = snapshotModels(root);
    // The extracted models take over the metadata given to the archive before its review, so the
    // page update has to come before reviewArchive. The text "robot, kit" reads back as two tags.
    EXPECT_EQ(models.value("Imports to Review/kit/a.stl").author, "Ada");
    EXPECT_EQ(models.value("Imports to Review/kit/a.stl").tags, (QStringList{"robot", "kit"}));
    EXPECT_EQ(models.value("Imports to Review/kit.zip").archiveReviewStatus, "Reviewed");

    // Single-model metadata, with a move.
    const QString aId = models.value("Imports to Review/kit/a.stl").id;
    CoreHelperMetadataUpdate edit;
    edit.id = aId;
    edit.title = "Arm";
    edit.folder = "Robots";
    edit.projectType = "resin";
    edit.description = "<p>An <b>arm</b></p>";
    const CoreHelperMetadataUpdateResult edited = await(client.updateMetadata(root, edit));
    EXPECT_EQ(edited.relativePath, "Robots/a.stl");
    models = snapshotModels(root);
    EXPECT_EQ(models.value("Robots/a.stl").title, "Arm");
    EXPECT_EQ(models.value("Robots/a.stl").projectType, "Resin");
    // The description was sent as HTML, and the application's reader hands it out as plain text.
    EXPECT_EQ(models.value("Robots/a.stl").description, "An arm");
    // The edit carries no author, and the Ada taken over from the archive is gone: a field left
    // blank in this update is cleared, not kept. The batch update below works with a flag for each
    // field instead.
    EXPECT_EQ(models.value("Robots/a.stl").author, "Unknown author");

    // Batch metadata over a folder, printed status and the up axis.
    BatchMetadataEditorValues batch;
    batch.folderScope = "Imports to Review";
    batch.setAuthor = true;
    batch.author = "Workshop";
    batch.setPreviewUpAxis = true;
    batch.previewUpAxis = "Y";
    const CoreHelperBatchMetadataResult batched = await(client.updateBatchMetadata(root, batch));
    EXPECT_EQ(batched.statusText(), "Metadata updated");
    // The scope includes subfolders, while a.stl is outside it since its move to Robots.
    EXPECT_EQ(batched.updatedCount, 2); // kit.zip and kit/b.stl
    EXPECT_EQ(await(client.setPrintedStatus(root, aId, ModelItem::PrintedStatus::printed)).statusText(),
              "Printed status updated");
    // The id fetched before the move to Robots still names the model. The value y-up is read back
    // below as Y.
    await(client.saveModelUpAxis(root, aId, QStringLiteral("y-up")));
    models = snapshotModels(root);
    EXPECT_EQ(models.value("Imports to Review/kit/b.stl").author, "Workshop");
    EXPECT_EQ(models.value("Imports to Review/kit/b.stl").previewUpAxis, "Y");
    EXPECT_EQ(models.value("Robots/a.stl").printedStatus, ModelItem::PrintedStatus::printed);
    EXPECT_EQ(models.value("Robots/a.stl").previewUpAxis, "Y");

    // Folders and moves.
    EXPECT_EQ(await(client.createFolder(root, "Shelf/Top")).folder, "Shelf/Top");
    // An id without a record is counted as missing and does not make the whole call fail.
    const CoreHelperFolderMoveResult moved =
        await(client.moveModels(root, {models.value("Imports to Review/kit/b.stl").id, "unknown"}, "Shelf/Top"));
    EXPECT_EQ(moved.statusText(), "Models moved");
    EXPECT_EQ(moved.movedCount, 1);
    EXPECT_EQ(moved.missingRecordCount, 1);
    const CoreHelperFolderResult renamed = await(client.renameFolder(root, "Shelf", "Storage"));
    EXPECT_EQ(renamed.targetFolder, "Storage");
    // Renaming the parent takes the nested folder along, so Shelf/Top/b.stl is now
    // Storage/Top/b.stl.
    EXPECT_TRUE(snapshotModels(root).contains("Storage/Top/b.stl"));
    const CoreHelperDeleteResult deleted = await(client.deleteModels(root, {aId}));
    EXPECT_EQ(deleted.statusText(), "Delete complete");
    EXPECT_FALSE(QFile::exists(root + "/Robots/a.stl"));
    const CoreHelperFolderResult folderDeleted = await(client.deleteFolder(root, "Storage"));
    // The one deleted model is b.stl, which lay a level down in Storage/Top.
    EXPECT_EQ(folderDeleted.deletedModelCount, 1);
    EXPECT_EQ(snapshotModels(root).keys(), QStringList{"Imports to Review/kit.zip"});

    // Refusals reach the application as the helper's own text.
    EXPECT_EQ(failureText(client.createFolder(root, "../Elsewhere")),
              "Folder cannot contain \"..\" (it would leave its folder): \"../Elsewhere\"");
    EXPECT_EQ(failureText(client.deleteFolder(root, "/tmp")),
              "Folder must be inside the library, not an absolute path: \"/tmp\"");
}
