/*
 * Keeps metadata defaults per folder in the FolderDefaults table and fills models from them.
 * Saving merges new values into the folder's row, reading climbs from a folder to the library
 * root, and applying writes only where a model is still blank. One list of column and member pairs
 * drives these steps, so their columns stay in step. Renaming and deleting cover the folders below
 * as well, found by path prefix. No function here opens a transaction, so a caller that needs
 * several changes to stand or fall together must hold one.
 */
#include "edit/FolderDefaults.h"

#include "LibraryDatabase.h"
#include "safety/LibraryPaths.h"

#include <QSet>
#include <QStringList>

#include <array>

namespace brimwell::helper {

namespace {

// Ties a Models column to the member that holds its default. The column name is pasted into SQL
// text, so it must stay a fixed literal.
struct Field {
    const char* column;
    std::optional<QString> FolderDefaultValues::*member;
};

// Model columns the defaults fill; the up axis lives in its own table.
const std::array<Field, 8> kModelFields = {{
    {"Author", &FolderDefaultValues::author},
    {"AuthorUrl", &FolderDefaultValues::authorUrl},
    {"SourceUrl", &FolderDefaultValues::sourceUrl},
    {"Tags", &FolderDefaultValues::tags},
    {"ProjectType", &FolderDefaultValues::projectType},
    {"Summary", &FolderDefaultValues::summary},
    {"Description", &FolderDefaultValues::description},
    {"PrintSettingsJson", &FolderDefaultValues::printSettings},
}};

// No row gives nullopt; a row with NULL columns gives a value whose fields are absent. The SELECT
// must list its columns in the order of kModelFields, because they are read by position.
std::optional<FolderDefaultValues> readDefaults(SqliteDatabase& db, const QString& folder)
{
    SqliteStatement statement = db.prepare(
        "SELECT Author, AuthorUrl, SourceUrl, Tags, ProjectType, Summary, Description, PrintSettingsJson, PreviewUpAxis "
        "FROM FolderDefaults WHERE Folder = ?1;");
    statement.bind(1, folder);
    if (!statement.step()) {
        return std::nullopt;
    }
    FolderDefaultValues values;
    for (int i = 0; i < static_cast<int>(kModelFields.size()); ++i) {
        values.*(kModelFields[static_cast<size_t>(i)].member) = statement.columnOptionalText(i);
    }
    // The up axis follows the eight model columns 0 to 7; a field added to kModelFields moves this
    // index.
    values.previewUpAxis = statement.columnOptionalText(8);
    return values;
}

bool usableDefault(const std::optional<QString>& value)
{
    return value.has_value() && !value->trimmed().isEmpty();
}

} // namespace

// Tests presence, not text: an author set to "" makes this false, so a request that only blanks a
// default can still be saved.
bool FolderDefaultValues::isEmpty() const
{
    for (const Field& field : kModelFields) {
        if ((this->*(field.member)).has_value()) {
            return false;
        }
    }
    return !previewUpAxis.has_value();
}

void saveFolderDefaults(SqliteDatabase& db, const QString& folder, const FolderDefaultValues& values)
{
    // INSERT OR REPLACE swaps the whole row, so the stored fields are read first; without this,
    // saving only an author would drop the saved tags.
    FolderDefaultValues merged = readDefaults(db, folder).value_or(FolderDefaultValues{});
    for (const Field& field : kModelFields) {
        if ((values.*(field.member)).has_value()) {
            merged.*(field.member) = values.*(field.member);
        }
    }
    if (values.previewUpAxis.has_value()) {
        merged.previewUpAxis = values.previewUpAxis;
    }
    SqliteStatement statement = db.prepare(
        "INSERT OR REPLACE INTO FolderDefaults (Folder, Author, AuthorUrl, SourceUrl, Tags, ProjectType, Summary, "
        "Description, PrintSettingsJson, PreviewUpAxis, UpdatedUtc) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11);");
    statement.bind(1, folder);
    for (int i = 0; i < static_cast<int>(kModelFields.size()); ++i) {
        // Parameter 1 is the folder, so field 0 goes to ?2 and field 7 to ?9, which leaves ?10 for
        // the up axis.
        statement.bind(i + 2, merged.*(kModelFields[static_cast<size_t>(i)].member));
    }
    statement.bind(10, merged.previewUpAxis);
    statement.bind(11, utcTimestampNow());
    statement.run();
}

FolderDefaultValues effectiveFolderDefaults(SqliteDatabase& db, const QString& folder)
{
    FolderDefaultValues result;
    QString current = folder;
    for (;;) {
        if (const auto own = readDefaults(db, current)) {
            for (const Field& field : kModelFields) {
                // The nearest folder wins field by field. If "A/B" holds a blank author and "A"
                // holds "Sam", the blank is passed over and "Sam" applies, while the tags of "A/B"
                // still count.
                if (!usableDefault(result.*(field.member)) && usableDefault((*own).*(field.member))) {
                    result.*(field.member) = (*own).*(field.member);
                }
            }
            if (!usableDefault(result.previewUpAxis) && usableDefault(own->previewUpAxis)) {
                result.previewUpAxis = own->previewUpAxis;
            }
        }
        // Tested after the read, so that the root's own row, stored under the empty path, is
        // consulted before the loop ends.
        if (current.isEmpty()) {
            break;
        }
        current = parentOfLibraryPath(current);
    }
    return result;
}

bool applyFolderDefaults(SqliteDatabase& db, const QString& modelId, const QString& folder)
{
    if (!db.tableExists(QStringLiteral("FolderDefaults"))) {
        return false;
    }
    const FolderDefaultValues defaults = effectiveFolderDefaults(db, folder);
    bool changed = false;
    for (const Field& field : kModelFields) {
        const std::optional<QString>& value = defaults.*(field.member);
        if (!usableDefault(value)) {
            continue;
        }
        // The blank test sits in the WHERE clause, so a filled column matches no row and counts as
        // no change. COALESCE lets NULL pass as blank.
        const std::string sql = std::string("UPDATE Models SET ") + field.column + " = ?1 WHERE Id = ?2 AND TRIM(COALESCE("
            + field.column + ", '')) = '';";
        SqliteStatement statement = db.prepare(sql);
        statement.bind(1, *value).bind(2, modelId);
        statement.run();
        changed = changed || db.changes() > 0;
    }
    if (usableDefault(defaults.previewUpAxis)) {
        SqliteStatement statement = db.prepare("INSERT OR IGNORE INTO ModelPreviewSettings (ModelId, UpAxis) VALUES (?1, ?2);");
        statement.bind(1, modelId).bind(2, *defaults.previewUpAxis);
        statement.run();
        changed = changed || db.changes() > 0;
    }
    return changed;
}

void renameFolderDefaults(SqliteDatabase& db, const QString& folder, const QString& targetFolder, bool replaceTargets)
{
    // All names are collected before the first update, so the table does not change under a
    // running SELECT.
    SqliteStatement select = db.prepare("SELECT Folder FROM FolderDefaults;");
    QStringList folders;
    while (select.step()) {
        folders.append(select.columnText(0));
    }
    for (const QString& existing : folders) {
        // The added slash keeps siblings apart: "A" takes in "A/B" but not "AB".
        if (existing == folder || existing.startsWith(folder + QLatin1Char('/'))) {
            SqliteStatement update = db.prepare(replaceTargets ? "UPDATE OR REPLACE FolderDefaults SET Folder = ?1 WHERE Folder = ?2;"
                                                               : "UPDATE OR IGNORE FolderDefaults SET Folder = ?1 WHERE Folder = ?2;");
            // Only the prefix is swapped: with "A" renamed to "C", "A/B" keeps "/B" and becomes
            // "C/B".
            update.bind(1, targetFolder + existing.mid(folder.size())).bind(2, existing);
            update.run();
        }
    }
}

QHash<QString, QString> folderRenamesOf(const QHash<QString, QString>& movedFiles)
{
    QHash<QString, QString> renames;
    QSet<QString> ambiguous;
    for (auto move = movedFiles.constBegin(); move != movedFiles.constEnd(); ++move) {
        QStringList from = move.key().split(QLatin1Char('/'));
        QStringList to = move.value().split(QLatin1Char('/'));
        if (from.last() != to.last()) {
            continue; // renamed as well as moved: no folder to tell
        }
        // What the move kept at the end of the path lay below the renamed folder.
        while (from.size() > 1 && to.size() > 1 && from.last() == to.last()) {
            from.removeLast();
            to.removeLast();
        }
        // For "x.stl" moved to "C/x.stl" nothing can be stripped and the names still agree, so no
        // folder rename is read from it.
        if (from.last() == to.last()) {
            continue; // one path lies inside the other: a move into or out of a folder
        }
        const QString folder = from.join(QLatin1Char('/'));
        const QString target = to.join(QLatin1Char('/'));
        const auto known = renames.constFind(folder);
        if (known != renames.constEnd() && *known != target) {
            // Conflicts are only noted here and removed after the loop; removing at once would let
            // a third file put the folder back.
            ambiguous.insert(folder);
        }
        renames.insert(folder, target);
    }
    for (const QString& folder : ambiguous) {
        renames.remove(folder);
    }
    return renames;
}

// Removes the folder's defaults and those of the folders below it, by the same prefix rule as
// renaming.
void deleteFolderDefaults(SqliteDatabase& db, const QString& folder)
{
    SqliteStatement select = db.prepare("SELECT Folder FROM FolderDefaults;");
    QStringList folders;
    while (select.step()) {
        folders.append(select.columnText(0));
    }
    for (const QString& existing : folders) {
        if (existing == folder || existing.startsWith(folder + QLatin1Char('/'))) {
            SqliteStatement remove = db.prepare("DELETE FROM FolderDefaults WHERE Folder = ?1;");
            remove.bind(1, existing);
            remove.run();
        }
    }
}

} // namespace brimwell::helper
