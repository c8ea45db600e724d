// The web preview page's camera rule and scene reader, run by Node on the
// page's own script (the page itself cannot be drawn where there is no WebGL).

#include "common/scene/PreviewSceneFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>

namespace brimwell {
namespace {

// Runs `program` (an ES module that imports the page's script from %1) by
// Node beside the page's installed packages and gives what it printed as
// JSON; empty, with the test skipped, where Node or the packages are missing.
QJsonDocument runPageScript(const QString& program)
{
    // The build installs the page's packages here; a copy of the script there
    // finds them.
    const QString packages = QStringLiteral(BRIMWELL_BINARY_DIR "/resources/preview-page/npm");
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty() || !QDir(packages + QStringLiteral("/node_modules/three")).exists()) {
        return {};
    }
    // A name of this run's own: tests running side by side each copy and
    // remove their script.
    static int runs = 0;
    const QString script =
        packages + QStringLiteral("/page-test-viewer-%1-%2.mjs").arg(QCoreApplication::applicationPid()).arg(++runs);
    QFile::remove(script);
    if (!QFile::copy(QStringLiteral(BRIMWELL_SOURCE_DIR "/resources/preview-page/src/viewer.js"), script)) {
        ADD_FAILURE() << "could not copy the page's script";
        return {};
    }
    QProcess process;
    process.start(node, {QStringLiteral("--input-type=module"), QStringLiteral("-e"),
                         program.arg(QUrl::fromLocalFile(script).toString())});
    const bool finished = process.waitForFinished(60000);
    QFile::remove(script);
    EXPECT_TRUE(finished);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QByteArray output = process.readAllStandardOutput();
    const QJsonDocument document = QJsonDocument::fromJson(output);
    EXPECT_FALSE(document.isNull()) << output.toStdString();
    return document;
}

TEST(PreviewPageFraming, FramesTheModelByItsOwnSizeWhateverItsUnits)
{
    const struct {
        double side; // of a cube
        double radius;
    } cases[] = {
        {0.05, 0.05 * std::sqrt(3.0) / 2}, // a 5 cm part in metres
        {20, 20 * std::sqrt(3.0) / 2},
        {5000, 5000 * std::sqrt(3.0) / 2},
        {0, 1}, // no extent
    };
    QJsonArray sides;
    for (const auto& c : cases) {
        sides.append(c.side);
    }
    const QJsonDocument result = runPageScript(
        QStringLiteral("import { framingRadius } from '%1';\n"
                       "const sides = ")
        + QString::fromUtf8(QJsonDocument(sides).toJson(QJsonDocument::Compact))
        + QStringLiteral(";\n"
                         "console.log(JSON.stringify(sides.map((s) => framingRadius([1, 2, 3], [1 + s, 2 + s, 3 + s]))));\n"));
    if (result.isNull()) {
        GTEST_SKIP() << "Node or the page's packages are missing";
    }
    const QJsonArray radii = result.array();
    ASSERT_EQ(radii.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < radii.size(); ++i) {
        EXPECT_NEAR(radii[i].toDouble(), cases[i].radius, cases[i].radius * 1e-9) << cases[i].side;
    }
}

// The page reads a scene file in its short forms (a normal per triangle,
// indices in order) as the whole arrays, as the program's own reader does.
TEST(PreviewPageScene, ReadsTheShortFormsAsTheWholeArrays)
{
    PreviewScene scene;
    scene.positions = {0, 0, 0, 4, 0, 0, 0, 4, 0, 4, 0, 0, 4, 4, 0, 4, 4, 3};
    scene.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0.6f, 0.8f, 0, 0.6f, 0.8f, 0, 0.6f, 0.8f, 0};
    scene.indices = {0, 1, 2, 3, 4, 5};
    scene.layout.meshes = {PreviewSceneMesh{QStringLiteral("part"), 0, 6, 0, 6, {PreviewSceneBody{0, 6, {1, 1, 1}}}}};
    scene.layout.instances = {PreviewSceneInstance{0, QStringLiteral("part"), 0}};
    scene.layout.plates = {PreviewScenePlate{1, QString()}};
    computePreviewSceneBounds(scene.layout, scene.arrays());
    const QByteArray bytes = encodePreviewScene(scene.layout, scene.arrays());
    ASSERT_TRUE(bytes.contains("\"perTriangle\"") && bytes.contains("\"inOrder\""));

    const QJsonDocument result = runPageScript(
        QStringLiteral("import { decodeScene } from '%1';\n"
                       "const bytes = Buffer.from('")
        + QString::fromLatin1(bytes.toBase64())
        + QStringLiteral("', 'base64');\n"
                         "const scene = decodeScene(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));\n"
                         "console.log(JSON.stringify({positions: [...scene.positions], normals: [...scene.normals],\n"
                         "  indices: [...scene.indices]}));\n"));
    if (result.isNull()) {
        GTEST_SKIP() << "Node or the page's packages are missing";
    }
    const auto floats = [](const QJsonValue& value) {
        std::vector<float> numbers;
        for (const QJsonValue& v : value.toArray()) {
            numbers.push_back(float(v.toDouble()));
        }
        return numbers;
    };
    EXPECT_EQ(floats(result[QStringLiteral("positions")]), scene.positions);
    EXPECT_EQ(floats(result[QStringLiteral("normals")]), scene.normals);
    std::vector<std::uint32_t> indices;
    for (const QJsonValue& v : result[QStringLiteral("indices")].toArray()) {
        indices.push_back(std::uint32_t(v.toInt()));
    }
    EXPECT_EQ(indices, scene.indices);
}

} // namespace
} // namespace brimwell
