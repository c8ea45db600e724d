#pragma once

#include <QString>
#include <QStringList>

namespace brimwell::helper {

class LibraryRoot;

// The files a model names (a glTF's buffers and images, an OBJ's material
// libraries and their textures) as they go with it to another folder. Paths
// are relative to the model's folder and confined to it, as the model names
// them; files the library indexes as models of their own stay where they are.
struct CarriedFiles {
    QString sourceFolder; // the model's folder, absolute
    QStringList moved;
    // Also named by another model in the source folder: that one keeps them.
    QStringList copied;

    bool isEmpty() const { return moved.isEmpty() && copied.isEmpty(); }
};

// What goes with the model at `modelPath` (of stored type `fileType`); read
// before the model leaves its folder.
CarriedFiles carriedFilesOf(const QString& modelPath, const QString& fileType);

// Puts the files at the same relative paths below `targetFolder` (library
// relative), where the model now is. A file already there with the same
// content counts as placed; a different one is never replaced. Gives one text
// for each file that stayed behind: its library path and why.
QStringList carryFiles(const LibraryRoot& root, const CarriedFiles& files, const QString& targetFolder);

// The answer's text for a move that left files behind: what was done
// ("Models moved"), then each file that stayed where it was and why.
QString leftBehindMessage(const QString& done, const QStringList& leftBehind);

} // namespace brimwell::helper
