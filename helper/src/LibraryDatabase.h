#pragma once

#include "platform/Sqlite.h"

#include <QDateTime>
#include <QString>

namespace brimwell::helper {

// The library database a command works on: <root>/.brimwell/brimwell.db for a
// library, or a watched folder's own index (same schema).
class LibraryDatabase {
public:
    // <root>/.brimwell/brimwell.db
    static QString pathForLibraryRoot(const QString& libraryRoot);

    // Opens the database for writing, creating its folder and file when needed,
    // and brings the schema up to date (tables, indexes and any columns added
    // since the file was made). Rollback journal; waits for other writers.
    static SqliteDatabase open(const QString& databasePath);

    // Applies the schema to an open connection (exposed for tests).
    static void migrate(SqliteDatabase& db);
};

// The one time form written to the database: "2026-12-14T05:00:00Z" (UTC, whole seconds).
QString utcTimestamp(const QDateTime& time);
QString utcTimestampNow();

// A fresh model id (a lower-case UUID without braces).
QString newModelId();

} // namespace brimwell::helper
