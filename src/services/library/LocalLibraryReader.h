#pragma once

#include "services/library/LibraryRecords.h"
#include "services/library/LocalLibraryReaderError.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace brimwell {

// Reads a library database (the main library's, or a watched folder's own
// index) without writing to it. Made per use; every read opens its own
// read-only connection and closes it before returning. The statements of one
// read run in one transaction, so a read never sees a writer's half-done work.
struct LocalLibraryReader {
    // Root folder of the library: model files resolve against it and the disk
    // folders are listed under it.
    QUrl libraryRootURL;
    // The database file; by default <root>/.brimwell/brimwell.db.
    std::optional<QUrl> databaseURL;
    // Put in front of every model id the reader produces.
    QString modelIDPrefix;
    // When set, every model folder is placed under it and the folder list is
    // a watched folder's tree.
    std::optional<QString> navigationRoot;

    QString databaseFilePath() const;

    // The whole snapshot, read off the calling thread. Stored thumbnails are
    // left in the database (ModelItem::unreadThumbnail); a model without one
    // shows its first gallery image. Throws LocalLibraryReaderError.
    QCoro::Task<LibrarySnapshot> loadSnapshot() const;
    // The gallery images of one model (its stored id, without the prefix), read
    // off the calling thread. Throws LocalLibraryReaderError.
    QCoro::Task<QList<ModelImageItem>> loadImages(const QString& modelId) const;

    // The one model stored under a library-relative path ("/" or "\\" between
    // components, any letter case), read off the calling thread; nothing when
    // there is none. Its thumbnail is only the stored one, without slicer
    // result or preview axis. Throws LocalLibraryReaderError.
    QCoro::Task<std::optional<ModelItem>> loadModel(const QString& relativePath) const;

    // The synchronous bodies of the loads.
    LibrarySnapshot readSnapshot() const;
    QList<ModelImageItem> readImages(const QString& modelId) const;
    std::optional<ModelItem> readModel(const QString& relativePath) const;

    QList<LibraryFolder> buildFolders(const QList<ModelItem>& models) const;
};

// The text of a stored thumbnail that a load left unread (in its database or
// in the thumbnail cache on disk), trimmed; nothing when it is gone or blank.
// Throws LocalLibraryReaderError.
std::optional<QString> readUnreadThumbnail(const UnreadThumbnail& thumbnail);

// The model with its unread stored thumbnail read into both thumbnail texts
// (a model without one is given back as it is). Throws LocalLibraryReaderError.
ModelItem withThumbnailRead(ModelItem model);
// The same, read off the calling thread.
QCoro::Task<ModelItem> loadThumbnail(ModelItem model);

} // namespace brimwell
