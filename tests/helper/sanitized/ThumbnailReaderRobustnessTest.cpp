// The thumbnail readers and the rasteriser fed damaged and hostile input:
// they may give no mesh or no picture, never crash or read out of bounds.

#include "HelperFixtures.h"

#include "render/MeshRasterizer.h"
#include "thumbnail/GcodeThumbnail.h"
#include "thumbnail/ObjReader.h"
#include "thumbnail/ThreeMfReader.h"

#include "support/ProcessorTime.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <limits>
#include <random>

using namespace brimwell::helper;
using namespace brimwell::test;

namespace {

// Flips, drops and repeats bytes at random places.
QByteArray mutatedThumbnailInput(QByteArray bytes, std::mt19937& random)
{
    std::uniform_int_distribution<int> kind(0, 3);
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < edits && !bytes.isEmpty(); ++i) {
        const qsizetype at = static_cast<qsizetype>(random() % static_cast<quint32>(bytes.size()));
        switch (kind(random)) {
        case 0:
            bytes[at] = static_cast<char>(random());
            break;
        case 1:
            bytes.remove(at, 1 + static_cast<qsizetype>(random() % 16));
            break;
        case 2:
            bytes.insert(at, bytes.mid(at, 1 + static_cast<qsizetype>(random() % 16)));
            break;
        default:
            bytes.truncate(at);
            break;
        }
    }
    return bytes;
}

QByteArray binaryGcode()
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
    const auto checked = [&](const QByteArray& block) {
        return block + u32(static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(block.constData()), static_cast<uInt>(block.size()))));
    };
    const QByteArray picture = pngPicture(8, 8, qRgb(1, 2, 3));
    return QByteArray("GCDE") + u32(1) + u16(1)
        + checked(u16(5) + u16(0) + u32(static_cast<quint32>(picture.size())) + u16(0) + u16(8) + u16(8) + picture)
        + checked(u16(1) + u16(0) + u32(4) + u16(0) + "G28\n");
}

} // namespace

TEST(ThumbnailReaderRobustness, MutatedInputNeverBreaksTheReaders)
{
    std::mt19937 random(20261214);
    const QByteArray obj = objCube();
    const QByteArray gcode = "; thumbnail begin 8x8 100\n; " + pngPicture(8, 8, qRgb(9, 9, 9)).toBase64() + "\n; thumbnail end\nG28\n";
    const QByteArray bgcode = binaryGcode();
    QImage cover(16, 16, QImage::Format_ARGB32);
    cover.fill(Qt::red);
    const QByteArray package = threeMfCube(cover);
    const QString packagePath = testTempFolder() + "/mutated.3mf";

    ASSERT_FALSE(readBinaryGcodeThumbnail(bgcode).isEmpty());
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const Mesh objMesh = readObjMesh(mutatedThumbnailInput(obj, random));
        for (const std::uint32_t index : objMesh.indices) {
            ASSERT_LT(index, objMesh.vertexCount());
        }
        (void)rasterizeMesh(objMesh, 32);
        (void)readGcodeTextThumbnail(mutatedThumbnailInput(gcode, random));
        (void)readBinaryGcodeThumbnail(mutatedThumbnailInput(bgcode, random));
        writeFile(packagePath, mutatedThumbnailInput(package, random));
        (void)readThreeMfThumbnail(packagePath);
        (void)rasterizeMesh(readThreeMfMesh(packagePath), 32);
    }
}

TEST(ThumbnailReaderRobustness, ExtremeMeshesAreDrawnOrRefused)
{
    const float big = std::numeric_limits<float>::max();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::vector<float>> cases = {
        {0, 0, 0, big, 0, 0, 0, big, 0},                      // the largest finite size
        {0, 0, 0, -big, big, 0, big, -big, big},              // spans beyond float range
        {0, 0, 0, tiny, 0, 0, 0, tiny, 0},                    // denormal size
        {0, 0, 0, 1, 0, 0, 0, 1, 0, nan, 0, 0, inf, 1, 1},    // one good triangle, corners not finite
        {1, 1, 1, 1, 1, 1, 1, 1, 1},                          // a point
    };
    for (const std::vector<float>& positions : cases) {
        Mesh mesh;
        mesh.positions = positions;
        mesh.indices = {0, 1, 2};
        if (positions.size() > 9) {
            mesh.indices.insert(mesh.indices.end(), {0, 3, 4, 3, 4, 1, 0, 1, 99});
        }
        const QImage image = rasterizeMesh(mesh, 48);
        if (!image.isNull()) {
            EXPECT_EQ(image.size(), QSize(48, 48));
        }
    }
    (void)rasterizeMesh(readObjMesh("v nan 0 0\nv inf 1 0\nv 0 0 1e39\nf 1 2 3\nf 1 2 99999999999999999999\n"), 256);
}

namespace {

QByteArray modelRels()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
           "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/></Relationships>";
}

// A 3MF package of the given main model part and extra members, on disk.
QString package(const QString& name, const QByteArray& model, const QList<std::pair<QString, QByteArray>>& extra = {})
{
    QList<std::pair<QString, QByteArray>> members = {{"_rels/.rels", modelRels()}, {"3D/3dmodel.model", model}};
    members.append(extra);
    const QString path = testTempFolder() + "/" + name + ".3mf";
    writeFile(path, zipArchive(members));
    return path;
}

// A flat grid of 2 * cells * cells triangles as an object's mesh.
QByteArray gridMesh(int cells)
{
    QByteArray mesh = "<mesh><vertices>";
    for (int y = 0; y <= cells; ++y) {
        for (int x = 0; x <= cells; ++x) {
            mesh += "<vertex x=\"" + QByteArray::number(x) + "\" y=\"" + QByteArray::number(y) + "\" z=\"0\"/>";
        }
    }
    mesh += "</vertices><triangles>";
    for (int y = 0; y < cells; ++y) {
        for (int x = 0; x < cells; ++x) {
            const int a = y * (cells + 1) + x, b = a + 1, c = a + cells + 1, d = c + 1;
            mesh += "<triangle v1=\"" + QByteArray::number(a) + "\" v2=\"" + QByteArray::number(b) + "\" v3=\"" + QByteArray::number(d)
                + "\"/><triangle v1=\"" + QByteArray::number(a) + "\" v2=\"" + QByteArray::number(d) + "\" v3=\""
                + QByteArray::number(c) + "\"/>";
        }
    }
    return mesh + "</triangles></mesh>";
}

QByteArray modelXml(const QByteArray& resources, const QByteArray& build)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><model unit=\"millimeter\" "
           "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\"><resources>"
        + resources + "</resources><build>" + build + "</build></model>";
}

quint64 statusKilobytes(const char* key)
{
    QFile file("/proc/self/status");
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(qstrlen(key)).simplified().split(' ').value(0).toULongLong();
        }
    }
    return 0;
}

// Reads a package and gives the processor time it took and how far the
// resident size rose above where it was.
struct Measured {
    Mesh mesh;
    QString failure;
    qint64 milliseconds = 0;
    quint64 peakGrowthMegabytes = 0;
};

// How far the resident size rose above where it was while `work` ran, in megabytes.
template <typename Work>
quint64 peakGrowthMegabytes(Work&& work)
{
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5"); // the peak starts again from the current size
        clear.close();
    }
    const quint64 before = statusKilobytes("VmRSS:");
    work();
    const quint64 peak = statusKilobytes("VmHWM:");
    return peak > before ? (peak - before) / 1024 : 0;
}

Measured measuredRead(const QString& path)
{
    const qint64 start = processorMilliseconds(ProcessorClock::process);
    Measured measured;
    measured.peakGrowthMegabytes = peakGrowthMegabytes([&] { measured.mesh = readThreeMfMesh(path, &measured.failure); });
    measured.milliseconds = processorMilliseconds(ProcessorClock::process) - start;
    return measured;
}

} // namespace

TEST(ThumbnailReaderRobustness, HostilePackagesAreRefusedWithinATimeAndMemoryBudget)
{
    const QByteArray leaf = "<object id=\"9\" type=\"model\">" + gridMesh(4) + "</object>";
    // Objects whose components lead back to themselves, four ways each.
    QByteArray cycle = leaf;
    cycle += "<object id=\"1\" type=\"model\"><components>";
    for (int i = 0; i < 4; ++i) {
        cycle += "<component objectid=\"1\"/><component objectid=\"2\"/><component objectid=\"9\"/>";
    }
    cycle += "</components></object><object id=\"2\" type=\"model\"><components><component objectid=\"1\"/></components></object>";
    // No cycle, but seventeen levels of four copies each: 4^17 placements.
    QByteArray fanOut = leaf;
    for (int level = 1; level <= 17; ++level) {
        fanOut += "<object id=\"" + QByteArray::number(100 + level) + "\" type=\"model\"><components>";
        const QByteArray below = level == 1 ? QByteArray("9") : QByteArray::number(100 + level - 1);
        for (int i = 0; i < 4; ++i) {
            fanOut += "<component objectid=\"" + below + "\"/>";
        }
        fanOut += "</components></object>";
    }
    // A main part that unpacks to hundreds of megabytes (a comment: no geometry to speak of).
    const QByteArray inflating = modelXml(leaf, "<item objectid=\"9\"/>").replace("<resources>", "<resources><!--" + QByteArray(280 << 20, 'x') + "-->");
    // 60,000 objects, each holding the one before: a walk that recurses per
    // level runs out of stack.
    QByteArray chain = leaf;
    for (int level = 1; level <= 60000; ++level) {
        const QByteArray below = level == 1 ? QByteArray("9") : QByteArray::number(1000 + level - 1);
        chain += "<object id=\"" + QByteArray::number(1000 + level) + "\"><components><component objectid=\"" + below
            + "\"/></components></object>";
    }
    // A cycle that passes through a second model part.
    const QByteArray crossing = "<object id=\"1\"><components><component p:path=\"/3D/other.model\" objectid=\"2\" "
                                "xmlns:p=\"http://schemas.microsoft.com/3dmanufacturing/production/2015/06\"/></components></object>";
    const QByteArray crossingBack = modelXml("<object id=\"2\"><components><component p:path=\"/3D/3dmodel.model\" objectid=\"1\" "
                                             "xmlns:p=\"http://schemas.microsoft.com/3dmanufacturing/production/2015/06\"/>"
                                             "</components></object>" + leaf,
                                             "");
    // Bare vertices, one more than a whole package may hold, split over objects.
    QByteArray flood;
    for (int object = 0; object < 4; ++object) {
        flood += "<object id=\"" + QByteArray::number(object + 1) + "\"><mesh><vertices>"
            + QByteArray("<vertex/>").repeated(object == 0 ? 5'000'001 : 5'000'000) + "</vertices><triangles/></mesh></object>";
    }

    struct Case {
        const char* name;
        QString path;
        const char* failure;
        quint64 peakMegabytes = 256;
    };
    const QList<Case> cases = {
        {"cycle", package("cycle", modelXml(cycle, "<item objectid=\"1\"/>")), "contains itself"},
        {"cycle across parts", package("crossing", modelXml(crossing, "<item objectid=\"1\"/>"), {{"3D/other.model", crossingBack}}),
         "contains itself"},
        {"fan-out", package("fanout", modelXml(fanOut, "<item objectid=\"117\"/>")), "places more than"},
        {"inflating", package("inflating", inflating), "unpacks to more than"},
        {"deep chain", package("chain", modelXml(chain, "<item objectid=\"61000\"/>")), "nest more than 64 components deep"},
        // The vertices it may hold are stored before the one too many is refused.
        {"vertex flood", package("flood", modelXml(flood, "<item objectid=\"1\"/>")), "more than 20000000 vertices", 640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Measured read = measuredRead(c.path);
        EXPECT_TRUE(read.mesh.empty());
        EXPECT_TRUE(read.failure.contains(c.failure)) << read.failure.toStdString();
        // Generous for a sanitised build on a busy machine; unbounded, these take minutes to hours.
        EXPECT_LT(read.milliseconds, 30000);
        EXPECT_LT(read.peakGrowthMegabytes, c.peakMegabytes);
    }
}

TEST(ThumbnailReaderRobustness, ObjFilesPastWhatADrawingHoldsGiveNoMesh)
{
    const QByteArray cloud = QByteArray("v\n").repeated(20'000'001);
    EXPECT_TRUE(readObjMesh(cloud).empty());
    const QByteArray justBelow = QByteArray("v 0 0 0\n").repeated(3) + QByteArray("p 1 2 3\n");
    EXPECT_EQ(readObjMesh(justBelow).points.size(), 3u);
}

TEST(ThumbnailReaderRobustness, ManyBuildItemsAndUnreferencedMembersCostOnlyWhatIsDrawn)
{
    // 4,000 placements of one 1,000-triangle object: 4,000,000 triangles.
    QByteArray items;
    for (int i = 0; i < 4000; ++i) {
        items += "<item objectid=\"1\" transform=\"1 0 0 0 1 0 0 0 1 " + QByteArray::number(i % 64 * 30) + " "
            + QByteArray::number(i / 64 * 30) + " 0\"/>";
    }
    // Three large members nothing refers to.
    const QByteArray filler(96 << 20, ' ');
    const QString path = package("items", modelXml("<object id=\"1\" type=\"model\">" + gridMesh(22) + "</object>", items),
                                 {{"3D/unused-1.model", filler}, {"3D/unused-2.model", filler}, {"Metadata/unused.config", filler}});
    const Measured read = measuredRead(path);
    EXPECT_TRUE(read.failure.isEmpty()) << read.failure.toStdString();
    EXPECT_EQ(read.mesh.triangleCount(), 4000u * 968u);
    EXPECT_LT(read.milliseconds, 30000); // growing the mesh by exact reservations takes minutes here
    EXPECT_LT(read.peakGrowthMegabytes, 512u);
}

TEST(ThumbnailReaderRobustness, ManyLargePicturesCostAtMostOnePictureWhileThePackagePictureIsFound)
{
    // Pictures of 32 MiB of zeros each (a few kilobytes packed), and the
    // package's own small picture after them.
    const QByteArray zeros(32 << 20, '\0');
    const QByteArray picture = pngPicture(16, 16, qRgb(200, 40, 40));
    QList<std::pair<QString, QByteArray>> members;
    for (int k = 0; k < 10; ++k) {
        members.append({QStringLiteral("Metadata/pic_%1.png").arg(k), zeros});
    }
    members.append({QStringLiteral("Metadata/thumbnail.png"), picture});
    const QString pictures = testTempFolder() + "/pictures.3mf";
    writeFile(pictures, zipArchive(members));
    // A package whose relationships name a picture larger than a picture may
    // be, and whose plate picture is the one found.
    members.removeLast();
    members.append({QStringLiteral("_rels/.rels"),
                     "<Relationships><Relationship Target=\"/Metadata/large.png\" Id=\"t\" "
                     "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail\"/></Relationships>"});
    members.append({QStringLiteral("Metadata/large.png"), QByteArray(33 << 20, '\0')});
    members.append({QStringLiteral("Metadata/plate_1.png"), picture});
    const QString named = testTempFolder() + "/named.3mf";
    writeFile(named, zipArchive(members));

    for (const QString& path : {pictures, named}) {
        SCOPED_TRACE(path.toStdString());
        QByteArray read;
        const quint64 growth = peakGrowthMegabytes([&] { read = readThreeMfThumbnail(path); });
        EXPECT_EQ(read, picture);
        EXPECT_LT(growth, 128u); // every picture held at once took 320 MiB and more
    }
}

TEST(ThumbnailReaderRobustness, TheRasteriserGivesUpOnWorkThatCannotShow)
{
    // 100,000 triangles that each cover the whole picture.
    Mesh covering;
    for (int i = 0; i < 100000; ++i) {
        const auto base = static_cast<std::uint32_t>(covering.vertexCount());
        const float z = static_cast<float>(i) * 1e-6f;
        covering.positions.insert(covering.positions.end(), {-1, -1, z, 1, -1, z, 0, 1, z});
        covering.indices.insert(covering.indices.end(), {base, base + 1, base + 2});
    }
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(rasterizeMesh(covering, 512).isNull());
    EXPECT_LT(timer.elapsed(), 20000);

    // One face of 600,000 corners, as an OBJ gives it.
    QByteArray obj;
    for (int i = 0; i < 600000; ++i) {
        const double angle = 2 * M_PI * i / 600000;
        obj += "v " + QByteArray::number(std::cos(angle)) + " " + QByteArray::number(std::sin(angle)) + " 0\n";
    }
    obj += "f";
    for (int i = 1; i <= 600000; ++i) {
        obj += " " + QByteArray::number(i);
    }
    obj += "\n";
    timer.restart();
    (void)rasterizeMesh(readObjMesh(obj), 512);
    EXPECT_LT(timer.elapsed(), 20000);
}
