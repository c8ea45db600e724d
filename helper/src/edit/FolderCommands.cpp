#include "edit/EditCommands.h"

#include "edit/OpenLibrary.h"
#include "CommandLine.h"
#include "HelperError.h"
#include "LibraryDatabase.h"
#include "edit/FolderDefaults.h"
#include "edit/BatchNamedFiles.h"
#include "edit/CarriedFiles.h"
#include "import/NamedFilesRecord.h"
#include "edit/ModelFiles.h"
#include "edit/UserTrash.h"
#include "import/ModelRows.h"
#include "modelpreview/ModelNamedFiles.h"
#include "safety/LibraryPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QScopeGuard>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

namespace brimwell::helper {

namespace {

// A folder named by the caller that must be a real sub-folder (not the root).
QString requiredFolder(const QString& text, const QString& what)
{
    const QString folder = normalizedLibraryFolder(text, what);
    if (folder.isEmpty()) {
        throw HelperError(what + QStringLiteral(" is empty; the library folder itself cannot be used here."));
    }
    return folder;
}

// What a model of a folder being renamed names: the files a reader of it
// opens, by their canonical paths.
struct NamedBeforeRename {
    ModelRow row; // as it is before the rename
    QStringList named;
};

// The files a reader of the model of `row` opens; a model whose named files
// cannot be read stops the rename of `folder`, saying why.
QStringList filesReadWithModel(const OpenLibrary& library, const ModelRow& row, const QString& folder)
{
    try {
        return readableNamedFiles(modelFilePath(library.root, row), row.fileType.toUpper(), library.root.listedPath());
    } catch (const HelperError& error) {
        throw HelperError(QStringLiteral("Could not rename %1: %2").arg(folder, error.message()));
    }
}

QList<NamedBeforeRename> namedFilesOfModelsIn(OpenLibrary& library, const QString& folder)
{
    QList<NamedBeforeRename> models;
    for (const ModelRow& row : modelsInFolder(library.db, folder)) {
        if (row.isArchiveEntry() || !canNameFiles(row.fileType.toUpper())) {
            continue; // an archive's entries name what the archive holds
        }
        try {
            modelFilePath(library.root, row);
        } catch (const LibraryPathError&) {
            continue; // a row no reader can open either
        }
        models.append({row, filesReadWithModel(library, row, folder)});
    }
    return models;
}

// A folder goes to another place whole, and each of its models must name
// there what it named before: a name that climbs out of the folder, or out
// of the library (the exporter's, the file beside the model), may lead
// elsewhere from another depth or parent. Reads each model again where the
// folder is now (`oldCanonical` renamed to `newCanonical` on disk, `folder`
// to `target` in the library) by the same rule, and throws HelperError
// naming a model and a file where what it names changed.
void checkModelsNameTheSameFiles(const OpenLibrary& library, const QList<NamedBeforeRename>& models, const QString& folder,
                                 const QString& target, const QString& oldCanonical, const QString& newCanonical)
{
    const auto shifted = [](const QString& path, const QString& from, const QString& to) {
        return path.startsWith(from + QLatin1Char('/')) ? to + path.mid(from.size()) : path;
    };
    for (const NamedBeforeRename& model : models) {
        ModelRow there = model.row;
        there.relativePath = shifted(there.relativePath, folder, target);
        const QStringList now = filesReadWithModel(library, there, folder);
        const QSet<QString> nowNamed(now.cbegin(), now.cend());
        QSet<QString> before;
        for (const QString& named : model.named) {
            before.insert(shifted(named, oldCanonical, newCanonical));
        }
        const QString from = parentOfLibraryPath(there.relativePath);
        for (const QString& named : now) {
            if (!before.contains(named)) {
                throw HelperError(QStringLiteral("Could not rename %1: from %2 the model %3 would name %4, another file "
                                                 "than it names now")
                                      .arg(folder, from, model.row.relativePath, library.root.relativePath(named)));
            }
        }
        for (const QString& named : model.named) {
            if (!nowNamed.contains(shifted(named, oldCanonical, newCanonical))) {
                throw HelperError(QStringLiteral("Could not rename %1: from %2 the model %3 would no longer name %4")
                                      .arg(folder, from, model.row.relativePath, library.root.relativePath(named)));
            }
        }
    }
}

// A folder goes with every file below it: a model outside it that reads one
// (a file it names, or a link on the way) would be left naming nothing, and
// one that may name any file might, where its text names one there. Each
// model is read as every reader reads it, below the library as listed, so a
// name spelt through the link leads into it. The record says which, once it
// holds what the files are now; throws HelperError naming the model and
// what the user can do first, ahead of the why, as a status line shows only
// its start.
void checkNoModelOutsideReadsFrom(OpenLibrary& library, const QString& folder)
{
    completeNamedFilesRecord(library.root.listedPath(), library.db);
    const std::optional<ReadFromOutside> read = fileReadFromOutsideFolder(library.root.listedPath(), library.db, folder);
    if (!read) {
        return;
    }
    if (!read->mayRead) {
        throw HelperError(QStringLiteral("Could not rename %1: move or edit %2 first; outside it, the model reads %3 and "
                                         "would lose it")
                              .arg(folder, read->modelPath, read->filePath));
    }
    const QString what = read->filePath.isEmpty() ? QStringLiteral("a file in it") : read->filePath;
    throw HelperError(QStringLiteral("Could not rename %1: edit or remove %2 first; outside it, the model may read %3 "
                                     "(not every file it names could be read) and would lose it")
                          .arg(folder, read->modelPath, what));
}

QString removedForGoodText(int count)
{
    return count == 1 ? QStringLiteral("Delete complete; 1 file could not go to the trash and was deleted for good.")
                      : QStringLiteral("Delete complete; %1 files could not go to the trash and were deleted for good.")
                            .arg(count);
}

} // namespace

QJsonObject runLibraryDelete(const ParsedArguments& arguments)
{
    OpenLibrary library = openLibrary(arguments);
    const QStringList ids = arguments.values(QStringLiteral("id"));
    int deleted = 0;
    int missingRecords = 0;
    int missingFiles = 0;
    int trashedFiles = 0;
    int removedFiles = 0;
    QStringList failures;
    QSet<QString> discardedFiles;
    for (const QString& id : ids) {
        const auto row = findModelById(library.db, id);
        if (!row) {
            ++missingRecords;
            continue;
        }
        try {
            const QString path = modelFilePath(library.root, *row);
            QStringList rowIds = {row->id};
            // An entry of a kept archive lives in the archive: the archive goes,
            // and with it every entry it holds.
            const QString archive = row->isArchiveEntry() ? row->archiveRelativePath : row->relativePath;
            for (const ModelRow& entry : archiveEntryRows(library.db, archive)) {
                if (!rowIds.contains(entry.id)) {
                    rowIds.append(entry.id);
                }
            }
            if (row->isArchiveEntry()) {
                if (const auto archiveRow = findModelByRelativePath(library.db, archive)) {
                    if (!archiveRow->isArchiveEntry() && !rowIds.contains(archiveRow->id)) {
                        rowIds.append(archiveRow->id);
                    }
                }
            }
            const QFileInfo info(path);
            if (discardedFiles.contains(path)) {
                // Already gone with an earlier entry of the same archive.
            } else if (!info.exists() && !info.isSymLink()) {
                ++missingFiles;
            } else if (info.isDir() && !info.isSymLink()) {
                throw HelperError(QStringLiteral("%1 is a folder, not a model file.").arg(modelLabel(*row)));
            } else if (discardToTrash(path, modelLabel(*row)) == Disposal::trashed) {
                ++trashedFiles;
            } else {
                ++removedFiles;
            }
            discardedFiles.insert(path);
            deleteModelRows(library.db, rowIds);
            ++deleted;
        } catch (const std::exception& error) {
            failures.append(modelLabel(*row) + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        }
    }
    QJsonObject result;
    result.insert(QStringLiteral("requestedCount"), ids.size());
    result.insert(QStringLiteral("deletedCount"), deleted);
    result.insert(QStringLiteral("missingRecordCount"), missingRecords);
    result.insert(QStringLiteral("missingFileCount"), missingFiles);
    result.insert(QStringLiteral("failedCount"), failures.size());
    result.insert(QStringLiteral("failedDeletes"), QJsonArray::fromStringList(failures));
    result.insert(QStringLiteral("trashedFileCount"), trashedFiles);
    result.insert(QStringLiteral("removedFileCount"), removedFiles);
    if (removedFiles > 0) {
        result.insert(QStringLiteral("message"), removedForGoodText(removedFiles));
    }
    if (deleted == 0 && !failures.isEmpty()) {
        result.insert(QStringLiteral("ok"), false);
        result.insert(QStringLiteral("error"), failures.first());
    }
    return result;
}

QJsonObject runLibraryFolderCreate(const ParsedArguments& arguments)
{
    OpenLibrary library = openLibrary(arguments);
    // A folder already there in the other Unicode form is the one asked for.
    const QString folder =
        library.root.folderOnDisk(requiredFolder(arguments.value(QStringLiteral("folder")), QStringLiteral("Folder")));
    const bool existed = QFileInfo(library.root.absolutePath(folder)).isDir();
    library.root.ensureFolder(folder);
    QJsonObject result;
    result.insert(QStringLiteral("folder"), folder);
    result.insert(QStringLiteral("updatedModelCount"), 0);
    if (existed) {
        result.insert(QStringLiteral("message"), QStringLiteral("Folder already exists: %1").arg(folder));
    }
    return result;
}

QJsonObject runLibraryFolderRename(const ParsedArguments& arguments)
{
    OpenLibrary library = openLibrary(arguments);
    const QString folder = requiredFolder(arguments.value(QStringLiteral("folder")), QStringLiteral("Folder"));
    // A target already there in the other Unicode form is that folder, so
    // the rename meets it rather than making a second folder that looks alike.
    const QString target = library.root.folderOnDisk(
        requiredFolder(arguments.value(QStringLiteral("target-folder")), QStringLiteral("Target folder")));
    if (target == folder) {
        QJsonObject unchanged;
        unchanged.insert(QStringLiteral("folder"), folder);
        unchanged.insert(QStringLiteral("targetFolder"), target);
        unchanged.insert(QStringLiteral("updatedModelCount"), 0);
        return unchanged;
    }
    if (target.startsWith(folder + QLatin1Char('/'))) {
        throw HelperError(QStringLiteral("A folder cannot be moved into itself: %1 to %2").arg(folder, target));
    }
    const QString source = library.root.absolutePath(folder);
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.isDir()) {
        throw HelperError(QStringLiteral("Folder not found: %1").arg(folder));
    }
    const QString destination = library.root.absolutePath(target);
    const QFileInfo destinationInfo(destination);
    // A change of letter case only is the same folder on some file systems.
    const bool sameFolder = destinationInfo.exists() && destinationInfo.canonicalFilePath() == sourceInfo.canonicalFilePath();
    if ((destinationInfo.exists() || destinationInfo.isSymLink()) && !sameFolder) {
        throw HelperError(QStringLiteral("A folder named %1 already exists.").arg(target));
    }
    // The write lock comes first, and the folder goes back when its rows
    // cannot follow it: a scan would otherwise drop them with their metadata.
    SqliteTransaction transaction(library.db);
    checkNoModelOutsideReadsFrom(library, folder);
    const QList<NamedBeforeRename> named = namedFilesOfModelsIn(library, folder);
    const QString oldCanonical = sourceInfo.canonicalFilePath();
    QStringList madeFolders;
    auto removeMade = qScopeGuard([&] { removeMadeFolders(madeFolders); });
    if (const QString parent = parentOfLibraryPath(target); !parent.isEmpty()) {
        ensureNotedFolder(library.root, parent, madeFolders);
    }
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData()) != 0) {
        throw HelperError(QStringLiteral("Could not rename %1: %2").arg(folder, systemErrorText(errno)));
    }
    stopHereIfAsked("after-rename");
    auto moveBack = qScopeGuard([&] {
        std::rename(QFile::encodeName(destination).constData(), QFile::encodeName(source).constData());
    });
    checkModelsNameTheSameFiles(library, named, folder, target, oldCanonical, QFileInfo(destination).canonicalFilePath());

    // Rows follow the folder: their folder, path and archive path change prefix.
    int updated = 0;
    const QString now = utcTimestampNow();
    SqliteStatement select = library.db.prepare(
        "SELECT Id, Folder, RelativePath, COALESCE(ArchiveRelativePath, '') FROM Models;");
    struct Change {
        QString id, folder, relativePath, archiveRelativePath;
    };
    QList<Change> changes;
    const auto moved = [&](const QString& path) { return target + path.mid(folder.size()); };
    while (select.step()) {
        Change change{select.columnText(0), select.columnText(1), select.columnText(2), select.columnText(3)};
        change.folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
        change.relativePath.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!isSameOrBelowFolder(change.folder, folder) && !isSameOrBelowFolder(change.relativePath, folder)) {
            continue;
        }
        if (isSameOrBelowFolder(change.folder, folder)) {
            change.folder = moved(change.folder);
        }
        if (isSameOrBelowFolder(change.relativePath, folder)) {
            change.relativePath = moved(change.relativePath);
        }
        if (isSameOrBelowFolder(change.archiveRelativePath, folder)) {
            change.archiveRelativePath = moved(change.archiveRelativePath);
        }
        changes.append(change);
    }
    SqliteStatement update = library.db.prepare(
        "UPDATE Models SET Folder = ?1, RelativePath = ?2, ArchiveRelativePath = ?3, ModifiedUtc = ?4 WHERE Id = ?5;");
    for (const Change& change : changes) {
        update.reset();
        update.bind(1, change.folder)
            .bind(2, change.relativePath)
            .bind(3, nonEmpty(change.archiveRelativePath))
            .bind(4, now)
            .bind(5, change.id);
        update.run();
        ++updated;
    }
    renameRecordedFolder(library.db, folder, target);
    renameFolderDefaults(library.db, folder, target);
    transaction.commit();
    moveBack.dismiss();
    removeMade.dismiss();

    QJsonObject result;
    result.insert(QStringLiteral("folder"), folder);
    result.insert(QStringLiteral("targetFolder"), target);
    result.insert(QStringLiteral("updatedModelCount"), updated);
    return result;
}

QJsonObject runLibraryFolderDelete(const ParsedArguments& arguments)
{
    OpenLibrary library = openLibrary(arguments);
    const QString folder = requiredFolder(arguments.value(QStringLiteral("folder")), QStringLiteral("Folder"));
    const QString path = library.root.absolutePath(folder);
    const QFileInfo info(path);
    if (info.exists() && !info.isSymLink() && !info.isDir()) {
        throw HelperError(QStringLiteral("%1 is a file, not a folder.").arg(folder));
    }
    // A link goes by itself; whatever it points at is left alone.
    std::optional<Disposal> disposal;
    if (info.exists() || info.isSymLink()) {
        disposal = discardToTrash(path, folder);
    }

    QStringList ids;
    SqliteStatement select = library.db.prepare("SELECT Id, Folder, RelativePath FROM Models;");
    while (select.step()) {
        const QString rowFolder = select.columnText(1).replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString rowPath = select.columnText(2).replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (isSameOrBelowFolder(rowFolder, folder) || isSameOrBelowFolder(rowPath, folder)) {
            ids.append(select.columnText(0));
        }
    }
    deleteModelRows(library.db, ids);
    deleteFolderDefaults(library.db, folder);

    QJsonObject result;
    result.insert(QStringLiteral("folder"), folder);
    result.insert(QStringLiteral("deletedModelCount"), ids.size());
    if (disposal) {
        result.insert(QStringLiteral("trashed"), *disposal == Disposal::trashed);
    }
    if (!disposal) {
        result.insert(QStringLiteral("message"), QStringLiteral("Folder was already gone; removed %1 model record(s).").arg(ids.size()));
    } else if (*disposal == Disposal::removed) {
        result.insert(QStringLiteral("message"),
                      QStringLiteral("%1 could not go to the trash and was deleted for good; removed %2 model record(s).")
                          .arg(folder, QString::number(ids.size())));
    }
    return result;
}

QJsonObject runLibraryFolderMoveModels(const ParsedArguments& arguments)
{
    OpenLibrary library = openLibrary(arguments);
    const QString target = library.root.folderOnDisk(
        normalizedLibraryFolder(arguments.value(QStringLiteral("folder")), QStringLiteral("Target folder")));
    const QStringList ids = arguments.values(QStringLiteral("id"));
    library.root.ensureFolder(target);
    int missing = 0;
    QStringList failures;
    QStringList movedIds;
    BatchNamedFiles batch;
    for (const QString& id : ids) {
        const auto row = findModelById(library.db, id);
        if (!row) {
            ++missing;
            continue;
        }
        try {
            moveModelFile(library.root, library.db, *row, target, batch);
            movedIds.append(id);
        } catch (const std::exception& error) {
            failures.append(modelLabel(*row) + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        }
    }
    QJsonObject result;
    result.insert(QStringLiteral("requestedCount"), ids.size());
    result.insert(QStringLiteral("movedCount"), movedIds.size());
    result.insert(QStringLiteral("missingRecordCount"), missing);
    result.insert(QStringLiteral("failedCount"), failures.size());
    result.insert(QStringLiteral("failedMoves"), QJsonArray::fromStringList(failures));
    result.insert(QStringLiteral("movedIds"), QJsonArray::fromStringList(movedIds));
    result.insert(QStringLiteral("targetFolder"), target);
    if (movedIds.isEmpty() && !failures.isEmpty()) {
        result.insert(QStringLiteral("ok"), false);
        result.insert(QStringLiteral("error"), failures.first());
    }
    return result;
}

} // namespace brimwell::helper
