#include "edit/CarriedFiles.h"

#include "HelperError.h"
#include "edit/BatchNamedFiles.h"
#include "edit/ModelFiles.h"
#include "import/NamedFilesRecord.h"
#include "common/ModelTypes.h"
#include "modelpreview/ModelNamedFiles.h"
#include "platform/OutsideNames.h"
#include "safety/LibraryPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <exception>
#include <utility>

#include <sys/stat.h>

namespace brimwell::helper {

namespace {

bool sameContent(const QString& a, const QString& b)
{
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) || first.size() != second.size()) {
        return false;
    }
    constexpr qint64 kChunk = 1 << 20;
    while (!first.atEnd()) {
        if (first.read(kChunk) != second.read(kChunk)) {
            return false;
        }
    }
    return true;
}

} // namespace

CarriedFiles carriedFilesOf(const LibraryRoot& root, SqliteDatabase& db, const ModelRow& row, const QString& modelPath,
                            BatchNamedFiles& batch)
{
    CarriedFiles files;
    const QString type = row.fileType.toUpper();
    if (!canNameFiles(type)) {
        return files;
    }
    files.sourceFolder = QFileInfo(modelPath).canonicalPath();
    QStringList named;
    for (const QString& relative :
         namedFilesOnDisk(modelPath, type, root.listedPath(), &files.kept, &batch.reads(), nullptr, nullptr, &files.leadingOut)) {
        if (!isIndexedFileName(QFileInfo(relative).fileName())) { // else a model of its own, with its own row
            named.append(relative);
        }
    }
    if (named.isEmpty()) {
        return files;
    }
    // Whether any other model names one of these files, wherever that model
    // lies and however it reaches the file, is the record's to say.
    batch.completeRecord(root, db);
    QStringList paths;
    for (const QString& relative : std::as_const(named)) {
        const QString path = QFileInfo(files.sourceFolder + QLatin1Char('/') + relative).canonicalFilePath();
        paths.append(root.contains(path) && path != root.path() ? root.relativePath(path) : QString());
    }
    const QSet<QString> shared = filesNamedByOtherModels(db, row.id, paths);
    for (qsizetype i = 0; i < named.size(); ++i) {
        // A file the record cannot name is copied: taking it could leave another model without it.
        (paths.at(i).isEmpty() || shared.contains(paths.at(i)) ? files.copied : files.moved).append(named.at(i));
    }
    return files;
}

void PlacedFiles::undo() noexcept
{
    for (auto it = m_renamed.crbegin(); it != m_renamed.crend(); ++it) {
        try {
            moveWithoutReplacing(it->second, it->first, it->first);
        } catch (const std::exception&) {
            // Nothing better to do: the file is still in the library.
        }
    }
    for (const QString& copy : std::as_const(m_copies)) {
        QFile::remove(copy);
    }
    removeMadeFolders(m_madeFolders);
    m_renamed.clear();
    m_copies.clear();
    m_oldDuplicates.clear();
    m_madeFolders.clear();
    m_sources.clear();
}

void PlacedFiles::finish() noexcept
{
    for (const QString& old : std::as_const(m_oldDuplicates)) {
        QFile::remove(old); // should it stay, it is a spare copy, and the model has what it names
    }
    m_renamed.clear();
    m_copies.clear();
    m_oldDuplicates.clear();
    m_madeFolders.clear();
    m_sources.clear();
}

void PlacedFiles::adopt(PlacedFiles&& later)
{
    m_renamed += std::exchange(later.m_renamed, {});
    m_copies += std::exchange(later.m_copies, {});
    m_oldDuplicates += std::exchange(later.m_oldDuplicates, {});
    m_madeFolders += std::exchange(later.m_madeFolders, {});
    m_sources += std::exchange(later.m_sources, {});
}

QString ensureNotedFolder(const LibraryRoot& root, const QString& relativeFolder, QStringList& made)
{
    const QString onDisk = root.folderOnDisk(relativeFolder);
    QStringList missing;
    QString current = root.path();
    for (const QString& piece : libraryPathComponents(onDisk, QStringLiteral("Folder"))) {
        current += QLatin1Char('/') + piece;
        if (!missing.isEmpty() || !(QFileInfo::exists(current) || QFileInfo(current).isSymLink())) {
            missing.append(current);
        }
    }
    made += missing; // noted first: one made before a failure goes again too
    return root.ensureFolder(onDisk);
}

void removeMadeFolders(const QStringList& made) noexcept
{
    // Deepest first; a folder something else came into meanwhile stays.
    for (auto it = made.crbegin(); it != made.crend(); ++it) {
        QDir().rmdir(*it);
    }
}

namespace {

// Whether a file can be renamed into `folder` (when either cannot be looked
// at, the rename is tried and says why not).
bool onOneFileSystem(const QString& file, const QString& folder)
{
    struct stat fileStatus {};
    struct stat folderStatus {};
    return ::stat(QFile::encodeName(file).constData(), &fileStatus) != 0
        || ::stat(QFile::encodeName(folder).constData(), &folderStatus) != 0 || fileStatus.st_dev == folderStatus.st_dev;
}

// How failure texts name a file: by its library path when it is a file of
// the library, else (a file from outside, a scratch copy in the library's
// index folder) as the model names it.
QString shownNamedFile(const LibraryRoot& root, const NamedFileSource& file)
{
    try {
        return normalizedLibraryFile(root.relativePath(file.path));
    } catch (const LibraryPathError&) {
        return file.reference;
    }
}

} // namespace

PlacedFiles placeNamedFiles(const LibraryRoot& root, const QList<NamedFileSource>& files, const QString& targetFolder)
{
    PlacedFiles placed;
    for (const NamedFileSource& file : files) {
        try {
            // Checked whole, the file's own name too: one that cannot be a
            // file name here keeps the model out rather than taking another.
            const QString reference = normalizedLibraryFile(file.reference, QStringLiteral("The path"));
            // The folders it needs come from outside, as an imported folder's
            // do, and are bounded the same way.
            if (const std::optional<QString> refusal = outsideFolderPathRefusal(parentOfLibraryPath(reference))) {
                throw HelperError(QStringLiteral("its path below the model's folder would have ") + *refusal);
            }
            const QString folder = ensureNotedFolder(
                root, joinedLibraryPath(targetFolder, parentOfLibraryPath(reference)), placed.m_madeFolders);
            const QString destination = folder + QLatin1Char('/') + lastComponentOfLibraryPath(reference);
            const QFileInfo there(destination);
            if (there.exists() || there.isSymLink()) {
                if (there.isSymLink() || !there.isFile() || !sameContent(file.path, destination)) {
                    const QString where = root.relativePath(folder);
                    throw HelperError(QStringLiteral("a different file of that name is already in ")
                                      + (where.isEmpty() ? QStringLiteral("the library's top folder") : where));
                }
                // The same file is already there: the model has what it names.
                if (file.move) {
                    placed.m_oldDuplicates.append(file.path);
                }
                placed.m_sources.append(file.path);
                continue;
            }
            if (file.move && onOneFileSystem(file.path, folder)) {
                moveWithoutReplacing(file.path, destination, QStringLiteral("it"));
                placed.m_renamed.append({file.path, destination});
            } else if (QFile::copy(file.path, destination)) {
                placed.m_copies.append(destination);
                if (file.move) {
                    // Onto another file system (a folder mounted in the library)
                    // a move is a copy, and the old file goes once the model is there.
                    placed.m_oldDuplicates.append(file.path);
                }
            } else {
                throw HelperError(QStringLiteral("it could not be copied"));
            }
            placed.m_sources.append(file.path);
        } catch (const std::exception& error) {
            placed.undo();
            throw HelperError(QStringLiteral("the file it names, %1, cannot come with it (%2)")
                                  .arg(shownNamedFile(root, file), QString::fromUtf8(error.what())));
        }
    }
    return placed;
}

namespace {

// Throws HelperError, saying which file and why, when the model would no
// longer reach one of its kept files from `targetPath` (the absolute folder
// it is going to), so it must stay where it is.
void checkKeptFilesReached(const LibraryRoot& root, const CarriedFiles& files, const QString& targetPath)
{
    for (const QString& relative : files.kept) {
        // A file kept by its path here (the model names it so) is found from anywhere.
        const QString here = QDir(files.sourceFolder).filePath(relative);
        const QString file = QFileInfo(here).canonicalFilePath();
        if (!file.isEmpty() && QFileInfo(QDir(targetPath).filePath(relative)).canonicalFilePath() == file) {
            continue; // found from there just the same
        }
        // Only a link leads out of the folder without "..".
        const bool climbing = relative.split(QLatin1Char('/')).contains(QStringLiteral(".."));
        const QString shown = climbing ? file : here;
        throw HelperError(QStringLiteral("the file it names, %1, cannot come with it (%2)")
                              .arg(shown.startsWith(root.path() + QLatin1Char('/')) ? root.relativePath(shown) : relative,
                                   climbing ? QStringLiteral("it lies outside the model's folder")
                                            : QStringLiteral("it is a link")));
    }
}

// Whether `name` finds a file where the model lies now (`modelFolder`),
// as a reader following it would: only looked at, never opened.
bool findsFileWhereItLies(const QString& modelFolder, const NameLeadingOut& name)
{
    const QString path = QDir::isAbsolutePath(name.path) ? name.path : modelFolder + QLatin1Char('/') + name.path;
    return QFileInfo(path).isFile();
}

// The files an imported model keeps (`files.kept`) that lie within what is
// imported, placed where the model's names find them from `targetFolder`;
// throws HelperError, naming the file, for one it cannot bring so.
PlacedFiles placeImportedKeptFiles(const LibraryRoot& root, const CarriedFiles& files, const QString& targetFolder,
                                   const ModelArrival& arrival)
{
    const auto outside = [&arrival](const QString& reference) {
        return HelperError(QStringLiteral("the file it names, %1, lies outside %2").arg(reference, arrival.importedName));
    };
    QList<NamedFileSource> climbing; // at their own places in what is imported
    QList<NamedFileSource> atNames;  // where their names find them from the model's new folder
    for (const QString& reference : files.kept) {
        const QString file = QFileInfo(QDir(files.sourceFolder).filePath(reference)).canonicalFilePath();
        const bool imported = liesWithin(file, arrival.imported) && !root.contains(file);
        if (QDir::isAbsolutePath(reference)) {
            // Its path here leads out of the library from anywhere in it: there
            // the name is the exporter's, the file of its name beside the model.
            if (imported) {
                atNames.append({file, QFileInfo(reference).fileName(), false});
            }
            continue;
        }
        if (!reference.split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
            // Reached through a link, which no import brings: the file it leads
            // to comes where the name finds it, or the model would find none.
            if (!imported) {
                throw outside(reference);
            }
            atNames.append({file, reference, false});
            continue;
        }
        if (!arrival.followsClimbing) {
            throw HelperError(QStringLiteral("the file it names, %1, lies outside the model's folder").arg(reference));
        }
        const QString relative = imported ? file.mid(arrival.imported.size() + 1) : QString();
        if (relative.isEmpty()
            || QDir::cleanPath(joinedLibraryPath(targetFolder, reference))
                != joinedLibraryPath(arrival.importedTarget, relative)) {
            throw outside(reference);
        }
        climbing.append({file, relative, false});
    }
    PlacedFiles placed = placeNamedFiles(root, climbing, arrival.importedTarget);
    try {
        placed.adopt(placeNamedFiles(root, atNames, targetFolder));
    } catch (...) {
        placed.undo();
        throw;
    }
    return placed;
}

} // namespace

PlacedFiles placeFilesWhereNamesLead(const LibraryRoot& root, CarriedFiles& files, const QString& targetFolder,
                                     const ModelArrival& arrival)
{
    const QString modelFolder = QDir::cleanPath(root.path() + QLatin1Char('/') + targetFolder);
    const bool imported = !arrival.imported.isEmpty();
    if (!imported) {
        checkKeptFilesReached(root, files, modelFolder);
    } else {
        // What a name finds where the model comes from, outside what is
        // imported, is never read: without it the model would draw with
        // another file, or with none.
        for (const NameLeadingOut& name : std::as_const(files.leadingOut)) {
            if (findsFileWhereItLies(files.sourceFolder, name)) {
                throw HelperError(
                    QStringLiteral("the file it names, %1, lies outside %2").arg(name.path, arrival.importedName));
            }
        }
    }
    QList<NamedFileSource> sources;
    QSet<QString> taken;   // beside the model, taken along by it alone: it goes where the names find it
    QSet<QString> staying; // beside the model, found by a name where it is
    QList<NameLeadingOut> findingNothing; // imported, names that find nothing where the model comes from
    QSet<QString> besideOnlyLeadingOut;   // the files of their names beside the model, named by them alone
    for (const NameLeadingOut& name : std::as_const(files.leadingOut)) {
        const QString beside = files.sourceFolder + QLatin1Char('/') + name.beside;
        if (imported && !QFileInfo(beside).isFile()) {
            findingNothing.append(name);
            if (name.besideAlone) {
                besideOnlyLeadingOut.insert(name.beside);
            }
            continue;
        }
        const QString there = whereNameLeadsBelow(modelFolder, name, root.listedPath());
        if (there.isEmpty() || there == modelFolder + QLatin1Char('/') + name.beside) {
            continue; // the file beside the model there too
        }
        if (!QFileInfo(beside).isFile()) {
            if (QFileInfo::exists(there) || QFileInfo(there).isSymLink()) {
                throw HelperError(QStringLiteral("the file it names, %1, cannot come with it (it lies outside %2, "
                                                 "and %3 the name leads to %4, another file)")
                                      .arg(name.path, arrival.ledOutOf, arrival.arriving, root.relativePath(there)));
            }
            continue;
        }
        if (QFileInfo(there).canonicalFilePath() == QFileInfo(beside).canonicalFilePath()) {
            staying.insert(name.beside);
        } else {
            sources.append({beside, root.relativePath(there), false});
        }
        if (name.besideAlone && files.moved.removeAll(name.beside) > 0) {
            taken.insert(name.beside);
        }
        if (name.besideAlone) {
            files.copied.removeAll(name.beside);
        }
    }
    // Copied to every place but the last, and moved there, unless it stays.
    QSet<QString> placedLater;
    for (auto it = sources.rbegin(); it != sources.rend(); ++it) {
        const QString beside = QFileInfo(it->path).fileName();
        it->move = taken.contains(beside) && !staying.contains(beside) && !placedLater.contains(beside);
        placedLater.insert(beside);
    }
    // Still carried beside the model as well, it is copied there.
    for (const QString& beside : std::as_const(staying)) {
        if (files.moved.removeAll(beside) > 0) {
            files.copied.append(beside);
        }
    }
    if (imported) {
        for (const QString& missing : std::as_const(files.missing)) {
            if (!besideOnlyLeadingOut.contains(missing)) {
                findingNothing.append({missing, QFileInfo(missing).fileName()});
            }
        }
        refuseNamesFindingAnotherFile(root, findingNothing, targetFolder, QStringLiteral("is not where the model comes from"));
    }
    PlacedFiles kept = imported ? placeImportedKeptFiles(root, files, targetFolder, arrival) : PlacedFiles();
    try {
        kept.adopt(placeNamedFiles(root, sources, QString()));
    } catch (...) {
        kept.undo();
        throw;
    }
    return kept;
}

void refuseNamesFindingAnotherFile(const LibraryRoot& root, const QList<NameLeadingOut>& names, const QString& targetFolder,
                                   const QString& notThere)
{
    const QString modelFolder = QDir::cleanPath(root.path() + QLatin1Char('/') + targetFolder);
    for (const NameLeadingOut& name : names) {
        QString there = whereNameLeadsBelow(modelFolder, name, root.listedPath());
        if (there.isEmpty() && !name.beside.isEmpty()) {
            // The exporter's name from there too: the file of its name beside the model.
            there = modelFolder + QLatin1Char('/') + name.beside;
        }
        if (!there.isEmpty() && (QFileInfo(there).isFile() || QFileInfo(there).isSymLink())) {
            throw HelperError(QStringLiteral("the file it names, %1, %2, and in the library the name leads to %3, another file")
                                  .arg(name.path, notThere, root.relativePath(there)));
        }
    }
}

PlacedFiles carryFiles(const LibraryRoot& root, const CarriedFiles& files, const QString& targetFolder)
{
    QList<NamedFileSource> sources;
    for (const QString& relative : files.moved) {
        sources.append({files.sourceFolder + QLatin1Char('/') + relative, relative, true});
    }
    for (const QString& relative : files.copied) {
        sources.append({files.sourceFolder + QLatin1Char('/') + relative, relative, false});
    }
    return placeNamedFiles(root, sources, targetFolder);
}

} // namespace brimwell::helper
