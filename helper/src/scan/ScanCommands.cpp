#include "scan/ScanCommands.h"

#include "CommandLine.h"
#include "HelperError.h"
#include "LibraryDatabase.h"
#include "scan/LibraryIndexer.h"
#include "scan/WatchFolderKey.h"
#include "thumbnail/ThumbnailRenderer.h"

#include <QFileInfo>

namespace brimwell::helper {

namespace {

ThumbnailOptions thumbnailOptions(const ParsedArguments& arguments)
{
    ThumbnailOptions options;
    options.enabled = !arguments.hasFlag(QStringLiteral("no-thumbnails"));
    options.size = thumbnailSizeForQuality(arguments.optionalValue(QStringLiteral("thumbnail-quality")).value_or(QString()));
    return options;
}

QString existingFolder(const ParsedArguments& arguments)
{
    const QString root = arguments.value(QStringLiteral("library-root"));
    if (root.isEmpty() || !QFileInfo(root).isDir()) {
        throw HelperError(QStringLiteral("Library folder does not exist: %1").arg(root));
    }
    return standardizedFolderPath(root);
}

QJsonObject scan(const ParsedArguments& arguments, const QString& root, const QString& databasePath,
                 const QStringList& excludedFolders)
{
    SqliteDatabase db = LibraryDatabase::open(databasePath);
    const ScanSummary summary = scanLibrary(db, root, excludedFolders, thumbnailOptions(arguments));

    QJsonObject answer;
    answer.insert(QStringLiteral("ok"), true);
    answer.insert(QStringLiteral("command"), arguments.commandName());
    answer.insert(QStringLiteral("libraryRoot"), root);
    answer.insert(QStringLiteral("databasePath"), databasePath);
    answer.insert(QStringLiteral("indexedCount"), summary.indexedCount);
    answer.insert(QStringLiteral("addedCount"), summary.addedCount);
    answer.insert(QStringLiteral("deletedCount"), summary.deletedCount);
    answer.insert(QStringLiteral("duplicateCount"), summary.duplicateCount);
    answer.insert(QStringLiteral("generatedThumbnailCount"), summary.generatedThumbnailCount);
    if (!summary.unreadableFiles.isEmpty()) {
        const qsizetype count = summary.unreadableFiles.size();
        answer.insert(QStringLiteral("message"), QStringLiteral("Library refreshed; %1 %2 could not be read")
                                                     .arg(count)
                                                     .arg(count == 1 ? QStringLiteral("file") : QStringLiteral("files")));
    }
    return answer;
}

} // namespace

QJsonObject runLibraryScan(const ParsedArguments& arguments)
{
    const QString root = existingFolder(arguments);
    return scan(arguments, root, LibraryDatabase::pathForLibraryRoot(root), arguments.values(QStringLiteral("exclude-folder")));
}

QJsonObject runLibraryScanStartup(const ParsedArguments& arguments)
{
    return runLibraryScan(arguments);
}

QJsonObject runLibraryScanExternal(const ParsedArguments& arguments)
{
    const QString root = existingFolder(arguments);
    const QString settingsFolder = arguments.value(QStringLiteral("settings-folder"));
    if (settingsFolder.trimmed().isEmpty()) {
        throw HelperError(QStringLiteral("The settings folder is empty."));
    }
    return scan(arguments, root, watchFolderDatabasePath(settingsFolder, root), {});
}

} // namespace brimwell::helper
