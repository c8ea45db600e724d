// The files a model names (a glTF's buffers and images, an OBJ's material
// libraries and their textures) travel with it through folder imports,
// archive extraction, archive entry extraction and moves between library
// folders, confined to the model's folder; the real helper does the work.

#include "HelperFixtures.h"
#include "HelperProcess.h"
#include "LibraryTestFixture.h"
#include "SceneFormatFixtures.h"

#include "Dispatcher.h"
#include "modelpreview/ModelNamedFiles.h"
#include "support/ArchiveFixture.h"
#include "support/ProcessorTime.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace brimwell::test;

namespace {

// The shape is a closed tetrahedron: four vertices and the four triangles between them. Its usemtl
// name matches the newmtl line of kMtl. A later test turns the words "mtllib car.mtl" into another
// reference with replace, which does nothing when the words are not found, so their spelling has
// to stay as it is.
const QByteArray kObj = "mtllib car.mtl\nusemtl paint\nv 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nf 1 2 3\nf 1 2 4\nf 1 3 4\nf 2 3 4\n";
// The two texture lines are two different tasks for a parser. In the first, the option -bm and its
// value 1 must be skipped to reach textures/paint.png; the second climbs two folders up and so
// names nothing inside the model's folder. The archive test cuts the map_Bump line out by its
// exact text, line end included.
const QByteArray kMtl = "newmtl paint\nKd 0.8 0.1 0.1\nmap_Kd -bm 1 textures/paint.png\nmap_Bump ../../outside.png\n";

// A model folder: a glTF with its buffer and texture in folders of its own,
// an OBJ with its material library and texture, a picture nothing names, and
// a glTF whose references try to leave its folder.
void writeModelFolder(const QString& folder, const QString& outside)
{
    // Both references point into subfolders, so a copy has to rebuild buffers/ and textures/ below
    // wherever robot.gltf lands, not merely put the files beside it.
    const GltfFiles robot = gltfBox(10, 20, 30, "buffers/robot-body.bin", "textures/skin.png");
    writeFile(folder + "/robot.gltf", robot.json);
    writeFile(folder + "/buffers/robot-body.bin", robot.buffer);
    writeFile(folder + "/textures/skin.png", pngPicture(4, 4, qRgb(200, 10, 10)));
    writeFile(folder + "/car.obj", kObj);
    writeFile(folder + "/car.mtl", kMtl);
    writeFile(folder + "/textures/paint.png", pngPicture(4, 4, qRgb(10, 200, 10)));
    writeFile(folder + "/notes.bin", "not named by anything");
    // The bytes are the very buffer a box of this size needs. A reader that did follow
    // ../secret.bin would succeed, so a refusal can only come from where the file lies, not from a
    // missing or ill-fitting file.
    writeFile(outside + "/secret.bin", robot.buffer);
    // The replacement closes the one buffer object early and opens three more, leaving the last
    // open so that the original closing brace ends it. The result is four buffers: one above the
    // folder, an absolute path, a file URL and inline data. The search text must match what
    // gltfBox writes, without a blank after the colon; otherwise replace would leave the
    // description as it was.
    writeFile(folder + "/escape.gltf",
              gltfBox(10, 20, 30, "../secret.bin").json.replace(R"("uri":"../secret.bin")", R"("uri":"../secret.bin"},{"byteLength":4,"uri":"/etc/hostname"},{"byteLength":4,"uri":"file:///etc/hostname"},{"byteLength":4,"uri":"data:application/octet-stream;base64,AAAAAA==")"));
}

// Runs the real helper on one model file and hands back its exit code and answer. Callers use it
// as proof that a model finds its named files: a buffer that cannot be read shows up as a non-zero
// exit code, and triangleCount tells whether the geometry arrived. The scene cache lies in the
// test's own temporary folder.
HelperRun namedFilesPreviewScene(const QString& path)
{
    return runHelper({"preview", "scene", "--path", path, "--cache-root", testTempFolder() + "/scene-cache", "--up-axis", "Z"});
}

} // namespace

// One folder import is checked from several sides: the counts in the answer, the files on disk,
// and previews of both the imported and the refused model. Only after that is the library emptied
// for the import of a single file, because the checks before it read what the folder import left
// there.
TEST(NamedFilesImport, AFolderImportBringsWhatItsModelsNameAndCountsThemAsCompanions)
{
    const TestLibrary library;
    const QString source = testTempFolder() + "/Downloads/Robots";
    writeModelFolder(source, testTempFolder() + "/Downloads");

    // A refused model does not fail the command. The exit code stays 0 and the refusal is found
    // only in failedImports, so both have to be checked.
    const HelperRun run = library.run("import", {"--path", source});
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    // escape.gltf names a buffer above the imported folder and files of this
    // machine, which are there: it is refused rather than read from there or
    // brought in without them.
    EXPECT_EQ(run.answer.value("importedCount").toInt(), 2) << run.standardOutput.toStdString();
    // One line is expected for the whole model although its description holds several references
    // that leave the folder; the line gives the first of them, ../secret.bin. The path is quoted
    // as the model writes it, not as it resolves.
    EXPECT_EQ(strings(run.answer.value("failedImports")).join(" | ").toStdString(),
              "escape.gltf: the file it names, ../secret.bin, lies outside the imported folder");
    // robot-body.bin, skin.png, car.mtl and paint.png travel with their models.
    EXPECT_EQ(run.answer.value("copiedCompanionFileCount").toInt(), 4) << run.standardOutput.toStdString();
    EXPECT_EQ(run.answer.value("skippedUnsupportedCount").toInt(), 1) << "only notes.bin, which nothing names";
    for (const char* copied : {"Robots/buffers/robot-body.bin", "Robots/textures/skin.png", "Robots/car.mtl",
                               "Robots/textures/paint.png"}) {
        EXPECT_TRUE(QFileInfo(library.path(copied)).isFile()) << copied;
    }
    // The filter looks for a part of the path rather than a full name, so a copy that had landed
    // in another folder, or under a changed name such as one with a number added, would be caught
    // as well.
    const QStringList tree = treeBelow(library.root());
    EXPECT_TRUE(tree.filter("secret").isEmpty()) << tree.join(", ").toStdString();
    EXPECT_TRUE(tree.filter("hostname").isEmpty()) << tree.join(", ").toStdString();

    // A buffer named outside the model's folder is not read, though it is there.
    writeFile(testTempFolder() + "/Downloads/Other/climbs-out.gltf", gltfBox(10, 20, 30, "../secret.bin").json);
    // From Downloads/Other the reference ../secret.bin leads to Downloads/secret.bin, which
    // writeModelFolder filled with a buffer for a box of the same size. Were the reference
    // followed, this preview would succeed.
    const HelperRun climbing = namedFilesPreviewScene(testTempFolder() + "/Downloads/Other/climbs-out.gltf");
    EXPECT_NE(climbing.exitCode, 0) << "../secret.bin is there, but outside the model's folder";

    // The imported glTF is a model the preview shows, not a text.
    const HelperRun preview = namedFilesPreviewScene(library.path("Robots/robot.gltf"));
    ASSERT_EQ(preview.exitCode, 0) << preview.standardOutput.toStdString();
    EXPECT_EQ(preview.answer.value("sourceFormat").toString(), "GLTF");
    // A box has six faces of two triangles each, which makes 12. The count shows that the indices
    // and positions were really read from the copied buffer.
    EXPECT_EQ(preview.answer.value("triangleCount").toInteger(), 12);
    // The one that names a buffer outside its folder is not read from there.
    EXPECT_FALSE(QFileInfo::exists(library.path("Robots/escape.gltf")));
    EXPECT_NE(namedFilesPreviewScene(source + "/escape.gltf").exitCode, 0);

    // A glTF imported on its own (into an empty library, where it is no duplicate) brings its buffer too.
    QDir(library.root()).removeRecursively();
    // removeRecursively deletes the root folder itself along with its contents, so it must be made
    // again before the next import.
    QDir().mkpath(library.root());
    // Here only the model file is given, not its folder. The buffer therefore has to be found
    // through the model's own reference, and it keeps its buffers/ subfolder below the
    // destination.
    const HelperRun single = library.run("import", {"--path", source + "/robot.gltf", "--destination-folder", "Single"});
    ASSERT_EQ(single.exitCode, 0) << single.standardOutput.toStdString();
    EXPECT_TRUE(QFileInfo(library.path("Single/buffers/robot-body.bin")).isFile());
}

// The same zip goes through both ways of taking models out, and then a single entry is taken out
// for a preview. Unlike a folder import, which carries unnamed files along, an extraction is to
// leave in the archive whatever no model names.
TEST(NamedFilesImport, ArchiveExtractionBringsWhatItsModelsNameWhereverTheyLie)
{
    const GltfFiles robot = gltfBox(10, 20, 30, "robot.bin");
    // The buffer and texture come before their model in the archive, the
    // texture a material library names even before the library.
    const QByteArray zip = zipArchive({{"Kit/textures/paint.png", pngPicture(4, 4, qRgb(10, 200, 10))},
                                       {"Kit/robot.bin", robot.buffer},
                                       {"Kit/robot.gltf", robot.json},
                                       {"Kit/car.obj", kObj},
                                       // A texture above the archive's top keeps a model out.
                                       {"Kit/car.mtl", QByteArray(kMtl).replace("map_Bump ../../outside.png\n", "")},
                                       {"Kit/unused.bin", "not named"},
                                       {"outside.png", "outside the model's folder"}});
    struct Case {
        const char* mode;
        const char* folder; // where the models land
    };
    // Flat extraction drops the archive's own folder, so Kit/robot.gltf becomes Dest/robot.gltf,
    // while the other mode keeps it as Dest/Kit/robot.gltf. In both, the texture stays in
    // textures/ below the model's folder, because car.mtl beside the model names it that way; flat
    // applies to the models, not to the references.
    for (const Case& c : {Case{"ExtractModelsFlat", "Dest"}, Case{"ExtractModelsPreservingFolders", "Dest/Kit"}}) {
        SCOPED_TRACE(c.mode);
        const TestLibrary library;
        const QString archive = testTempFolder() + "/kit.zip";
        writeFile(archive, zip);
        // Both archive options carry the archive's path before an equals sign, which ties the
        // setting to that one archive. The path must be spelled as it is after --path.
        const HelperRun run = library.run("import", {"--destination-folder", "Dest", "--path", archive, "--archive-mode",
                                                     archive + "=" + c.mode, "--archive-folder-handling", archive + "=CurrentFolder"});
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
        EXPECT_EQ(run.answer.value("importedCount").toInt(), 2) << run.standardOutput.toStdString();
        // The three are robot.bin, car.mtl and textures/paint.png. The texture is named by the
        // material library and not by the OBJ itself, so it is counted only if the references are
        // followed through two steps.
        EXPECT_EQ(run.answer.value("copiedCompanionFileCount").toInt(), 3) << run.standardOutput.toStdString();
        const QString folder = QString::fromLatin1(c.folder);
        for (const QString& copied : {folder + "/robot.bin", folder + "/car.mtl", folder + "/textures/paint.png"}) {
            EXPECT_TRUE(QFileInfo(library.path(copied)).isFile()) << copied.toStdString();
        }
        // Neither unused.bin nor outside.png may appear. The line of the material library that
        // would have named outside.png was cut out above, so that entry is just another file
        // nobody names, lying beside Kit at the archive's top.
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
    // Extraction of one entry goes through a command of its own and does not touch the library.
    // The answer gives the path of the extracted model, and its companions are looked for relative
    // to that path.
    const HelperRun extract = runHelper({"archive", "extract", "--path", archive, "--model-id", "m", "--entry", "Kit/robot.gltf"});
    ASSERT_EQ(extract.exitCode, 0) << extract.standardOutput.toStdString();
    const QString extracted = extract.answer.value("extractedPath").toString();
    EXPECT_TRUE(QFileInfo(QFileInfo(extracted).absolutePath() + "/robot.bin").isFile());
    const HelperRun preview = namedFilesPreviewScene(extracted);
    ASSERT_EQ(preview.exitCode, 0) << preview.standardOutput.toStdString();
    EXPECT_EQ(preview.answer.value("triangleCount").toInteger(), 12);
}

// The test runs as a chain on one library, and the order matters: first a batch in which one model
// goes and one is held back, then the twin that shared a buffer, then the held-back car into a
// folder where nothing is in its way. Each step relies on the files the one before it left.
TEST(NamedFilesImport, AMovedModelTakesWhatItNamesCopiesWhatAnotherSharesAndStaysWholeWhenItCannot)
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

    // Both models are sent in one command, and each is decided on its own. The car's refusal must
    // not hold back the robot, and the command still exits with 0; what happened to each model is
    // told only by the counts and by failedMoves.
    const HelperRun moved = library.run("folder-move-models", {"--folder", "Shelf", "--id",
                                                               library.requireModel("Robots/robot.gltf").id, "--id",
                                                               library.requireModel("Robots/car.obj").id});
    ASSERT_EQ(moved.exitCode, 0) << moved.standardOutput.toStdString();
    EXPECT_EQ(moved.answer["movedCount"].toInt(), 1);
    EXPECT_EQ(moved.answer["failedCount"].toInt(), 1);
    // The whole sentence is compared, so this pins the wording users see: the model's library
    // path, the file that could not come, and the folder where the other file lies, which is
    // Shelf/textures and not Shelf itself.
    EXPECT_EQ(strings(moved.answer["failedMoves"]),
              QStringList{"Robots/car.obj: Could not move Robots/car.obj: the file it names, Robots/textures/paint.png, "
                          "cannot come with it (a different file of that name is already in Shelf/textures)"});
    EXPECT_FALSE(moved.answer.contains("message")) << moved.standardOutput.toStdString();

    for (const char* there : {"Shelf/robot.gltf", "Shelf/buffers/robot-body.bin", "Shelf/textures/skin.png"}) {
        EXPECT_TRUE(QFileInfo(library.path(there)).isFile()) << there;
    }
    // Only robot.gltf names the picture, so it leaves the old folder. The buffer beside it is
    // named by twin.gltf too and has to be in both places afterwards.
    EXPECT_FALSE(QFileInfo::exists(library.path("Robots/textures/skin.png"))) << "it was moved, not copied";
    EXPECT_TRUE(QFileInfo(library.path("Robots/buffers/robot-body.bin")).isFile()) << "the twin still needs it";
    // The car could not take its texture along, so it stayed whole where it was.
    for (const char* stayed : {"Robots/car.obj", "Robots/car.mtl", "Robots/textures/paint.png"}) {
        EXPECT_TRUE(QFileInfo(library.path(stayed)).isFile()) << stayed;
    }
    for (const char* never : {"Shelf/car.obj", "Shelf/car.mtl"}) {
        EXPECT_FALSE(QFileInfo::exists(library.path(never))) << never;
    }
    EXPECT_TRUE(library.model("Robots/car.obj").has_value());
    // The picture is decoded and its pixel compared: the target's was blue, the car's green. A
    // check that some file is there could not tell an untouched file from an overwritten one.
    EXPECT_EQ(QImage(library.path("Shelf/textures/paint.png")).pixel(0, 0), qRgb(0, 0, 255)) << "never replaced";
    EXPECT_TRUE(QFileInfo(library.path("outside.png")).isFile());

    // Every model previews from where it now is.
    for (const char* model : {"Shelf/robot.gltf", "Robots/twin.gltf"}) {
        const HelperRun preview = namedFilesPreviewScene(library.path(model));
        ASSERT_EQ(preview.exitCode, 0) << model << preview.standardOutput.toStdString();
        EXPECT_EQ(preview.answer.value("triangleCount").toInteger(), 12) << model;
    }
    // The car previews from its old folder after the refused move, which shows that nothing it
    // needs was taken away on the attempt.
    const HelperRun car = namedFilesPreviewScene(library.path("Robots/car.obj"));
    EXPECT_EQ(car.exitCode, 0) << car.standardOutput.toStdString();

    // Moving the twin after it: the buffer already there is the same file, so
    // the old folder keeps no copy.
    const HelperRun twin =
        library.run("folder-move-models", {"--folder", "Shelf", "--id", library.requireModel("Robots/twin.gltf").id});
    ASSERT_EQ(twin.exitCode, 0) << twin.standardOutput.toStdString();
    EXPECT_EQ(twin.answer["movedCount"].toInt(), 1) << twin.standardOutput.toStdString();
    // A file of the same name in the target does not stop a move in itself; the contents decide.
    // The car was held back by a different picture, while the twin meets the very buffer it names.
    // With the twin gone, no model in Robots names the old one, so it is removed.
    EXPECT_FALSE(QFileInfo::exists(library.path("Robots/buffers/robot-body.bin")));

    // A metadata save that changes the folder moves the model the same way.
    const HelperRun saved = library.run("metadata", {"--id", library.requireModel("Robots/car.obj").id, "--title", "Car",
                                                     "--folder", "Garage"});
    // This is the same car that could not go to Shelf. Garage holds no textures/paint.png, so
    // nothing clashes now and the library and its texture go along.
    ASSERT_EQ(saved.exitCode, 0) << saved.standardOutput.toStdString();
    EXPECT_TRUE(QFileInfo(library.path("Garage/car.mtl")).isFile());
    EXPECT_TRUE(QFileInfo(library.path("Garage/textures/paint.png")).isFile());
    EXPECT_FALSE(QFileInfo::exists(library.path("Robots/car.mtl")));
}

// Whether a file is moved or copied depends on who else names it, and that other model may lie in
// any folder from the file's own up to the library's top. Each case moves one model, then checks
// that the buffer is in both places and that all models involved still open.
TEST(NamedFilesImport, AMoveCopiesAFileThatAModelAnywhereAboveItNamesAndLeavesThatModelWhole)
{
    // One buffer, pack/parts/gear.bin, named by models in three folders: the
    // one moved takes a copy, the others keep theirs.
    struct Namer {
        const char* model;
        // Written relative to the model's own folder. That is why three different texts lead to
        // the one file pack/parts/gear.bin: parts/gear.bin from pack, gear.bin from pack/parts,
        // and pack/parts/gear.bin from the library's top.
        const char* uri;
    };
    const Namer full{"pack/full.gltf", "parts/gear.bin"};
    const Namer gear{"pack/parts/gear.gltf", "gear.bin"};
    const Namer top{"top.gltf", "pack/parts/gear.bin"};
    struct Case {
        const char* name;
        Namer moved;
        QList<Namer> staying;
        const char* arrives; // the buffer's path after the move
    };
    // The expected path follows from the moved model's own reference. Moved/full.gltf still says
    // parts/gear.bin, so the copy goes to Moved/parts; Moved/gear.gltf says gear.bin, so it goes
    // right beside it. The old path pack/parts never reappears below Moved.
    const Case cases[] = {
        {"a model in the folder below names it", full, {gear}, "Moved/parts/gear.bin"},
        {"a model in the folder above names it", gear, {full}, "Moved/gear.bin"},
        {"a model at the library's top names it", gear, {top}, "Moved/gear.bin"},
        {"models above and below name it", full, {gear, top}, "Moved/parts/gear.bin"},
    };
    for (const Case& c : cases) {
        const TestLibrary library;
        // Only the buffer of this box is used, so the file name given here does not matter. The
        // models below are described with the same size of 1 by 2 by 3, which is what lets one
        // buffer serve them all.
        const GltfFiles box = gltfBox(1, 2, 3, "unused.bin");
        writeFile(library.path("pack/parts/gear.bin"), box.buffer);
        for (const Namer& namer : QList<Namer>{c.moved} + c.staying) {
            writeFile(library.path(namer.model), gltfBox(1, 2, 3, namer.uri).json);
        }
        // The files were written straight to disk, so the library has to scan them before
        // requireModel can give the id that the move needs.
        ASSERT_EQ(library.run("scan").exitCode, 0) << c.name;

        const HelperRun moved =
            library.run("folder-move-models", {"--folder", "Moved", "--id", library.requireModel(c.moved.model).id});
        ASSERT_EQ(moved.exitCode, 0) << c.name << moved.standardOutput.toStdString();
        EXPECT_EQ(moved.answer["movedCount"].toInt(), 1) << c.name << moved.standardOutput.toStdString();
        EXPECT_TRUE(QFileInfo(library.path(c.arrives)).isFile()) << c.name;
        EXPECT_TRUE(QFileInfo(library.path("pack/parts/gear.bin")).isFile()) << c.name << ": taken from the others";
        // That the file exists does not prove that these models still reach it. Previewing each
        // one resolves its own reference from its own folder.
        for (const Namer& namer : c.staying) {
            const HelperRun preview = namedFilesPreviewScene(library.path(namer.model));
            EXPECT_EQ(preview.exitCode, 0) << c.name << ": " << namer.model << preview.standardOutput.toStdString();
        }
        // A move puts the model at the top of the target folder under its bare file name, so
        // pack/parts/gear.gltf becomes Moved/gear.gltf.
        const HelperRun preview =
            namedFilesPreviewScene(library.path("Moved/" + QFileInfo(QString::fromUtf8(c.moved.model)).fileName()));
        EXPECT_EQ(preview.exitCode, 0) << c.name << preview.standardOutput.toStdString();
    }
}

// Three models that share the file name box.gltf are sent to one folder. The first takes the names
// there, and the two others must come through their refusal with every file back in place, even
// one that had already been moved when the clash was found.
TEST(NamedFilesImport, AModelWhoseNamedFilesWouldMeetOthersOfTheSameNameStaysWholeWhereItIs)
{
    const TestLibrary library;
    // Two models of one name, each with its own buffer and picture of the same names.
    const GltfFiles first = gltfBox(1, 1, 1, "box.bin", "skin.png");
    // The different sizes give this box a buffer unlike the first one's. With equal bytes the two
    // would not clash, since a file with the same contents may be shared.
    const GltfFiles second = gltfBox(5, 6, 7, "box.bin", "skin.png");
    writeFile(library.path("S1/box.gltf"), first.json);
    writeFile(library.path("S1/box.bin"), first.buffer);
    writeFile(library.path("S1/skin.png"), pngPicture(4, 4, qRgb(200, 0, 0)));
    writeFile(library.path("S2/box.gltf"), second.json);
    writeFile(library.path("S2/box.bin"), second.buffer);
    writeFile(library.path("S2/skin.png"), pngPicture(4, 4, qRgb(0, 0, 200)));
    // Only its picture meets another: its buffer, moved first, goes back.
    const GltfFiles third = gltfBox(8, 8, 8, "third.bin", "skin.png");
    writeFile(library.path("S3/box.gltf"), third.json);
    writeFile(library.path("S3/third.bin"), third.buffer);
    writeFile(library.path("S3/skin.png"), pngPicture(4, 4, qRgb(0, 200, 0)));
    ASSERT_EQ(library.run("scan").exitCode, 0);
    // Both folders are listed before the move, so that a file lost, left over or renamed by an
    // undone move shows up in the comparison afterwards.
    const QStringList secondBefore = treeBelow(library.path("S2"));
    const QStringList thirdBefore = treeBelow(library.path("S3"));
    const QString secondTitle = library.requireModel("S2/box.gltf").title;

    // The order of the ids decides the outcome. S1 goes first and fills T with box.bin, box.gltf
    // and skin.png; S2 and S3 are then measured against those files and not against an empty
    // folder.
    const HelperRun moved = library.run(
        "folder-move-models", {"--folder", "T", "--id", library.requireModel("S1/box.gltf").id, "--id",
                               library.requireModel("S2/box.gltf").id, "--id", library.requireModel("S3/box.gltf").id});
    ASSERT_EQ(moved.exitCode, 0) << moved.standardOutput.toStdString();
    EXPECT_EQ(moved.answer["movedCount"].toInt(), 1);
    // The lines differ in the file they blame. S2 already fails on its buffer, as box.bin is taken
    // by other bytes. S3's buffer is called third.bin and meets nothing, so its refusal comes only
    // with the picture.
    EXPECT_EQ(strings(moved.answer["failedMoves"]),
              (QStringList{"S2/box.gltf: Could not move S2/box.gltf: the file it names, S2/box.bin, cannot come with it "
                           "(a different file of that name is already in T)",
                           "S3/box.gltf: Could not move S3/box.gltf: the file it names, S3/skin.png, cannot come with "
                           "it (a different file of that name is already in T)"}));
    // That third.bin is not in this list is the proof that the buffer S3 had already sent over was
    // taken back.
    EXPECT_EQ(treeBelow(library.path("T")), (QStringList{"box.bin", "box.gltf", "skin.png"}));
    EXPECT_EQ(readFile(library.path("T/box.bin")), first.buffer);
    EXPECT_EQ(QImage(library.path("T/skin.png")).pixel(0, 0), qRgb(200, 0, 0));
    EXPECT_EQ(treeBelow(library.path("S2")), secondBefore);
    EXPECT_EQ(treeBelow(library.path("S3")), thirdBefore);
    EXPECT_EQ(readFile(library.path("S2/box.bin")), second.buffer);
    EXPECT_TRUE(library.model("S2/box.gltf").has_value());
    EXPECT_TRUE(library.model("S3/box.gltf").has_value());

    // A metadata save into that folder is refused the same way and changes nothing.
    const HelperRun saved =
        library.run("metadata", {"--id", library.requireModel("S2/box.gltf").id, "--title", "Second", "--folder", "T"});
    // A single save answers a refused move with a non-zero exit code, whereas the batch above
    // exits with 0 and lists its failures.
    EXPECT_NE(saved.exitCode, 0) << saved.standardOutput.toStdString();
    // The save asked for a new title together with the new folder. Both or neither may take
    // effect, so the title still has to be the one noted before the moves.
    EXPECT_EQ(library.requireModel("S2/box.gltf").title, secondTitle);
    EXPECT_EQ(treeBelow(library.path("S2")), secondBefore);
    EXPECT_EQ(treeBelow(library.path("T")), (QStringList{"box.bin", "box.gltf", "skin.png"}));
}

namespace {

using NamedTestFiles = QList<std::pair<QString, QByteArray>>;

// How a folder reaches the library: imported as it is, or zipped and taken
// out of the zip with its folders kept. Either way its files land in a
// library folder of the folder's name.
struct ImportRoute {
    const char* what;
    // Chooses the branch in importFolderByRoute and, to match, the form of the line that
    // refusedModelLine builds. Some expectations depend on it as well, because a folder import
    // also brings files no model names and an archive keeps them.
    bool zipped;
};
// Tests loop over both routes with the same files, so the two ways into the library are held to
// the same result wherever a test does not say otherwise.
constexpr ImportRoute kImportRoutes[] = {{"folder import", false}, {"zip import", true}};

// Takes file names relative to the folder and their bytes, and hands the same set to the import
// either from disk or as zip members. No destination folder is given; the files land in a folder
// called folderName because the folder import keeps the folder's name and the zip's members are
// prefixed with it.
HelperRun importFolderByRoute(const TestLibrary& library, const ImportRoute& route, const QString& folderName,
                              const NamedTestFiles& files)
{
    const QString base = testTempFolder() + "/Routes";
    // The working folder is used again for each case and route. Without this, files of an earlier
    // case would still lie in the folder and be imported with the next one.
    QDir(base).removeRecursively();
    if (!route.zipped) {
        for (const auto& [name, bytes] : files) {
            writeFile(base + "/" + folderName + "/" + name, bytes);
        }
        return library.run("import", {"--path", base + "/" + folderName});
    }
    // The members go into the archive in the order they have in files, each below folderName, so a
    // caller also decides which entry comes first.
    NamedTestFiles members;
    for (const auto& [name, bytes] : files) {
        members.append({folderName + "/" + name, bytes});
    }
    const QString archive = base + "/" + folderName + ".zip";
    writeFile(archive, zipArchive(members));
    return library.run("import", {"--path", archive, "--archive-mode", archive + "=ExtractModelsPreservingFolders",
                                  "--archive-folder-handling", archive + "=CurrentFolder"});
}

// The report's line for a model refused: a folder import names its file, a
// zip import the archive and the model's entry.
QString refusedModelLine(const ImportRoute& route, const QString& folderName, const QString& model, const QString& reason)
{
    // For the folder Dest and the model new.gltf, a folder import gives "new.gltf: reason" and a
    // zip import "Dest.zip: Dest/new.gltf: reason". The model is put in as its caller writes it,
    // relative to the folder.
    return (route.zipped ? folderName + ".zip: " + folderName + "/" : QString()) + model + ": " + reason;
}

// A list of names as one readable text, for comparisons that print it.
std::string joinedNames(const QStringList& names)
{
    return names.join(" | ").toStdString();
}

// Lets one TestLibrary serve a whole loop of cases. The root is deleted with everything in it and
// made again as a bare folder, so files that a case needs in the library must be written after
// this call.
void startEmptyLibrary(const TestLibrary& library)
{
    QDir(library.root()).removeRecursively();
    QDir().mkpath(library.root());
}

// The helper's import with `arguments` into `destination` of an emptied library.
HelperRun importIntoEmptyLibrary(const TestLibrary& library, const QString& destination, const QStringList& arguments)
{
    startEmptyLibrary(library);
    return library.run("import", QStringList{"--destination-folder", destination} + arguments);
}

// An import that ran refused just `refused` and left `tree` below `folder` (of
// the library), each OBJ in it drawn whole by the preview.
void expectImportLeft(const TestLibrary& library, const HelperRun& run, QStringList refused, const QString& folder,
                      const QStringList& tree)
{
    QStringList got = strings(run.answer["failedImports"]);
    // Both lists of refusals are sorted, so their order is no part of the check. The tree is not:
    // a caller has to list it in the order treeBelow gives, folders included as entries of their
    // own.
    got.sort();
    refused.sort();
    EXPECT_EQ(joinedNames(got), joinedNames(refused));
    EXPECT_EQ(joinedNames(treeBelow(library.path(folder))), joinedNames(tree));
    for (const QString& file : tree) {
        // Only OBJ models are previewed here. A glTF in the tree is checked for being there, and a
        // test that wants it opened has to do that itself.
        if (file.endsWith(".obj")) {
            const HelperRun preview = namedFilesPreviewScene(library.path(folder + "/" + file));
            EXPECT_EQ(preview.exitCode, 0) << preview.standardOutput.toStdString();
        }
    }
}

} // namespace

// What counts is that the file name on disk equals, character by character, the one in the model.
// A name that was tidied on the way in would look the same to a reader and still not be found by
// the model. The last case adds a name already taken by other contents.
TEST(NamedFilesImport, AnImportPlacesNamedFilesUnderTheExactNamesTheModelsGiveThem)
{
    // U+200D joins every such emoji; U+200C is an ordinary joiner in Persian.
    const QString astronaut = QString::fromUcs4(U"\U0001F9D1\u200D\U0001F680.bin");
    const QString bookLibrary = QString::fromUcs4(U"ketab\u200Cha.mtl");
    const QString bookPicture = QString::fromUcs4(U"ketab\u200Cha.png");
    // Paired with x-y.bin below. If the invisible joiner were replaced by a dash on import, the
    // two names would become one, and as the two buffers differ, one model would end up with the
    // other's bytes.
    const QString joined = QString::fromUcs4(U"x\u200Dy.bin");
    const GltfFiles space = gltfBox(10, 20, 30, astronaut);
    const GltfFiles first = gltfBox(1, 2, 3, joined);
    const GltfFiles second = gltfBox(4, 5, 6, "x-y.bin");
    // Shares the name t.bin with the next box but not its size, so the two buffers are different
    // files under one name.
    const GltfFiles incoming = gltfBox(7, 8, 9, "t.bin");
    const GltfFiles standing = gltfBox(2, 2, 2, "t.bin");
    const QByteArray book = "mtllib " + bookLibrary.toUtf8() + "\nusemtl paint\nv 0 0 0\nv 10 0 0\nv 0 10 0\nf 1 2 3\n";
    const QByteArray bookMaterial = "newmtl paint\nKd 0.8 0.1 0.1\nmap_Kd " + bookPicture.toUtf8() + "\n";
    // Two models and their companions: the glTF with its emoji buffer, and the OBJ whose library
    // and picture both carry the other joiner. The picture is reached only through the library, so
    // a name changed at either step would break the chain.
    const NamedTestFiles joiners = {{"astronaut.gltf", space.json}, {astronaut, space.buffer}, {"book.obj", book},
                                    {bookLibrary, bookMaterial}, {bookPicture, pngPicture(4, 4, qRgb(10, 200, 10))}};
    const NamedTestFiles oneJoinerApart = {{"a.gltf", first.json}, {joined, first.buffer}, {"b.gltf", second.json},
                                           {"x-y.bin", second.buffer}};
    const NamedTestFiles standingThere = {{"old.gltf", standing.json}, {"t.bin", standing.buffer}};
    struct Case {
        const char* what;
        NamedTestFiles imported; // the folder "Dest"
        NamedTestFiles standing; // in the library's "Dest" before
        NamedTestFiles after;    // every file of the library's "Dest" after
        int importedCount;
        QStringList opening; // glTF models of "Dest" that must open
        // Given relative to Dest. When it is empty, no refusal at all is expected; otherwise
        // exactly one line, built from this name and the reason.
        QString refusedModel; // with the reason why
        QString reason;
        NamedTestFiles afterFolderImport = {}; // in "Dest" after a folder import too (an archive keeps them)
    };
    const Case cases[] = {
        {"joiners inside an emoji and a Persian word", joiners, {}, joiners, 2, {"astronaut.gltf"}, {}, {}},
        {"two names one joiner apart", oneJoinerApart, {}, oneJoinerApart, 2, {"a.gltf", "b.gltf"}, {}, {}},
        {"another model's different file of that name already there",
         {{"new.gltf", incoming.json}, {"t.bin", incoming.buffer}},
         standingThere,
         standingThere,
         0,
         {"old.gltf"},
         "new.gltf",
         "the file it names, t.bin, cannot come with it (a different file of that name is already in Dest)",
         // Brought by no model, the folder's own file comes all the same, under a free name.
         {{"t (2).bin", incoming.buffer}}},
    };
    const TestLibrary library;
    for (const Case& c : cases) {
        for (const ImportRoute& route : kImportRoutes) {
            SCOPED_TRACE(std::string(c.what) + ", " + route.what);
            startEmptyLibrary(library);
            // The standing files go in after the library is emptied and before the scan, so the
            // model they belong to is known to the library when the import meets its buffer.
            for (const auto& [name, bytes] : c.standing) {
                writeFile(library.path("Dest/" + name), bytes);
            }
            ASSERT_EQ(library.run("scan").exitCode, 0);

            const HelperRun run = importFolderByRoute(library, route, "Dest", c.imported);
            ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
            EXPECT_EQ(run.answer["importedCount"].toInt(), c.importedCount) << run.standardOutput.toStdString();
            const QStringList refused =
                c.refusedModel.isEmpty() ? QStringList() : QStringList{refusedModelLine(route, "Dest", c.refusedModel, c.reason)};
            EXPECT_EQ(joinedNames(strings(run.answer["failedImports"])), joinedNames(refused));

            QStringList names;
            // The zip route checks only the common list, and the folder route adds the files that
            // come without a model. In the third case that is "t (2).bin" holding the incoming
            // bytes, while t.bin must still hold the standing ones.
            for (const auto& [name, bytes] : c.after + (route.zipped ? NamedTestFiles() : c.afterFolderImport)) {
                names.append(name);
                EXPECT_TRUE(readFile(library.path("Dest/" + name)) == bytes) << name.toStdString() << " holds other bytes";
            }
            // joinedNames compares order as well, so the collected names are brought into sorted
            // order to match the listing. All of these cases keep their files directly in Dest; a
            // subfolder would have to be added to the names as an entry of its own.
            names.sort();
            EXPECT_EQ(joinedNames(treeBelow(library.path("Dest"))), joinedNames(names));
            for (const QString& model : c.opening) {
                const HelperRun preview = namedFilesPreviewScene(library.path("Dest/" + model));
                EXPECT_EQ(preview.exitCode, 0) << model.toStdString() << preview.standardOutput.toStdString();
            }
            if (!c.refusedModel.isEmpty()) {
                EXPECT_FALSE(library.model("Dest/" + c.refusedModel).has_value());
            }
        }
    }
}

// A failure in the middle of placing a model's files has to be undone, and the report has to say
// which rule the name breaks. A second, ordinary model in the same import shows that the rest goes
// on undisturbed.
TEST(NamedFilesImport, AModelNamingAFileByANameThatCannotBeAFileHereIsRefusedAndLeavesNothingBehind)
{
    // The model names its buffer first, which is placed, then a picture by a
    // name no file here may have: the buffer and its folder go again.
    const QString longName = "parts/" + QString(300, QLatin1Char('x')) + ".png";
    struct Case {
        const char* what;
        // The text is put into the description as it stands, so it has to be written as JSON. A
        // control character may not appear raw in a JSON string, hence the escape with a backslash
        // and u0001, which a parser turns into the single byte that file holds.
        QString uri;  // as the description writes it
        QString file; // the file it names
        bool folderToo; // false: no folder can hold such a file, only an archive
        QString reason;
    };
    // The long name is 300 letters plus ".png", 304 bytes in all and so past the limit of 255. In
    // the message it is cut to its first 40 letters and three dots, while the part before it still
    // gives the name in full.
    const Case cases[] = {
        {"a control character", "parts/sk\\u0001in.png", QString::fromUtf8("parts/sk\x01in.png"), true,
         QString::fromUtf8("the file it names, parts/sk\x01in.png, cannot come with it (The path contains a control "
                           "character: \"parts/sk\x01in.png\")")},
        {"a name longer than 255 bytes", longName, longName, false,
         "the file it names, " + longName + ", cannot come with it (The path has a name longer than 255 bytes: \""
             + QString(40, QLatin1Char('x')) + "...\")"},
    };
    const TestLibrary library;
    for (const Case& c : cases) {
        for (const ImportRoute& route : kImportRoutes) {
            // The folder route would have to create the file on disk first, which a name of that
            // length does not allow. Only a zip can carry it, because there a name is just text.
            if (!route.zipped && !c.folderToo) {
                continue;
            }
            SCOPED_TRACE(std::string(c.what) + ", " + route.what);
            startEmptyLibrary(library);
            const GltfFiles bad = gltfBox(1, 2, 3, "parts/body.bin", c.uri);
            // The good model fine.stl is the control: importedCount must be 1 and not 0, so the
            // refusal of bad.gltf stops neither the run nor its neighbours.
            const HelperRun run = importFolderByRoute(library, route, "Dest",
                                                      {{"bad.gltf", bad.json},
                                                       {"parts/body.bin", bad.buffer},
                                                       {c.file, pngPicture(4, 4, qRgb(200, 0, 0))},
                                                       {"fine.stl", asciiStlTetrahedron()}});
            ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
            EXPECT_EQ(run.answer["importedCount"].toInt(), 1) << run.standardOutput.toStdString();
            const QString line = refusedModelLine(route, "Dest", "bad.gltf", c.reason);
            if (route.zipped) {
                // The archive's entry of that name is reported on its own as well.
                EXPECT_TRUE(strings(run.answer["failedImports"]).contains(line)) << run.standardOutput.toStdString();
            } else {
                // Without an archive there is no second report about the entry itself, so the
                // model's line must be the only one.
                EXPECT_EQ(joinedNames(strings(run.answer["failedImports"])), line.toStdString());
            }
            // A folder's own files come in whatever became of the model that
            // names them, the picture under a name that can be a file name here.
            EXPECT_EQ(joinedNames(treeBelow(library.path("Dest"))),
                      route.zipped ? "fine.stl" : "fine.stl | parts | parts/body.bin | parts/sk-in.png");
            EXPECT_FALSE(library.model("Dest/bad.gltf").has_value());
        }
    }
}

TEST(NamedFilesImport, ModelsOfAnArchiveThatNameOneEntryEachHaveItWhereTheyNameIt)
{
    // Taken out flat, the three land in one folder: two name the entry as
    // parts/gear.bin, one (from the archive's parts folder) as gear.bin.
    const GltfFiles gear = gltfBox(1, 2, 3, "unused.bin");
    const TestLibrary library;
    const QString archive = testTempFolder() + "/gears.zip";
    // One stored entry is named from two folders by two different texts. Flat extraction puts all
    // three models side by side, so the text decides where the entry must be: parts/gear.bin for a
    // and c, gear.bin for b.
    writeFile(archive, zipArchive({{"Kit/a.gltf", gltfBox(1, 2, 3, "parts/gear.bin").json},
                                   {"Kit/parts/b.gltf", gltfBox(1, 2, 3, "gear.bin").json},
                                   {"Kit/c.gltf", gltfBox(1, 2, 4, "parts/gear.bin").json},
                                   {"Kit/parts/gear.bin", gear.buffer}}));
    const HelperRun run = library.run("import", {"--destination-folder", "Dest", "--path", archive, "--archive-mode",
                                                 archive + "=ExtractModelsFlat", "--archive-folder-handling",
                                                 archive + "=CurrentFolder"});
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    EXPECT_EQ(run.answer["importedCount"].toInt(), 3) << run.standardOutput.toStdString();
    EXPECT_EQ(run.answer["failedCount"].toInt(), 0) << run.standardOutput.toStdString();
    // The entry is written out twice, once for each way it is named, though the archive holds it
    // once. The plain line "parts" is the folder, which the listing shows too.
    EXPECT_EQ(treeBelow(library.path("Dest")).join(" | ").toStdString(),
              "a.gltf | b.gltf | c.gltf | gear.bin | parts | parts/gear.bin");
    for (const char* named : {"Dest/gear.bin", "Dest/parts/gear.bin"}) {
        EXPECT_TRUE(readFile(library.path(named)) == gear.buffer) << named;
    }
    // The stored buffer belongs to a box of 1 by 2 by 3, the size a and b are described with. The
    // third model was described as 1 by 2 by 4 and is only checked for having arrived.
    for (const char* model : {"Dest/a.gltf", "Dest/b.gltf"}) {
        const HelperRun preview = namedFilesPreviewScene(library.path(model));
        EXPECT_EQ(preview.exitCode, 0) << model << preview.standardOutput.toStdString();
    }
}

// Each case builds a small library, moves one model and expects either a full refusal or a full
// move. The deciding question is whether the unchanged reference, read from the new folder, leads
// to the same file as before.
TEST(NamedFilesImport, AModelStaysWhereItIsWhenItWouldNoLongerReachAFileItCannotTakeAlong)
{
    // A file a model reaches through ".." or a link stays where it is: the
    // model may go only where the same reference still finds the same file.
    const QByteArray mesh = "usemtl paint\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    const QByteArray material = "newmtl paint\nKd 0.8 0.1 0.1\n";
    const QByteArray picture = pngPicture(4, 4, qRgb(200, 10, 10));
    // Only the image climbs out here, while the buffer lies beside the model and could travel. One
    // file that cannot be reached is enough to hold the whole model back.
    const GltfFiles climbingImage = gltfBox(1, 2, 3, "box.bin", "../textures/skin.png");
    const GltfFiles climbingBuffer = gltfBox(1, 2, 3, "../bin/box.bin");
    struct Case {
        const char* what;
        QList<std::pair<QString, QByteArray>> files; // library-relative path, content
        QList<std::pair<QString, QString>> links;    // link, where it points
        QString model;
        QString target;
        QString refusal;     // why the move is refused; empty when the model moves
        QStringList arrives; // what is below the target after a move
        QStringList stays = {}; // files of the model's folder that another model names
    };
    // The reference ../other/x.mtl in A/obj/car.obj means A/other/x.mtl. Moved to B it would mean
    // other/x.mtl at the library's top, which is not there, so the move is refused. Moved to
    // A/shelf it still means A/other/x.mtl, and the model may go without the file. The image cases
    // follow the same arithmetic, with B/deeper as a target that fails.
    const QList<Case> cases = {
        {"an OBJ's library through .. from a folder of another depth",
         {{"A/obj/car.obj", "mtllib ../other/x.mtl\n" + mesh}, {"A/other/x.mtl", material}}, {}, "A/obj/car.obj", "B",
         "the file it names, A/other/x.mtl, cannot come with it (it lies outside the model's folder)", {}},
        {"the same library still found from a sibling folder",
         {{"A/obj/car.obj", "mtllib ../other/x.mtl\n" + mesh}, {"A/other/x.mtl", material}}, {}, "A/obj/car.obj",
         "A/shelf", {}, {"car.obj"}},
        {"a texture that the model's own library names through ..",
         {{"A/obj/car.obj", "mtllib car.mtl\n" + mesh},
          {"A/obj/car.mtl", material + "map_Kd ../textures/paint.png\n"},
          {"A/textures/paint.png", picture}},
         {}, "A/obj/car.obj", "B",
         "the file it names, A/textures/paint.png, cannot come with it (it lies outside the model's folder)", {}},
        {"a glTF's image through ..",
         {{"A/gltf/box.gltf", climbingImage.json}, {"A/gltf/box.bin", climbingImage.buffer}, {"A/textures/skin.png", picture}},
         {}, "A/gltf/box.gltf", "B/deeper",
         "the file it names, A/textures/skin.png, cannot come with it (it lies outside the model's folder)", {}},
        {"a glTF's image through .. still found from a sibling folder",
         {{"A/gltf/box.gltf", climbingImage.json}, {"A/gltf/box.bin", climbingImage.buffer}, {"A/textures/skin.png", picture}},
         {}, "A/gltf/box.gltf", "A/shelf", {}, {"box.bin", "box.gltf"}},
        {"a glTF's buffer through ..",
         {{"A/gltf/box.gltf", climbingBuffer.json}, {"A/bin/box.bin", climbingBuffer.buffer}}, {}, "A/gltf/box.gltf", "B",
         "the file it names, A/bin/box.bin, cannot come with it (it lies outside the model's folder)", {}},
        {"a library that is a link in the model's folder",
         {{"A/obj/car.obj", "mtllib x.mtl\n" + mesh}, {"A/other/x.mtl", material}}, {{"A/obj/x.mtl", "../other/x.mtl"}},
         "A/obj/car.obj", "B", "the file it names, A/obj/x.mtl, cannot come with it (it is a link)", {}},
        {"a library named through .. that is not there cuts nothing",
         {{"A/obj/car.obj", "mtllib ../gone/x.mtl\n" + mesh}}, {}, "A/obj/car.obj", "B", {}, {"car.obj"}},
        {"a file that a model above reaches through a link is copied, not taken",
         {{"A/obj/car.obj", "mtllib car.mtl\n" + mesh}, {"A/obj/car.mtl", material}, {"A/top.obj", "mtllib car.mtl\n" + mesh}},
         {{"A/car.mtl", "obj/car.mtl"}}, "A/obj/car.obj", "B", {}, {"car.mtl", "car.obj"}, {"A/obj/car.mtl"}},
    };
    for (const Case& c : cases) {
        const TestLibrary library;
        QDir(library.root()).removeRecursively(); // each case starts from an empty library
        QDir().mkpath(library.root());
        for (const auto& [path, content] : c.files) {
            writeFile(library.path(path), content);
        }
        // The links come after the files they point to. A relative target counts from the link's
        // own folder, so ../other/x.mtl inside A/obj leads to A/other/x.mtl.
        for (const auto& [link, target] : c.links) {
            ASSERT_TRUE(QFile::link(target, library.path(link))) << c.what;
        }
        // The thumbnails are left out because only the ids and the index are needed here; the
        // moves below do not depend on pictures.
        ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0) << c.what;
        const QStringList before = treeBelow(library.path("A"));

        const HelperRun moved =
            library.run("folder-move-models", {"--folder", c.target, "--id", library.requireModel(c.model).id});
        const QString modelFolder = QFileInfo(c.model).path();
        // A refused case ends here: the answer names the model and the reason, the tree of A is
        // unchanged, the target is empty and the library still knows the model under its old path.
        if (!c.refusal.isEmpty()) {
            EXPECT_EQ(moved.answer["movedCount"].toInt(), 0) << c.what << moved.standardOutput.toStdString();
            EXPECT_EQ(strings(moved.answer["failedMoves"]),
                      QStringList{c.model + ": Could not move " + c.model + ": " + c.refusal})
                << c.what;
            EXPECT_EQ(treeBelow(library.path("A")), before) << c.what << ": nothing moved";
            EXPECT_EQ(treeBelow(library.path(c.target)), QStringList{}) << c.what;
            EXPECT_TRUE(library.model(c.model).has_value()) << c.what;
            continue;
        }
        ASSERT_EQ(moved.exitCode, 0) << c.what << moved.standardOutput.toStdString();
        EXPECT_EQ(moved.answer["movedCount"].toInt(), 1) << c.what << moved.standardOutput.toStdString();
        EXPECT_EQ(treeBelow(library.path(c.target)), c.arrives) << c.what;
        EXPECT_FALSE(QFileInfo::exists(library.path(c.model))) << c.what;
        // After a move, the files that must not have gone are read again. Those are the ones
        // outside the model's folder, such as A/other/x.mtl or A/top.obj, and those listed in
        // stays. The model's other files are covered by the listing of the target.
        for (const auto& [path, content] : c.files) {
            if (!path.startsWith(modelFolder + '/') || c.stays.contains(path)) {
                EXPECT_EQ(readFile(library.path(path)), content) << c.what << ": " << path.toStdString() << " stays";
            }
        }
    }
}

// The same rule has to hold for the two commands that move a model as part of saving its details.
// Each must leave the model, its details and the folders as they were, so one id can be used for
// all three attempts.
TEST(NamedFilesImport, SavesThatMoveAModelAreRefusedWhenItWouldNoLongerReachAFileItCannotTakeAlong)
{
    const TestLibrary library;
    writeFile(library.path("A/obj/car.obj"), "mtllib ../other/x.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    writeFile(library.path("A/other/x.mtl"), "newmtl paint\nKd 0.8 0.1 0.1\n");
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    const QString id = library.requireModel("A/obj/car.obj").id;
    const QString why = "Could not move A/obj/car.obj: the file it names, A/other/x.mtl, cannot come with it (it lies "
                        "outside the model's folder)";

    const HelperRun saved = library.run("metadata", {"--id", id, "--title", "Car", "--folder", "B"});
    EXPECT_NE(saved.exitCode, 0) << saved.standardOutput.toStdString();
    // The two commands report the same sentence in different places: a single save puts it in
    // error, the batch puts it in failedUpdates with the model's path before it.
    EXPECT_EQ(saved.answer["error"].toString(), why);
    const HelperRun batch = library.run("batch-metadata", {"--id", id, "--set-author", "Ann", "--move-folder", "B"});
    EXPECT_EQ(strings(batch.answer["failedUpdates"]), QStringList{"A/obj/car.obj: " + why}) << batch.standardOutput.toStdString();
    // The batch was told to set the author too. An author saved without the move would leave the
    // update half done, so the field must still be empty.
    EXPECT_EQ(library.requireModel("A/obj/car.obj").author, QString());
    // Nor does the folder it was to go to stay behind, empty.
    EXPECT_FALSE(QFileInfo::exists(library.path("B")));
    // With a target three levels deep, looking for C alone is enough: any of the new folders left
    // behind would mean that C exists.
    const HelperRun deeper = library.run("metadata", {"--id", id, "--title", "Car", "--folder", "C/D/E"});
    EXPECT_EQ(deeper.answer["error"].toString(), why);
    EXPECT_FALSE(QFileInfo::exists(library.path("C")));
}

// The text is built to put a material line at each awkward place of a file that is read in blocks.
// The expected list then shows that none is lost, cut short, invented or out of order.
TEST(NamedFilesImport, AnObjsMaterialLibrariesAreFoundWhereverTheirLinesLie)
{
    // A mesh of some megabytes, its libraries named at the top, across the
    // reader's block edges, after a very long line, with blanks, at the end.
    QByteArray obj = "mtllib top.mtl\n";
    // Ordinary vertex lines serve as filler. They bring the next material line to the wanted
    // distance from the start without adding any name of their own.
    const QByteArray vertex = "v 12.345678 23.456789 34.567890\n";
    const qsizetype blockEdge = 1 << 20;
    while (obj.size() < blockEdge) {
        obj += vertex;
    }
    // The cut leaves 1,048,570 bytes. After the newline added next, the word mtllib takes the
    // offsets 1,048,571 to 1,048,576, while the first block ends at 1,048,575. The letter b
    // therefore lies in the second block, and the line is found only if its two halves are joined.
    obj.truncate(blockEdge - 6);
    obj += "\nmtllib edge.mtl\r\n"; // cut by the first block's end
    // This one line is longer than three blocks, so a reader must carry on through blocks without
    // any line end. The mtllib near its close does not begin the line and may not be taken for a
    // reference.
    obj += "# " + QByteArray(3 * blockEdge, 'x') + " mtllib in-a-comment.mtl\n";
    obj += "\t mtllib blanks and spaces.mtl\n"; // one name, as the model reader reads the rest of the line
    while (obj.size() < 7 * blockEdge) {
        obj += vertex;
    }
    // The file ends without a newline, so the last name is complete only because the text ends. A
    // reader that hands out a line only when it meets a line end would miss it.
    obj += "f 1 2 3\nmtllib end.mtl";
    const QString path = testTempFolder() + "/large.obj";
    writeFile(path, obj);

    EXPECT_EQ(brimwell::helper::objMaterialLibraries(brimwell::helper::modelReferenceText(path, "OBJ")),
              (QStringList{"top.mtl", "edge.mtl", "blanks and spaces.mtl", "end.mtl"}));
}

// The limit is on processor time and not on the clock, so a busy machine does not make the test
// fail. The file is made of very many very short lines, where work done for each line costs far
// more than work done for each byte.
TEST(NamedFilesImport, MovingALargeObjCostsAboutOneReadOfIt)
{
    const TestLibrary library;
    // Some megabytes of short lines: reading them one allocation at a time
    // cost seconds of a fresh helper's time; one pass over them costs little.
    QByteArray obj = "mtllib large.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    // Three million lines of two bytes each are 6,000,000 bytes. The one reference stands in the
    // first line, yet the whole file has to be gone through, since further mtllib lines could
    // follow.
    obj += QByteArray("#\n").repeated(3'000'000);
    writeFile(library.path("Meshes/large.obj"), obj);
    writeFile(library.path("Meshes/large.mtl"), "newmtl grey\nKd 0.5 0.5 0.5\n");
    ASSERT_EQ(library.run("scan").exitCode, 0);
    const QString id = library.requireModel("Meshes/large.obj").id;

    // What the finished helper process spent, whatever else the machine runs.
    const double before = finishedChildrenProcessorSeconds();
    // This has to be the only helper run between the two readings. The clock read here counts
    // finished child processes, so any other child that ended in between would be added to the
    // move's cost.
    const HelperRun moved = library.run("folder-move-models", {"--folder", "Moved", "--id", id});
    const double spent = finishedChildrenProcessorSeconds() - before;
    ASSERT_EQ(moved.exitCode, 0) << moved.standardOutput.toStdString();
    EXPECT_EQ(moved.answer["movedCount"].toInt(), 1);
    EXPECT_TRUE(QFileInfo(library.path("Moved/large.mtl")).isFile());
    EXPECT_LT(spent, 3.0) << "seconds of processor time";
}

// The cost that could grow here is the square of the batch: 24 models, each asking all the others
// on its move. The test measures the bytes read instead of time, which gives the same answer on a
// slow machine and a fast one.
TEST(NamedFilesImport, ABatchMoveReadsEachModelAboutOnce)
{
    // Models of one folder, each naming its own material library: every
    // model that moves asks the others whether they name its files, and none
    // of them may be read again for each model that moves.
    const TestLibrary library;
    constexpr int kModels = 24;
    // A vertex line has 29 bytes, so 10,000 of them make 290,000 and the 24 models together about
    // 7 million. That is large enough for the models to outweigh the other files the command
    // reads.
    const QByteArray mesh = QByteArray("v 1.000000 2.000000 3.000000\n").repeated(10'000) + "f 1 2 3\n";
    qint64 modelBytes = 0;
    for (int i = 0; i < kModels; ++i) {
        const QByteArray name = "part-" + QByteArray::number(i);
        const QByteArray obj = "mtllib " + name + ".mtl\nusemtl paint\n" + mesh;
        writeFile(library.path("Parts/" + name + ".obj"), obj);
        writeFile(library.path("Parts/" + name + ".mtl"), "newmtl paint\nKd 0.8 0.1 0.1\n");
        // Only the OBJ texts are added up; the small material libraries fall within the room the
        // limit leaves.
        modelBytes += obj.size();
    }
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    // The arguments are spelled out in full, with the library command and its root, because this
    // call does not go through library.run.
    QStringList arguments = {"library", "folder-move-models", "--library-root", library.root(), "--folder", "Moved"};
    for (int i = 0; i < kModels; ++i) {
        arguments << "--id" << library.requireModel(QStringLiteral("Parts/part-%1.obj").arg(i)).id;
    }

    // The bytes this process reads from files while the move runs in it.
    const auto bytesRead = [] {
        // Linux reports here, under rchar, the bytes a process has obtained through read calls,
        // whether they came from the disk or from memory. A file already in the cache therefore
        // counts too. The value -1 marks a system without this file or this line, and the check
        // below stops the test there.
        QFile io("/proc/self/io");
        if (!io.open(QIODevice::ReadOnly)) {
            return qint64(-1);
        }
        for (const QByteArray& line : io.readAll().split('\n')) {
            if (line.startsWith("rchar:")) {
                // mid(6) steps over the six characters of "rchar:". Every return of this lambda
                // has to be of one type, as none is written out, and toLongLong gives the same
                // type as the qint64 of the other branches.
                return line.mid(6).trimmed().toLongLong();
            }
        }
        return qint64(-1);
    };
    const qint64 before = bytesRead();
    ASSERT_GE(before, 0) << "no read accounting in /proc/self/io";
    // Runs the command inside the test process instead of starting the helper, because the figures
    // of /proc/self/io are those of the process that asks.
    const brimwell::helper::CommandOutcome moved = brimwell::helper::runCommandLine(arguments);
    const qint64 read = bytesRead() - before;
    ASSERT_EQ(moved.exitCode, 0) << QJsonDocument(moved.answer).toJson().toStdString();
    EXPECT_EQ(moved.answer["movedCount"].toInt(), kModels);
    EXPECT_TRUE(QFileInfo(library.path("Moved/part-0.mtl")).isFile());
    // Reading each model once costs modelBytes, about 7 million here, and the limit allows twice
    // that. Reading all of them again for each of the 24 moves would come to well over 100
    // million, so the two cannot be confused.
    EXPECT_LT(read, 2 * modelBytes) << "bytes read, for " << modelBytes << " bytes of models";
}

// Guards the answers a batch remembers about its models against going out of date. After the first
// model has moved, its old path may no longer count as one that names the buffer.
TEST(NamedFilesImport, InOneBatchTheLastModelToLeaveAFolderTakesTheFileTheyShared)
{
    // What the batch found the first model naming is where that model was:
    // once it has gone, the second is the only one left naming the buffer.
    const TestLibrary library;
    const GltfFiles first = gltfBox(1, 2, 3, "shared.bin");
    writeFile(library.path("Kit/first.gltf"), first.json);
    writeFile(library.path("Kit/second.gltf"), gltfBox(1, 2, 3, "shared.bin").json);
    writeFile(library.path("Kit/shared.bin"), first.buffer);
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);

    // The first move copies shared.bin to Shelf, since second.gltf in Kit still names it. The
    // second move then finds the same bytes already in Shelf, and as nobody in Kit names the old
    // file any longer, it has to go.
    const HelperRun moved =
        library.run("folder-move-models", {"--folder", "Shelf", "--id", library.requireModel("Kit/first.gltf").id, "--id",
                                           library.requireModel("Kit/second.gltf").id});
    ASSERT_EQ(moved.exitCode, 0) << moved.standardOutput.toStdString();
    EXPECT_EQ(moved.answer["movedCount"].toInt(), 2) << moved.standardOutput.toStdString();
    EXPECT_EQ(treeBelow(library.path("Shelf")), (QStringList{"first.gltf", "second.gltf", "shared.bin"}));
    EXPECT_EQ(treeBelow(library.path("Kit")), QStringList{}) << "nothing left behind";
}

TEST(NamedFilesImport, AGltfOneModelNamesItsBuffersImagesAndShadersByName)
{
    // glTF 1.0 keeps buffers, images and shaders in objects keyed by name.
    const QByteArray truck = R"({"asset":{"version":"1.0"},
        "buffers":{"CesiumMilkTruck":{"byteLength":4,"type":"arraybuffer","uri":"CesiumMilkTruck.bin"}},
        "images":{"image0":{"uri":"textures/truck.png"},"inline":{"uri":"data:image/png;base64,AAAA"}},
        "shaders":{"vs":{"type":35633,"uri":"truck0VS.glsl"},"escape":{"type":35632,"uri":"../up.glsl"}}})";
    // The two entries that name no file of the folder are missing from the list: the inline
    // picture, whose data is in the description, and the shader that climbs to ../up.glsl. What
    // remains comes in the order buffers, images, shaders.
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
    // Each file beside the model is named by it, so none may be counted as unsupported. If the
    // shader went unnoticed, truck0VS.glsl would turn up in this number.
    EXPECT_EQ(run.answer.value("skippedUnsupportedCount").toInt(), 0) << run.standardOutput.toStdString();
    for (const char* copied : {"Truck/CesiumMilkTruck.bin", "Truck/textures/truck.png", "Truck/truck0VS.glsl"}) {
        EXPECT_TRUE(QFileInfo(library.path(copied)).isFile()) << copied;
    }
}

// One model's buffers and images as a description of either form: the
// older keyed by name (views and textures referring to them by name), the
// newer in arrays referring by index.
struct NamedParts {
    QList<std::pair<QString, QString>> buffers; // name, uri
    QList<std::pair<QString, QString>> images;
};

// Builds both forms from the same parts, so that a difference in the result can only come from how
// the description is read. Each buffer also gets a view and each image a texture, and these refer
// back to it by name in the older form and by position in the newer.
QByteArray gltfDescription(const NamedParts& parts, bool keyedByName)
{
    // Nothing is escaped here or in the uri texts below. Whoever fills NamedParts has to write the
    // names and paths as they must stand inside a JSON string, with a backslash doubled.
    const auto quoted = [](const QString& name) { return QStringLiteral("\"%1\"").arg(name); };
    QStringList buffers, views, images, textures;
    for (qsizetype i = 0; i < parts.buffers.size(); ++i) {
        const auto& [name, uri] = parts.buffers.at(i);
        const QString buffer = QStringLiteral(R"({"byteLength":4,"uri":"%1"})").arg(uri);
        // For the second buffer, called b-wheels, the newer form gives
        // {"buffer":1,"byteLength":4}. The older one gives the same with "b-wheels" in place of
        // the 1, stored under the key view-b-wheels.
        const QString view = QStringLiteral(R"({"buffer":%1,"byteLength":4})")
                                 .arg(keyedByName ? quoted(name) : QString::number(i));
        buffers.append(keyedByName ? quoted(name) + ':' + buffer : buffer);
        views.append(keyedByName ? quoted("view-" + name) + ':' + view : view);
    }
    for (qsizetype i = 0; i < parts.images.size(); ++i) {
        const auto& [name, uri] = parts.images.at(i);
        const QString image = QStringLiteral(R"({"uri":"%1"})").arg(uri);
        const QString texture = QStringLiteral(R"({"source":%1})").arg(keyedByName ? quoted(name) : QString::number(i));
        images.append(keyedByName ? quoted(name) + ':' + image : image);
        textures.append(keyedByName ? quoted("texture-" + name) + ':' + texture : texture);
    }
    const QString open = keyedByName ? QStringLiteral("{") : QStringLiteral("[");
    const QString close = keyedByName ? QStringLiteral("}") : QStringLiteral("]");
    const auto list = [&](const QStringList& members) { return open + members.join(',') + close; };
    // All five values are passed in a single arg call, which fills the places in one pass. This
    // matters because some paths contain %2E or %20: in a chain of calls, a later one would take
    // the %2 of an inserted path for its own place marker and destroy the text.
    return QStringLiteral(R"({"asset":{"version":"%1"},"buffers":%2,"bufferViews":%3,"images":%4,"textures":%5})")
        .arg(keyedByName ? QStringLiteral("1.0") : QStringLiteral("2.0"), list(buffers), list(views), list(images), list(textures))
        .toUtf8();
}

TEST(NamedFilesImport, BothFormsOfAGltfNameTheSameFiles)
{
    struct Case {
        const char* what;
        NamedParts parts;
        QStringList named; // in the order of the numbered form
    };
    // In the second case the order tells the two forms apart: by number z.bin comes first, by name
    // alpha sorts before zeta and a.bin would lead. Both pictures there are skin.png, which must
    // be listed once. The third case keeps a single good buffer at the end, so that a reader
    // giving up at the first bad reference would show.
    const Case cases[] = {
        {"plain files, names sorting as the numbers do",
         {{{"a-body", "body.bin"}, {"b-wheels", "parts/wheels.bin"}}, {{"a-skin", "textures/skin.png"}}},
         {"body.bin", "parts/wheels.bin", "textures/skin.png"}},
        {"names sorting against the numbers, one file named twice",
         {{{"zeta", "z.bin"}, {"alpha", "a.bin"}}, {{"tread", "skin.png"}, {"paint", "skin.png"}}},
         {"z.bin", "a.bin", "skin.png"}},
        {"references that leave the folder or name no file",
         {{{"up", "../secret.bin"},
           {"deep", "parts/../../secret.bin"},
           {"encoded", "parts/%2E%2E/%2E%2E/secret.bin"},
           {"absolute", "/etc/hostname"},
           {"scheme", "file:///etc/hostname"},
           {"inline", "data:application/octet-stream;base64,AAAAAA=="},
           {"kept", "body.bin"}},
          {{"web", "https://example.invalid/skin.png"}, {"back", "..\\\\secret.png"}}},
         {"body.bin"}},
        {"percent-encoded and dotted paths",
         {{{"body", "./parts/robot%20body.bin"}}, {{"skin", "textures//sk%C3%AFn.png"}}},
         {"parts/robot body.bin", QString::fromUtf8("textures/sk\xC3\xAFn.png")}},
    };
    // The model gets a folder one level below Forms, so ../secret.bin and the forms that boil down
    // to it lead to a file that really exists. Leaving them out is then due to the rule and not to
    // an absent file.
    const QString folder = testTempFolder() + "/Forms/model";
    writeFile(testTempFolder() + "/Forms/secret.bin", "abcd");
    writeFile(testTempFolder() + "/Forms/secret.png", "abcd");
    for (const Case& c : cases) {
        const QByteArray numbered = gltfDescription(c.parts, false);
        const QByteArray keyed = gltfDescription(c.parts, true);
        EXPECT_EQ(brimwell::helper::gltfNamedFiles(numbered), c.named) << c.what << "\n" << numbered.toStdString();
        QStringList fromKeyed = brimwell::helper::gltfNamedFiles(keyed);
        // The comparison of the keyed form ignores order: a JSON object hands out its members
        // sorted by key, so its list may be arranged differently from the numbered one. Only the
        // numbered form above is held to the exact order.
        QStringList expected = c.named;
        fromKeyed.sort();
        expected.sort();
        EXPECT_EQ(fromKeyed, expected) << c.what << "\n" << keyed.toStdString();

        // On disk, with every named file present and the escaping ones too.
        QDir(folder).removeRecursively();
        for (const QString& file : c.named) {
            writeFile(folder + "/" + file, "abcd");
        }
        // Both descriptions are written to the same model.gltf one after the other, with the named
        // files left in place. This second pass goes through the file on disk and not through the
        // text alone, and must give the same names.
        for (const QByteArray& description : {numbered, keyed}) {
            writeFile(folder + "/model.gltf", description);
            QStringList onDisk = brimwell::helper::namedFilesOnDisk(folder + "/model.gltf", "GLTF", folder);
            onDisk.sort();
            EXPECT_EQ(onDisk, expected) << c.what << "\n" << description.toStdString();
        }
    }
}

TEST(NamedFilesImport, OnlyPlainPathsInsideTheModelsFolderNameFiles)
{
    using brimwell::helper::confinedReference;
    // Pairs of a reference and the path it stands for below the model's folder, with nullptr where
    // it stands for none. Encoded dots are judged after decoding, so a/%2E%2E/%2E%2E/secret.bin is
    // refused like its plain form, and a backslash counts as a separator. Paths with a drive
    // letter or a network share shrink to their last part, while /etc/hostname does not.
    const std::pair<const char*, const char*> cases[] = {
        {"robot.bin", "robot.bin"},
        {"./buffers/robot%20body.bin", "buffers/robot body.bin"},
        {"a\\b.png", "a/b.png"},
        {"../secret.bin", nullptr},
        {"a/../../secret.bin", nullptr},
        {"a/%2E%2E/%2E%2E/secret.bin", nullptr},
        {"/etc/hostname", nullptr},
        {"file:///etc/hostname", nullptr},
        // The exporter's machine's path: the file of its name beside the model.
        {"C:/Users/x.bin", "x.bin"},
        {"file:///C:/Users/x%20y.bin", "x y.bin"},
        {"%5C%5Cnas%5Cshare%5Cz.bin", "z.bin"},
        {"data:application/octet-stream;base64,AAAA", nullptr},
        {"", nullptr},
        {".", nullptr},
    };
    for (const auto& [reference, expected] : cases) {
        const auto got = confinedReference(QString::fromUtf8(reference), true);
        if (expected) {
            EXPECT_EQ(got.value_or("<none>").toStdString(), expected) << reference;
        } else {
            // The text after the check uses the value inside got. It is put together only when the
            // check fails, which is exactly when there is a value.
            EXPECT_FALSE(got.has_value()) << reference << " gave " << got->toStdString();
        }
    }
    // Options with their values come before the name: -o takes the three numbers, -clamp takes
    // "on", and all that is left, "my texture.png", is one name with a blank in it. The Kd line
    // has no file and the last line is a comment, so both give nothing. The leading slash of
    // /abs.png is dropped and the file is looked for beside the model.
    EXPECT_EQ(brimwell::helper::materialTextureFiles("map_Kd -o 1 2 3 -clamp on my texture.png\nbump -bm 0.3 n.png\n"
                                                     "map_Ka /abs.png\nKd 1 1 1\n# map_Kd hidden.png\n"),
              (QStringList{"my texture.png", "n.png", "abs.png"}));
    // The model reader reads the rest of an "mtllib" line as one name.
    EXPECT_EQ(brimwell::helper::objMaterialLibraries("mtllib a.mtl b.mtl\nmtllib ../c.mtl\nv 0 0 0\n"),
              (QStringList{"a.mtl b.mtl"}));

    // Those that climb out are still followed by a reader: they are told apart.
    QStringList climbing;
    EXPECT_EQ(brimwell::helper::objMaterialLibraries("mtllib a.mtl\nmtllib ./../c.mtl\nmtllib /d.mtl\nmtllib sub/../e.mtl\n", &climbing),
              (QStringList{"a.mtl", "d.mtl"}));
    // The leading "./" is gone from the first name, but the second is kept with its ".." although
    // it ends up inside the folder again. Any ".." in an OBJ's reference is enough to put it in
    // this list instead of the other.
    EXPECT_EQ(climbing, (QStringList{"../c.mtl", "sub/../e.mtl"}));
    climbing.clear();
    EXPECT_EQ(brimwell::helper::gltfNamedFiles(
                  R"({"buffers":[{"uri":"a/%2E%2E/%2E%2E/secret.bin"},{"uri":"b.bin"}],"images":[{"uri":"..\\up.png"}]})",
                  &climbing),
              QStringList{"b.bin"});
    // The names are given decoded, with %2E%2E as two dots and the backslash as a slash, so a
    // caller can look them up or show them without further work. The buffer b.bin stays in the
    // ordinary result, which shows that a name goes into one list only.
    EXPECT_EQ(climbing, (QStringList{"a/../../secret.bin", "../up.png"}));
}

// Three depths are tried on four routes, two into the library and two within it. Each round ends
// in the same checks, driven by the one flag refused, so the imports and the moves have to agree
// on where the limit lies and on the reason they give.
TEST(NamedFilesImport, AModelWhoseNamedFileLiesPastTheFolderBoundsIsRefusedWithTheReasonAndLeavesNothingBehind)
{
    // A glTF names its buffer n0/n1/.../t.bin, `levels` folders below its own:
    // those folders come from outside as an imported folder's do, and may go
    // as deep as the one bound of folder paths from outside, no deeper.
    const auto reference = [](int levels) {
        // For two levels the result is n0/n1/t.bin. The file name itself is not counted as a
        // level, so reference(64) has 64 folders and 65 parts.
        QStringList parts;
        for (int level = 0; level < levels; ++level) {
            parts.append(QString("n%1").arg(level));
        }
        return (parts + QStringList{"t.bin"}).join('/');
    };
    const QString reason = "its path below the model's folder would have more than 64 folder levels";
    enum class Route { fileImport, zipImport, move, save };
    const struct {
        const char* what;
        Route route;
    } routes[] = {{"file import", Route::fileImport}, {"zip import", Route::zipImport}, {"move", Route::move}, {"save", Route::save}};
    const TestLibrary library;
    // 64 is the deepest that must pass and 65 the first that must not, which pins the limit from
    // both sides; 100 is well past it.
    for (const int levels : {64, 65, 100}) {
        const QString named = reference(levels);
        const GltfFiles model = gltfBox(1, 2, 3, named);
        const bool refused = levels > 64;
        for (const auto& route : routes) {
            SCOPED_TRACE(QString("%1 folder levels, %2").arg(levels).arg(route.what).toStdString());
            startEmptyLibrary(library);
            const QString source = testTempFolder() + "/Deep";
            // The source folder is shared by the rounds. Emptying it removes the deep folders of
            // an earlier depth, which would otherwise lie beside the next model.
            QDir(source).removeRecursively();
            QString failure;
            QString arrived; // the model's library path, had it gone
            if (route.route == Route::fileImport || route.route == Route::zipImport) {
                arrived = "Dest/t.gltf";
                HelperRun run;
                if (route.route == Route::fileImport) {
                    writeFile(source + "/t.gltf", model.json);
                    writeFile(source + "/" + named, model.buffer);
                    run = library.run("import", {"--destination-folder", "Dest", "--path", source + "/t.gltf"});
                } else {
                    const QString archive = source + "/deep.zip";
                    writeFile(archive, zipArchive({{"t.gltf", model.json}, {named, model.buffer}}));
                    run = library.run("import", {"--destination-folder", "Dest", "--path", archive, "--archive-mode",
                                                 archive + "=ExtractModelsPreservingFolders", "--archive-folder-handling",
                                                 archive + "=CurrentFolder"});
                }
                ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
                EXPECT_EQ(run.answer["importedCount"].toInt(), refused ? 0 : 1) << run.standardOutput.toStdString();
                failure = strings(run.answer["failedImports"]).join("\n");
                if (refused) {
                    // The pattern matches n0 only as a complete part of a path, at its start or
                    // after a slash. Since n0 is the outermost of the named folders, its absence
                    // anywhere in the library means that no part of the chain was left behind.
                    EXPECT_TRUE(treeBelow(library.root()).filter(QRegularExpression("(^|/)n0(/|$)")).isEmpty())
                        << joinedNames(treeBelow(library.root()));
                }
            } else {
                // For the two routes within the library, the model is written there directly and
                // scanned. The import's own limit thus has no say, and what is tested is the limit
                // of the move.
                writeFile(library.path("Deep/t.gltf"), model.json);
                writeFile(library.path("Deep/" + named), model.buffer);
                ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
                const QString id = library.requireModel("Deep/t.gltf").id;
                arrived = "Shelf/t.gltf";
                if (route.route == Route::move) {
                    const HelperRun moved = library.run("folder-move-models", {"--folder", "Shelf", "--id", id});
                    ASSERT_EQ(moved.exitCode, 0) << moved.standardOutput.toStdString();
                    EXPECT_EQ(moved.answer["movedCount"].toInt(), refused ? 0 : 1) << moved.standardOutput.toStdString();
                    failure = strings(moved.answer["failedMoves"]).join("\n");
                } else {
                    const HelperRun saved = library.run("metadata", {"--id", id, "--title", "Deep", "--folder", "Shelf"});
                    // A save that is refused fails the command, whereas the batch move above it
                    // exits with 0 in either case.
                    EXPECT_EQ(saved.exitCode != 0, refused) << saved.standardOutput.toStdString();
                    failure = saved.answer["error"].toString();
                }
                // What could not go stays whole where it was.
                EXPECT_EQ(library.model("Deep/t.gltf").has_value(), refused);
                EXPECT_EQ(QFileInfo(library.path("Deep/" + named)).isFile(), refused);
                if (refused) {
                    EXPECT_FALSE(QFileInfo::exists(library.path("Shelf/n0")));
                }
            }
            // The sentence is looked for in two pieces because the path between them differs: an
            // import quotes n0/.../t.bin as the model writes it, a move gives the library path
            // with Deep/ in front. Where the model goes through, failure is empty and the pieces
            // must be missing.
            EXPECT_EQ(failure.contains("the file it names, ") && failure.contains(named + ", cannot come with it (" + reason + ")"),
                      refused)
                << failure.toStdString();
            // Holds the library's index and its files to the same answer: the model is known at
            // its new path, and its buffer lies below the new folder, only when the depth was
            // allowed.
            EXPECT_EQ(library.model(arrived).has_value(), !refused);
            EXPECT_EQ(QFileInfo(library.path(QFileInfo(arrived).path() + "/" + named)).isFile(), !refused);
        }
    }
}

namespace {

// A name as a Mac stores it (decomposed) and as most other systems do.
QString decomposed(const QString& name)
{
    // In this form a letter with an accent becomes the bare letter followed by a separate accent.
    // The é of café is one character, U+00E9, before and two, e and U+0301, after; the names look
    // alike but are different bytes on disk.
    return name.normalized(QString::NormalizationForm_D);
}

// The members are written in the order given, which some cases below depend on because they put a
// file before the one that names it. All models land directly in Dest, whatever folders the
// archive has.
HelperRun importZipFlat(const TestLibrary& library, const QString& archive, const NamedTestFiles& members)
{
    writeFile(archive, zipArchive(members));
    return library.run("import", {"--destination-folder", "Dest", "--path", archive, "--archive-mode",
                                  archive + "=ExtractModelsFlat", "--archive-folder-handling", archive + "=CurrentFolder"});
}

} // namespace

TEST(NamedFilesImport, AnArchivesNamedEntryIsFoundInEitherNormalFormAndPlacedUnderTheNameTheModelWrites)
{
    const QString composed = QString::fromUtf8("caf\xC3\xA9.bin");
    // Makes sure that the two spellings really differ. If the text above were already decomposed,
    // every case would compare a name with itself and prove nothing.
    ASSERT_NE(composed, decomposed(composed));
    struct Case {
        const char* what;
        QString written; // as the model names its buffer
        QString stored;  // as the archive names the entry
    };
    const Case cases[] = {
        {"both decomposed, as a Mac zips them", decomposed(composed), decomposed(composed)},
        {"the model composed, the entry decomposed", composed, decomposed(composed)},
        {"the model decomposed, the entry composed", decomposed(composed), composed},
    };
    const TestLibrary library;
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startEmptyLibrary(library);
        const GltfFiles model = gltfBox(1, 2, 3, c.written);
        // The preview extraction further down uses the same model id and the same entry name in
        // every case, so the archive's path is all that tells one case from another there.
        const QString archive = testTempFolder() + "/mac-" + QString::number(++number) + ".zip";
        const HelperRun run = importZipFlat(library, archive, {{"Kit/m.gltf", model.json}, {"Kit/" + c.stored, model.buffer}});
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
        EXPECT_EQ(run.answer["importedCount"].toInt(), 1) << run.standardOutput.toStdString();
        EXPECT_EQ(joinedNames(strings(run.answer["failedImports"])), "");
        // On this system the two forms are two names: the model finds only the one it writes.
        QStringList names{"m.gltf", c.written};
        names.sort();
        // The name expected is always the one the model writes, not the one the archive stores. In
        // the second and third case the two differ, so the file has to be renamed on its way out.
        EXPECT_EQ(joinedNames(treeBelow(library.path("Dest"))), joinedNames(names));
        EXPECT_TRUE(readFile(library.path("Dest/" + c.written)) == model.buffer);
        const HelperRun preview = namedFilesPreviewScene(library.path("Dest/m.gltf"));
        EXPECT_EQ(preview.exitCode, 0) << preview.standardOutput.toStdString();

        // Taken out of the archive on its own (to preview it), it finds its buffer the same way.
        const HelperRun extract =
            runHelper({"archive", "extract", "--path", archive, "--model-id", "m", "--entry", "Kit/m.gltf"});
        ASSERT_EQ(extract.exitCode, 0) << extract.standardOutput.toStdString();
        const QString extracted = extract.answer.value("extractedPath").toString();
        // The preview copy is held to the same rule as the library: the buffer beside it must
        // carry the model's own spelling, or the preview right after this would not find it.
        EXPECT_TRUE(readFile(QFileInfo(extracted).absolutePath() + "/" + c.written) == model.buffer);
        EXPECT_EQ(namedFilesPreviewScene(extracted).exitCode, 0);
    }
}

// When two entries answer to the name a model writes and their bytes differ, there is no telling
// which one is meant, so the model is kept out and the choice is not left to the order of entries.
// Equal bytes leave no doubt and are let through.
TEST(NamedFilesImport, ArchiveEntriesThatWouldLandOnOneNameWithDifferentContentsKeepOutTheModelsThatNameThem)
{
    const QString composed = QString::fromUtf8("caf\xC3\xA9.bin");
    const GltfFiles first = gltfBox(1, 2, 3, composed);
    // Names the same word as the first model, but in the decomposed spelling and for a box of
    // another size. Each of the two models has its own file, yet each file also answers to the
    // other's reference.
    const GltfFiles second = gltfBox(4, 5, 6, decomposed(composed));
    const GltfFiles twice = gltfBox(7, 8, 9, "gear.bin");
    const QString reason = "the file it names, %1, is in the archive twice with different contents";
    struct Case {
        const char* what;
        NamedTestFiles members;       // besides Kit/fine.stl
        NamedTestFiles after;         // every file of the library's "Dest" besides fine.stl
        QStringList refused;          // failedImports lines after the archive's name
    };
    // The first and the last case hold the same four files and differ only in their folders. Side
    // by side in Kit, each name matches two entries, so both models are refused. In Kit/a and
    // Kit/b each model has one candidate, and even in the single folder Dest the two spellings
    // remain two files.
    const Case cases[] = {
        {"two models, one name in both forms, side by side",
         {{"Kit/a.gltf", first.json}, {"Kit/" + composed, first.buffer}, {"Kit/b.gltf", second.json},
          {"Kit/" + decomposed(composed), second.buffer}},
         {},
         {"Kit/a.gltf: " + reason.arg(composed), "Kit/b.gltf: " + reason.arg(decomposed(composed))}},
        {"one entry name given twice",
         {{"Kit/gear.bin", twice.buffer}, {"Kit/g.gltf", twice.json}, {"Kit/gear.bin", first.buffer}},
         {},
         {"Kit/g.gltf: " + reason.arg("gear.bin")}},
        {"a texture given twice, once before the material library that names it",
         {{"Kit/paint.png", pngPicture(4, 4, qRgb(10, 200, 10))}, {"Kit/car.obj", kObj},
          {"Kit/car.mtl", "newmtl paint\nmap_Kd paint.png\n"}, {"Kit/paint.png", pngPicture(4, 4, qRgb(200, 10, 10))}},
         {},
         {"Kit/car.obj: " + reason.arg("paint.png")}},
        {"one entry name given twice with the same contents",
         {{"Kit/gear.bin", twice.buffer}, {"Kit/g.gltf", twice.json}, {"Kit/gear.bin", twice.buffer}},
         {{"g.gltf", twice.json}, {"gear.bin", twice.buffer}},
         {}},
        {"two models in folders of their own, one name in both forms, taken out into one folder",
         {{"Kit/a/a.gltf", first.json}, {"Kit/a/" + composed, first.buffer}, {"Kit/b/b.gltf", second.json},
          {"Kit/b/" + decomposed(composed), second.buffer}},
         {{"a.gltf", first.json}, {composed, first.buffer}, {"b.gltf", second.json}, {decomposed(composed), second.buffer}},
         {}},
    };
    const TestLibrary library;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startEmptyLibrary(library);
        // The plain model fine.stl is added to every case as the last entry, so each run must
        // import at least this one, however many are refused before it.
        const HelperRun run =
            importZipFlat(library, testTempFolder() + "/kit.zip", c.members + NamedTestFiles{{"Kit/fine.stl", asciiStlTetrahedron()}});
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
        QStringList refused;
        for (const QString& line : c.refused) {
            refused.append("kit.zip: " + line);
        }
        EXPECT_EQ(joinedNames(strings(run.answer["failedImports"])), joinedNames(refused));
        // The list after holds each model with its one buffer, so half its size is the number of
        // models, and fine.stl is the 1. Four files give 3, two give 2, an empty list gives 1. A
        // new case whose model has more or fewer companions would not fit this sum.
        EXPECT_EQ(run.answer["importedCount"].toInt(), 1 + int(c.after.size()) / 2) << run.standardOutput.toStdString();
        QStringList names{"fine.stl"};
        for (const auto& [name, bytes] : c.after) {
            names.append(name);
            EXPECT_TRUE(readFile(library.path("Dest/" + name)) == bytes) << name.toStdString() << " holds other bytes";
        }
        names.sort();
        EXPECT_EQ(joinedNames(treeBelow(library.path("Dest"))), joinedNames(names));
        for (const auto& [name, bytes] : c.after) {
            if (name.endsWith(".gltf")) {
                const HelperRun preview = namedFilesPreviewScene(library.path("Dest/" + name));
                EXPECT_EQ(preview.exitCode, 0) << name.toStdString() << preview.standardOutput.toStdString();
            }
        }
    }
}

// A model's own file may turn up in its list of named files. It must then not be treated as a
// companion as well, which could leave a second copy or make the next scan find another model.
// Only the import is checked, as a description is no usable buffer for a preview.
TEST(NamedFilesImport, AModelThatNamesItselfIsImportedOnceAndStaysOneModel)
{
    const QString composed = QString::fromUtf8("caf\xC3\xA9.gltf");
    struct Case {
        const char* what;
        QString name;    // the model's file
        QString written; // as it names its buffer
    };
    const Case cases[] = {
        {"by its own name", "m0.gltf", "m0.gltf"},
        {"by its own name in the other normal form", composed, decomposed(composed)},
    };
    const TestLibrary library;
    for (const Case& c : cases) {
        for (const ImportRoute& route : kImportRoutes) {
            SCOPED_TRACE(std::string(c.what) + ", " + route.what);
            startEmptyLibrary(library);
            // The folder holds this one file and nothing else, so whatever else appears in the
            // library can only be a second copy of it.
            const HelperRun run = importFolderByRoute(library, route, "Dest", {{c.name, gltfBox(1, 2, 3, c.written).json}});
            ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
            EXPECT_EQ(run.answer["importedCount"].toInt(), 1) << run.standardOutput.toStdString();
            EXPECT_EQ(joinedNames(strings(run.answer["failedImports"])), "");
            const QStringList tree = treeBelow(library.path("Dest"));
            // The count is what matters. In the second case the name on disk may be in either
            // spelling as far as this test goes, and the check below takes it from the listing.
            ASSERT_EQ(tree.size(), 1) << joinedNames(tree);
            // The next scan finds nothing new.
            ASSERT_EQ(library.run("scan").exitCode, 0);
            EXPECT_EQ(joinedNames(library.models().keys()), joinedNames({"Dest/" + tree.first()}));
        }
    }
}

namespace {

// Expects the archive to exist already, unlike importZipFlat, so that a test can put one archive
// through several modes.
HelperRun importArchiveInMode(const TestLibrary& library, const QString& archive, const QString& mode)
{
    return library.run("import", {"--destination-folder", "Dest", "--path", archive, "--archive-mode", archive + "=" + mode,
                                  "--archive-folder-handling", archive + "=CurrentFolder"});
}

// On success the answer holds extractedPath, and on refusal error. Callers that expect a refusal
// have to check the exit code first.
HelperRun extractForPreview(const QString& archive, const QString& entry)
{
    return runHelper({"archive", "extract", "--path", archive, "--model-id", "m", "--entry", entry});
}

} // namespace

// The leading "./" must vanish in whatever mode is used and also in the commands that work on the
// packed archive, so that one file has one name everywhere. The two entries with dots further
// inside are still to be refused.
TEST(NamedFilesImport, ATarballMadeFromInsideItsFolderIsReadFromItsTopInEveryMode)
{
    // As "tar -czf kit.tgz -C kit ." writes it: every name starts with "./",
    // and "./" itself is the first entry.
    using Kind = FixtureEntry::Kind;
    const QByteArray mtl = "newmtl paint\nmap_Kd textures/paint.png\n";
    const QByteArray paint = pngPicture(4, 4, qRgb(10, 200, 10));
    const QString archive = testTempFolder() + "/kit.tgz";
    writeFixtureArchive(archive, FixtureFormat::tarGz,
                        {{"./", {}, {}, Kind::directory},
                         {"./part.stl", stlText("part")},
                         {"./car/", {}, {}, Kind::directory},
                         {"./car/car.obj", kObj},
                         {"./car/car.mtl", mtl},
                         {"./car/textures/paint.png", paint},
                         {"././again.stl", stlText("again")},
                         // Still refused: these leave their folder, or walk in place within it.
                         {"./../escape.stl", stlText("escape")},
                         {"./car/./inner.stl", stlText("inner")}});
    struct Case {
        const char* mode;
        QStringList tree;   // below Dest, folders too
        QStringList models; // below Dest
    };
    // In flat mode car.obj moves up to Dest and takes car.mtl and textures/paint.png along in
    // their places relative to it. Kept packed, only the archive itself is on disk, while its
    // models are known by the archive's path, two colons and the entry's name without "./".
    const Case cases[] = {
        {"ExtractModelsFlat",
         {"again.stl", "car.mtl", "car.obj", "part.stl", "textures", "textures/paint.png"},
         {"again.stl", "car.obj", "part.stl"}},
        {"ExtractModelsPreservingFolders",
         {"again.stl", "car", "car/car.mtl", "car/car.obj", "car/textures", "car/textures/paint.png", "part.stl"},
         {"again.stl", "car/car.obj", "part.stl"}},
        {"KeepArchiveAndIndexModels",
         {"kit.tgz"},
         {"kit.tgz", "kit.tgz::again.stl", "kit.tgz::car/car.obj", "kit.tgz::part.stl"}},
    };
    const TestLibrary library;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        startEmptyLibrary(library);
        const HelperRun run = importArchiveInMode(library, archive, c.mode);
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
        const QStringList failed = strings(run.answer["failedImports"]);
        // The refusals come in the order of the archive, first the entry that climbs out and then
        // the one with a dot in its middle. Checking the size first keeps the two at calls below
        // within the list.
        ASSERT_EQ(failed.size(), 2) << joinedNames(failed);
        EXPECT_TRUE(failed.at(0).contains(R"(cannot contain "..")")) << failed.at(0).toStdString();
        EXPECT_TRUE(failed.at(1).contains(R"(cannot contain ".")")) << failed.at(1).toStdString();
        EXPECT_EQ(joinedNames(treeBelow(library.path("Dest"))), joinedNames(c.tree));
        QStringList models;
        for (const QString& model : library.models().keys()) {
            // The library's keys begin with the destination folder. Cutting off its five
            // characters lets the expected lists be written relative to Dest.
            models.append(model.mid(QString("Dest/").size()));
        }
        EXPECT_EQ(joinedNames(models), joinedNames(c.models));
    }

    // Kept packed, its models are listed and taken out by the names they are indexed under.
    const HelperRun listing = runHelper({"archive", "inspect", "--path", archive, "--model-id", "m"});
    ASSERT_EQ(listing.exitCode, 0) << listing.standardOutput.toStdString();
    QStringList listed;
    for (const QJsonValue& entry : listing.answer["entries"].toArray()) {
        listed.append(entry.toObject().value("entryPath").toString());
    }
    // The listing follows the order of the archive and includes files that are not models, such as
    // the material library and the texture. Folders and the two refused entries are absent.
    EXPECT_EQ(joinedNames(listed), joinedNames({"part.stl", "car/car.obj", "car/car.mtl", "car/textures/paint.png", "again.stl"}));
    // An entry may be asked for under the name in the listing or under the one the tar file
    // writes; both must lead to the same three files.
    for (const QString& entry : {QString("car/car.obj"), QString("./car/car.obj")}) {
        const HelperRun extract = extractForPreview(archive, entry);
        ASSERT_EQ(extract.exitCode, 0) << extract.standardOutput.toStdString();
        const QString folder = QFileInfo(extract.answer.value("extractedPath").toString()).absolutePath();
        EXPECT_TRUE(readFile(folder + "/car.obj") == kObj);
        EXPECT_TRUE(readFile(folder + "/car.mtl") == mtl);
        EXPECT_TRUE(readFile(folder + "/textures/paint.png") == paint);
    }
}

// Applies the rule about doubled entries to an archive that stays packed. Nothing is written out
// at import time, so the check has to happen while the models are being listed, and once more when
// a single entry is asked for.
TEST(NamedFilesImport, AKeptArchiveListsNoModelThatWouldReadAnothersFile)
{
    const QString composed = QString::fromUtf8("caf\xC3\xA9.bin");
    const GltfFiles first = gltfBox(1, 2, 3, composed);
    const GltfFiles second = gltfBox(4, 5, 6, decomposed(composed));
    const GltfFiles twice = gltfBox(7, 8, 9, "gear.bin");
    const QString reason = "the file it names, %1, is in the archive twice with different contents";
    struct Case {
        const char* what;
        NamedTestFiles members;        // besides Kit/fine.stl
        QStringList listed;            // entry models besides Kit/fine.stl
        QStringList refused;           // failedImports lines after the archive's name
    };
    const Case cases[] = {
        {"two models, one name in both forms, side by side",
         {{"Kit/a.gltf", first.json}, {"Kit/" + composed, first.buffer}, {"Kit/b.gltf", second.json},
          {"Kit/" + decomposed(composed), second.buffer}},
         {},
         {"Kit/a.gltf: " + reason.arg(composed), "Kit/b.gltf: " + reason.arg(decomposed(composed))}},
        {"one entry name given twice",
         {{"Kit/gear.bin", twice.buffer}, {"Kit/g.gltf", twice.json}, {"Kit/gear.bin", first.buffer}},
         {},
         {"Kit/g.gltf: " + reason.arg("gear.bin")}},
        {"one entry name given twice with the same contents",
         {{"Kit/gear.bin", twice.buffer}, {"Kit/g.gltf", twice.json}, {"Kit/gear.bin", twice.buffer}},
         {"Kit/g.gltf"},
         {}},
    };
    const TestLibrary library;
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startEmptyLibrary(library);
        // The folder is numbered and the file name is not. The refusals therefore always start
        // with kit.zip, while each case still has an archive path of its own.
        const QString archive = testTempFolder() + "/kept-" + QString::number(++number) + "/kit.zip";
        writeFile(archive, zipArchive(c.members + NamedTestFiles{{"Kit/fine.stl", asciiStlTetrahedron()}}));
        const HelperRun run = importArchiveInMode(library, archive, "KeepArchiveAndIndexModels");
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
        QStringList refused;
        for (const QString& line : c.refused) {
            refused.append("kit.zip: " + line);
        }
        EXPECT_EQ(joinedNames(strings(run.answer["failedImports"])), joinedNames(refused));
        // The archive is a model of its own in the library, next to the entries it contains. The
        // plain entry fine.stl is listed in every case, even when its neighbours are refused.
        QStringList models{"Dest/kit.zip", "Dest/kit.zip::Kit/fine.stl"};
        for (const QString& entry : c.listed) {
            models.append("Dest/kit.zip::" + entry);
        }
        models.sort();
        EXPECT_EQ(joinedNames(library.models().keys()), joinedNames(models));

        // Taken out on its own to be previewed, a refused model shows nothing, and says why.
        for (const auto& [name, bytes] : c.members) {
            if (!name.endsWith(".gltf")) {
                continue;
            }
            // Reads the archive the library keeps and not the source, so this also covers what a
            // user meets when opening an entry later.
            const HelperRun extract = extractForPreview(library.path("Dest/kit.zip"), name);
            if (c.listed.contains(name)) {
                ASSERT_EQ(extract.exitCode, 0) << extract.standardOutput.toStdString();
                EXPECT_EQ(namedFilesPreviewScene(extract.answer.value("extractedPath").toString()).exitCode, 0);
                continue;
            }
            // A refused model could still be requested by its entry name. The extraction must then
            // fail and give the same reason as the import, without handing out a model with one of
            // the two files picked for it.
            EXPECT_NE(extract.exitCode, 0) << name.toStdString();
            const QString error = extract.answer.value("error").toString();
            EXPECT_TRUE(error.contains("is in the archive twice with different contents")) << error.toStdString();
        }
    }
}

// Whether a name with ".." can be honoured depends on how much came along and on whether the
// folders are kept. The same two models are therefore imported in six ways, from the whole kit
// down to the bare file, and the archive is then asked for each of them singly.
TEST(NamedFilesImport, AModelNamingAFileAboveItsFolderHasItWhenItWasImportedAlongOrIsRefused)
{
    // An OBJ's reader follows "../" to its material library; a glTF's reads no buffer there.
    const GltfFiles model = gltfBox(1, 2, 3, "../b.bin");
    // Gives the usual tetrahedron a reference to a library one folder up. The words replaced are
    // those at the start of kObj.
    const QByteArray car = QByteArray(kObj).replace("mtllib car.mtl", "mtllib ../common.mtl");
    const QByteArray common = "newmtl paint\nKd 0.8 0.1 0.1\n";
    const QString kit = testTempFolder() + "/Above/Kit";
    writeFile(kit + "/models/m.gltf", model.json);
    writeFile(kit + "/b.bin", model.buffer);
    writeFile(kit + "/cars/car.obj", car);
    writeFile(kit + "/common.mtl", common);
    const QString archive = testTempFolder() + "/Above/kit.zip";
    writeFile(archive, zipArchive({{"Kit/models/m.gltf", model.json}, {"Kit/b.bin", model.buffer}, {"Kit/cars/car.obj", car},
                                   {"Kit/common.mtl", common}}));
    const QString outsideModel = "the file it names, %1, lies outside the model's folder";
    // Where the archive's folders are kept, car.obj finds ../common.mtl as it does in the archive.
    const QStringList foldersKept = {"kit.zip: Kit/models/m.gltf: " + outsideModel.arg("../b.bin")};
    // Flat extraction would put car.obj into Dest and its library with it, where ../common.mtl no
    // longer leads to that file. The OBJ is then refused as well as the glTF.
    const QStringList inArchive = foldersKept + QStringList{"kit.zip: Kit/cars/car.obj: " + outsideModel.arg("../common.mtl")};
    struct Case {
        const char* what;
        QStringList arguments;
        QStringList tree;    // below Dest, folders too
        QStringList refused; // failedImports
    };
    const auto archiveMode = [&](const QString& mode) {
        return QStringList{"--path", archive, "--archive-mode", archive + "=" + mode, "--archive-folder-handling",
                           archive + "=CurrentFolder"};
    };
    // The glTF is refused whenever it takes part, since its buffer may not lie above its folder.
    // The OBJ follows ".." and comes through where cars/ and common.mtl keep their places: in the
    // whole folder, with folders kept, and packed. The refusal speaks of the imported folder when
    // a folder was given and of the model's folder otherwise.
    const Case cases[] = {
        // The buffer the refused glTF names comes as a file of the folder.
        {"the folder that holds them all",
         {"--path", kit},
         {"Kit", "Kit/b.bin", "Kit/cars", "Kit/cars/car.obj", "Kit/common.mtl"},
         {"m.gltf: " + outsideModel.arg("../b.bin")}},
        // Imported without it, the model would draw without the file its
        // name finds where it comes from, which is not read from there.
        {"the model's folder alone",
         {"--path", kit + "/cars"},
         {},
         {"car.obj: the file it names, ../common.mtl, lies outside the imported folder"}},
        {"the model file alone", {"--path", kit + "/cars/car.obj"}, {}, {"car.obj: " + outsideModel.arg("../common.mtl")}},
        {"an archive, taken out with its folders",
         archiveMode("ExtractModelsPreservingFolders"),
         {"Kit", "Kit/cars", "Kit/cars/car.obj", "Kit/common.mtl"},
         foldersKept},
        {"an archive, taken out into one folder", archiveMode("ExtractModelsFlat"), {}, inArchive},
        {"an archive, kept packed", archiveMode("KeepArchiveAndIndexModels"), {"kit.zip"}, foldersKept},
    };
    const TestLibrary library;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HelperRun run = importIntoEmptyLibrary(library, "Dest", c.arguments);
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
        expectImportLeft(library, run, c.refused, "Dest", c.tree);
    }
    // Taken out on its own to be previewed, the OBJ has its library above it; the glTF is refused.
    const HelperRun extract = extractForPreview(archive, "Kit/cars/car.obj");
    ASSERT_EQ(extract.exitCode, 0) << extract.standardOutput.toStdString();
    // The library has to be one folder above the extracted model, just where ../common.mtl looks,
    // and not beside it.
    EXPECT_TRUE(readFile(QFileInfo(extract.answer.value("extractedPath").toString()).absolutePath() + "/../common.mtl") == common);
    const HelperRun gltf = extractForPreview(archive, "Kit/models/m.gltf");
    EXPECT_NE(gltf.exitCode, 0);
    EXPECT_TRUE(gltf.answer.value("error").toString().contains(outsideModel.arg("../b.bin"))) << gltf.standardOutput.toStdString();
}

TEST(NamedFilesImport, AnExtractedModelNamingAFileAboveTheArchiveNeverDrawsWithTheLibrarysFileInAnyMode)
{
    // top.obj and x/deep.obj name outside.mtl above the archive's top, and
    // t/painted.mtl names outside.png there, which the archive cannot hold;
    // the library holds its own (magenta) at its top. x/inner.obj names
    // common.mtl through "..", which the archive does hold. Where a model
    // lands so that its name finds the library's file, it is refused; where
    // the name finds nothing, it comes in and draws without it.
    const QByteArray triangle = "usemtl paint\nv 0 0 0\nv 10 0 0\nv 0 10 0\nf 1 2 3\n";
    const QString archive = testTempFolder() + "/Downloads/climb.zip";
    // Counted from its own folder, each of the three names ends one level above the archive's top:
    // top.obj needs one step for that, deep.obj and painted.mtl need two because they lie in a
    // folder. In painted's case the reference is in the library, so the OBJ itself looks harmless.
    writeFile(archive, zipArchive({{"top.obj", "mtllib ../outside.mtl\n" + triangle},
                                   {"x/deep.obj", "mtllib ../../outside.mtl\n" + triangle},
                                   {"t/painted.obj", "mtllib painted.mtl\n" + triangle},
                                   {"t/painted.mtl", "newmtl paint\nmap_Kd ../../outside.png\n"},
                                   {"x/inner.obj", "mtllib ../common.mtl\n" + triangle},
                                   {"common.mtl", "newmtl paint\nKd 0.8 0.1 0.1\n"}}));
    // The first place is the name as the model writes it, the second the library file it would
    // reach from where the model was to land. Both are filled in one arg call.
    const QString libraryFile = "the file it names, %1, is not in the archive, and in the library the name leads to %2, another file";
    const QString top = "climb.zip: top.obj: " + libraryFile.arg("../outside.mtl", "outside.mtl");
    const QString deep = "climb.zip: x/deep.obj: " + libraryFile.arg("../../outside.mtl", "outside.mtl");
    const QString painted = "climb.zip: t/painted.obj: " + libraryFile.arg("../../outside.png", "outside.png");
    const QString inner = "climb.zip: x/inner.obj: the file it names, ../common.mtl, lies outside the model's folder";
    struct Case {
        const char* mode;
        const char* folderHandling;
        QStringList tree;    // below In, folders too
        QStringList refused; // failedImports
    };
    // Flat into In, ../outside.mtl reaches the library's own file and top.obj is refused, while
    // ../../ from deep.obj goes past the library and finds nothing. One folder deeper, in
    // In/climb, it is the other way round. With In/climb/x kept, both end inside In, where no such
    // file lies. With In/x kept, both reach the library's top. x/inner.obj comes in only where x
    // and common.mtl keep their places.
    const Case cases[] = {
        {"ExtractModelsFlat", "CurrentFolder", {"deep.obj", "painted.mtl", "painted.obj"}, {top, inner}},
        {"ExtractModelsToArchiveFolder", "CurrentFolder", {"climb", "climb/top.obj"}, {deep, painted, inner}},
        {"ExtractModelsToArchiveFolder",
         "PreserveArchiveFolders",
         {"climb", "climb/common.mtl", "climb/t", "climb/t/painted.mtl", "climb/t/painted.obj", "climb/top.obj", "climb/x",
          "climb/x/deep.obj", "climb/x/inner.obj"},
         {}},
        {"ExtractModelsPreservingFolders", "CurrentFolder", {"common.mtl", "x", "x/inner.obj"}, {top, deep, painted}},
        // Packed, an entry is laid out on its own, where nothing lies above
        // the archive's top: it is listed, and drawn without what it cannot have.
        {"KeepArchiveAndIndexModels", "CurrentFolder", {"climb.zip"}, {}},
    };
    // Looks for a single visible pixel with strong red and blue and little green. The bounds are
    // loose so that shading, which darkens or lightens the material, does not hide the colour;
    // transparent background does not count.
    const auto drawsMagenta = [](const QImage& picture) {
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb pixel = picture.pixel(x, y);
                if (qAlpha(pixel) > 0 && qRed(pixel) > 160 && qBlue(pixel) > 160 && qGreen(pixel) < 80) {
                    return true;
                }
            }
        }
        return false;
    };
    const TestLibrary library;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.folderHandling);
        startEmptyLibrary(library);
        // The files that must not be picked up are planted after the library is emptied, anew for
        // each case, and at its very top, where the climbing names of some cases lead.
        writeFile(library.path("outside.mtl"), "newmtl paint\nKd 1 0 1\n");
        writeFile(library.path("outside.png"), pngPicture(4, 4, qRgb(255, 0, 255)));
        const HelperRun run = library.run("import", {"--destination-folder", "In", "--path", archive, "--archive-mode",
                                                     archive + "=" + c.mode, "--archive-folder-handling",
                                                     archive + "=" + c.folderHandling});
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
        expectImportLeft(library, run, c.refused, "In", c.tree);
        // Goes through the whole library and not only the expected models, so entries listed from
        // a packed archive are looked at too.
        for (const QString& model : library.models().keys()) {
            EXPECT_FALSE(drawsMagenta(storedPicture(library.root(), model))) << model.toStdString();
        }
    }
}

// The counterpart to the refusals: a model that names a library above it must arrive complete, and
// its picture must show that library's colour, whenever the folders between the two survive. The
// plain folder import comes first as the measure for the archive modes.
TEST(NamedFilesImport, AKitArchiveBringsAModelNamingAFileAboveItsFolderWhereverItsFoldersAreKept)
{
    const QByteArray geometry = "v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nf 1 2 3\nf 1 2 4\nf 1 3 4\nf 2 3 4\n";
    const QByteArray a = "mtllib common.mtl\nusemtl red\n" + geometry;
    const QByteArray e = "mtllib ../common.mtl\nusemtl red\n" + geometry;
    const QByteArray common = "newmtl red\nKd 1 0 0\nmap_Kd tex.tga\n";
    // These bytes are not a picture. The texture only has to travel unchanged, and the colour
    // looked for in the drawings comes from the Kd line.
    const QByteArray tex = "a texture's bytes";
    const NamedTestFiles kit = {{"Kit/a.obj", a}, {"Kit/common.mtl", common}, {"Kit/tex.tga", tex}, {"Kit/sub/e.obj", e}};
    const QString source = testTempFolder() + "/KitAbove";
    for (const auto& [name, bytes] : kit) {
        writeFile(source + "/" + name, bytes);
    }
    // The archive lies beside the folder Kit and not in it, so importing Kit does not bring the
    // archive along.
    const QString archive = source + "/kit.zip";
    writeFile(archive, zipArchive(kit));
    const QString refusedE = "kit.zip: Kit/sub/e.obj: the file it names, ../common.mtl, lies outside the model's folder";
    const auto archiveMode = [&](const QString& mode, const QString& handling) {
        return QStringList{"--path", archive, "--archive-mode", archive + "=" + mode, "--archive-folder-handling",
                           archive + "=" + handling};
    };
    struct Case {
        const char* what;
        QStringList arguments;
        QStringList tree;     // below Dest, folders too
        QStringList models;   // below Dest
        QStringList refused;  // failedImports
        QString redModel;     // below Dest: drawn in its material's colour
        // Both models lead to common.mtl and through it to tex.tga, and still the number is 2 and
        // not 4. It stays 2 when e.obj is refused, because a.obj needs the same two files, and is
        // 0 for a packed archive, where nothing is placed beside it.
        int companions = 0;   // files placed beside the models, each once
    };
    const Case cases[] = {
        {"the folder itself, as the archives are measured against",
         {"--path", source + "/Kit"},
         {"Kit", "Kit/a.obj", "Kit/common.mtl", "Kit/sub", "Kit/sub/e.obj", "Kit/tex.tga"},
         {"Kit/a.obj", "Kit/sub/e.obj"},
         {},
         "Kit/sub/e.obj",
         2},
        {"taken out with its folders",
         archiveMode("ExtractModelsPreservingFolders", "CurrentFolder"),
         {"Kit", "Kit/a.obj", "Kit/common.mtl", "Kit/sub", "Kit/sub/e.obj", "Kit/tex.tga"},
         {"Kit/a.obj", "Kit/sub/e.obj"},
         {},
         "Kit/sub/e.obj",
         2},
        {"taken out into a folder of its name, its folders kept",
         archiveMode("ExtractModelsToArchiveFolder", "PreserveArchiveFolders"),
         {"kit", "kit/Kit", "kit/Kit/a.obj", "kit/Kit/common.mtl", "kit/Kit/sub", "kit/Kit/sub/e.obj", "kit/Kit/tex.tga"},
         {"kit/Kit/a.obj", "kit/Kit/sub/e.obj"},
         {},
         "kit/Kit/sub/e.obj",
         2},
        {"kept packed",
         archiveMode("KeepArchiveAndIndexModels", "CurrentFolder"),
         {"kit.zip"},
         {"kit.zip", "kit.zip::Kit/a.obj", "kit.zip::Kit/sub/e.obj"},
         {},
         "kit.zip::Kit/sub/e.obj",
         0},
        // Where the folders are not kept, e.obj would not find common.mtl.
        {"taken out into one folder",
         archiveMode("ExtractModelsFlat", "CurrentFolder"),
         {"a.obj", "common.mtl", "tex.tga"},
         {"a.obj"},
         {refusedE},
         "a.obj",
         2},
        {"taken out into a folder of its name",
         archiveMode("ExtractModelsToArchiveFolder", "CurrentFolder"),
         {"kit", "kit/a.obj", "kit/common.mtl", "kit/tex.tga"},
         {"kit/a.obj"},
         {refusedE},
         "kit/a.obj",
         2},
    };
    const TestLibrary library;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HelperRun run = importIntoEmptyLibrary(library, "Dest", c.arguments);
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
        EXPECT_EQ(joinedNames(strings(run.answer["failedImports"])), joinedNames(c.refused));
        EXPECT_EQ(joinedNames(treeBelow(library.path("Dest"))), joinedNames(c.tree));
        QStringList models;
        for (const QString& model : library.models().keys()) {
            models.append(model.mid(QString("Dest/").size()));
        }
        EXPECT_EQ(joinedNames(models), joinedNames(c.models));
        // The list of models gives the number as well. For the packed archive that is 3: the
        // archive itself and its two entries.
        EXPECT_EQ(run.answer["importedCount"].toInt(), c.models.size()) << run.standardOutput.toStdString();
        EXPECT_EQ(run.answer["copiedCompanionFileCount"].toInt(), c.companions) << run.standardOutput.toStdString();
        // The tree also holds folders, which match none of the three endings and are passed over.
        // Packed, it holds only kit.zip, so in that case the stored picture below is the check on
        // the contents.
        for (const QString& file : c.tree) {
            const QString path = library.path("Dest/" + file);
            if (file.endsWith("common.mtl")) {
                EXPECT_TRUE(readFile(path) == common) << file.toStdString();
            } else if (file.endsWith("tex.tga")) {
                EXPECT_TRUE(readFile(path) == tex) << file.toStdString();
            } else if (file.endsWith(".obj")) {
                EXPECT_EQ(namedFilesPreviewScene(path).exitCode, 0) << file.toStdString();
            }
        }
        // The picture stored for the model is red only if common.mtl was found. For e.obj that
        // means the reference through ".." worked at the moment the picture was made.
        EXPECT_TRUE(showsMaterialRed(storedPicture(library.root(), "Dest/" + c.redModel))) << c.redModel.toStdString();
    }

    // Taken out of the archive to be previewed, e.obj has the material
    // library and its texture where it looks for them, and the folder made
    // for it holds nothing else.
    const HelperRun extract = extractForPreview(archive, "Kit/sub/e.obj");
    ASSERT_EQ(extract.exitCode, 0) << extract.standardOutput.toStdString();
    const QString extracted = extract.answer.value("extractedPath").toString();
    EXPECT_EQ(QFileInfo(extracted).fileName(), "e.obj");
    EXPECT_TRUE(readFile(extracted) == e);
    const QString folder = QFileInfo(extracted).absolutePath();
    EXPECT_TRUE(readFile(folder + "/../common.mtl") == common);
    EXPECT_TRUE(readFile(folder + "/../tex.tga") == tex);
    EXPECT_EQ(namedFilesPreviewScene(extracted).exitCode, 0);
    // The extracted file lies in Kit/sub, so two steps up is the folder made for this entry. The
    // listing from there must not show a.obj: it is a model of the same kit, but e.obj does not
    // name it.
    const QString entryFolder = QDir::cleanPath(folder + "/../..");
    EXPECT_EQ(joinedNames(treeBelow(entryFolder)),
              joinedNames({"Kit", "Kit/common.mtl", "Kit/sub", "Kit/sub/e.obj", "Kit/tex.tga"}));
}

// A chain over three sibling folders: the model names a library in one, and the library names
// textures in another. The textures' references count from the library's folder, not from the
// model's.
TEST(NamedFilesImport, AKitWhoseMaterialNamesTexturesInAFolderOfTheirOwnBringsEachFileOnce)
{
    // RobotKit/parts/robot_body.obj names ../materials/robot.mtl, which
    // names four textures in ../textures, a folder that sorts after the
    // model's. Imported as a folder, or taken out of its archive with its
    // folders, each file of the kit comes once under its own name.
    const QByteArray body = "mtllib ../materials/robot.mtl\nusemtl red\nv 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\n"
                            "f 1 2 3\nf 1 2 4\nf 1 3 4\nf 2 3 4\n";
    // Four different texture statements are used, one for each file. A reader that knew only
    // map_Kd would leave three textures behind in the archive.
    const QByteArray robot = "newmtl red\nKd 1 0 0\nmap_Kd ../textures/SpiderTex.jpg\nmap_Ks ../textures/SpiderSpec.jpg\n"
                             "map_Bump ../textures/SpiderBump.jpg\nmap_d ../textures/SpiderAlpha.jpg\n";
    NamedTestFiles kit = {{"RobotKit/parts/robot_body.obj", body}, {"RobotKit/materials/robot.mtl", robot},
                          {"RobotKit/readme.txt", "Print the body in red."}};
    for (const char* texture : {"SpiderTex", "SpiderSpec", "SpiderBump", "SpiderAlpha"}) {
        // Each texture holds its own name as text, so the comparison at the end would notice two
        // of them being swapped.
        kit.append({QStringLiteral("RobotKit/textures/%1.jpg").arg(texture), texture + QByteArray(" bytes")});
    }
    const QString source = testTempFolder() + "/RobotSource";
    // The folders are written down first because the listing shows them as entries of their own;
    // the files are added from the kit below and the whole is sorted to match.
    QStringList tree = {"RobotKit", "RobotKit/materials", "RobotKit/parts", "RobotKit/textures"};
    for (const auto& [name, bytes] : kit) {
        writeFile(source + "/" + name, bytes);
        tree.append(name);
    }
    tree.sort();
    const QString archive = source + "/RobotKit.zip";
    writeFile(archive, zipArchive(kit));
    // The kit has seven files. The folder import brings all of them, one model and six companions,
    // readme.txt included; the archive gives up six, so five companions. The dot in their names is
    // what the count below uses to tell files from folders.
    QStringList named = tree;
    named.removeAll("RobotKit/readme.txt");
    struct Case {
        const char* what;
        QStringList arguments;
        QStringList tree; // below In, folders too
    };
    const Case cases[] = {
        {"imported as a folder", {"--path", source + "/RobotKit"}, tree},
        // An archive's files that no model names stay in it.
        {"taken out of its archive with its folders",
         {"--path", archive, "--archive-mode", archive + "=ExtractModelsPreservingFolders", "--archive-folder-handling",
          archive + "=CurrentFolder"},
         named},
    };
    const TestLibrary library;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HelperRun run = importIntoEmptyLibrary(library, "In", c.arguments);
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
        expectImportLeft(library, run, {}, "In", c.tree);
        EXPECT_EQ(run.answer["importedCount"].toInt(), 1) << run.standardOutput.toStdString();
        // Each file that came, the model aside, counted once.
        EXPECT_EQ(run.answer["copiedCompanionFileCount"].toInt(), c.tree.filter(".").size() - 1)
            << run.standardOutput.toStdString();
        // Files that the case does not expect are passed over, and the tree comparison has already
        // shown that they are absent.
        for (const auto& [name, bytes] : kit) {
            EXPECT_TRUE(!c.tree.contains(name) || readFile(library.path("In/" + name)) == bytes) << name.toStdString();
        }
        EXPECT_TRUE(showsMaterialRed(storedPicture(library.root(), "In/RobotKit/parts/robot_body.obj")));
    }
}

// Refused and accepted models lie in one folder, and both kinds name files that the folder import
// would also bring on its own. Each file must come by one of the two ways and not by both, so the
// full tree and the count of companions are compared exactly.
TEST(NamedFilesImport, AFolderImportBringsEachFileOfTheFolderOnceWhetherTheModelNamingItComesInOrIsRefused)
{
    // parts/body.obj names ../materials/kit.mtl (which names
    // ../textures/skin.png) and a material library outside the kit;
    // robot/robot.gltf names its buffer beside it and one outside the kit.
    // Both are refused, and the files of the kit they name come in all the
    // same, each at its own place. m/a.obj names mat/a.mtl by its path here,
    // n/l.obj names l.mtl, a link to mat/l.mtl: each of those files comes
    // once, where its model's name finds it in the library.
    const QString source = testTempFolder() + "/OnceSource";
    const QString kit = source + "/Kit";
    const QByteArray geometry = "usemtl red\nv 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nf 1 2 3\nf 1 2 4\nf 1 3 4\nf 2 3 4\n";
    const QByteArray red = "newmtl red\nKd 1 0 0\n";
    // The second library is given by its full path on this machine and really exists, outside Kit.
    // It alone is the ground for refusing body.obj; the first library lies within the imported
    // folder.
    writeFile(kit + "/parts/body.obj",
              "mtllib ../materials/kit.mtl\nmtllib " + source.toUtf8() + "/elsewhere.mtl\n" + geometry);
    writeFile(kit + "/materials/kit.mtl", red + "map_Kd ../textures/skin.png\n");
    writeFile(kit + "/textures/skin.png", pngPicture(4, 4, qRgb(200, 10, 10)));
    writeFile(source + "/elsewhere.mtl", red);
    const GltfFiles robot = gltfBox(1, 2, 3, "robot.bin");
    // The same trick as in writeModelFolder: the inserted text closes the first buffer and leaves
    // a second one open, which the original brace then ends. The second buffer is an existing file
    // above Kit, named by its full path.
    writeFile(kit + "/robot/robot.gltf",
              QByteArray(robot.json)
                  .replace(R"("uri":"robot.bin")",
                           R"("uri":"robot.bin"},{"byteLength":4,"uri":")" + source.toUtf8() + R"(/secret.bin")"));
    writeFile(kit + "/robot/robot.bin", robot.buffer);
    writeFile(source + "/secret.bin", "abcd");
    // The full path would not hold in the library. The file it names lies within the kit, so it
    // can be brought, and it is placed as a.mtl beside a.obj, where the last part of the name
    // finds it.
    writeFile(kit + "/m/a.obj", "mtllib " + kit.toUtf8() + "/mat/a.mtl\n" + geometry);
    writeFile(kit + "/mat/a.mtl", red);
    writeFile(kit + "/n/l.obj", "mtllib l.mtl\n" + geometry);
    writeFile(kit + "/mat/l.mtl", red);
    // The target counts from the folder n, so the link leads to mat/l.mtl. The library is to
    // receive the contents under the link's own name, n/l.mtl.
    ASSERT_TRUE(QFile::link("../mat/l.mtl", kit + "/n/l.mtl"));

    const TestLibrary library;
    const HelperRun run = importIntoEmptyLibrary(library, "In", {"--path", kit});
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    const QString outside = "%1: the file it names, %2, lies outside the imported folder";
    // Two folders of the kit are missing from this tree on purpose. From parts nothing came, as
    // its only file was the refused model, and both files of mat went to the places where their
    // models look for them, m/a.mtl and n/l.mtl. The refused models' own files, kit.mtl, skin.png
    // and robot.bin, keep their old places.
    expectImportLeft(library, run,
                     {outside.arg("body.obj", source + "/elsewhere.mtl"), outside.arg("robot.gltf", source + "/secret.bin")},
                     "In/Kit",
                     {"m", "m/a.mtl", "m/a.obj", "materials", "materials/kit.mtl", "n", "n/l.mtl", "n/l.obj", "robot",
                      "robot/robot.bin", "textures", "textures/skin.png"});
    EXPECT_EQ(run.answer["importedCount"].toInt(), 2) << run.standardOutput.toStdString();
    // The five are m/a.mtl, n/l.mtl, materials/kit.mtl, robot/robot.bin and textures/skin.png. A
    // file brought once for its model and once more as part of the folder would raise the number.
    EXPECT_EQ(run.answer["copiedCompanionFileCount"].toInt(), 5) << run.standardOutput.toStdString();
    for (const char* file : {"m/a.mtl", "n/l.mtl", "materials/kit.mtl"}) {
        // Only the beginning is compared because kit.mtl goes on with its texture line after the
        // common red material.
        EXPECT_TRUE(readFile(library.path("In/Kit/") + file).startsWith(red)) << file;
    }
    EXPECT_TRUE(readFile(library.path("In/Kit/robot/robot.bin")) == robot.buffer);
    for (const char* model : {"In/Kit/m/a.obj", "In/Kit/n/l.obj"}) {
        EXPECT_TRUE(showsMaterialRed(storedPicture(library.root(), model))) << model;
    }
}
