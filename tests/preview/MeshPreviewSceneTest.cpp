/*
 * Checks the plain data that a mesh preview is built from: theme colours, mesh elements per body,
 * the floor grid, lights and camera. No window is opened; small meshes or point lists with easy
 * numbers go in and the resulting geometry is compared. The mesh bounds tie the parts together, as
 * their centre and radius place the grid, the lights and the camera alike. Scene axes have Y up,
 * so a model's floor lies in X and Z and its lowest Y decides the height of the grid.
 */
#include "common/mesh/MeshBodies.h"
#include "preview/MeshPreviewScene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brimwell {
namespace {

// Builds unshared triangles, three vertices each, that start 10 apart along X. With a side below
// 10 no two touch, so each one is a body of its own. The corners run so that the face looks up, in
// agreement with the stored normal.
TriangleMesh disjointTriangles(int count, float side = 1)
{
    TriangleMesh mesh;
    for (int i = 0; i < count; ++i) {
        const float x = float(i) * 10;
        for (const Vec3f& p : {Vec3f {x, 0, 0}, Vec3f {x + side, 0, 0}, Vec3f {x, 0, -side}}) {
            mesh.positions.push_back(p);
            mesh.normals.push_back({0, 1, 0});
        }
    }
    return mesh;
}

// QColor stores its channels as 16-bit integers, so a fraction does not come back exactly. The
// tolerance of 0.001 is well above that step of about 0.000015, yet still tells neighbouring theme
// colours apart.
bool sameColor(const QColor& a, const QColor& b)
{
    return std::abs(a.redF() - b.redF()) < 1e-3 && std::abs(a.greenF() - b.greenF()) < 1e-3
        && std::abs(a.blueF() - b.blueF()) < 1e-3 && std::abs(a.alphaF() - b.alphaF()) < 1e-3;
}

QColor rgb(double r, double g, double b, double a = 1)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

TEST(MeshPreviewTheme, BackgroundNameChoosesTheThemeInAnyCase)
{
    const QColor light = rgb(0.843, 0.882, 0.918);
    const QColor dark = rgb(0.067, 0.094, 0.145);
    // Letter case is ignored but spaces are not: "Light Blue Grey" is an unknown name, and an
    // unknown or empty name gives the dark theme.
    const struct {
        const char* name;
        QColor background;
    } cases[] = {
        {"LightBlueGrey", light}, {"lightbluegrey", light}, {"LIGHTBLUEGREY", light},
        {"", dark}, {"DarkBlue", dark}, {"Light Blue Grey", dark},
    };
    for (const auto& c : cases) {
        const MeshPreviewTheme theme(QString::fromLatin1(c.name), QStringLiteral("Steel"), false);
        EXPECT_TRUE(sameColor(theme.background, c.background)) << c.name;
    }
    const MeshPreviewTheme lightTheme(QStringLiteral("LightBlueGrey"), {}, false);
    EXPECT_TRUE(sameColor(lightTheme.panel, rgb(0.918, 0.941, 0.965, 0.82)));
    EXPECT_TRUE(sameColor(lightTheme.grid, rgb(0.43, 0.49, 0.56, 0.56)));
    const MeshPreviewTheme darkTheme(QString(), {}, true);
    EXPECT_TRUE(sameColor(darkTheme.buttonBorder, rgb(1, 1, 1, 0.18)));
    EXPECT_TRUE(darkTheme.randomBodyColors);
}

TEST(MeshPreviewTheme, ModelColourNamesAreExact)
{
    // Unlike the background, these names must match in case too. "steel" falls through to the same
    // blue that an empty name gives.
    const struct {
        const char* name;
        QColor color;
    } cases[] = {
        {"Steel", rgb(0.44, 0.54, 0.64)}, {"Silver", rgb(0.74, 0.78, 0.82)}, {"Orange", rgb(0.94, 0.48, 0.18)},
        {"Green", rgb(0.22, 0.65, 0.42)}, {"White", rgb(0.86, 0.88, 0.90)},
        {"steel", rgb(0.22, 0.52, 0.95)}, {"", rgb(0.22, 0.52, 0.95)},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(sameColor(meshPreviewModelColor(QString::fromLatin1(c.name)), c.color)) << c.name;
    }
    const QColor model = rgb(0.1, 0.2, 0.3);
    // Body 0 takes the model's own colour and the rest come from a table that repeats after eight:
    // 8 is back at the model colour, and 69 = 8 * 8 + 5 matches 5.
    EXPECT_TRUE(sameColor(meshBodyColor(0, model), model));
    EXPECT_TRUE(sameColor(meshBodyColor(1, model), rgb(0.22, 0.65, 0.42)));
    EXPECT_TRUE(sameColor(meshBodyColor(7, model), rgb(0.86, 0.88, 0.90)));
    EXPECT_TRUE(sameColor(meshBodyColor(8, model), model));
    EXPECT_TRUE(sameColor(meshBodyColor(69, model), meshBodyColor(5, model)));
}

TEST(MeshGeometry, BodiesGetElementsOnlyWhenColouredApart)
{
    const MeshPreviewTheme apart({}, QStringLiteral("Orange"), true);
    const MeshPreviewTheme together({}, QStringLiteral("Orange"), false);

    // Two disjoint parts: the larger (two triangles sharing an edge) in the
    // model colour, the smaller in the second palette colour.
    TriangleMesh two;
    // The first two triangles repeat their shared corners as separate vertices, 1 with 3 and 2
    // with 5, so they can only be joined into one body by position.
    for (const Vec3f& p : {Vec3f {50, 0, 0}, Vec3f {51, 0, 0}, Vec3f {50, 0, -1}, Vec3f {51, 0, 0},
             Vec3f {51, 0, -1}, Vec3f {50, 0, -1}, Vec3f {0, 0, 0}, Vec3f {1, 0, 0}, Vec3f {0, 0, -1}}) {
        two.positions.push_back(p);
        two.normals.push_back({0, 1, 0});
    }
    const PreviewMeshGeometry coloured = makeMeshGeometry(two, apart);
    ASSERT_EQ(coloured.elements.size(), 2u);
    // Indices point into the mesh's unchanged vertex order, and together the two elements cover
    // all nine vertices once.
    EXPECT_EQ(coloured.elements[0].indices, (std::vector<std::uint32_t> {0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(coloured.elements[1].indices, (std::vector<std::uint32_t> {6, 7, 8}));
    EXPECT_TRUE(sameColor(coloured.elements[0].color, apart.model));
    EXPECT_TRUE(sameColor(coloured.elements[1].color, rgb(0.22, 0.65, 0.42)));

    const PreviewMeshGeometry plain = makeMeshGeometry(two, together);
    ASSERT_EQ(plain.elements.size(), 1u);
    EXPECT_TRUE(plain.elements[0].indices.empty()); // every vertex in order
    EXPECT_EQ(plain.vertexCount(), 9u);
    // With a single body there is nothing to tell apart, so one element is enough even when the
    // theme asks for separate colours.
    EXPECT_EQ(makeMeshGeometry(disjointTriangles(1), apart).elements.size(), 1u);
}

TEST(MeshGeometry, EveryBodyIsDrawnPastTheColourTable)
{
    const MeshPreviewTheme apart({}, QStringLiteral("Steel"), true);
    const PreviewMeshGeometry geometry = makeMeshGeometry(disjointTriangles(70), apart);
    ASSERT_EQ(geometry.elements.size(), 70u);
    std::size_t drawn = 0;
    for (std::size_t i = 0; i < geometry.elements.size(); ++i) {
        drawn += geometry.elements[i].indices.size();
        // More bodies than colours must repeat the colours, not drop bodies: body 8 looks like
        // body 0 and is still an element of its own.
        EXPECT_TRUE(sameColor(geometry.elements[i].color, meshBodyColor(i % 8, apart.model))) << i;
    }
    EXPECT_EQ(drawn, 70u * 3);
}

TEST(MeshPreviewScene, GridSpacingFollowsTheFootprint)
{
    const MeshPreviewTheme theme({}, {}, false);
    const struct {
        float side;
        double extent;
        double spacing;
        std::size_t lines; // per direction
    } cases[] = {{64, 128, 10, 13}, {20, 128, 10, 13}, {100, 256, 16, 17}, {1000, 2048, 128, 17}};
    // The numbers follow one pattern: twice the side, rounded up to a multiple of 64 and at least
    // 128, then a sixteenth of that as spacing, at least 10. Side 100 gives 200, so 256 and 16;
    // side 20 gives 128, where 8 is raised to 10.
    for (const auto& c : cases) {
        const std::vector<Vec3f> positions {{0, 2, 0}, {c.side, 5, 0}, {0, 3, -c.side}};
        const MeshBounds bounds(positions);
        const PreviewLineGeometry grid = makeGridNode(bounds, theme);
        // Each offset has two lines, one per direction, and each line has two ends. With spacing
        // 10, an extent of 128 has room for 12 steps, hence 13 offsets and 52 ends.
        ASSERT_EQ(grid.ends.size(), c.lines * 4) << c.side;
        const double h = c.extent / 2;
        // First offset -h, lines of length E, just below the model.
        EXPECT_FLOAT_EQ(grid.ends[0].x, float(bounds.center.x - h));
        EXPECT_FLOAT_EQ(grid.ends[0].z, float(bounds.center.z + h));
        EXPECT_FLOAT_EQ(grid.ends[1].z, float(bounds.center.z - h));
        EXPECT_FLOAT_EQ(grid.ends[0].y, float(2 - 0.05));
        // Index 4 is the first end at the next offset, as the four ends before it belong to the
        // first one.
        EXPECT_FLOAT_EQ(grid.ends[4].x - grid.ends[0].x, float(c.spacing));
        EXPECT_TRUE(sameColor(grid.color, theme.grid));
    }
}

// Below radius 10 the grid's floors shrink by powers of ten with the model,
// so a model a few hundredths wide stands on lines a hundredth apart instead
// of between two lines 10 apart; from radius 10 up nothing changes.
TEST(MeshPreviewScene, SmallModelsStandOnAGridOfTheirOwnSize)
{
    const MeshPreviewTheme theme({}, {}, false);
    const struct {
        float side; // of a cube
        double unit;
        double extent;
        double spacing;
    } cases[] = {
        {0.05f, 0.001, 0.128, 0.01},
        {5.5f, 0.1, 12.8, 1},
        {0.4f, 0.01, 1.28, 0.1},
        {20, 1, 128, 10},
        {5000, 1, 10048, 628},
    };
    for (const auto& c : cases) {
        const std::vector<Vec3f> positions {{0, 1, 0}, {c.side, 1 + c.side, -c.side}};
        const MeshBounds bounds(positions);
        // The unit is a tenth of the power of ten at or below the radius, capped at 1. The 5.5
        // cube has a radius between 1 and 10 and so gets 0.1, which scales 128 and 10 down to 12.8
        // and 1.
        EXPECT_NEAR(previewGridUnit(bounds.radius), c.unit, c.unit * 1e-9) << c.side;
        const PreviewLineGeometry grid = makeGridNode(bounds, theme);
        ASSERT_GE(grid.ends.size(), 8u) << c.side;
        // Grid ends are floats, so the allowed error grows with the extent.
        const double tolerance = c.extent * 1e-5;
        EXPECT_NEAR(grid.ends[1].z - grid.ends[0].z, -c.extent, tolerance) << c.side;
        EXPECT_NEAR(grid.ends[4].x - grid.ends[0].x, c.spacing, tolerance) << c.side;
        EXPECT_NEAR(grid.ends[0].y, 1 - 0.05 * c.unit, 1e-6 + 1e-6 * c.unit) << c.side;
        // The model's footprint lies inside the grid.
        EXPECT_LT(grid.ends[0].x, bounds.min.x) << c.side;
        EXPECT_GT(grid.ends.back().x, bounds.max.x) << c.side;

        // The near plane stays clear of the model from the first view on.
        const PreviewCameraNode camera = makePreviewCamera(bounds);
        const double distance = std::hypot(camera.position.x - bounds.center.x, camera.position.y - bounds.center.y,
            camera.position.z - bounds.center.z);
        // The distance less the radius is where the model can begin as seen from the camera. A
        // near plane beyond that would cut into the model.
        EXPECT_LT(camera.zNear, distance - bounds.radius) << c.side;
        EXPECT_GT(camera.zFar, distance + bounds.radius) << c.side;
    }
    EXPECT_DOUBLE_EQ(makePreviewCamera(MeshBounds(std::vector<Vec3f> {{0, 0, 0}, {30, 0, 0}})).zNear, 0.1);
}

TEST(MeshPreviewScene, LightsAndCameraAreFramedByTheBounds)
{
    // A flat triangle whose diagonal of 16 2/3 makes the radius 10.
    const std::vector<Vec3f> small {{0, 0, 0}, {10, 0, 0}, {0, 0, -40.f / 3}};
    const MeshBounds bounds(small);
    // The later numbers rely on this radius, so the test stops here if it is off. It is 0.6 of the
    // box diagonal: 16.667 * 0.6 = 10.
    ASSERT_NEAR(bounds.radius, 10, 1e-5);
    const PreviewCameraNode camera = makePreviewCamera(bounds);
    EXPECT_EQ(camera.name, QStringLiteral("previewCamera"));
    EXPECT_DOUBLE_EQ(camera.fieldOfView, 42);
    EXPECT_DOUBLE_EQ(camera.zFar, 5000);
    const Vec3d c = bounds.center;
    const double distance = std::hypot(camera.position.x - c.x, camera.position.y - c.y, camera.position.z - c.z);
    EXPECT_NEAR(distance, 43.02, 0.01);

    const std::vector<Vec3f> large {{0, 0, 0}, {500, 0, 0}, {0, 0, -0.1f}};
    // The far plane grows only with large models: a diagonal of 500 gives radius 300, and 20 * 300
    // = 6000, while radius 10 stays at the floor of 5000.
    EXPECT_NEAR(makePreviewCamera(MeshBounds(large)).zFar, 6000, 0.01);

    const auto lights = makeDirectionalLights(bounds);
    ASSERT_EQ(lights.size(), 3u);
    EXPECT_DOUBLE_EQ(lights[0].intensity, 720);
    // Light offsets are measured from the centre of the bounds; at radius 10, -22 and 30 are -2.2
    // and 3 radii.
    EXPECT_NEAR(lights[0].position.x, c.x - 22, 1e-4);
    EXPECT_DOUBLE_EQ(lights[1].intensity, 430);
    EXPECT_NEAR(lights[2].position.z, c.z + 30, 1e-4);
    EXPECT_DOUBLE_EQ(makeAmbientLight().intensity, 420);

    const auto scene = makePreviewScene(disjointTriangles(2), bounds, MeshPreviewTheme({}, {}, false));
    EXPECT_EQ(scene->modelName, QStringLiteral("model"));
    // The three directional lights come first and the ambient one is added last.
    EXPECT_EQ(scene->lights.size(), 4u);
    EXPECT_EQ(scene->lights.back().kind, PreviewLight::Kind::ambient);
}

} // namespace
} // namespace brimwell
