#pragma once

#include <QString>

#include <memory>

namespace brimwell {

class LibraryFileWatcher;

// One watched folder in use: a folder outside the library whose models are
// indexed in place, into an index the Core helper keeps in the settings folder.
// Held by the controller through a shared pointer; watcher callbacks and
// pending scans hold it weakly, so a rebuild of the sources ends them.
struct MacWatchFolderSource {
    // 20 lower-case hexadecimal digits, from the standardised path.
    QString key;
    // The folder, standardised (absolute, "." and ".." resolved, no trailing "/").
    QString rootPath;
    // The folder's name as shown; lengthened by the rebuild when two agree.
    QString displayName;
    // <support folder>/Settings/WatchFolders/<key>
    QString indexFolderPath;
    // <indexFolderPath>/brimwell.db
    QString databasePath;
    // The running watcher of the folder; none when starting it failed.
    std::shared_ptr<LibraryFileWatcher> watcher;

    // Every field from the folder and the application's support folder.
    static MacWatchFolderSource make(const QString& folderPath, const QString& applicationSupportFolder);
};

// A folder path with "." and ".." resolved, made absolute, without trailing "/".
QString standardizedFolderPath(const QString& path);
// The first 10 bytes of the SHA-256 of the standardised path, in hexadecimal.
QString watchFolderKey(const QString& folderPath);

// True when the texts are equal ignoring case (locale-aware), or when the
// lower-cased `path` begins with the lower-cased `other` and "/".
bool pathIsSameOrInside(const QString& path, const QString& other);
// Whether two folders are the same, or one lies inside the other, ignoring
// letter case: "Models" and "Models2" do not overlap.
bool pathsOverlap(const QString& a, const QString& b);

} // namespace brimwell
