// The files a model names (a glTF's buffers and images, an OBJ's material
// libraries and their textures) travel with it through folder imports,
// archive extraction and archive entry extraction, confined to the model's
// folder; the real helper does the work.

#include "HelperFixtures.h"
#include "HelperProcess.h"
#include "LibraryTestFixture.h"
#include "SceneFormatFixtures.h"

#include "modelpreview/ModelNamedFiles.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace brimwell::test;

namespace {

const QByteArray kObj = "mtllib car.mtl\nusemtl paint\nv 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nf 1 2 3\nf 1 2 4\nf 1 3 4\nf 2 3 4\n";
const QByteArray kMtl = "newmtl paint\nKd 0.8 0.1 0.1\nmap_Kd -bm 1 textures/paint.png\nmap_Bump ../../outside.png\n";

// A model folder: a glTF with its buffer and texture in folders of its own,
// an OBJ with its material library and texture, a picture nothing names, and
// a glTF whose references try to leave its folder.
void writeModelFolder(const QString& folder, const QString& outside)
{
    const GltfFiles robot = gltfBox(10, 20, 30, "buffers/robot-body.bin", "textures/skin.png");
    writeFile(folder + "/robot.gltf", robot.json);
    writeFile(folder + "/buffers/robot-body.bin", robot.buffer);
    writeFile(folder + "/textures/skin.png", pngPicture(4, 4, qRgb(200, 10, 10)));
    writeFile(folder + "/car.obj", kObj);
    writeFile(folder + "/car.mtl", kMtl);
    writeFile(folder + "/textures/paint.png", pngPicture(4, 4, qRgb(10, 200, 10)));
    writeFile(folder + "/notes.bin", "not named by anything");
    writeFile(outside + "/secret.bin", robot.buffer);
    writeFile(folder + "/escape.gltf",
              gltfBox(10, 20, 30, "../secret.bin").json.replace(R"("uri":"../secret.bin")", R"("uri":"../secret.bin"},{"byteLength":4,"uri":"/etc/hostname"},{"byteLength":4,"uri":"file:///etc/hostname"},{"byteLength":4,"uri":"data:application/octet-stream;base64,AAAAAA==")"));
}

HelperRun namedFilesPreviewScene(const QString& path)
{
    return runHelper({"preview", "scene", "--path", path, "--cache-root", testTempFolder() + "/scene-cache", "--up-axis", "Z"});
}

} // namespace

TEST(NamedFilesImport, AFolderImportBringsWhatItsModelsNameAndCountsThemAsCompanions)
{
    const TestLibrary library;
    const QString source = testTempFolder() + "/Downloads/Robots";
    writeModelFolder(source, testTempFolder() + "/Downloads");

    const HelperRun run = library.run("import", {"--path", source});
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    EXPECT_EQ(run.answer.value("importedCount").toInt(), 3) << run.standardOutput.toStdString();
    // robot-body.bin, skin.png, car.mtl and paint.png travel with their models.
    EXPECT_EQ(run.answer.value("copiedCompanionFileCount").toInt(), 4) << run.standardOutput.toStdString();
    EXPECT_EQ(run.answer.value("skippedUnsupportedCount").toInt(), 1) << "only notes.bin, which nothing names";
    for (const char* copied : {"Robots/buffers/robot-body.bin", "Robots/textures/skin.png", "Robots/car.mtl",
                               "Robots/textures/paint.png"}) {
        EXPECT_TRUE(QFileInfo(library.path(copied)).isFile()) << copied;
    }
    const QStringList tree = treeBelow(library.root());
    EXPECT_TRUE(tree.filter("secret").isEmpty()) << tree.join(", ").toStdString();
    EXPECT_TRUE(tree.filter("hostname").isEmpty()) << tree.join(", ").toStdString();

    // A buffer named outside the model's folder is not read, though it is there.
    writeFile(testTempFolder() + "/Downloads/Other/climbs-out.gltf", gltfBox(10, 20, 30, "../secret.bin").json);
    const HelperRun climbing = namedFilesPreviewScene(testTempFolder() + "/Downloads/Other/climbs-out.gltf");
    EXPECT_NE(climbing.exitCode, 0) << "../secret.bin is there, but outside the model's folder";

    // The imported glTF is a model the preview shows, not a text.
    const HelperRun preview = namedFilesPreviewScene(library.path("Robots/robot.gltf"));
    ASSERT_EQ(preview.exitCode, 0) << preview.standardOutput.toStdString();
    EXPECT_EQ(preview.answer.value("sourceFormat").toString(), "GLTF");
    EXPECT_EQ(preview.answer.value("triangleCount").toInteger(), 12);
    // The one that names a buffer outside its folder is refused, not read from there.
    EXPECT_NE(namedFilesPreviewScene(library.path("Robots/escape.gltf")).exitCode, 0);
    EXPECT_NE(namedFilesPreviewScene(source + "/escape.gltf").exitCode, 0);

    // A glTF imported on its own (into an empty library, where it is no duplicate) brings its buffer too.
    QDir(library.root()).removeRecursively();
    QDir().mkpath(library.root());
    const HelperRun single = library.run("import", {"--path", source + "/robot.gltf", "--destination-folder", "Single"});
    ASSERT_EQ(single.exitCode, 0) << single.standardOutput.toStdString();
    EXPECT_TRUE(QFileInfo(library.path("Single/buffers/robot-body.bin")).isFile());
}

TEST(NamedFilesImport, ArchiveExtractionBringsWhatItsModelsNameWhereverTheyLie)
{
    const GltfFiles robot = gltfBox(10, 20, 30, "robot.bin");
    // The buffer and texture come before their model in the archive, the
    // texture a material library names even before the library.
    const QByteArray zip = zipArchive({{"Kit/textures/paint.png", pngPicture(4, 4, qRgb(10, 200, 10))},
                                       {"Kit/robot.bin", robot.buffer},
                                       {"Kit/robot.gltf", robot.json},
                                       {"Kit/car.obj", kObj},
                                       {"Kit/car.mtl", kMtl},
                                       {"Kit/unused.bin", "not named"},
                                       {"outside.png", "outside the model's folder"}});
    struct Case {
        const char* mode;
        const char* folder; // where the models land
    };
    for (const Case& c : {Case{"ExtractModelsFlat", "Dest"}, Case{"ExtractModelsPreservingFolders", "Dest/Kit"}}) {
        SCOPED_TRACE(c.mode);
        const TestLibrary library;
        const QString archive = testTempFolder() + "/kit.zip";
        writeFile(archive, zip);
        const HelperRun run = library.run("import", {"--destination-folder", "Dest", "--path", archive, "--archive-mode",
                                                     archive + "=" + c.mode, "--archive-folder-handling", archive + "=CurrentFolder"});
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
        EXPECT_EQ(run.answer.value("importedCount").toInt(), 2) << run.standardOutput.toStdString();
        EXPECT_EQ(run.answer.value("copiedCompanionFileCount").toInt(), 3) << run.standardOutput.toStdString();
        const QString folder = QString::fromLatin1(c.folder);
        for (const QString& copied : {folder + "/robot.bin", folder + "/car.mtl", folder + "/textures/paint.png"}) {
            EXPECT_TRUE(QFileInfo(library.path(copied)).isFile()) << copied.toStdString();
        }
        const QStringList tree = treeBelow(library.root());
        EXPECT_TRUE(tree.filter("unused").isEmpty()) << tree.join(", ").toStdString();
        EXPECT_TRUE(tree.filter("outside").isEmpty()) << tree.join(", ").toStdString();
        const HelperRun preview = namedFilesPreviewScene(library.path(folder + "/robot.gltf"));
        ASSERT_EQ(preview.exitCode, 0) << preview.standardOutput.toStdString();
        EXPECT_EQ(preview.answer.value("triangleCount").toInteger(), 12);
        QDir(library.root()).removeRecursively(); // the next mode starts from an empty library
    }

    // One entry taken out of the archive (to preview it) comes with its buffer.
    const QString archive = testTempFolder() + "/kit.zip";
    writeFile(archive, zip);
    const HelperRun extract = runHelper({"archive", "extract", "--path", archive, "--model-id", "m", "--entry", "Kit/robot.gltf"});
    ASSERT_EQ(extract.exitCode, 0) << extract.standardOutput.toStdString();
    const QString extracted = extract.answer.value("extractedPath").toString();
    EXPECT_TRUE(QFileInfo(QFileInfo(extracted).absolutePath() + "/robot.bin").isFile());
    const HelperRun preview = namedFilesPreviewScene(extracted);
    ASSERT_EQ(preview.exitCode, 0) << preview.standardOutput.toStdString();
    EXPECT_EQ(preview.answer.value("triangleCount").toInteger(), 12);
}

TEST(NamedFilesImport, OnlyPlainPathsInsideTheModelsFolderNameFiles)
{
    using brimwell::helper::confinedReference;
    const std::pair<const char*, const char*> cases[] = {
        {"robot.bin", "robot.bin"},
        {"./buffers/robot%20body.bin", "buffers/robot body.bin"},
        {"a\\b.png", "a/b.png"},
        {"../secret.bin", nullptr},
        {"a/../../secret.bin", nullptr},
        {"a/%2E%2E/%2E%2E/secret.bin", nullptr},
        {"/etc/hostname", nullptr},
        {"file:///etc/hostname", nullptr},
        {"C:/Users/x.bin", nullptr},
        {"data:application/octet-stream;base64,AAAA", nullptr},
        {"", nullptr},
        {".", nullptr},
    };
    for (const auto& [reference, expected] : cases) {
        const auto got = confinedReference(QString::fromUtf8(reference), true);
        if (expected) {
            EXPECT_EQ(got.value_or("<none>").toStdString(), expected) << reference;
        } else {
            EXPECT_FALSE(got.has_value()) << reference << " gave " << got->toStdString();
        }
    }
    EXPECT_EQ(brimwell::helper::materialTextureFiles("map_Kd -o 1 2 3 -clamp on my texture.png\nbump -bm 0.3 n.png\n"
                                                     "map_Ka /abs.png\nKd 1 1 1\n# map_Kd hidden.png\n"),
              (QStringList{"my texture.png", "n.png"}));
    EXPECT_EQ(brimwell::helper::objMaterialLibraries("mtllib a.mtl b.mtl\nmtllib ../c.mtl\nv 0 0 0\n"),
              (QStringList{"a.mtl", "b.mtl"}));
}
