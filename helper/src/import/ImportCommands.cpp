/*
 * Turns the arguments of three library commands into work on an importer, or on the imports left
 * over from an earlier run, and answers each with a JSON object. Arguments are parsed before the
 * database is opened, so a bad one throws HelperError with no import begun. Problems with single
 * files do not throw here: they are gathered as failures, printed to standard error, and counted
 * or quoted in the answer. An importer gets its thumbnail and archive options first, then the
 * work, and its results are read last.
 */
#include "import/ImportCommands.h"

#include "CommandLine.h"
#include "HelperError.h"
#include "LibraryDatabase.h"
#include "import/LeftoverImports.h"
#include "import/LibraryImporter.h"
#include "import/StagingFolder.h"
#include "import/ModelRows.h"
#include "safety/LibraryPaths.h"
#include "thumbnail/ThumbnailSettings.h"

#include <QHash>
#include <QJsonArray>

#include <cstdio>

namespace brimwell::helper {

namespace {

// `key` serves only the error message: an archive key for an import, the model's id for a review.
ArchiveImportMode parseMode(const QString& text, const QString& key)
{
    const auto mode = parseArchiveImportMode(text);
    if (!mode) {
        // The two-argument arg() fills both places in one pass, so a "%2" typed inside `text` is
        // shown as it is and not replaced by the key.
        throw HelperError(QStringLiteral("Unknown archive import mode \"%1\" for %2.").arg(text, key));
    }
    return *mode;
}

ArchiveFolderHandling parseHandling(const QString& text, const QString& key)
{
    const auto handling = parseArchiveFolderHandling(text);
    if (!handling) {
        throw HelperError(QStringLiteral("Unknown archive folder handling \"%1\" for %2.").arg(text, key));
    }
    return *handling;
}

// Diagnostics go to standard error; standard output carries only the answer.
void reportFailures(const char* command, const QStringList& failures)
{
    for (const QString& failure : failures) {
        std::fprintf(stderr, "%s: %s\n", command, failure.toLocal8Bit().constData());
    }
}

} // namespace

QJsonObject runLibraryImport(const ParsedArguments& arguments)
{
    const LibraryRoot root(arguments.value(QStringLiteral("library-root")));
    const QString destination =
        normalizedLibraryFolder(arguments.optionalValue(QStringLiteral("destination-folder")).value_or(QString()),
                                QStringLiteral("Destination folder"));

    // Options per archive key; a key may carry any subset of the three options.
    QHash<QString, ArchiveImportOptions> options;
    // QHash has no fixed order, so the keys are also listed here, each once, in the order they are
    // first met.
    QStringList keys;
    // Gives the options of `key`, made with their defaults on first use. The reference points into
    // the hash and a later insertion may invalidate it, so callers assign through it at once and
    // do not keep it.
    const auto optionsOf = [&](const QString& key) -> ArchiveImportOptions& {
        if (!options.contains(key)) {
            keys.append(key);
        }
        return options[key];
    };
    // A key given twice keeps its last mode. A mode and a folder handling for the same key meet in
    // one options entry, and the key is listed once.
    for (const QString& pair : arguments.values(QStringLiteral("archive-mode"))) {
        const auto [key, value] = splitKeyValue(pair, QStringLiteral("archive-mode"));
        optionsOf(key).mode = parseMode(value, key);
    }
    for (const QString& pair : arguments.values(QStringLiteral("archive-folder-handling"))) {
        const auto [key, value] = splitKeyValue(pair, QStringLiteral("archive-folder-handling"));
        optionsOf(key).folderHandling = parseHandling(value, key);
    }
    // This option carries a bare key and no value: being listed sets it, and a key not listed
    // keeps the default.
    for (const QString& key : arguments.values(QStringLiteral("archive-ignore-first-folder"))) {
        optionsOf(key).ignoreFirstFolder = true;
    }

    const QStringList paths = arguments.values(QStringLiteral("path"));
    if (paths.isEmpty()) {
        throw HelperError(QStringLiteral("Nothing to import: no --path was given."));
    }

    // Root and database are declared before the importer, so they are destroyed after it.
    SqliteDatabase db = LibraryDatabase::open(LibraryDatabase::pathForLibraryRoot(root.path()));
    LibraryImporter importer(root, db, destination);
    importer.setThumbnailOptions(thumbnailOptionsFor(arguments));
    for (const QString& key : keys) {
        importer.setArchiveOptions(key, options.value(key));
    }
    // The importer gets the whole list of sources before the first one is imported; keep this
    // ahead of the loop.
    importer.noteRequestedSources(paths);
    for (const QString& path : paths) {
        importer.importPath(path);
    }
    // Must come before the failures, the result and the counts are read below, so that they
    // include what finishing adds.
    importer.finish();
    reportFailures("import", importer.failures());

    QJsonObject result = importer.importResult();
    const int imported = importer.importedCount();
    const int failed = static_cast<int>(importer.failures().size());
    const int unsupported = result.value(QStringLiteral("skippedUnsupportedCount")).toInt();
    const int skippedOther = result.value(QStringLiteral("duplicateCount")).toInt()
        + result.value(QStringLiteral("skippedAlreadyInLibraryCount")).toInt();
    // With 0 imported, 0 skipped and 3 unsupported, the answer is an error. With 0 imported, 2
    // failed and 1 duplicate it is not, and the failures show only in the rest of the result and
    // on standard error. When all counts are 0 no error is set either.
    if (imported == 0 && skippedOther == 0 && (failed > 0 || unsupported > 0)) {
        // Nothing came in and nothing was already there: that is a failed import.
        result.insert(QStringLiteral("ok"), false);
        result.insert(QStringLiteral("error"), failed > 0 ? importer.failures().first()
                                                          : QStringLiteral("No supported model files to import."));
    }
    return result;
}

QJsonObject runLibraryFinishImports(const ParsedArguments& arguments)
{
    const LibraryRoot root(arguments.value(QStringLiteral("library-root")));
    const LeftoverImportsSummary finished = finishLeftoverImports(root);
    // Runs after the leftover imports are finished; if finishing throws, the staging folders are
    // left as they are.
    removeStaleStagingFolders(root.path() + QStringLiteral("/.brimwell"));
    reportFailures("finish-imports", finished.notBroughtIn);
    // These paths are reported on standard error only; the answer has no field for them.
    for (const QString& path : finished.interruptedReads) {
        std::fprintf(stderr, "finish-imports: the Core helper stopped while reading %s last time; it is not read again\n",
                     path.toLocal8Bit().constData());
    }

    // Counts that do not arise here are given as 0 or an empty array, so a caller that reads an
    // import's answer finds the same fields. Failures do not set `ok` to false.
    QJsonObject result;
    result.insert(QStringLiteral("finishedImportCount"), finished.finishedImports);
    result.insert(QStringLiteral("importedCount"), finished.placedPaths.size());
    result.insert(QStringLiteral("skippedUnsupportedCount"), 0);
    result.insert(QStringLiteral("skippedAlreadyInLibraryCount"), 0);
    result.insert(QStringLiteral("failedCount"), finished.notBroughtIn.size());
    result.insert(QStringLiteral("duplicateCount"), 0);
    result.insert(QStringLiteral("addedCount"), finished.addedCount);
    result.insert(QStringLiteral("generatedThumbnailCount"), finished.generatedThumbnailCount);
    result.insert(QStringLiteral("importedRelativePaths"), QJsonArray::fromStringList(finished.placedPaths));
    result.insert(QStringLiteral("failedImports"), QJsonArray::fromStringList(finished.notBroughtIn));
    result.insert(QStringLiteral("skippedDuplicates"), QJsonArray());
    result.insert(QStringLiteral("unfinishedImports"), QJsonArray::fromStringList(finished.unfinished));
    result.insert(QStringLiteral("unfinishedImportFolders"), QJsonArray::fromStringList(finished.unfinishedFolders));
    return result;
}

QJsonObject runLibraryArchiveReview(const ParsedArguments& arguments)
{
    const LibraryRoot root(arguments.value(QStringLiteral("library-root")));
    const QString id = arguments.value(QStringLiteral("id"));
    ArchiveImportOptions options;
    options.mode = parseMode(arguments.value(QStringLiteral("archive-mode")), id);
    options.folderHandling = parseHandling(arguments.value(QStringLiteral("archive-folder-handling")), id);
    options.ignoreFirstFolder = arguments.hasFlag(QStringLiteral("archive-ignore-first-folder"));

    SqliteDatabase db = LibraryDatabase::open(LibraryDatabase::pathForLibraryRoot(root.path()));
    const std::optional<ModelRow> archive = findModelById(db, id);
    if (!archive) {
        throw HelperError(QStringLiteral("Model not found: %1").arg(id));
    }
    // What the archive yields is imported with the archive's own library folder as destination.
    LibraryImporter importer(root, db, archive->folder);
    importer.setThumbnailOptions(thumbnailOptionsFor(arguments));
    const QStringList produced = importer.reviewArchive(*archive, options);
    reportFailures("archive-review", importer.failures());

    QJsonObject result;
    result.insert(QStringLiteral("id"), id);
    result.insert(QStringLiteral("mode"), rawValue(options.mode));
    result.insert(QStringLiteral("folderHandling"), rawValue(options.folderHandling));
    result.insert(QStringLiteral("ignoreFirstFolderWhenPreservingFolders"), options.ignoreFirstFolder);
    result.insert(QStringLiteral("importedRelativePaths"), QJsonArray::fromStringList(produced));
    result.insert(QStringLiteral("generatedThumbnailCount"), importer.generatedThumbnailCount());
    const int duplicates = importer.importResult().value(QStringLiteral("duplicateCount")).toInt();
    // One duplicate gives "Nothing new to import: the archive's one model is already in the
    // library."; three give "all 3 models of the archive are". It needs an empty failure list, so
    // it never competes with the message set below.
    if (produced.isEmpty() && importer.failures().isEmpty() && duplicates > 0) {
        result.insert(QStringLiteral("message"),
                      QStringLiteral("Nothing new to import: %1 already in the library.")
                          .arg(duplicates == 1 ? QStringLiteral("the archive's one model is")
                                               : QStringLiteral("all %1 models of the archive are").arg(duplicates)));
    }
    // Failures make the review an error only when nothing was produced. With 2 paths produced and
    // 1 failure, the answer stays a success whose message counts the problems and quotes the
    // first.
    if (produced.isEmpty() && !importer.failures().isEmpty()) {
        result.insert(QStringLiteral("ok"), false);
        result.insert(QStringLiteral("error"), importer.failures().first());
    } else if (!importer.failures().isEmpty()) {
        result.insert(QStringLiteral("message"),
                      QStringLiteral("Archive reviewed with %1 problem(s): %2")
                          .arg(importer.failures().size())
                          .arg(importer.failures().first()));
    }
    return result;
}

} // namespace brimwell::helper
