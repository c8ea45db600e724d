#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include <stdexcept>

namespace brimwell::helper {

// A path, name or archive entry that would lead outside the library root (or
// onto something that is not a plain file or folder). The text is shown to
// the user as it is.
class LibraryPathError : public std::runtime_error {
public:
    explicit LibraryPathError(const QString& message);
    QString message() const;
};

// Splits a library-relative path text at "/" and "\" (empty pieces dropped)
// and refuses anything that could leave the library or reach its index:
// an absolute path or drive prefix, "." or "..", the reserved ".brimwell"
// folder, control characters and over-long names. `what` names the value in
// the error text ("Folder", "Archive entry", ...).
QStringList libraryPathComponents(const QString& text, const QString& what);

// An archive entry's path from the archive's top: a leading "./" names the
// top (tar writes every entry so when given "."), however often it is given.
// Any other "." or ".." stays, for the rules above to refuse.
QString archiveEntryBelowTop(const QString& entryPath);
// libraryPathComponents of an archive entry's path below the top ("Archive entry");
// a name that could not be read (one holding U+FFFD) is refused too.
QStringList archiveEntryComponents(const QString& entryPath);

// A folder path in its stored form: components joined with "/"; the empty
// text is the library root.
QString normalizedLibraryFolder(const QString& text, const QString& what = QStringLiteral("Folder"));

// A file path in its stored form; it must name at least one component.
QString normalizedLibraryFile(const QString& text, const QString& what = QStringLiteral("Path"));

// One name (file or folder) without separators, checked by the same rules;
// it also may hold no control, direction or format character, nor a line or
// paragraph separator, which would make it show as another name.
QString checkedName(const QString& name, const QString& what = QStringLiteral("Name"));

// Joins two stored folder paths (either may be empty).
QString joinedLibraryPath(const QString& folder, const QString& name);

// The folder part and the last component of a stored path.
QString parentOfLibraryPath(const QString& path);
QString lastComponentOfLibraryPath(const QString& path);

// Equal, or `path` lies below `folder` (every path lies below the root, the
// empty folder). Compared exactly, as the file system compares names.
bool isSameOrBelowFolder(const QString& path, const QString& folder);

// Replaces characters that no name from outside may hold ("/", "\", ":",
// control, direction and format characters, ...) by "-", trims blanks and
// dots; may be empty.
QString sanitizedFileName(const QString& name);

// The library root folder, resolved once. Every absolute path the helper
// writes to is made here, from stored (already normalised) relative paths.
class LibraryRoot {
public:
    // Throws when the folder does not exist.
    explicit LibraryRoot(const QString& path);

    // The canonical absolute path of the root.
    const QString& path() const { return m_path; }
    // The root as the application lists it (absolute, which may pass through
    // a link: a library kept on another disk): the same library as path(),
    // and the spelling to hand the readers of named files, so that a name a
    // model spells through it leads into the library.
    const QString& listedPath() const { return m_listedPath; }

    // Absolute path of a library-relative path. Checks the text again and
    // refuses a path that passes through a symbolic link leading outside the
    // root. The item itself need not exist.
    QString absolutePath(const QString& relativePath) const;

    // The stored folder path as the disk spells it: a component that names
    // nothing takes the name of a sibling folder that is the same text in
    // the other Unicode form (a Mac writes accents decomposed, an archive or
    // a keyboard gives them composed), so that the two never become two
    // folders that look alike. Components that exist, or have no such
    // sibling, stay as given. Paths recorded for files placed in a folder
    // are made from this form.
    QString folderOnDisk(const QString& relativeFolder) const;

    // Creates the folder (and its parents) inside the root, reusing a folder
    // already there under the name in the other Unicode form (folderOnDisk);
    // refuses to go through any symbolic link (one leaving the root, or one
    // to another folder of it, which would give one file two paths). Gives
    // its absolute path.
    QString ensureFolder(const QString& relativeFolder) const;

    // True when the absolute path, by either spelling of the root, leads to
    // the root or inside it (leadsWithin: a link is followed only inside it).
    bool contains(const QString& absolutePath) const;

    // The stored relative path of an absolute path inside the root; throws
    // when it lies outside.
    QString relativePath(const QString& absolutePath) const;

private:
    void checkNoEscape(const QString& relativePath) const;

    QString m_path;
    QString m_listedPath;
};

// A free name for `fileName`: the name itself when `taken` says it is free,
// else the first free one of "stem (2).ext", "stem (3).ext", ... Archive
// double suffixes such as ".tar.gz" stay whole.
QString freeFileName(const QString& fileName, const std::function<bool(const QString&)>& taken);

// A free name in `absoluteFolder` for `fileName` (freeFileName): one that
// nothing there holds.
QString uniqueFileName(const QString& absoluteFolder, const QString& fileName);

} // namespace brimwell::helper
