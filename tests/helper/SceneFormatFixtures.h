#pragma once

#include <QByteArray>
#include <QString>

namespace brimwell::test {

// A box from the origin to (x, y, z) in the scene formats the preview reads
// with its third-party readers, and in 3MF: eight corners, twelve triangles.
QByteArray plyBox(float x, float y, float z);
// The AMF and 3MF boxes declare `unit` ("inch", ...; none when empty).
QByteArray amfBox(float x, float y, float z, const QByteArray& unit = "millimeter");
QByteArray threeMfBox(float x, float y, float z, const QByteArray& unit = "millimeter");
// The COLLADA box declares its unit as `metresPerUnit` metres.
QByteArray colladaBox(float x, float y, float z, double metresPerUnit = 0.001);
// An ASCII FBX box declaring `unitScaleFactor` centimetres per unit (none
// when empty).
QByteArray fbxBox(float x, float y, float z, const QByteArray& unitScaleFactor);
// A binary glTF (one file).
QByteArray glbBox(float x, float y, float z);

// A glTF whose buffer is a file of its own, named `bufferUri` in the JSON;
// with `imageUri`, the file names a texture too.
struct GltfFiles {
    QByteArray json;
    QByteArray buffer;
};
GltfFiles gltfBox(float x, float y, float z, const QString& bufferUri, const QString& imageUri = {});

// A glTF of an assembly: `placements` nodes under one root, each placing the
// same mesh (a wavy sheet of `columns` x `rows` quads, two triangles each)
// at a place of its own; its buffer is a file of its own, named `bufferUri`.
GltfFiles gltfAssembly(int placements, int columns, int rows, const QString& bufferUri);

// A COLLADA scene whose node k places node k+1 twice, `depth` levels down to
// a node that places a box: 2^depth boxes from a file of a few kilobytes.
QByteArray colladaDoublingNodes(int depth);

} // namespace brimwell::test
