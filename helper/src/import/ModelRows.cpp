/*
 * Reads, adds and deletes rows of the Models table in the SQLite library. The lookups share one
 * column list and one row reader, so they give rows with the same defaults and slash direction.
 * Deleting by id runs in a transaction opened here, while inserting runs several statements
 * without opening one, so a caller that needs an insert to succeed or fail as a whole must hold
 * the transaction itself.
 */
#include "import/ModelRows.h"

#include "LibraryDatabase.h"
#include "safety/LibraryPaths.h"

#include <algorithm>

namespace brimwell::helper {

namespace {

// The order is a contract with readRow, which reads by position 0 to 11; a column added or moved
// here must move there too. COALESCE makes a NULL StorageKind read as 'File' and the other NULLs
// as empty text, so callers cannot tell NULL from empty.
const char* const kRowColumns =
    "Id, Title, Folder, FileName, RelativePath, FileType, COALESCE(StorageKind, 'File'), "
    "COALESCE(ArchiveRelativePath, ''), COALESCE(ArchiveEntryPath, ''), COALESCE(ContentHash, ''), "
    "COALESCE(ArchiveReviewStatus, ''), IsPackage";

// Needs a statement whose last step() gave a row. A stored "Kits\gear.stl" comes back as
// "Kits/gear.stl", so the returned path can differ from the stored text; the archive paths are
// given as stored.
ModelRow readRow(const SqliteStatement& statement)
{
    ModelRow row;
    row.id = statement.columnText(0);
    row.title = statement.columnText(1);
    row.folder = statement.columnText(2).replace(QLatin1Char('\\'), QLatin1Char('/'));
    row.fileName = statement.columnText(3);
    row.relativePath = statement.columnText(4).replace(QLatin1Char('\\'), QLatin1Char('/'));
    row.fileType = statement.columnText(5);
    row.storageKind = statement.columnText(6);
    row.archiveRelativePath = statement.columnText(7);
    row.archiveEntryPath = statement.columnText(8);
    row.contentHash = statement.columnText(9);
    row.archiveReviewStatus = statement.columnText(10);
    row.isPackage = statement.columnInt64(11) != 0;
    return row;
}

QList<ModelRow> readRows(SqliteStatement& statement)
{
    QList<ModelRow> rows;
    while (statement.step()) {
        rows.append(readRow(statement));
    }
    return rows;
}

// The condition becomes part of the SQL text, so values belong in bound parameters, never in it.
// As it stands last, it may also carry ORDER BY and LIMIT.
std::string selectWhere(const char* condition)
{
    return std::string("SELECT ") + kRowColumns + " FROM Models WHERE " + condition + ";";
}

} // namespace

std::optional<ModelRow> findModelById(SqliteDatabase& db, const QString& id)
{
    SqliteStatement statement = db.prepare(selectWhere("Id = ?1"));
    statement.bind(1, id);
    if (!statement.step()) {
        return std::nullopt;
    }
    return readRow(statement);
}

std::optional<ModelRow> findModelByRelativePath(SqliteDatabase& db, const QString& relativePath)
{
    {
        // The exact spelling is tried first, so it wins over rows that differ only in case or
        // slashes.
        SqliteStatement statement = db.prepare(selectWhere("RelativePath = ?1"));
        statement.bind(1, relativePath);
        if (statement.step()) {
            return readRow(statement);
        }
    }
    QString wanted = relativePath;
    wanted.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Finds a stored "Kits\Gear.STL" for "kits/gear.stl". SQLite's built-in lower() folds ASCII
    // letters only, so "É" and "é" stay different. The ORDER BY keeps the choice the same when
    // several rows match.
    SqliteStatement statement =
        db.prepare(selectWhere("lower(replace(RelativePath, '\\', '/')) = lower(?1) ORDER BY RelativePath LIMIT 1"));
    statement.bind(1, wanted);
    if (statement.step()) {
        return readRow(statement);
    }
    return std::nullopt;
}

QList<ModelRow> modelsInFolder(SqliteDatabase& db, const QString& folder)
{
    // Filtered in code: LIKE would read "%" and "_" in folder names as wildcards.
    SqliteStatement statement = db.prepare(selectWhere("1 ORDER BY RelativePath"));
    // The condition "1" holds for every row, so the whole table is read and the cost grows with
    // the library, not the folder.
    QList<ModelRow> rows;
    while (statement.step()) {
        ModelRow row = readRow(statement);
        if (isSameOrBelowFolder(row.folder, folder)) {
            rows.append(std::move(row));
        }
    }
    return rows;
}

QList<ModelRow> archiveEntryRows(SqliteDatabase& db, const QString& archiveRelativePath)
{
    // Unlike findModelByRelativePath, this compares the archive path exactly as stored, so another
    // case or slash direction finds nothing.
    SqliteStatement statement = db.prepare(selectWhere("ArchiveRelativePath = ?1 AND StorageKind = ?2 ORDER BY RelativePath"));
    statement.bind(1, archiveRelativePath);
    statement.bind(2, kArchiveEntryStorageKind);
    return readRows(statement);
}

void deleteModelRows(SqliteDatabase& db, const QStringList& ids)
{
    if (ids.isEmpty()) {
        return;
    }
    SqliteTransaction transaction(db);
    // Asked once before the loop, because preparing a statement on a missing table fails in
    // SQLite.
    const bool hasSlicerResults = db.tableExists(QStringLiteral("SlicerResults"));
    for (const QString& id : ids) {
        for (const char* sql : {"DELETE FROM Models WHERE Id = ?1;", "DELETE FROM ModelImages WHERE ModelId = ?1;",
                                "DELETE FROM ModelPreviewSettings WHERE ModelId = ?1;"}) {
            SqliteStatement statement = db.prepare(sql);
            statement.bind(1, id);
            statement.run();
        }
        if (hasSlicerResults) {
            SqliteStatement statement = db.prepare("DELETE FROM SlicerResults WHERE ModelId = ?1;");
            statement.bind(1, id);
            statement.run();
        }
    }
    transaction.commit();
}

// Replaces any row with exactly this relative path. The new row gets a new id, so an id held for
// the replaced row no longer finds it.
QString insertModelRow(SqliteDatabase& db, const NewModelRow& row)
{
    const QString id = newModelId();
    const QString now = utcTimestampNow();
    {
        SqliteStatement stale = db.prepare("SELECT Id FROM Models WHERE RelativePath = ?1;");
        stale.bind(1, row.relativePath);
        // The ids are gathered first, so no row is deleted from Models while the SELECT is still
        // stepping through it.
        QStringList staleIds;
        while (stale.step()) {
            staleIds.append(stale.columnText(0));
        }
        for (const QString& staleId : staleIds) {
            for (const char* sql : {"DELETE FROM Models WHERE Id = ?1;", "DELETE FROM ModelImages WHERE ModelId = ?1;",
                                    "DELETE FROM ModelPreviewSettings WHERE ModelId = ?1;"}) {
                SqliteStatement statement = db.prepare(sql);
                statement.bind(1, staleId);
                statement.run();
            }
        }
    }
    SqliteStatement insert = db.prepare(
        "INSERT INTO Models (Id, Title, Folder, FileName, RelativePath, ThumbnailImageBase64, FileType, FileSizeBytes, "
        "PrintedStatus, IndexedUtc, ModifiedUtc, CreatedUtc, ContentHash, IsPackage, ArchiveReviewStatus, StorageKind, "
        "ArchiveRelativePath, ArchiveEntryPath, FileModifiedNs) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, ?9, ?9, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16);");
    // ?9 fills IndexedUtc, ModifiedUtc and CreatedUtc with the same moment, and PrintedStatus is a
    // literal 0, so 16 values serve 19 columns.
    insert.bind(1, id)
        .bind(2, row.title)
        .bind(3, row.folder)
        .bind(4, row.fileName)
        .bind(5, row.relativePath)
        .bind(6, row.thumbnailBase64)
        .bind(7, row.fileType)
        .bind(8, row.fileSizeBytes)
        .bind(9, now)
        .bind(10, nonEmpty(row.contentHash))
        .bind(11, row.isPackage ? 1 : 0)
        .bind(12, row.archiveReviewStatus)
        .bind(13, row.storageKind)
        .bind(14, nonEmpty(row.archiveRelativePath))
        .bind(15, nonEmpty(row.archiveEntryPath))
        .bind(16, row.fileModifiedNs);
    insert.run();
    return id;
}

// Lets a missing hash or archive path be bound as no value instead of empty text; kRowColumns
// turns NULL back into empty text on reading.
std::optional<QString> nonEmpty(const QString& text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

} // namespace brimwell::helper
