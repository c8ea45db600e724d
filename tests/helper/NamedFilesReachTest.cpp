// Every model that names files is read for them, whatever its form or size:
// a GLB's outside buffer, the references of a description far larger than
// one read whole, and each of many files. A model whose named files pass the
// bound is refused whole by every path that carries its files, never cut.
// The real helper does the work.

#include "HelperFixtures.h"
#include "HelperProcess.h"
#include "LibraryTestFixture.h"
#include "SceneFormatFixtures.h"

#include "modelpreview/GltfReferenceScan.h"
#include "modelpreview/ModelNamedFiles.h"
#include "modelpreview/SceneCache.h"
#include "platform/Sqlite.h"
#include "support/ProcessorTime.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtEndian>

#include <sys/resource.h>

#include <bit>

#include <gtest/gtest.h>

using namespace brimwell::test;

namespace {

// Several scenarios in one test share a library root, so each begins here. Without the wipe,
// models and records left by the scenario before would still stand in the way of the next one's
// checks.
void startReachLibrary(const TestLibrary& library)
{
    QDir(library.root()).removeRecursively();
    QDir().mkpath(library.root());
}

HelperRun reachPreview(const QString& path)
{
    // Every call shares one cache folder outside the library, and the up axis is given outright,
    // so that runs differ only in the model they open.
    return runHelper({"preview", "scene", "--path", path, "--cache-root", testTempFolder() + "/reach-cache", "--up-axis", "Z"});
}

// A GLB of a box whose mesh lies in its second buffer, the file
// `bufferUri`; its first is its own binary part, of four bytes.
QByteArray glbNamingBuffer(const QString& bufferUri)
{
    // The box's JSON has one buffer, named by the given URI. Putting a four-byte buffer without a
    // URI in front makes that one number 1, so the views that said buffer 0 must be turned to 1 as
    // well. Both replacements match the fixture's exact text without spaces; if it were spelt
    // otherwise they would change nothing and raise no error.
    QByteArray json = gltfBox(10, 20, 30, bufferUri).json;
    json.replace(R"("buffers":[{)", R"("buffers":[{"byteLength":4},{)").replace(R"("buffer":0,)", R"("buffer":1,)");
    // A GLB's chunks end on four-byte bounds, and the JSON one is filled up with spaces. This must
    // come before the lengths below are taken, since they count the padding.
    while (json.size() % 4 != 0) {
        json += ' ';
    }
    // GLB numbers are little-endian whatever the machine, so the bytes are swapped where needed
    // before they are copied out.
    const auto word = [](quint32 value) {
        const quint32 little = qToLittleEndian(value);
        return QByteArray(reinterpret_cast<const char*>(&little), 4);
    };
    // The total is the 12-byte header, an 8-byte head and the text for the JSON chunk, and an
    // 8-byte head with 4 bytes for the binary one: 400 bytes of JSON make 432. Of the five zeros
    // at the end, the first completes the chunk type "BIN" to four bytes and the other four are
    // the chunk's data.
    return "glTF" + word(2) + word(quint32(12 + 8 + json.size() + 8 + 4)) + word(quint32(json.size())) + "JSON" + json
        + word(4) + "BIN" + QByteArray(5, '\0');
}

// A glTF of `count` triangles, each in a buffer file of its own,
// "b<index>.bin"; `images` more references name pictures "i<index>.png".
struct ManyFiles {
    QByteArray json;
    QByteArray triangle; // the bytes of each buffer
};
// One index runs through the whole chain: primitive i reads accessor i, which reads view i, which
// reads buffer i. Losing any one file therefore costs exactly one triangle. The pictures are only
// listed; no material uses them, so just a reader of the image list finds them.
ManyFiles gltfNamingMany(int count, int images = 0)
{
    QByteArray primitives, buffers, views, accessors, pictures;
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        // The comma goes before each entry but the first, which leaves none trailing, as JSON
        // demands.
        const QByteArray comma = i > 0 ? "," : "";
        primitives += comma + R"({"attributes":{"POSITION":)" + n + "}}";
        buffers += comma + R"({"byteLength":36,"uri":"b)" + n + R"(.bin"})";
        views += comma + R"({"buffer":)" + n + R"(,"byteLength":36})";
        // Three corners of three 4-byte floats make the 36 bytes given for the buffer and its
        // view. The bounds must agree with the corners written below, which span 0 to 1 in x and y
        // and stay at 0 in z.
        accessors += comma + R"({"bufferView":)" + n + R"(,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]})";
    }
    for (int i = 0; i < images; ++i) {
        pictures += QByteArray(i > 0 ? "," : "") + R"({"uri":"i)" + QByteArray::number(i) + R"(.png"})";
    }
    QByteArray triangle;
    for (const float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) {
        // The float is taken as its bit pattern first, so that the byte order is changed on an
        // integer and no altered float value is ever handled.
        const quint32 little = qToLittleEndian(std::bit_cast<quint32>(v));
        triangle.append(reinterpret_cast<const char*>(&little), 4);
    }
    // All primitives sit in one mesh placed by one node, so a scene built from this has exactly
    // `count` triangles, a number the tests can compare.
    return {R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],"meshes":[{"primitives":[)"
                + primitives + R"(]}],"buffers":[)" + buffers + R"(],"bufferViews":[)" + views + R"(],"accessors":[)" + accessors
                + "]" + (images > 0 ? R"(,"images":[)" + pictures + "]" : QByteArray()) + "}",
            triangle};
}

// Writes a file of `head`, `padding` bytes of 'A' and `tail`, a megabyte at a
// time, so the test itself never holds the whole of it.
void writePaddedFile(const QString& path, const QByteArray& head, qint64 padding, const QByteArray& tail)
{
    // The folder has to exist before the file is opened for writing, as opening a file does not
    // create its folder.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A fatal assertion returns from this function only, which is why it gives back nothing; the
    // calling test goes on and fails at its own checks.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(head);
    const QByteArray block(1 << 20, 'A');
    // The last block is cut to what is left: 2.5 MB of padding goes out as two whole blocks and a
    // half one. `left` then drops to zero or below, which ends the loop, and a padding of zero
    // writes no block at all.
    for (qint64 left = padding; left > 0; left -= block.size()) {
        file.write(block.constData(), std::min<qint64>(left, block.size()));
    }
    file.write(tail);
}

// That is 73,400,320 bytes of padding alone. It must stay above the helper's bound for whole
// reads, or the tests built on it would no longer reach the blockwise reader.
constexpr qint64 kPastWholeRead = 70LL << 20; // past the size of a description read whole

// A glTF of one box whose mesh is inline, with `padding` bytes of text
// before it names the image `imageUri`.
void writeLargeGltf(const QString& path, qint64 padding, const QString& imageUri)
{
    // The fixture is called twice: the inner call is only for the box's bytes, so its URI "x" is
    // not used, and the outer one carries those bytes as a data URI. The model then needs no
    // buffer file, and the image is the one outside file it names.
    const QByteArray box = gltfBox(10, 20, 30, "data:application/octet-stream;base64," + gltfBox(10, 20, 30, "x").buffer.toBase64()).json;
    ASSERT_TRUE(box.endsWith("}"));
    // The new head opens the object itself, so `mid(1)` drops the box's own opening brace and its
    // members follow the image list. With the padding in "extras" ahead of "images", a reader has
    // to get past all of it before it meets the name.
    writePaddedFile(path, R"({"extras":{"scan notes":")", padding,
                    R"("},"images":[{"uri":")" + imageUri.toUtf8() + R"("}],)" + box.mid(1));
}

// This is the highest mark since the process began and it does not fall when memory is freed. Only
// the growth between two calls says something about the work done between them. Linux counts it in
// kilobytes.
long peakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

// Three scenarios, each in an emptied library. In each the GLB's JSON part is the only place that
// ties it to m.bin, so a helper that looked only at the GLB's own binary part would miss the file.
TEST(NamedFilesReach, AGlbsOutsideBufferMovesAndImportsWithItAndStaysForIt)
{
    const TestLibrary library;
    const QByteArray buffer = gltfBox(10, 20, 30, "m.bin").buffer;

    // Moved, it takes its buffer along and still opens.
    startReachLibrary(library);
    writeFile(library.path("Glb/m.glb"), glbNamingBuffer("m.bin"));
    writeFile(library.path("Glb/m.bin"), buffer);
    // The move takes a model by its id, so a scan has to list the model before `requireModel` can
    // give one.
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    const HelperRun moved = library.run("folder-move-models", {"--folder", "Shelf", "--id", library.requireModel("Glb/m.glb").id});
    ASSERT_EQ(moved.exitCode, 0) << moved.standardOutput.toStdString();
    // The count is of models: two files change folder, yet the answer is 1.
    EXPECT_EQ(moved.answer["movedCount"].toInt(), 1) << moved.standardOutput.toStdString();
    EXPECT_TRUE(QFileInfo(library.path("Shelf/m.bin")).isFile());
    EXPECT_FALSE(QFileInfo::exists(library.path("Glb/m.bin")));
    const HelperRun opened = reachPreview(library.path("Shelf/m.glb"));
    EXPECT_EQ(opened.exitCode, 0) << opened.standardOutput.toStdString();
    // Six faces of two triangles each. The GLB's own part holds four bytes, so the twelve can only
    // come from the buffer that moved along.
    EXPECT_EQ(opened.answer.value("triangleCount").toInteger(), 12);

    // Another model naming the same buffer leaves it for the GLB.
    startReachLibrary(library);
    writeFile(library.path("Glb/m.glb"), glbNamingBuffer("m.bin"));
    writeFile(library.path("Glb/m.bin"), buffer);
    // The moved model is now the glTF, while the GLB that stays behind names the same buffer. The
    // file must end up in both folders, since either model needs it to open.
    writeFile(library.path("Glb/x.gltf"), gltfBox(10, 20, 30, "m.bin").json);
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    const HelperRun other = library.run("folder-move-models", {"--folder", "Shelf", "--id", library.requireModel("Glb/x.gltf").id});
    ASSERT_EQ(other.exitCode, 0) << other.standardOutput.toStdString();
    EXPECT_TRUE(QFileInfo(library.path("Shelf/m.bin")).isFile());
    EXPECT_TRUE(QFileInfo(library.path("Glb/m.bin")).isFile()) << "taken from the GLB that names it";
    const HelperRun stays = reachPreview(library.path("Glb/m.glb"));
    EXPECT_EQ(stays.exitCode, 0) << stays.standardOutput.toStdString();

    // Imported from outside, it brings its buffer.
    startReachLibrary(library);
    const QString outside = testTempFolder() + "/GlbOutside";
    writeFile(outside + "/m.glb", glbNamingBuffer("m.bin"));
    writeFile(outside + "/m.bin", buffer);
    // Only the GLB is handed over; its buffer is not in the list and has to be found through the
    // model.
    const HelperRun imported = library.importFiles({outside + "/m.glb"}, "In");
    ASSERT_EQ(imported.exitCode, 0) << imported.standardOutput.toStdString();
    EXPECT_TRUE(QFileInfo(library.path("In/m.bin")).isFile()) << imported.standardOutput.toStdString();
    const HelperRun arrived = reachPreview(library.path("In/m.glb"));
    EXPECT_EQ(arrived.exitCode, 0) << arrived.standardOutput.toStdString();
}

// AddressSanitizer's allocator holds freed blocks back for a while, so the
// resident peak says nothing there of what a reader keeps.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFreedMemoryIsKept = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC defines the macro tested first, while Clang answers through `__has_feature`. The check is
// nested because a compiler without `__has_feature` could not parse the call if it stood in the
// same condition.
constexpr bool kFreedMemoryIsKept = true;
#else
constexpr bool kFreedMemoryIsKept = false;
#endif
#else
constexpr bool kFreedMemoryIsKept = false;
#endif

// Both formats put their bulk ahead of the names, so neither a whole read nor a look at the first
// part of the file would do. The direct calls check the result and the memory; the library part
// then checks that moving relies on the same references.
TEST(NamedFilesReach, ADescriptionLargerThanOneReadWholeStillNamesItsFiles)
{
    const QString folder = testTempFolder() + "/Large";
    writeFile(folder + "/big.tga", "picture");
    writeLargeGltf(folder + "/scan.gltf", kPastWholeRead, "big.tga");
    // A COLLADA document whose large part comes before its images.
    const QByteArray dae = colladaBox(1, 2, 3);
    // The document is split at the closing asset tag, which is eight characters long. The padding
    // goes inside the asset element as a comment, the tag follows, then the image list, then the
    // rest from `assetEnd + 8`, so the XML stays well formed.
    const qsizetype assetEnd = dae.indexOf("</asset>");
    writePaddedFile(folder + "/scan.dae", dae.left(assetEnd) + "<contributor><comments>", kPastWholeRead,
                    "</comments></contributor>" + dae.mid(assetEnd, 8)
                        + R"(<library_images><image id="skin"><init_from>big.tga</init_from></image></library_images>)"
                        + dae.mid(assetEnd + 8));
    // The references are read, not the document: in far less memory than it takes.
    for (const char* type : {"GLTF", "DAE"}) {
        // Taken anew for each format, because the peak carries over from the first to the second.
        const long before = peakResidentKilobytes();
        EXPECT_EQ(brimwell::helper::namedFilesOnDisk(folder + "/scan." + QString(type).toLower(), type, folder), QStringList{"big.tga"})
            << type;
        if (!kFreedMemoryIsKept) {
            // 32 MB is less than half of the 70 MB of padding, so a reader that held the document
            // whole would go past it.
            EXPECT_LT(peakResidentKilobytes() - before, 32 * 1024) << type;
        }
    }

    // Moved, its picture goes with it; another model naming the picture leaves it there.
    const TestLibrary library;
    startReachLibrary(library);
    writeFile(library.path("Scans/big.tga"), "picture");
    writeLargeGltf(library.path("Scans/scan.gltf"), kPastWholeRead, "big.tga");
    // The small model names the same picture as the large one and a buffer of its own beside it.
    writeFile(library.path("Scans/small.gltf"), gltfBox(1, 2, 3, "small.bin", "big.tga").json);
    writeFile(library.path("Scans/small.bin"), gltfBox(1, 2, 3, "small.bin").buffer);
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    // The order matters. The small model goes first, while the large one still names the picture
    // and must hold it there; once the large one goes too, no model in Scans names it and it must
    // leave.
    const HelperRun small =
        library.run("folder-move-models", {"--folder", "Shelf", "--id", library.requireModel("Scans/small.gltf").id});
    ASSERT_EQ(small.exitCode, 0) << small.standardOutput.toStdString();
    EXPECT_TRUE(QFileInfo(library.path("Scans/big.tga")).isFile()) << "taken from the large model that names it";
    const HelperRun large =
        library.run("folder-move-models", {"--folder", "Shelf", "--id", library.requireModel("Scans/scan.gltf").id});
    ASSERT_EQ(large.exitCode, 0) << large.standardOutput.toStdString();
    EXPECT_EQ(large.answer["movedCount"].toInt(), 1) << large.standardOutput.toStdString();
    EXPECT_FALSE(QFileInfo::exists(library.path("Scans/big.tga"))) << "left behind by the model that names it";
    EXPECT_TRUE(QFileInfo(library.path("Shelf/big.tga")).isFile());
}

// Every one of the 1,100 buffers exists and is needed for a triangle, so a limit anywhere below
// that number shows as files left behind or as triangles missing.
TEST(NamedFilesReach, AModelNamingManyFilesMovesAndImportsWithEveryOneOfThem)
{
    const TestLibrary library;
    startReachLibrary(library);
    const ManyFiles many = gltfNamingMany(1100);
    writeFile(library.path("Many/t.gltf"), many.json);
    for (int i = 0; i < 1100; ++i) {
        writeFile(library.path(QString("Many/b%1.bin").arg(i)), many.triangle);
    }
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    const HelperRun moved = library.run("folder-move-models", {"--folder", "Shelf", "--id", library.requireModel("Many/t.gltf").id});
    ASSERT_EQ(moved.exitCode, 0) << moved.standardOutput.toStdString();
    // The list covers the model's own file too, so an empty one means that the whole set has left.
    EXPECT_EQ(QDir(library.path("Many")).entryList(QDir::Files), QStringList()) << "left behind";
    const HelperRun opened = reachPreview(library.path("Shelf/t.gltf"));
    EXPECT_EQ(opened.exitCode, 0) << opened.standardOutput.toStdString();
    EXPECT_EQ(opened.answer.value("triangleCount").toInteger(), 1100);

    // The preview's cache knows each of them: one changed is a new scene.
    const QString model = library.path("Shelf/t.gltf");
    const QString cacheRoot = testTempFolder() + "/many-cache";
    const QString before = brimwell::helper::SceneCache(cacheRoot, model, library.root(), {}).scenePath();
    // File 1050 lies near the end of the list, so a key made from only the first thousand names
    // would not notice it. Doubling the content takes it from 36 to 72 bytes, so the size changes
    // and the check does not hang on the clock's resolution.
    writeFile(library.path("Shelf/b1050.bin"), many.triangle + many.triangle);
    EXPECT_NE(brimwell::helper::SceneCache(cacheRoot, model, library.root(), {}).scenePath(), before);

    // A file import carries every picture it names.
    startReachLibrary(library);
    const QString outside = testTempFolder() + "/ManyImages";
    // One triangle with 1,100 pictures: here the length is in the image list rather than the
    // buffer list.
    const ManyFiles pictures = gltfNamingMany(1, 1100);
    writeFile(outside + "/p.gltf", pictures.json);
    writeFile(outside + "/b0.bin", pictures.triangle);
    for (int i = 0; i < 1100; ++i) {
        writeFile(outside + QString("/i%1.png").arg(i), "picture");
    }
    const HelperRun imported = library.importFiles({outside + "/p.gltf"}, "In");
    ASSERT_EQ(imported.exitCode, 0) << imported.standardOutput.toStdString();
    EXPECT_EQ(strings(imported.answer["failedImports"]), QStringList());
    EXPECT_EQ(QDir(library.path("In")).entryList({"i*.png"}, QDir::Files).size(), 1100);

}

// All six routes run against the same model, and each must leave nothing half done: a refused move
// or save keeps the files in place, and a refused import leaves no t.gltf in the library.
TEST(NamedFilesReach, AModelNamingMoreFilesThanAreReadIsRefusedWholeByEveryPath)
{
    using brimwell::helper::kMaxNamedFiles;
    const ManyFiles over = gltfNamingMany(kMaxNamedFiles + 1);
    // Indexes start at 0, so this is the first file past the bound: with a bound of 4 there would
    // be b0 to b4, and `last` would be b4. Only the first two and this one are written to disk;
    // the refusal has to come from the number of names, not of files found.
    const QString last = QString("b%1.bin").arg(kMaxNamedFiles);
    const QStringList present = {"b0.bin", "b1.bin", last};
    // The text stops before the closing bracket because it is looked for inside a longer message.
    const QString reason = "cannot come with it (the model names more than " + QString::number(kMaxNamedFiles) + " files";
    enum class Route { fileImport, folderImport, zipImport, keptZipImport, move, save };
    const struct {
        const char* what;
        Route route;
    } routes[] = {{"file import", Route::fileImport},
                  {"folder import", Route::folderImport},
                  {"zip import", Route::zipImport},
                  {"zip import, kept packed", Route::keptZipImport},
                  {"move", Route::move},
                  {"save", Route::save}};
    const TestLibrary library;
    for (const auto& route : routes) {
        SCOPED_TRACE(route.what);
        startReachLibrary(library);
        const QString source = testTempFolder() + "/Over";
        // The source folder lies apart from the library root, so `startReachLibrary` does not
        // clear it between routes.
        QDir(source).removeRecursively();
        QString failure;
        if (route.route == Route::move || route.route == Route::save) {
            writeFile(library.path("Over/t.gltf"), over.json);
            for (const QString& name : present) {
                writeFile(library.path("Over/" + name), over.triangle);
            }
            ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
            const QString id = library.requireModel("Over/t.gltf").id;
            if (route.route == Route::move) {
                const HelperRun moved = library.run("folder-move-models", {"--folder", "Shelf", "--id", id});
                // The two commands report differently: a move succeeds as a command and lists the
                // model under `failedMoves`, while a save of one model fails outright and gives
                // its reason in `error`.
                ASSERT_EQ(moved.exitCode, 0) << moved.standardOutput.toStdString();
                EXPECT_EQ(moved.answer["movedCount"].toInt(), 0) << moved.standardOutput.toStdString();
                failure = strings(moved.answer["failedMoves"]).join("\n");
            } else {
                const HelperRun saved = library.run("metadata", {"--id", id, "--title", "Over", "--folder", "Shelf"});
                EXPECT_NE(saved.exitCode, 0) << saved.standardOutput.toStdString();
                failure = saved.answer["error"].toString();
            }
            EXPECT_TRUE(library.model("Over/t.gltf").has_value());
            for (const QString& name : present) {
                EXPECT_TRUE(QFileInfo(library.path("Over/" + name)).isFile()) << name.toStdString();
            }
        } else {
            writeFile(source + "/t.gltf", over.json);
            // The same files are kept as archive members and on disk. The file and folder routes
            // read the disk, the two zip routes the archive.
            QList<std::pair<QString, QByteArray>> members{{"t.gltf", over.json}};
            for (const QString& name : present) {
                writeFile(source + "/" + name, over.triangle);
                members.append({name, over.triangle});
            }
            HelperRun run;
            if (route.route == Route::fileImport) {
                run = library.importFiles({source + "/t.gltf"}, "Dest");
            } else if (route.route == Route::folderImport) {
                run = library.importFiles({source}, "Dest");
            } else {
                const QString archive = testTempFolder() + "/over.zip";
                writeFile(archive, zipArchive(members));
                // Both archive options are given for one archive, as its path, an equals sign and
                // the value.
                const QString mode = route.route == Route::zipImport ? "ExtractModelsPreservingFolders" : "KeepArchiveAndIndexModels";
                run = library.run("import", {"--destination-folder", "Dest", "--path", archive, "--archive-mode",
                                             archive + "=" + mode, "--archive-folder-handling", archive + "=CurrentFolder"});
            }
            ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
            // A kept archive is itself imported; its model is not listed.
            EXPECT_EQ(run.answer["importedCount"].toInt(), route.route == Route::keptZipImport ? 1 : 0)
                << run.standardOutput.toStdString();
            EXPECT_FALSE(library.model("Dest/over.zip::t.gltf").has_value());
            failure = strings(run.answer["failedImports"]).join("\n");
            // The whole tree is searched, not just Dest, so a copy in any folder is caught. The
            // pattern wants the full file name: "Dest/t.gltf" matches and "Dest/part.gltf" does
            // not.
            EXPECT_TRUE(treeBelow(library.root()).filter(QRegularExpression("(^|/)t\\.gltf$")).isEmpty())
                << treeBelow(library.root()).join(" | ").toStdString();
        }
        // The message has to say which model was refused, that a file it names is the cause, and
        // the bound itself.
        EXPECT_TRUE(failure.contains("t.gltf") && failure.contains("the file it names, ") && failure.contains(reason))
            << failure.toStdString();
        EXPECT_FALSE(QFileInfo::exists(library.path("Shelf/t.gltf")));
    }

    // Its files stay for it when another model that names one of them moves,
    // even one past those that are read.
    startReachLibrary(library);
    writeFile(library.path("Over/t.gltf"), over.json);
    writeFile(library.path("Over/" + last), over.triangle);
    // A one-buffer model whose only name, b0.bin, is changed to `last`. Both models then share
    // just the file whose index in t.gltf lies past the bound, which is the hardest one to know
    // about.
    writeFile(library.path("Over/y.gltf"), gltfNamingMany(1).json.replace("b0.bin", last.toUtf8()));
    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    const HelperRun other = library.run("folder-move-models", {"--folder", "Shelf", "--id", library.requireModel("Over/y.gltf").id});
    ASSERT_EQ(other.exitCode, 0) << other.standardOutput.toStdString();
    EXPECT_EQ(other.answer["movedCount"].toInt(), 1) << other.standardOutput.toStdString();
    EXPECT_TRUE(QFileInfo(library.path("Over/" + last)).isFile()) << "taken from the model that names it";
    EXPECT_TRUE(QFileInfo(library.path("Shelf/" + last)).isFile());

    // Its preview is never answered from a cache whose key cannot cover its files.
    const QString cacheRoot = testTempFolder() + "/over-cache";
    const brimwell::helper::SceneCache cache(cacheRoot, library.path("Over/t.gltf"), library.root(), {});
    // A scene file and its answer are both put in place first. An empty lookup then comes from
    // refusing the entry, not from a cache that was never filled.
    writeFile(cache.scenePath(), "scene");
    cache.store(QJsonObject{{"triangleCount", 1}});
    EXPECT_FALSE(cache.lookup().has_value());
}

// The material library says just "tex.png", which beside the model would be Dest/tex.png, but the
// file lies in mats. Import and move are both checked, as each has to follow the name from the
// library's folder.
TEST(NamedFilesReach, ATextureBesideAMaterialLibraryInAFolderOfItsOwnComesWithTheModel)
{
    // Viewers look for it beside the library; it is named there as well as
    // beside the model, by every reader of the model.
    const QByteArray obj = "mtllib mats/m.mtl\nusemtl paint\nv 0 0 0\nv 10 0 0\nv 0 10 0\nf 1 2 3\n";
    const QByteArray mtl = "newmtl paint\nKd 0.8 0.1 0.1\nmap_Kd tex.png\n";
    const TestLibrary library;
    startReachLibrary(library);
    const QString archive = testTempFolder() + "/mats.zip";
    writeFile(archive, zipArchive({{"kit/m.obj", obj}, {"kit/mats/m.mtl", mtl}, {"kit/mats/tex.png", "picture"}}));
    const HelperRun run = library.run("import", {"--destination-folder", "Dest", "--path", archive, "--archive-mode",
                                                 archive + "=ExtractModelsFlat", "--archive-folder-handling",
                                                 archive + "=CurrentFolder"});
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    // Flat extraction drops the outer "kit" folder, but the path from model to library must
    // survive, or the line "mtllib mats/m.mtl" would lead nowhere.
    EXPECT_TRUE(QFileInfo(library.path("Dest/mats/tex.png")).isFile()) << treeBelow(library.root()).join(" | ").toStdString();

    ASSERT_EQ(library.run("scan", {"--no-thumbnails"}).exitCode, 0);
    const HelperRun moved = library.run("folder-move-models", {"--folder", "Shelf", "--id", library.requireModel("Dest/m.obj").id});
    ASSERT_EQ(moved.exitCode, 0) << moved.standardOutput.toStdString();
    EXPECT_TRUE(QFileInfo(library.path("Shelf/mats/tex.png")).isFile()) << treeBelow(library.root()).join(" | ").toStdString();
    EXPECT_FALSE(QFileInfo::exists(library.path("Dest/mats/tex.png")));
}

TEST(NamedFilesReach, TheBlockwiseReadOfADescriptionFindsWhatTheWholeReadFinds)
{
    struct Case {
        const char* what;
        QByteArray json;
        QStringList found; // "buffers:uri" and so on, in the order written
        // Cases that end well leave this out. The last two set it to false: the scan must report
        // that it failed, whatever names it passed on before.
        bool read = true;
    };
    const Case cases[] = {
        {"both lists", R"({"images":[{"uri":"i.png"}],"buffers":[{"byteLength":4,"uri":"b.bin"},{"byteLength":4}]})",
         {"images:i.png", "buffers:b.bin"}},
        {"escapes in keys and names", R"({"b\u0075ffers":[{"\u0075ri":"sub\/b\u00e9.bin"}]})", {QString::fromUtf8("buffers:sub/b\xC3\xA9.bin")}},
        {"the older form, keyed by name", R"({"shaders":{"vs":{"uri":"v.glsl"}},"buffers":{"main":{"uri":"m.bin"}}})",
         {"shaders:v.glsl", "buffers:m.bin"}},
        {"a uri elsewhere names nothing",
         R"({"uri":"root.bin","asset":{"uri":"a.bin"},"buffers":[{"extras":{"uri":"x.bin"},"uri":["y.bin"]}],"nodes":[{"images":[{"uri":"n.png"}]}]})",
         {}},
        {"quotes and brackets inside strings", R"({"extras":"}]{[\"","images":[{"name":"\"{","uri":"q.png"}]})", {"images:q.png"}},
        {"a text cut short", R"({"buffers":[{"uri":"b.bin"})", {"buffers:b.bin"}, false},
        {"not an object", R"([{"buffers":[{"uri":"b.bin"}]}])", {}, false},
    };
    for (const Case& c : cases) {
        // QBuffer needs an array it may write to, and works on that array itself, so the copy is
        // declared first and outlives the device.
        QByteArray json = c.json;
        QBuffer device(&json);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        QStringList found;
        const bool read = brimwell::helper::scanGltfReferences(
            device, json.size(), [&found](brimwell::helper::GltfNamingCollection collection, const QString& uri) {
                // The enum's value picks the word, so this order has to match that of
                // `GltfNamingCollection`; otherwise a right result would be printed under the
                // wrong name.
                const char* names[] = {"buffers", "images", "shaders"};
                found.append(QString("%1:%2").arg(names[int(collection)], uri));
                return true;
            });
        EXPECT_EQ(read, c.read) << c.what;
        // Compared even when the scan fails: a text cut short still yields b.bin, which came
        // before the cut, while a top-level array yields nothing.
        EXPECT_EQ(found, c.found) << c.what;
    }
}

namespace {

// The library paths the record says the model names, sorted.
QStringList recordedNamedPaths(const QString& root, const QString& modelPath)
{
    brimwell::SqliteDatabase db = brimwell::SqliteDatabase::openReadOnly(root + "/.brimwell/brimwell.db");
    // The rows are not made distinct, so a file recorded twice under one path would appear twice
    // and fail the comparison. Sorting in the query makes the result independent of the order in
    // which names were stored.
    brimwell::SqliteStatement named = db.prepare("SELECT n.NamedPath FROM ModelNamedFiles n JOIN Models m ON m.Id = n.ModelId "
                                                 "WHERE m.RelativePath = ?1 ORDER BY n.NamedPath;");
    named.bind(1, modelPath);
    QStringList paths;
    while (named.step()) {
        paths.append(named.columnText(0));
    }
    return paths;
}

// A library holding K/o.obj, which names K/big.mtl (a megabyte of
// materials, and a texture beside it) by each of `spellings`.
void writeSpeltLibrary(const QString& root, const QStringList& spellings)
{
    QDir(root).removeRecursively();
    QByteArray mtl = "newmtl paint\nKd 0.9 0.1 0.1\nmap_Kd tex.png\n";
    // The filler brings the library to a megabyte, so that reading it once for each of 2,000
    // spellings would mean about 2 GB and show plainly in processor time. Only the first material
    // names a texture.
    for (int i = 0; mtl.size() < (1 << 20); ++i) {
        mtl += "newmtl m" + QByteArray::number(i) + "\nKd 0.5 0.5 0.5\n";
    }
    writeFile(root + "/K/big.mtl", mtl);
    writeFile(root + "/K/tex.png", "picture");
    // The spellings step through d0 to d9 and back out, so these folders must exist for such a
    // path to lead to the file on disk.
    for (int d = 0; d < 10; ++d) {
        QDir().mkpath(root + "/K/d" + QString::number(d));
    }
    QByteArray obj;
    for (const QString& spelling : spellings) {
        obj += "mtllib " + spelling.toUtf8() + "\n";
    }
    writeFile(root + "/K/o.obj", obj + "v 0 0 0\nv 10 0 0\nv 0 10 0\nusemtl paint\nf 1 2 3\n");
}

} // namespace

TEST(NamedFilesReach, AFileAModelNamesInThousandsOfSpellingsIsReadOnce)
{
    // "./big.mtl", "././big.mtl", ... and "d3/../d1/../d4/../big.mtl", ...:
    // one file, which costs its read once, whatever the spellings add.
    QStringList spellings;
    // Each turn adds two spellings. For 3 the first is "./././big.mtl"; for 413 the second goes
    // through d3, d1 and d4, the digits from the last to the first. The 1,000 turns give each
    // group of three digits once, 1000 itself giving d0 three times, so all 2,000 spellings
    // differ.
    for (int i = 1; i <= 1000; ++i) {
        spellings.append(QString("./").repeated(i) + "big.mtl");
        spellings.append(QString("d%1/../d%2/../d%3/../big.mtl").arg(i % 10).arg(i / 10 % 10).arg(i / 100 % 10));
    }
    const QString once = testTempFolder() + "/Once";
    const QString many = testTempFolder() + "/Many";
    writeSpeltLibrary(once, {"big.mtl"});
    writeSpeltLibrary(many, spellings);

    // The helpers' processor time, which waiting for a processor on a busy
    // machine does not count.
    const double start = finishedChildrenProcessorSeconds();
    ASSERT_EQ(runHelper({"library", "scan", "--library-root", once}).exitCode, 0);
    const double onceSeconds = finishedChildrenProcessorSeconds() - start;
    // If the children's time were not counted, both figures would be zero and the bound below
    // would hold without showing anything.
    ASSERT_GT(onceSeconds, 0.0) << "a helper's time is counted once it has ended";
    ASSERT_EQ(runHelper({"library", "scan", "--library-root", many}).exitCode, 0);
    const double manySeconds = finishedChildrenProcessorSeconds() - start - onceSeconds;
    // Each spelling read anew took a minute here; read once, about as long
    // as one spelling.
    EXPECT_LT(manySeconds, 3 * onceSeconds + 5.0)
        << "one spelling: " << onceSeconds << " s, 2,000: " << manySeconds << " s";

    const QStringList found = recordedNamedPaths(once, "K/o.obj");
    EXPECT_EQ(found, (QStringList{"K/big.mtl", "K/tex.png"}));
    // Speed alone is not enough: all the spellings must come down to the same two library paths,
    // with the texture still found through the material library.
    EXPECT_EQ(recordedNamedPaths(many, "K/o.obj"), found);
}
