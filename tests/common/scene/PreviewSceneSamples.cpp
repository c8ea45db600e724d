/*
 * Builds two small scenes by hand and takes encoded scene files apart and together again. Both
 * scenes have their bounds computed last, from the finished layout and arrays. splitSceneFile and
 * joinSceneFile mirror each other: a test splits a valid file, changes the JSON or the array
 * bytes, and joins them under a fresh length and padding.
 */
#include "PreviewSceneSamples.h"

#include <QJsonDocument>

#include <cstring>

namespace brimwell::test {

PreviewScene sampleScene()
{
    PreviewScene scene;
    // Mesh 0: a square of two triangles (4 vertices) and one lone triangle.
    // Mesh 1: one triangle.
    scene.positions = {0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 10, 0, 20, 0, 0, 21, 0, 0, 20, 1, 0, 0, 0, 5, 1, 0, 5, 0, 1, 5};
    // The same upward normal for each of the ten vertices, since every triangle lies flat in a
    // plane of constant z.
    for (std::size_t i = 0; i < scene.positions.size() / 3; ++i) {
        scene.normals.insert(scene.normals.end(), {0, 0, 1});
    }
    // Indices count vertices of the whole scene, not of their mesh: mesh 1 uses 7, 8 and 9.
    scene.indices = {0, 1, 2, 0, 2, 3, 4, 5, 6, 7, 8, 9};
    scene.linePositions = {0, 0, 0.2f, 5, 0, 0.2f, 5, 0, 0.2f, 5, 5, 0.2f, 0, 0, 0.4f, 5, 5, 0.4f};

    PreviewSceneLayout& layout = scene.layout;
    layout.sourceFormat = QStringLiteral("3MF");
    layout.meshes = {
        PreviewSceneMesh{QStringLiteral("square and triangle"), 0, 7, 0, 9,
                         {PreviewSceneBody{0, 6, {0.22f, 0.52f, 0.95f}}, PreviewSceneBody{6, 3, {0.94f, 0.48f, 0.18f}}}},
        PreviewSceneMesh{QStringLiteral("small"), 7, 3, 9, 3, {PreviewSceneBody{9, 3, {1, 1, 1}}}},
    };
    PreviewSceneInstance moved{1, QStringLiteral("moved"), 1};
    // Element 12 is the x translation; the matrix keeps its translation in elements 12 to 14.
    moved.transform[12] = 100;
    PreviewSceneInstance turned{0, QStringLiteral("turned"), 1};
    // A quarter turn about Z.
    turned.transform = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    layout.instances = {PreviewSceneInstance{0, QStringLiteral("first"), 0}, moved, turned};
    layout.plates = {PreviewScenePlate{1, QStringLiteral("Plate one")}, PreviewScenePlate{2, QString()}};
    layout.layers = {PreviewSceneLayer{1, 0.2, 0, 4}, PreviewSceneLayer{2, 0.4, 4, 2}};
    computePreviewSceneBounds(layout, scene.arrays());
    return scene;
}

PreviewScene flatScene()
{
    PreviewScene scene;
    scene.positions = {0, 0, 0, 4, 0, 0, 0, 4, 0, 4, 0, 0, 4, 4, 0, 4, 4, 3};
    scene.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0.6f, 0.8f, 0, 0.6f, 0.8f, 0, 0.6f, 0.8f, 0};
    scene.indices = {0, 1, 2, 3, 4, 5};
    scene.layout.sourceFormat = QStringLiteral("STL");
    scene.layout.meshes = {PreviewSceneMesh{QStringLiteral("part"), 0, 6, 0, 6, {PreviewSceneBody{0, 6, {0.22f, 0.52f, 0.95f}}}}};
    scene.layout.instances = {PreviewSceneInstance{0, QStringLiteral("part"), 0}};
    scene.layout.plates = {PreviewScenePlate{1, QString()}};
    computePreviewSceneBounds(scene.layout, scene.arrays());
    return scene;
}

SceneFileParts splitSceneFile(const QByteArray& file)
{
    std::uint32_t length = 0;
    // Reads the length in the machine's byte order and checks nothing, so the file must hold at
    // least 12 bytes.
    std::memcpy(&length, file.constData() + 8, 4);
    const QByteArray json = file.mid(12, qsizetype(length));
    // Rounds up to a multiple of four: a 5-byte header ends at 17, and the arrays start at 20.
    const qsizetype arraysStart = (12 + qsizetype(length) + 3) & ~qsizetype(3);
    return {QJsonDocument::fromJson(json).object(), file.mid(arraysStart)};
}

QByteArray joinSceneFile(const QJsonObject& header, const QByteArray& arrays)
{
    const QByteArray json = QJsonDocument(header).toJson(QJsonDocument::Compact);
    QByteArray file("BWSCENE1");
    const std::uint32_t length = std::uint32_t(json.size());
    file.append(reinterpret_cast<const char*>(&length), 4);
    file.append(json);
    while (file.size() % 4 != 0) {
        file.append('\0');
    }
    return file + arrays;
}

} // namespace brimwell::test
