#pragma once

#include "thumbnail/Mesh.h"

#include <QByteArray>
#include <QString>

namespace brimwell::helper {

// The picture a 3MF package carries for itself (the package thumbnail named
// in its relationships, else Metadata/thumbnail.png or the first plate
// picture), as the stored image bytes; empty when there is none.
QByteArray readThreeMfThumbnail(const QString& packagePath);

// The printable geometry of a 3MF package: every build item's object, with
// components and transforms applied (components may live in other model
// parts of the package). Objects without build items are drawn as they are
// when the package has no build section.
Mesh readThreeMfMesh(const QString& packagePath);

} // namespace brimwell::helper
