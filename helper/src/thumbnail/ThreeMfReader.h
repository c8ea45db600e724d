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
// parts of the package) and the colours the triangles carry; beams of a beam
// lattice become thin prisms. Objects without build items are drawn as they
// are when the package has no build section. The XML is read as a stream and
// only the model parts the build reaches; a package that unpacks to more than
// a print file needs, holds too many triangles or instances, or whose
// objects contain themselves gives an empty mesh and the reason in `failure`.
Mesh readThreeMfMesh(const QString& packagePath, QString* failure = nullptr);

} // namespace brimwell::helper
