#pragma once

#include "thumbnail/Mesh.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>

namespace brimwell::helper {

// Gives the text of a material library an OBJ names with "mtllib", or an
// empty array when there is none to read.
using ObjMaterialLibraryLoader = std::function<QByteArray(const QString& name)>;

// Reads the geometry of a Wavefront OBJ text: "v" positions, with the colour
// some exporters put after them ("v x y z r g b", 0..1), and "f" faces (any
// vertex/texture/normal index form, negative indices counted from the end,
// polygons split into fans). A face takes the diffuse colour ("Kd") of the
// material its "usemtl" names, else the mean of its corners' colours. "l"
// lines and "p" points are kept for files without faces. Everything else is
// ignored; elements that name missing vertices are dropped. A file with more
// vertices, triangles, lines or points than one drawing may hold gives an
// empty mesh.
Mesh readObjMesh(const QByteArray& text, const ObjMaterialLibraryLoader& loadMaterialLibrary = {});

// The "Kd" colour of each "newmtl" of a material library, as opaque ARGB.
QHash<QString, std::uint32_t> readObjMaterialColours(const QByteArray& text);

} // namespace brimwell::helper
