#pragma once

#include "platform/Sqlite.h"
#include "thumbnail/ThumbnailOptions.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace brimwell::helper {

class LibraryRoot;
class ReadingJournal;
class StagingFolder;

// Notes that the archive entry model `modelId` was listed by today's rule of
// reading entry names (kArchiveEntryNameRule).
void noteArchiveEntryNameRule(SqliteDatabase& db, const QString& modelId);

// What listing a kept archive's entries gave.
struct KeptArchiveListing {
    int scanned = 0;         // model entries met
    QStringList listedPaths; // the rows made, by library path
    int thumbnails = 0;      // pictures drawn
    QStringList failures;    // "<archive name>: ..." for what was not listed, and why
    // A model name the archive gives again with the same content, with the
    // row of the one listed.
    QList<std::pair<QString, QString>> repeated;
};

// Lists the model entries of an archive kept packed in the library: each gets
// a row (with its folder's defaults, today's rule of reading names and its
// picture, drawn with what it names from the archive's own layout); an entry
// already listed with the same content keeps its row, with its id and all
// kept by it. An entry that would read another's file, or one beside its
// folder, when taken out on its own is refused with its reason, as is one
// that could not be checked. The import (an archive kept packed, its review)
// and the scan (entries an earlier program could not list) list through it.
class KeptArchiveLister {
public:
    KeptArchiveLister(const LibraryRoot& root, SqliteDatabase& db, ReadingJournal& journal, const ThumbnailOptions& thumbnails,
                      StagingFolder& staging);

    // Lists the entries of the archive at the library path
    // `archiveRelativePath`, each row in a transaction of its own, adding to
    // `listing`. Throws (HelperError, ArchiveReadError) when the archive
    // could not be read through; what was listed before stays listed.
    void list(const QString& archiveRelativePath, KeptArchiveListing& listing);

private:
    const LibraryRoot& m_root;
    SqliteDatabase& m_db;
    ReadingJournal& m_journal;
    ThumbnailOptions m_thumbnails;
    StagingFolder& m_staging;
};

} // namespace brimwell::helper
