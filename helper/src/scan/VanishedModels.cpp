/*
 * Moves model rows between Models and VanishedModels as their files disappear and come back.
 * keep() copies a row over and deletes the original; takeBack() finds a kept row by content hash
 * and size and inserts it again under its old id, with the new file's path; trim() drops what is
 * too old or too much. The copying statements build on one cached list of the columns both tables
 * share, so the two sides of each INSERT ... SELECT line up by position. A move is several
 * statements, which is why the caller's transaction matters: stopping between them could leave a
 * model in both tables.
 */
#include "scan/VanishedModels.h"

#include "LibraryDatabase.h"
#include "common/ModelTypes.h"
#include "safety/LibraryPaths.h"
#include "scan/GoneModelMatch.h"

#include <QDateTime>
#include <QPair>
#include <QSet>

#include <vector>

namespace brimwell::helper {

namespace {

constexpr int kKeptDays = 90;
constexpr qint64 kKeptModels = 100000;

// Rows that stand for an entry inside an archive: they come back only with
// their archive.
constexpr char kNotAnEntry[] = "COALESCE(ArchiveEntryPath, '') = '' AND INSTR(RelativePath, '::') = 0";

// SQL compares this as text with VanishedUtc, which keep() fills from utcTimestampNow(), so both
// must share a format that sorts by time. The test is "less than": a row exactly at the cutoff is
// kept.
QString cutoff()
{
    return utcTimestamp(QDateTime::currentDateTimeUtc().addDays(-kKeptDays));
}

// Quoting lets a column name that is also an SQL keyword be read as a name.
QString quoted(const QString& column)
{
    return QLatin1Char('"') + column + QLatin1Char('"');
}

} // namespace

VanishedModels::VanishedModels(SqliteDatabase& db)
    : m_db(db)
{
}

// The schema is read on the first call and the list kept for the life of the object, so a column
// added later is not seen.
const QStringList& VanishedModels::columns()
{
    if (m_columns.isEmpty()) {
        // Models' own order; only what both tables hold, so a database made
        // between two versions of the schema still moves whole rows.
        const QSet<QString> vanished = m_db.columnNames(QStringLiteral("VanishedModels"));
        SqliteStatement statement = m_db.prepare("PRAGMA table_info(\"Models\");");
        while (statement.step()) {
            const QString name = statement.columnText(1);
            // The name is looked up in lower case, so the set has to hold lower-case names. A
            // column only VanishedModels has is left out, as the loop walks Models; keep() names
            // VanishedUtc itself.
            if (vanished.contains(name.toLower())) {
                m_columns.append(name);
            }
        }
    }
    return m_columns;
}

// The items follow the order of columns(), so a list made with replacements matches the plain one
// position by position. With the columns Id, Folder and Title, replacing Folder by ?2 gives "Id",
// ?2, "Title". Names match in any case, and a replacement for a column the tables do not share is
// silently dropped.
QString VanishedModels::selectList(const QList<QPair<QString, QString>>& replaced)
{
    QStringList items;
    for (const QString& column : columns()) {
        QString item = quoted(column);
        for (const auto& [name, expression] : replaced) {
            if (name.compare(column, Qt::CaseInsensitive) == 0) {
                item = expression;
            }
        }
        items.append(item);
    }
    return items.join(QStringLiteral(", "));
}

// The WHERE clause takes rows that have a content hash, and archive entries even without one,
// since those return with their archive and not by their own content. An older kept row with the
// same id is replaced.
bool VanishedModels::keep(const QString& modelId)
{
    const QString list = selectList({});
    SqliteStatement copy = m_db.prepare(QStringLiteral("INSERT OR REPLACE INTO VanishedModels (%1, VanishedUtc) SELECT %1, ?1 "
                                                       "FROM Models WHERE Id = ?2 AND (COALESCE(ContentHash, '') <> '' OR NOT (%2));")
                                            .arg(list, QLatin1String(kNotAnEntry))
                                            .toStdString());
    copy.bind(1, utcTimestampNow()).bind(2, modelId);
    copy.run();
    // changes() has to be read before the DELETE below overwrites it. Zero means that no row
    // qualified, or that the id is unknown; Models is then untouched.
    if (m_db.changes() == 0) {
        return false;
    }
    SqliteStatement remove = m_db.prepare("DELETE FROM Models WHERE Id = ?1;");
    remove.bind(1, modelId).run();
    return true;
}

std::optional<QString> VanishedModels::relativePath(const QString& modelId)
{
    SqliteStatement select = m_db.prepare("SELECT RelativePath FROM VanishedModels WHERE Id = ?1;");
    select.bind(1, modelId);
    if (!select.step()) {
        return std::nullopt;
    }
    return select.columnText(0);
}

// Gathers the kept rows with the same content, lets matchGoneModel choose one by path, inserts it
// into Models, and only then removes it from VanishedModels. For an archive the kept rows of its
// entries follow in the same way.
std::optional<ReturnedModel> VanishedModels::takeBack(const ReturningFile& file)
{
    if (file.contentHash.isEmpty()) {
        return std::nullopt;
    }
    // Newest first, with rowid deciding between rows of the same timestamp. The order carries over
    // into ids and paths, which matchGoneModel gets as its candidates.
    SqliteStatement select = m_db.prepare(QStringLiteral("SELECT Id, RelativePath FROM VanishedModels "
                                                         "WHERE ContentHash = ?1 AND FileSizeBytes = ?2 AND %1 "
                                                         "ORDER BY VanishedUtc DESC, rowid DESC;")
                                              .arg(QLatin1String(kNotAnEntry))
                                              .toStdString());
    select.bind(1, file.contentHash).bind(2, file.sizeBytes);
    QStringList ids;
    QStringList paths; // the candidates, each the one gone last first
    while (select.step()) {
        const QString path = select.columnText(1);
        const std::optional<ModelFileType> type = modelFileTypeForName(lastComponentOfLibraryPath(path));
        // An archive only takes back an archive's model, and any other file only a model that was
        // none. A kept name of unknown type counts as not an archive.
        if ((type && type->isArchive) == file.isArchive) {
            ids.append(select.columnText(0));
            paths.append(path);
        }
    }
    select.reset();
    if (paths.isEmpty()) {
        return std::nullopt;
    }
    // Whether Models still holds this content: the file may then be a further copy and not the
    // vanished one returning.
    SqliteStatement indexed = m_db.prepare("SELECT EXISTS (SELECT 1 FROM Models WHERE ContentHash = ?1 AND FileSizeBytes = ?2);");
    indexed.bind(1, file.contentHash).bind(2, file.sizeBytes);
    const bool inLibrary = indexed.step() && indexed.columnInt64(0) != 0;
    indexed.reset();
    const GoneModelMatch match = matchGoneModel(file.relativePath, file.sizeBytes, paths, inLibrary);
    if (match.index < 0) {
        return std::nullopt;
    }
    // ids and paths were filled in step, so the index into paths serves for both.
    const QString chosenId = ids[match.index];
    const QString chosenPath = paths[match.index];
    const QString fileName = lastComponentOfLibraryPath(file.relativePath);
    const QString oldName = lastComponentOfLibraryPath(chosenPath);
    const std::optional<ModelFileType> oldType = modelFileTypeForName(oldName);
    const QString now = utcTimestampNow();
    const QString folder = parentOfLibraryPath(file.relativePath);
    // A title the file name gave follows the new name; one the user wrote stays.
    SqliteStatement restore = m_db.prepare(
        QStringLiteral("INSERT OR IGNORE INTO Models (%1) SELECT %2 FROM VanishedModels WHERE Id = ?10;")
            .arg(selectList({}),
                 selectList({{QStringLiteral("RelativePath"), QStringLiteral("?1")},
                             {QStringLiteral("Folder"), QStringLiteral("?2")},
                             {QStringLiteral("FileName"), QStringLiteral("?3")},
                             {QStringLiteral("FileType"), QStringLiteral("?4")},
                             {QStringLiteral("Title"), QStringLiteral("CASE WHEN Title = ?5 THEN ?6 ELSE Title END")},
                             {QStringLiteral("FileSizeBytes"), QStringLiteral("?7")},
                             {QStringLiteral("FileModifiedNs"), QStringLiteral("?8")},
                             {QStringLiteral("ThumbnailCheckedNs"),
                              QStringLiteral("CASE WHEN ThumbnailCheckedNs = FileModifiedNs THEN ?8 ELSE 0 END")},
                             {QStringLiteral("IndexedUtc"), QStringLiteral("?9")},
                             {QStringLiteral("ModifiedUtc"), QStringLiteral("?9")}}))
            .toStdString());
    // The expressions in the SELECT see the kept row's old values. If that row was checked at 100
    // and modified at 100, and the file now has 250, both become 250 and the thumbnail still
    // counts as current; had they differed, the check becomes 0. For the title, ?5 is the one the
    // old file name would have given: if the kept title equals it, the new file's title ?6
    // replaces it.
    restore.bind(1, file.relativePath)
        .bind(2, folder)
        .bind(3, fileName)
        .bind(4, file.fileType)
        .bind(5, oldType ? titleForFileName(oldName, *oldType) : oldName)
        .bind(6, file.title)
        .bind(7, file.sizeBytes)
        .bind(8, file.modifiedNs)
        .bind(9, now)
        .bind(10, chosenId);
    restore.run();
    // The kept row stays in VanishedModels when the insert is ignored.
    if (m_db.changes() == 0) {
        return std::nullopt; // the id or the path is taken: the file becomes a new model
    }
    ReturnedModel returned{chosenId, false};
    SqliteStatement thumbnail = m_db.prepare("SELECT ThumbnailCheckedNs = FileModifiedNs FROM Models WHERE Id = ?1;");
    thumbnail.bind(1, chosenId);
    returned.thumbnailCurrent = thumbnail.step() && thumbnail.columnInt64(0) != 0;
    thumbnail.reset();
    // Done only after the insert has succeeded, as until then this is the only copy of the row.
    SqliteStatement forget = m_db.prepare("DELETE FROM VanishedModels WHERE Id = ?1;");
    forget.bind(1, chosenId).run();

    if (file.isArchive) {
        // The models of the archive's entries, moved along as a scan moves
        // them with an archive renamed outside the program.
        const QString ofArchive = QStringLiteral(
            "(ArchiveRelativePath = ?1 OR (COALESCE(ArchiveRelativePath, '') = '' AND SUBSTR(RelativePath, 1, LENGTH(?1) + 2) = ?1 || '::'))");
        // Entries are found by their archive's path or, where that is empty, by the start of their
        // own. For a/kit.zip (9 characters) the first 11 characters must be "a/kit.zip::"; SUBSTR
        // is used because LIKE would take % and _ in a path as wildcards. An archive now at
        // b/kit.zip turns a/kit.zip::x/part.stl into b/kit.zip::x/part.stl.
        SqliteStatement entries = m_db.prepare(
            QStringLiteral("INSERT OR IGNORE INTO Models (%1) SELECT %2 FROM VanishedModels WHERE %3;")
                .arg(selectList({}),
                     selectList({{QStringLiteral("RelativePath"),
                                  QStringLiteral("?2 || '::' || COALESCE(NULLIF(ArchiveEntryPath, ''), "
                                                 "SUBSTR(RelativePath, INSTR(RelativePath, '::') + 2))")},
                                 {QStringLiteral("Folder"), QStringLiteral("?3")},
                                 {QStringLiteral("ArchiveRelativePath"),
                                  QStringLiteral("CASE WHEN COALESCE(ArchiveRelativePath, '') = '' THEN ArchiveRelativePath ELSE ?2 END")},
                                 {QStringLiteral("ModifiedUtc"), QStringLiteral("?4")}}),
                     ofArchive)
                .toStdString());
        entries.bind(1, chosenPath).bind(2, file.relativePath).bind(3, folder).bind(4, now);
        entries.run();
        // An entry whose insert was ignored because its path is taken stays kept, unless its id is
        // in Models.
        SqliteStatement forgetEntries = m_db.prepare(
            QStringLiteral("DELETE FROM VanishedModels WHERE %1 AND Id IN (SELECT Id FROM Models);").arg(ofArchive).toStdString());
        forgetEntries.bind(1, chosenPath);
        forgetEntries.run();
    }
    return returned;
}

// Uses the same two limits as trim(), so a caller can ask first and write only when there is
// something to remove.
bool VanishedModels::needsTrimming()
{
    SqliteStatement statement =
        m_db.prepare("SELECT EXISTS (SELECT 1 FROM VanishedModels WHERE VanishedUtc < ?1) OR (SELECT COUNT(*) FROM VanishedModels) > ?2;");
    statement.bind(1, cutoff()).bind(2, kKeptModels);
    return statement.step() && statement.columnInt64(0) != 0;
}

void VanishedModels::trim()
{
    // The ids are collected first and the query is closed with its block, so nothing is deleted
    // from the table while it is being read.
    QStringList forgotten;
    {
        // UNION lists an id once even if it is both too old and beyond the count. OFFSET skips the
        // newest 100,000, so of 100,003 rows the three oldest are taken; SQLite accepts OFFSET
        // only after a LIMIT, and -1 means no limit.
        SqliteStatement expired = m_db.prepare(
            "SELECT Id FROM VanishedModels WHERE VanishedUtc < ?1 "
            "UNION SELECT Id FROM (SELECT Id FROM VanishedModels ORDER BY VanishedUtc DESC, rowid DESC LIMIT -1 OFFSET ?2);");
        expired.bind(1, cutoff()).bind(2, kKeptModels);
        while (expired.step()) {
            forgotten.append(expired.columnText(0));
        }
    }
    if (forgotten.isEmpty()) {
        return;
    }
    SqliteStatement remove = m_db.prepare("DELETE FROM VanishedModels WHERE Id = ?1;");
    std::vector<SqliteStatement> linked;
    // Only what no model in the library holds (an id taken back meanwhile keeps its rows).
    for (const char* sql : {"DELETE FROM ModelImages WHERE ModelId = ?1 AND NOT EXISTS (SELECT 1 FROM Models WHERE Id = ?1);",
                            "DELETE FROM ModelPreviewSettings WHERE ModelId = ?1 AND NOT EXISTS (SELECT 1 FROM Models WHERE Id = ?1);",
                            "DELETE FROM SlicerResults WHERE ModelId = ?1 AND NOT EXISTS (SELECT 1 FROM Models WHERE Id = ?1);"}) {
        linked.push_back(m_db.prepare(sql));
    }
    for (const QString& id : forgotten) {
        // The statements are prepared once and reused for each id; SQLite refuses new bindings on
        // a statement that has run until it is reset.
        remove.reset();
        remove.bind(1, id).run();
        for (SqliteStatement& statement : linked) {
            statement.reset();
            statement.bind(1, id).run();
        }
    }
}

} // namespace brimwell::helper
