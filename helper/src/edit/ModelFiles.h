#pragma once

#include "import/ModelRows.h"
#include "platform/Sqlite.h"

#include <QString>
#include <QStringList>

namespace brimwell::helper {

class LibraryRoot;
class BatchNamedFiles;

// The checked absolute path of a model's file: the archive for an entry of a
// kept archive. Throws LibraryPathError for a stored path that would leave the
// library.
QString modelFilePath(const LibraryRoot& root, const ModelRow& row);

// Moves a model's file into `targetFolder` (created when needed; a free name is
// chosen when the name is taken) and updates its row, and the rows of its
// entries when it is a kept archive. Gives the new relative path. Throws
// HelperError or LibraryPathError with the reason; the database's write lock
// is taken before the file moves, and the file goes back when the rows
// cannot be written, so a failure leaves file and rows as they were.
// The files the model names go with it (see CarriedFiles.h); when one cannot,
// or one it cannot take along would not be found from there, the model is not
// moved either, and the error says which file and why. A name that leads out
// of the library from where the model is names the same file from there, or
// the model is not moved. The moves of one command share one `batch`, so no
// model is read again for each that moves.
QString moveModelFile(const LibraryRoot& root, SqliteDatabase& db, const ModelRow& row, const QString& targetFolder,
                      BatchNamedFiles& batch);

// Renames `source` to `destination` unless something already has that name
// (checked atomically). Throws HelperError naming `label`.
void moveWithoutReplacing(const QString& source, const QString& destination, const QString& label);

// Test hook: with BRIMWELL_HELPER_FAULT_AT=<point> in the environment, the run
// is killed (SIGKILL) when it reaches `point`, as a kill or a power cut could
// stop it there. Points: "after-rename" (a file or folder has its new name,
// its rows are not written yet).
void stopHereIfAsked(const char* point);

// Copies the descriptive metadata of one model onto others where theirs is empty.
void copyMissingMetadata(SqliteDatabase& db, const QString& fromId, const QStringList& toIds);

// A short name for a model in failure texts.
QString modelLabel(const ModelRow& row);

} // namespace brimwell::helper
