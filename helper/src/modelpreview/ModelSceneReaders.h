#pragma once

#include "modelpreview/ContainedSceneReader.h"
#include "modelpreview/ImportedModel.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell::helper {

// The scene formats by file type (upper case, as the library stores it or
// the suffix upper-cased): meshes read here (STL, 3MF), meshes read by the
// third-party readers in a process of their own (OBJ, AMF, PLY, GLTF, GLB, DAE, FBX, STEP, STP,
// IGES, IGS) and toolpaths (GCODE, GCO, BGCODE).
bool isSceneMeshFormat(const QString& fileType);
bool isSceneToolpathFormat(const QString& fileType);

// The upper-case type of a file name for scenes ("STL", "GLB", ...).
QString sceneFormatForPath(const QString& path);

// Reads a mesh format. Throws HelperError with the reason. The third-party
// readers run under `limits`, opening of the files the model names only
// `readable` where it is given, and only below `readRoot`
// (readModelInChildProcess); content that once
// ran into their processor-time limit is refused as it was then, without
// being read again.
ImportedModel readModelForScene(const QString& path, const QString& format, const QString& stepQuality,
                                const SceneReaderLimits& limits = {},
                                const std::optional<QStringList>& readable = std::nullopt,
                                const QString& readRoot = {});

} // namespace brimwell::helper
