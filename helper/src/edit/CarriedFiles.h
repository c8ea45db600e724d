#pragma once

#include "import/ModelRows.h"
#include "modelpreview/ModelNamedFiles.h"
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
    // Named, and followed by a reader, but reached through ".." or a link
    // (as written, relative to the model's folder), or by their path here:
    // moved within the library, the model leaves these where they are and
    // may go only where it still reaches the same files; imported, it brings
    // them where its names find them (placeFilesWhereNamesLead).
    QStringList kept;
    // The names read as the exporter's because they lead out of what the
    // model's files were read below: from another folder they may lead in.
    QList<NameLeadingOut> leadingOut;
    // Named, but leading to no file where the model is read now, as
    // namedFilesOnDisk gives them (for a model that arrives from outside).
    QStringList missing;

    bool isEmpty() const { return moved.isEmpty() && copied.isEmpty(); }
};

// What goes with the model of `row`, whose file is `modelPath`; read before
// the model leaves its folder. A file that any other model of the library
// names, wherever that model lies, is copied rather than taken: the record of
// named files says which (made whole once in a `batch` of moves).
CarriedFiles carriedFilesOf(const LibraryRoot& root, SqliteDatabase& db, const ModelRow& row, const QString& modelPath,
                            BatchNamedFiles& batch);

// One file a model names, where it is now.
struct NamedFileSource {
    QString path;      // absolute
    QString reference; // as the model names it: relative to the model's folder, "/"-separated
    bool move = false; // false: copied, the source stays
};

// Makes the library folder `relativeFolder` as LibraryRoot::ensureFolder does
// and notes in `made` each folder of it that was not there before, each
// after its parent, so that a move or placement that cannot finish can take
// them away again.
QString ensureNotedFolder(const LibraryRoot& root, const QString& relativeFolder, QStringList& made);
// Removes the folders of `made` that are still empty, deepest first.
void removeMadeFolders(const QStringList& made) noexcept;

// Named files placed below the target folder, which can still be put back.
class PlacedFiles {
public:
    // Puts moved files back, removes the copies made and the folders made
    // for them (when nothing else came into them meanwhile).
    void undo() noexcept;
    // Once the model is in its new folder: removes the old files of the moved
    // ones that were copied (onto another file system) or whose same file was
    // already there.
    void finish() noexcept;
    // How many files the placement put there (a file of the same content
    // already there is not counted); until undo() or finish().
    qsizetype writtenCount() const { return m_renamed.size() + m_copies.size(); }
    // Takes over what `later` placed after these, to be put back or finished with them.
    void adopt(PlacedFiles&& later);
    // The files placed (NamedFileSource::path), those found there already
    // with the same content too; until undo() or finish().
    const QStringList& sources() const { return m_sources; }

private:
    friend PlacedFiles placeNamedFiles(const LibraryRoot&, const QList<NamedFileSource>&, const QString&);
    QList<std::pair<QString, QString>> m_renamed; // old and new path
    QStringList m_copies;
    QStringList m_oldDuplicates;
    QStringList m_madeFolders; // absolute, each after its parent
    QStringList m_sources;
};

// Puts each file at its reference below `targetFolder` (library relative),
// where the model is or is going: the model finds it only under the exact
// name it gives, so that name is kept whatever it holds. A file already
// there with the same content counts as placed; a different one is never
// replaced. A name that cannot be a file name here (a control character, a
// name longer than the file system takes, the library's index folder) is
// not changed into another either, and the folders a reference needs are
// bounded as every folder path from outside is (outsideFolderPathRefusal),
// counted below `targetFolder`. When any file cannot be placed, what was
// placed is put back and HelperError says which file and why: the model
// cannot go there whole. Failure texts name a file of the library by its
// library path, any other (from outside, or a scratch copy) as the model
// names it.
PlacedFiles placeNamedFiles(const LibraryRoot& root, const QList<NamedFileSource>& files, const QString& targetFolder);

// Where a model arrives from, for the files its names find there that it
// does not carry beside it (CarriedFiles::kept and leadingOut).
struct ModelArrival {
    // For a model moved within the library: what names led out of ("the
    // library"), and from where they may lead elsewhere ("from B/C").
    QString ledOutOf;
    QString arriving;
    // For a model imported from outside: what is imported (the folder being
    // imported, or the model's own folder when it comes alone), canonical,
    // and the library folder it arrives as. Empty for a model of the
    // library, whose kept files stay where they are.
    QString imported;
    QString importedTarget;
    // How a refusal names `imported`: "the imported folder", "the model's folder".
    QString importedName;
    // Whether the model's reader follows ".." (a glTF's reads nothing above its folder).
    bool followsClimbing = true;
};

// Where the files a model's names find go as it arrives at `targetFolder`
// (library relative), so that from there its names find the same files:
// the one rule for moves and imports.
// - A file it keeps (reached through ".." or a link, or by its path here):
//   moving within the library, it stays where it is, and the model must
//   still reach it from the new folder. Imported, one that lies within what
//   is imported comes along to the place its name finds from the new folder
//   (through "..", that is its own place in what is imported, whose layout
//   is kept); one outside it is not read: the model is refused.
// - Imported, a name that finds nothing where the model comes from (no file
//   where it leads, none of its name beside the model) follows the one rule
//   of refuseNamesFindingAnotherFile.
// - A name that leads out of what the model's files were read below
//   (`files.leadingOut`: out of what is imported, or out of the library from
//   where the model lies) is the exporter's, the file of its name beside the
//   model. Imported, a name that finds a file where the model comes from
//   finds one outside what is imported, which is never read: the model is
//   refused. Otherwise, from `targetFolder` the same name may lead to a file
//   of the library instead. The file beside the model goes there, where the
//   name finds it (moved when the model took it along alone, else copied),
//   and is no longer carried beside the model unless another name names it
//   there; a file the name finds where it already is stays. Moved with none
//   beside it, the model would read a file of the library there in its
//   place, so it is refused.
// Refusals throw HelperError, saying which name and why (it lies outside
// what is imported; moved, it lies outside `ledOutOf`, and `arriving` the
// name leads to another file). Placed files can be put back.
PlacedFiles placeFilesWhereNamesLead(const LibraryRoot& root, CarriedFiles& files, const QString& targetFolder,
                                     const ModelArrival& arrival);

// The one rule for the names of an arriving model that find nothing where
// it comes from (`names`: where each leads from the model's folder there,
// and the file of its name beside the model): in the library, from
// `targetFolder`, such a name may find nothing either, never a file the
// model did not bring, which it would draw with. Throws HelperError for the
// first that finds a file there, saying what happened: the name `notThere`
// ("is not in the archive") and what it leads to in the library.
void refuseNamesFindingAnotherFile(const LibraryRoot& root, const QList<NameLeadingOut>& names, const QString& targetFolder,
                                   const QString& notThere);

// placeNamedFiles for the files a model takes along from its folder: the
// moved ones moved, the others copied.
PlacedFiles carryFiles(const LibraryRoot& root, const CarriedFiles& files, const QString& targetFolder);

} // namespace brimwell::helper
