#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace brimwell::helper {

// The files a model file names and needs beside it: a glTF's buffers and
// images, an OBJ's material libraries and the textures those name. Such
// references are outside input: only a plain relative path to a file in the
// model's folder or below it counts; data: URIs, URIs with a scheme, absolute
// paths and paths with a ".." component name no file.

// A reference as a path relative to the model's folder ("/"-separated, "."
// components dropped), or nothing when it names no file there.
// `percentEncoded`: the reference is a URI (glTF), so %xx is decoded first.
std::optional<QString> confinedReference(const QString& reference, bool percentEncoded);

// The confined buffer, image and shader source files a glTF description
// names, in either of its forms.
QStringList gltfNamedFiles(const QByteArray& json);
// The confined material libraries of an OBJ's "mtllib" lines.
QStringList objMaterialLibraries(const QByteArray& obj);
// The confined texture files of a material library's "map_..." and similar lines.
QStringList materialTextureFiles(const QByteArray& mtl);

// Every file a model of this stored type ("GLTF", "OBJ") names, directly or
// through its material libraries, relative to the model's folder, each once.
// `read` gives the bytes of a file by such a relative path (empty when
// there is none); the model itself is read under the name "".
QStringList namedFilesOfModel(const QString& fileType, const std::function<QByteArray(const QString&)>& read);

// The stored types ("GLTF", "OBJ") of files that can name files of their own.
const QStringList& fileTypesNamingFiles();
// Whether files of this stored type can name files of their own.
bool canNameFiles(const QString& fileType);

// What of a model file on disk says which files it names, as
// namedFilesOfModel reads the model: a glTF description whole (up to a
// bound), of an OBJ only its "mtllib" lines, so a large mesh is never held.
QByteArray modelReferenceText(const QString& path, const QString& fileType);

// namedFilesOfModel for a model on disk: the named files that are regular
// files in the model's folder or below it (links are not followed out).
QStringList namedFilesOnDisk(const QString& modelPath, const QString& fileType);

} // namespace brimwell::helper
