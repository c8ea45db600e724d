#pragma once

#include "import/ModelRows.h"
#include "platform/Sqlite.h"

#include <QString>
#include <QStringList>

#include <utility>

namespace brimwell::helper {

class LibraryRoot;
class BatchNamedFiles;

// The files a model names (a glTF's buffers and images, an OBJ's material
// libraries and their textures) as they go with it to another folder. Paths
// are relative to the model's folder and confined to it, as the model names
// them; files the library indexes as models of their own stay where they are.
struct CarriedFiles {
    QString sourceFolder; // the model's folder, absolute
    QStringList moved;
    // Also named by another model of the library: that one keeps them.
    QStringList copied;
    // Named, and followed by a reader, but reached through ".." or a link:
    // these stay where they are, so the model may go only where it still
    // reaches the same files (as written, relative to the model's folder).
    QStringList kept;

    bool isEmpty() const { return moved.isEmpty() && copied.isEmpty(); }
};

// What goes with the model of `row`, whose file is `modelPath`; read before
// the model leaves its folder. Asks every other model of the library that
// could name one of these files: a model names files only in its own folder
// or below, so those are the OBJ and glTF models in a named file's folder or
// above it, and only those are read, once in a `batch` of moves.
CarriedFiles carriedFilesOf(const LibraryRoot& root, SqliteDatabase& db, const ModelRow& row, const QString& modelPath,
                            BatchNamedFiles& batch);

// Throws HelperError, saying which file and why, when the model would no
// longer reach one of its kept files from `targetPath` (the absolute folder
// it is going to), so it must stay where it is.
void checkKeptFilesReached(const LibraryRoot& root, const CarriedFiles& files, const QString& targetPath);

// Named files placed below the target folder, which can still be put back.
class PlacedFiles {
public:
    // Puts moved files back and removes the copies made.
    void undo() noexcept;
    // Once the model is in its new folder: removes the old files of the moved
    // ones the same file of which was already there.
    void finish() noexcept;

private:
    friend PlacedFiles carryFiles(const LibraryRoot&, const CarriedFiles&, const QString&);
    QList<std::pair<QString, QString>> m_renamed; // old and new path
    QStringList m_copies;
    QStringList m_oldDuplicates;
};

// Puts the files at the same relative paths below `targetFolder` (library
// relative), where the model is going. A file already there with the same
// content counts as placed; a different one is never replaced. When any file
// cannot be placed, what was placed is put back and HelperError says which
// file and why: the model cannot go there whole.
PlacedFiles carryFiles(const LibraryRoot& root, const CarriedFiles& files, const QString& targetFolder);

} // namespace brimwell::helper
