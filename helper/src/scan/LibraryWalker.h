#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace brimwell::helper {

// A model file seen on disk, as the walk found it.
struct FoundFile {
    QString relativePath; // "/"-separated, relative to the root
    qint64 sizeBytes = 0;
    qint64 modifiedNs = 0; // modification time, nanoseconds since the epoch
};

// Library-relative folder text as the settings keep it: backslashes become
// "/", empty pieces are dropped, white space trimmed. "\Prints\\Old/" -> "Prints/Old".
QString normalizedFolderPath(const QString& folder);

// Lists the model files under `root`, in no particular order. Skips hidden
// entries (names beginning with "."), which covers the ".brimwell" folder,
// symbolic links (nothing outside the root is read, and links cannot loop),
// anything that is not a regular file, and the excluded folders (library-
// relative paths, compared without regard to case, with everything below them).
QList<FoundFile> findModelFiles(const QString& root, const QStringList& excludedFolders);

// Stats one library-relative path the same way the walk does; false when it
// is not a regular file (or a link, or missing).
bool statModelFile(const QString& root, const QString& relativePath, FoundFile& file);

} // namespace brimwell::helper
