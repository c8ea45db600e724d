#pragma once

#include <QString>
#include <QStringList>

namespace brimwell::helper {

// <support folder>/Cache/<name>: where the helper puts files it makes for the
// application to open (extracted archive entries, related files, preview
// pages). The support folder is the application's: <XDG data home>/Brimwell.
// The folder is created; throws HelperError when it cannot be.
QString helperCacheFolder(const QString& name);

// The folder below which the model at `modelPath` and the files it names are
// read: for an archive's entry taken out into the cache (extractArchiveEntry
// into "ArchiveEntries"), the folder of its own it was laid out in, which
// holds all of its archive it may read; else `libraryRoot`, the library or
// watched folder the application lists the model in, when the model lies in
// it, spelled as given (the library by either spelling is one library,
// leadsWithin); else, for a model in no library, its own folder, canonical.
// Nothing found above the model decides it. Throws HelperError for a model whose path
// lies in `libraryRoot` but that leads out of it (a link put in its place):
// it is not read, as the scan would not list it.
QString modelReadRoot(const QString& modelPath, const QString& libraryRoot = {});

// Keeps the cache folder `name` within its bound (trimCacheFolder) after the
// helper has put `keep` into it.
void trimHelperCacheFolder(const QString& name, const QStringList& keep);

// Keeps `folder` within `maxBytes`: its items (each file or folder right
// inside it, with everything below) go oldest first, an item's age being the
// newest modification in it. Never removed: an item that holds a path of
// `keep`, and an item that holds a file some process has open (a program
// still reading an entry it was given).
void trimCacheFolder(const QString& folder, qint64 maxBytes, const QStringList& keep);

} // namespace brimwell::helper
