// What a model names is read only inside the folder its reader is confined
// to: the library for a model of the library, the scratch layout of a kept
// archive's entry for that entry. A name that leads out, through ".." or a
// link, is not opened for the record or for the picture. Each file outside
// here would make itself seen if it were read: it colours the picture green
// and names a texture that the record would then hold. What is left unread
// may name any file, so a move copies rather than takes. The real helper
// does the work.

#include "HelperFixtures.h"
#include "HelperProcess.h"
#include "LibraryTestFixture.h"
#include "SceneFormatFixtures.h"

#include "common/scene/PreviewSceneFile.h"
#include "modelpreview/ModelNamedFiles.h"
#include "platform/Sqlite.h"
#include "support/ArchiveFixture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <tuple>

#include <gtest/gtest.h>

using namespace brimwell::test;

namespace {

const QByteArray kPaintedSquare = "v 0 0 0\nv 10 0 0\nv 10 10 0\nv 0 10 0\nusemtl paint\nf 1 2 3 4\n";
const QByteArray kRedPaint = "newmtl paint\nKd 0.9 0.1 0.1\n";

// A material library that would turn the model green and name `texture`.
QByteArray greenPaintNaming(const QByteArray& texture)
{
    return "newmtl paint\nKd 0.1 0.9 0.1\nmap_Kd " + texture + "\n";
}

// Drawn pixels that lean clearly to red, and to green.
std::pair<int, int> redAndGreenPixels(const QImage& image)
{
    std::pair<int, int> counts{0, 0};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) == 255 && qRed(p) > 2 * qGreen(p) + 20 && qRed(p) > 2 * qBlue(p) + 20) {
                ++counts.first;
            } else if (qAlpha(p) == 255 && qGreen(p) > 2 * qRed(p) + 20 && qGreen(p) > 2 * qBlue(p) + 20) {
                ++counts.second;
            }
        }
    }
    return counts;
}

// The stored picture and the recorded named files of the model at `path`.
struct ModelAsStored {
    QImage picture;
    QStringList named;
};
ModelAsStored modelAsStored(const QString& root, const QString& column, const QString& path)
{
    brimwell::SqliteDatabase db = brimwell::SqliteDatabase::openReadOnly(root + "/.brimwell/brimwell.db");
    ModelAsStored stored;
    brimwell::SqliteStatement model =
        db.prepare(QString("SELECT Id, ThumbnailImageBase64 FROM Models WHERE %1 = ?1;").arg(column).toUtf8().constData());
    model.bind(1, path);
    if (!model.step()) {
        return stored;
    }
    if (const std::optional<QString> picture = model.columnOptionalText(1)) {
        stored.picture = QImage::fromData(QByteArray::fromBase64(picture->toLatin1()), "PNG");
    }
    brimwell::SqliteStatement named = db.prepare("SELECT NamedPath FROM ModelNamedFiles WHERE ModelId = ?1 ORDER BY NamedPath;");
    named.bind(1, model.columnText(0));
    while (named.step()) {
        stored.named.append(named.columnText(0));
    }
    return stored;
}

} // namespace

TEST(NamedFilesConfinement, AScanOpensNoFileAModelNamesOutsideTheLibrary)
{
    const TestLibrary library;
    const QString outside = testTempFolder();
    ASSERT_TRUE(library.root().startsWith(outside + "/"));
    writeFile(outside + "/outside.mtl", greenPaintNaming("seen-outside.png"));
    writeFile(outside + "/linked.mtl", greenPaintNaming("seen-linked.png"));
    writeFile(outside + "/away/placeholder", "");
    struct Case {
        const char* what;
        QString model;
        QByteArray reference;
    };
    const Case cases[] = {
        {"through \"..\"", "K/o.obj", "../../outside.mtl"},
        {"through a link", "L/l.obj", "link.mtl"},
        // Read as text it stays in the folder; on disk the link leads out first.
        {"through a linked folder and \"..\"", "M/m.obj", "away/../linked.mtl"},
    };
    for (const Case& c : cases) {
        const QString folder = library.path(QFileInfo(c.model).path());
        writeFile(folder + "/red.mtl", kRedPaint);
        writeFile(folder + "/seen-outside.png", "picture");
        writeFile(folder + "/seen-linked.png", "picture");
        writeFile(library.path(c.model), "mtllib red.mtl\nmtllib " + c.reference + "\n" + kPaintedSquare);
    }
    ASSERT_TRUE(QFile::link(outside + "/linked.mtl", library.path("L/link.mtl")));
    ASSERT_TRUE(QFile::link(outside + "/away", library.path("M/away")));
    writeFile(library.path("M/linked.mtl"), kRedPaint);

    const HelperRun scan = runHelper({"library", "scan", "--library-root", library.root()});
    ASSERT_EQ(scan.exitCode, 0) << scan.standardOutput.toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ModelAsStored stored = modelAsStored(library.root(), "RelativePath", c.model);
        const QString folder = QFileInfo(c.model).path();
        EXPECT_FALSE(stored.named.contains(folder + "/seen-outside.png") || stored.named.contains(folder + "/seen-linked.png"))
            << stored.named.join(", ").toStdString();
        EXPECT_TRUE(stored.named.contains(folder + "/red.mtl")) << stored.named.join(", ").toStdString();
        // Drawn with what lies inside.
        const auto [red, green] = redAndGreenPixels(stored.picture);
        EXPECT_GT(red, 1000);
        EXPECT_EQ(green, 0);
    }

    // What the library left unread names is not known: a model beside it
    // that names one of its textures, moved away, takes a copy and leaves
    // the file for the model whose reader still reads it.
    writeFile(library.path("K/p.mtl"), kRedPaint + "map_Kd seen-outside.png\n");
    writeFile(library.path("K/p.obj"), "mtllib p.mtl\n" + kPaintedSquare);
    ASSERT_EQ(library.run("scan").exitCode, 0);
    const HelperRun moved = library.run("folder-move-models", {"--folder", "Shelf", "--id", library.requireModel("K/p.obj").id});
    ASSERT_EQ(moved.exitCode, 0) << moved.standardOutput.toStdString();
    EXPECT_TRUE(QFileInfo(library.path("Shelf/seen-outside.png")).isFile()) << treeBelow(library.root()).join(" | ").toStdString();
    EXPECT_TRUE(QFileInfo(library.path("K/seen-outside.png")).isFile()) << treeBelow(library.root()).join(" | ").toStdString();
}

TEST(NamedFilesConfinement, AKeptArchivesEntryReadsNothingBeyondItsScratchLayout)
{
    // Laid out in a scratch folder inside the library's index folder, the
    // entry climbs four folders up to the library's top.
    const TestLibrary library;
    writeFile(library.path("x.mtl"), greenPaintNaming("seen.png"));
    const QString archive = testTempFolder() + "/Kit.zip";
    writeFile(archive, zipArchive({{"Kit/red.obj", "mtllib red.mtl\nmtllib ../../../../x.mtl\n" + kPaintedSquare},
                                   {"Kit/red.mtl", kRedPaint}}));
    const HelperRun run = runHelper({"library", "import", "--library-root", library.root(), "--destination-folder", "Kits",
                                     "--path", archive, "--archive-mode", archive + "=KeepArchiveAndIndexModels"});
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();

    const ModelAsStored stored = modelAsStored(library.root(), "ArchiveEntryPath", "Kit/red.obj");
    ASSERT_FALSE(stored.picture.isNull()) << run.standardOutput.toStdString();
    const auto [red, green] = redAndGreenPixels(stored.picture);
    EXPECT_GT(red, 1000);
    EXPECT_EQ(green, 0);
}

namespace {

const QByteArray kGreenPaint = "newmtl paint\nKd 0.1 0.9 0.1\n";

// The library's files, its index folder aside, one line.
std::string libraryFiles(const TestLibrary& library)
{
    QStringList files = treeBelow(library.root());
    files.removeIf([](const QString& file) { return file.startsWith(".brimwell"); });
    return files.join(" | ").toStdString();
}

// The preview of the model at `path`, read against `libraryRoot` (the folder
// the application lists it in) where one is given, as the application asks.
HelperRun confinedPreview(const QString& path, const QString& libraryRoot = {}, const char* command = "scene")
{
    QStringList arguments{"preview", command, "--path", path};
    if (!libraryRoot.isEmpty()) {
        arguments << "--library-root" << libraryRoot;
    }
    if (QLatin1String(command) == QLatin1String("scene")) {
        arguments << "--cache-root" << testTempFolder() + "/confined-cache" << "--up-axis" << "Z";
    } else {
        arguments << "--title" << "t";
    }
    return runHelper(arguments);
}

// The colours the preview gives the model's bodies: "red", "green" or
// "other" for each, in order.
QStringList previewColours(const HelperRun& run)
{
    QStringList colours;
    const brimwell::PreviewScene scene = brimwell::readPreviewSceneFile(run.answer.value("scenePath").toString());
    for (const brimwell::PreviewSceneMesh& mesh : scene.layout.meshes) {
        for (const brimwell::PreviewSceneBody& body : mesh.bodies) {
            const auto& [r, g, b] = body.color;
            colours.append(r > 2 * g && r > 2 * b   ? "red"
                           : g > 2 * r && g > 2 * b ? "green"
                           : b > 2 * r && b > 2 * g ? "blue"
                                                    : "other");
        }
    }
    return colours;
}

// The colours of a kept archive's model, taken out on its own and previewed
// as the kept archive's preview does; the failing answer where a step fails.
std::string packedEntryColours(const QString& archive, const QString& entry)
{
    const HelperRun extract = runHelper({"archive", "extract", "--path", archive, "--model-id", "m", "--entry", entry});
    if (extract.exitCode != 0) {
        return extract.standardOutput.toStdString();
    }
    const HelperRun preview = confinedPreview(extract.answer.value("extractedPath").toString());
    if (preview.exitCode != 0) {
        return preview.standardOutput.toStdString();
    }
    return previewColours(preview).join(", ").toStdString();
}

// Imports `archive` in `mode` into "In" of an emptied library that holds
// only the user's own green material library at `outside`.
HelperRun importIntoFreshLibrary(const TestLibrary& library, const QString& outside, const QString& archive, const QString& mode)
{
    QDir(library.root()).removeRecursively();
    QDir().mkpath(library.root());
    writeFile(outside, kGreenPaint);
    return library.run("import", {"--destination-folder", "In", "--path", archive, "--archive-mode", archive + "=" + mode,
                                  "--archive-folder-handling", archive + "=CurrentFolder"});
}

} // namespace

TEST(NamedFilesConfinement, APreviewReadsOnlyTheFilesItsModelNames)
{
    // The library m.obj names is not there: its reader would take one of
    // the same name beside it. One named after the model is named too (the
    // reader reads it in place of a library it cannot open), so n.obj
    // reads it.
    const TestLibrary library;
    writeFile(library.path("In/x.mtl"), kRedPaint);
    writeFile(library.path("In/m.obj"), "mtllib mats/x.mtl\n" + kPaintedSquare);
    writeFile(library.path("In/n.mtl"), kRedPaint);
    writeFile(library.path("In/n.obj"), "mtllib gone/n.mtl\n" + kPaintedSquare);
    // What a model does name is read, beside it or in a folder of its own.
    writeFile(library.path("In/mats/y.mtl"), kRedPaint);
    writeFile(library.path("In/named.obj"), "mtllib mats/y.mtl\n" + kPaintedSquare);
    ASSERT_EQ(library.run("scan").exitCode, 0);
    // The record and the preview agree: the model is red just where its
    // record names a library that is there.
    struct Case {
        const char* model;
        QStringList namedLibraries; // of those that are there
        const char* colour;
    };
    const Case cases[] = {
        {"In/m.obj", {}, "other"}, {"In/n.obj", {"In/n.mtl"}, "red"}, {"In/named.obj", {"In/mats/y.mtl"}, "red"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const ModelAsStored stored = modelAsStored(library.root(), "RelativePath", c.model);
        QStringList namedLibraries = stored.named;
        namedLibraries.removeIf([&](const QString& named) { return !QFileInfo(library.path(named)).isFile(); });
        EXPECT_EQ(namedLibraries, c.namedLibraries) << stored.named.join(", ").toStdString();
        const HelperRun preview = confinedPreview(library.path(c.model), library.root());
        ASSERT_EQ(preview.exitCode, 0) << preview.standardOutput.toStdString();
        EXPECT_EQ(previewColours(preview).join(", ").toStdString(), c.colour);
    }
}

TEST(NamedFilesConfinement, AnArchivesModelReadsNoFileOutsideTheArchiveInAnyMode)
{
    // The user's own material library, green, beside where the models land
    // and reached from each model by a spelling that leaves the archive.
    const TestLibrary library;
    const QString outside = library.path("In/outside.mtl");
    const QString climbToIt = QString("../").repeated(40) + outside.mid(1);
    const QString spellings[] = {
        outside,              // absolute
        "%2e%2e/outside.mtl", // dots as a URI writes them, which names no file here
        "lnk/outside.mtl",    // through a link entry, which is not taken out
        "up/outside.mtl",     // through a folder the archive lacks
        climbToIt,            // far enough up to leave any folder it is laid out in
    };
    using Kind = FixtureEntry::Kind;
    QList<FixtureEntry> entries{{"lnk", {}, "..", Kind::symbolicLink}};
    QStringList models;
    for (int i = 0; i < int(std::size(spellings)); ++i) {
        models.append(QString("m%1.obj").arg(i));
        entries.append({models.last(), "mtllib " + spellings[i].toUtf8() + "\n" + kPaintedSquare});
    }
    // Laid out in folders of its own to be previewed, this one climbs out of them too.
    models.append("kit/k.obj");
    entries.append({models.last(), "mtllib " + climbToIt.toUtf8() + "\n# kit\n" + kPaintedSquare});
    const QString archive = testTempFolder() + "/Downloads/outside.zip";
    writeFixtureArchive(archive, FixtureFormat::zip, entries);

    for (const char* mode : {"ExtractModelsFlat", "ExtractModelsToArchiveFolder", "ExtractModelsPreservingFolders"}) {
        const HelperRun run = importIntoFreshLibrary(library, outside, archive, mode);
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
        const QStringList refused = strings(run.answer.value("failedImports")).filter(".obj: ");
        for (const QString& model : library.models().keys()) {
            SCOPED_TRACE(std::string(mode) + " " + model.toStdString());
            const HelperRun preview = confinedPreview(library.path(model), library.root());
            ASSERT_EQ(preview.exitCode, 0) << preview.standardOutput.toStdString();
            EXPECT_EQ(previewColours(preview).join(", ").toStdString(), "other");
        }
        // Each model is there to be drawn without the user's file, or was refused with the reason.
        EXPECT_EQ(library.models().size() + refused.size(), models.size())
            << library.models().keys().join(" | ").toStdString() << " / " << run.standardOutput.toStdString();
        EXPECT_TRUE(readFile(outside) == kGreenPaint);
    }

    // Kept packed, each model is taken out on its own to be previewed.
    for (const QString& entry : std::as_const(models)) {
        SCOPED_TRACE("packed " + entry.toStdString());
        EXPECT_EQ(packedEntryColours(archive, entry), "other");
    }
}

TEST(NamedFilesConfinement, AnArchivesNameIsResolvedBeforeItIsCheckedAgainstTheArchive)
{
    // Each model first descends into a folder the archive lays out, then
    // climbs past it to a file the archive does not hold: beside the
    // archive's folders where they are kept, above the archive's top once
    // its models are taken out on their own. Where that name leads to the
    // user's file in the library, the model is refused; where it finds
    // nothing there, the model comes in and draws without it.
    const TestLibrary library;
    const QString outside = library.path("In/outside.mtl");
    const QList<std::pair<QString, QByteArray>> climbers = {
        {"kit/nd.obj", "nodir/../../outside.mtl"},
        {"kit/deep.obj", "nodir/../nodir/../../../In/outside.mtl"},
        {"kit/nodir/up.obj", "../../nodir/../../outside.mtl"},
    };
    QList<std::pair<QString, QByteArray>> members = {{"kit/nodir/filler.stl", asciiStlTetrahedron()},
                                                     {"kit/red.mtl", kRedPaint}};
    for (const auto& [model, reference] : climbers) {
        members.append({model, "mtllib " + reference + "\n" + kPaintedSquare});
    }
    // Descending and climbing back within the model's own folder stays in the archive.
    members.append({"kit/fine.obj", "mtllib nodir/../red.mtl\n" + kPaintedSquare});
    const QString archive = testTempFolder() + "/Downloads/kit.zip";
    writeFile(archive, zipArchive(members));

    for (const char* mode : {"ExtractModelsFlat", "ExtractModelsToArchiveFolder", "ExtractModelsPreservingFolders"}) {
        SCOPED_TRACE(mode);
        const HelperRun run = importIntoFreshLibrary(library, outside, archive, mode);
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
        const QStringList refused = strings(run.answer.value("failedImports"));
        const QStringList arrivedModels = library.models().keys();
        for (const auto& [model, reference] : climbers) {
            const QString name = QFileInfo(model).fileName();
            const bool arrived = !arrivedModels.filter(QRegularExpression("(^|/)" + QRegularExpression::escape(name) + "$")).isEmpty();
            EXPECT_EQ(refused.filter(name + ": the file it names, " + reference
                                     + ", is not in the archive, and in the library the name leads to In/outside.mtl")
                              .size(),
                      arrived ? 0 : 1)
                << name.toStdString() << " / " << refused.join(" | ").toStdString();
        }
        // Whatever folders come to lie beside the models later, no record names the user's file.
        for (const QString& model : library.models().keys()) {
            QDir().mkpath(QFileInfo(library.path(model)).path() + "/nodir");
        }
        ASSERT_EQ(library.run("scan").exitCode, 0);
        for (const QString& model : library.models().keys()) {
            SCOPED_TRACE(model.toStdString());
            EXPECT_FALSE(modelAsStored(library.root(), "RelativePath", model).named.contains("In/outside.mtl"));
            const HelperRun preview = confinedPreview(library.path(model), library.root());
            ASSERT_EQ(preview.exitCode, 0) << preview.standardOutput.toStdString();
            EXPECT_NE(previewColours(preview).join(", ").toStdString(), "green");
        }
        EXPECT_TRUE(readFile(outside) == kGreenPaint);
    }

    // Kept packed, the models are listed and drawn without the user's file.
    const HelperRun kept = importIntoFreshLibrary(library, outside, archive, "KeepArchiveAndIndexModels");
    ASSERT_EQ(kept.exitCode, 0) << kept.standardOutput.toStdString();
    for (const auto& [model, reference] : climbers) {
        SCOPED_TRACE("packed " + model.toStdString());
        const ModelAsStored stored = modelAsStored(library.root(), "ArchiveEntryPath", model);
        EXPECT_FALSE(stored.picture.isNull());
        EXPECT_EQ(redAndGreenPixels(stored.picture).second, 0);
        for (const QString& named : stored.named) {
            EXPECT_FALSE(named.endsWith("outside.mtl")) << named.toStdString();
        }
        EXPECT_EQ(packedEntryColours(archive, model), "other");
    }
}

TEST(NamedFilesConfinement, ANameFromTheExportersMachineNamesTheFileBesideTheModel)
{
    // Each model is drawn red just where its record names a material
    // library that is there, and a move carries exactly what it names.
    const TestLibrary library;
    const QString gone = testTempFolder() + "/exporter/Desktop";
    struct Case {
        const char* model;
        QString reference;
        const char* named; // the library the record names, where it is there
    };
    const QString inLibrary = library.path("In/mats/y.mtl");
    const Case cases[] = {
        {"In/drive.obj", R"(C:\Users\bob\Desktop\drive.red.mtl)", "In/drive.red.mtl"},
        {"In/drivefwd.obj", "D:/exports/drivefwd.red.mtl", "In/drivefwd.red.mtl"},
        {"In/unc.obj", R"(\\nas\share\models\unc.red.mtl)", "In/unc.red.mtl"},
        {"In/gone.obj", gone + "/gone.red.mtl", "In/gone.red.mtl"},
        {"In/goneuri.obj", "file://" + gone + "/goneuri.red.mtl", "In/goneuri.red.mtl"},
        {"In/driveuri.obj", "file:///C:/Users/bob/driveuri.red.mtl", "In/driveuri.red.mtl"},
        {"In/here.obj", inLibrary, "In/mats/y.mtl"},
        {"In/hereuri.obj", "file://" + inLibrary, "In/mats/y.mtl"},
        // A relative name whose folder is missing names only that path.
        {"In/relative.obj", "mats2/relative.red.mtl", nullptr},
    };
    writeFile(inLibrary, kRedPaint);
    for (const Case& c : cases) {
        const QString base = QFileInfo(c.model).completeBaseName();
        writeFile(library.path("In/" + base + ".red.mtl"), kRedPaint);
        writeFile(library.path(c.model), "mtllib " + c.reference.toUtf8() + "\n" + kPaintedSquare);
    }
    ASSERT_EQ(library.run("scan").exitCode, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const ModelAsStored stored = modelAsStored(library.root(), "RelativePath", c.model);
        QStringList present = stored.named;
        present.removeIf([&](const QString& named) { return !QFileInfo(library.path(named)).isFile(); });
        EXPECT_EQ(present.join(", ").toStdString(), c.named ? c.named : "") << stored.named.join(", ").toStdString();
        const HelperRun preview = confinedPreview(library.path(c.model), library.root());
        ASSERT_EQ(preview.exitCode, 0) << preview.standardOutput.toStdString();
        EXPECT_EQ(previewColours(preview).join(", ").toStdString(), c.named ? "red" : "other");
        EXPECT_EQ(redAndGreenPixels(stored.picture).first > 1000, c.named != nullptr);
    }

    // Moved, a model takes the library beside it along; one named by its
    // path here stays where that path leads, so the model still reads it.
    for (const char* model : {"In/drive.obj", "In/here.obj"}) {
        const HelperRun moved = library.run("folder-move-models", {"--folder", "Shelf", "--id", library.requireModel(model).id});
        ASSERT_EQ(moved.exitCode, 0) << moved.standardOutput.toStdString();
        const HelperRun preview = confinedPreview(library.path("Shelf/" + QFileInfo(model).fileName()), library.root());
        ASSERT_EQ(preview.exitCode, 0) << model << " " << moved.standardOutput.toStdString() << preview.standardOutput.toStdString();
        EXPECT_EQ(previewColours(preview).join(", ").toStdString(), "red") << model;
    }
    const QStringList tree = treeBelow(library.root());
    EXPECT_TRUE(tree.contains("Shelf/drive.red.mtl") && !tree.contains("In/drive.red.mtl")) << tree.join(" | ").toStdString();
    EXPECT_TRUE(tree.contains("In/mats/y.mtl") && !tree.contains("Shelf/mats/y.mtl")) << tree.join(" | ").toStdString();
}

TEST(NamedFilesConfinement, ANameLeadingOutOfTheLibraryNamesOnlyTheFileOfItsNameBesideTheModel)
{
    // Each model names a green library outside the library that itself names
    // a texture beside the model: were it opened, the record would name that
    // texture and the model would be drawn green. Read as the exporter's
    // name, it is the red library of its name beside the model, where there
    // is one, and nothing where there is none.
    const TestLibrary library;
    const QString notes = testTempFolder() + "/notes";
    ASSERT_FALSE(notes.startsWith(library.root() + "/"));
    const QString climbToNotes = QDir(library.path("In")).relativeFilePath(notes);
    struct Case {
        const char* model;
        QString reference;
        bool besideIsThere;
    };
    const Case cases[] = {
        {"In/abs.obj", notes + "/abs.sec.mtl", true},
        {"In/uri.obj", "file://" + notes + "/uri.sec.mtl", true},
        {"In/climb.obj", climbToNotes + "/climb.sec.mtl", true},
        {"In/bare.obj", notes + "/bare.sec.mtl", false},
        {"In/bareclimb.obj", climbToNotes + "/bareclimb.sec.mtl", false},
        {"In/drive.obj", "c:drive.sec.mtl", true},
    };
    for (const Case& c : cases) {
        const QString base = QFileInfo(c.model).completeBaseName();
        writeFile(notes + "/" + base + ".sec.mtl", greenPaintNaming(base.toUtf8() + ".seen.png"));
        writeFile(library.path("In/" + base + ".seen.png"), "picture");
        if (c.besideIsThere) {
            writeFile(library.path("In/" + base + ".sec.mtl"), kRedPaint);
        }
        writeFile(library.path(c.model), "mtllib " + c.reference.toUtf8() + "\n" + kPaintedSquare);
    }
    ASSERT_EQ(library.run("scan").exitCode, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const QString base = QFileInfo(c.model).completeBaseName();
        const ModelAsStored stored = modelAsStored(library.root(), "RelativePath", c.model);
        // Named beside the model, whether it is there or not; nothing else.
        EXPECT_EQ(stored.named.join(", ").toStdString(), "In/" + base.toStdString() + ".sec.mtl");
        const auto [red, green] = redAndGreenPixels(stored.picture);
        EXPECT_EQ(red > 1000, c.besideIsThere);
        EXPECT_EQ(green, 0);
        const HelperRun preview = confinedPreview(library.path(c.model), library.root());
        ASSERT_EQ(preview.exitCode, 0) << preview.standardOutput.toStdString();
        EXPECT_EQ(previewColours(preview).join(", ").toStdString(), c.besideIsThere ? "red" : "other");
    }

    // A name that climbs and stays in the library still names its file.
    writeFile(library.path("Shared/shared.mtl"), kRedPaint);
    writeFile(library.path("In/sub/shared.obj"), "mtllib ../../Shared/shared.mtl\n" + kPaintedSquare);
    const HelperRun shared = confinedPreview(library.path("In/sub/shared.obj"), library.root());
    ASSERT_EQ(shared.exitCode, 0) << shared.standardOutput.toStdString();
    EXPECT_EQ(previewColours(shared).join(", ").toStdString(), "red");

    // A model in no library reads nothing outside its own folder.
    const QString loose = testTempFolder() + "/loose";
    writeFile(loose + "/g.mtl", kGreenPaint);
    writeFile(loose + "/sub/m.obj", "mtllib ../g.mtl\n" + kPaintedSquare);
    const HelperRun loosePreview = confinedPreview(loose + "/sub/m.obj");
    ASSERT_EQ(loosePreview.exitCode, 0) << loosePreview.standardOutput.toStdString();
    EXPECT_EQ(previewColours(loosePreview).join(", ").toStdString(), "other");
}

TEST(NamedFilesConfinement, ALinkOutsideTheLibraryNeverDecidesWhatAModelNames)
{
    // A/m.obj names its material library by a path through a link outside
    // the library that leads into the library's Shared; A/r.obj by a path
    // through one that is not there yet. Both are the exporter's names: the
    // red y.mtl beside the models, never the green one in Shared, whether
    // the link out there is there, goes or comes. The record, the picture
    // and the preview agree each time, and moving A/n.obj, which names
    // y.mtl as well, leaves the file to them.
    const TestLibrary library;
    const QString outside = testTempFolder() + "/home-links";
    ASSERT_FALSE(outside.startsWith(library.root() + "/"));
    ASSERT_TRUE(QDir().mkpath(outside));
    writeFile(library.path("Shared/y.mtl"), kGreenPaint);
    writeFile(library.path("A/y.mtl"), kRedPaint);
    writeFile(library.path("A/m.obj"), "mtllib " + outside.toUtf8() + "/outlink/y.mtl\n" + kPaintedSquare);
    writeFile(library.path("A/r.obj"), "mtllib " + outside.toUtf8() + "/later/y.mtl\n" + kPaintedSquare);
    writeFile(library.path("A/n.obj"), "mtllib y.mtl\n" + kPaintedSquare);
    ASSERT_TRUE(QFile::link(library.path("Shared"), outside + "/outlink"));

    const auto expectNamedBeside = [&](const std::string& when) {
        const HelperRun scan = library.run("scan");
        ASSERT_EQ(scan.exitCode, 0) << scan.standardOutput.toStdString();
        for (const char* model : {"A/m.obj", "A/r.obj"}) {
            SCOPED_TRACE(when + ", " + model);
            const ModelAsStored stored = modelAsStored(library.root(), "RelativePath", model);
            EXPECT_EQ(stored.named.join(", ").toStdString(), "A/y.mtl");
            const auto [red, green] = redAndGreenPixels(stored.picture);
            EXPECT_GT(red, 1000);
            EXPECT_EQ(green, 0);
            const HelperRun preview = confinedPreview(library.path(model), library.root());
            ASSERT_EQ(preview.exitCode, 0) << preview.standardOutput.toStdString();
            EXPECT_EQ(previewColours(preview).join(", ").toStdString(), "red");
        }
    };
    expectNamedBeside("a link out there leads into the library");
    ASSERT_TRUE(QFile::remove(outside + "/outlink"));
    ASSERT_TRUE(QFile::link(library.path("Shared"), outside + "/later"));
    expectNamedBeside("that link gone and another come");

    const HelperRun moved = library.run("folder-move-models", {"--folder", "Shelf", "--id", library.requireModel("A/n.obj").id});
    ASSERT_EQ(moved.exitCode, 0) << moved.standardOutput.toStdString();
    const QStringList tree = treeBelow(library.root());
    EXPECT_TRUE(tree.contains("A/y.mtl") && tree.contains("Shelf/y.mtl")) << tree.join(" | ").toStdString();
    const HelperRun preview = confinedPreview(library.path("A/m.obj"), library.root());
    ASSERT_EQ(preview.exitCode, 0) << preview.standardOutput.toStdString();
    EXPECT_EQ(previewColours(preview).join(", ").toStdString(), "red");

    // A link of the library on the way of a name decides it: one that leads
    // out makes it the exporter's, and pointed back in it leads there, in
    // the record as in the preview.
    writeFile(library.path("B/y.mtl"), kRedPaint);
    writeFile(library.path("B/m.obj"), "mtllib away/../y.mtl\n" + kPaintedSquare);
    ASSERT_TRUE(QDir().mkpath(outside + "/away"));
    ASSERT_TRUE(QDir().mkpath(library.path("Shared/away")));
    ASSERT_TRUE(QFile::link(outside + "/away", library.path("B/away")));
    for (const char* colour : {"red", "green"}) {
        SCOPED_TRACE(colour);
        ASSERT_EQ(library.run("scan").exitCode, 0);
        const ModelAsStored stored = modelAsStored(library.root(), "RelativePath", "B/m.obj");
        EXPECT_EQ(stored.named.join(", ").toStdString(), colour == std::string("red") ? "B/y.mtl" : "Shared/y.mtl");
        const HelperRun pointed = confinedPreview(library.path("B/m.obj"), library.root());
        ASSERT_EQ(pointed.exitCode, 0) << pointed.standardOutput.toStdString();
        EXPECT_EQ(previewColours(pointed).join(", ").toStdString(), colour);
        ASSERT_TRUE(QFile::remove(library.path("B/away")));
        ASSERT_TRUE(QFile::link(library.path("Shared/away"), library.path("B/away")));
    }
}

TEST(NamedFilesConfinement, AnImportedModelDrawsOnlyWithWhatItBrought)
{
    // kit/cars/car.obj names a material library by a name that, once the
    // model is in the library, leads to the library's own red one. As it is
    // imported, the name leads out of what is imported, to no file there (a
    // name that finds one there is refused, as the next test shows): it is
    // the exporter's name of the file beside the model. The model comes in
    // with that file where its name finds it, or is refused with the reason;
    // it never comes to draw with the library's file.
    const TestLibrary library;
    const QString kit = testTempFolder() + "/src/kit";
    const QString notBrought =
        "car.obj: the file it names, %1, is not where the model comes from, and in the library the name leads to %2, another file";
    const QString taken = "car.obj: the file it names, %1, cannot come with it (a different file of that name is already in %2)";
    struct Case {
        const char* what;
        QString reference;     // what car.obj names
        const char* beside;    // a green library of the name beside car.obj, or none
        const char* inLibrary; // the library's red one the name finds in the library, or none
        bool wholeFolder;      // kit/cars imported into In, else car.obj alone
        QString refused;       // failedImports; none when car.obj comes in
    };
    const Case cases[] = {
        {"the kit's library above the model", "../common.mtl", nullptr, "common.mtl", false,
         notBrought.arg("../common.mtl", "common.mtl")},
        {"the kit's library above the model's folder", "../common.mtl", nullptr, "In/common.mtl", true,
         notBrought.arg("../common.mtl", "In/common.mtl")},
        // The library's file is there, outside what is imported, and is not read from there either.
        {"a path here into the library", library.path("Shared/common.mtl"), nullptr, "Shared/common.mtl", false,
         "car.obj: the file it names, " + library.path("Shared/common.mtl") + ", lies outside the model's folder"},
        {"a library beside the model, the library's in its place", "../common.mtl", "common.mtl", "common.mtl", false,
         taken.arg("common.mtl", "the library's top folder")},
        {"a library beside the model, its place free", "../common.mtl", "common.mtl", nullptr, false, {}},
        {"nothing beside the model and nothing in the library", "../common.mtl", nullptr, nullptr, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(library.root()).removeRecursively();
        QDir(kit).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(library.root()));
        writeFile(kit + "/cars/car.obj", "mtllib " + c.reference.toUtf8() + "\n" + kPaintedSquare);
        if (c.beside) {
            writeFile(kit + "/cars/" + c.beside, kGreenPaint);
        }
        if (c.inLibrary) {
            writeFile(library.path(c.inLibrary), kRedPaint);
        }
        const std::string before = libraryFiles(library);
        const HelperRun run = library.importFiles({c.wholeFolder ? kit + "/cars" : kit + "/cars/car.obj"}, "In");
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
        EXPECT_EQ(strings(run.answer.value("failedImports")).join(" | ").toStdString(), c.refused.toStdString());
        if (!c.refused.isEmpty()) {
            // Refused whole: nothing of it stays, and the library's file is as it was.
            EXPECT_EQ(libraryFiles(library), before);
            EXPECT_TRUE(readFile(library.path(c.inLibrary)) == kRedPaint);
            continue;
        }
        const QString model = library.path("In/car.obj");
        ASSERT_TRUE(QFileInfo(model).isFile()) << treeBelow(library.root()).join(" | ").toStdString();
        const ModelAsStored stored = modelAsStored(library.root(), "RelativePath", "In/car.obj");
        EXPECT_EQ(stored.named.join(", ").toStdString(), "common.mtl");
        const HelperRun preview = confinedPreview(model, library.root());
        ASSERT_EQ(preview.exitCode, 0) << preview.standardOutput.toStdString();
        EXPECT_EQ(previewColours(preview).join(", ").toStdString(), c.beside ? "green" : "other");
        EXPECT_EQ(redAndGreenPixels(stored.picture).second > 1000, c.beside != nullptr);
    }
}

TEST(NamedFilesConfinement, AnImportedModelComesWithTheFileItsNameFindsWhereItComesFromOrIsRefused)
{
    // Where the model comes from, its name (through "..", by its path on
    // this machine, or through a link) finds a green material library.
    // Imported with that file, the model has it where its name finds it in
    // the library, and draws green in its record, picture and preview; where
    // the file lies outside what is imported, which is never read, the model
    // is refused with the reason and leaves the library as it was, never
    // drawing without the file nor with the library's red one of that name.
    // A name that finds nothing where the model comes from may find nothing
    // in the library.
    const TestLibrary library;
    const QString source = testTempFolder() + "/Downloads";
    const QString outsideModel = "car.obj: the file it names, %1, lies outside the model's folder";
    const QString outsideFolder = "car.obj: the file it names, %1, lies outside the imported folder";
    struct Case {
        const char* what;
        const char* reference; // what the model names
        const char* model;     // below the source, the model
        const char* found;     // below the source, the green library the name finds there, or none
        const char* beside;    // below the source, a green library of the name beside the model, or none
        const char* inLibrary; // the library's own red one, or none
        const char* imported;  // below the source, what is imported
        const char* into;      // the destination folder
        QString refused;       // failedImports; none when the model comes in
        const char* arrived;   // the imported model's library path
        const char* named;     // what its record names
        const char* colour;    // how it draws
        bool namedThroughLink = false; // the reference is a link beside the model to `found`
    };
    const Case cases[] = {
        {"a kit's model imported alone", "../materials/car.mtl", "CarKit/parts/car.obj", "CarKit/materials/car.mtl",
         nullptr, nullptr, "CarKit/parts/car.obj", "", outsideModel.arg("../materials/car.mtl"), nullptr, nullptr, nullptr},
        {"a kit's model folder imported alone", "../materials/car.mtl", "CarKit/parts/car.obj", "CarKit/materials/car.mtl",
         nullptr, nullptr, "CarKit/parts", "In", outsideFolder.arg("../materials/car.mtl"), nullptr, nullptr, nullptr},
        {"the whole kit", "../materials/car.mtl", "CarKit/parts/car.obj", "CarKit/materials/car.mtl", nullptr, nullptr,
         "CarKit", "In", {}, "In/CarKit/parts/car.obj", "In/CarKit/materials/car.mtl", "green"},
        {"into the top, where the library's own file of the name lies beside it", "../common.mtl", "kit/cars/car.obj",
         "kit/common.mtl", nullptr, "common.mtl", "kit/cars/car.obj", "", outsideModel.arg("../common.mtl"), nullptr, nullptr, nullptr},
        {"with a file of the name beside it that would be drawn in its place", "../common.mtl", "kit/cars/car.obj",
         "kit/common.mtl", "kit/cars/common.mtl", nullptr, "kit/cars/car.obj", "In", outsideModel.arg("../common.mtl"),
         nullptr, nullptr, nullptr},
        {"named by its path on this machine", "@/kit/common.mtl", "kit/cars/car.obj", "kit/common.mtl", nullptr, nullptr,
         "kit/cars/car.obj", "In", outsideModel.arg("@/kit/common.mtl"), nullptr, nullptr, nullptr},
        {"named by its path on this machine, a file of what is imported", "@/kit/cars/mats/car.mtl", "kit/cars/car.obj",
         "kit/cars/mats/car.mtl", nullptr, nullptr, "kit/cars", "In", {}, "In/cars/car.obj", "In/cars/car.mtl", "green"},
        {"a link beside the model to a file of what is imported", "car.mtl", "kit/cars/car.obj", "kit/cars/real/car.mtl",
         nullptr, nullptr, "kit/cars", "In", {}, "In/cars/car.obj", "In/cars/car.mtl", "green", true},
        {"a link beside the model to a file outside what is imported", "car.mtl", "kit/cars/car.obj", "kit/common.mtl",
         nullptr, nullptr, "kit/cars", "In", outsideFolder.arg("car.mtl"), nullptr, nullptr, nullptr, true},
        {"a name that finds nothing where the model comes from", "../nothing.mtl", "kit/cars/car.obj", nullptr, nullptr,
         nullptr, "kit/cars/car.obj", "", {}, "car.obj", "nothing.mtl", "other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(library.root()).removeRecursively();
        QDir(source).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(library.root()));
        const QString reference = QString::fromUtf8(c.reference).replace("@", source);
        writeFile(source + "/" + c.model, "mtllib " + reference.toUtf8() + "\n" + kPaintedSquare);
        for (const char* green : {c.found, c.beside}) {
            if (green) {
                writeFile(source + "/" + green, kGreenPaint);
            }
        }
        if (c.inLibrary) {
            writeFile(library.path(c.inLibrary), kRedPaint);
        }
        if (c.namedThroughLink) {
            ASSERT_TRUE(QFile::link(source + "/" + c.found, QFileInfo(source + "/" + c.model).dir().filePath(reference)));
        }
        const std::string before = libraryFiles(library);
        const HelperRun run = library.importFiles({source + "/" + c.imported}, c.into);
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
        EXPECT_EQ(strings(run.answer.value("failedImports")).join(" | ").replace(source, "@").toStdString(),
                  c.refused.toStdString());
        if (!c.refused.isEmpty()) {
            // Refused whole: nothing of it stays, and the library's file is as it was.
            EXPECT_EQ(run.answer.value("importedCount").toInt(), 0);
            EXPECT_EQ(libraryFiles(library), before);
            if (c.inLibrary) {
                EXPECT_TRUE(readFile(library.path(c.inLibrary)) == kRedPaint);
            }
            continue;
        }
        ASSERT_TRUE(QFileInfo(library.path(c.arrived)).isFile()) << libraryFiles(library);
        const ModelAsStored stored = modelAsStored(library.root(), "RelativePath", c.arrived);
        EXPECT_EQ(stored.named.join(", ").toStdString(), c.named);
        const HelperRun preview = confinedPreview(library.path(c.arrived), library.root());
        ASSERT_EQ(preview.exitCode, 0) << preview.standardOutput.toStdString();
        EXPECT_EQ(previewColours(preview).join(", ").toStdString(), c.colour);
        EXPECT_EQ(redAndGreenPixels(stored.picture).second > 1000, std::string(c.colour) == "green");
        EXPECT_EQ(redAndGreenPixels(stored.picture).first, 0);
    }
}

TEST(NamedFilesConfinement, AMovedModelNamesTheFilesItNamedBefore)
{
    // A name that climbs out of the library from where the model lies is the
    // exporter's: the green x.mtl beside the model. From a deeper folder the
    // same name leads into the library, to the red x.mtl at its top (top.obj's
    // where there is one). A move takes the model's own file to where its
    // name finds it there, or refuses the model with the reason; the model
    // never comes to draw with the library's file, and nothing it named is
    // left behind or taken from another model. The reverse, a name that found
    // the library's file leading out from the new folder, is refused too.
    const TestLibrary library;
    const QString other = "the file it names, %1, cannot come with it (it lies outside the library, and from %2 "
                          "the name leads to %3, another file)";
    const QString taken = "the file it names, %1, cannot come with it (a different file of that name is already in %2)";
    struct Case {
        const char* what;
        const char* model;     // m.obj, which names `reference`
        QString reference;
        bool beside;           // a green x.mtl beside the model
        bool inLibrary;        // the red x.mtl at the top, named by top.obj
        bool namedBeside;      // n.obj beside the model names x.mtl too
        const char* to;        // where the model moves
        QString refused;       // why, or none when it moves
        const char* named;     // what its record names once moved
        const char* colour;    // its preview and picture once moved
        const char* tree;      // the library's files once moved
    };
    const Case cases[] = {
        {"moved deeper, the library's file where the name leads", "A/m.obj", "../../x.mtl", true, true, false, "B/C",
         taken.arg("A/x.mtl", "the library's top folder"), "", "", ""},
        {"moved deeper, the place where the name leads free", "A/m.obj", "../../x.mtl", true, false, false, "B/C", {},
         "x.mtl", "green", "A | B | B/C | B/C/m.obj | x.mtl"},
        {"moved deeper with nothing beside it, the library's file where the name leads", "A/m.obj", "../../x.mtl", false,
         true, false, "B/C", other.arg("../../x.mtl", "B/C", "x.mtl"), "", "", ""},
        {"moved deeper with nothing beside it and nothing where the name leads", "A/m.obj", "../../x.mtl", false, false,
         false, "B/C", {}, "x.mtl", "other", "A | B | B/C | B/C/m.obj"},
        {"moved deeper, its file named by another model beside it", "A/m.obj", "../../x.mtl", true, false, true, "B/C",
         {}, "x.mtl", "green", "A | A/n.obj | A/x.mtl | B | B/C | B/C/m.obj | x.mtl"},
        {"moved deeper, the name leading back to its file", "A/m.obj", "../../A/x.mtl", true, false, false, "B/C", {},
         "A/x.mtl", "green", "A | A/x.mtl | B | B/C | B/C/m.obj"},
        {"moved up, the name leading out of the library", "B/C/m.obj", "../../x.mtl", true, true, false, "B",
         "the file it names, x.mtl, cannot come with it (it lies outside the model's folder)", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(library.root()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(library.root()));
        const QString folder = QFileInfo(c.model).path();
        writeFile(library.path(c.model), "mtllib " + c.reference.toUtf8() + "\n" + kPaintedSquare);
        if (c.beside) {
            writeFile(library.path(folder + "/x.mtl"), kGreenPaint);
        }
        if (c.inLibrary) {
            writeFile(library.path("x.mtl"), kRedPaint);
            writeFile(library.path("top.obj"), "mtllib x.mtl\n" + kPaintedSquare);
        }
        if (c.namedBeside) {
            writeFile(library.path(folder + "/n.obj"), "mtllib x.mtl\n" + kPaintedSquare);
        }
        ASSERT_TRUE(QDir().mkpath(library.path(c.to)));
        ASSERT_EQ(library.run("scan").exitCode, 0);
        const std::string before = libraryFiles(library);
        const HelperRun moved =
            library.run("folder-move-models", {"--folder", c.to, "--id", library.requireModel(c.model).id});
        ASSERT_EQ(moved.exitCode, 0) << moved.standardOutput.toStdString();
        const QString refusal = c.refused.isEmpty() ? QString()
                                                    : QString(c.model) + ": Could not move " + c.model + ": " + c.refused;
        EXPECT_EQ(strings(moved.answer.value("failedMoves")).join(" | ").toStdString(), refusal.toStdString());
        if (!c.refused.isEmpty()) {
            // Refused whole: every file where it was, the library's untouched.
            EXPECT_EQ(libraryFiles(library), before);
            if (c.inLibrary) {
                EXPECT_TRUE(readFile(library.path("x.mtl")) == kRedPaint);
            }
            continue;
        }
        EXPECT_EQ(libraryFiles(library), c.tree);
        ASSERT_EQ(library.run("scan").exitCode, 0);
        const QString model = QString(c.to) + "/m.obj";
        const ModelAsStored stored = modelAsStored(library.root(), "RelativePath", model);
        EXPECT_EQ(stored.named.join(", ").toStdString(), c.named);
        const HelperRun preview = confinedPreview(library.path(model), library.root());
        ASSERT_EQ(preview.exitCode, 0) << preview.standardOutput.toStdString();
        EXPECT_EQ(previewColours(preview).join(", ").toStdString(), c.colour);
        const auto [red, green] = redAndGreenPixels(stored.picture);
        EXPECT_EQ(red, 0);
        EXPECT_EQ(green > 1000, c.colour == std::string("green"));
        if (c.namedBeside) {
            const HelperRun left = confinedPreview(library.path(folder + "/n.obj"), library.root());
            ASSERT_EQ(left.exitCode, 0) << left.standardOutput.toStdString();
            EXPECT_EQ(previewColours(left).join(", ").toStdString(), "green");
        }
    }
}

TEST(NamedFilesConfinement, ARenamedFolderLeavesItsModelsNamingTheFilesTheyNamedBefore)
{
    // A/m.obj names `reference`. From A, "../../x.mtl" climbs out of the
    // library, so it is the exporter's name: the green x.mtl beside the
    // model; from a deeper folder it leads to the red x.mtl at the top,
    // top.obj's. "../Shared/y.mtl" finds the green Shared/y.mtl from A, and
    // nothing from a deeper folder. A rename that would change what a model
    // names is refused and changes nothing; one that keeps it leaves the
    // record naming what the preview draws, after another scan too.
    const TestLibrary library;
    struct Case {
        const char* what;
        QString reference;
        const char* to;        // where A goes (B is there, C is not)
        QString refused;       // why, or none when it goes
        const char* named;     // what the record of m.obj names once renamed
    };
    const Case cases[] = {
        {"the exporter's name, moved deeper onto the library's file", "../../x.mtl", "B/A",
         "Could not rename A: from B/A the model A/m.obj would name x.mtl, another file than it names now", ""},
        {"the exporter's name, renamed at the same depth", "../../x.mtl", "A2", {}, "A2/x.mtl"},
        {"a climb to another folder, moved deeper into a new folder", "../Shared/y.mtl", "C/A",
         "Could not rename A: from C/A the model A/m.obj would no longer name Shared/y.mtl", ""},
        {"a climb to another folder, renamed at the same depth", "../Shared/y.mtl", "A2", {}, "Shared/y.mtl"},
        {"a name within the folder, moved deeper", "x.mtl", "B/A", {}, "B/A/x.mtl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(library.root()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(library.root()));
        writeFile(library.path("A/m.obj"), "mtllib " + c.reference.toUtf8() + "\n" + kPaintedSquare);
        writeFile(library.path("A/x.mtl"), kGreenPaint);
        writeFile(library.path("x.mtl"), kRedPaint);
        writeFile(library.path("top.obj"), "mtllib x.mtl\n" + kPaintedSquare);
        writeFile(library.path("Shared/y.mtl"), kGreenPaint);
        ASSERT_TRUE(QDir().mkpath(library.path("B")));
        ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
        const std::string before = libraryFiles(library);
        const HelperRun renamed = library.run("folder-rename", {"--folder", "A", "--target-folder", c.to});
        if (!c.refused.isEmpty()) {
            EXPECT_NE(renamed.exitCode, 0);
            EXPECT_EQ(renamed.answer.value("error").toString().toStdString(), c.refused.toStdString());
            // Refused whole: every file and row where it was.
            EXPECT_EQ(libraryFiles(library), before);
            EXPECT_EQ(library.requireModel("A/m.obj").folder, "A");
            continue;
        }
        ASSERT_EQ(renamed.exitCode, 0) << renamed.standardOutput.toStdString();
        const QString model = QString(c.to) + "/m.obj";
        EXPECT_EQ(modelAsStored(library.root(), "RelativePath", model).named.join(", ").toStdString(), c.named);
        ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
        EXPECT_EQ(modelAsStored(library.root(), "RelativePath", model).named.join(", ").toStdString(), c.named);
        const HelperRun preview = confinedPreview(library.path(model), library.root());
        ASSERT_EQ(preview.exitCode, 0) << preview.standardOutput.toStdString();
        EXPECT_EQ(previewColours(preview).join(", ").toStdString(), "green");
    }
}

namespace {

// Where each model lies and what the record says it names and was read
// from, one line each: a before/after picture for "no row changed".
std::string libraryRows(const TestLibrary& library)
{
    brimwell::SqliteDatabase db = brimwell::SqliteDatabase::openReadOnly(library.path(".brimwell/brimwell.db"));
    QStringList rows;
    for (const char* sql :
         {"SELECT 'model ' || Id || ' ' || Folder || ' ' || RelativePath || ' ' || COALESCE(ModifiedUtc, '') || ' ' || "
          "ThumbnailCheckedNs FROM Models ORDER BY Id;",
          "SELECT 'names ' || ModelId || ' ' || NamedPath FROM ModelNamedFiles ORDER BY ModelId, NamedPath;",
          "SELECT 'read ' || ModelId FROM ModelNamedFilesRead ORDER BY ModelId;",
          "SELECT 'from ' || ModelId || ' ' || SourcePath || ' ' || hex(Signature) FROM ModelNamedFilesSource "
          "ORDER BY ModelId, SourcePath;"}) {
        brimwell::SqliteStatement select = db.prepare(sql);
        while (select.step()) {
            rows.append(select.columnText(0));
        }
    }
    return rows.join("\n").toStdString();
}

} // namespace

TEST(NamedFilesConfinement, AFolderRenameTakesNoFileAModelOutsideTheFolderReads)
{
    // <kit>/Vehicle/a.obj names ../common.mtl, the kit's green material
    // library; Other/c.obj, outside the kit, names `reference` into it. A
    // rename or move of the kit that would take what c.obj reads (a file, or
    // a link on the way to one) is refused naming c.obj and what to do
    // first, and no file and no row changes. One that takes nothing c.obj
    // reads goes, and c.obj's record names what its text leads to, not where
    // the kit went; so does one while c.obj's material library is a link out
    // of the library, which is never opened, so that what it names counts
    // for nothing.
    const TestLibrary library;
    const QString refusal = "Could not rename %1: move or edit Other/c.obj first; outside it, the model reads %2 and would "
                            "lose it";
    struct Case {
        const char* what;
        const char* kit;
        const char* to;
        QByteArray reference; // c.obj's material library
        QString refused;      // why, or none when the kit goes
        const char* named;    // what c.obj's record names afterwards
        const char* colour;   // c.obj's preview afterwards
    };
    const Case cases[] = {
        {"the kit moved into another folder", "Kits", "Old/Kits", "../Kits/common.mtl",
         refusal.arg("Kits", "Kits/common.mtl"), "Kits/common.mtl", "green"},
        {"the kit renamed at the same depth", "kitD", "kitD2", "../kitD/common.mtl", refusal.arg("kitD", "kitD/common.mtl"),
         "kitD/common.mtl", "green"},
        {"a link in the kit on the way to another folder's file", "Kits", "Kits2", "../Kits/link.mtl",
         refusal.arg("Kits", "Kits/link.mtl"), "Shared/x.mtl", "green"},
        {"a name that finds nothing in the kit", "Kits", "Old/Kits", "../Kits/gone.mtl", {}, "Kits/gone.mtl", "other"},
        {"a material library outside the library, which is never opened", "Kits", "Kits2", "out.mtl", {}, "", "other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(library.root()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(library.root()));
        const QString kit = c.kit;
        writeFile(library.path(kit + "/Vehicle/a.obj"), "mtllib ../common.mtl\n" + kPaintedSquare);
        writeFile(library.path(kit + "/common.mtl"), kGreenPaint);
        writeFile(library.path("Other/c.obj"), "mtllib " + c.reference + "\n" + kPaintedSquare);
        writeFile(library.path("Shared/x.mtl"), kGreenPaint);
        ASSERT_TRUE(QFile::link("../Shared/x.mtl", library.path(kit + "/link.mtl")));
        writeFile(testTempFolder() + "/outside-paint.mtl", greenPaintNaming("../Kits/common.mtl"));
        ASSERT_TRUE(QFile::link(testTempFolder() + "/outside-paint.mtl", library.path("Other/out.mtl")));
        ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
        const std::string files = libraryFiles(library);
        const std::string rows = libraryRows(library);

        const HelperRun renamed = library.run("folder-rename", {"--folder", kit, "--target-folder", c.to});
        if (!c.refused.isEmpty()) {
            EXPECT_NE(renamed.exitCode, 0);
            EXPECT_EQ(renamed.answer.value("error").toString().toStdString(), c.refused.toStdString());
            EXPECT_EQ(libraryFiles(library), files);
            EXPECT_EQ(libraryRows(library), rows);
        } else {
            ASSERT_EQ(renamed.exitCode, 0) << renamed.standardOutput.toStdString();
            EXPECT_EQ(renamed.answer.value("updatedModelCount").toInt(), 1);
            const QString moved = QString(c.to) + "/Vehicle/a.obj";
            EXPECT_EQ(modelAsStored(library.root(), "RelativePath", moved).named.join(", ").toStdString(),
                      QString(c.to).toStdString() + "/common.mtl");
            const HelperRun preview = confinedPreview(library.path(moved), library.root());
            ASSERT_EQ(preview.exitCode, 0) << preview.standardOutput.toStdString();
            EXPECT_EQ(previewColours(preview).join(", ").toStdString(), "green");
        }
        EXPECT_EQ(modelAsStored(library.root(), "RelativePath", "Other/c.obj").named.join(", ").toStdString(), c.named);
        // A scan reads c.obj from its text again, and finds what its record said.
        ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
        EXPECT_EQ(modelAsStored(library.root(), "RelativePath", "Other/c.obj").named.join(", ").toStdString(), c.named);
        const HelperRun preview = confinedPreview(library.path("Other/c.obj"), library.root());
        ASSERT_EQ(preview.exitCode, 0) << preview.standardOutput.toStdString();
        EXPECT_EQ(previewColours(preview).join(", ").toStdString(), c.colour);
    }
}

TEST(NamedFilesConfinement, AFolderRenameInALibraryListedThroughALinkTakesNoFileAModelNamesByEitherSpelling)
{
    // The library is listed as home/Models, a link to where it lies.
    // A/abs.obj names Shared/y.mtl by its absolute path, spelt through the
    // link or by the real path. Whether or not the model changed since its
    // record was read (so that the rename reads it again), a rename of
    // Shared is refused naming the model, and no file and no row changes.
    const TestLibrary library;
    const QString listed = testTempFolder() + "/home/Models";
    ASSERT_TRUE(QDir().mkpath(testTempFolder() + "/home"));
    ASSERT_TRUE(QFile::link(library.root(), listed));
    const auto run = [&listed](const QString& command, const QStringList& options = {}) {
        return runHelper(QStringList{"library", command, "--library-root", listed} + options);
    };
    struct Case {
        const char* what;
        QString root; // as the model spells it
        bool edited;
    };
    const Case cases[] = {
        {"through the link, as recorded", listed, false},
        {"through the link, edited since", listed, true},
        {"by the real path, edited since", library.root(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(library.root()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(library.root()));
        writeFile(library.path("Shared/y.mtl"), kRedPaint);
        const QByteArray model = "mtllib " + c.root.toUtf8() + "/Shared/y.mtl\n" + kPaintedSquare;
        writeFile(library.path("A/abs.obj"), model);
        ASSERT_EQ(run("scan", {"--no-thumbnails"}).exitCode, 0);
        if (c.edited) {
            writeFile(library.path("A/abs.obj"), model + "# edited\n");
        }
        const std::string files = libraryFiles(library);

        const HelperRun renamed = run("folder-rename", {"--folder", "Shared", "--target-folder", "Shared2"});
        EXPECT_NE(renamed.exitCode, 0) << renamed.standardOutput.toStdString();
        EXPECT_EQ(renamed.answer.value("error").toString().toStdString(),
                  "Could not rename Shared: move or edit A/abs.obj first; outside it, the model reads Shared/y.mtl and "
                  "would lose it");
        EXPECT_EQ(libraryFiles(library), files);
        EXPECT_EQ(library.requireModel("A/abs.obj").folder, "A");
        EXPECT_EQ(modelAsStored(library.root(), "RelativePath", "A/abs.obj").named.join(", ").toStdString(), "Shared/y.mtl");
        const HelperRun preview = confinedPreview(listed + "/A/abs.obj", listed);
        ASSERT_EQ(preview.exitCode, 0) << preview.standardOutput.toStdString();
        EXPECT_EQ(previewColours(preview).join(", ").toStdString(), "red");
    }
}

TEST(NamedFilesConfinement, AModelWhoseFilesCannotAllBeReadStopsOnlyTheRenameOfAFolderItsTextLeadsInto)
{
    // Z/far/z.obj is odd: its material library is a link out of the library
    // (never opened), or it names more files than are read (thousands of
    // mtllib lines that find nothing), one of them perhaps leading into kitA,
    // or past those read to a material library of the library, whose
    // textures are then not read. kitA (a kit) and Prints (one STL) are
    // renamed: a rename is refused only where z.obj's text leads into the
    // folder or to such a library, naming z.obj and what to do first; the
    // others go.
    using brimwell::helper::kMaxNamedFiles;
    const TestLibrary library;
    QByteArray many;
    for (int i = 0; i < kMaxNamedFiles + 50; ++i) {
        many += "mtllib m" + QByteArray::number(i) + ".mtl\n";
    }
    const QString mayRead = "Could not rename %1: edit or remove Z/far/z.obj first; outside it, the model may read %2 "
                            "(not every file it names could be read) and would lose it";
    struct Case {
        const char* what;
        QByteArray model;
        QString prints; // the refusal of Prints' rename, or none where it goes
        QString kit;    // the same of kitA's
    };
    const Case cases[] = {
        {"a material library that is a link out of the library", "mtllib o.mtl\n", {}, {}},
        {"more names than are read, none into either", many, {}, {}},
        {"more names than are read, the first into the kit", "mtllib ../../kitA/common.mtl\n" + many, {},
         mayRead.arg("kitA", "kitA/common.mtl")},
        {"more names than are read, one past them a library of the library", many + "mtllib ../../Shared/s.mtl\n",
         mayRead.arg("Prints", "a file in it"), mayRead.arg("kitA", "a file in it")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(library.root()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(library.root()));
        writeFile(library.path("kitA/Vehicle/a.obj"), "mtllib ../common.mtl\n" + kPaintedSquare);
        writeFile(library.path("kitA/common.mtl"), kGreenPaint);
        writeFile(library.path("Prints/p.stl"), asciiStlTetrahedron());
        writeFile(library.path("Shared/s.mtl"), kRedPaint);
        writeFile(testTempFolder() + "/outside-paint.mtl", greenPaintNaming("../../kitA/common.mtl"));
        writeFile(library.path("Z/far/z.obj"), c.model + kPaintedSquare);
        ASSERT_TRUE(QFile::link(testTempFolder() + "/outside-paint.mtl", library.path("Z/far/o.mtl")));
        ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
        for (const auto& [folder, target, refusal] :
             {std::tuple{"Prints", "Prints-2025", c.prints}, std::tuple{"kitA", "kitA2", c.kit}}) {
            SCOPED_TRACE(folder);
            const std::string files = libraryFiles(library);
            const HelperRun renamed = library.run("folder-rename", {"--folder", folder, "--target-folder", target});
            if (refusal.isEmpty()) {
                ASSERT_EQ(renamed.exitCode, 0) << renamed.standardOutput.toStdString();
                EXPECT_EQ(renamed.answer.value("updatedModelCount").toInt(), 1);
                EXPECT_TRUE(QFileInfo(library.path(target)).isDir());
            } else {
                EXPECT_NE(renamed.exitCode, 0);
                EXPECT_EQ(renamed.answer.value("error").toString().toStdString(), refusal.toStdString());
                EXPECT_EQ(libraryFiles(library), files);
            }
        }
    }
}

TEST(NamedFilesConfinement, AnImportedFileOpensNothingOutsideItsOwnFolderWhateverTheSpelling)
{
    const TestLibrary library;
    const QString downloads = testTempFolder() + "/Downloads";
    const QString notes = testTempFolder() + "/notes";
    writeFile(notes + "/private.mtl", greenPaintNaming("seen.png"));
    writeFile(notes + "/secret.mtl", greenPaintNaming("seen.png"));
    writeFile(downloads + "/seen.png", "picture");
    writeFile(downloads + "/climb/seen.png", "picture");
    // Spelt absolute or through "..", the name finds a library outside what
    // is imported: it is not read, nor is the red one of its name beside the
    // model taken in its place; the models are refused, saying which file.
    writeFile(downloads + "/imp.obj", "mtllib " + notes.toUtf8() + "/private.mtl\n" + kPaintedSquare);
    writeFile(downloads + "/climb/imp2.obj", "mtllib ../../notes/secret.mtl\n" + kPaintedSquare);
    writeFile(downloads + "/climb/secret.mtl", kRedPaint);

    const HelperRun run = library.importFiles({downloads + "/imp.obj", downloads + "/climb/imp2.obj"}, "In");
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    EXPECT_EQ(run.answer.value("importedCount").toInt(), 0) << run.standardOutput.toStdString();
    const QString outside = "%1: the file it names, %2, lies outside the model's folder";
    EXPECT_EQ(strings(run.answer.value("failedImports")).join(" | ").toStdString(),
              (outside.arg("imp.obj", notes + "/private.mtl") + " | " + outside.arg("imp2.obj", "../../notes/secret.mtl"))
                  .toStdString());
    EXPECT_EQ(libraryFiles(library), "");
}

TEST(NamedFilesConfinement, AGltfReadsItsBuffersWhereItsRecordSays)
{
    // Every model is a pole standing 30 high. The buffer outside the library
    // is a slab's: were it read, the preview and the picture would be flat.
    const TestLibrary library;
    const QString outside = testTempFolder() + "/outside";
    ASSERT_FALSE(outside.startsWith(library.root() + "/"));
    const GltfFiles pole = gltfBox(2, 30, 2, "unused");
    writeFile(library.path("Shared/y.bin"), pole.buffer);
    writeFile(outside + "/slab.bin", gltfBox(30, 2, 30, "unused").buffer);
    const QString shared = library.path("Shared/y.bin");
    struct Case {
        const char* model;
        QString bufferUri;
        const char* named; // what the record names
        bool drawn;
    };
    const Case cases[] = {
        {"S/k/g.gltf", "../../Shared/y.bin", "Shared/y.bin", true},
        {"S/a/g.gltf", shared, "Shared/y.bin", true},
        {"S/u/g.gltf", "file://" + shared, "Shared/y.bin", true},
        // A URI's escapes are the name's own letters.
        {"S/p/g.gltf", "the%20pole.bin", "S/p/the pole.bin", true},
        // Leading out, it is the exporter's name: the file of that name
        // beside the model, where there is one, and never the one outside.
        {"S/o/g.gltf", QDir(library.path("S/o")).relativeFilePath(outside) + "/slab.bin", "S/o/slab.bin", true},
        {"S/b/g.gltf", outside + "/slab.bin", "S/b/slab.bin", true},
        {"S/e/g.gltf", QDir(library.path("S/e")).relativeFilePath(outside).replace("..", "%2e%2E") + "/slab.bin", "S/e/slab.bin",
         true},
        {"S/n/g.gltf", outside + "/slab.bin", "S/n/slab.bin", false},
    };
    for (const Case& c : cases) {
        writeFile(library.path(c.model), gltfBox(2, 30, 2, c.bufferUri).json);
        if (QString(c.named).startsWith("S/") && c.drawn) {
            writeFile(library.path(c.named), pole.buffer);
        }
    }
    ASSERT_EQ(library.run("scan").exitCode, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const ModelAsStored stored = modelAsStored(library.root(), "RelativePath", c.model);
        EXPECT_EQ(stored.named.join(", ").toStdString(), c.named);
        const HelperRun preview = confinedPreview(library.path(c.model), library.root());
        const QImage picture = storedPicture(library.root(), c.model);
        if (!c.drawn) {
            EXPECT_NE(preview.exitCode, 0) << preview.standardOutput.toStdString();
            EXPECT_TRUE(picture.isNull());
            continue;
        }
        if (picture.isNull()) {
            ADD_FAILURE() << "no picture";
        } else {
            const QRect area = drawnArea(picture);
            EXPECT_GT(area.height(), 2 * area.width()) << area.width() << "x" << area.height();
        }
        if (preview.exitCode != 0) {
            ADD_FAILURE() << preview.standardOutput.toStdString();
            continue;
        }
        const brimwell::PreviewScene scene = brimwell::readPreviewSceneFile(preview.answer.value("scenePath").toString());
        std::uint32_t indices = 0;
        for (const brimwell::PreviewSceneMesh& mesh : scene.layout.meshes) {
            indices += mesh.indexCount;
        }
        EXPECT_EQ(indices, 36u);
        // Two sides thin, one long: the pole, not the slab.
        std::array<float, 3> extents{};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            extents[axis] = scene.layout.boundsMax[axis] - scene.layout.boundsMin[axis];
        }
        std::sort(extents.begin(), extents.end());
        EXPECT_LT(extents[1] * 5, extents[2]) << extents[0] << " " << extents[1] << " " << extents[2];
    }
}

TEST(NamedFilesConfinement, AModelIsReadAgainstTheFolderItIsListedInNeverOneGuessedFromAnIndexAboveIt)
{
    // A library folder with an index of its own (a library moved into this
    // one): its model names a material library elsewhere in this library,
    // which the record names and the picture shows.
    const TestLibrary library;
    writeFile(library.path("Old/.brimwell/brimwell.db"), "");
    writeFile(library.path("Shared/y.mtl"), kRedPaint);
    writeFile(library.path("Old/Sub/m.obj"), "mtllib ../../Shared/y.mtl\n" + kPaintedSquare);
    ASSERT_EQ(library.run("scan").exitCode, 0);
    const ModelAsStored stored = modelAsStored(library.root(), "RelativePath", "Old/Sub/m.obj");
    EXPECT_EQ(stored.named, QStringList{"Shared/y.mtl"});
    EXPECT_GT(redAndGreenPixels(stored.picture).first, 1000);
    // Read alone (a model in no library) it has only its own folder; read
    // against the library it is listed in, it draws as its record says, in
    // the page as in the scene: the folder it is read against is part of
    // what its cached scene stands for.
    const HelperRun alone = confinedPreview(library.path("Old/Sub/m.obj"));
    ASSERT_EQ(alone.exitCode, 0) << alone.standardOutput.toStdString();
    EXPECT_EQ(previewColours(alone).join(", ").toStdString(), "other");
    const HelperRun listed = confinedPreview(library.path("Old/Sub/m.obj"), library.root());
    ASSERT_EQ(listed.exitCode, 0) << listed.standardOutput.toStdString();
    EXPECT_EQ(previewColours(listed).join(", ").toStdString(), "red");
    const HelperRun page = confinedPreview(library.path("Old/Sub/m.obj"), library.root(), "html");
    ASSERT_EQ(page.exitCode, 0) << page.standardOutput.toStdString();
    // The library reached through a link is the same library.
    const QString alias = testTempFolder() + "/LibraryAlias";
    ASSERT_TRUE(QFile::link(library.root(), alias));
    const HelperRun throughAlias = confinedPreview(alias + "/Old/Sub/m.obj", alias);
    ASSERT_EQ(throughAlias.exitCode, 0) << throughAlias.standardOutput.toStdString();
    EXPECT_EQ(previewColours(throughAlias).join(", ").toStdString(), "red");

    // Anyone can put an index above a model in no library: it widens
    // nothing, and the private file its model climbs to stays unread.
    const QString home = testTempFolder() + "/anyone";
    writeFile(home + "/.brimwell/brimwell.db", "");
    writeFile(home + "/private/s.mtl", kGreenPaint);
    writeFile(home + "/dl/x/m.obj", "mtllib ../../private/s.mtl\n" + kPaintedSquare);
    const HelperRun loose = confinedPreview(home + "/dl/x/m.obj");
    ASSERT_EQ(loose.exitCode, 0) << loose.standardOutput.toStdString();
    EXPECT_EQ(previewColours(loose).join(", ").toStdString(), "other");
    // Nor does a folder the model does not lie in.
    const HelperRun elsewhere = confinedPreview(home + "/dl/x/m.obj", library.root());
    ASSERT_EQ(elsewhere.exitCode, 0) << elsewhere.standardOutput.toStdString();
    EXPECT_EQ(previewColours(elsewhere).join(", ").toStdString(), "other");
}

TEST(NamedFilesConfinement, AListedModelThatBecameALinkLeadingOutOfItsLibraryIsNotRead)
{
    // The files outside would draw green were they read.
    const TestLibrary library;
    const QString outside = testTempFolder() + "/outside";
    writeFile(outside + "/g.mtl", kGreenPaint);
    writeFile(outside + "/m.obj", "mtllib g.mtl\n" + kPaintedSquare);
    writeFile(outside + "/s.stl", asciiStlTetrahedron("outside"));
    writeFile(library.path("A/m.obj"), "mtllib y.mtl\n" + kPaintedSquare);
    writeFile(library.path("A/y.mtl"), kRedPaint);
    writeFile(library.path("A/s.stl"), asciiStlTetrahedron("inside"));
    writeFile(library.path("B/real.obj"), "mtllib ../A/y.mtl\n" + kPaintedSquare);
    ASSERT_EQ(library.run("scan").exitCode, 0);
    ASSERT_TRUE(library.model("A/m.obj").has_value());
    ASSERT_TRUE(library.model("A/s.stl").has_value());
    // After the scan, the listed models are replaced by links: out of the
    // library, and to a file in it.
    for (const char* name : {"A/m.obj", "A/s.stl"}) {
        ASSERT_TRUE(QFile::remove(library.path(name)));
    }
    ASSERT_TRUE(QFile::link(outside + "/m.obj", library.path("A/m.obj")));
    ASSERT_TRUE(QFile::link(outside + "/s.stl", library.path("A/s.stl")));
    ASSERT_TRUE(QFile::link(library.path("B/real.obj"), library.path("A/inner.obj")));
    for (const char* command : {"scene", "html"}) {
        for (const char* name : {"A/m.obj", "A/s.stl"}) {
            SCOPED_TRACE(std::string(command) + " " + name);
            const HelperRun run = confinedPreview(library.path(name), library.root(), command);
            EXPECT_NE(run.exitCode, 0) << run.standardOutput.toStdString();
            EXPECT_TRUE(run.answer.value("error").toString().contains("cannot be previewed: it is a link to a file outside"))
                << run.standardOutput.toStdString();
        }
    }
    const HelperRun inner = confinedPreview(library.path("A/inner.obj"), library.root());
    ASSERT_EQ(inner.exitCode, 0) << inner.standardOutput.toStdString();
    EXPECT_EQ(previewColours(inner).join(", ").toStdString(), "red");
}

namespace {

// The number of indices a preview's scene draws, and its extents sorted
// from the smallest; none where the preview failed.
struct SceneShape {
    std::uint32_t indices = 0;
    std::array<float, 3> extents{};
};
std::optional<SceneShape> previewShape(const HelperRun& preview)
{
    if (preview.exitCode != 0) {
        return std::nullopt;
    }
    const brimwell::PreviewScene scene = brimwell::readPreviewSceneFile(preview.answer.value("scenePath").toString());
    SceneShape shape;
    for (const brimwell::PreviewSceneMesh& mesh : scene.layout.meshes) {
        shape.indices += mesh.indexCount;
    }
    for (std::size_t axis = 0; axis < 3; ++axis) {
        shape.extents[axis] = scene.layout.boundsMax[axis] - scene.layout.boundsMin[axis];
    }
    std::sort(shape.extents.begin(), shape.extents.end());
    return shape;
}

} // namespace

TEST(NamedFilesConfinement, ALibraryListedThroughALinkIsTheLibraryItsRealPathOpens)
{
    // The library is listed as home/Models, a link to where it really lies
    // (a second disk). S/k/g.gltf names its buffer by a path that climbs to
    // Shared; A/abs.obj names Shared/y.mtl by its absolute path through the
    // listed spelling, A/real.obj by the real one. Listed through the link,
    // each is recorded, pictured and previewed with the red y.mtl and the
    // pole's buffer, never the green y.mtl beside the models, and a move of
    // A/abs.obj leaves it naming Shared/y.mtl. Listed by its real path, the
    // link is one outside the library, which decides nothing: A/abs.obj's
    // name is the exporter's, the y.mtl beside it, which goes with it.
    const TestLibrary library;
    const QString listed = testTempFolder() + "/home/Models";
    ASSERT_TRUE(QDir().mkpath(testTempFolder() + "/home"));
    ASSERT_TRUE(QFile::link(library.root(), listed));
    const GltfFiles pole = gltfBox(2, 30, 2, "../../Shared/y.bin");
    struct Case {
        QString root;         // as the application lists the library
        const char* absNamed; // what A/abs.obj's record names, moved to B
        const char* absColour;
        const char* tree;     // once A/abs.obj moved to B
    };
    const Case cases[] = {
        {listed, "Shared/y.mtl", "red",
         "A | A/real.obj | A/y.mtl | B | B/abs.obj | S | S/k | S/k/g.gltf | Shared | Shared/y.bin | Shared/y.mtl"},
        {library.root(), "B/y.mtl", "green",
         "A | A/real.obj | B | B/abs.obj | B/y.mtl | S | S/k | S/k/g.gltf | Shared | Shared/y.bin | Shared/y.mtl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root.toStdString());
        QDir(library.root()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(library.root()));
        writeFile(library.path("Shared/y.bin"), pole.buffer);
        writeFile(library.path("S/k/g.gltf"), pole.json);
        writeFile(library.path("Shared/y.mtl"), kRedPaint);
        writeFile(library.path("A/y.mtl"), kGreenPaint);
        writeFile(library.path("A/abs.obj"), "mtllib " + listed.toUtf8() + "/Shared/y.mtl\n" + kPaintedSquare);
        writeFile(library.path("A/real.obj"), "mtllib " + library.root().toUtf8() + "/Shared/y.mtl\n" + kPaintedSquare);
        const auto run = [&c](const QString& command, const QStringList& options = {}) {
            return runHelper(QStringList{"library", command, "--library-root", c.root} + options);
        };
        const HelperRun scan = run("scan");
        ASSERT_EQ(scan.exitCode, 0) << scan.standardOutput.toStdString();

        const auto expectDrawn = [&](const QString& model, const std::string& named, const std::string& colour) {
            SCOPED_TRACE(model.toStdString());
            const ModelAsStored stored = modelAsStored(library.root(), "RelativePath", model);
            EXPECT_EQ(stored.named.join(", ").toStdString(), named);
            const auto [red, green] = redAndGreenPixels(stored.picture);
            EXPECT_EQ(red > 1000, colour == "red") << red;
            EXPECT_EQ(green > 1000, colour == "green") << green;
            const HelperRun preview = confinedPreview(c.root + "/" + model, c.root);
            ASSERT_EQ(preview.exitCode, 0) << preview.standardOutput.toStdString();
            EXPECT_EQ(previewColours(preview).join(", ").toStdString(), colour);
        };
        const bool throughLink = c.root == listed;
        expectDrawn("A/abs.obj", throughLink ? "Shared/y.mtl" : "A/y.mtl", c.absColour);
        expectDrawn("A/real.obj", "Shared/y.mtl", "red");

        EXPECT_EQ(modelAsStored(library.root(), "RelativePath", "S/k/g.gltf").named.join(", ").toStdString(), "Shared/y.bin");
        const QImage picture = storedPicture(library.root(), "S/k/g.gltf");
        if (picture.isNull()) {
            ADD_FAILURE() << "no picture of S/k/g.gltf";
        } else {
            const QRect area = drawnArea(picture);
            EXPECT_GT(area.height(), 2 * area.width()) << area.width() << "x" << area.height();
        }
        for (const char* command : {"scene", "html"}) {
            SCOPED_TRACE(command);
            const HelperRun preview = confinedPreview(c.root + "/S/k/g.gltf", c.root, command);
            ASSERT_EQ(preview.exitCode, 0) << preview.standardOutput.toStdString();
            if (command == std::string("scene")) {
                const std::optional<SceneShape> shape = previewShape(preview);
                ASSERT_TRUE(shape.has_value());
                EXPECT_EQ(shape->indices, 36u);
                EXPECT_LT(shape->extents[1] * 5, shape->extents[2]);
            }
        }

        const HelperRun moved = run("folder-move-models", {"--folder", "B", "--id", library.requireModel("A/abs.obj").id});
        ASSERT_EQ(moved.exitCode, 0) << moved.standardOutput.toStdString();
        EXPECT_EQ(strings(moved.answer.value("failedMoves")).join(" | ").toStdString(), "");
        EXPECT_EQ(libraryFiles(library), c.tree);
        ASSERT_EQ(run("scan").exitCode, 0);
        expectDrawn("B/abs.obj", c.absNamed, c.absColour);
    }
}

TEST(NamedFilesConfinement, AModelReachedThroughALinkInsideTheLibraryDrawsAsTheFileItLeadsTo)
{
    // In/real.obj draws blue with In/m.mtl; the links to it in A, written
    // relative and absolute, draw the same, and a green m.mtl beside the
    // links is never read.
    const TestLibrary library;
    writeFile(library.path("In/real.obj"), "mtllib m.mtl\n" + kPaintedSquare);
    writeFile(library.path("In/m.mtl"), "newmtl paint\nKd 0.1 0.1 0.9\n");
    writeFile(library.path("A/m.mtl"), kGreenPaint);
    ASSERT_TRUE(QFile::link("../In/real.obj", library.path("A/inlink.obj")));
    ASSERT_TRUE(QFile::link(library.path("In/real.obj"), library.path("A/abslink.obj")));
    for (const char* model : {"In/real.obj", "A/inlink.obj", "A/abslink.obj"}) {
        SCOPED_TRACE(model);
        const HelperRun preview = confinedPreview(library.path(model), library.root());
        ASSERT_EQ(preview.exitCode, 0) << preview.standardOutput.toStdString();
        EXPECT_EQ(previewColours(preview).join(", ").toStdString(), "blue");
        const HelperRun page = confinedPreview(library.path(model), library.root(), "html");
        EXPECT_EQ(page.exitCode, 0) << page.standardOutput.toStdString();
    }
}

TEST(NamedFilesConfinement, ANameThatFindsNothingWhereTheModelComesFromFindsNothingInTheLibraryOrTheModelIsRefused)
{
    // kit/parts/a.obj and kit/parts/b.obj name material libraries that are
    // nowhere in their kit: beside them, and in a folder of the kit above
    // them. Brought in alone, as their kit, or out of the kit's zip, they
    // come in and draw without them where their names find nothing in the
    // library either; where a name finds the library's own red file, its
    // model is refused with what happened, and the library stays as it was.
    // Never does one draw red.
    const TestLibrary library;
    const QString source = testTempFolder() + "/Absent";
    struct Route {
        const char* what;
        const char* folder; // where the models land, below the library
        bool zipped;
        QStringList items; // below the source, what is imported
        const char* mode;  // an archive's mode
    };
    const Route routes[] = {
        {"the model files alone", "In", false, {"kit/parts/a.obj", "kit/parts/b.obj"}, nullptr},
        {"the kit folder", "In/kit/parts", false, {"kit"}, nullptr},
        {"the kit's zip, its folders kept", "In/kit/parts", true, {"kit.zip"}, "ExtractModelsPreservingFolders"},
        {"the kit's zip, taken out into one folder", "In", true, {"kit.zip"}, "ExtractModelsFlat"},
    };
    const QList<std::pair<QString, QString>> models = {{"a.obj", "common.mtl"}, {"b.obj", "../mat/absent.mtl"}};
    for (const Route& route : routes) {
        const QString folder = QString::fromUtf8(route.folder);
        for (const bool libraryHasFiles : {false, true}) {
            SCOPED_TRACE(std::string(route.what) + (libraryHasFiles ? ", the library's files there" : ", nothing there"));
            QDir(library.root()).removeRecursively();
            QDir(source).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(library.root()));
            QList<std::pair<QString, QByteArray>> members;
            QStringList refused;
            for (const auto& [model, reference] : models) {
                members.append({"kit/parts/" + model, "mtllib " + reference.toUtf8() + "\n" + kPaintedSquare});
                writeFile(source + "/" + members.last().first, members.last().second);
                const QString found = QDir::cleanPath(folder + "/" + reference); // where the name leads in the library
                if (libraryHasFiles) {
                    writeFile(library.path(found), kRedPaint);
                }
                refused.append((route.zipped ? "kit.zip: kit/parts/" + model + ": the file it names, " + reference
                                                   + ", is not in the archive"
                                             : model + ": the file it names, " + reference + ", is not where the model comes from")
                               + ", and in the library the name leads to " + found + ", another file");
            }
            writeFile(source + "/kit.zip", zipArchive(members));
            QStringList items;
            for (const QString& item : route.items) {
                items.append(source + "/" + item);
            }
            const std::string before = libraryFiles(library);
            const HelperRun run = route.zipped
                ? library.run("import", {"--destination-folder", "In", "--path", items.first(), "--archive-mode",
                                         items.first() + "=" + route.mode, "--archive-folder-handling",
                                         items.first() + "=CurrentFolder"})
                : library.importFiles(items, "In");
            ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
            QStringList failed = strings(run.answer.value("failedImports"));
            failed.sort();
            EXPECT_EQ(failed.join(" | ").toStdString(), libraryHasFiles ? refused.join(" | ").toStdString() : "");
            if (libraryHasFiles) {
                EXPECT_EQ(run.answer.value("importedCount").toInt(), 0);
                EXPECT_EQ(libraryFiles(library), before);
                continue;
            }
            for (const auto& [model, reference] : models) {
                SCOPED_TRACE(model.toStdString());
                const QString arrived = folder + "/" + model;
                ASSERT_TRUE(QFileInfo(library.path(arrived)).isFile()) << libraryFiles(library);
                const HelperRun preview = confinedPreview(library.path(arrived), library.root());
                ASSERT_EQ(preview.exitCode, 0) << preview.standardOutput.toStdString();
                EXPECT_EQ(previewColours(preview).join(", ").toStdString(), "other");
                const ModelAsStored stored = modelAsStored(library.root(), "RelativePath", arrived);
                EXPECT_FALSE(stored.picture.isNull());
                EXPECT_EQ(redAndGreenPixels(stored.picture).first, 0);
            }
        }
    }
}
