#pragma once

#include "services/library/LibraryRecords.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace brimwell {

// The path of the watched folders' pseudo root; each watched folder's entries
// have paths below it.
inline constexpr QLatin1StringView watchedFoldersRootPath{"__brimwell_watched__"};

// Whether an entry belongs to the watched folders (the pseudo root or below it).
bool isWatchedFolderEntry(const LibraryFolder& folder);

// Whether `folder` lies under a collapsed entry of `folders`. Collections
// (All, Recent, Favourites) are never hidden; a collapsed entry itself stays.
bool isHiddenByCollapsedFolder(const LibraryFolder& folder, const QList<LibraryFolder>& folders,
                               const QSet<QString>& collapsedFolderIDs);

// `folders` without the entries hidden under collapsed ones, in order.
QList<LibraryFolder> visibleFolders(const QList<LibraryFolder>& folders, const QSet<QString>& collapsedFolderIDs);

// The sidebar's three sections, each in `folders` order without hidden entries.
QList<LibraryFolder> sidebarCollectionFolders(const QList<LibraryFolder>& folders,
                                              const QSet<QString>& collapsedFolderIDs);
QList<LibraryFolder> sidebarLibraryFolders(const QList<LibraryFolder>& folders, const QSet<QString>& collapsedFolderIDs);
QList<LibraryFolder> sidebarWatchedFolders(const QList<LibraryFolder>& folders, const QSet<QString>& collapsedFolderIDs);

// Whether an entry has a direct child in `folders` (and so a disclosure control).
bool folderHasChildren(const LibraryFolder& folder, const QList<LibraryFolder>& folders);

// Groups watched-folder sources by their display name, lower-cased; each group
// keeps the order in which `sources` yields them. `Sources` is any range of
// values with a `displayName` text.
template <typename Sources>
auto groupWatchFolderSourcesByName(const Sources& sources)
{
    using Source = std::decay_t<decltype(*std::begin(sources))>;
    QHash<QString, QList<Source>> groups;
    for (const Source& source : sources) {
        groups[source.displayName.toLower()].append(source);
    }
    return groups;
}

} // namespace brimwell
