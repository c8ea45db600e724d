#pragma once

#include "services/library/LibraryRecords.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace brimwell {

// The thumbnail cache on disk: pictures a library keeps out of memory (a
// remote library past its memory budget), one file each, read again when a
// view shows them. It lives in the support folder's "Cache", so clearing the
// image cache empties it.

// <support folder>/Cache/Thumbnails.
QString thumbnailDiskCacheFolder(const QString& supportFolder);

// Writes the picture's bytes (already checked within its budget) into `folder`
// under a name made from `key`, replacing an earlier file of the same key,
// and gives the stored thumbnail that stands for it: its cacheFilePath, the
// length of its base64 text and a hash of its bytes. None when it cannot be
// written. Touches the disk: call it off the main thread.
std::optional<UnreadThumbnail> storeThumbnailOnDisk(const QString& folder, const QString& key, QByteArrayView picture);

// The picture of a cache file as base64 text; none when the file is gone or
// unreadable.
std::optional<QString> readThumbnailFromDisk(const QString& path);

} // namespace brimwell
