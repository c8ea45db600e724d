/*
 * Decides which folder entries the sidebar shows and in which section. The tree is not stored as
 * links: an entry lies below another when its path continues the other's path after a slash, with
 * depth telling the levels apart. The list functions each hand a test to visibleWhere, which
 * prepares the collapsed branches once and then filters the entries in their given order.
 */
#include "app/rules/SidebarSections.h"

namespace brimwell {

namespace {

bool isCollection(LibraryFolder::Kind kind)
{
    return kind == LibraryFolder::Kind::all || kind == LibraryFolder::Kind::recent
        || kind == LibraryFolder::Kind::favourites;
}

// The collapsed entries of a folder list, prepared once for many questions.
class CollapsedBranches {
public:
    CollapsedBranches(const QList<LibraryFolder>& folders, const QSet<QString>& collapsedFolderIDs)
    {
        if (collapsedFolderIDs.isEmpty()) {
            return;
        }
        for (const LibraryFolder& folder : folders) {
            if (collapsedFolderIDs.contains(folder.id)) {
                // The slash ends the prefix at a whole path component: collapsing "a/b" hides
                // "a/b/c" but not "a/bc". It also keeps the collapsed entry itself visible, since
                // "a/b" does not start with "a/b/".
                m_branches.append({folder.depth, folder.path + QLatin1Char('/')});
            }
        }
    }

    bool hides(const LibraryFolder& folder) const
    {
        if (m_branches.isEmpty() || isCollection(folder.kind)) {
            return false;
        }
        for (const Branch& branch : m_branches) {
            // One collapsed ancestor at whatever distance is enough: with "a" collapsed at depth
            // 0, "a/b/c" at depth 2 is hidden although "a/b" is not collapsed.
            if (branch.depth < folder.depth && folder.path.startsWith(branch.prefix)) {
                return true;
            }
        }
        return false;
    }

private:
    // A branch holds the folders below it on disk: a folder whose name
    // differs from it only in letter case is another folder, with its own.
    struct Branch {
        qint64 depth;
        QString prefix;
    };
    QList<Branch> m_branches;
};

template <typename Keep>
QList<LibraryFolder> visibleWhere(const QList<LibraryFolder>& folders, const QSet<QString>& collapsedFolderIDs,
                                  Keep&& keep)
{
    const CollapsedBranches collapsed(folders, collapsedFolderIDs);
    QList<LibraryFolder> result;
    for (const LibraryFolder& folder : folders) {
        if (keep(folder) && !collapsed.hides(folder)) {
            result.append(folder);
        }
    }
    return result;
}

} // namespace

bool isWatchedFolderEntry(const LibraryFolder& folder)
{
    // The slash keeps out an ordinary folder whose name merely begins with the pseudo root's text.
    return folder.path == watchedFoldersRootPath
        || folder.path.startsWith(QString(watchedFoldersRootPath) + QLatin1Char('/'));
}

bool isHiddenByCollapsedFolder(const LibraryFolder& folder, const QList<LibraryFolder>& folders,
                               const QSet<QString>& collapsedFolderIDs)
{
    // The branches are gathered anew on each call, so filtering a whole list is cheaper through
    // visibleFolders.
    return CollapsedBranches(folders, collapsedFolderIDs).hides(folder);
}

QList<LibraryFolder> visibleFolders(const QList<LibraryFolder>& folders, const QSet<QString>& collapsedFolderIDs)
{
    return visibleWhere(folders, collapsedFolderIDs, [](const LibraryFolder&) { return true; });
}

QList<LibraryFolder> sidebarCollectionFolders(const QList<LibraryFolder>& folders,
                                              const QSet<QString>& collapsedFolderIDs)
{
    return visibleWhere(folders, collapsedFolderIDs, [](const LibraryFolder& f) { return isCollection(f.kind); });
}

QList<LibraryFolder> sidebarLibraryFolders(const QList<LibraryFolder>& folders, const QSet<QString>& collapsedFolderIDs)
{
    return visibleWhere(folders, collapsedFolderIDs, [](const LibraryFolder& f) {
        // Watched entries are taken out by path, not by kind, so those of these two kinds appear
        // in the watched section and not in both.
        return (f.kind == LibraryFolder::Kind::unsorted || f.kind == LibraryFolder::Kind::folder)
            && !isWatchedFolderEntry(f);
    });
}

QList<LibraryFolder> sidebarWatchedFolders(const QList<LibraryFolder>& folders, const QSet<QString>& collapsedFolderIDs)
{
    return visibleWhere(folders, collapsedFolderIDs, [](const LibraryFolder& f) { return isWatchedFolderEntry(f); });
}

bool folderHasChildren(const LibraryFolder& folder, const QList<LibraryFolder>& folders)
{
    if (isCollection(folder.kind)) {
        return false;
    }
    const QString prefix = folder.path + QLatin1Char('/');
    for (const LibraryFolder& child : folders) {
        // Only the very next level counts: for "a" at depth 0, a list holding "a/b/c" at depth 2
        // but no "a/b" gives no child.
        if (child.depth == folder.depth + 1 && child.path.startsWith(prefix)) {
            return true;
        }
    }
    return false;
}

} // namespace brimwell
