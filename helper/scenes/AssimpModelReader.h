#pragma once

#include "modelpreview/ImportedModel.h"

#include <QByteArray>
#include <QSet>
#include <QString>

namespace brimwell::helper {

// OBJ, AMF, PLY, glTF/GLB, DAE and FBX through assimp: every mesh once, every
// node that shows one as an instance with its accumulated transform, the
// material's diffuse colour where the file gives a material. glTF coordinates
// are metres and become millimetres. The reader opens the model and the
// files of `namedFiles` (canonical paths, as the file system encodes them),
// no other, each reached by a name the model gives as it is read below
// `readRoot` (namedFilePathHere). Throws HelperError.
ImportedModel readModelWithAssimp(const QString& path, const QString& format, const QSet<QByteArray>& namedFiles,
                                  const QString& readRoot);

} // namespace brimwell::helper
