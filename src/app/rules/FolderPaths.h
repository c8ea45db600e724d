#pragma once

// The path rules of the folder actions: names typed by the user become one
// path component, library-relative paths are joined and split with "/", and
// the folders hidden from scans are compared in one normal form.

#include "services/library/LibraryRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace brimwell {

// A typed folder name as one path component: every "/", "\" and ":" becomes
// one space, then white space is trimmed from both ends. May be empty.
QString sanitizedFolderName(const QString& text);

// `name` cleaned by sanitizedFolderName, under `parentPath` (used unchanged)
// or alone when the parent is the library root (empty).
QString joinedFolderPath(const QString& parentPath, const QString& name);

// The name a local path ends in, trailing slashes ignored ("/a/b/" gives "b").
QString localPathName(const QString& path);

// The folder above a library-relative path: "a/b/c" gives "a/b", "a" and ""
// give "", and empty pieces are ignored ("/a/b/" gives "a").
QString parentFolderPath(const QString& path);

// The form in which hidden folders are compared: "\" read as "/", empty
// pieces dropped, white space trimmed ("\Prints\\Old/" gives "Prints/Old").
QString normalizedExcludedFolderPath(const QString& path);

// Whether `path` is already among the hidden folders, compared in normal form
// with letter case ignored.
bool isExcludedFolderListed(const QStringList& excludedFolders, const QString& path);

// A folder on disk of the library (kind folder or unsorted); the collections
// All Models, Recent and Favourites are not.
bool isLibraryDiskFolder(const LibraryFolder& folder);

// Whether a model whose folder is `modelFolder` lies in `folderPath` or below
// it: the folder is the path or begins with the path and "/", compared
// exactly, as the file system compares names. `folderPath` is a folder as the disk spells it;
// a folder beside it whose name differs only in letter case or Unicode form
// (the program makes no second folder in the other form, but another program
// may make either) holds only its own models.
bool isInFolderOrBelow(const QString& modelFolder, const QString& folderPath);

// How many of `models` lie in `folderPath` or below it, as isInFolderOrBelow says.
qsizetype countModelsInFolder(const QList<ModelItem>& models, const QString& folderPath);

// The confirmations of the folder actions. `fileCount` is the number of files
// on disk below the folder; it is named when it is more than the models.
QString deleteFolderConfirmationText(const QString& folderPath, qsizetype modelCount, qsizetype fileCount = 0);
QString hideFolderConfirmationText(const QString& normalizedPath);

} // namespace brimwell
