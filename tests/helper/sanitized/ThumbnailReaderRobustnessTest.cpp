// The thumbnail readers and the rasteriser fed damaged and hostile input:
// they may give no mesh or no picture, never crash or read out of bounds.

#include "HelperFixtures.h"

#include "render/MeshRasterizer.h"
#include "thumbnail/GcodeThumbnail.h"
#include "thumbnail/ObjReader.h"
#include "thumbnail/ThreeMfReader.h"

#include "support/TestEnvironment.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace brimwell::helper;
using namespace brimwell::test;

namespace {

// Flips, drops and repeats bytes at random places.
QByteArray mutated(QByteArray bytes, std::mt19937& random)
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
    const QByteArray picture = pngPicture(8, 8, qRgb(1, 2, 3));
    return QByteArray("GCDE") + u32(1) + u16(1) + u16(5) + u16(0) + u32(static_cast<quint32>(picture.size())) + u16(0) + u16(8)
        + u16(8) + picture + u32(0) + u16(1) + u16(0) + u32(4) + u16(0) + "G28\n" + u32(0);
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

    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const Mesh objMesh = readObjMesh(mutated(obj, random));
        for (const std::uint32_t index : objMesh.indices) {
            ASSERT_LT(index, objMesh.vertexCount());
        }
        (void)rasterizeMesh(objMesh, 32);
        (void)readGcodeTextThumbnail(mutated(gcode, random));
        (void)readBinaryGcodeThumbnail(mutated(bgcode, random));
        writeFile(packagePath, mutated(package, random));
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
}
