/*
 * Joins the snapshots of watched folders to the main library's and corrects the counts this makes
 * stale. Each watched folder is appended under its source key, which also goes into its model ids,
 * and the folder counts are set from the joined model list, so recountMergedFolders belongs after
 * the last append.
 */
#include "app/rules/LibrarySnapshotMerge.h"

#include "services/library/LibraryFolderList.h"

namespace brimwell {

QString watchedModelIDPrefix(const QString& sourceKey)
{
    return QStringLiteral("watched:") + sourceKey + QLatin1Char(':');
}

QString watchedNavigationRoot(const QString& displayName)
{
    return QStringLiteral("__brimwell_watched__/") + displayName;
}

void appendWatchedFolderSnapshot(MergedLibrarySnapshot& merged, const LibrarySnapshot& source, const QString& sourceKey)
{
    // The ids must already carry this prefix, because it is cut off by length without a check. For
    // key "k1" it is "watched:k1:", 11 characters, so "watched:k1:42" is recorded as "42".
    const qsizetype prefixLength = watchedModelIDPrefix(sourceKey).size();
    merged.snapshot.folders.append(source.folders);
    merged.snapshot.models.append(source.models);
    for (const ModelItem& model : source.models) {
        merged.watchFolderModels.insert(model.id, WatchedModelOrigin{sourceKey, model.id.mid(prefixLength)});
    }
}

void recountMergedFolders(QList<LibraryFolder>& folders, const QList<ModelItem>& models, const QDateTime& now)
{
    // Below zero means not yet counted: the models are gone through for this only if a Recent
    // folder is present, and then once.
    qint64 recentCount = -1;
    for (LibraryFolder& folder : folders) {
        if (folder.kind == LibraryFolder::Kind::all) {
            folder.count = models.size();
        } else if (folder.kind == LibraryFolder::Kind::recent) {
            if (recentCount < 0) {
                recentCount = recentLibraryModelCount(models, now);
            }
            folder.count = recentCount;
        }
    }
}

} // namespace brimwell
