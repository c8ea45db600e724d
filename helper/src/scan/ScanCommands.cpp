/*
 * Answers the library scan commands: it resolves the folder to index, picks the database to index
 * it into, runs the scan and turns the summary into a JSON reply. The commands differ in the
 * database they choose and in the work they do on interrupted imports; both routes pass through
 * existingFolder and then the local scan helper. A missing folder throws HelperError before
 * anything is indexed, whereas files that could not be read only add to the reply's message.
 */
#include "scan/ScanCommands.h"

#include "CommandLine.h"
#include "HelperError.h"
#include "LibraryDatabase.h"
#include "import/LeftoverImports.h"
#include "import/StagingFolder.h"
#include "safety/LibraryPaths.h"
#include "scan/LibraryIndexer.h"
#include "scan/WatchFolderKey.h"
#include "thumbnail/ThumbnailSettings.h"

#include <QFileInfo>

#include <cstdio>

namespace brimwell::helper {

namespace {

// The first few paths of a list, then how many more.
QString listedPaths(const QStringList& paths)
{
    // Seven paths give the first five and " and 2 more"; exactly five give no suffix.
    constexpr qsizetype kShown = 5;
    QString text = paths.mid(0, kShown).join(QStringLiteral(", "));
    if (paths.size() > kShown) {
        text += QStringLiteral(" and %1 more").arg(paths.size() - kShown);
    }
    return text;
}

QString existingFolder(const ParsedArguments& arguments)
{
    const QString root = arguments.value(QStringLiteral("library-root"));
    // The empty value is refused first because QDir takes an empty path as the current directory,
    // which would then be indexed.
    if (root.isEmpty() || !QFileInfo(root).isDir()) {
        throw HelperError(QStringLiteral("Library folder does not exist: %1").arg(root));
    }
    return standardizedFolderPath(root);
}

QJsonObject scan(const ParsedArguments& arguments, const QString& root, const QString& databasePath,
                 const QStringList& excludedFolders, const QStringList& interruptedBefore = {})
{
    const ScanSummary summary = scanLibrary(databasePath, root, excludedFolders, thumbnailOptionsFor(arguments),
                                            arguments.hasFlag(QStringLiteral("retry-set-aside")));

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
    // Each kind of trouble adds one clause here; none of them changes "ok", which stays true.
    QStringList problems;
    if (!summary.unreadableFiles.isEmpty()) {
        problems.append(QStringLiteral("could not read %1").arg(listedPaths(summary.unreadableFiles)));
    }
    if (!summary.undecodableNames.isEmpty()) {
        problems.append(QStringLiteral("skipped %1 whose name is not valid UTF-8: %2")
                            .arg(summary.undecodableNames.size() == 1 ? QStringLiteral("1 file")
                                                                      : QStringLiteral("%1 files").arg(summary.undecodableNames.size()),
                                 listedPaths(summary.undecodableNames)));
    }
    // Three sources are merged in this order: reads an earlier import was stopped in, then the
    // interrupted and the skipped ones of this scan. A path found in several is listed once, so
    // the "and N more" count stays right.
    QStringList notRead = interruptedBefore;
    for (const QString& path : summary.interruptedReads) {
        if (!notRead.contains(path)) {
            notRead.append(path);
        }
    }
    for (const QString& path : summary.skippedUnreadable) {
        if (!notRead.contains(path)) {
            notRead.append(path);
        }
    }
    if (!notRead.isEmpty()) {
        problems.append(QStringLiteral("did not read %1 again: the Core helper stopped while reading it")
                            .arg(listedPaths(notRead)));
    }
    if (!problems.isEmpty()) {
        // With one unreadable file a.stl the text is "Library refreshed; could not read a.stl".
        // Without problems the reply has no "message" at all.
        answer.insert(QStringLiteral("message"), QStringLiteral("Library refreshed; ") + problems.join(QStringLiteral("; ")));
    }
    return answer;
}

} // namespace

QJsonObject runLibraryScan(const ParsedArguments& arguments)
{
    const QString root = existingFolder(arguments);
    // Files an import placed before it was stopped get their rows as that
    // import would have written them, before the walk takes them in bare.
    const LeftoverImportsSummary leftover = finishLeftoverImports(LibraryRoot(root));
    // These texts go to stderr only; the reply carries just the interrupted reads, handed to
    // scan() below.
    for (const QString& text : leftover.notBroughtIn) {
        std::fprintf(stderr, "scan: an earlier import was stopped: %s\n", text.toLocal8Bit().constData());
    }
    const QJsonObject answer = scan(arguments, root, LibraryDatabase::pathForLibraryRoot(root),
                                    arguments.values(QStringLiteral("exclude-folder")), leftover.interruptedReads);
    // What an import that was killed left in the index folder goes with the
    // next run that gets through, whichever command it is.
    removeStaleStagingFolders(root + QStringLiteral("/.brimwell"));
    return answer;
}

QJsonObject runLibraryScanStartup(const ParsedArguments& arguments)
{
    return runLibraryScan(arguments);
}

QJsonObject runLibraryScanExternal(const ParsedArguments& arguments)
{
    const QString root = existingFolder(arguments);
    const QString settingsFolder = arguments.value(QStringLiteral("settings-folder"));
    // A blank folder would make the database path relative to the current directory.
    if (settingsFolder.trimmed().isEmpty()) {
        throw HelperError(QStringLiteral("The settings folder is empty."));
    }
    // The empty list means no folder is excluded, whatever the arguments say. The database lies
    // under the settings folder, keyed by the root.
    return scan(arguments, root, watchFolderDatabasePath(settingsFolder, root), {});
}

} // namespace brimwell::helper
