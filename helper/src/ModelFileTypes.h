#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace brimwell::helper {

// What the library indexes: model files (STL, 3MF, OBJ, AMF, STEP/STP,
// G-code/GCO/BGCODE, and the scene formats the application previews: PLY,
// GLB/GLTF, DAE, FBX) and archives (zip, rar, 7z, tar and compressed tars).
struct ModelFileType {
    QString fileType;  // stored in Models.FileType, upper case: "STL", "TAR.GZ"
    QString suffix;    // the matched suffix with its dot, lower case: ".stl", ".tar.gz"
    bool isArchive = false;
};

// The type of a file by its name (case-insensitive), or nothing when the
// library does not index it.
std::optional<ModelFileType> modelFileTypeForName(const QString& fileName);

// Whether the library indexes a file of this name, archives included (the
// same test, without building the type).
bool isIndexedFileName(QStringView fileName);

// The title a newly indexed file gets: its name without the type suffix.
QString titleForFileName(const QString& fileName, const ModelFileType& type);

} // namespace brimwell::helper
