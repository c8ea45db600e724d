#pragma once

#include "platform/Sqlite.h"

#include <QString>
#include <QStringList>

namespace brimwell::helper {

class LibraryRoot;
class ReadingJournal;

// What the imports that were stopped part-way had done, once finished.
struct LeftoverImportsSummary {
    int finishedImports = 0;
    QStringList placedPaths;  // the models they brought into the library
    QStringList notBroughtIn; // "<item name>: <why>", per item they never brought in whole
    qint64 addedCount = 0;    // rows written for them now
    qint64 generatedThumbnailCount = 0;
    QStringList failures;     // "<relative path>: <reason>" of what could not be indexed
    // Files an earlier run died reading, found while opening the database
    // here (library-relative paths): the caller that would have reported them.
    QStringList interruptedReads;
    // "<items>: <why>" per stopped import that could not be finished (a
    // library that cannot be written, a working folder that is a link), and
    // the names of their working folders, in the same order.
    QStringList unfinished;
    QStringList unfinishedFolders;

    bool isEmpty() const { return finishedImports == 0; }
};

// Finishes the imports of the library that were stopped part-way (a quit, a
// shutdown) from the journals they left in their working folders under
// .brimwell: every model file they had placed gets its row with its folder's
// defaults and its review mark, as the import would have written them, then
// its picture as the import would have drawn it; the working folder goes
// last, so a run stopped while finishing leaves the journal for the next.
// Folders of imports still running are left alone. Call before anything
// indexes the library's files: a scan would take such files in without what
// their import gives them.
LeftoverImportsSummary finishLeftoverImports(const LibraryRoot& root, SqliteDatabase& db, ReadingJournal& journal);

// The same, opening the database (and settling the reading journals) only
// when there is an import to finish.
LeftoverImportsSummary finishLeftoverImports(const LibraryRoot& root);

// Whether the index folder holds the journal of an import that may need
// finishing (one listing of the folder).
bool hasLeftoverImports(const QString& indexFolder);

} // namespace brimwell::helper
