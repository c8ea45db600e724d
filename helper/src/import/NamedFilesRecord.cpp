#include "import/NamedFilesRecord.h"

#include "modelpreview/ModelNamedFiles.h"
#include "safety/LibraryPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <sqlite3.h>

#include <exception>
#include <optional>

namespace brimwell::helper {

namespace {

// Where a reference to a file that is not there leads: its folder as it is
// now (links resolved), when that folder is there.
QString wherePathLeads(const QString& path)
{
    const QString cleaned = QDir::cleanPath(path);
    const QFileInfo info(cleaned);
    const QString folder = QFileInfo(info.path()).canonicalFilePath();
    return folder.isEmpty() ? cleaned : folder + QLatin1Char('/') + info.fileName();
}

// The statement parameters "?first, ?first+1, ..." for `count` values.
QString parameterList(qsizetype first, qsizetype count)
{
    QStringList parameters;
    for (qsizetype i = 0; i < count; ++i) {
        parameters.append(QStringLiteral("?%1").arg(first + i));
    }
    return parameters.join(QLatin1Char(','));
}

// A model the record has not read yet.
struct UnreadModel {
    QString id;
    QString relativePath;
    QString fileType;
};

} // namespace

QStringList namedLibraryPaths(const QString& canonicalRoot, const QString& modelPath, const QString& fileType,
                              NamedFileReads* reads)
{
    QStringList paths;
    const QString folder = QFileInfo(modelPath).canonicalPath();
    if (folder.isEmpty() || !canNameFiles(fileType)) {
        return paths;
    }
    QStringList kept;
    QStringList missing;
    QStringList absolute;
    QStringList named;
    try {
        named = namedFilesOnDisk(modelPath, fileType, &kept, reads, &missing);
    } catch (const NamedFilesBoundError&) {
        // Not all it names is known: it may name any file.
        return {QString()};
    }
    for (const QString& relative : named + kept) {
        absolute.append(QFileInfo(folder + QLatin1Char('/') + relative).canonicalFilePath());
    }
    for (const QString& relative : std::as_const(missing)) {
        absolute.append(wherePathLeads(folder + QLatin1Char('/') + relative));
    }
    const QString prefix = canonicalRoot + QLatin1Char('/');
    for (const QString& path : std::as_const(absolute)) {
        if (path.startsWith(prefix) && path.size() > prefix.size()) {
            const QString relative = path.mid(prefix.size());
            if (!paths.contains(relative)) {
                paths.append(relative);
            }
        }
    }
    return paths;
}

void recordNamedFiles(SqliteDatabase& db, const QList<RecordedModel>& models)
{
    if (models.isEmpty()) {
        return;
    }
    SqliteStatement clear = db.prepare("DELETE FROM ModelNamedFiles WHERE ModelId = ?1;");
    SqliteStatement insert = db.prepare("INSERT OR IGNORE INTO ModelNamedFiles (ModelId, NamedPath) VALUES (?1, ?2);");
    SqliteStatement read = db.prepare("INSERT OR IGNORE INTO ModelNamedFilesRead (ModelId) VALUES (?1);");
    for (const RecordedModel& model : models) {
        clear.reset();
        clear.bind(1, model.id).run();
        for (const QString& path : model.libraryPaths) {
            insert.reset();
            insert.bind(1, model.id).bind(2, path);
            insert.run();
        }
        read.reset();
        read.bind(1, model.id).run();
    }
}

void completeNamedFilesRecord(const QString& canonicalRoot, SqliteDatabase& db, NamedFileReads* reads)
{
    const QStringList& types = fileTypesNamingFiles();
    const std::string sql = QStringLiteral(
                                "SELECT Id, RelativePath, upper(FileType) FROM Models WHERE upper(FileType) IN (%1) "
                                "AND COALESCE(StorageKind, 'File') <> 'ArchiveEntry' "
                                "AND NOT EXISTS (SELECT 1 FROM ModelNamedFilesRead WHERE ModelId = Models.Id);")
                                .arg(parameterList(1, types.size()))
                                .toStdString();
    QList<UnreadModel> unread;
    {
        SqliteStatement select = db.prepare(sql);
        for (qsizetype i = 0; i < types.size(); ++i) {
            select.bind(int(i + 1), types.at(i));
        }
        while (select.step()) {
            unread.append({select.columnText(0), select.columnText(1), select.columnText(2)});
        }
    }
    if (unread.isEmpty()) {
        return;
    }
    QList<RecordedModel> named;
    for (const UnreadModel& model : std::as_const(unread)) {
        QString path;
        try {
            path = canonicalRoot + QLatin1Char('/')
                + normalizedLibraryFile(QString(model.relativePath).replace(QLatin1Char('\\'), QLatin1Char('/')),
                                        QStringLiteral("Stored model path"));
        } catch (const std::exception&) {
            // A stored path that would leave the library names nothing here.
        }
        named.append({model.id, path.isEmpty() ? QStringList() : namedLibraryPaths(canonicalRoot, path, model.fileType, reads)});
    }
    // Inside a caller's transaction the rows join it; else they are one of their own.
    std::optional<SqliteTransaction> transaction;
    if (sqlite3_get_autocommit(db.handle()) != 0) {
        transaction.emplace(db);
    }
    recordNamedFiles(db, named);
    if (transaction) {
        transaction->commit();
    }
}

QSet<QString> filesNamedByOtherModels(SqliteDatabase& db, const QString& modelId, const QStringList& libraryPaths)
{
    QSet<QString> named;
    if (libraryPaths.isEmpty()) {
        return named;
    }
    SqliteStatement select = db.prepare("SELECT DISTINCT NamedPath FROM ModelNamedFiles "
                                        "WHERE (NamedPath IN (SELECT value FROM json_each(?1)) OR NamedPath = '') "
                                        "AND ModelId <> ?2;");
    select.bind(1, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(libraryPaths)).toJson(QJsonDocument::Compact)))
        .bind(2, modelId);
    while (select.step()) {
        named.insert(select.columnText(0));
    }
    if (named.contains(QString())) {
        return QSet<QString>(libraryPaths.cbegin(), libraryPaths.cend());
    }
    return named;
}

void renameRecordedFolder(SqliteDatabase& db, const QString& oldFolder, const QString& newFolder)
{
    if (oldFolder.isEmpty() || oldFolder == newFolder) {
        return;
    }
    // The paths below the folder sort between "<folder>/" and "<folder>0"
    // ('0' follows '/'), so the index finds them without a pattern that
    // would read "%" or "_" in a name as a wildcard.
    SqliteStatement update = db.prepare("UPDATE OR REPLACE ModelNamedFiles SET NamedPath = ?3 || substr(NamedPath, length(?1) + 1) "
                                        "WHERE NamedPath > ?1 AND NamedPath < ?2;");
    update.bind(1, oldFolder + QLatin1Char('/'))
        .bind(2, oldFolder + QLatin1Char('0'))
        .bind(3, newFolder.isEmpty() ? QString() : newFolder + QLatin1Char('/'));
    update.run();
}

} // namespace brimwell::helper
