#pragma once

#include "thumbnail/Mesh.h"

#include <QByteArray>
#include <QString>

#include <vector>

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
// a print file needs, holds or places too many vertices, triangles, objects
// or instances, nests its objects too deep, or whose objects contain
// themselves gives an empty mesh and the reason in `failure`.
//
// When `items` is given, it receives where each build item that placed any
// triangles lies in the mesh, in the build's order (vertices and triangles of
// one item are contiguous).
//
// When `unit` is given, it receives the unit the main model part declares,
// as written ("millimeter", "inch", ...; empty when it declares none): the
// mesh is in that unit. A thumbnail has no size; whatever measures the mesh
// applies the unit (readerUnitInMillimetres).
struct ThreeMfBuildItem {
    QString objectId;
    QString name; // the object's own name, may be empty
    std::size_t firstVertex = 0;
    std::size_t vertexCount = 0;
    std::size_t firstTriangle = 0;
    std::size_t triangleCount = 0;
};
Mesh readThreeMfMesh(const QString& packagePath, QString* failure = nullptr, std::vector<ThreeMfBuildItem>* items = nullptr,
                     QString* unit = nullptr);

} // namespace brimwell::helper
