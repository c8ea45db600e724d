#pragma once

#include "support/PictureBytes.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <utility>

namespace brimwell::test {

// Small model files for helper tests.
QByteArray asciiStlTetrahedron(const QByteArray& name = "tetra", float scale = 10.0f);
QByteArray binaryStlTetrahedron(float scale = 10.0f);
QByteArray objCube(float size = 10.0f);
// A 3MF package holding a cube; with a picture, the package thumbnail points at it.
QByteArray threeMfCube(const QImage& thumbnail = QImage());
// COLLADA library nodes of which node k places node k+1 twice, `depth` levels
// down to a node that places `geometryUrl`: 2^depth placements from a few lines.
QByteArray colladaDoublingLibraryNodes(int depth, const QByteArray& geometryUrl);
// An AMF file of one triangle.
QByteArray amfTriangle();
// A zip archive of the given (name, bytes) members.
QByteArray zipArchive(const QList<std::pair<QString, QByteArray>>& members);

} // namespace brimwell::test
