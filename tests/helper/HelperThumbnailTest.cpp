// Thumbnails the helper renders while it scans, and the readers behind them.

#include "HelperFixtures.h"
#include "HelperProcess.h"
#include "SceneFormatFixtures.h"

#include "thumbnail/GcodeThumbnail.h"
#include "render/MeshRasterizer.h"
#include "thumbnail/ObjReader.h"
#include "thumbnail/ThreeMfReader.h"

#include "platform/Sqlite.h"
#include "services/library/LocalLibraryReader.h"
#include "services/library/LocalModelImageWriter.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QUrl>
#include <QtEndian>

#include <gtest/gtest.h>

#include <zlib.h>

#include <array>
#include <random>

using brimwell::SqliteDatabase;
using brimwell::SqliteStatement;
using namespace brimwell::test;
using brimwell::helper::Mesh;
using brimwell::helper::rasterizeMesh;
using brimwell::helper::readThreeMfMesh;

namespace {

// The stored thumbnail as the application reads it.
std::optional<QString> storedThumbnail(const QString& root, const QString& relativePath,
                                       const std::optional<QString>& databasePath = std::nullopt)
{
    brimwell::LocalLibraryReader reader;
    reader.libraryRootURL = QUrl::fromLocalFile(root);
    if (databasePath) {
        reader.databaseURL = QUrl::fromLocalFile(*databasePath);
    }
    for (const brimwell::ModelItem& model : reader.readSnapshot().models) {
        // The result is nullopt for a path that is not indexed as well as for a model without a
        // picture, so a check for "no thumbnail" does not prove that the file was indexed.
        if (model.relativePath == relativePath) {
            // A library load leaves the stored thumbnail in the database
            // until a view reads it.
            return brimwell::withThumbnailRead(model).storedThumbnailImageBase64;
        }
    }
    return std::nullopt;
}

QImage decoded(const std::optional<QString>& base64)
{
    if (!base64) {
        return {};
    }
    // The format is fixed, so a stored picture that is not a PNG gives a null image, just as a
    // missing or damaged one does.
    return QImage::fromData(QByteArray::fromBase64(base64->toLatin1()), "PNG");
}

HelperRun thumbnailScan(const QString& root, const QStringList& extra = {})
{
    HelperRun run = runHelper(QStringList{"library", "scan", "--library-root", root} + extra);
    // The exit code alone is checked here; a test that cares about "ok" or the counts reads them
    // from the returned run.
    EXPECT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    return run;
}

// Counts opaque pixels, and whether the corners stayed transparent.
int opaquePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // An alpha above 0 is enough, so half-covered pixels at an outline count as well. The
            // corners are not looked at here; callers check pixel (0, 0) themselves.
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        }
    }
    return count;
}

QByteArray textThumbnailBlock(const char* kind, int width, int height, const QByteArray& image)
{
    const QByteArray base64 = image.toBase64();
    // The header's last number is the length of the base64 text, without the "; " prefixes and
    // line ends. For 100 characters it says 100, and the loop writes one line of 78 and one of 22.
    QByteArray block = "; " + QByteArray(kind) + " begin " + QByteArray::number(width) + "x" + QByteArray::number(height) + " "
        + QByteArray::number(base64.size()) + "\n";
    for (qsizetype i = 0; i < base64.size(); i += 78) {
        block += "; " + base64.mid(i, 78) + "\n";
    }
    block += "; " + QByteArray(kind) + " end\n;\n";
    return block;
}

} // namespace

// Model files with and without a picture of their own go through one scan. The sizes tell the
// sources apart: the embedded pictures are small and not square, while a drawn one is 256 pixels
// wide.
TEST(HelperThumbnails, EmbeddedPicturesWinAndMeshesAreDrawnOtherwise)
{
    const QString root = testTempFolder() + "/Library";
    QImage cover(64, 48, QImage::Format_ARGB32);
    cover.fill(qRgb(10, 200, 30));
    writeFile(root + "/with-picture.3mf", threeMfCube(cover));
    writeFile(root + "/without-picture.3mf", threeMfCube());
    writeFile(root + "/cube.obj", objCube());
    writeFile(root + "/binary.stl", binaryStlTetrahedron());
    writeFile(root + "/ascii.stl", asciiStlTetrahedron());
    // Starts like an ASCII STL but has no triangle, so there is nothing to draw.
    writeFile(root + "/broken.stl", "solid nothing here\n");
    // Three pictures in rising size. The largest is in a format that cannot be decoded here, so
    // the choice must fall on the middle one and not simply on the biggest numbers.
    writeFile(root + "/print.gcode", textThumbnailBlock("thumbnail", 16, 16, pngPicture(16, 16, qRgb(255, 0, 0)))
                                         + textThumbnailBlock("thumbnail", 32, 24, pngPicture(32, 24, qRgb(0, 0, 255)))
                                         + textThumbnailBlock("thumbnail_QOI", 300, 300, "qoif-not-decodable")
                                         + "G28\nG1 X1 Y1\n");
    writeFile(root + "/shape.step", "ISO-10303-21;\n");

    const HelperRun run = thumbnailScan(root);
    // The two 3MF files, cube.obj, binary.stl, ascii.stl and print.gcode. broken.stl and
    // shape.step get none.
    EXPECT_EQ(run.answer.value("generatedThumbnailCount").toInteger(), 6);

    const QImage embedded = decoded(storedThumbnail(root, "with-picture.3mf"));
    ASSERT_FALSE(embedded.isNull());
    // The embedded picture keeps its own size and is not enlarged to the 256 pixels of a drawn
    // one.
    EXPECT_EQ(embedded.size(), QSize(64, 48));
    EXPECT_EQ(embedded.pixel(10, 10), qRgb(10, 200, 30));

    const QImage gcode = decoded(storedThumbnail(root, "print.gcode"));
    ASSERT_FALSE(gcode.isNull());
    EXPECT_EQ(gcode.size(), QSize(32, 24)); // the largest readable picture
    EXPECT_EQ(gcode.pixel(1, 1), qRgb(0, 0, 255));

    for (const char* drawn : {"without-picture.3mf", "cube.obj", "binary.stl", "ascii.stl"}) {
        SCOPED_TRACE(drawn);
        const QImage image = decoded(storedThumbnail(root, drawn));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), 256); // the default quality
        // A tenth of the picture, 6553 pixels: enough to rule out a few stray dots without fixing
        // the exact outline.
        EXPECT_GT(opaquePixels(image), 256 * 256 / 10);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    }
    EXPECT_FALSE(storedThumbnail(root, "shape.step").has_value());
    EXPECT_FALSE(storedThumbnail(root, "broken.stl").has_value());
}

TEST(HelperThumbnails, QualityScalesTheSizeAndLargePicturesAreShrunk)
{
    const QString root = testTempFolder() + "/Library";
    writeFile(root + "/cube.obj", objCube());
    QImage cover(1000, 500, QImage::Format_ARGB32);
    cover.fill(qRgb(1, 2, 3));
    writeFile(root + "/big-picture.3mf", threeMfCube(cover));
    const HelperRun run = runHelper({"library", "scan-external", "--library-root", root, "--settings-folder",
                                     testTempFolder() + "/Settings", "--step-quality", "High", "--thumbnail-quality", "Fast",
                                     "--up-axis", "Z"});
    ASSERT_EQ(run.exitCode, 0);
    // scan-external keeps its index under the settings folder, so the path comes from the answer
    // and not from the library root.
    const QString database = run.answer.value("databasePath").toString();
    EXPECT_EQ(decoded(storedThumbnail(root, "cube.obj", database)).size(), QSize(160, 160));
    // The longer side is brought to the 160 pixels of "Fast" and the shape is kept: 1000x500
    // becomes 160x80.
    EXPECT_EQ(decoded(storedThumbnail(root, "big-picture.3mf", database)).size(), QSize(160, 80));
}

TEST(HelperThumbnails, TheUsersSettingsDecideWhenTheCommandLineDoesNot)
{
    // The settings file lies in the test's own data home, where the helper process has to find it
    // without being told.
    const QString settings = testDataHome() + "/Brimwell/Settings/settings.json";
    const QString source = testTempFolder() + "/src";
    writeFile(source + "/imported.obj", objCube(4));
    struct Case {
        const char* name;
        QByteArray settingsJson; // empty: no settings file
        QStringList scanOptions;
        int expectedSize; // 0: no thumbnail
    };
    const QList<Case> cases = {
        {"no settings file: the defaults", {}, {}, 256},
        {"thumbnails turned off", R"({"generateThumbnailOnImport": false})", {}, 0},
        {"a quality chosen", R"({"thumbnailRenderQuality": "Fast"})", {}, 160},
        {"an unknown quality is the default", R"({"thumbnailRenderQuality": "Ultra"})", {}, 256},
        {"an unreadable file gives the defaults", "{not json", {}, 256},
        {"the command line wins", R"({"generateThumbnailOnImport": false})", {"--thumbnail-quality", "Detailed"}, 384},
    };
    // Each case scans one file and imports another into a library of its own, so that both
    // commands are seen to follow the same settings.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the case before left behind; the cases without JSON need the file to be
        // absent, not empty.
        QFile::remove(settings);
        if (!c.settingsJson.isEmpty()) {
            writeFile(settings, c.settingsJson);
        }
        // The address difference gives the position in the list, which holds because the loop
        // takes a reference into contiguous storage. A fresh library per case means no thumbnail
        // can be left over from another.
        const QString root = testTempFolder() + "/Library-" + QString::number(&c - cases.data());
        writeFile(root + "/scanned.obj", objCube(3));
        thumbnailScan(root, c.scanOptions);
        ASSERT_EQ(runHelper({"library", "import", "--library-root", root, "--path", source + "/imported.obj"}).exitCode, 0);
        for (const char* file : {"scanned.obj", "imported.obj"}) {
            if (QString(file) == "imported.obj" && !c.scanOptions.isEmpty()) {
                continue; // the import's command line never carries thumbnail options
            }
            const QImage image = decoded(storedThumbnail(root, file));
            // A null image counts as size 0, so "no thumbnail" and a wrong size go through the
            // same comparison.
            EXPECT_EQ(image.isNull() ? 0 : image.width(), c.expectedSize) << file;
        }
        // The helper only reads the file: it is never moved or rewritten.
        if (!c.settingsJson.isEmpty()) {
            EXPECT_EQ(readFile(settings), c.settingsJson);
        }
    }
}

// Follows two models through several scans: thumbnails skipped, filled in, left alone when nothing
// changed, and after a change of both files redrawn for the one whose picture was not chosen by
// the user.
TEST(HelperThumbnails, SkippedThumbnailsComeLaterAndChosenOnesAreKept)
{
    const QString root = testTempFolder() + "/Library";
    writeFile(root + "/mine.obj", objCube(5));
    writeFile(root + "/theirs.obj", objCube(7));
    thumbnailScan(root, {"--no-thumbnails"});
    EXPECT_FALSE(storedThumbnail(root, "mine.obj").has_value());

    // A scan with thumbnails fills in what the earlier one skipped.
    const HelperRun filled = thumbnailScan(root);
    EXPECT_EQ(filled.answer.value("generatedThumbnailCount").toInteger(), 2);
    // Kept for the comparison at the end, where the new picture must differ from this one.
    const std::optional<QString> rendered = storedThumbnail(root, "theirs.obj");
    ASSERT_TRUE(rendered.has_value());

    // Nothing left to do: nothing is drawn or written again.
    const QByteArray databaseBefore = readFile(root + "/.brimwell/brimwell.db");
    EXPECT_EQ(thumbnailScan(root).answer.value("generatedThumbnailCount").toInteger(), 0);
    EXPECT_EQ(readFile(root + "/.brimwell/brimwell.db"), databaseBefore);

    // The user picks a picture for one model (through the application's image
    // writer, with a gallery image); then both files change.
    const QString chosen = QString::fromLatin1(pngPicture(4, 4, qRgb(9, 9, 9)).toBase64());
    brimwell::LocalLibraryReader reader;
    reader.libraryRootURL = QUrl::fromLocalFile(root);
    QString mineId;
    for (const brimwell::ModelItem& model : reader.readSnapshot().models) {
        if (model.relativePath == "mine.obj") {
            mineId = model.id;
        }
    }
    ASSERT_FALSE(mineId.isEmpty());
    brimwell::LocalModelImageWriter writer;
    writer.libraryRootURL = QUrl::fromLocalFile(root);
    // The chosen picture is written both as the thumbnail and as the single gallery image, which
    // is why the gallery must still have one entry after the rescan.
    writer.writeImages(mineId, chosen, {chosen});
    // The size in bytes changes too, so the rescan does not depend on the modification time to see
    // the change.
    writeFile(root + "/mine.obj", objCube(50) + "# changed\n");
    // Another shape instead of a larger cube: a picture fitted to its model could look the same
    // for a cube of another size.
    writeFile(root + "/theirs.obj", "v 0 0 0\nv 10 0 0\nv 10 10 0\nv 0 0 30\nf 1 2 3\nf 1 2 4\n");
    thumbnailScan(root);
    EXPECT_EQ(storedThumbnail(root, "mine.obj"), chosen);
    EXPECT_EQ(reader.readImages(mineId).size(), 1); // the gallery stays with the model
    const std::optional<QString> redrawn = storedThumbnail(root, "theirs.obj");
    ASSERT_TRUE(redrawn.has_value());
    EXPECT_NE(redrawn, rendered); // the helper's own picture follows the file
}

// Builds a binary G-code file block by block, so that each picture's format, size, place and
// checksum can be set. The reader must hand back the picture's bytes unchanged.
TEST(HelperThumbnailReaders, BinaryGcodePicksTheLargestReadablePicture)
{
    const auto u16 = [](quint16 value) {
        char bytes[2];
        qToLittleEndian(value, bytes);
        return QByteArray(bytes, 2);
    };
    const auto u32 = [](quint32 value) {
        char bytes[4];
        qToLittleEndian(value, bytes);
        return QByteArray(bytes, 4);
    };
    // The size field counts the data alone, not the parameters. The CRC32 comes last and covers
    // everything before it in the block, header included, so it can be computed once the rest is
    // put together.
    const auto block = [&](quint16 type, const QByteArray& parameters, const QByteArray& data) {
        const QByteArray bytes = u16(type) + u16(0) + u32(static_cast<quint32>(data.size())) + parameters + data;
        return bytes + u32(static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), static_cast<uInt>(bytes.size()))));
    };
    const QByteArray small = pngPicture(16, 16, qRgb(1, 1, 1));
    const QByteArray large = pngPicture(48, 48, qRgb(2, 2, 2));
    const QByteArray file = QByteArray("GCDE") + u32(1) + u16(1)                      // header, CRC32 checksums
        + block(0, u16(0), "metadata")                                                // file metadata
        + block(3, u16(0), "printer")                                                 // printer metadata
        + block(5, u16(0) + u16(16) + u16(16), small)                                 // PNG 16x16
        + block(5, u16(2) + u16(300) + u16(300), "qoi bytes")                         // QOI: not readable here
        + block(5, u16(0) + u16(48) + u16(48), large)                                 // PNG 48x48
        + block(1, u16(0), "G28\n")                                                   // moves: the end of pictures
        + block(5, u16(0) + u16(64) + u16(64), pngPicture(64, 64, qRgb(3, 3, 3)));
    // The 48x48 PNG wins: the 300x300 picture is not readable here, and the 64x64 one comes after
    // the moves, where the search for pictures has ended.
    EXPECT_EQ(brimwell::helper::readBinaryGcodeThumbnail(file), large);

    // One changed byte in a picture's block fails its checksum: no picture.
    QByteArray damaged = file;
    // Forty bytes into the picture is well past the PNG signature. Flipping one bit always changes
    // the byte and leaves the block's length as it was, so the checksum is what fails.
    const qsizetype inLarge = damaged.indexOf(large) + 40;
    damaged[inLarge] = static_cast<char>(damaged[inLarge] ^ 0x10);
    // The result is empty although the 16x16 picture before it is intact: the reader does not fall
    // back to a smaller one.
    EXPECT_TRUE(brimwell::helper::readBinaryGcodeThumbnail(damaged).isEmpty());

    // Truncated or foreign data gives nothing rather than garbage.
    EXPECT_TRUE(brimwell::helper::readBinaryGcodeThumbnail(file.left(40)).isEmpty());
    EXPECT_TRUE(brimwell::helper::readBinaryGcodeThumbnail("GCDE").isEmpty());
    // The block announces 5 characters but brings 3, and a move comes before its end line.
    EXPECT_TRUE(brimwell::helper::readGcodeTextThumbnail("; thumbnail begin 10x10 5\n; abc\nG28\n; thumbnail end\n").isEmpty());
}

TEST(HelperThumbnailReaders, ObjFacesAreFannedAndBadIndicesDropped)
{
    const brimwell::helper::Mesh mesh = brimwell::helper::readObjMesh(
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
        "f 1/1/1 2/2/2 3/3/3 4/4/4\n" // a quad: two triangles
        "f -4 -3 -2\n"                // relative indices
        "f 1 2 9\n"                   // a missing vertex: dropped
        "f 1 2\n");                   // not a polygon
    EXPECT_EQ(mesh.vertexCount(), 4u);
    // The quad 1 2 3 4 is fanned from its first corner into 0,1,2 and 0,2,3. With four vertices
    // read so far, -4 -3 -2 mean the vertices 1, 2 and 3, which gives 0,1,2 again. The last two
    // faces add nothing.
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 0, 1, 2}));

    // Without triangles there is no picture at all, not a transparent one.
    EXPECT_TRUE(brimwell::helper::rasterizeMesh(brimwell::helper::Mesh{}, 64).isNull());
    // A flat square seen from above and the side still shows.
    const QImage image = brimwell::helper::rasterizeMesh(mesh, 64);
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(opaquePixels(image), 64);
}

// One scan takes in all the damaged files, so a crash or a hang on one of them would cost the
// others their rows too. The files must be indexed whatever becomes of their pictures.
TEST(HelperThumbnails, DamagedAndHostileFilesAreIndexedWithoutAPicture)
{
    const QString root = testTempFolder() + "/Library";
    const QByteArray package = threeMfCube();
    // Object 1 is built from object 2 and that one from object 1, so following the components
    // without a limit would not end.
    const QByteArray cyclicModel = "<model xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\"><resources>"
                                   "<object id=\"1\"><components><component objectid=\"2\"/></components></object>"
                                   "<object id=\"2\"><components><component objectid=\"1\"/></components></object>"
                                   "</resources><build><item objectid=\"1\"/></build></model>";
    // Each entity repeats the one before it many times, so the short text grows by that factor at
    // each level once &d; is expanded.
    const QByteArray entityBomb = "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
                                  "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                                  "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                                  "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
                                  "<model><resources><object id=\"&d;\"/></resources></model>";
    QByteArray hugeCountStl(80, ' ');
    // The count is stored with the low byte first: ff ff ff 7f is 2147483647. At 50 bytes a
    // triangle that would be about 107 GB, while the file has bytes for one. Memory must not be
    // set aside on the word of the count.
    hugeCountStl += QByteArray("\xff\xff\xff\x7f", 4) + QByteArray(50, '\0'); // claims two billion triangles
    // Data with zero bytes inside is given with its length, as a plain literal would end at the
    // first zero. In bad-numbers.obj, 1e39 is beyond the largest float, about 3.4e38, and the last
    // index is too long for a 64-bit integer.
    const QList<std::pair<QString, QByteArray>> files = {
        {"truncated.3mf", package.left(package.size() / 2)},
        {"not-a-zip.3mf", "PK\x03\x04 but nothing else"},
        {"cycle.3mf", zipArchive({{"3D/3dmodel.model", cyclicModel}})},
        {"entities.3mf", zipArchive({{"3D/3dmodel.model", entityBomb}})},
        {"bad-numbers.obj", "v nan 0 0\nv inf 1 0\nv 0 0 1e39\nf 1 2 3\nf 1 2 99999999999999999999\n"},
        {"huge-count.stl", hugeCountStl},
        {"bad-picture.gcode", "; thumbnail begin 10x10 20\n; !!!!not base64!!!!\n; thumbnail end\nG28\n"},
        {"bad-blocks.bgcode", QByteArray("GCDE\x01\x00\x00\x00\x01\x00", 10) + QByteArray("\x05\x00\x00\x00\xff\xff\xff\x7f", 8)},
        {"empty.stl", ""},
    };
    for (const auto& [name, bytes] : files) {
        writeFile(root + "/" + name, bytes);
    }
    const HelperRun run = thumbnailScan(root);
    ASSERT_TRUE(run.answer.value("ok").toBool()) << run.standardOutput.toStdString();
    // Every file has its row, including the empty one.
    EXPECT_EQ(run.answer.value("indexedCount").toInteger(), files.size());
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name.toStdString());
        const std::optional<QString> thumbnail = storedThumbnail(root, name);
        // Either no picture, or (bad-numbers.obj) one drawn from its finite triangles only.
        if (thumbnail) {
            EXPECT_FALSE(decoded(thumbnail).isNull());
        }
    }
}

namespace {

QByteArray packageOf(const QByteArray& resources, const QByteArray& build)
{
    // The prefixes m and b are declared here, so the fragments passed in can use colour groups and
    // beam lattices without declaring them again.
    const QByteArray model = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><model unit=\"millimeter\" "
                             "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\" "
                             "xmlns:m=\"http://schemas.microsoft.com/3dmanufacturing/material/2015/02\" "
                             "xmlns:b=\"http://schemas.microsoft.com/3dmanufacturing/beamlattice/2017/02\"><resources>"
        + resources + "</resources><build>" + build + "</build></model>";
    // The package has the model part and nothing else, neither content types nor relationships, so
    // the reader has to find it under this name.
    return zipArchive({{"3D/3dmodel.model", model}});
}

// A flat square of two triangles at height z, its colour properties given.
QByteArray square(int id, double z, const QByteArray& objectProperties, const QByteArray& triangleProperties)
{
    QByteArray vertices;
    // The corners go round the square, so the triangles 0,1,2 and 0,2,3 share the diagonal from 0
    // to 2 and cover it without overlap.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{10, 0}, std::pair{10, 10}, std::pair{0, 10}}) {
        vertices += "<vertex x=\"" + QByteArray::number(x) + "\" y=\"" + QByteArray::number(y) + "\" z=\"" + QByteArray::number(z) + "\"/>";
    }
    // objectProperties go on the object element and hold for both triangles; triangleProperties
    // are repeated on each triangle. A test can thus set a colour at either level.
    return "<object id=\"" + QByteArray::number(id) + "\" type=\"model\" " + objectProperties + "><mesh><vertices>" + vertices
        + "</vertices><triangles><triangle v1=\"0\" v2=\"1\" v3=\"2\" " + triangleProperties
        + "/><triangle v1=\"0\" v2=\"2\" v3=\"3\" " + triangleProperties + "/></triangles></mesh></object>";
}

// How many drawn pixels lean clearly to each of red, green and blue.
std::array<int, 3> dominantChannels(const QImage& image)
{
    std::array<int, 3> counts{0, 0, 0};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Pixels that are partly transparent, as at an outline, are left out.
            if (qAlpha(p) < 255) {
                continue;
            }
            const int channels[3] = {qRed(p), qGreen(p), qBlue(p)};
            for (int c = 0; c < 3; ++c) {
                // A channel counts when it exceeds twice each of the other two by more than 20.
                // For e01010 that is 224 against 2*16+20 = 52, and at half the brightness still
                // 112 against 36. Grey tones reach no count, so the sum can be smaller than the
                // number of drawn pixels.
                if (channels[c] > 2 * channels[(c + 1) % 3] + 20 && channels[c] > 2 * channels[(c + 2) % 3] + 20) {
                    ++counts[c];
                }
            }
        }
    }
    return counts;
}

} // namespace

TEST(HelperThumbnailReaders, ThreeMfColoursAndBeamsAreDrawn)
{
    // Object colour from base materials, triangle colours from a colour group.
    const QString coloured = testTempFolder() + "/coloured.3mf";
    // The first square takes its colour from its object, the second from its triangles. The last
    // three numbers of the transform move the second by 20 along x, so the two squares, each 10
    // wide, lie side by side and both stay visible.
    writeFile(coloured, packageOf("<basematerials id=\"5\"><base name=\"red\" displaycolor=\"#E01010\"/></basematerials>"
                                  "<m:colorgroup id=\"6\"><m:color color=\"#10E010FF\"/></m:colorgroup>"
                                      + square(1, 0, "pid=\"5\" pindex=\"0\"", "") + square(2, 0, "", "pid=\"6\" p1=\"0\""),
                                  "<item objectid=\"1\"/><item objectid=\"2\" transform=\"1 0 0 0 1 0 0 0 1 20 0 0\"/>"));
    QString failure;
    const Mesh colouredMesh = readThreeMfMesh(coloured, &failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    // One colour per triangle in the order of the build items: 0 and 1 belong to the first square,
    // 2 and 3 to the second.
    ASSERT_EQ(colouredMesh.colors.size(), 4u);
    EXPECT_EQ(colouredMesh.colors[0], 0xffe01010u);
    // The file writes the alpha last, #10E010FF, while the mesh keeps it first. A colour without
    // alpha, like #E01010, becomes opaque.
    EXPECT_EQ(colouredMesh.colors[3], 0xff10e010u);
    const std::array<int, 3> channels = dominantChannels(rasterizeMesh(colouredMesh, 128));
    EXPECT_GT(channels[0], 300); // red
    EXPECT_GT(channels[1], 300); // green
    EXPECT_EQ(channels[2], 0);   // nothing of the default blue-grey

    // A lattice of beams and no triangles still has a picture.
    const QString lattice = testTempFolder() + "/lattice.3mf";
    writeFile(lattice, packageOf("<object id=\"1\" type=\"model\"><mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\"/>"
                                 "<vertex x=\"10\" y=\"0\" z=\"0\"/><vertex x=\"10\" y=\"10\" z=\"10\"/></vertices><triangles/>"
                                 "<b:beamlattice radius=\"0.5\"><b:beams><b:beam v1=\"0\" v2=\"1\"/><b:beam v1=\"1\" v2=\"2\" r1=\"1\"/>"
                                 "</b:beams></b:beamlattice></mesh></object>",
                                 "<item objectid=\"1\"/>"));
    const Mesh beams = readThreeMfMesh(lattice, &failure);
    // Two beams of 16 triangles each. The first takes the lattice's radius of 0.5, the second
    // brings its own r1, and that makes no difference to the count.
    EXPECT_EQ(beams.triangleCount(), 2u * 16u);
    EXPECT_GT(opaquePixels(rasterizeMesh(beams, 128)), 200);
}

TEST(HelperThumbnails, ObjColoursPointsAndLinesAreDrawn)
{
    const QString root = testTempFolder() + "/Library";
    // Shared by the files that follow: each puts its mtllib line before these vertices and its
    // usemtl line after them.
    const QByteArray square = "v 0 0 0\nv 10 0 0\nv 10 10 0\nv 0 10 0\n";
    // The material's name contains a space, so it has to be read to the end of the line, here and
    // in usemtl.
    writeFile(root + "/paint/red.mtl", "newmtl Red Paint\nKd 0.9 0.1 0.1\n");
    writeFile(root + "/paint/red.obj", "mtllib red.mtl\n" + square + "usemtl Red Paint\nf 1 2 3 4\n");
    // A material library the model reaches through ".." is read, as its
    // preview reads it; so is one named by an absolute path into the library.
    writeFile(root + "/green.mtl", "newmtl Leaf\nKd 0.1 0.9 0.1\n");
    writeFile(root + "/Legs/spider_b.obj", "mtllib ../green.mtl\n" + square + "usemtl Leaf\nf 1 2 3 4\n");
    writeFile(root + "/paint/absolute.obj", "mtllib " + QFile::encodeName(root) + "/green.mtl\n" + square + "usemtl Leaf\nf 1 2 3 4\n");
    // Three more numbers after the coordinates are the vertex's colour; this file has no material
    // at all.
    writeFile(root + "/painted.obj", "v 0 0 0 0.1 0.8 0.1\nv 10 0 0 0.1 0.8 0.1\nv 10 10 5 0.1 0.8 0.1\nf 1 2 3\n");
    QByteArray cloud;
    for (int i = 0; i < 400; ++i) {
        // A grid of 20 by 20 points with heights from 0 to 4 and no faces. Point 23, for example,
        // lies at x 3, y 1 and height 161 % 5 = 1.
        cloud += "v " + QByteArray::number(i % 20) + " " + QByteArray::number(i / 20) + " " + QByteArray::number((i * 7) % 5) + "\n";
    }
    writeFile(root + "/cloud.obj", cloud);
    // The line element returns to its first point, which makes four segments and still no face.
    writeFile(root + "/wire.obj", "v 0 0 0\nv 10 0 0\nv 10 10 10\nv 0 10 3\nl 1 2 3 4 1\n");
    thumbnailScan(root);

    const std::array<int, 3> red = dominantChannels(decoded(storedThumbnail(root, "paint/red.obj")));
    EXPECT_GT(red[0], 1000);
    // No pixel may lean to another colour, so the whole square has to be painted with the material
    // and not just a part of it.
    EXPECT_EQ(red[1] + red[2], 0);
    const std::array<int, 3> climbing = dominantChannels(decoded(storedThumbnail(root, "Legs/spider_b.obj")));
    EXPECT_GT(climbing[1], 1000);
    EXPECT_EQ(climbing[0] + climbing[2], 0);
    const std::array<int, 3> absolute = dominantChannels(decoded(storedThumbnail(root, "paint/absolute.obj")));
    EXPECT_GT(absolute[1], 1000);
    EXPECT_EQ(absolute[0] + absolute[2], 0);
    const std::array<int, 3> painted = dominantChannels(decoded(storedThumbnail(root, "painted.obj")));
    EXPECT_GT(painted[1], 1000);
    EXPECT_EQ(painted[0] + painted[2], 0);
    for (const char* faceless : {"cloud.obj", "wire.obj"}) {
        SCOPED_TRACE(faceless);
        const QImage image = decoded(storedThumbnail(root, faceless));
        ASSERT_FALSE(image.isNull());
        EXPECT_GT(opaquePixels(image), 300);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    }
}

TEST(HelperThumbnails, EntriesOfAKeptArchiveAreDrawnWithTheFilesTheyName)
{
    // Each entry is drawn as its preview reads it: a glTF with its buffer,
    // an OBJ with its material library, wherever they lie in the archive.
    const QByteArray square = "v 0 0 0\nv 10 0 0\nv 10 10 0\nv 0 10 0\n";
    // The glTF names its buffer relative to its own place. It lies in Kit, so "parts/box.bin" has
    // to be found in the archive as Kit/parts/box.bin.
    const GltfFiles box = gltfBox(10, 20, 30, "parts/box.bin");
    const QString archive = testTempFolder() + "/Kit.zip";
    writeFile(archive, zipArchive({{"Kit/parts/box.bin", box.buffer},
                                   {"Kit/box.gltf", box.json},
                                   {"Kit/red.obj", "mtllib red.mtl\n" + square + "usemtl Red\nf 1 2 3 4\n"},
                                   {"Kit/red.mtl", "newmtl Red\nKd 0.9 0.1 0.1\n"},
                                   {"Kit/plain.stl", asciiStlTetrahedron()}}));
    const QString root = testTempFolder() + "/Library";
    QDir().mkpath(root);
    // The mode is given per archive, as the path, "=" and the mode. This one keeps the zip and
    // makes a row for each model in it.
    const HelperRun run = runHelper({"library", "import", "--library-root", root, "--destination-folder", "Kits", "--path",
                                     archive, "--archive-mode", archive + "=KeepArchiveAndIndexModels"});
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    EXPECT_EQ(run.answer.value("failedCount").toInt(), 0) << run.standardOutput.toStdString();

    QHash<QString, QImage> pictures;
    SqliteDatabase db = SqliteDatabase::openReadOnly(libraryDatabasePath(root));
    // Rows without an entry path, such as the archive's own, are left out.
    SqliteStatement entries = db.prepare("SELECT ArchiveEntryPath, ThumbnailImageBase64 FROM Models WHERE ArchiveEntryPath IS NOT NULL;");
    while (entries.step()) {
        // An entry without a thumbnail becomes a null image with no pixels, so it fails the pixel
        // counts below instead of stopping the loop.
        pictures.insert(entries.columnText(0), decoded(entries.columnOptionalText(1)));
    }
    // box.gltf, red.obj and plain.stl. The buffer and the material library are read for them but
    // are no models themselves.
    ASSERT_EQ(pictures.size(), 3) << QStringList(pictures.keys()).join(", ").toStdString();
    EXPECT_GT(opaquePixels(pictures.value("Kit/box.gltf")), 300);
    EXPECT_GT(opaquePixels(pictures.value("Kit/plain.stl")), 300);
    const std::array<int, 3> red = dominantChannels(pictures.value("Kit/red.obj"));
    EXPECT_GT(red[0], 1000);
    EXPECT_EQ(red[1] + red[2], 0);
}

TEST(HelperThumbnailReaders, NoSpecklesWhereTrianglesShareAnEdge)
{
    // A finely cut blue sheet in front of a red one: any pixel the shared
    // edges of the blue triangles leave open shows red.
    Mesh mesh;
    // The fixed seed repeats the same mesh from run to run, so a failure can be looked into.
    std::mt19937 random(7);
    // Grid points are 1 apart and move by 0.3 at the most, so neighbours in a row stay at least
    // 0.4 apart and keep their order, while the edges between them take many slopes.
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    constexpr int cells = 300;
    for (int y = 0; y <= cells; ++y) {
        for (int x = 0; x <= cells; ++x) {
            // Points on the rim stay where they are, which keeps the sheet's outline straight.
            const bool edge = x == 0 || y == 0 || x == cells || y == cells;
            mesh.positions.insert(mesh.positions.end(),
                                  {x + (edge ? 0 : jitter(random)), y + (edge ? 0 : jitter(random)), 1.0f});
        }
    }
    for (std::uint32_t y = 0; y < cells; ++y) {
        for (std::uint32_t x = 0; x < cells; ++x) {
            // Points are numbered row by row with 301 to a row. For x 2 and y 1 that gives a =
            // 303, b = 304, c = 604 and d = 605. Both triangles use the diagonal from a to d, so
            // it is a shared edge too.
            const std::uint32_t a = y * (cells + 1) + x, b = a + 1, c = a + cells + 1, d = c + 1;
            mesh.indices.insert(mesh.indices.end(), {a, b, d, a, d, c});
        }
    }
    // Has to come before the red triangles are added: triangleCount() then covers the blue ones
    // alone.
    mesh.colors.assign(mesh.triangleCount(), 0xff2040e0u);
    // Taken before the red corners are appended, so it is the index of the first of them, 301 *
    // 301 = 90601.
    const auto base = static_cast<std::uint32_t>(mesh.vertexCount());
    // The red sheet lies 6 below the blue one and reaches 50 further on each side, so it also
    // fills the view behind the blue sheet's rim.
    mesh.positions.insert(mesh.positions.end(), {-50, -50, -5, 350, -50, -5, 350, 350, -5, -50, 350, -5});
    mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    mesh.colors.insert(mesh.colors.end(), {0xffe02020u, 0xffe02020u});

    // Drawn from straight above would hide nothing; the fixed view looks at
    // the sheets at a slant, which is where rounding opens gaps.
    const QImage image = rasterizeMesh(mesh, 512);
    ASSERT_FALSE(image.isNull());
    // In the blue sheet's own colour red is 32 and blue 224, and 5 * 32 = 160 stays below 224.
    const auto pure = [](QRgb p) { return qAlpha(p) == 255 && qRed(p) * 5 < qBlue(p); };
    // Catches a pixel where blue still leads but red has seeped in. With a quarter of red mixed
    // in, before shading, red is 80 and blue 176, and 4 * 80 is above 176.
    const auto mixed = [](QRgb p) { return qBlue(p) > qRed(p) && qRed(p) * 4 > qBlue(p); };
    int blue = 0, speckles = 0;
    // The distance at which the four neighbours are looked up. The loops keep the same margin, so
    // the lookups stay within the image. Pixels near the sheet's outline, where blue and red
    // rightly meet, drop out because one neighbour is not blue.
    constexpr int reach = 4;
    for (int y = reach; y < image.height() - reach; ++y) {
        for (int x = reach; x < image.width() - reach; ++x) {
            const QRgb p = image.pixel(x, y);
            blue += pure(p) ? 1 : 0;
            // Inside the blue sheet (blue all round), a pixel where a sample saw red.
            if (mixed(p) && pure(image.pixel(x - reach, y)) && pure(image.pixel(x + reach, y)) && pure(image.pixel(x, y - reach))
                && pure(image.pixel(x, y + reach))) {
                ++speckles;
            }
        }
    }
    // Without this an empty picture, or one without the blue sheet, would pass with zero speckles.
    EXPECT_GT(blue, 10000);
    EXPECT_EQ(speckles, 0);
}
