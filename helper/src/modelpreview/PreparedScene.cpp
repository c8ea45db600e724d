/*
 * Builds a PreparedScene, the drawable scene plus a JSON summary of it, from a model file.
 * prepareScene checks the path, takes the format from its suffix and hands G-code to toolpathScene
 * and meshes to meshScene. Both fill the same six summary keys, so either result can be read
 * alike; for a toolpath the layers take the place of plates and the mesh counts are zero. A file
 * that leaves nothing to draw ends in a HelperError rather than an empty scene.
 */
#include "modelpreview/PreparedScene.h"

#include "HelperError.h"
#include "gcode/GcodeToolpath.h"
#include "modelpreview/ModelSceneReaders.h"

#include <QFileInfo>
#include <QJsonArray>

namespace brimwell::helper {

namespace {

// The size along each axis, which needs the layout's bounds to be computed already. A minimum of
// -10 and a maximum of 15.5 give 25.5; the subtraction is done in double.
QJsonObject dimensions(const PreviewSceneLayout& layout)
{
    return {{QStringLiteral("x"), double(layout.boundsMax[0]) - layout.boundsMin[0]},
            {QStringLiteral("y"), double(layout.boundsMax[1]) - layout.boundsMin[1]},
            {QStringLiteral("z"), double(layout.boundsMax[2]) - layout.boundsMin[2]}};
}

PreparedScene toolpathScene(const QString& path, const QString& format, std::size_t maxSegments)
{
    GcodeToolpath toolpath = readGcodeToolpath(path, maxSegments);
    if (toolpath.layers.empty()) {
        throw HelperError(QStringLiteral("The G-code file holds no extrusion moves to show."));
    }
    PreparedScene prepared;
    prepared.truncated = toolpath.truncated;
    BuiltScene& scene = prepared.scene;
    scene.layout.sourceFormat = format;
    scene.layout.layers = std::move(toolpath.layers);
    scene.linePositions = std::move(toolpath.linePositions);
    // Has to follow the two moves above, as it works on the scene's own layers and line positions,
    // and precede the facts, whose dimensions are read from these bounds.
    computePreviewSceneBounds(scene.layout, scene.arrays());

    QJsonArray plates;
    for (const PreviewSceneLayer& layer : scene.layout.layers) {
        plates.append(QJsonObject{{QStringLiteral("number"), layer.number},
                                  {QStringLiteral("name"), gcodeLayerName(layer)},
                                  {QStringLiteral("instanceCount"), 0}});
    }
    prepared.facts = {{QStringLiteral("sourceFormat"), format},
                      {QStringLiteral("meshCount"), 0},
                      {QStringLiteral("instanceCount"), 0},
                      {QStringLiteral("triangleCount"), 0},
                      {QStringLiteral("dimensions"), dimensions(scene.layout)},
                      {QStringLiteral("plates"), plates}};
    return prepared;
}

PreparedScene meshScene(const QString& path, const QString& format, const SceneOptions& options,
                        const std::optional<QStringList>& readable, const QString& readRoot)
{
    ImportedModel model = readModelForScene(path, format, options.stepQuality, {}, readable, readRoot);
    // Copied before the model is moved into buildMeshScene, after which its contents can no longer
    // be relied on.
    const std::vector<int> declared = model.declaredPlateInstanceCounts;
    PreparedScene prepared;
    prepared.scene = buildMeshScene(std::move(model), options);
    prepared.facts = meshSceneFacts(prepared.scene.layout, declared);
    return prepared;
}

} // namespace

// Throws when there is no instance or no drawn triangle, so facts exist only for a scene that
// shows something.
QJsonObject meshSceneFacts(const PreviewSceneLayout& layout, const std::vector<int>& declaredPlateInstanceCounts)
{
    if (layout.instances.empty() || drawnTriangleCount(layout) == 0) {
        throw HelperError(QStringLiteral("The %1 file holds no triangles to show.").arg(layout.sourceFormat));
    }
    QJsonArray plates;
    for (std::size_t p = 0; p < layout.plates.size(); ++p) {
        int count = 0;
        // Declared counts are used only when there is one for each plate. For three plates, {2, 1,
        // 4} is taken as it stands; an empty list, as readThreeMf leaves when all listed instances
        // were placed, makes the loop below count them.
        if (declaredPlateInstanceCounts.size() == layout.plates.size()) {
            count = declaredPlateInstanceCounts[p];
        } else {
            for (const PreviewSceneInstance& instance : layout.instances) {
                // An instance holds its plate's index in the layout, not the number shown to the
                // user, hence the comparison with `p`.
                count += instance.plate == p ? 1 : 0;
            }
        }
        plates.append(QJsonObject{{QStringLiteral("number"), layout.plates[p].number},
                                  {QStringLiteral("name"), layout.plates[p].name},
                                  {QStringLiteral("instanceCount"), count}});
    }
    // The counts are cast because QJsonValue takes qint64 but has no constructor for std::size_t.
    return {{QStringLiteral("sourceFormat"), layout.sourceFormat},
            {QStringLiteral("meshCount"), qint64(layout.meshes.size())},
            {QStringLiteral("instanceCount"), qint64(layout.instances.size())},
            {QStringLiteral("triangleCount"), qint64(drawnTriangleCount(layout))},
            {QStringLiteral("dimensions"), dimensions(layout)},
            {QStringLiteral("plates"), plates}};
}

void requireModelFile(const QString& path)
{
    // QFileInfo follows links: a link to a regular file passes, a broken one is reported as not
    // existing, and a folder gets the second message.
    const QFileInfo info(path);
    if (!info.exists()) {
        throw HelperError(QStringLiteral("The model file %1 does not exist.").arg(path));
    }
    if (!info.isFile()) {
        throw HelperError(QStringLiteral("The model file %1 is not a regular file.").arg(path));
    }
}

PreparedScene prepareScene(const QString& path, const SceneOptions& options, std::size_t maxToolpathSegments,
                           const std::optional<QStringList>& readable, const QString& readRoot)
{
    // Checked before the format, so a missing file is reported as missing even when its suffix is
    // unsupported.
    requireModelFile(path);
    const QString format = sceneFormatForPath(path);
    if (isSceneToolpathFormat(format)) {
        return toolpathScene(path, format, maxToolpathSegments);
    }
    if (isSceneMeshFormat(format)) {
        return meshScene(path, format, options, readable, readRoot);
    }
    // A name without a suffix has an empty format, and the message then reads "from these files".
    throw HelperError(QStringLiteral("Preview scenes cannot be made from %1 files.")
                          .arg(format.isEmpty() ? QStringLiteral("these") : format));
}

} // namespace brimwell::helper
