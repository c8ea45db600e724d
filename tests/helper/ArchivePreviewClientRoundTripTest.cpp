// The application's own Core helper client and its strict decoders against
// the real helper, for the archive, related-file, slicer-result and preview
// commands: the command lines it builds are understood, every answer decodes,
// and failures reach the caller as the helper's own words.

#include "HelperFixtures.h"
#include "LibraryTestFixture.h"

#include "services/corehelper/CoreHelperClient.h"
#include "services/corehelper/CoreHelperCommandLines.h"
#include "support/ArchiveFixture.h"
#include "support/TestEnvironment.h"

#include <QCoro/QCoroTask>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace brimwell;
using namespace brimwell::test;

namespace {

// Exceptions are caught inside a coroutine: a task that throws is never
// handed to waitFor itself.
template <typename T>
QCoro::Task<std::optional<T>> archiveValueOrFailure(QCoro::Task<T> task)
{
    try {
        // Awaiting the task rethrows here whatever it ended with. CoreHelperClientError is turned
        // into a test failure and an empty optional; an exception of another type is not caught
        // and passes on.
        co_return co_await std::move(task);
    } catch (const CoreHelperClientError& error) {
        ADD_FAILURE() << "the command failed: " << error.description().toStdString();
    }
    co_return std::nullopt;
}

// The mirror image of archiveValueOrFailure: here the error's description is the result, and an
// empty optional means that the task succeeded. The value of a successful task is dropped.
template <typename T>
QCoro::Task<std::optional<QString>> archiveFailureOf(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (const CoreHelperClientError& error) {
        co_return error.description();
    }
    co_return std::nullopt;
}

// Blocks until the task is done. A failed command is recorded as a non-fatal failure and a
// default-made T comes back, so the test goes on. That is why callers assert sizes and optionals
// before they index or dereference, and why T must be default constructible.
template <typename T>
T succeed(QCoro::Task<T> task)
{
    return QCoro::waitFor(archiveValueOrFailure(std::move(task))).value_or(T{});
}

// For commands that have to fail. If the command succeeds after all, a failure is recorded and the
// text is empty, so a caller's check for some wording fails as well.
template <typename T>
QString archiveFailureText(QCoro::Task<T> task)
{
    const std::optional<QString> text = QCoro::waitFor(archiveFailureOf(std::move(task)));
    EXPECT_TRUE(text.has_value()) << "the command succeeded";
    return text.value_or(QString());
}

// Builds the same values anew on every call, so a test may call it once for the command and again
// to work out the folder it expects.
CoreHelperSettings settings()
{
    CoreHelperSettings values;
    values.applicationSupportFolder = testDataHome() + "/Brimwell";
    values.previewRandomBodyColors = true;
    return values;
}

TEST(ArchivePreviewClientRoundTrip, ArchivesInspectedAndExtracted)
{
    const CoreHelperClient client;
    const QString archive = testTempFolder() + "/Kit.7z";
    const QByteArray cube = asciiStlTetrahedron("cube");
    // Three entries go in, two files and a directory. The listing below must have two, so the
    // directory is not reported as an entry.
    writeFixtureArchive(archive, FixtureFormat::sevenZip,
                        {{"Kit/Cube.stl", cube}, {"Kit/photo.jpg", "jpeg"}, {"Kit/", {}, {}, FixtureEntry::Kind::directory}});

    const QList<ArchiveEntryItem> entries = succeed(client.inspectArchive(archive, "model-7")).entries;
    // The checks below index the list, so a wrong count has to end the test here.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].entryPath, "Kit/Cube.stl");
    EXPECT_EQ(entries[0].modelId, "model-7");
    EXPECT_EQ(entries[0].fileType, "STL");
    EXPECT_EQ(entries[0].fileSizeBytes, cube.size());
    EXPECT_TRUE(entries[0].canPreview);
    EXPECT_TRUE(entries[0].canSendToSlicer);
    // The photo is listed like the model but must not be offered to a slicer.
    EXPECT_FALSE(entries[1].canSendToSlicer);
    EXPECT_NE(entries[0].id, entries[1].id);

    // The same entry is extracted twice, first without the flag and then with it. Both runs must
    // give the same bytes, and the second must cope with whatever the first has left behind.
    for (const bool defaultApp : {false, true}) {
        QStringList arguments{"archive", "extract", "--path", archive, "--model-id", "model-7", "--entry", entries[0].entryPath};
        if (defaultApp) {
            arguments << "--default-app";
        }
        const auto extracted = succeed(client.runCommand<CoreHelperArchiveExtractResult>(arguments));
        EXPECT_TRUE(extracted.ok);
        ASSERT_TRUE(extracted.extractedPath.has_value());
        EXPECT_EQ(readFile(*extracted.extractedPath), cube);
        ASSERT_TRUE(extracted.entry.has_value());
        EXPECT_EQ(extracted.entry->entryPath, "Kit/Cube.stl");
        // The entry's path inside the archive is Kit/Cube.stl, but the extracted file keeps its
        // plain name, which is what another application would show.
        EXPECT_EQ(QFileInfo(*extracted.extractedPath).fileName(), "Cube.stl");
    }

    const QString missing = archiveFailureText(client.runCommand<CoreHelperArchiveExtractResult>(
        {"archive", "extract", "--path", archive, "--model-id", "model-7", "--entry", "Kit/../../x.stl"}));
    // The requested entry climbs out of the archive's folder and is not among those written above.
    // The command must fail, and its message must still show the path with its dots.
    EXPECT_TRUE(missing.contains("..")) << missing.toStdString();
    // The file begins with the two letters of a zip signature, but no archive follows. An empty
    // text would mean the command succeeded or failed without a reason.
    writeFile(testTempFolder() + "/broken.zip", "PK broken");
    EXPECT_FALSE(archiveFailureText(client.inspectArchive(testTempFolder() + "/broken.zip", "m")).isEmpty());
}

TEST(ArchivePreviewClientRoundTrip, RelatedFilesListedAndMaterialized)
{
    const CoreHelperClient client;
    TestLibrary library;
    writeFile(library.path("Boat/Benchy.stl"), asciiStlTetrahedron("benchy"));
    // The picture shares the model's base name and has its extension in capitals. The listing must
    // keep that spelling in the display name and still recognise an image.
    writeFile(library.path("Boat/Benchy.PNG"), pngPicture(2, 2, qRgb(1, 2, 3)));
    // The model's id is looked up next, so the scan has to record the file first.
    ASSERT_EQ(library.run("scan").exitCode, 0);
    const QString id = library.requireModel("Boat/Benchy.stl").id;

    const QList<RelatedFileItem> files = succeed(client.relatedFiles(library.root(), id, std::nullopt));
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].displayName, "Benchy.PNG");
    EXPECT_EQ(files[0].kind, "image");
    EXPECT_EQ(files[0].modelId, id);
    EXPECT_FALSE(files[0].isArchiveEntry);

    // The related id from the listing goes back in a separate command, so it must still lead to
    // the same file there.
    const auto materialized = succeed(client.runCommand<CoreHelperRelatedFileMaterializeResult>(
        {"library", "related-file-materialize", "--library-root", library.root(), "--id", id, "--related-id", files[0].id,
         "--default-app"}));
    EXPECT_TRUE(materialized.ok);
    ASSERT_TRUE(materialized.materializedPath.has_value());
    EXPECT_EQ(readFile(*materialized.materializedPath), pngPicture(2, 2, qRgb(1, 2, 3)));

    // An unknown model id must be reported as an error, not answered with an empty list.
    EXPECT_TRUE(archiveFailureText(client.relatedFiles(library.root(), "unknown", std::nullopt)).contains("no model"));
}

TEST(ArchivePreviewClientRoundTrip, SlicerResultSaved)
{
    const CoreHelperClient client;
    TestLibrary library;
    writeFile(library.path("Cube.stl"), asciiStlTetrahedron("cube"));
    ASSERT_EQ(library.run("scan").exitCode, 0);
    const QString id = library.requireModel("Cube.stl").id;
    const QString output = testTempFolder() + "/Cube.gcode";
    // Each comment line in this G-code feeds a check below: 600 seconds, 10 layers, a height of 2
    // mm, and one filament length given in metres. 1.5 m has to come back as 1500 mm.
    writeFile(output, ";FLAVOR:Marlin\n;TIME:600\n;Filament used: 1.5m\n;LAYER_COUNT:10\n;MAXZ:2\n;Generated with Cura_SteamEngine 5.4.0\n");
    const auto result = succeed(client.runCommand<CoreHelperSlicerResult>(
        {"library", "slicer-result", "--library-root", library.root(), "--model-id", id, "--source-model-path",
         library.path("Cube.stl"), "--output-path", output, "--slicer-name", "Cura"}));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.statusText(), "Slicer result saved");
    EXPECT_EQ(result.estimatedPrintTimeSeconds, 600);
    EXPECT_EQ(result.filamentUsedMm, 1500.0);
    EXPECT_EQ(result.layerCount, 10);
    EXPECT_EQ(result.maxZHeightMm, 2.0);
    EXPECT_EQ(result.filamentCount, 1);
    // The file names no objects, so the answer must decode to an empty list.
    EXPECT_EQ(result.objectNames, QStringList());
    EXPECT_EQ(result.slicerName, "Cura");
}

TEST(ArchivePreviewClientRoundTrip, PreviewScenesDecode)
{
    const CoreHelperClient client;
    const QString model = testTempFolder() + "/cube.obj";
    writeFile(model, objCube(10));
    // The last argument is in lower case with spaces around it, and the command must still accept
    // it.
    const CoreHelperPreviewSceneResult scene = succeed(client.previewScene(model, testTempFolder(), settings(), QStringLiteral(" y ")));
    EXPECT_TRUE(scene.ok);
    ASSERT_TRUE(scene.scenePath.has_value());
    // The scene must be written below the cache folder that these settings give, which shows that
    // the client passed them on.
    EXPECT_TRUE(scene.scenePath->startsWith(settings().previewSceneCacheFolder() + "/"));
    EXPECT_EQ(scene.sourceFormat, "OBJ");
    EXPECT_EQ(scene.meshCount, 1);
    EXPECT_EQ(scene.instanceCount, 1);
    // A cube has six square faces of two triangles each, which makes 12.
    EXPECT_EQ(scene.triangleCount, 12);
    ASSERT_TRUE(scene.dimensions.has_value());
    EXPECT_NEAR(scene.dimensions->x, 10, 1e-4);
    ASSERT_TRUE(scene.plates.has_value());
    EXPECT_EQ(scene.plates->size(), 1);

    const QString gcode = testTempFolder() + "/part.gco";
    // The first line sets the height, the second moves without extruding, and the third extrudes
    // from X0 to X5. This single printed line makes the layer at Z 0.3, and its plate is named
    // after it.
    writeFile(gcode, "G1 Z0.3\nG1 X0 Y0\nG1 X5 Y0 E1\n");
    const CoreHelperPreviewSceneResult layers = succeed(client.previewScene(gcode, std::nullopt, settings(), std::nullopt));
    ASSERT_TRUE(layers.plates.has_value());
    EXPECT_EQ(layers.plates->front().name, "Layer 1 - Z 0.3 mm");

    const QString page = succeed(client.previewHtml(model, testTempFolder(), "Cube <1>", settings()));
    EXPECT_TRUE(page.endsWith(".html"));
    // The title holds angle brackets, which must be escaped in the page; otherwise a browser would
    // read <1> as markup and not as text.
    EXPECT_TRUE(readFile(page).contains("<title>Cube &lt;1&gt;</title>"));

    const QString text = testTempFolder() + "/notes.txt";
    writeFile(text, "text");
    // Both preview commands must refuse a file type they do not know and name it by its extension
    // in capitals.
    EXPECT_TRUE(archiveFailureText(client.previewScene(text, std::nullopt, settings(), std::nullopt)).contains("TXT"));
    EXPECT_TRUE(archiveFailureText(client.previewHtml(text, std::nullopt, "notes", settings())).contains("TXT"));
}

} // namespace
