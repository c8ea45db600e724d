#pragma once

#include <QString>

namespace brimwell::helper {

// The standardised path of a watched folder: absolute, "." and ".." resolved,
// no trailing "/". Symbolic links are not resolved.
QString standardizedFolderPath(const QString& folder);

// The key of a watched folder: the first 10 bytes of the SHA-256 of its
// standardised path (UTF-8), as 20 lower-case hexadecimal digits. The
// application finds the folder's index under this key.
QString watchFolderKey(const QString& folder);

// <settings folder>/WatchFolders/<key>/brimwell.db
QString watchFolderDatabasePath(const QString& settingsFolder, const QString& folder);

} // namespace brimwell::helper
