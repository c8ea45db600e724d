#include "LibraryDatabase.h"

#include "HelperError.h"
#include "LibrarySchemaSql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>

namespace brimwell::helper {

namespace {

// Long enough to ride out the application's image writes and another helper
// run. BRIMWELL_HELPER_BUSY_TIMEOUT_MS shortens it (tests of a held lock).
int busyTimeoutMs()
{
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("BRIMWELL_HELPER_BUSY_TIMEOUT_MS", &ok);
    return ok && fromEnvironment >= 0 ? fromEnvironment : 15000;
}

struct ColumnDefinition {
    QString name;
    QString type;
    bool notNull = false;
    QString defaultValue; // SQL text, empty when none
};

QList<ColumnDefinition> columnDefinitions(SqliteDatabase& db, const QString& table)
{
    QList<ColumnDefinition> columns;
    SqliteStatement statement = db.prepare(QStringLiteral("PRAGMA table_info(\"%1\");").arg(table).toStdString());
    while (statement.step()) {
        ColumnDefinition column;
        column.name = statement.columnText(1);
        column.type = statement.columnText(2);
        column.notNull = statement.columnInt64(3) != 0;
        column.defaultValue = statement.isNull(4) ? QString() : statement.columnText(4);
        columns.append(column);
    }
    return columns;
}

QStringList tableNames(SqliteDatabase& db)
{
    QStringList names;
    SqliteStatement statement =
        db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name;");
    while (statement.step()) {
        names.append(statement.columnText(0));
    }
    return names;
}

// A new database is made complete under a scratch name and then given its
// name, so a reader never finds a file without its tables. When another run
// got there first, its file stands.
void createWithSchema(const QString& path)
{
    const QString scratch = path + QStringLiteral(".new-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        SqliteDatabase db = SqliteDatabase::openReadWrite(scratch, true);
        // One transaction: statement by statement, every table and index
        // would be a commit of its own, each waiting for the disk.
        SqliteTransaction transaction(db);
        db.exec(kLibrarySchemaSql);
        transaction.commit();
    }
    const int placed = ::renameat2(AT_FDCWD, QFile::encodeName(scratch).constData(), AT_FDCWD, QFile::encodeName(path).constData(),
                                   RENAME_NOREPLACE);
    const int error = errno;
    QFile::remove(scratch);
    QFile::remove(scratch + QStringLiteral("-journal"));
    if (placed != 0 && error != EEXIST) {
        throw HelperError(QStringLiteral("Could not create the database %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
}

} // namespace

QString LibraryDatabase::pathForLibraryRoot(const QString& libraryRoot)
{
    return QDir(libraryRoot).filePath(QStringLiteral(".brimwell/brimwell.db"));
}

SqliteDatabase LibraryDatabase::open(const QString& databasePath)
{
    const QFileInfo info(databasePath);
    if (!QDir().mkpath(info.absolutePath())) {
        throw HelperError(QStringLiteral("Could not create the database folder %1.").arg(info.absolutePath()));
    }
    if (!info.exists()) {
        createWithSchema(info.absoluteFilePath());
    }
    SqliteDatabase db = SqliteDatabase::openReadWrite(info.absoluteFilePath(), false);
    db.setBusyTimeout(busyTimeoutMs());
    // Reads straight from the mapped file: a rescan goes through the whole
    // scan index, and copying it page by page into a private cache costs more.
    db.exec("PRAGMA mmap_size = 1073741824;");
    migrate(db);
    return db;
}

void LibraryDatabase::migrate(SqliteDatabase& db)
{
    // The schema file is the whole truth. Tables and indexes are created with
    // IF NOT EXISTS; columns added to an existing table since the file was made
    // are found by comparing with a scratch database built from the schema, and
    // added in place (additions only, never drops). An up-to-date file is only
    // read, so opening it takes no write lock.
    SqliteDatabase reference = SqliteDatabase::open(QStringLiteral(":memory:"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    reference.exec(kLibrarySchemaSql);

    QStringList alterations;
    const QStringList existingTables = tableNames(db);
    for (const QString& table : tableNames(reference)) {
        if (!existingTables.contains(table)) {
            continue;
        }
        const QSet<QString> present = db.columnNames(table);
        for (const ColumnDefinition& column : columnDefinitions(reference, table)) {
            if (present.contains(column.name.toLower())) {
                continue;
            }
            QString sql = QStringLiteral("ALTER TABLE \"%1\" ADD COLUMN \"%2\" %3").arg(table, column.name, column.type);
            if (column.notNull && !column.defaultValue.isEmpty()) {
                sql += QStringLiteral(" NOT NULL");
            }
            if (!column.defaultValue.isEmpty()) {
                sql += QStringLiteral(" DEFAULT ") + column.defaultValue;
            }
            alterations.append(sql + QLatin1Char(';'));
        }
    }

    const auto schemaObjects = [](SqliteDatabase& connection) {
        QSet<QString> names;
        SqliteStatement statement = connection.prepare(
            "SELECT type || ':' || name FROM sqlite_master WHERE type IN ('table', 'index', 'trigger') AND name NOT LIKE 'sqlite_%';");
        while (statement.step()) {
            names.insert(statement.columnText(0));
        }
        return names;
    };
    const auto singleText = [](SqliteDatabase& connection, std::string_view sql) {
        SqliteStatement statement = connection.prepare(sql);
        return statement.step() ? statement.columnText(0) : QString();
    };

    // A file written by a newer program may hold rows this one would
    // misread or drop: it is left exactly as it is.
    const qint64 fileVersion = singleText(db, "PRAGMA user_version;").toLongLong();
    const qint64 knownVersion = singleText(reference, "PRAGMA user_version;").toLongLong();
    if (fileVersion > knownVersion) {
        throw HelperError(QStringLiteral("The library database was made by a newer version of Brimwell (database version %1; "
                                         "this helper knows up to %2). Update Brimwell to use this library.")
                              .arg(fileVersion)
                              .arg(knownVersion));
    }

    // The journal mode is left as the file has it: a new file gets SQLite's
    // rollback journal, and one that another tool switched to WAL stays so.
    const bool objectsMissing = !schemaObjects(db).contains(schemaObjects(reference));
    if (alterations.isEmpty() && !objectsMissing && fileVersion == knownVersion) {
        return;
    }

    SqliteTransaction transaction(db);
    for (const QString& sql : alterations) {
        db.exec(sql.toStdString());
    }
    db.exec(kLibrarySchemaSql);
    transaction.commit();
}

QString utcTimestamp(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QString utcTimestampNow()
{
    return utcTimestamp(QDateTime::currentDateTimeUtc());
}

QString newModelId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace brimwell::helper
