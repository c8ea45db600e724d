#pragma once

#include "import/ModelRows.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace brimwell::helper {

class LibraryRoot;

// Model files (not archives) the library indexes, by suffix (any letter case).
bool isModelFileName(const QString& fileName);
// Archives the library knows (.zip, .rar, .7z, .tar and compressed tars: .tar.gz,
// .tgz, .tar.bz2, .tbz2), as the application knows them.
bool hasArchiveSuffix(const QString& fileName);
// The archive's name without its archive suffix ("Kit.tar.gz" gives "Kit").
QString archiveStem(const QString& fileName);
// Files copied along with the models of an imported folder (pictures, documents,
// design sources), so that a model's related files come with it.
bool isCompanionFileName(const QString& fileName);
// The material library an OBJ names (".mtl"): it belongs with the model, so it
// is copied along even when it is named on its own.
bool isMaterialLibraryName(const QString& fileName);
// Names that archives and folders carry as leftovers of other systems
// ("__MACOSX" folders, "._" resource forks, ".DS_Store").
bool isJunkPathComponent(const QString& component);

// Entries of a folder whose names are not UTF-8, as Qt shows them (each
// undecodable byte a U+FFFD): no path text can name them, so a listing
// through paths passes them by without a word.
QStringList undecodableNamesIn(const QString& folder);

// The failure text for such an entry.
QString undecodableNameFailure(const QString& shownName);

// Lower-case hex SHA-256 of a file's contents; throws HelperError when unreadable.
QString sha256OfFile(const QString& path);

// Copies `source` into the folder `folderPath` under a free name made from
// `fileName` (uniqueFileName: the name itself, else "stem (2).ext", ...) and
// gives the name it took. Never writes through an existing name or link: when
// another import takes the chosen name first, the next free one is taken. The
// copy is written without a name (or under a scratch name in `scratchFolder`
// where the file system cannot do that) and takes its final name only when
// complete, so a killed import never leaves part of a file under a model's
// name. Throws HelperError.
QString copyToFreeName(const QString& source, const QString& folderPath, const QString& fileName,
                       const QString& scratchFolder);

// Gives the finished file `scratchFile` a free name in `folderPath` made from
// `fileName`, as copyToFreeName does, and returns it; copies across file
// systems. Throws HelperError; the scratch file is gone either way.
QString placeUnderFreeName(const QString& scratchFile, const QString& folderPath, const QString& fileName);

// Upper-case file type of a name: "STL", "ZIP", "TAR.GZ".
QString fileTypeOfName(const QString& fileName);
// Title of a new model: the name without its type suffix.
QString titleOfName(const QString& fileName);

} // namespace brimwell::helper
