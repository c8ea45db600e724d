#pragma once

#include "platform/Sqlite.h"
#include "thumbnail/ThumbnailOptions.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace brimwell::helper {

class ReadingJournal;

struct ScanSummary {
    qint64 indexedCount = 0;           // models in the database after the scan
    qint64 addedCount = 0;
    qint64 deletedCount = 0;
    qint64 duplicateCount = 0;         // models whose content equals an earlier model's
    qint64 generatedThumbnailCount = 0;
    QStringList unreadableFiles;       // "<library-relative path> (<reason>)" of what could not be read
    QStringList undecodableNames;      // names left out because they are not UTF-8
    QStringList interruptedReads;      // files an earlier run died reading (library-relative paths)
    QStringList skippedUnreadable;     // files not read because their content once stopped the helper
};

// Brings the database of `root` in line with the model files on disk:
// new files become models, changed files (size or modification time) are
// hashed again, models whose file is gone leave the library (kept aside as
// vanished models, see VanishedModels, so the same content found later takes
// its model back). Unchanged files are not read. A folder
// or file whose state cannot be read (no permission, an I/O error) keeps its
// models: it is reported, never taken for gone.
// Models that stand for an entry inside an archive stay while the archive does.
// A model whose file is gone while a new file with the same content appears
// (renamed or moved outside the program) keeps its row, which follows the
// file, by the rule of VanishedModels::takeBack; the rows of a kept archive's
// entries follow their archive.
// Reading a file to draw its thumbnail is noted in the reading journal first:
// files an earlier run died reading are reported and not read again, until
// their time is up or `retrySetAside` (the user's Refresh) reads them once
// more, last, after the rest of the scan is stored.
// The database at `databasePath` is opened (and made or brought up to date)
// while the folders are walked.
ScanSummary scanLibrary(const QString& databasePath, const QString& root, const QStringList& excludedFolders,
                        const ThumbnailOptions& thumbnails, bool retrySetAside);

struct IndexedFile {
    QString relativePath;
    QString modelId;
    bool added = false; // a new model row (else an existing one was refreshed)
};

struct IndexSummary {
    QList<IndexedFile> files;          // in the order asked, without the failures
    QStringList failures;              // "<relative path>: <reason>"
    qint64 generatedThumbnailCount = 0;
    QStringList skippedUnreadable;     // not read: their content once stopped the helper
};

// What goes with each indexed file's row: run inside the transaction that
// writes the rows, before any picture is drawn.
using IndexedRowStep = std::function<void(const IndexedFile&)>;

// Indexes particular files already inside the library (after an import): each
// library-relative path gets a model row (new, or refreshed when its file
// changed), with content hash and, when enabled, a thumbnail. Removes nothing.
// `withRow` is given every file that has a row, in the order asked.
IndexSummary indexFiles(SqliteDatabase& db, ReadingJournal& journal, const QString& root, const QStringList& relativePaths,
                        const ThumbnailOptions& thumbnails, const IndexedRowStep& withRow = {});

// Models whose content hash equals that of another model, beyond the first of each group.
qint64 countDuplicateModels(SqliteDatabase& db);

} // namespace brimwell::helper
