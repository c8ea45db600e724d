// The files a model names (a glTF's buffers and images, an OBJ's material
// libraries and their textures) travel with it through folder imports,
// archive extraction, archive entry extraction and moves between library
// folders, confined to the model's folder; the real helper does the work.

#include "HelperFixtures.h"
#include "HelperProcess.h"
#include "LibraryTestFixture.h"
#include "SceneFormatFixtures.h"

#include "modelpreview/ModelNamedFiles.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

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

TEST(NamedFilesImport, AMovedModelTakesWhatItNamesCopiesWhatAnotherSharesAndNamesWhatStayed)
{
    const TestLibrary library;
    const GltfFiles robot = gltfBox(10, 20, 30, "buffers/robot-body.bin", "textures/skin.png");
    writeFile(library.path("Robots/robot.gltf"), robot.json);
    writeFile(library.path("Robots/buffers/robot-body.bin"), robot.buffer);
    writeFile(library.path("Robots/textures/skin.png"), pngPicture(4, 4, qRgb(200, 10, 10)));
    // Another model beside it uses the same buffer and stays.
    writeFile(library.path("Robots/twin.gltf"), gltfBox(10, 20, 30, "buffers/robot-body.bin").json);
    writeFile(library.path("Robots/car.obj"), kObj);
    writeFile(library.path("Robots/car.mtl"), kMtl);
    writeFile(library.path("Robots/textures/paint.png"), pngPicture(4, 4, qRgb(10, 200, 10)));
    writeFile(library.path("outside.png"), "named from ../../ by car.mtl: not the model's");
    // The target already holds a different picture under the car's texture name.
    writeFile(library.path("Shelf/textures/paint.png"), pngPicture(4, 4, qRgb(0, 0, 255)));
    const HelperRun scan = library.run("scan");
    ASSERT_EQ(scan.exitCode, 0) << scan.standardOutput.toStdString();

    const HelperRun moved = library.run("folder-move-models", {"--folder", "Shelf", "--id",
                                                               library.requireModel("Robots/robot.gltf").id, "--id",
                                                               library.requireModel("Robots/car.obj").id});
    ASSERT_EQ(moved.exitCode, 0) << moved.standardOutput.toStdString();
    EXPECT_EQ(moved.answer["movedCount"].toInt(), 2);
    EXPECT_EQ(moved.answer["failedCount"].toInt(), 0);
    EXPECT_EQ(moved.answer["message"].toString(),
              "Models moved; files left behind: Robots/textures/paint.png (a different file of that name is already "
              "in Shelf/textures)");

    for (const char* there : {"Shelf/robot.gltf", "Shelf/buffers/robot-body.bin", "Shelf/textures/skin.png",
                              "Shelf/car.obj", "Shelf/car.mtl"}) {
        EXPECT_TRUE(QFileInfo(library.path(there)).isFile()) << there;
    }
    for (const char* gone : {"Robots/textures/skin.png", "Robots/car.mtl"}) {
        EXPECT_FALSE(QFileInfo::exists(library.path(gone))) << gone << " was moved, not copied";
    }
    EXPECT_TRUE(QFileInfo(library.path("Robots/buffers/robot-body.bin")).isFile()) << "the twin still needs it";
    EXPECT_TRUE(QFileInfo(library.path("Robots/textures/paint.png")).isFile());
    EXPECT_EQ(QImage(library.path("Shelf/textures/paint.png")).pixel(0, 0), qRgb(0, 0, 255)) << "never replaced";
    EXPECT_TRUE(QFileInfo(library.path("outside.png")).isFile());

    // Both models preview from their new folder, and the one left behind from its old one.
    for (const char* model : {"Shelf/robot.gltf", "Robots/twin.gltf"}) {
        const HelperRun preview = namedFilesPreviewScene(library.path(model));
        ASSERT_EQ(preview.exitCode, 0) << model << preview.standardOutput.toStdString();
        EXPECT_EQ(preview.answer.value("triangleCount").toInteger(), 12) << model;
    }
    const HelperRun car = namedFilesPreviewScene(library.path("Shelf/car.obj"));
    EXPECT_EQ(car.exitCode, 0) << car.standardOutput.toStdString();

    // Moving the twin after it: the buffer already there is the same file, so
    // nothing is left behind and the old folder keeps no copy.
    const HelperRun twin =
        library.run("folder-move-models", {"--folder", "Shelf", "--id", library.requireModel("Robots/twin.gltf").id});
    ASSERT_EQ(twin.exitCode, 0) << twin.standardOutput.toStdString();
    EXPECT_FALSE(twin.answer.contains("message")) << twin.standardOutput.toStdString();
    EXPECT_FALSE(QFileInfo::exists(library.path("Robots/buffers/robot-body.bin")));

    // A metadata save that changes the folder moves the model the same way.
    const HelperRun saved = library.run("metadata", {"--id", library.requireModel("Shelf/car.obj").id, "--title", "Car",
                                                     "--folder", "Garage"});
    ASSERT_EQ(saved.exitCode, 0) << saved.standardOutput.toStdString();
    EXPECT_TRUE(QFileInfo(library.path("Garage/car.mtl")).isFile());
    EXPECT_FALSE(QFileInfo::exists(library.path("Shelf/car.mtl")));
}

TEST(NamedFilesImport, AGltfOneModelNamesItsBuffersImagesAndShadersByName)
{
    // glTF 1.0 keeps buffers, images and shaders in objects keyed by name.
    const QByteArray truck = R"({"asset":{"version":"1.0"},
        "buffers":{"CesiumMilkTruck":{"byteLength":4,"type":"arraybuffer","uri":"CesiumMilkTruck.bin"}},
        "images":{"image0":{"uri":"textures/truck.png"},"inline":{"uri":"data:image/png;base64,AAAA"}},
        "shaders":{"vs":{"type":35633,"uri":"truck0VS.glsl"},"escape":{"type":35632,"uri":"../up.glsl"}}})";
    EXPECT_EQ(brimwell::helper::gltfNamedFiles(truck),
              (QStringList{"CesiumMilkTruck.bin", "textures/truck.png", "truck0VS.glsl"}));

    const TestLibrary library;
    const QString source = testTempFolder() + "/Downloads/Truck";
    writeFile(source + "/truck.gltf", truck);
    writeFile(source + "/CesiumMilkTruck.bin", "abcd");
    writeFile(source + "/textures/truck.png", pngPicture(4, 4, qRgb(200, 10, 10)));
    writeFile(source + "/truck0VS.glsl", "void main() {}\n");
    const HelperRun run = library.run("import", {"--path", source});
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    EXPECT_EQ(run.answer.value("skippedUnsupportedCount").toInt(), 0) << run.standardOutput.toStdString();
    for (const char* copied : {"Truck/CesiumMilkTruck.bin", "Truck/textures/truck.png", "Truck/truck0VS.glsl"}) {
        EXPECT_TRUE(QFileInfo(library.path(copied)).isFile()) << copied;
    }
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
