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
// "/", empty pieces are dropped. "\Prints\\Old/" -> "Prints/Old". Blanks are
// part of a name (" lead.stl" is a file of its own), so nothing is trimmed.
QString normalizedFolderPath(const QString& folder);

// What a walk of the library found.
struct LibraryWalk {
    QList<FoundFile> files;
    // Library-relative paths of folders and files whose state could not be
    // read (permission denied, an I/O error), each with the reason: what lies
    // there is unknown, not gone.
    QStringList unreadable;
    QStringList unreadableReasons;
    // Names that are not valid UTF-8 (shown with replacement characters):
    // they cannot be stored faithfully and are left out.
    QStringList undecodableNames;

    bool isUnderUnreadable(const QString& relativePath) const;
};

// Lists the model files under `root`, in no particular order. Skips hidden
// entries (names beginning with "."), which covers the ".brimwell" folder,
// symbolic links (nothing outside the root is read, and links cannot loop),
// anything that is not a regular file, and the excluded folders (library-
// relative paths, compared without regard to case, with everything below them).
LibraryWalk findModelFiles(const QString& root, const QStringList& excludedFolders);

enum class FileState {
    present, // a regular file (filled in)
    absent,  // nothing there, or not a regular file
    unknown, // its state could not be read
};

// Stats one library-relative path the same way the walk does.
FileState statModelFile(const QString& root, const QString& relativePath, FoundFile& file);

} // namespace brimwell::helper
