#pragma once

#include "services/library/LibraryRecords.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace brimwell {

// The thumbnail cache on disk: pictures a library keeps out of memory (a
// remote library past its memory budget), one file each, read again when a
// view shows them. It lives in the support folder's "Cache", so clearing the
// image cache empties it. Each library has a folder of its own in it (a
// remote server's is named from its address), and all of them together stay
// within one size: past it, the oldest files go. A picture that is gone
// (cleared or evicted) is fetched again by whoever stored it.

// <support folder>/Cache/Thumbnails.
QString thumbnailDiskCacheFolder(const QString& supportFolder);

// What the files of the cache folder may take together.
inline constexpr qint64 thumbnailDiskCacheBytes = 512LL * 1024 * 1024;

// Writes the picture's bytes (already checked within its budget) into the
// folder `group` of `cacheFolder` under a name made from `key`, replacing an
// earlier file of the same key, and gives the stored thumbnail that stands
// for it: its cacheFilePath, the length of its base64 text and a hash of its
// bytes. None when it cannot be written. When the files of `cacheFolder`
// (every group's) then pass `maximumBytes`, the oldest of them are removed
// until they fit again; the one just written stays. The first write of a
// process measures the folder once. Touches the disk: call it off the main
// thread.
std::optional<UnreadThumbnail> storeThumbnailOnDisk(const QString& cacheFolder, const QString& group,
                                                    const QString& key, QByteArrayView picture,
                                                    qint64 maximumBytes = thumbnailDiskCacheBytes);

// The picture of a cache file as base64 text; none when the file is gone or
// unreadable.
std::optional<QString> readThumbnailFromDisk(const QString& path);

} // namespace brimwell
