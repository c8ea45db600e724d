#include "import/NamedFilesRecord.h"

#include "modelpreview/ModelNamedFiles.h"
#include "modelpreview/NamedFileReads.h"
#include "modelpreview/NamingRuleVersion.h"
#include "safety/LibraryPaths.h"

#include "platform/DetachedTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentMap>

#include <sqlite3.h>

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// The links a path passes through on its way from `folder` (a path free of
// links) along `relative`, as the kernel follows them, in the order met: a
// link pointed elsewhere, or one on the way to it, changes what a reader of
// the path reads. Stops where the way leads to nothing.
QStringList linksOnTheWay(const QString& folder, const QString& relative)
{
    QStringList links;
    walkPath(folder, relative, [&links](const PathStep& step) {
        if (step.link) {
            links.append(step.path);
        }
        return step.there;
    });
    return links;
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

// A model the record has not read yet, or is to read again.
struct UnreadModel {
    QString id;
    QString relativePath;
    QString fileType;
    bool wasRead = false; // the record holds what it named when last read
};

// The models whose record was read from a file that is not what it was then
// (edited, replaced, gone, or come where there was none). Each file is
// looked at once, however many records were read from it; none is read.
QStringList modelsReadFromChangedFiles(const QString& canonicalRoot, SqliteDatabase& db)
{
    // A library of many models has many such files: each is looked at once,
    // on every core, and then compared with the rows in the same order (both
    // read in one transaction).
    std::optional<SqliteTransaction> reading;
    if (sqlite3_get_autocommit(db.handle()) != 0) {
        reading.emplace(db, "BEGIN;");
    }
    QList<QByteArray> signatures; // first the encoded absolute paths, each once
    const QByteArray root = QFile::encodeName(canonicalRoot) + '/';
    SqliteStatement paths = db.prepare("SELECT DISTINCT SourcePath FROM ModelNamedFilesSource ORDER BY SourcePath;");
    while (paths.step()) {
        const std::string_view path = paths.columnUtf8(0);
        signatures.append(root + QByteArray(path.data(), qsizetype(path.size())));
    }
    QtConcurrent::blockingMap(&detachedTaskPool(), signatures, [](QByteArray& file) { file = fileSignature(file, false); });
    QSet<QString> stale;
    SqliteStatement rows = db.prepare("SELECT SourcePath, Signature, ModelId FROM ModelNamedFilesSource ORDER BY SourcePath;");
    qsizetype file = -1;
    std::string path;
    while (rows.step()) {
        const std::string_view next = rows.columnUtf8(0);
        if (file < 0 || next != path) {
            path.assign(next);
            ++file;
        }
        if (file >= signatures.size()
            || rows.columnUtf8(1)
                != std::string_view(signatures.at(file).constData(), std::size_t(signatures.at(file).size()))) {
            stale.insert(rows.columnText(2));
        }
    }
    return QStringList(stale.cbegin(), stale.cend());
}

// Those of the models read again whose picture was drawn from other files
// than they read now: one read from a file that is not what it was then
// (`changed`: a material library edited, come or gone, under the same name),
// or whose record, as it stands, names other files than `named` (read now,
// in the same order). A model the record never read has nothing to compare
// with.
QStringList modelsDrawnFromOtherFiles(SqliteDatabase& db, const QList<UnreadModel>& models, const QList<RecordedModel>& named,
                                      const QSet<QString>& changed)
{
    QStringList differing;
    SqliteStatement recorded = db.prepare("SELECT NamedPath FROM ModelNamedFiles WHERE ModelId = ?1;");
    for (qsizetype i = 0; i < models.size(); ++i) {
        if (changed.contains(models.at(i).id)) {
            differing.append(models.at(i).id);
            continue;
        }
        if (!models.at(i).wasRead) {
            continue;
        }
        QSet<QString> before;
        recorded.reset();
        recorded.bind(1, models.at(i).id);
        while (recorded.step()) {
            before.insert(recorded.columnText(0));
        }
        const QStringList& now = named.at(i).named.libraryPaths;
        if (before != QSet<QString>(now.cbegin(), now.cend())) {
            differing.append(models.at(i).id);
        }
    }
    return differing;
}

} // namespace

NamedFilesRead namedLibraryPaths(const QString& libraryRoot, const QString& modelPath, const QString& fileType,
                                 NamedFileReads* reads)
{
    NamedFilesRead named;
    const QString canonicalRoot = QFileInfo(libraryRoot).canonicalFilePath();
    const QString prefix = canonicalRoot + QLatin1Char('/');
    QSet<QString> sourcePaths;
    const auto addSource = [&](const QString& path, const QByteArray& signature) {
        if (path.startsWith(prefix) && path.size() > prefix.size()) {
            const QString relative = path.mid(prefix.size());
            if (!sourcePaths.contains(relative)) {
                sourcePaths.insert(relative);
                named.sources.append({relative, signature});
            }
        }
    };
    // A path depends on the links on its way as well as on what it leads
    // to: pointing one elsewhere changes what is read. `looks` holds what
    // the files read were just before they were read.
    QHash<QString, QByteArray> looks;
    const auto addReached = [&](const QString& from, const QString& relative, const QString& reached) {
        for (const QString& link : linksOnTheWay(from, relative)) {
            addSource(link, fileSignature(QFile::encodeName(link), false));
        }
        const auto looked = looks.constFind(reached);
        addSource(reached, looked != looks.cend() ? *looked : fileSignature(QFile::encodeName(reached), false));
    };
    // The model's own file is looked at before it is read: a change while it
    // is read shows as a change next time.
    const QString model = QFileInfo(modelPath).canonicalFilePath();
    const QString modelInRoot = inRealSpelling(modelPath, libraryRoot);
    addReached(canonicalRoot, modelInRoot.startsWith(prefix) ? modelInRoot.mid(prefix.size()) : QString(),
               model.isEmpty() ? wherePathLeads(modelPath) : model);
    const QString folder = QFileInfo(modelPath).canonicalPath();
    if (folder.isEmpty() || !canNameFiles(fileType)) {
        return named;
    }
    NamedFileReads ownReads;
    NamedFileReads& reading = reads ? *reads : ownReads;
    reading.takeLooks(); // what earlier models of the batch looked at
    QStringList kept;
    QStringList missing;
    QStringList onDisk;
    QStringList unread;
    QList<NameLeadingOut> leadingOut;
    try {
        onDisk = namedFilesOnDisk(modelPath, fileType, libraryRoot, &kept, &reading, &missing, &unread, &leadingOut);
    } catch (const NamedFilesBoundError&) {
        // Not all it names is known: it may name any file. Read again when
        // its own file changes.
        named.libraryPaths = {QString()};
        return named;
    }
    looks = reading.takeLooks();
    looks.remove(modelPath); // looked at above, by the path it is recorded under
    const auto addNamed = [&](const QString& reached) {
        if (reached.startsWith(prefix) && reached.size() > prefix.size()) {
            const QString relative = reached.mid(prefix.size());
            if (!named.libraryPaths.contains(relative)) {
                named.libraryPaths.append(relative);
            }
        }
    };
    for (const QString& relative : onDisk + kept) {
        // A file kept by its path here is named by that path, from the root.
        const QString reached = QFileInfo(QDir(folder).filePath(relative)).canonicalFilePath();
        addNamed(reached);
        addReached(QDir::isAbsolutePath(relative) ? QString() : folder, relative, reached);
    }
    for (const QString& relative : std::as_const(missing)) {
        const QString leads = wherePathLeads(folder + QLatin1Char('/') + relative);
        addNamed(leads);
        addReached(folder, relative, leads);
    }
    // A name read as the exporter's, as it leads out of the library, leads
    // elsewhere once a link of the library on its way is pointed elsewhere.
    for (const NameLeadingOut& name : std::as_const(leadingOut)) {
        for (const QString& link : linksOnTheWay(QDir::isAbsolutePath(name.path) ? QString() : folder, name.path)) {
            addSource(link, fileSignature(QFile::encodeName(link), false));
        }
    }
    // A material library outside the library is not opened, so what it names
    // (a texture beside the model) is not known: the model may name any
    // file, and no move takes one from under it.
    if (!unread.isEmpty() && !named.libraryPaths.contains(QString())) {
        named.libraryPaths.append(QString());
    }
    // An OBJ whose material library cannot be read is read with the one
    // named after the model, should that come.
    const QString fallback = objFallbackMaterialLibrary(QFileInfo(modelPath).fileName());
    if (fileType == QLatin1String("OBJ") && !fallback.isEmpty()) {
        addReached(folder, fallback, wherePathLeads(folder + QLatin1Char('/') + fallback));
    }
    return named;
}

void recordNamedFiles(SqliteDatabase& db, const QList<RecordedModel>& models)
{
    if (models.isEmpty()) {
        return;
    }
    SqliteStatement clear = db.prepare("DELETE FROM ModelNamedFiles WHERE ModelId = ?1;");
    SqliteStatement clearSources = db.prepare("DELETE FROM ModelNamedFilesSource WHERE ModelId = ?1;");
    SqliteStatement insert = db.prepare("INSERT OR IGNORE INTO ModelNamedFiles (ModelId, NamedPath) VALUES (?1, ?2);");
    SqliteStatement insertSource = db.prepare(
        "INSERT OR REPLACE INTO ModelNamedFilesSource (SourcePath, ModelId, Signature, RuleVersion) VALUES (?1, ?2, ?3, ?4);");
    SqliteStatement read = db.prepare("INSERT OR IGNORE INTO ModelNamedFilesRead (ModelId) VALUES (?1);");
    for (const RecordedModel& model : models) {
        clear.reset();
        clear.bind(1, model.id).run();
        clearSources.reset();
        clearSources.bind(1, model.id).run();
        for (const QString& path : model.named.libraryPaths) {
            insert.reset();
            insert.bind(1, model.id).bind(2, path);
            insert.run();
        }
        for (const RecordSource& source : model.named.sources) {
            insertSource.reset();
            insertSource.bind(1, source.libraryPath)
                .bind(2, model.id)
                .bind(3, std::string_view(source.signature.constData(), std::size_t(source.signature.size())))
                .bind(4, qint64(kNamingRuleVersion));
            insertSource.run();
        }
        read.reset();
        read.bind(1, model.id).run();
    }
}

QStringList completeNamedFilesRecord(const QString& libraryRoot, SqliteDatabase& db, NamedFileReads* reads)
{
    const QString canonicalRoot = QFileInfo(libraryRoot).canonicalFilePath();
    const QStringList& types = fileTypesNamingFiles();
    const QStringList changed = modelsReadFromChangedFiles(canonicalRoot, db);
    // Unread: no row in ModelNamedFilesRead, or no files it was read from (a
    // record kept before those were). Read by another rule: what its names
    // lead to may differ now, though none of its files changed. One look at
    // a model's sources answers both: the least of "read by this rule" over
    // them is 1 only when there are some, all read by it.
    const std::string sql = QStringLiteral(
                                "SELECT Id, RelativePath, upper(FileType), "
                                "EXISTS (SELECT 1 FROM ModelNamedFilesRead WHERE ModelId = Models.Id) AS WasRead "
                                "FROM Models WHERE upper(FileType) IN (%1) "
                                "AND COALESCE(StorageKind, 'File') <> 'ArchiveEntry' "
                                "AND (NOT WasRead "
                                "OR (SELECT MIN(RuleVersion = ?%3) FROM ModelNamedFilesSource WHERE ModelId = Models.Id) IS NOT 1 "
                                "OR Id IN (SELECT value FROM json_each(?%2)));")
                                .arg(parameterList(1, types.size()))
                                .arg(types.size() + 1)
                                .arg(types.size() + 2)
                                .toStdString();
    QList<UnreadModel> unread;
    {
        SqliteStatement select = db.prepare(sql);
        for (qsizetype i = 0; i < types.size(); ++i) {
            select.bind(int(i + 1), types.at(i));
        }
        select.bind(int(types.size() + 1),
                    QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(changed)).toJson(QJsonDocument::Compact)));
        select.bind(int(types.size() + 2), qint64(kNamingRuleVersion));
        while (select.step()) {
            unread.append({select.columnText(0), select.columnText(1), select.columnText(2), select.columnInt64(3) != 0});
        }
    }
    if (unread.isEmpty()) {
        return {};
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
        named.append({model.id, path.isEmpty() ? NamedFilesRead() : namedLibraryPaths(libraryRoot, path, model.fileType, reads)});
    }
    // Inside a caller's transaction the rows join it; else they are one of their own.
    std::optional<SqliteTransaction> transaction;
    if (sqlite3_get_autocommit(db.handle()) != 0) {
        transaction.emplace(db);
    }
    const QStringList redraw = modelsDrawnFromOtherFiles(db, unread, named, QSet<QString>(changed.cbegin(), changed.cend()));
    recordNamedFiles(db, named);
    SqliteStatement undrawn = db.prepare("UPDATE Models SET ThumbnailCheckedNs = 0 WHERE Id = ?1;");
    for (const QString& id : redraw) {
        undrawn.reset();
        undrawn.bind(1, id).run();
    }
    if (transaction) {
        transaction->commit();
    }
    return redraw;
}

QSet<QString> filesNamedByOtherModels(SqliteDatabase& db, const QString& modelId, const QStringList& libraryPaths)
{
    if (libraryPaths.isEmpty()) {
        return {};
    }
    // Each question stops at the first other model the path index finds:
    // a file ten thousand models share costs what a file two share does.
    SqliteStatement anyFile = db.prepare("SELECT 1 FROM ModelNamedFiles WHERE NamedPath = '' AND ModelId <> ?1 LIMIT 1;");
    anyFile.bind(1, modelId);
    if (anyFile.step()) {
        return QSet<QString>(libraryPaths.cbegin(), libraryPaths.cend());
    }
    QSet<QString> named;
    SqliteStatement select = db.prepare("SELECT wanted.value FROM json_each(?1) AS wanted WHERE EXISTS "
                                        "(SELECT 1 FROM ModelNamedFiles WHERE NamedPath = wanted.value AND ModelId <> ?2);");
    select.bind(1, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(libraryPaths)).toJson(QJsonDocument::Compact)))
        .bind(2, modelId);
    while (select.step()) {
        named.insert(select.columnText(0));
    }
    return named;
}

std::optional<ReadFromOutside> fileReadFromOutsideFolder(const QString& libraryRoot, SqliteDatabase& db,
                                                         const QString& folder)
{
    // The paths below a folder sort between "<folder>/" and "<folder>0"
    // ('0' follows '/'), so the index finds them without a pattern that
    // would read "%" or "_" in a name as a wildcard. A file that was not
    // there when the record was read has an empty signature: nothing to take.
    SqliteStatement select = db.prepare(
        "SELECT Model.Path, Source.SourcePath FROM ModelNamedFilesSource AS Source "
        "JOIN (SELECT Id, replace(RelativePath, '\\', '/') AS Path FROM Models) AS Model ON Model.Id = Source.ModelId "
        "WHERE (Source.SourcePath = ?1 OR (Source.SourcePath > ?2 AND Source.SourcePath < ?3)) "
        "AND Source.Signature <> '' AND NOT (Model.Path > ?2 AND Model.Path < ?3) "
        "ORDER BY Model.Path, Source.SourcePath LIMIT 1;");
    select.bind(1, folder).bind(2, folder + QLatin1Char('/')).bind(3, folder + QLatin1Char('0'));
    if (select.step()) {
        return ReadFromOutside{select.columnText(0), select.columnText(1), false};
    }
    // A model whose record cannot say which files it reads is asked about
    // this folder alone, by what its text names: one that names nothing
    // there never stands in its way.
    SqliteStatement anyFile = db.prepare(
        "SELECT Model.Path, Model.Type FROM ModelNamedFiles AS Named "
        "JOIN (SELECT Id, replace(RelativePath, '\\', '/') AS Path, upper(FileType) AS Type FROM Models "
        "WHERE COALESCE(StorageKind, 'File') <> 'ArchiveEntry') AS Model ON Model.Id = Named.ModelId "
        "WHERE Named.NamedPath = '' AND NOT (Model.Path > ?1 AND Model.Path < ?2) ORDER BY Model.Path;");
    anyFile.bind(1, folder + QLatin1Char('/')).bind(2, folder + QLatin1Char('0'));
    const QString canonicalRoot = QFileInfo(libraryRoot).canonicalFilePath();
    const QString below = canonicalRoot + QLatin1Char('/') + folder;
    while (anyFile.step()) {
        const QString modelPath = anyFile.columnText(0);
        QString path;
        try {
            path = canonicalRoot + QLatin1Char('/') + normalizedLibraryFile(modelPath, QStringLiteral("Stored model path"));
        } catch (const std::exception&) {
            continue; // a stored path that would leave the library names nothing here
        }
        if (const std::optional<QString> file = namedFileBelow(path, anyFile.columnText(1), libraryRoot, below)) {
            return ReadFromOutside{modelPath, file->isEmpty() ? QString() : file->mid(canonicalRoot.size() + 1), true};
        }
    }
    return std::nullopt;
}

void renameRecordedFolder(SqliteDatabase& db, const QString& oldFolder, const QString& newFolder)
{
    if (oldFolder.isEmpty() || newFolder.isEmpty() || oldFolder == newFolder) {
        return;
    }
    // Only the records of the folder's own models (below its new path now)
    // follow it: what they name and were read from there went with them.
    for (const auto& [table, column] :
         {std::pair{"ModelNamedFiles", "NamedPath"}, std::pair{"ModelNamedFilesSource", "SourcePath"}}) {
        const std::string sql =
            QStringLiteral("UPDATE OR REPLACE %1 SET %2 = ?3 || substr(%2, length(?1) + 1) "
                           "WHERE %2 > ?1 AND %2 < ?2 "
                           "AND ModelId IN (SELECT Id FROM Models WHERE RelativePath > ?3 AND RelativePath < ?4);")
                .arg(QLatin1String(table), QLatin1String(column))
                .toStdString();
        SqliteStatement update = db.prepare(sql);
        update.bind(1, oldFolder + QLatin1Char('/'))
            .bind(2, oldFolder + QLatin1Char('0'))
            .bind(3, newFolder + QLatin1Char('/'))
            .bind(4, newFolder + QLatin1Char('0'));
        update.run();
    }
}

} // namespace brimwell::helper
