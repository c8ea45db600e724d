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

#include "platform/Sqlite.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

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
