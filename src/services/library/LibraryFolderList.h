#pragma once

#include <vector>

#include "services/library/LibraryRecords.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace brimwell {

// The sidebar path of the Recent entry.
inline constexpr char recentFolderPath[] = "__brimwell_recent__";

// The library-relative paths ("a", "a/b") of every directory below `libraryRoot`,
// hidden ones included, in walk order. The ".brimwell" folder and everything in
// it are left out; symbolic links are not followed.
QStringList libraryDiskFolderPaths(const QString& libraryRoot);

// The (path, count) pairs of a folder count table, sorted by path with the
// user-facing case-insensitive ordering; the remote folder tree uses it too.
QList<std::pair<QString, qint64>> sortFolderCounts(const QHash<QString, qint64>& counts);

// The entry of a library folder: kind unsorted for "Unsorted" (any case),
// depth = components - 1.
LibraryFolder libraryFolderEntry(const QString& path, qint64 count);
// The entry of a folder below a watched folder's navigation root:
// depth = components - 2, at least 0.
LibraryFolder watchedFolderEntry(const QString& path, qint64 count);

// Models indexed in the 14 days before `now`, in input order; when there are
// none, the 25 most recently indexed (stable, newest first).
// The same as positions in `models`, in that order.
std::vector<qsizetype> recentModelIndices(const QList<ModelItem>& models, const QDateTime& now);
QList<ModelItem> recentLibraryModels(const QList<ModelItem>& models, const QDateTime& now = QDateTime::currentDateTimeUtc());
// The size of recentLibraryModels without building it.
qint64 recentLibraryModelCount(const QList<ModelItem>& models, const QDateTime& now = QDateTime::currentDateTimeUtc());

// The folder list of one load. Without a navigation root: All Models, Recent,
// the Unsorted entries, then every folder (from the models' folders and the
// directories on disk), sorted by path. With one: the watched folder's tree
// under its navigation root, alone.
QList<LibraryFolder> buildLibraryFolders(const QList<ModelItem>& models, const QString& libraryRoot,
                                         const std::optional<QString>& navigationRoot,
                                         const QDateTime& now = QDateTime::currentDateTimeUtc());

} // namespace brimwell
