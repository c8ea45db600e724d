#pragma once

#include "modelpreview/ImportedModel.h"

#include <QString>

namespace brimwell::helper {

// OBJ, AMF, PLY, glTF/GLB, DAE and FBX through assimp: every mesh once, every
// node that shows one as an instance with its accumulated transform, the
// material's diffuse colour where the file gives a material. glTF coordinates
// are metres and become millimetres. Throws HelperError.
ImportedModel readModelWithAssimp(const QString& path, const QString& format);

} // namespace brimwell::helper
