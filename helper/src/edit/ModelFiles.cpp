#include "edit/ModelFiles.h"

#include "HelperError.h"
#include "edit/BatchNamedFiles.h"
#include "edit/CarriedFiles.h"
#include "LibraryDatabase.h"
#include "import/NamedFilesRecord.h"
#include "modelpreview/ModelNamedFiles.h"
#include "safety/LibraryPaths.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace brimwell::helper {

QString modelFilePath(const LibraryRoot& root, const ModelRow& row)
{
    const QString stored = row.isArchiveEntry() ? row.archiveRelativePath : row.relativePath;
    return root.absolutePath(normalizedLibraryFile(stored, QStringLiteral("Stored model path")));
}

void stopHereIfAsked(const char* point)
{
    static const QByteArray asked = qgetenv("BRIMWELL_HELPER_FAULT_AT");
    if (!asked.isEmpty() && asked == point) {
        ::raise(SIGKILL);
    }
}

QString modelLabel(const ModelRow& row)
{
    if (!row.relativePath.isEmpty()) {
        return row.relativePath;
    }
    return row.title.isEmpty() ? row.id : row.title;
}

void moveWithoutReplacing(const QString& source, const QString& destination, const QString& label)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
        throw HelperError(QStringLiteral("Could not move %1: %2").arg(label, QString::fromLocal8Bit(std::strerror(errno))));
    }
}

QString moveModelFile(const LibraryRoot& root, SqliteDatabase& db, const ModelRow& row, const QString& givenFolder,
                      BatchNamedFiles& batch)
{
    // The folder as the disk spells it, so that the rows name the folder the
    // file lands in.
    const QString targetFolder = root.folderOnDisk(givenFolder);
    if (row.isArchiveEntry()) {
        // It moves with its archive; once that is there, there is nothing to do.
        if (row.folder == targetFolder) {
            return row.relativePath;
        }
        throw HelperError(QStringLiteral("%1 is inside the archive %2; move the archive instead.")
                              .arg(row.fileName, row.archiveRelativePath));
    }
    const QString relative = normalizedLibraryFile(row.relativePath, QStringLiteral("Stored model path"));
    const QString source = root.absolutePath(relative);
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.exists() && !sourceInfo.isSymLink()) {
        throw HelperError(QStringLiteral("The file of %1 is missing.").arg(relative));
    }
    if (parentOfLibraryPath(relative) == targetFolder) {
        return relative;
    }
    // What the model names is read while it still lies beside them.
    CarriedFiles carried;
    try {
        carried = carriedFilesOf(root, db, row, source, batch);
    } catch (const NamedFilesBoundError& error) {
        throw HelperError(QStringLiteral("Could not move %1: %2").arg(relative, error.message()));
    }
    // The write lock comes first: once the file has moved, its rows must
    // follow, or a scan would drop them with all their metadata.
    SqliteTransaction transaction(db);
    // A model that cannot arrive leaves no folder made for it behind.
    QStringList madeFolders;
    const QString folderPath = ensureNotedFolder(root, targetFolder, madeFolders);
    const QString name = uniqueFileName(folderPath, lastComponentOfLibraryPath(relative));
    const QString destination = folderPath + QLatin1Char('/') + name;
    // The named files go first: a model that cannot take them all along, or
    // that would not find from there those it leaves, stays where it is, whole.
    // A name that led out of the library may lead into it from there: what
    // it named goes where it finds it, so the model names the same files.
    PlacedFiles leading;
    PlacedFiles placed;
    try {
        ModelArrival arrival;
        arrival.ledOutOf = QStringLiteral("the library");
        arrival.arriving =
            targetFolder.isEmpty() ? QStringLiteral("from the library's top folder") : QStringLiteral("from ") + targetFolder;
        leading = placeFilesWhereNamesLead(root, carried, targetFolder, arrival);
        placed = carryFiles(root, carried, targetFolder);
    } catch (const HelperError& error) {
        leading.undo();
        removeMadeFolders(madeFolders);
        throw HelperError(QStringLiteral("Could not move %1: %2").arg(relative, error.message()));
    }
    try {
        moveWithoutReplacing(source, destination, relative);
    } catch (...) {
        placed.undo();
        leading.undo();
        removeMadeFolders(madeFolders);
        throw;
    }
    stopHereIfAsked("after-rename");
    const QString newRelative = joinedLibraryPath(targetFolder, name);
    try {
        const QString now = utcTimestampNow();
        {
            SqliteStatement update = db.prepare(
                "UPDATE Models SET Folder = ?1, RelativePath = ?2, FileName = ?3, ModifiedUtc = ?4 WHERE Id = ?5;");
            update.bind(1, targetFolder).bind(2, newRelative).bind(3, name).bind(4, now).bind(5, row.id);
            update.run();
        }
        // What it names is recorded from where it is now, the copies it took
        // along and the files it still reaches from there.
        const QString type = row.fileType.toUpper();
        if (canNameFiles(type)) {
            recordNamedFiles(db, {{row.id, namedLibraryPaths(root.listedPath(), destination, type, &batch.reads())}});
        }
        for (const ModelRow& entry : archiveEntryRows(db, relative)) {
            SqliteStatement update = db.prepare(
                "UPDATE Models SET Folder = ?1, RelativePath = ?2, ArchiveRelativePath = ?3, ModifiedUtc = ?4 WHERE Id = ?5;");
            update.bind(1, targetFolder)
                .bind(2, newRelative + QStringLiteral("::") + entry.archiveEntryPath)
                .bind(3, newRelative)
                .bind(4, now)
                .bind(5, entry.id);
            update.run();
        }
        transaction.commit();
    } catch (...) {
        // The rows still say where the file was: put it back there.
        std::rename(QFile::encodeName(destination).constData(), QFile::encodeName(source).constData());
        placed.undo();
        leading.undo();
        removeMadeFolders(madeFolders);
        throw;
    }
    placed.finish();
    leading.finish();
    return newRelative;
}

void copyMissingMetadata(SqliteDatabase& db, const QString& fromId, const QStringList& toIds)
{
    static const char* const columns[] = {"Author", "AuthorUrl", "SourceUrl", "Summary", "Description", "Tags",
                                          "ProjectType", "PrintSettingsJson", "PackageInfo"};
    for (const QString& toId : toIds) {
        for (const char* column : columns) {
            const std::string sql = std::string("UPDATE Models SET ") + column + " = (SELECT " + column
                + " FROM Models WHERE Id = ?1) WHERE Id = ?2 AND TRIM(COALESCE(" + column + ", '')) = '';";
            SqliteStatement statement = db.prepare(sql);
            statement.bind(1, fromId).bind(2, toId);
            statement.run();
        }
    }
}

} // namespace brimwell::helper
