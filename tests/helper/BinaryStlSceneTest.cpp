// A binary STL's scene is written a slice at a time straight from the file.
// It must be the very file, and the very answer, that reading the whole mesh
// and building its scene gives: that path is the reference here.

#include "HelperError.h"
#include "modelpreview/BinaryStlScene.h"
#include "modelpreview/PreparedScene.h"

#include "../common/mesh/StlTestFiles.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace brimwell;
using namespace brimwell::helper;
using namespace brimwell::test;

namespace {

// A wavy strip of `count` triangles; corners shared by neighbours.
std::vector<StlTriangle> wavyStrip(int count)
{
    std::vector<StlTriangle> triangles;
    // The integer division is intended: corners come in pairs that share an x, one at y 0 and one
    // at y 3. Corner 3 has 3 / 2 = 1, so x is 0.5, and 3 % 2 = 1, so y is 3.
    const auto corner = [](int i) {
        const float x = float(i / 2) * 0.5f;
        const float y = float(i % 2) * 3.0f;
        return Vec3f{x, y, 2.0f * std::sin(x * 0.3f) + 0.1f * y};
    };
    for (int t = 0; t < count; ++t) {
        // Triangle t uses corners t to t + 2, so it shares two with the next one. The winding
        // turns over with every step while the stored normal stays the same, so for every second
        // triangle the two disagree.
        triangles.push_back({{0, 0, 1}, corner(t), corner(t + 1), corner(t + 2)});
    }
    return triangles;
}

// Every kind of damage the builder mends, spread over several slices, and
// zeros of both signs at the box's edges.
std::vector<StlTriangle> damagedStrip()
{
    std::vector<StlTriangle> triangles = wavyStrip(6000);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    triangles[10].a.x = nan;
    // This value is finite but huge, so a test for NaN and infinity alone would not find it.
    triangles[2500].b = {1e13f, 0, 0};
    // From here three normals are damaged while their corners stay sound: one infinite, one zero
    // and one NaN.
    triangles[2600].normal = {inf, 0, 0};
    triangles[2700].normal = {0, 0, 0};
    triangles[2800].normal = {nan, nan, nan};
    triangles[4100].c.z = -inf;
    // The strip begins at x 0 and y 0, so zeros of both signs meet at the box's lower edges. They
    // compare equal but differ in their bits, so a byte comparison can tell which one was kept.
    // Corners a and c also coincide, which leaves the triangle without area.
    triangles[5999] = {{0, 0, -1}, {-0.0f, -0.0f, -0.0f}, {-0.0f, -0.0f, -3.0f}, {0.0f, 0.0f, -0.0f}};
    return triangles;
}

struct GeneralScene {
    QByteArray file;
    QJsonObject facts;
};

// The reference result: the whole mesh is prepared and its scene encoded in memory, without
// writing a scene file.
GeneralScene generalScene(const QString& path, const SceneOptions& options)
{
    const PreparedScene prepared = prepareScene(path, options);
    return {encodePreviewScene(prepared.scene.layout, prepared.scene.arrays()), prepared.facts};
}

SceneOptions options(const QString& upAxis, const QString& color)
{
    SceneOptions options;
    options.upAxis = upAxis;
    options.modelColorName = color;
    return options;
}

} // namespace

TEST(BinaryStlScene, SameFileAndAnswerAsTheWholeMeshPath)
{
    struct Case {
        const char* name;
        std::vector<StlTriangle> triangles;
    };
    // The first group of a triangle is its normal, so the single triangle also covers a normal of
    // zero length.
    const std::vector<Case> cases = {
        {"one triangle", {{{0, 0, 0}, {0, 0, 0}, {10, 0, 0}, {0, 10, 5}}}},
        {"several slices, the last one short", wavyStrip(5000)},
        {"several blocks decoded side by side, the last one short", wavyStrip(20000)},
        {"damaged corners and normals", damagedStrip()},
    };
    // The upper and lower case Y are both tried, since the two paths must read the option alike.
    const std::vector<SceneOptions> choices = {options("Z", "Blue"), options("Y", "Green"), options("y", "Steel")};
    for (const Case& c : cases) {
        const QString path = testTempFolder() + QStringLiteral("/part.stl");
        // The header starts with "solid", as a text STL does, so that word alone must not decide
        // the format.
        writeFile(path, binarySTL(c.triangles, {}, "solid looks like text but is binary"));
        for (const SceneOptions& choice : choices) {
            SCOPED_TRACE(std::string(c.name) + ", up axis " + choice.upAxis.toStdString());
            const QString scenePath = testTempFolder() + QStringLiteral("/streamed.bwscene");
            const std::optional<QJsonObject> facts = writeBinaryStlScene(path, choice, scenePath);
            // An empty result would mean the file was left to the general path, and there would be
            // nothing to compare.
            ASSERT_TRUE(facts.has_value());
            const GeneralScene expected = generalScene(path, choice);
            EXPECT_EQ(readFile(scenePath), expected.file);
            EXPECT_EQ(*facts, expected.facts);
            // Every corner is its own vertex: three positions and one normal
            // a triangle, no indices.
            const qint64 arrays = qint64(c.triangles.size()) * 48;
            // Four vectors of three 4-byte floats make 48 bytes a triangle, so 5000 triangles take
            // 240000 bytes. Whatever else the file holds must stay below 4096 bytes. Damaged
            // triangles count too, so they may not be dropped.
            EXPECT_GT(QFileInfo(scenePath).size(), arrays);
            EXPECT_LT(QFileInfo(scenePath).size(), arrays + 4096);
        }
    }
}

TEST(BinaryStlScene, OtherFilesAndOptionsTakeTheGeneralPath)
{
    // The scene gets a folder of its own, apart from the input files, so that anything left behind
    // can be seen.
    const QString folder = testTempFolder() + QStringLiteral("/Scenes");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray binary = binarySTL(wavyStrip(40));
    SceneOptions bodies;
    bodies.randomBodyColors = true;
    struct Case {
        const char* name;
        const char* fileName;
        QByteArray contents;
        SceneOptions options;
    };
    // The last two cases hold the intact binary, so it is the option or the file name that must
    // turn them away. The cut file still announces 40 triangles but lacks its last byte.
    const std::vector<Case> cases = {
        {"text STL", "text.stl", asciiSTL(wavyStrip(40)), {}},
        {"count larger than the data", "cut.stl", binary.left(binary.size() - 1), {}},
        {"no triangles", "none.stl", binarySTL({}), {}},
        {"empty", "empty.stl", QByteArray(), {}},
        {"a colour per body", "bodies.stl", binary, bodies},
        {"not named as STL", "mesh.obj", binary, {}},
    };
    for (const Case& c : cases) {
        const QString path = testTempFolder() + QLatin1Char('/') + QLatin1String(c.fileName);
        writeFile(path, c.contents);
        // Turning a file down is an empty result, not an exception, and must leave no scene file,
        // not even a partial one.
        EXPECT_FALSE(writeBinaryStlScene(path, c.options, folder + QStringLiteral("/scene.bwscene")).has_value()) << c.name;
        EXPECT_TRUE(QDir(folder).isEmpty()) << c.name;
    }
}

TEST(BinaryStlScene, AnUnwritableSceneIsAnErrorWithItsReason)
{
    const QString path = testTempFolder() + QStringLiteral("/part.stl");
    writeFile(path, binarySTL(wavyStrip(10)));
    // This folder is never made, so the scene file cannot be opened for writing.
    const QString scenePath = testTempFolder() + QStringLiteral("/missing folder/scene.bwscene");
    try {
        // The STL itself is one the writer accepts, so the failure must be thrown. An empty result
        // would wrongly send the caller to the general path.
        writeBinaryStlScene(path, {}, scenePath);
        ADD_FAILURE() << "no error";
    } catch (const HelperError& error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("Could not write the scene file ") + scenePath))
            << error.message().toStdString();
    }
}
