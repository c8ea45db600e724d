#pragma once

#include "services/corehelper/ArchiveEntryItem.h"
#include "services/library/LibraryRecords.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell {

// The eight name endings of archives, in the order they are tested.
const QStringList& archiveNameSuffixes();
// Whether a file name or an entry path ends in one of them, letter case
// ignored. A plain ".gz" or ".bz2" is not an archive.
bool hasArchiveNameSuffix(const QString& name);

// Whether an archive entry is a model that importing the archive brings into
// the library: a slicer-ready model, or any other model file the library
// indexes (a scene format such as FBX or glTF). The archive options window,
// the archive review and the Core helper's extraction count the same entries.
bool isImportableArchiveEntry(const ArchiveEntryItem& entry);

// The archives among and below the chosen items, by path: an item whose name
// ends in an archive suffix, or any entry below a chosen folder whose name
// does (hidden ones included; symbolic links to folders are not followed).
// Repeated paths are dropped and the rest sorted by plain text order.
QStringList findArchiveFiles(const QStringList& itemPaths);

// The folder of the library a manual import goes to, from the sidebar's
// selection: a folder on disk (its path, which may be empty); nothing for the
// views (All Models, Recent, Favourites), for watched folders and without a
// selection, which all mean the library root.
std::optional<QString> manualImportDestinationFolder(const std::optional<LibraryFolder>& selectedFolder);

// The local files named by a dropped "text/uri-list": one URL a line, "#"
// lines are comments. Lines that are not valid UTF-8, not a URL or not a
// local file give nothing; the rest keep their order.
QStringList localFilesFromUriList(const QByteArray& uriList);

} // namespace brimwell
