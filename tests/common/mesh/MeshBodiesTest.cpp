#include "StlTestFiles.h"
#include "common/mesh/MeshBodies.h"
#include "common/mesh/StlReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brimwell {
namespace {

// `count` triangles far apart from each other.
std::vector<Vec3f> disjointTriangles(std::size_t count, std::size_t firstIndex = 0)
{
    std::vector<Vec3f> positions;
    for (std::size_t i = firstIndex; i < firstIndex + count; ++i) {
        const float x = float(i) * 10;
        positions.insert(positions.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}});
    }
    return positions;
}

// A strip of `count` triangles, each sharing an edge with the next.
std::vector<Vec3f> strip(std::size_t count, float y = 0)
{
    std::vector<Vec3f> positions;
    for (std::size_t i = 0; i < count; ++i) {
        const float x = float(i / 2);
        if (i % 2 == 0) {
            positions.insert(positions.end(), {{x, y, 0}, {x + 1, y, 0}, {x, y + 1, 0}});
        } else {
            positions.insert(positions.end(), {{x + 1, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}});
        }
    }
    return positions;
}

TEST(VertexWeldKey, RoundsToThousandthsHalfAwayFromZero)
{
    EXPECT_EQ(vertexWeldKey(1.0004, 0, -2.5)->toString(), QStringLiteral("1000:0:-2500"));
    EXPECT_EQ(vertexWeldKey(0.0005, -0.0005, 0.0004999)->toString(), QStringLiteral("1:-1:0"));
    EXPECT_EQ(*vertexWeldKey(9.2e15, -9.2e15, 0), (VertexWeldKey {9200000000000000000, -9200000000000000000, 0}));

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double bad : {inf, -inf, nan, 9.3e15, -9.3e15}) {
        EXPECT_FALSE(vertexWeldKey(bad, 0, 0)) << bad;
        EXPECT_FALSE(vertexWeldKey(0, 0, bad)) << bad;
    }
}

// Weld keys come from the numbers as the text gives them: 0.0025 and 0.00251
// both round to 3 thousandths, while the float nearest 0.0025 lies just below
// the rounding boundary and would not weld.
TEST(MeshBodies, AsciiCornersWeldByTheirWrittenValues)
{
    const QByteArray text = "solid s\n"
                            "facet normal 0 0 1\nouter loop\n"
                            "vertex 0.0025 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                            "endloop\nendfacet\n"
                            "facet normal 0 0 1\nouter loop\n"
                            "vertex 0.00251 0 0\nvertex -1 0 0\nvertex 0 -1 0\n"
                            "endloop\nendfacet\nendsolid s\n";
    TriangleMesh mesh = readAsciiSTL(text);
    convertToSceneAxes(mesh);
    EXPECT_EQ(findMeshBodies(mesh), (std::vector<MeshBody> {{0, 1}}));
    // The drawing buffers stay single precision.
    EXPECT_EQ(mesh.positions[0].x, 0.0025f);
    EXPECT_EQ(findMeshBodies(mesh.positions).size(), 2u);

    // Binary corners are floats already; their bodies are those of the floats.
    TriangleMesh binary = readBinarySTL(test::binarySTL({{{0, 0, 1}, {0.0025f, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, 1}, {0.00251f, 0, 0}, {-1, 0, 0}, {0, -1, 0}}}));
    EXPECT_TRUE(binary.exactPositions.empty());
    EXPECT_EQ(findMeshBodies(binary).size(), 2u);
}

TEST(MeshBodies, AllBodiesAreKeptForDrawing)
{
    TriangleMesh mesh;
    for (const Vec3f& p : disjointTriangles(70)) {
        mesh.positions.push_back(p);
        mesh.normals.push_back({0, 0, 1});
    }
    EXPECT_EQ(findMeshBodies(mesh).size(), 64u);
    EXPECT_EQ(findAllMeshBodies(mesh).size(), 70u);
}

TEST(MeshBodies, JoinsTrianglesThroughWeldedCorners)
{
    // Two triangles sharing one corner form one body.
    const std::vector<Vec3f> sharing {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}};
    EXPECT_EQ(findMeshBodies(sharing), (std::vector<MeshBody> {{0, 1}}));
    // Corners 0.0002 apart on either side of a rounding boundary do not weld.
    const std::vector<Vec3f> nearly {{0, 0, 0}, {1.0004f, 0, 0}, {0, 1, 0}, {1.0006f, 0, 0}, {2, 0, 0}, {2, 1, 0}};
    EXPECT_EQ(findMeshBodies(nearly), (std::vector<MeshBody> {{0}, {1}}));
}

TEST(MeshBodies, OrdersBodiesLargestFirstWithAscendingTriangles)
{
    // Body A: triangles 0, 3 (joined by a shared corner); body B: 1, 2, 5; body C: 4.
    const std::vector<Vec3f> positions {
        {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, // 0 A
        {10, 0, 0}, {11, 0, 0}, {10, 1, 0}, // 1 B
        {11, 0, 0}, {12, 0, 0}, {12, 1, 0}, // 2 B
        {0, 1, 0}, {-1, 1, 0}, {-1, 2, 0}, // 3 A
        {50, 0, 0}, {51, 0, 0}, {50, 1, 0}, // 4 C
        {12, 1, 0}, {13, 1, 0}, {13, 2, 0}, // 5 B
    };
    EXPECT_EQ(findMeshBodies(positions), (std::vector<MeshBody> {{1, 2, 5}, {0, 3}, {4}}));
}

TEST(MeshBodies, WorksOnlyFromTwoToEightyThousandTriangles)
{
    EXPECT_TRUE(findMeshBodies(disjointTriangles(1)).empty());
    EXPECT_EQ(findMeshBodies(disjointTriangles(2)).size(), 2u);
    EXPECT_EQ(findMeshBodies(disjointTriangles(70)).size(), 64u);
    EXPECT_TRUE(findMeshBodies(strip(80001)).empty());

    // The largest strip joins into one body of every triangle.
    const auto bodies = findMeshBodies(strip(80000));
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0].size(), 80000u);
    EXPECT_EQ(bodies[0].back(), 79999u);
}

TEST(MeshBodies, CornersWithoutKeysWeldWithNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Vec3f> positions {
        {nan, 0, 0}, {inf, 0, 0}, {0, 1, 0}, // welds through (0, 1, 0) only
        {nan, 0, 0}, {inf, 0, 0}, {0, 1, 0},
        {nan, 0, 0}, {inf, 0, 0}, {1e30f, 0, 0},
        {nan, 0, 0}, {inf, 0, 0}, {1e30f, 0, 0},
    };
    EXPECT_EQ(findMeshBodies(positions), (std::vector<MeshBody> {{0, 1}, {2}, {3}}));
}

} // namespace
} // namespace brimwell
