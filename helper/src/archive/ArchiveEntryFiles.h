#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <functional>

namespace brimwell::helper {

class JsonTextWriter;

// What the application needs to know of one file inside an archive.
struct ArchiveEntryFacts {
    QString entryPath;    // from the archive's top, "/"-separated, as its models are indexed
    QString fileType;     // upper case: "STL", "PNG"; empty without a suffix
    qint64 size = -1;     // -1 when the archive does not say
    bool canPreview = false;
    bool canSendToSlicer = false;
};

// The file type of a name (upper case, "TAR.GZ" kept whole) and what can be
// done with such a file.
QString entryFileType(const QString& name);
bool canPreviewFileType(const QString& fileType);
bool canSendFileTypeToSlicer(const QString& fileType);

// Throws HelperError unless `archivePath` is a regular file, saying whether
// it is missing or something else (a pipe would never end a read).
void requireArchiveFile(const QString& archivePath);

// The regular files of an archive in stored order, without folders, links,
// leftovers of other systems ("__MACOSX", "._" files) and entries whose
// path could not be extracted safely. A name the library could not hold
// (hidden characters, too long) is listed as the sanitiser of names makes it,
// and extracted by that name. Throws HelperError when the archive
// cannot be read.
QList<ArchiveEntryFacts> listArchiveFiles(const QString& archivePath);

// Files of the archive that cannot be listed, how many for each reason ("path
// leads outside the archive", "name could not be read", "name kept for the
// library"). A name the library could not hold is listed, not counted here.
using UnlistedArchiveFiles = QMap<QString, qsizetype>;

// The same files handed to `visit` one at a time as they are read; the files
// that cannot be listed are counted in `unlisted` when it is given.
void forEachArchiveFile(const QString& archivePath, const std::function<void(const ArchiveEntryFacts&)>& visit,
                        UnlistedArchiveFiles* unlisted = nullptr);

// Writes the entry as an answer element: id, modelId, entryPath, fileType,
// fileSizeBytes (when known), canPreview, canSendToSlicer.
void writeArchiveEntryJson(JsonTextWriter& json, const ArchiveEntryFacts& entry, const QString& modelId);

// Writes one entry of the archive into a folder of its own inside `folder`
// (named after a digest of archive and entry) under the entry's own file name,
// and gives the file's path. Refuses, with a clear error, an entry path that
// is absolute or climbs out with "..", an entry the archive does not hold, and
// an entry that unpacks to far more than the archive could hold (a
// decompression bomb). A partial file is never left behind. An entry may
// unpack to `freeBytes` plus 200 times the archive's own size.
QString extractArchiveEntry(const QString& archivePath, const QString& entryPath, const QString& folder,
                            qint64 freeBytes = 1LL << 30);

} // namespace brimwell::helper
