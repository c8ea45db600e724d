#include "LibraryDatabase.h"

#include "HelperError.h"
#include "LibrarySchemaSql.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <sqlite3.h>

namespace brimwell::helper {

namespace {

// Long enough to ride out the application's image writes and another helper run.
constexpr int kBusyTimeoutMs = 15000;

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
    SqliteDatabase db = SqliteDatabase::openReadWrite(info.absoluteFilePath(), true);
    db.setBusyTimeout(kBusyTimeoutMs);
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
            "SELECT type || ':' || name FROM sqlite_master WHERE type IN ('table', 'index') AND name NOT LIKE 'sqlite_%';");
        while (statement.step()) {
            names.insert(statement.columnText(0));
        }
        return names;
    };
    const auto singleText = [](SqliteDatabase& connection, std::string_view sql) {
        SqliteStatement statement = connection.prepare(sql);
        return statement.step() ? statement.columnText(0) : QString();
    };

    const bool objectsMissing = !schemaObjects(db).contains(schemaObjects(reference));
    const bool versionDiffers = singleText(db, "PRAGMA user_version;") != singleText(reference, "PRAGMA user_version;");
    const bool journalDiffers = singleText(db, "PRAGMA journal_mode;").compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0;
    if (alterations.isEmpty() && !objectsMissing && !versionDiffers && !journalDiffers) {
        return;
    }

    if (!alterations.isEmpty()) {
        SqliteTransaction transaction(db);
        for (const QString& sql : alterations) {
            db.exec(sql.toStdString());
        }
        transaction.commit();
    }
    // journal_mode cannot change inside a transaction, so the schema runs outside one.
    db.exec(kLibrarySchemaSql);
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
