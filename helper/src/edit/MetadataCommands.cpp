/*
 * Carries out the commands that edit model metadata: for one model by id, for a freshly imported
 * one by path, for a batch, and for the printed status. Each opens the library, writes to the
 * Models rows and answers with JSON. Emptied text is stored as NULL, which folder defaults treat
 * as blank. Where a command also moves files, the move comes before the field writes and has its
 * own transaction. The single-model commands throw when the model is missing, while the batch
 * counts missing models, collects failures and goes on.
 */
#include "edit/EditCommands.h"

#include "edit/OpenLibrary.h"
#include "CommandLine.h"
#include "HelperError.h"
#include "LibraryDatabase.h"
#include "edit/FolderDefaults.h"
#include "edit/BatchNamedFiles.h"
#include "edit/ModelFiles.h"
#include "import/ModelRows.h"
#include "safety/LibraryPaths.h"
#include "scan/VanishedModels.h"
#include "services/library/LibraryRecords.h"

#include <QJsonArray>

namespace brimwell::helper {

namespace {

// A type that normalizes to nothing becomes nullopt, so the column is set to NULL instead of an
// empty text.
std::optional<QString> projectTypeValue(const QString& text)
{
    return nonEmpty(normalizedProjectType(text));
}

// Writes one text column of a model (NULL for an empty text).
void setColumn(SqliteDatabase& db, const QString& id, const char* column, const std::optional<QString>& value)
{
    // A column name cannot be a bound parameter, so it is pasted in; callers must pass fixed
    // names, never user text. An id without a row changes nothing and raises no error.
    const std::string sql = std::string("UPDATE Models SET ") + column + " = ?1 WHERE Id = ?2;";
    SqliteStatement statement = db.prepare(sql);
    statement.bind(1, value).bind(2, id);
    statement.run();
}

// Called inside the caller's transaction, so the new time is committed together with the fields it
// belongs to.
void touch(SqliteDatabase& db, const QString& id)
{
    SqliteStatement statement = db.prepare("UPDATE Models SET ModifiedUtc = ?1 WHERE Id = ?2;");
    statement.bind(1, utcTimestampNow()).bind(2, id);
    statement.run();
}

// Reads the row again, so after a move the answer carries the new path and folder. If the row is
// gone, only the id is returned.
QJsonObject metadataAnswer(SqliteDatabase& db, const QString& id)
{
    QJsonObject result;
    result.insert(QStringLiteral("id"), id);
    if (const auto row = findModelById(db, id)) {
        result.insert(QStringLiteral("relativePath"), row->relativePath);
        result.insert(QStringLiteral("folder"), row->folder);
    }
    return result;
}

// What an empty value of a named field means.
enum class EmptyValue {
    clears, // the user emptied the field
    keeps,  // the caller sends every field; an empty one says nothing
};

// Writes the descriptive fields both metadata commands take: every field the
// caller names is written (an empty text clears it, or keeps the value when
// `empty` says so); a field not named stays as it is. An empty title keeps
// the current one.
void writeNamedMetadata(SqliteDatabase& db, const QString& id, const ParsedArguments& arguments, EmptyValue empty)
{
    // An option left out and one given empty both read as "" here; only given() tells them apart,
    // so it must guard each field that may be cleared.
    const auto text = [&](const char* option) { return arguments.optionalValue(QString::fromLatin1(option)).value_or(QString()); };
    const auto given = [&](const char* option) { return arguments.has(QString::fromLatin1(option)); };
    // For an author given as "", clears stores NULL and keeps writes nothing. The test sees the
    // value after trimming or normalizing, so an author of only spaces counts as empty too.
    const auto write = [&](const char* column, const QString& value) {
        if (!value.isEmpty() || empty == EmptyValue::clears) {
            setColumn(db, id, column, nonEmpty(value));
        }
    };
    // Needs no given() test, because a missing title reads as empty and is skipped like a blank
    // one.
    const QString title = text("title").trimmed();
    if (!title.isEmpty()) {
        setColumn(db, id, "Title", title);
    }
    if (given("author")) write("Author", text("author").trimmed());
    if (given("author-url")) write("AuthorUrl", text("author-url").trimmed());
    if (given("source-url")) write("SourceUrl", text("source-url").trimmed());
    if (given("summary")) write("Summary", text("summary"));
    if (given("description")) write("Description", text("description"));
    if (given("tags")) write("Tags", normalizedTagText(text("tags")));
    if (given("print-settings")) write("PrintSettingsJson", text("print-settings"));
}

// The error for a model the library no longer holds. A model whose file went
// away since the user opened it is named by that file, as the user knows it;
// the id is all there is only for a model never known here.
HelperError missingModelError(SqliteDatabase& db, const QString& id)
{
    if (const std::optional<QString> path = VanishedModels(db).relativePath(id)) {
        return HelperError(QStringLiteral("%1 is no longer in the library: its file was not found.").arg(*path));
    }
    return HelperError(QStringLiteral("Model not found: %1").arg(id));
}

} // namespace

QJsonObject runLibraryMetadata(const ParsedArguments& arguments)
{
    OpenLibrary library = openLibrary(arguments);
    const QString id = arguments.value(QStringLiteral("id"));
    // This copy of the row keeps the path from before any move, so the later steps work by id
    // alone.
    const auto row = findModelById(library.db, id);
    if (!row) {
        throw missingModelError(library.db, id);
    }
    const auto text = [&](const char* option) { return arguments.optionalValue(QString::fromLatin1(option)).value_or(QString()); };

    // A folder change moves the file first, so a refused move changes nothing.
    if (arguments.has(QStringLiteral("folder"))) {
        const QString folder = normalizedLibraryFolder(text("folder"));
        if (folder != row->folder) {
            BatchNamedFiles batch;
            moveModelFile(library.root, library.db, *row, folder, batch);
        }
    }
    // moveModelFile commits its own transaction, so this one starts after it and covers only the
    // fields and the modified time.
    SqliteTransaction transaction(library.db);
    writeNamedMetadata(library.db, id, arguments, EmptyValue::clears);
    // Handled apart from the shared fields, since the import command does not take it. Given
    // empty, it clears the column.
    if (arguments.has(QStringLiteral("project-type"))) {
        setColumn(library.db, id, "ProjectType", projectTypeValue(text("project-type")));
    }
    touch(library.db, id);
    transaction.commit();
    return metadataAnswer(library.db, id);
}

QJsonObject runLibraryImportedMetadata(const ParsedArguments& arguments)
{
    OpenLibrary library = openLibrary(arguments);
    const QString relativePath = arguments.value(QStringLiteral("relative-path"));
    const auto row = findModelByRelativePath(library.db, relativePath);
    if (!row) {
        throw HelperError(QStringLiteral("No imported model at %1").arg(relativePath));
    }
    const QString& id = row->id;
    // The uploader sends every field, filled or not; an empty one must not
    // erase what the folder defaults gave the model at import.
    SqliteTransaction transaction(library.db);
    writeNamedMetadata(library.db, id, arguments, EmptyValue::keeps);
    // Written only when filled, in line with the keeps rule above: an empty package info leaves
    // the stored one alone.
    if (const auto packageInfo = arguments.optionalValue(QStringLiteral("package-info")); packageInfo && !packageInfo->isEmpty()) {
        setColumn(library.db, id, "PackageInfo", packageInfo);
    }
    touch(library.db, row->id);
    transaction.commit();
    return metadataAnswer(library.db, row->id);
}

// Works in three stages: all options are parsed, then the targets are chosen and edited one by
// one, then the folder defaults are saved. The folders are normalized before the loop, so one that
// is refused stops the command before any model is touched.
QJsonObject runLibraryBatchMetadata(const ParsedArguments& arguments)
{
    OpenLibrary library = openLibrary(arguments);
    const QStringList ids = arguments.values(QStringLiteral("id"));
    const std::optional<QString> scopeText = arguments.optionalValue(QStringLiteral("folder-scope"));
    const std::optional<QString> scope =
        scopeText ? std::optional<QString>(normalizedLibraryFolder(*scopeText, QStringLiteral("Folder scope"))) : std::nullopt;
    const auto value = [&](const char* option) { return arguments.optionalValue(QString::fromLatin1(option)); };

    std::optional<QString> moveFolder;
    if (const auto folder = value("move-folder")) {
        moveFolder = normalizedLibraryFolder(*folder, QStringLiteral("Target folder"));
    }
    // Field values as they will be stored (trimmed where a blank is meaningless).
    FolderDefaultValues fields;
    // In these fields absent means "leave alone" and empty means "clear". That difference must
    // survive up to the loop and to saveFolderDefaults, so empty values are not turned into
    // nullopt here.
    if (const auto v = value("set-author")) fields.author = v->trimmed();
    if (const auto v = value("set-author-url")) fields.authorUrl = v->trimmed();
    if (const auto v = value("set-source-url")) fields.sourceUrl = v->trimmed();
    if (const auto v = value("replace-tags")) fields.tags = normalizedTagText(*v);
    if (const auto v = value("set-project-type")) fields.projectType = normalizedProjectType(*v);
    if (const auto v = value("replace-summary")) fields.summary = *v;
    if (const auto v = value("replace-description")) fields.description = *v;
    if (const auto v = value("replace-print-settings")) fields.printSettings = *v;
    if (const auto v = value("set-preview-up-axis")) fields.previewUpAxis = normalizedPreviewUpAxis(*v);

    // The targets: the given ids, else every model in the scoped folder.
    QList<ModelRow> targets;
    int missing = 0;
    QStringList failures;
    // Given ids take precedence; the scope then only names the folder whose defaults may be saved.
    // With neither, there are no targets and all counts stay 0.
    if (!ids.isEmpty()) {
        for (const QString& id : ids) {
            if (auto row = findModelById(library.db, id)) {
                targets.append(*row);
            } else {
                ++missing;
            }
        }
    } else if (scope) {
        targets = modelsInFolder(library.db, *scope);
    }
    // Counts what was asked for, not what was found: three ids with one unknown give 3 requested,
    // 1 missing and two targets. An id given twice counts twice.
    const int requested = ids.isEmpty() ? static_cast<int>(targets.size()) : static_cast<int>(ids.size());

    // Lists the same pairs as kModelFields in FolderDefaults.cpp, which is private to that file,
    // so a new field has to be added to both.
    struct Column {
        const char* name;
        std::optional<QString> FolderDefaultValues::*member;
    };
    static const Column columns[] = {
        {"Author", &FolderDefaultValues::author},           {"AuthorUrl", &FolderDefaultValues::authorUrl},
        {"SourceUrl", &FolderDefaultValues::sourceUrl},     {"Tags", &FolderDefaultValues::tags},
        {"ProjectType", &FolderDefaultValues::projectType}, {"Summary", &FolderDefaultValues::summary},
        {"Description", &FolderDefaultValues::description}, {"PrintSettingsJson", &FolderDefaultValues::printSettings},
    };

    QStringList updatedIds;
    BatchNamedFiles batch;
    for (const ModelRow& target : targets) {
        // Read again: moving an archive earlier in the list moves its entries too.
        const ModelRow row = findModelById(library.db, target.id).value_or(target);
        // Each model has its own try and transaction, so one failure does not undo the others. If
        // the second of three cannot be moved, the first and third are still updated and the
        // second is listed as failed.
        try {
            // An archive entry whose archive was moved earlier in the loop already shows the
            // target folder and skips the move. One listed before its archive is refused by
            // moveModelFile and ends up among the failures.
            if (moveFolder && *moveFolder != row.folder) {
                moveModelFile(library.root, library.db, row, *moveFolder, batch);
            }
            SqliteTransaction transaction(library.db);
            for (const Column& column : columns) {
                if (const std::optional<QString>& v = fields.*(column.member)) {
                    setColumn(library.db, row.id, column.name, nonEmpty(*v));
                }
            }
            if (fields.previewUpAxis) {
                // REPLACE, because the user chose this axis; applyFolderDefaults uses IGNORE, as a
                // default must give way to an existing choice.
                SqliteStatement statement =
                    library.db.prepare("INSERT OR REPLACE INTO ModelPreviewSettings (ModelId, UpAxis) VALUES (?1, ?2);");
                statement.bind(1, row.id).bind(2, *fields.previewUpAxis);
                statement.run();
            }
            // Runs even when no field was given, so a batch that only moves models renews their
            // modified time as well.
            touch(library.db, row.id);
            transaction.commit();
            updatedIds.append(row.id);
        } catch (const std::exception& error) {
            failures.append(modelLabel(row) + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        }
    }

    bool savedDefaults = false;
    // Saving needs the flag, a scope and at least one given field. The defaults go to the scope
    // folder, not to the move target, and they are saved even if some models failed.
    if (arguments.hasFlag(QStringLiteral("save-folder-defaults")) && scope && !fields.isEmpty()) {
        saveFolderDefaults(library.db, *scope, fields);
        savedDefaults = true;
    }

    QJsonObject result;
    result.insert(QStringLiteral("requestedCount"), requested);
    result.insert(QStringLiteral("updatedCount"), updatedIds.size());
    result.insert(QStringLiteral("missingRecordCount"), missing);
    result.insert(QStringLiteral("failedCount"), failures.size());
    result.insert(QStringLiteral("failedUpdates"), QJsonArray::fromStringList(failures));
    result.insert(QStringLiteral("updatedIds"), QJsonArray::fromStringList(updatedIds));
    result.insert(QStringLiteral("savedFolderDefaults"), savedDefaults);
    if (scope) {
        result.insert(QStringLiteral("folderScope"), *scope);
    }
    // Only a batch that updated nothing and met a failure or a missing id is an error. One success
    // among five failures still leaves "ok" unset here, and so does an empty folder; the counts
    // tell the rest.
    if (updatedIds.isEmpty() && (!failures.isEmpty() || missing > 0)) {
        result.insert(QStringLiteral("ok"), false);
        result.insert(QStringLiteral("error"), !failures.isEmpty() ? failures.first()
                                                                    : QStringLiteral("None of the models were found in the library."));
    }
    return result;
}

QJsonObject runLibraryPrintedStatus(const ParsedArguments& arguments)
{
    OpenLibrary library = openLibrary(arguments);
    const QString id = arguments.value(QStringLiteral("id"));
    const QString statusText = arguments.value(QStringLiteral("status"));
    bool isNumber = false;
    const int status = statusText.toInt(&isNumber);
    // toInt gives 0 for text it cannot read, so without isNumber a status of "abc" would pass as
    // 0.
    if (!isNumber || status < 0 || status > 2) {
        throw HelperError(QStringLiteral("Printed status must be 0, 1 or 2, not \"%1\".").arg(statusText));
    }
    SqliteStatement statement =
        library.db.prepare("UPDATE Models SET PrintedStatus = ?1, ModifiedUtc = ?2 WHERE Id = ?3;");
    statement.bind(1, status).bind(2, utcTimestampNow()).bind(3, id);
    statement.run();
    // No lookup is made beforehand: zero changed rows means the id is unknown. Setting the status
    // a model already has still counts as a change, because SQLite counts matched rows.
    if (library.db.changes() == 0) {
        throw missingModelError(library.db, id);
    }
    QJsonObject result;
    result.insert(QStringLiteral("modelId"), id);
    result.insert(QStringLiteral("printedStatus"), status);
    return result;
}

} // namespace brimwell::helper
