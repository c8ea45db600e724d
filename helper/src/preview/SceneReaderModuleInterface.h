#pragma once

#include "preview/ImportedModel.h"

#include <QString>

// The one entry point of the scene reader module
// (libBrimwellHelperSceneReaders.so, beside the program): reads a model file
// that needs one of the large model libraries (assimp for OBJ, AMF, PLY,
// glTF/GLB, DAE and FBX; OpenCASCADE for STEP and IGES) into `model`.
// `format` is the upper-case file type ("OBJ", "STEP", ...), `stepQuality`
// the tessellation quality ("Balanced", "High" or "Ultra"). Returns 1 on
// success; on failure 0 with the reason in `error`. Kept out of the program
// itself so that the commands that read no such file start without loading
// those libraries.
namespace brimwell::helper {

inline constexpr const char* kSceneReaderModuleFileName = "libBrimwellHelperSceneReaders.so";
inline constexpr const char* kSceneReaderModuleEntryPoint = "brimwellReadModelForScene";

using ReadModelForSceneFunction = int (*)(const char* pathUtf8, const char* format, const char* stepQuality,
                                          ImportedModel* model, QString* error);

} // namespace brimwell::helper
