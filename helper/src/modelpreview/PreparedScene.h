#pragma once

#include "gcode/GcodeToolpath.h"
#include "modelpreview/SceneBuilder.h"
#include "modelpreview/SceneOptions.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell::helper {

class ParsedArguments;

// A model file made into a scene, with what the answer says about it.
struct PreparedScene {
    BuiltScene scene;
    QJsonObject facts; // sourceFormat, meshCount, instanceCount, triangleCount, dimensions, plates
    bool truncated = false; // a G-code toolpath had more segments than were kept
};

// Throws HelperError unless `path` is a regular file (through symbolic
// links): a pipe or device in the model's place would keep its reader waiting
// for ever, and is named for what it is, not as missing.
void requireModelFile(const QString& path);

// Reads the model or G-code file at `path` and builds its scene, keeping at
// most `maxToolpathSegments` segments of a G-code toolpath; a model's reader
// opens of the files it names only `readable` where it is given, and only
// below `readRoot` (readModelForScene). Throws HelperError with the reason.
PreparedScene prepareScene(const QString& path, const SceneOptions& options,
                           std::size_t maxToolpathSegments = GcodeToolpathReader::defaultMaxSegments,
                           const std::optional<QStringList>& readable = std::nullopt, const QString& readRoot = {});

// What the answer says about a scene of meshes: source format, counts,
// dimensions and plates. Throws HelperError when it draws no triangle.
QJsonObject meshSceneFacts(const PreviewSceneLayout& layout, const std::vector<int>& declaredPlateInstanceCounts);

// The scene options of a preview command line (--up-axis, --model-color,
// --random-body-colors, --step-quality).
SceneOptions sceneOptions(const ParsedArguments& arguments);

} // namespace brimwell::helper
