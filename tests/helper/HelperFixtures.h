#pragma once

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
// A zip archive of the given (name, bytes) members.
QByteArray zipArchive(const QList<std::pair<QString, QByteArray>>& members);
// A solid square picture as PNG bytes.
QByteArray pngPicture(int width, int height, QRgb colour);

} // namespace brimwell::test
