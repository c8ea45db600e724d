/*
 * Tests the helper's library import and archive-review commands from outside, by running the real
 * helper process against a temporary library and judging it by its JSON answer, the indexed models
 * and the files on disk. Each test builds its sources in a downloads folder beside the library, as
 * plain files or as archives from the shared builders, then runs a command and compares all three
 * views. Archive options are keyed by the archive's path, so the path given for import and the key
 * must be the same text. Tests that loop over cases empty the library root at the start of each
 * pass, so expected model lists can be complete lists. Several tests finish with a scan that must
 * add and delete nothing, which ties the rows an import writes to what the disk holds.
 */
#include "support/ArchiveFixture.h"
#include "HelperProcess.h"
#include "LibraryTestFixture.h"

#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUuid>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace brimwell::test;

namespace {

// A tetrahedron with four corners and four faces. It is real geometry because some tests expect a
// thumbnail rendered from it, which placeholder bytes such as "hull" could not give.
QByteArray objText()
{
    return "v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nf 1 2 3\nf 1 2 4\nf 1 3 4\nf 2 3 4\n";
}

// Gives the digest as lowercase hex text, the form in which the library stores contentHash, so the
// two can be compared as strings.
QString importSha256(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// A source folder outside the library with a few files.
QString sourceFolder()
{
    return testTempFolder() + "/Downloads";
}

// Writes the archive that most archive tests share and returns its path, which also serves as the
// key for its options. The name may hold folders, as in "r0/Set.zip". Of its entries just arm.stl,
// leg.stl and base.3mf count as models. The expected lists in the tests follow from this content,
// so adding or renaming an entry here changes them all.
QString kitArchive(FixtureFormat format, const QString& name)
{
    const QString path = sourceFolder() + "/" + name;
    // The readme and the __MACOSX entry are there to be left out. The latter also ends in .3mf, so
    // choosing entries by extension alone would give a fourth model and break the exact model
    // lists.
    writeFixtureArchive(path, format,
                        {{"Kit/", {}, {}, FixtureEntry::Kind::directory},
                         {"Kit/readme.txt", "read me"},
                         {"Kit/parts/arm.stl", stlText("arm")},
                         {"Kit/parts/leg.stl", stlText("leg")},
                         {"Kit/base.3mf", "3mf bytes"},
                         {"__MACOSX/Kit/._base.3mf", "resource fork"}});
    return path;
}

// Imports one archive with its mode and folder handling, each passed as "<archive path>=<value>".
// The destination defaults to "Dest", which is why expected paths start with it.
HelperRun importArchive(const TestLibrary& library, const QString& archive, const QString& mode, const QString& handling,
                        bool ignoreFirst = false, const QString& destination = "Dest")
{
    QStringList options = {"--destination-folder", destination, "--path", archive, "--archive-mode", archive + "=" + mode,
                           "--archive-folder-handling", archive + "=" + handling};
    // This option takes the bare archive path, without "=value": naming the archive is what turns
    // it on.
    if (ignoreFirst) {
        options << "--archive-ignore-first-folder" << archive;
    }
    return library.run("import", options);
}

} // namespace

// Mixes a single file, a folder with a subfolder and an unsupported file in one import, so the
// counters have to tell models, companions and skipped files apart.
TEST(ImportCommand, CopiesFilesAndFoldersAndIndexesThem)
{
    const TestLibrary library;
    writeFile(sourceFolder() + "/benchy.stl", stlText("benchy"));
    writeFile(sourceFolder() + "/Boats/hull.3mf", "hull");
    writeFile(sourceFolder() + "/Boats/Sails/sail.obj", objText());
    writeFile(sourceFolder() + "/Boats/photo.png", "png");
    writeFile(sourceFolder() + "/Boats/setup.exe", "exe");
    writeFile(sourceFolder() + "/notes.txt", "notes");

    // A picked file lands directly in the destination, while a picked folder keeps its own name
    // below it: Boats/Sails/sail.obj becomes Toys/Boats/Sails/sail.obj.
    const HelperRun run = library.importFiles(
        {sourceFolder() + "/benchy.stl", sourceFolder() + "/Boats", sourceFolder() + "/notes.txt"}, "Toys");
    // An ASSERT leaves the test at once, so a failed run prints its answer here instead of causing
    // a row of misleading failures below.
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    ASSERT_TRUE(run.answerIsOneObject);
    const QJsonObject& answer = run.answer;
    EXPECT_TRUE(answer["ok"].toBool());
    EXPECT_EQ(answer["command"].toString(), "library import");
    // The three models are benchy.stl, hull.3mf and sail.obj. The library was empty before, so as
    // many rows are added as files are imported.
    EXPECT_EQ(answer["importedCount"].toInt(), 3);
    EXPECT_EQ(answer["addedCount"].toInt(), 3);
    EXPECT_EQ(answer["skippedUnsupportedCount"].toInt(), 2); // setup.exe and notes.txt
    EXPECT_EQ(answer["copiedCompanionFileCount"].toInt(), 1); // photo.png travels with its folder
    // Compared without sorting, so the order counts too: sources in the order given, and within
    // Boats its own files before those of Sails.
    EXPECT_EQ(strings(answer["importedRelativePaths"]),
              (QStringList{"Toys/benchy.stl", "Toys/Boats/hull.3mf", "Toys/Boats/Sails/sail.obj"}));

    const StoredModel benchy = library.requireModel("Toys/benchy.stl");
    EXPECT_EQ(benchy.title, "benchy");
    EXPECT_EQ(benchy.folder, "Toys");
    EXPECT_EQ(benchy.fileName, "benchy.stl");
    EXPECT_EQ(benchy.fileType.toUpper(), "STL");
    // Size and hash are worked out from the source text, so a row describing a cut or altered copy
    // would not match.
    EXPECT_EQ(benchy.fileSizeBytes, stlText("benchy").size());
    EXPECT_EQ(benchy.contentHash, importSha256(stlText("benchy")));
    EXPECT_FALSE(benchy.id.isEmpty());

    EXPECT_EQ(library.requireModel("Toys/Boats/Sails/sail.obj").folder, "Toys/Boats/Sails");
    // Rendered from the mesh, like a scan would.
    EXPECT_TRUE(library.requireModel("Toys/Boats/Sails/sail.obj").hasThumbnail);
    // Only a lower bound, because the other two models hold placeholder content and this test
    // makes no claim about thumbnails for them.
    EXPECT_GE(answer["generatedThumbnailCount"].toInt(), 1);
    EXPECT_EQ(readFile(library.path("Toys/benchy.stl")), stlText("benchy"));
    EXPECT_TRUE(QFile::exists(library.path("Toys/Boats/photo.png")));
    EXPECT_FALSE(QFile::exists(library.path("Toys/Boats/setup.exe")));
    // The sources stay where they were.
    EXPECT_TRUE(QFile::exists(sourceFolder() + "/benchy.stl"));
}

// Covers the mesh formats beyond STL and 3MF, with contents that are mostly just a header. Being
// imported therefore depends on the file type and not on a mesh that can be loaded: failedCount
// has to stay at zero.
TEST(ImportCommand, ImportsEveryPreviewableTypeAndCarriesMaterialLibraries)
{
    const TestLibrary library;
    writeFile(sourceFolder() + "/Scans/statue.ply", "ply\nformat ascii 1.0\nend_header\n");
    writeFile(sourceFolder() + "/Scans/statue.mtl", "newmtl stone\n");
    // The upper-case extension checks that types are matched without regard to case; the stored
    // path keeps it as "bust.PLY", while the title drops it.
    writeFile(sourceFolder() + "/bust.PLY", "ply\nformat binary_little_endian 1.0\nend_header\n");
    writeFile(sourceFolder() + "/lamp.glb", "glTF");
    // Shares its base name with lamp.glb. The full file names differ, so both are imported and
    // neither counts as a name clash.
    writeFile(sourceFolder() + "/lamp.gltf", "{}");
    writeFile(sourceFolder() + "/room.dae", "<COLLADA/>");
    writeFile(sourceFolder() + "/rig.fbx", "Kaydara FBX Binary");
    writeFile(sourceFolder() + "/cone.obj", objText());
    writeFile(sourceFolder() + "/cone.mtl", "newmtl red\nKd 1 0 0\n");

    // cone.mtl is picked by itself here, while statue.mtl comes along with its folder. Both ways
    // have to count as a companion and not as an unsupported file.
    const HelperRun run = library.importFiles(
        {sourceFolder() + "/Scans", sourceFolder() + "/bust.PLY", sourceFolder() + "/lamp.glb", sourceFolder() + "/lamp.gltf",
         sourceFolder() + "/room.dae", sourceFolder() + "/rig.fbx", sourceFolder() + "/cone.obj", sourceFolder() + "/cone.mtl"},
        "Scenes");
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    // One PLY from the folder and six picked models: bust.PLY, lamp.glb, lamp.gltf, room.dae,
    // rig.fbx and cone.obj.
    EXPECT_EQ(run.answer["importedCount"].toInt(), 7);
    EXPECT_EQ(run.answer["skippedUnsupportedCount"].toInt(), 0);
    EXPECT_EQ(run.answer["failedCount"].toInt(), 0);
    EXPECT_EQ(run.answer["copiedCompanionFileCount"].toInt(), 2); // the two material libraries
    EXPECT_EQ(library.requireModel("Scenes/Scans/statue.ply").fileType, "PLY");
    EXPECT_EQ(library.requireModel("Scenes/bust.PLY").title, "bust");
    EXPECT_EQ(library.requireModel("Scenes/lamp.gltf").fileType, "GLTF");
    EXPECT_EQ(library.requireModel("Scenes/rig.fbx").fileType, "FBX");
    EXPECT_TRUE(QFile::exists(library.path("Scenes/Scans/statue.mtl")));
    EXPECT_EQ(readFile(library.path("Scenes/cone.mtl")), QByteArray("newmtl red\nKd 1 0 0\n"));
    // A material library is copied to the disk but gets no row of its own, since it is not a
    // model.
    EXPECT_FALSE(library.model("Scenes/cone.mtl").has_value());
}

// Separates three outcomes that are easy to mix up: the same name with other contents, the same
// contents under another name, and a source that already lies in the library.
TEST(ImportCommand, ReportsDuplicatesNameClashesAndFilesAlreadyInTheLibrary)
{
    const TestLibrary library;
    writeFile(sourceFolder() + "/a/part.stl", stlText("one"));
    writeFile(sourceFolder() + "/b/part.stl", stlText("two"));
    writeFile(sourceFolder() + "/c/copy-of-one.stl", stlText("one"));
    // Without a destination the file goes to the library root, so its relative path is plain
    // "part.stl". The second import is measured against this copy.
    ASSERT_EQ(library.importFiles({sourceFolder() + "/a/part.stl"}).exitCode, 0);

    // One source for each outcome: b/part.stl clashes by name, copy-of-one.stl repeats known
    // contents, and the last path is the library's own file.
    const HelperRun run = library.importFiles(
        {sourceFolder() + "/b/part.stl", sourceFolder() + "/c/copy-of-one.stl", library.path("part.stl")});
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    EXPECT_EQ(run.answer["importedCount"].toInt(), 1);
    EXPECT_EQ(run.answer["duplicateCount"].toInt(), 1);
    EXPECT_EQ(run.answer["skippedAlreadyInLibraryCount"].toInt(), 1);
    const QJsonArray duplicates = run.answer["skippedDuplicates"].toArray();
    ASSERT_EQ(duplicates.size(), 1);
    EXPECT_EQ(duplicates[0].toObject()["fileName"].toString(), "copy-of-one.stl");
    // A duplicate is reported with the path of the copy the library already holds, so the user can
    // find it. Here that copy came from an earlier import, not from this run.
    EXPECT_EQ(duplicates[0].toObject()["firstCopyRelativePath"].toString(), "part.stl");
    // Same name, other contents: a second name, not an overwrite.
    EXPECT_EQ(strings(run.answer["importedRelativePaths"]), QStringList{"part (2).stl"});
    EXPECT_EQ(readFile(library.path("part.stl")), stlText("one"));
    EXPECT_EQ(readFile(library.path("part (2).stl")), stlText("two"));
    // The first part.stl and "part (2).stl". Neither the duplicate nor the library's own file may
    // add a row.
    EXPECT_EQ(library.models().size(), 2);
}

TEST(ImportCommand, ConcurrentImportsOfOneNameAllLandUnderDistinctNames)
{
    // Twenty helpers at once, each with its own same.stl (other contents, large
    // enough that choosing a name and taking it lie far apart in time): every
    // one lands, none overwrites another, none gives up on a taken name.
    const TestLibrary library;
    constexpr int imports = 20;
    QList<QByteArray> contents;
    for (int i = 0; i < imports; ++i) {
        QByteArray model = stlText("same-" + QByteArray::number(i));
        // Pads each model with 4 MiB of a single letter, 'a' for the first up to 't' for the
        // twentieth. The differing contents also keep the imports from being skipped as duplicates
        // of one another.
        model += QByteArray(4 * 1024 * 1024, static_cast<char>('a' + i % 26));
        contents.append(model);
        writeFile(sourceFolder() + "/" + QString::number(i) + "/same.stl", model);
    }
    // The database exists before the race starts.
    writeFile(sourceFolder() + "/seed.stl", stlText("seed"));
    ASSERT_EQ(library.importFiles({sourceFolder() + "/seed.stl"}, "Other").exitCode, 0);
    // QProcess can be neither copied nor moved, so the vector holds pointers to them.
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < imports; ++i) {
        auto process = std::make_unique<QProcess>();
        process->setProgram(helperProgramPath());
        process->setArguments({"library", "import", "--library-root", library.root(), "--destination-folder", "Shared",
                               "--path", sourceFolder() + "/" + QString::number(i) + "/same.stl"});
        // With the null device as input, a read of standard input ends at once instead of waiting
        // for the test.
        process->setStandardInputFile(QProcess::nullDevice());
        processes.push_back(std::move(process));
    }
    // Starting happens in a loop of its own, after all processes are set up, so that the starts
    // lie as close together as possible and the imports really overlap.
    for (auto& process : processes) {
        process->start();
    }
    QStringList names;
    for (int i = 0; i < imports; ++i) {
        QProcess& process = *processes[i];
        // Waits up to two minutes for each helper, since twenty of them compete for the disk and
        // the same database.
        ASSERT_TRUE(process.waitForFinished(120000));
        const QByteArray output = process.readAllStandardOutput();
        const QJsonObject answer = QJsonDocument::fromJson(output).object();
        EXPECT_TRUE(answer["ok"].toBool()) << output.toStdString() << process.readAllStandardError().toStdString();
        const QStringList paths = strings(answer["importedRelativePaths"]);
        ASSERT_EQ(paths.size(), 1) << output.toStdString();
        // Checks the file at the path this helper reported against what this helper was given. Two
        // helpers that swapped or overwrote files would show up here even if the number of files
        // were right.
        EXPECT_EQ(readFile(library.path(paths.first())), contents.at(i)) << paths.first().toStdString();
        names.append(paths.first());
    }
    // If two helpers reported the same path, removing duplicates would leave fewer than twenty
    // names.
    names.removeDuplicates();
    EXPECT_EQ(names.size(), imports);
    // Counts the files on disk independently of the answers, so an extra file left behind by a
    // lost race for a name would be noticed.
    EXPECT_EQ(QDir(library.path("Shared")).entryList(QDir::Files).size(), imports);
    // The extra row is the seed model, which lies in "Other" and so does not count among the files
    // in "Shared".
    EXPECT_EQ(library.models().size(), imports + 1);
}

// Goes through four imports that bring nothing in. Each must answer with ok false and an error
// that names the actual reason, because that is the text a user gets to see.
TEST(ImportCommand, NothingImportableIsAFailureWithItsReason)
{
    const TestLibrary library;
    writeFile(sourceFolder() + "/notes.txt", "notes");
    // An unsupported file is counted as skipped and not as failed, so the error speaks of the
    // whole import instead of naming the file.
    const HelperRun unsupported = library.importFiles({sourceFolder() + "/notes.txt"});
    EXPECT_FALSE(unsupported.answer["ok"].toBool());
    EXPECT_EQ(unsupported.answer["skippedUnsupportedCount"].toInt(), 1);
    EXPECT_EQ(unsupported.answer["error"].toString(), "No supported model files to import.");

    const HelperRun missing = library.importFiles({sourceFolder() + "/gone.stl"});
    EXPECT_FALSE(missing.answer["ok"].toBool());
    EXPECT_EQ(missing.answer["failedCount"].toInt(), 1);
    EXPECT_EQ(missing.answer["error"].toString(), "gone.stl: file not found");

    writeFile(sourceFolder() + "/broken.zip", "this is not a zip archive");
    // An archive mode is passed so that the helper has to open the archive; without one, an
    // archive is kept whole for review.
    const HelperRun broken = library.run("import", {"--path", sourceFolder() + "/broken.zip", "--archive-mode",
                                                    sourceFolder() + "/broken.zip=ExtractModelsFlat"});
    EXPECT_FALSE(broken.answer["ok"].toBool());
    // Only the start of the message is compared, leaving room for further detail after it.
    EXPECT_TRUE(broken.answer["error"].toString().startsWith("broken.zip: Could not open archive broken.zip"))
        << broken.standardOutput.toStdString();

    // The device exists and can be opened, so a mere check for existence would let it through. It
    // has to be refused for what kind of file it is.
    const HelperRun device = library.importFiles({"/dev/null"});
    EXPECT_FALSE(device.answer["ok"].toBool());
    EXPECT_TRUE(device.answer["error"].toString().contains("not a regular file")) << device.standardOutput.toStdString();
    EXPECT_TRUE(library.models().isEmpty());
}

// Without a mode the helper must not decide for the user: the archive becomes a single package row
// marked NeedsReview, and none of its three models is indexed until the review command is run.
TEST(ImportCommand, ArchiveWithoutOptionsIsKeptWholeForReview)
{
    const TestLibrary library;
    const QString archive = kitArchive(FixtureFormat::zip, "Kit Pack.zip");
    const HelperRun run = library.importFiles({archive}, "Imports to Review");
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    EXPECT_EQ(strings(run.answer["importedRelativePaths"]), QStringList{"Imports to Review/Kit Pack.zip"});
    const StoredModel model = library.requireModel("Imports to Review/Kit Pack.zip");
    EXPECT_EQ(model.archiveReviewStatus, "NeedsReview");
    EXPECT_EQ(model.title, "Kit Pack");
    EXPECT_EQ(model.fileType.toUpper(), "ZIP");
    EXPECT_TRUE(model.isPackage);
    EXPECT_EQ(library.models().size(), 1);
}

// Runs the same archive through combinations of mode and folder handling and compares the complete
// list of models, so a model too many fails as surely as a missing one.
TEST(ImportCommand, EachArchiveModePlacesTheModels)
{
    struct Case {
        QString mode;
        QString handling;
        bool ignoreFirst;
        QStringList expectedModels;
    };
    // For example, Kit/parts/arm.stl with ExtractModelsToArchiveFolder, PreserveArchiveFolders and
    // the first folder ignored loses "Kit" and goes below the archive's own folder, giving
    // Dest/Set/parts/arm.stl. Models in a kept archive are written as "<archive>::<entry path>".
    // Each list must be in sorted order, because it is compared directly with the keys of the
    // model map.
    const QList<Case> cases = {
        {"ImportArchiveAsSingleModel", "CurrentFolder", false, {"Dest/Set.zip"}},
        {"ImportArchiveAsSingleModel", "ArchiveNamedFolder", false, {"Dest/Set/Set.zip"}},
        {"ExtractModelsFlat", "CurrentFolder", false, {"Dest/arm.stl", "Dest/base.3mf", "Dest/leg.stl"}},
        {"ExtractModelsToArchiveFolder", "CurrentFolder", false, {"Dest/Set/arm.stl", "Dest/Set/base.3mf", "Dest/Set/leg.stl"}},
        {"ExtractModelsToArchiveFolder", "PreserveArchiveFolders", true,
         {"Dest/Set/base.3mf", "Dest/Set/parts/arm.stl", "Dest/Set/parts/leg.stl"}},
        {"ExtractModelsPreservingFolders", "CurrentFolder", false,
         {"Dest/Kit/base.3mf", "Dest/Kit/parts/arm.stl", "Dest/Kit/parts/leg.stl"}},
        {"ExtractModelsPreservingFolders", "PreserveArchiveFolders", true,
         {"Dest/base.3mf", "Dest/parts/arm.stl", "Dest/parts/leg.stl"}},
        {"KeepArchiveAndIndexModels", "CurrentFolder", false,
         {"Dest/Set.zip", "Dest/Set.zip::Kit/base.3mf", "Dest/Set.zip::Kit/parts/arm.stl", "Dest/Set.zip::Kit/parts/leg.stl"}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE((c.mode + " " + c.handling).toStdString());
        const TestLibrary library;
        // Each pass starts from an empty root. Models left from the pass before would otherwise
        // show up in the complete list, or make the same contents count as duplicates.
        QDir(library.root()).removeRecursively();
        QDir().mkpath(library.root());
        // The round goes into the folder and not into the file name, because the expected paths
        // are built from the name "Set".
        const QString archive = kitArchive(FixtureFormat::zip, QString("r%1/Set.zip").arg(round++));
        const HelperRun run = importArchive(library, archive, c.mode, c.handling, c.ignoreFirst);
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
        EXPECT_TRUE(run.answer["ok"].toBool()) << run.standardOutput.toStdString();
        EXPECT_EQ(run.answer["failedCount"].toInt(), 0) << run.standardOutput.toStdString();
        EXPECT_EQ(library.models().keys(), c.expectedModels);
        QStringList imported = strings(run.answer["importedRelativePaths"]);
        // The answer lists paths in the order of the import, while the expected lists are sorted.
        imported.sort();
        EXPECT_EQ(imported, c.expectedModels);
        // Nothing but models (and the kept archive) came out of the archive.
        EXPECT_FALSE(treeBelow(library.root()).join(",").contains("readme.txt"));
        EXPECT_FALSE(treeBelow(library.root()).join(",").contains("__MACOSX"));
        // What an import leaves is exactly what a scan would find.
        const HelperRun scan = library.run("scan");
        EXPECT_EQ(scan.answer["addedCount"].toInt(), 0) << scan.standardOutput.toStdString();
        EXPECT_EQ(scan.answer["deletedCount"].toInt(), 0) << scan.standardOutput.toStdString();
        EXPECT_EQ(library.models().keys(), c.expectedModels);
    }
}

// Looks at the rows for models that stay inside a kept archive, where the location is split into
// the archive's path and the entry's path within it.
TEST(ImportCommand, KeptArchiveEntriesPointIntoTheArchive)
{
    const TestLibrary library;
    const QString archive = sourceFolder() + "/Set.tar.gz";
    writeFixtureArchive(archive, FixtureFormat::tarGz,
                        {{"Kit/parts/arm.stl", stlText("arm")}, {"Kit/cone.obj", objText()}, {"Kit/notes.txt", "n"}});
    // ArchiveNamedFolder drops the whole double extension: Set.tar.gz goes into the folder "Set",
    // not "Set.tar".
    ASSERT_EQ(importArchive(library, archive, "KeepArchiveAndIndexModels", "ArchiveNamedFolder").exitCode, 0);
    EXPECT_EQ(library.models().keys(),
              (QStringList{"Dest/Set/Set.tar.gz", "Dest/Set/Set.tar.gz::Kit/cone.obj",
                           "Dest/Set/Set.tar.gz::Kit/parts/arm.stl"}));
    // Giving a mode counts as the user's choice, so the archive is not left waiting for review.
    EXPECT_EQ(library.requireModel("Dest/Set/Set.tar.gz").archiveReviewStatus, "Reviewed");
    // The mesh has to be read out of the archive for this, since no extracted cone.obj lies in the
    // library.
    EXPECT_TRUE(library.requireModel("Dest/Set/Set.tar.gz::Kit/cone.obj").hasThumbnail);
    EXPECT_TRUE(QFile::exists(library.path("Dest/Set/Set.tar.gz")));
    const StoredModel arm = library.requireModel("Dest/Set/Set.tar.gz::Kit/parts/arm.stl");
    EXPECT_EQ(arm.storageKind, "ArchiveEntry");
    EXPECT_EQ(arm.archiveRelativePath, "Dest/Set/Set.tar.gz");
    EXPECT_EQ(arm.archiveEntryPath, "Kit/parts/arm.stl");
    // The folder is that of the archive in the library. "Kit/parts" belongs to the entry path
    // alone, so the model is listed beside its archive.
    EXPECT_EQ(arm.folder, "Dest/Set");
    EXPECT_EQ(arm.fileName, "arm.stl");
    // Hash and size describe the entry's unpacked contents, not the archive, so they equal those
    // of the same file imported loose.
    EXPECT_EQ(arm.contentHash, importSha256(stlText("arm")));
    EXPECT_EQ(arm.fileSizeBytes, stlText("arm").size());
}

// Repeats the flat extraction with the same kit in other formats. The models and the contents of
// one of them must come out the same as from a zip, whatever the container.
TEST(ImportCommand, ReadsTarAnd7zArchives)
{
    for (const auto& [format, name] : {std::pair{FixtureFormat::tar, QString("Set.tar")},
                                       std::pair{FixtureFormat::sevenZip, QString("Set.7z")}}) {
        SCOPED_TRACE(name.toStdString());
        const TestLibrary library;
        QDir(library.root()).removeRecursively();
        QDir().mkpath(library.root());
        const HelperRun run = importArchive(library, kitArchive(format, name), "ExtractModelsFlat", "CurrentFolder");
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
        EXPECT_EQ(library.models().keys(), (QStringList{"Dest/arm.stl", "Dest/base.3mf", "Dest/leg.stl"}));
        EXPECT_EQ(readFile(library.path("Dest/leg.stl")), stlText("leg"));
    }
}

// Imports archives whose entries name places outside the library, its reserved folder, links and
// special files, each next to one ordinary model. The odd entries must be reported one by one
// while the ordinary ones still come in, so the run as a whole succeeds.
TEST(ImportCommand, HostileArchiveChangesNothingOutsideTheLibrary)
{
    const TestLibrary library;
    // A fresh UUID makes the name in /tmp unique, so a file found there later can only come from
    // this run.
    const QString outsideName = "brimwell-escape-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".stl";
    const QString archive = sourceFolder() + "/hostile.zip";
    // The entries leave the target in different ways. "../x.stl" climbs at once, while
    // "a/../../../y.stl" first enters a folder and then ends up two levels above its start. For
    // the links, the third field is the target.
    writeFixtureArchive(archive, FixtureFormat::zip,
                        {{"../x.stl", stlText("up one")},
                         {"a/../../../y.stl", stlText("up three")},
                         {"/tmp/" + outsideName, stlText("absolute")},
                         {"C:\\Windows\\evil.stl", stlText("drive")},
                         {".brimwell/brimwell.db", "not a database"},
                         {"link.stl", {}, "/etc/passwd", FixtureEntry::Kind::symbolicLink},
                         {"links/dir", {}, "/tmp", FixtureEntry::Kind::symbolicLink},
                         {"ok.stl", stlText("fine")}});
    // Tar carries what zip cannot: hard links and pipes.
    const QString specials = sourceFolder() + "/specials.tar";
    writeFixtureArchive(specials, FixtureFormat::tar,
                        {{"other.stl", stlText("other")},
                         {"hard.stl", {}, "/etc/passwd", FixtureEntry::Kind::hardLink},
                         {"pipe.stl", {}, {}, FixtureEntry::Kind::fifo},
                         {"../../up.stl", stlText("up two")}});
    // Taken after both archives are written, so they are part of the starting state and not
    // counted as changes.
    const QStringList before = treeBelow(testTempFolder());

    // All three modes run against the same library, one after another. The second finds ok.stl and
    // other.stl already there with the same contents and must not add them under second names; the
    // count at the end depends on that.
    for (const QString mode : {"ExtractModelsPreservingFolders", "ExtractModelsFlat", "KeepArchiveAndIndexModels"}) {
        SCOPED_TRACE(mode.toStdString());
        // Both archives go into one import, each with its own mode. Messages start with the
        // archive's file name, which tells their failures apart.
        const HelperRun run = library.run(
            "import", {"--path", archive, "--path", specials, "--archive-mode", archive + "=" + mode,
                       "--archive-folder-handling", archive + "=CurrentFolder", "--archive-mode", specials + "=" + mode});
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
        const QString failures = strings(run.answer["failedImports"]).join("\n");
        EXPECT_TRUE(failures.contains("hostile.zip: Archive entry cannot contain \"..\" (it would leave its folder): \"../x.stl\""))
            << failures.toStdString();
        EXPECT_TRUE(failures.contains("\"a/../../../y.stl\"")) << failures.toStdString();
        EXPECT_TRUE(failures.contains("Archive entry must be inside the library, not an absolute path: \"/tmp/" + outsideName + "\""))
            << failures.toStdString();
        // The entry was written with backslashes but is reported with forward slashes, so only the
        // end of the path is compared.
        EXPECT_TRUE(failures.contains("Windows/evil.stl\"")) << failures.toStdString();
        EXPECT_TRUE(failures.contains("reserved folder .brimwell")) << failures.toStdString();
        EXPECT_TRUE(failures.contains("\"link.stl\"")) << failures.toStdString();
        EXPECT_TRUE(failures.contains("skipped the link \"links/dir\" (links inside archives are not imported)"))
            << failures.toStdString();
        EXPECT_TRUE(failures.contains("specials.tar: skipped the link \"hard.stl\"")) << failures.toStdString();
        EXPECT_TRUE(failures.contains("specials.tar: skipped \"pipe.stl\", which is not a regular file"))
            << failures.toStdString();
        EXPECT_TRUE(failures.contains("specials.tar: Archive entry cannot contain \"..\"")) << failures.toStdString();
    }
    // Outside the library, nothing changed at all; the safe entry came in.
    QStringList after = treeBelow(testTempFolder());
    after.erase(std::remove_if(after.begin(), after.end(), [](const QString& p) { return p.startsWith("Library"); }),
                after.end());
    QStringList expected = before;
    expected.erase(std::remove_if(expected.begin(), expected.end(), [](const QString& p) { return p.startsWith("Library"); }),
                   expected.end());
    EXPECT_EQ(after, expected);
    EXPECT_FALSE(QFile::exists("/tmp/" + outsideName));
    EXPECT_TRUE(library.model("ok.stl").has_value());
    EXPECT_TRUE(library.model("hostile.zip::ok.stl").has_value());
    EXPECT_TRUE(library.model("other.stl").has_value());
    EXPECT_TRUE(library.model("specials.tar::other.stl").has_value());
    // Walks everything in the library and not just the indexed models, since a link could be
    // created on disk without getting a row.
    for (const QString& path : treeBelow(library.root())) {
        EXPECT_FALSE(QFileInfo(library.path(path)).isSymLink()) << path.toStdString();
    }
    // The database is still the database: two safe models, each once extracted
    // and once inside its kept archive, and the two kept archives.
    EXPECT_EQ(library.models().size(), 6);
}

// Covers both ways a name gets in: as an entry path within an archive, where a folder name is
// affected too, and as the name of a plain source file.
TEST(ImportCommand, NamesThatShowAsOthersAreStoredWithoutTheirHiddenCharacters)
{
    const TestLibrary library;
    // A right-to-left override turns the rest of a name around as it is
    // shown; the folder name opens an isolate it never closes.
    const QString override = QString(QChar(0x202E));
    const QString archive = sourceFolder() + "/Turned.zip";
    writeFixtureArchive(archive, FixtureFormat::zip,
                        {{"Kit" + QString(QChar(0x2066)) + "/arm" + override + "lts.stl", stlText("arm")}});
    const QString file = sourceFolder() + "/leg" + override + "lts.stl";
    writeFile(file, stlText("leg"));

    const HelperRun run = library.run("import", {"--destination-folder", "Dest", "--path", archive, "--path", file,
                                                 "--archive-mode", archive + "=ExtractModelsPreservingFolders",
                                                 "--archive-folder-handling", archive + "=CurrentFolder"});
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    EXPECT_EQ(run.answer["failedCount"].toInt(), 0) << run.standardOutput.toStdString();
    // Each hidden character is replaced by "-" and not just dropped: "arm", U+202E and "lts.stl"
    // become "arm-lts.stl", and the folder "Kit" with U+2066 becomes "Kit-".
    EXPECT_EQ(library.models().keys(), (QStringList{"Dest/Kit-/arm-lts.stl", "Dest/leg-lts.stl"}));
    for (const StoredModel& model : library.models()) {
        // The stored path must be the one the file really has on disk. Replacing the character
        // only in the database would leave rows that point to nothing.
        EXPECT_TRUE(QFile::exists(library.path(model.relativePath))) << model.relativePath.toStdString();
        EXPECT_FALSE(model.fileName.contains(override)) << model.fileName.toStdString();
    }
    EXPECT_EQ(readFile(library.path("Dest/Kit-/arm-lts.stl")), stlText("arm"));
    EXPECT_EQ(treeBelow(library.root() + "/Dest"),
              (QStringList{"Kit-", "Kit-/arm-lts.stl", "leg-lts.stl"}));
}

TEST(ImportCommand, OnlyTheArchiveFormatsTheLibraryKnowsAreRead)
{
    const TestLibrary library;
    const QString secret = testTempFolder() + "/secret.stl";
    writeFile(secret, "solid secret\nendsolid secret\n");
    // A file-list manifest (a format that can name files on disk by path)
    // dressed up as a tar: it is not read as an archive at all.
    const QString disguised = sourceFolder() + "/manifest.tar";
    // If the manifest were read, leak.stl would take its contents from secret.stl, which lies
    // outside the library.
    writeFile(disguised, ("#mtree\n./leak.stl type=file mode=0644 contents=" + secret + "\n").toUtf8());
    for (const QString mode : {"ExtractModelsFlat", "KeepArchiveAndIndexModels"}) {
        const HelperRun run = library.run("import", {"--path", disguised, "--archive-mode", disguised + "=" + mode});
        // Checked for both an extracting and an indexing mode, since each of them has to open the
        // archive.
        EXPECT_GE(run.answer["failedCount"].toInt(), 1) << run.standardOutput.toStdString();
        EXPECT_TRUE(strings(run.answer["failedImports"]).join("\n").contains("manifest.tar: Could not open archive"))
            << run.standardOutput.toStdString();
    }
    // Searches the contents of the library's files for the text, whatever they are called. The
    // manifest holds only the path of the secret file and not this text, so a match would mean
    // that its contents were read.
    for (const QString& path : treeBelow(library.root())) {
        const QFileInfo info(library.path(path));
        if (info.isFile()) {
            EXPECT_FALSE(readFile(info.filePath()).contains("solid secret")) << path.toStdString();
        }
    }
    EXPECT_FALSE(library.model("leak.stl").has_value());
    EXPECT_FALSE(library.model("manifest.tar::leak.stl").has_value());
}

// Each case holds a wrong destination or a wrong archive option beside a model that could be
// imported. The helper has to refuse the whole command before it brings in a.stl, so the library
// stays empty.
TEST(ImportCommand, RefusesHostileDestinationsAndOptions)
{
    const TestLibrary library;
    writeFile(sourceFolder() + "/a.stl", stlText("a"));
    const QStringList before = treeBelow(testTempFolder());
    struct Case {
        QStringList options;
        QString error;
    };
    // An empty error text means that the wording is left open and only some message is required.
    const QList<Case> cases = {
        {{"--destination-folder", "..", "--path", sourceFolder() + "/a.stl"},
         "Destination folder cannot contain \"..\" (it would leave its folder): \"..\""},
        {{"--destination-folder", "/tmp", "--path", sourceFolder() + "/a.stl"},
         "Destination folder must be inside the library, not an absolute path: \"/tmp\""},
        {{"--destination-folder", ".brimwell", "--path", sourceFolder() + "/a.stl"},
         "Destination folder cannot use the library's reserved folder .brimwell: \".brimwell\""},
        {{"--path", sourceFolder() + "/a.stl", "--archive-mode", "x.zip=Explode"},
         "Unknown archive import mode \"Explode\" for x.zip."},
        {{"--path", sourceFolder() + "/a.stl", "--archive-mode", "no-equals-sign"}, ""},
    };
    for (const Case& c : cases) {
        const HelperRun run = library.run("import", c.options);
        EXPECT_NE(run.exitCode, 0) << c.options.join(" ").toStdString();
        // The default is true, so an answer without "ok" fails as well: the refusal has to be
        // stated.
        EXPECT_FALSE(run.answer["ok"].toBool(true));
        if (!c.error.isEmpty()) {
            EXPECT_EQ(run.answer["error"].toString(), c.error);
        } else {
            EXPECT_FALSE(run.answer["error"].toString().isEmpty());
        }
    }
    // The pattern keeps paths that do not start with "Library", so whatever the helper creates in
    // the library does not count as a change.
    EXPECT_EQ(treeBelow(testTempFolder()).filter(QRegularExpression("^(?!Library)")),
              before.filter(QRegularExpression("^(?!Library)")));
    EXPECT_TRUE(library.models().isEmpty());
}

// Picks a folder that holds two archives, only one of which has options. It shows that options
// reach an archive found while walking a folder, and that they apply to that archive alone.
TEST(ImportCommand, ArchivesInsideAnImportedFolderUseTheirOwnOptions)
{
    const TestLibrary library;
    const QString chosen = sourceFolder() + "/Project";
    writeFile(chosen + "/main.stl", stlText("main"));
    const QString inner = kitArchive(FixtureFormat::zip, "Project/extras/Set.zip");
    const QString other = kitArchive(FixtureFormat::tar, "Project/extras/Other.tar");
    // The application keys each archive by the path it found below the chosen folder.
    const HelperRun run = library.run("import", {"--path", chosen, "--archive-mode", inner + "=ExtractModelsToArchiveFolder",
                                                 "--archive-folder-handling", inner + "=CurrentFolder"});
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    // Set.zip is unpacked where it was found, in a folder of its own name under Project/extras.
    // Other.tar stays a file and has no entries indexed.
    EXPECT_EQ(library.models().keys(),
              (QStringList{"Project/extras/Other.tar", "Project/extras/Set/arm.stl", "Project/extras/Set/base.3mf",
                           "Project/extras/Set/leg.stl", "Project/main.stl"}));
    // An archive without a choice is kept whole, waiting for review.
    EXPECT_EQ(library.requireModel("Project/extras/Other.tar").archiveReviewStatus, "NeedsReview");
    // Extracting on import leaves no copy of the archive in the library.
    EXPECT_FALSE(QFile::exists(library.path("Project/extras/Set.zip")));
    (void)other;
}

// The option text is "<path>=<mode>", and here the path holds equals signs itself. It has to be
// split at the last one: splitting ".../a=b/Set=1.zip=ExtractModelsFlat" at the first would give a
// key ending in "/a" that fits no archive.
TEST(ImportCommand, ArchiveKeysMayHoldEqualsSigns)
{
    const TestLibrary library;
    const QString archive = kitArchive(FixtureFormat::zip, "a=b/Set=1.zip");
    const HelperRun run = importArchive(library, archive, "ExtractModelsFlat", "ArchiveNamedFolder");
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    // The models lie in "Set=1", so both options found their archive: the mode extracted them and
    // the handling named the folder, equals sign included.
    EXPECT_TRUE(library.model("Dest/Set=1/arm.stl").has_value()) << library.models().keys().join(",").toStdString();
}

namespace {

// "d1/d2/.../d<count>".
QString folderLevels(int count)
{
    QStringList names;
    for (int level = 1; level <= count; ++level) {
        names << QString("d%1").arg(level);
    }
    return names.join('/');
}

} // namespace

// The folders an archive or folder import makes take the bounds of every
// folder path from outside (64 levels), counted from the import's
// destination folder: the archive's own folder and the imported folder's
// name count, the destination does not.
TEST(ImportCommand, FoldersPastTheOutsideBoundsAreNotMadeAndAreReported)
{
    // Each case packs one model far down and one in "Kit". The first shows where the bound lies,
    // the second that a refused entry does not stop the rest of the archive.
    struct Case {
        const char* what;
        int deepLevels;
        QString mode;
        QString handling;
        bool ignoreFirst;
        bool throughReview;
        QString shallowModel;
        QString deepModel; // empty: refused
    };
    const QString refused = "Set.zip: deep.stl is not imported: its folder in the library would have more than 64 folder levels";
    // The bound is tried from both sides. Sixty-four levels below Dest are accepted, and 65 are
    // too once the first is dropped, since d2 to d65 are 64. The archive's own folder "Set" turns
    // 64 into 65, which is refused. Extracting flat makes no folders, so 100 levels do not matter
    // there.
    const QList<Case> cases = {
        {"100 levels kept", 100, "ExtractModelsPreservingFolders", "CurrentFolder", false, false, "Dest/Kit/ok.stl", ""},
        {"100 levels kept in the review", 100, "ExtractModelsPreservingFolders", "CurrentFolder", false, true,
         "Dest/Kit/ok.stl", ""},
        {"64 levels kept", 64, "ExtractModelsPreservingFolders", "CurrentFolder", false, false, "Dest/Kit/ok.stl",
         "Dest/" + folderLevels(64) + "/deep.stl"},
        {"65 levels, the first one dropped", 65, "ExtractModelsPreservingFolders", "CurrentFolder", true, false, "Dest/ok.stl",
         "Dest/" + folderLevels(65).section('/', 1) + "/deep.stl"},
        {"64 levels in the archive's own folder", 64, "ExtractModelsToArchiveFolder", "PreserveArchiveFolders", false, false,
         "Dest/Set/Kit/ok.stl", ""},
        {"100 levels, extracted flat", 100, "ExtractModelsFlat", "CurrentFolder", false, false, "Dest/ok.stl", "Dest/deep.stl"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TestLibrary library;
        QDir(library.root()).removeRecursively();
        QDir().mkpath(library.root());
        const QString archive = sourceFolder() + QString("/deep%1/Set.zip").arg(round++);
        writeFixtureArchive(archive, FixtureFormat::zip,
                            {{folderLevels(c.deepLevels) + "/deep.stl", stlText("deep")}, {"Kit/ok.stl", stlText("ok")}});
        HelperRun run;
        // The same bound has to hold when the archive is first kept and its choice is applied
        // later, so this case takes the detour through the review command.
        if (c.throughReview) {
            ASSERT_EQ(library.importFiles({archive}, "Dest").exitCode, 0);
            run = library.run("archive-review", {"--id", library.requireModel("Dest/Set.zip").id, "--archive-mode", c.mode,
                                                 "--archive-folder-handling", c.handling});
        } else {
            run = importArchive(library, archive, c.mode, c.handling, c.ignoreFirst);
        }
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
        const QStringList paths = library.models().keys();
        EXPECT_TRUE(paths.contains(c.shallowModel)) << paths.join(", ").toStdString();
        // With a refused model the filter finds nothing and the joined text is empty, which is
        // just what deepModel holds then. One comparison serves both outcomes.
        EXPECT_EQ(paths.filter("deep.stl").join(", ").toStdString(), c.deepModel.toStdString());
        // The two commands need not report a refusal in the same field, so the list of failures
        // and the message are searched together.
        const QString failures = strings(run.answer["failedImports"]).join("\n") + run.answer["message"].toString();
        // Works in both directions: the message must be there when the model is refused and must
        // be absent when it was imported.
        EXPECT_EQ(failures.contains(refused), c.deepModel.isEmpty()) << failures.toStdString();
        if (c.deepModel.isEmpty()) {
            // Not one of its folders was made.
            EXPECT_TRUE(treeBelow(library.root()).filter(QRegularExpression("(^|/)d1(/|$)")).isEmpty());
        }
    }
}

// The counterpart for a plain folder: the walk goes down level by level and has to stop at the
// bound while keeping what lies above it.
TEST(ImportCommand, FolderLevelsPastTheOutsideBoundsAreNotMadeAndAreReported)
{
    const TestLibrary library;
    // The imported folder is the first level in the library, so the folder
    // "d63" is the 64th and "d64" the first past the bound.
    const QString deep = sourceFolder() + "/Deep";
    writeFile(deep + "/shallow.stl", stlText("shallow"));
    // Deep and d1 to d63 make 64 levels, so edge.stl sits in the last folder allowed. The
    // 100-level path of deep.stl runs through the same folders and goes on below them.
    writeFile(deep + "/" + folderLevels(63) + "/edge.stl", stlText("edge"));
    writeFile(deep + "/" + folderLevels(100) + "/deep.stl", stlText("deep"));
    const HelperRun run = library.importFiles({deep}, "Dest");
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    EXPECT_TRUE(run.answer["ok"].toBool(true)) << run.standardOutput.toStdString();
    EXPECT_EQ(library.models().keys().join("\n").toStdString(),
              ("Dest/Deep/" + folderLevels(63) + "/edge.stl\nDest/Deep/shallow.stl").toStdString());
    // A single message, for the folder where the walk stopped. The levels from d65 on and deep.stl
    // are not reported separately.
    EXPECT_EQ(strings(run.answer["failedImports"]).join("\n").toStdString(),
              "d64: the folder is not imported: its path in the library would have more than 64 folder levels");
    EXPECT_TRUE(QFileInfo(library.path("Dest/Deep/" + folderLevels(63))).isDir());
    EXPECT_FALSE(QFileInfo::exists(library.path("Dest/Deep/" + folderLevels(64))));
}

// First imports an archive without a choice, gives it page details, and then applies a mode
// through the review command. Placement follows the same modes as a direct import, but starts from
// an archive that already lies in the library with a row and details of its own.
TEST(ArchiveReviewCommand, AppliesTheChoiceToAnArchiveWaitingForReview)
{
    struct Case {
        QString mode;
        QString handling;
        QStringList expectedModels;
    };
    // Unlike a direct import, the extracting modes leave Inbox/Set.zip in place beside its models.
    // Importing it as a single model with ArchiveNamedFolder moves it to Inbox/Set/Set.zip. The
    // lists are sorted by character code, so "Set.zip" comes before "arm.stl".
    const QList<Case> cases = {
        {"ImportArchiveAsSingleModel", "ArchiveNamedFolder", {"Inbox/Set/Set.zip"}},
        {"ExtractModelsFlat", "CurrentFolder", {"Inbox/Set.zip", "Inbox/arm.stl", "Inbox/base.3mf", "Inbox/leg.stl"}},
        {"ExtractModelsPreservingFolders", "CurrentFolder",
         {"Inbox/Kit/base.3mf", "Inbox/Kit/parts/arm.stl", "Inbox/Kit/parts/leg.stl", "Inbox/Set.zip"}},
        {"KeepArchiveAndIndexModels", "CurrentFolder",
         {"Inbox/Set.zip", "Inbox/Set.zip::Kit/base.3mf", "Inbox/Set.zip::Kit/parts/arm.stl", "Inbox/Set.zip::Kit/parts/leg.stl"}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode.toStdString());
        const TestLibrary library;
        QDir(library.root()).removeRecursively();
        QDir().mkpath(library.root());
        const QString archive = kitArchive(FixtureFormat::zip, QString("r%1/Set.zip").arg(round++));
        ASSERT_EQ(library.importFiles({archive}, "Inbox").exitCode, 0);
        const StoredModel pending = library.requireModel("Inbox/Set.zip");
        // The details have to be stored before the review, because the check at the end expects
        // the review to hand them on to the models it creates.
        ASSERT_EQ(library.run("imported-metadata", {"--relative-path", "Inbox/Set.zip", "--title", "Robot Kit", "--author",
                                                    "Ada", "--author-url", "", "--source-url", "https://example.com/kit",
                                                    "--source-site", "example", "--summary", "", "--description", "",
                                                    "--tags", "robot, kit", "--print-settings", "", "--package-info", ""})
                      .exitCode,
                  0);

        const HelperRun run = library.run("archive-review", {"--id", pending.id, "--archive-mode", c.mode,
                                                             "--archive-folder-handling", c.handling});
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
        EXPECT_EQ(run.answer["command"].toString(), "library archive-review");
        EXPECT_EQ(run.answer["id"].toString(), pending.id);
        EXPECT_EQ(run.answer["mode"].toString(), c.mode);
        EXPECT_EQ(run.answer["folderHandling"].toString(), c.handling);
        EXPECT_FALSE(run.answer["ignoreFirstFolderWhenPreservingFolders"].toBool());
        EXPECT_EQ(library.models().keys(), c.expectedModels);
        const HelperRun scan = library.run("scan");
        EXPECT_EQ(scan.answer["addedCount"].toInt(), 0) << scan.standardOutput.toStdString();
        EXPECT_EQ(scan.answer["deletedCount"].toInt(), 0) << scan.standardOutput.toStdString();
        // Covers every row, the archive's own as well as extracted files and entries indexed
        // inside it.
        for (const StoredModel& model : library.models()) {
            EXPECT_NE(model.archiveReviewStatus, "NeedsReview") << model.relativePath.toStdString();
            // What the page said about the archive carries over to its models.
            EXPECT_EQ(model.author, "Ada") << model.relativePath.toStdString();
            EXPECT_EQ(model.tags, "robot, kit");
        }
    }
}

// The review command finds its target by id alone, so it must refuse both an id that belongs to an
// ordinary model and one that belongs to nothing.
TEST(ArchiveReviewCommand, RefusesWhatIsNotAnArchiveInTheLibrary)
{
    const TestLibrary library;
    writeFile(sourceFolder() + "/a.stl", stlText("a"));
    ASSERT_EQ(library.importFiles({sourceFolder() + "/a.stl"}).exitCode, 0);
    const QString id = library.requireModel("a.stl").id;
    const HelperRun notArchive = library.run(
        "archive-review", {"--id", id, "--archive-mode", "ExtractModelsFlat", "--archive-folder-handling", "CurrentFolder"});
    EXPECT_NE(notArchive.exitCode, 0);
    EXPECT_EQ(notArchive.answer["error"].toString(), "a.stl is not an archive.");
    const HelperRun unknown = library.run("archive-review", {"--id", "nope", "--archive-mode", "ExtractModelsFlat",
                                                             "--archive-folder-handling", "CurrentFolder"});
    EXPECT_EQ(unknown.answer["error"].toString(), "Model not found: nope");
}

// On Linux a file name is just bytes, so a folder can hold a name that no QString gives back
// exactly. Such a file has to be reported while its neighbours are still imported.
TEST(ImportCommand, AFileWhoseNameIsNotUtf8IsAFailedImportNamedAsWellAsItCanBe)
{
    const TestLibrary library;
    const QString folder = sourceFolder() + "/Odd";
    writeFile(folder + "/a.stl", stlText("a"));
    writeFile(folder + "/c.stl", stlText("c"));
    // "b\xff.stl": Latin-1 from an old archive; no UTF-8 text can name it.
    const QByteArray rawName = QFile::encodeName(folder) + "/b\xff.stl";
    // Created with the system call, because a helper that takes a QString path could not produce
    // this name.
    const int fd = ::open(rawName.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const QByteArray body = stlText("b");
    ASSERT_EQ(::write(fd, body.constData(), static_cast<size_t>(body.size())), body.size());
    ::close(fd);
    // Nothing that works through path texts can remove it either.
    const auto removeRaw = qScopeGuard([&] { ::unlink(rawName.constData()); });
    // U+FFFD is the replacement character that decoding puts in place of the invalid byte, so this
    // is the name as it appears in messages.
    const QString shown = QStringLiteral("b\uFFFD.stl");

    const HelperRun run = library.importFiles({folder}, "In");
    // a.stl and c.stl come in although the name that cannot be read sorts between them, so the
    // failure does not end the walk.
    EXPECT_EQ(run.answer["importedCount"].toInt(), 2) << run.standardOutput.toStdString();
    EXPECT_EQ(run.answer["failedCount"].toInt(), 1) << run.standardOutput.toStdString();
    EXPECT_EQ(strings(run.answer["failedImports"]), QStringList{shown + ": the name is not valid UTF-8"});

    // Named on its own, as the lossy text it arrives as.
    const HelperRun direct = library.importFiles({folder + "/" + shown}, "In");
    EXPECT_FALSE(direct.answer["ok"].toBool());
    EXPECT_EQ(direct.answer["failedCount"].toInt(), 1);
    EXPECT_EQ(direct.answer["error"].toString(), shown + ": the name is not valid UTF-8") << direct.standardOutput.toStdString();
    EXPECT_EQ(library.models().keys(), (QStringList{"In/Odd/a.stl", "In/Odd/c.stl"}));
}
