#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// The file types of the library, once for the application and the Core
// helper: which files the library indexes (the helper's scan and import) and
// which of them are archives (the application's archive test, the archive
// import and review). A type the one knows and the other does not ends up
// indexed as something that then opens the wrong way.
namespace brimwell {

// A file the library indexes: model files (STL, 3MF, OBJ, AMF, STEP/STP,
// G-code/GCO/BGCODE, and the scene formats the preview shows: PLY, GLB/GLTF,
// DAE, FBX) and archives (zip, rar, 7z, tar and the gzip and bzip2 tars).
struct ModelFileType {
    QString fileType;  // stored in Models.FileType, upper case: "STL", "TAR.GZ"
    QString suffix;    // the matched suffix with its dot, lower case: ".stl", ".tar.gz"
    bool isArchive = false;
};

// The type of a file by its name (letter case ignored), or nothing when the
// library does not index it. A name that is only a suffix (".stl") has none.
std::optional<ModelFileType> modelFileTypeForName(QStringView fileName);

// The type of a file by its bytes, for content whose name says nothing: the
// formats that mark themselves (zip, with a 3MF package told apart by its
// model part under "3D/"; 7z; rar; tar; binary G-code; GLB; PLY; STEP) and
// STL, binary by the STL reader's own rule or text that opens with "solid".
// Nothing for anything else. Reads the head of `data` and, for a zip, its
// central directory; bounded by the size of `data`.
std::optional<ModelFileType> modelFileTypeForContent(QByteArrayView data);

// Whether the library indexes a file of this name, archives included.
bool isIndexedFileName(QStringView fileName);
// Whether the name is that of a model file the library indexes (not an archive).
bool isModelFileName(QStringView fileName);
// Whether the name ends in an archive suffix the library knows.
bool isArchiveFileName(QStringView fileName);

// The title a newly indexed file gets: its name without the type suffix.
QString titleForFileName(const QString& fileName, const ModelFileType& type);

// The archive types, lower case, as the application compares a model's file
// type: "zip", "rar", "7z", "tar", "tar.gz", "tgz", "tar.bz2", "tbz2".
const QStringList& archiveFileTypes();
// The same as name suffixes: ".zip", ".rar", ... ".tbz2".
const QStringList& archiveFileSuffixes();

} // namespace brimwell
