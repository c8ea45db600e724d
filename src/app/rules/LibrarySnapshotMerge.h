#pragma once

#include "app/rules/WatchedModelOrigin.h"
#include "services/library/LibraryRecords.h"

#include <QDateTime>
#include <QHash>
#include <QString>

namespace brimwell {

// The library as one load reads it: the main library's snapshot with every
// watched folder's snapshot appended, and where each watched model came from.
struct MergedLibrarySnapshot {
    LibrarySnapshot snapshot;
    QHash<QString, WatchedModelOrigin> watchFolderModels;
};

// The model-id prefix and navigation root a watched folder's reader is given,
// so its ids and folder paths cannot collide with the library's.
QString watchedModelIDPrefix(const QString& sourceKey);
QString watchedNavigationRoot(const QString& displayName);

// Appends one watched folder's snapshot (read with watchedModelIDPrefix(key))
// and records the origin of each of its models.
void appendWatchedFolderSnapshot(MergedLibrarySnapshot& merged, const LibrarySnapshot& source, const QString& sourceKey);

// Sets the count of All Models to the number of models and that of Recent to
// the size of the Recent list the browser shows for them (the models indexed
// in the last 14 days, or the newest ones when there are none); other folders
// keep their counts.
void recountMergedFolders(QList<LibraryFolder>& folders, const QList<ModelItem>& models,
                          const QDateTime& now = QDateTime::currentDateTimeUtc());

} // namespace brimwell
