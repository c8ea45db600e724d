#pragma once

#include <QByteArray>
#include <QString>

namespace brimwell::test {

// A box from the origin to (x, y, z) in the scene formats the preview reads
// with its third-party readers: eight corners, twelve triangles.
QByteArray plyBox(float x, float y, float z);
QByteArray amfBox(float x, float y, float z);
QByteArray colladaBox(float x, float y, float z);
// A binary glTF (one file).
QByteArray glbBox(float x, float y, float z);

// A glTF whose buffer is a file of its own, named `bufferUri` in the JSON;
// with `imageUri`, the file names a texture too.
struct GltfFiles {
    QByteArray json;
    QByteArray buffer;
};
GltfFiles gltfBox(float x, float y, float z, const QString& bufferUri, const QString& imageUri = {});

} // namespace brimwell::test
