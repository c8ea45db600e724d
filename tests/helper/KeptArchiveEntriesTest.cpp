// The models of an archive kept packed in the library: each listed model is
// one entry the archive holds, whose picture, hash and preview are its own;
// an entry that cannot be told from another, or could not be checked, is
// refused with the reason.

#include "HelperFixtures.h"
#include "HelperProcess.h"
#include "LibraryTestFixture.h"
#include "SceneFormatFixtures.h"

#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <BRepPrimAPI_MakeBox.hxx>
#include <STEPControl_Writer.hxx>

#include <gtest/gtest.h>

using namespace brimwell::test;

namespace {

using KeptArchiveMembers = QList<std::pair<QString, QByteArray>>;

// Both options are given per archive, as the archive's path, "=" and the choice. The archive then
// lies directly in the destination folder, so the tests look for the row Dest/kit.zip and, for
// each model in it, a row such as Dest/kit.zip::Kit/fine.stl.
HelperRun keepArchivePacked(const TestLibrary& library, const QString& archive)
{
    return library.run("import", {"--destination-folder", "Dest", "--path", archive, "--archive-mode",
                                  archive + "=KeepArchiveAndIndexModels", "--archive-folder-handling", archive + "=CurrentFolder"});
}

// This works on an archive file by its path, without the library. The tests use its answer in two
// ways: extractedPath when the exit code is 0, and the error text otherwise.
HelperRun extractKeptEntry(const QString& archive, const QString& entry)
{
    return runHelper({"archive", "extract", "--path", archive, "--model-id", "m", "--entry", entry});
}

QString sha256Text(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Both spellings of an accented letter become the composed one, so é as one character and as e
// with a combining accent compare equal. The order of the lines is kept, so the lists compared
// must already agree in it.
QStringList composedForm(QStringList lines)
{
    for (QString& line : lines) {
        line = line.normalized(QString::NormalizationForm_C);
    }
    return lines;
}

// One joined text makes a failed comparison show both lists in full. An empty list gives an empty
// text, which is what the tests compare with when nothing may be listed.
std::string shownLines(const QStringList& lines)
{
    return lines.join(" | ").toStdString();
}

} // namespace

TEST(KeptArchiveEntries, ModelEntriesOfOneNameAreRefusedUnlessTheyHoldTheSame)
{
    const QByteArray triangle = asciiStlTetrahedron("tall", 40.0f);
    const QByteArray box = asciiStlTetrahedron("box", 5.0f);
    const QString composed = QString::fromUtf8("\xC3\xA9.stl");
    const QString decomposedName = composed.normalized(QString::NormalizationForm_D);
    // If both forms were the same text, the second case below would only repeat the first.
    ASSERT_NE(composed, decomposedName);
    const QString reason = "the archive holds another model of the same name with different contents";
    struct Case {
        const char* what;
        KeptArchiveMembers members; // besides Kit/fine.stl
        // One line is expected for each entry and not for each name, so a name given twice stands
        // here twice.
        QStringList refused;        // entries, each with the reason
        // A model listed: its entry and the bytes it stands for.
        std::optional<std::pair<QString, QByteArray>> listed;
    };
    // Where the contents differ, neither entry is taken, not even the first. Where they are the
    // same there is nothing to tell apart, and the two entries make a single row.
    const Case cases[] = {
        {"one name given twice", {{"Kit/s.stl", triangle}, {"Kit/s.stl", box}}, {"Kit/s.stl", "Kit/s.stl"}, std::nullopt},
        {"one name composed, then decomposed",
         {{"Kit/" + composed, triangle}, {"Kit/" + decomposedName, box}},
         {"Kit/" + composed, "Kit/" + decomposedName},
         std::nullopt},
        {"one name given twice with the same contents", {{"Kit/s.stl", triangle}, {"Kit/s.stl", triangle}}, {},
         std::pair{QString("Kit/s.stl"), triangle}},
    };
    const TestLibrary library;
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one library folder, so it is emptied first; rows left by the case before
        // would otherwise be compared too. Removing it takes away the folder itself, which is why
        // it is made again.
        QDir(library.root()).removeRecursively();
        QDir().mkpath(library.root());
        // The number gives each case a folder of its own while the file name stays kit.zip, which
        // the expected rows and messages contain.
        const QString archive = testTempFolder() + "/kept-names-" + QString::number(++number) + "/kit.zip";
        // Kit/fine.stl is in every archive to show that a refusal concerns the entry alone: the
        // import still exits with 0 and lists this model.
        writeFile(archive, zipArchive(c.members + KeptArchiveMembers{{"Kit/fine.stl", asciiStlTetrahedron()}}));
        const HelperRun run = keepArchivePacked(library, archive);
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();

        QStringList refused;
        for (const QString& entry : c.refused) {
            refused.append("kit.zip: " + entry + ": " + reason);
        }
        // The archive reader may hand both forms of a name back composed.
        EXPECT_EQ(shownLines(composedForm(strings(run.answer["failedImports"]))), shownLines(composedForm(refused)));
        // The first two cases expect these two rows, and the third expects three with Kit/s.stl.
        QStringList rows{"Dest/kit.zip", "Dest/kit.zip::Kit/fine.stl"};
        if (c.listed) {
            rows.append("Dest/kit.zip::" + c.listed->first);
        }
        rows.sort();
        EXPECT_EQ(shownLines(library.models().keys()), shownLines(rows));
        // The count is of the rows made: the archive, fine.stl, and the model listed.
        EXPECT_EQ(run.answer["importedCount"].toInt(), rows.size()) << run.standardOutput.toStdString();
        // The test does not depend on the order in which the answer names the rows, so they are
        // sorted like the expected ones.
        QStringList imported = strings(run.answer["importedRelativePaths"]);
        imported.sort();
        EXPECT_EQ(shownLines(imported), shownLines(rows));

        if (c.listed) {
            // Its hash is of the entry the preview opens.
            const StoredModel model = library.requireModel("Dest/kit.zip::" + c.listed->first);
            EXPECT_EQ(model.contentHash, sha256Text(c.listed->second));
            EXPECT_TRUE(model.hasThumbnail);
            const HelperRun extract = extractKeptEntry(library.path("Dest/kit.zip"), c.listed->first);
            ASSERT_EQ(extract.exitCode, 0) << extract.standardOutput.toStdString();
            // Comparing inside EXPECT_TRUE keeps a failure from printing the whole contents of
            // both files.
            EXPECT_TRUE(readFile(extract.answer.value("extractedPath").toString()) == c.listed->second);
        }
        // Asked for one of the names that cannot be told apart, the preview
        // shows neither, and says why.
        for (const QString& entry : c.refused) {
            const HelperRun extract = extractKeptEntry(library.path("Dest/kit.zip"), entry);
            EXPECT_NE(extract.exitCode, 0) << extract.standardOutput.toStdString();
            EXPECT_TRUE(extract.answer.value("error").toString().contains("of the same name with different contents"))
                << extract.standardOutput.toStdString();
        }
    }
}

TEST(KeptArchiveEntries, ModelsTheCheckCouldNotReadForItsBudgetAreRefusedWithTheReason)
{
    // With the floor lowered, what the archive may unpack to is 200 times its
    // size: the 4 MB of zeros that big.gltf names exceed it, so the check
    // cannot read what big.gltf and twice.gltf name. twice.gltf names a file
    // the archive holds twice with different contents, which the check
    // would have refused.
    const QByteArray floorBefore = qgetenv("BRIMWELL_HELPER_MIN_INFLATED_BYTES");
    qputenv("BRIMWELL_HELPER_MIN_INFLATED_BYTES", "1");
    // The guard runs when the test function is left, also by a failed ASSERT, so the lowered floor
    // does not reach later tests in this process. It has to stay a named variable: an unnamed one
    // would restore the value at once. An earlier value that was set but empty ends up unset.
    const auto restore = qScopeGuard([&] {
        if (floorBefore.isEmpty()) {
            qunsetenv("BRIMWELL_HELPER_MIN_INFLATED_BYTES");
        } else {
            qputenv("BRIMWELL_HELPER_MIN_INFLATED_BYTES", floorBefore);
        }
    });
    const GltfFiles big = gltfBox(1, 2, 3, "big.bin");
    const GltfFiles twice = gltfBox(4, 5, 6, "twice.bin");
    // This box has other dimensions but names the same buffer file as `twice`, which gives the
    // archive two entries Kit/twice.bin with different bytes. Its own json is not used.
    const GltfFiles other = gltfBox(7, 8, 9, "twice.bin");
    const QString archive = testTempFolder() + "/budget/kit.zip";
    writeFile(archive, zipArchive({{"Kit/big.gltf", big.json},
                                   {"Kit/twice.gltf", twice.json},
                                   {"Kit/fine.stl", asciiStlTetrahedron()},
                                   {"Kit/big.bin", big.buffer + QByteArray(4 << 20, '\0')},
                                   {"Kit/twice.bin", twice.buffer},
                                   {"Kit/twice.bin", other.buffer}}));
    // 4 << 20 is 4194304, so the archive has to stay below 20972 bytes. That holds only while the
    // zeros are packed small: stored as they are, they would raise the allowance to over 800 MB
    // and the budget would never be reached.
    ASSERT_LT(QFileInfo(archive).size() * 200, 4 << 20);

    const TestLibrary library;
    const HelperRun run = keepArchivePacked(library, archive);
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    const QStringList failed = strings(run.answer["failedImports"]);
    for (const QString& model : {QString("Kit/big.gltf"), QString("Kit/twice.gltf")}) {
        // The colon after the entry's name keeps out lines that only mention it inside their
        // reason.
        const QStringList lines = failed.filter("kit.zip: " + model + ": ");
        // Exactly one line for each model also means that twice.gltf is not reported a second time
        // for its doubled buffer.
        ASSERT_EQ(lines.size(), 1) << model.toStdString() << ": " << shownLines(failed);
        EXPECT_TRUE(lines.first().contains("could not be checked")) << lines.first().toStdString();
        EXPECT_TRUE(lines.first().contains("refused as a likely decompression bomb")) << lines.first().toStdString();
    }
    // Kit/fine.stl names no other file, and it is listed although the budget ran out for the other
    // two models.
    EXPECT_EQ(shownLines(library.models().keys()), shownLines({"Dest/kit.zip", "Dest/kit.zip::Kit/fine.stl"}));
    EXPECT_EQ(run.answer["importedCount"].toInt(), 2) << run.standardOutput.toStdString();
}

namespace {

// A STEP box as OpenCASCADE writes it.
QByteArray keptStepBox()
{
    const QString path = testTempFolder() + "/kept-step/box.step";
    QDir().mkpath(QFileInfo(path).path());
    STEPControl_Writer writer;
    // The writer puts its output into a file by path, so the box goes through the test's temporary
    // folder and is read back as bytes.
    writer.Transfer(BRepPrimAPI_MakeBox(4, 5, 6).Shape(), STEPControl_AsIs);
    if (writer.Write(path.toUtf8().constData()) != IFSelect_RetDone) {
        // An empty result stands for a failed write; the caller asserts that it got some bytes.
        return {};
    }
    return readFile(path);
}

// The models of the library with no picture, and those with one, by entry
// (a kept archive's) or file name.
std::pair<QStringList, QStringList> modelsWithoutAndWithPictures(const TestLibrary& library)
{
    std::pair<QStringList, QStringList> split;
    for (const StoredModel& model : library.models()) {
        // With the archive's own row left out, the same list of models can be expected whether the
        // archive was kept packed or extracted.
        if (model.fileName.endsWith(".zip")) {
            continue; // the archive kept packed
        }
        (model.hasThumbnail ? split.second : split.first).append(model.fileName);
    }
    split.first.sort();
    split.second.sort();
    return split;
}

} // namespace

TEST(KeptArchiveEntries, EveryModelKeptPackedGetsThePictureItGetsExtracted)
{
    const QByteArray fbx = readFile("/usr/share/assimp/models/FBX/box.fbx");
    ASSERT_FALSE(fbx.isEmpty()) << "assimp-testmodels is needed (scripts/setup.sh)";
    const QByteArray step = keptStepBox();
    ASSERT_FALSE(step.isEmpty());
    // The json names its buffer relative to its own folder: from kit/gltf/robot.gltf,
    // buffers/robot.bin is the entry kit/gltf/buffers/robot.bin. The picture needs that folder
    // kept in both modes.
    const GltfFiles gltf = gltfBox(3, 4, 5, "buffers/robot.bin");
    // Each model at a place of its own, with what it names.
    const KeptArchiveMembers members = {
        {"kit/box.glb", glbBox(2, 3, 4)},
        {"kit/gltf/robot.gltf", gltf.json},
        {"kit/gltf/buffers/robot.bin", gltf.buffer},
        {"kit/obj/cube.obj", "mtllib cube.mtl\nusemtl paint\n" + objCube()},
        {"kit/obj/cube.mtl", "newmtl paint\nKd 0.9 0.1 0.1\n"},
        {"kit/plain.obj", objCube()},
        {"kit/text.stl", asciiStlTetrahedron()},
        {"kit/binary.stl", binaryStlTetrahedron()},
        {"kit/box.ply", plyBox(2, 3, 4)},
        {"kit/box.amf", amfBox(2, 3, 4)},
        {"kit/box.3mf", threeMfBox(2, 3, 4)},
        {"kit/box.dae", colladaBox(2, 3, 4)},
        {"kit/box.fbx", fbx},
        {"kit/box.step", step},
    };
    const QString archive = testTempFolder() + "/kept-pictures/kit.zip";
    writeFile(archive, zipArchive(members));
    // Twelve of the fourteen entries are models; robot.bin and cube.mtl only belong to one. The
    // names are in the sorted order that modelsWithoutAndWithPictures returns, with box.3mf before
    // box.amf, and a new one must go in at its place.
    const QStringList everyModel = {"binary.stl", "box.3mf", "box.amf", "box.dae",   "box.fbx",   "box.glb",  "box.ply",
                                    "box.step",   "cube.obj", "plain.obj", "robot.gltf", "text.stl"};

    const TestLibrary library;
    // Both modes are held to the same list, so a format that gets its picture only once it is
    // extracted fails in the second round.
    for (const char* mode : {"ExtractModelsPreservingFolders", "KeepArchiveAndIndexModels"}) {
        SCOPED_TRACE(mode);
        QDir(library.root()).removeRecursively();
        QDir().mkpath(library.root());
        const HelperRun run = library.run("import", {"--destination-folder", "Dest", "--path", archive, "--archive-mode",
                                                     archive + "=" + mode, "--archive-folder-handling", archive + "=CurrentFolder"});
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
        EXPECT_EQ(shownLines(strings(run.answer["failedImports"])), "");
        const auto [without, with] = modelsWithoutAndWithPictures(library);
        EXPECT_EQ(shownLines(without), "");
        EXPECT_EQ(shownLines(with), shownLines(everyModel));
    }
}

TEST(KeptArchiveEntries, AModelIsListedAndOpenedAlikeWithWhatItsMaterialNames)
{
    // Kits often keep their textures in a folder beside the models' own.
    const QByteArray model = "mtllib l3.mtl\nusemtl paint\n" + objCube();
    const QByteArray texture = "texture bytes";
    const QString twice = "the file it names, ../textures/t3.png, is in the archive twice with different contents";
    struct Case {
        const char* what;
        QByteArray material;
        KeptArchiveMembers others; // before kit/models/l3.obj and kit/models/l3.mtl
        QString refusal;           // empty: listed and opened
        QStringList laidOut;       // opened: the folder it is laid out in, as the archive lays it out
    };
    // Folders are listed along with files, in sorted order; the texture's folder can be appended
    // because kit/textures sorts after kit/models.
    const QStringList modelAndMaterial = {"kit", "kit/models", "kit/models/l3.mtl", "kit/models/l3.obj"};
    // References start from the folder of the material, kit/models. There ../textures/t3.png is
    // kit/textures/t3.png, while ../../../t3.png climbs three levels from a folder two deep and
    // ends above the top. In that last case the texture in the archive is named by nothing, so it
    // is not laid out either.
    const Case cases[] = {
        {"a texture in a sibling folder",
         "newmtl paint\nKd 0.9 0.1 0.1\nmap_Kd ../textures/t3.png\n",
         {{"kit/textures/t3.png", texture}},
         {},
         modelAndMaterial + QStringList{"kit/textures", "kit/textures/t3.png"}},
        {"a sibling folder's texture the archive holds twice",
         "newmtl paint\nKd 0.9 0.1 0.1\nmap_Kd ../textures/t3.png\n",
         {{"kit/textures/t3.png", texture}, {"kit/textures/t3.png", "other bytes"}},
         twice,
         {}},
        {"a texture above the archive's top, never read",
         "newmtl paint\nKd 0.9 0.1 0.1\nmap_Kd ../../../t3.png\n",
         {{"kit/textures/t3.png", texture}},
         {},
         modelAndMaterial},
    };
    const TestLibrary library;
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(library.root()).removeRecursively();
        QDir().mkpath(library.root());
        const QString archive = testTempFolder() + "/kept-textures-" + QString::number(++number) + "/tex.zip";
        // The texture comes first, before anything names it.
        writeFile(archive, zipArchive(c.others + KeptArchiveMembers{{"kit/models/l3.obj", model}, {"kit/models/l3.mtl", c.material}}));

        const HelperRun run = keepArchivePacked(library, archive);
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
        // The entry is opened in refused cases too, since import and preview must give the same
        // verdict with the same reason.
        const HelperRun extract = extractKeptEntry(library.path("Dest/tex.zip"), "kit/models/l3.obj");
        if (!c.refusal.isEmpty()) {
            EXPECT_EQ(shownLines(strings(run.answer["failedImports"])), shownLines({"tex.zip: kit/models/l3.obj: " + c.refusal}));
            EXPECT_FALSE(library.model("Dest/tex.zip::kit/models/l3.obj").has_value());
            EXPECT_NE(extract.exitCode, 0);
            EXPECT_EQ(extract.answer.value("error").toString(), "kit/models/l3.obj cannot be opened from the archive: " + c.refusal);
            // What follows expects a listed model and an extracted file, and a refused one has
            // neither.
            continue;
        }
        EXPECT_EQ(shownLines(strings(run.answer["failedImports"])), "");
        EXPECT_TRUE(library.requireModel("Dest/tex.zip::kit/models/l3.obj").hasThumbnail);
        ASSERT_EQ(extract.exitCode, 0) << extract.standardOutput.toStdString();
        const QString opened = extract.answer.value("extractedPath").toString();
        EXPECT_TRUE(readFile(opened) == model);
        // This has to hold before the next line, which cuts off a fixed number of characters:
        // /x/kit/models/l3.obj leaves /x. With any other ending, the tree below would be taken
        // from the wrong folder.
        ASSERT_TRUE(opened.endsWith("/kit/models/l3.obj")) << opened.toStdString();
        const QString layout = opened.chopped(QString("/kit/models/l3.obj").size());
        // The whole tree is compared, so a file too many fails as much as a missing one.
        EXPECT_EQ(shownLines(treeBelow(layout)), shownLines(c.laidOut));
        if (c.laidOut.contains("kit/textures/t3.png")) {
            EXPECT_TRUE(readFile(layout + "/kit/textures/t3.png") == texture);
        }
        // Nothing is written above the folder it is laid out in.
        EXPECT_FALSE(QFileInfo::exists(layout + "/../t3.png"));
    }
}
