#include "LocalLibraryReader.h"

#include "platform/DetachedTask.h"
#include "platform/InternetDateTime.h"
#include "platform/Sqlite.h"
#include "services/library/LibraryFolderList.h"
#include "services/library/LibraryTextRules.h"
#include "services/library/ThumbnailDiskCache.h"

#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSet>

#include <sqlite3.h>

#include <malloc.h>

#include <deque>
#include <string_view>

namespace brimwell {

namespace {

// ---- column access ----
// The row mapping reads either a live statement row or a copied one (below),
// through the same calls.

bool columnIsNull(sqlite3_stmt* statement, int column)
{
    return sqlite3_column_type(statement, column) == SQLITE_NULL;
}

std::string_view utf8Column(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (!text) {
        return {};
    }
    return std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

// Rows of the Models statement copied out of SQLite, so that turning them
// into records can run on other threads while the statement steps on.
class CopiedRows {
public:
    static constexpr int columnCount = 25;

    static bool isIntegerColumn(int column) { return column == 16 || column == 17 || column == 20; }

    void append(sqlite3_stmt* statement)
    {
        for (int column = 0; column < columnCount; ++column) {
            Cell cell;
            cell.isNull = columnIsNull(statement, column);
            if (isIntegerColumn(column)) {
                cell.integer = sqlite3_column_int64(statement, column);
            } else if (!cell.isNull) {
                const std::string_view text = utf8Column(statement, column);
                cell.offset = m_bytes.size();
                cell.length = static_cast<qsizetype>(text.size());
                m_bytes.append(text.data(), cell.length);
            }
            m_cells.push_back(cell);
        }
    }

    qsizetype rowCount() const { return m_cells.size() / columnCount; }
    qsizetype byteCount() const { return m_bytes.size(); }

    bool isNull(qsizetype row, int column) const { return cell(row, column).isNull; }
    std::string_view utf8(qsizetype row, int column) const
    {
        const Cell& c = cell(row, column);
        return std::string_view(m_bytes.constData() + c.offset, static_cast<size_t>(c.length));
    }
    qint64 integer(qsizetype row, int column) const { return cell(row, column).integer; }

private:
    struct Cell {
        qint64 integer = 0;
        qsizetype offset = 0;
        qsizetype length = 0;
        bool isNull = true;
    };
    const Cell& cell(qsizetype row, int column) const { return m_cells[row * columnCount + column]; }

    QByteArray m_bytes;
    QList<Cell> m_cells;
};

struct CopiedRow {
    const CopiedRows* rows;
    qsizetype index;
};

bool columnIsNull(const CopiedRow& row, int column)
{
    return row.rows->isNull(row.index, column);
}

std::string_view utf8Column(const CopiedRow& row, int column)
{
    return row.rows->utf8(row.index, column);
}

qint64 int64Column(const CopiedRow& row, int column)
{
    return row.rows->integer(row.index, column);
}

QString toQString(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The column as stored; NULL gives the empty text.
template <typename Row>
QString rawText(const Row& row, int column)
{
    return toQString(utf8Column(row, column));
}

bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimAscii(std::string_view text)
{
    while (!text.empty() && isAsciiSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isAsciiSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The text trimmed of white space and newlines; none when blank.
std::optional<QString> trimmedText(std::string_view utf8)
{
    // Trim the common ASCII white space on the bytes, then any other Unicode
    // white space on the decoded text (rarely needed, so rarely paid for).
    const std::string_view bytes = trimAscii(utf8);
    if (bytes.empty()) {
        return std::nullopt;
    }
    QString text = toQString(bytes);
    if (text.front().isSpace() || text.back().isSpace()) {
        text = std::move(text).trimmed();
        if (text.isEmpty()) {
            return std::nullopt;
        }
    }
    return text;
}

// The column trimmed of white space and newlines; none for NULL or blank.
template <typename Row>
std::optional<QString> optionalColumnText(const Row& statement, int column)
{
    if (columnIsNull(statement, column)) {
        return std::nullopt;
    }
    return trimmedText(utf8Column(statement, column));
}

QString trimmedOr(std::optional<QString> text, const QString& fallback)
{
    return text ? std::move(*text) : fallback;
}

template <typename Row>
std::optional<QDateTime> dateColumn(const Row& statement, int column)
{
    if (columnIsNull(statement, column)) {
        return std::nullopt;
    }
    const std::string_view bytes = trimAscii(utf8Column(statement, column));
    if (bytes.empty()) {
        return std::nullopt;
    }
    return parseInternetDateTime(bytes);
}

std::optional<qint64> optionalInt64(sqlite3_stmt* statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    return sqlite3_column_int64(statement, column);
}

std::optional<double> optionalDouble(sqlite3_stmt* statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    return sqlite3_column_double(statement, column);
}

// Gives one shared copy for texts that repeat across rows (file types, tags),
// so a large library holds each distinct text once.
class TextPool {
public:
    QString intern(QString text)
    {
        const auto found = m_texts.constFind(text);
        if (found != m_texts.cend()) {
            return *found;
        }
        m_texts.insert(text);
        return text;
    }

private:
    QSet<QString> m_texts;
};

// ---- statements ----

class Connection {
public:
    explicit Connection(const QString& path)
    {
        try {
            m_db = SqliteDatabase::openReadOnly(path, kBusyTimeoutMs);
        } catch (const SqliteError& error) {
            throw LocalLibraryReaderError::openFailed(error.message());
        }
    }

    // Holds a shared lock from the first read until the end, so every
    // statement sees the same committed state; a writer waits for it.
    void beginRead()
    {
        try {
            m_db.exec("BEGIN DEFERRED;");
            m_inTransaction = true;
        } catch (const SqliteError& error) {
            throw LocalLibraryReaderError::queryFailed(error.message());
        }
    }

    ~Connection()
    {
        if (m_inTransaction) {
            try {
                m_db.exec("COMMIT;");
            } catch (const SqliteError&) {
                // Nothing was written; closing the connection ends the read anyway.
            }
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() const { return m_db.handle(); }

    [[noreturn]] void fail() const { throw LocalLibraryReaderError::queryFailed(m_db.errorMessage()); }

    SqliteStatement prepare(std::string_view sql)
    {
        try {
            return m_db.prepare(sql);
        } catch (const SqliteError& error) {
            throw LocalLibraryReaderError::queryFailed(error.message());
        }
    }

    // A failed probe counts as a missing table or column.
    bool tableExists(const QString& table)
    {
        try {
            return m_db.tableExists(table);
        } catch (const SqliteError&) {
            return false;
        }
    }

    bool columnExists(const QString& table, const QString& column)
    {
        try {
            return m_db.columnNames(table).contains(column.toLower());
        } catch (const SqliteError&) {
            return false;
        }
    }

    // Steps through every row, calling `row` for each; a step that ends with
    // anything but "done" fails the read.
    template <typename Row>
    void forEachRow(SqliteStatement& statement, Row row)
    {
        sqlite3_stmt* handle = statement.handle();
        int rc;
        while ((rc = sqlite3_step(handle)) == SQLITE_ROW) {
            row(handle);
        }
        if (rc != SQLITE_DONE) {
            fail();
        }
    }

private:
    // The helper holds its write lock only for short batches; a read waits
    // that long rather than fail.
    static constexpr int kBusyTimeoutMs = 10000;
    SqliteDatabase m_db;
    bool m_inTransaction = false;
};

QString captionText(sqlite3_stmt* statement, int column)
{
    static const QString fallback = QStringLiteral("Image");
    return trimmedOr(optionalColumnText(statement, column), fallback);
}

// The first gallery image of each model, which stands in for a missing stored
// thumbnail; those of models in `withThumbnail` are never shown, so their
// texts are not made.
QHash<QString, ModelImageItem> firstImagesByModel(Connection& db, const QHash<QString, UnreadThumbnail>& withThumbnail)
{
    QHash<QString, ModelImageItem> images;
    if (!db.tableExists(QStringLiteral("ModelImages"))) {
        return images;
    }
    SqliteStatement statement = db.prepare("SELECT mi.Id, mi.ModelId, mi.ImageBase64, mi.Caption\n"
                                           "FROM ModelImages mi\n"
                                           "WHERE mi.Id = (\n"
                                           "    SELECT firstImage.Id\n"
                                           "    FROM ModelImages firstImage\n"
                                           "    WHERE firstImage.ModelId = mi.ModelId\n"
                                           "    ORDER BY firstImage.SortOrder, firstImage.Id COLLATE NOCASE\n"
                                           "    LIMIT 1\n"
                                           ")\n"
                                           "ORDER BY mi.ModelId COLLATE NOCASE, mi.Id COLLATE NOCASE;");
    db.forEachRow(statement, [&](sqlite3_stmt* row) {
        QString modelId = rawText(row, 1);
        if (images.contains(modelId) || withThumbnail.contains(modelId)) {
            return;
        }
        const std::string_view image = utf8Column(row, 2);
        if (image.empty()) {
            return;
        }
        ModelImageItem item{rawText(row, 0), modelId, toQString(image), captionText(row, 3), false};
        images.insert(std::move(modelId), std::move(item));
    });
    return images;
}

QHash<QString, SlicerResultItem> latestSlicerResultsByModel(Connection& db)
{
    QHash<QString, SlicerResultItem> results;
    if (!db.tableExists(QStringLiteral("SlicerResults"))) {
        return results;
    }
    SqliteStatement statement = db.prepare("SELECT\n"
                                           "    s.ModelId,\n"
                                           "    s.SlicerName,\n"
                                           "    s.EstimatedPrintTimeSeconds,\n"
                                           "    s.FilamentUsedMm,\n"
                                           "    s.FilamentUsedGrams,\n"
                                           "    s.FilamentVolumeCm3,\n"
                                           "    s.FilamentCost,\n"
                                           "    s.FilamentChangeCount,\n"
                                           "    s.FilamentCount,\n"
                                           "    s.LayerCount,\n"
                                           "    s.MaxZHeightMm,\n"
                                           "    s.CapturedUtc\n"
                                           "FROM SlicerResults s\n"
                                           "INNER JOIN (\n"
                                           "    SELECT ModelId, MAX(CapturedUtc) AS LatestCapturedUtc\n"
                                           "    FROM SlicerResults\n"
                                           "    GROUP BY ModelId\n"
                                           ") latest ON latest.ModelId = s.ModelId AND latest.LatestCapturedUtc = s.CapturedUtc;");
    db.forEachRow(statement, [&results](sqlite3_stmt* row) {
        static const QString defaultName = QStringLiteral("Slicer");
        SlicerResultItem item;
        item.slicerName = trimmedOr(optionalColumnText(row, 1), defaultName);
        item.estimatedPrintTimeSeconds = optionalInt64(row, 2);
        item.filamentUsedMm = optionalDouble(row, 3);
        item.filamentUsedGrams = optionalDouble(row, 4);
        item.filamentVolumeCm3 = optionalDouble(row, 5);
        item.filamentCost = optionalDouble(row, 6);
        item.filamentChangeCount = optionalInt64(row, 7);
        item.filamentCount = optionalInt64(row, 8);
        item.layerCount = optionalInt64(row, 9);
        item.maxZHeightMm = optionalDouble(row, 10);
        item.capturedAt = dateColumn(row, 11);
        if (item.capturedAt && *item.capturedAt == ModelItem::distantPast()) {
            item.capturedAt.reset();
        }
        // Several rows sharing the latest capture text: the last one wins.
        results.insert(rawText(row, 0), std::move(item));
    });
    return results;
}

QHash<QString, QString> previewUpAxesByModel(Connection& db)
{
    QHash<QString, QString> axes;
    if (!db.tableExists(QStringLiteral("ModelPreviewSettings"))) {
        return axes;
    }
    SqliteStatement statement = db.prepare("SELECT ModelId, UpAxis FROM ModelPreviewSettings;");
    db.forEachRow(statement, [&axes](sqlite3_stmt* row) {
        axes.insert(rawText(row, 0), normalizedPreviewUpAxis(optionalColumnText(row, 1)));
    });
    return axes;
}

// The select expression of an optional Models column, or its constant when
// the table lacks it. Names and constants are fixed texts of this file.
std::string optionalColumnExpression(Connection& db, const char* column, const char* fallbackLiteral)
{
    if (db.columnExists(QStringLiteral("Models"), QString::fromLatin1(column))) {
        return std::string("COALESCE(") + column + ", " + fallbackLiteral + ")";
    }
    return fallbackLiteral;
}

QString joinRootPath(const QString& root, const QString& relativePath)
{
    if (root.endsWith(QLatin1Char('/')) || relativePath.startsWith(QLatin1Char('/'))) {
        return root + relativePath;
    }
    return root + QLatin1Char('/') + relativePath;
}

QString withForwardSlashes(QString text)
{
    if (text.contains(QLatin1Char('\\'))) {
        text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    }
    return text;
}

// The stored thumbnails by model id (as stored), blank ones left out, as what
// stands for them until they are read: the bytes are counted and hashed as the
// statement steps, and no text is made. They are read by a statement of their
// own: carried through the title sort of the model rows, these wide texts make
// SQLite's sorter spill hundreds of megabytes to temporary files.
QHash<QString, UnreadThumbnail> unreadThumbnailsByModel(Connection& db, const QString& databasePath)
{
    QHash<QString, UnreadThumbnail> thumbnails;
    SqliteStatement statement = db.prepare("SELECT Id, ThumbnailImageBase64 FROM Models WHERE ThumbnailImageBase64 IS NOT NULL;");
    db.forEachRow(statement, [&](sqlite3_stmt* row) {
        std::string_view bytes = trimAscii(utf8Column(row, 1));
        if (bytes.empty()) {
            return;
        }
        if (static_cast<unsigned char>(bytes.front()) >= 0x80 || static_cast<unsigned char>(bytes.back()) >= 0x80) {
            // Other white space at either end: measure the text as it is read.
            const std::optional<QString> text = trimmedText(bytes);
            if (!text) {
                return;
            }
            const QByteArray trimmed = text->toUtf8();
            QString id = rawText(row, 0);
            thumbnails.insert(id, UnreadThumbnail{databasePath, id, trimmed.size(), qHash(QByteArrayView(trimmed))});
            return;
        }
        QString id = rawText(row, 0);
        thumbnails.insert(id, UnreadThumbnail{databasePath, id, static_cast<qsizetype>(bytes.size()),
                                              qHash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())))});
    });
    return thumbnails;
}

struct RowContext {
    QString libraryRoot;
    QString modelIDPrefix;
    std::optional<QString> navigationRoot;
    // Whether the stored thumbnail is taken from the row; otherwise it is
    // added with the other tables (see addSideTables).
    bool thumbnailFromRow = false;
};

// What the other tables add to the model rows, by stored model id.
struct SideTables {
    QHash<QString, UnreadThumbnail> unreadThumbnails;
    QHash<QString, ModelImageItem> firstImages;
    QHash<QString, SlicerResultItem> slicerResults;
    QHash<QString, QString> upAxes;
};

SideTables readSideTables(Connection& db, const QString& databasePath)
{
    SideTables tables;
    tables.unreadThumbnails = unreadThumbnailsByModel(db, databasePath);
    tables.firstImages = firstImagesByModel(db, tables.unreadThumbnails);
    tables.slicerResults = latestSlicerResultsByModel(db);
    tables.upAxes = previewUpAxesByModel(db);
    return tables;
}

// The other tables read on a second connection beside a first one that holds
// its shared lock; nothing when this connection cannot take its own lock at
// once. A writer waiting to commit refuses new readers until the first
// connection's read ends, and that read waits for this one: rather than wait
// out the busy timeout, the first connection reads the tables itself.
std::optional<SideTables> readSideTablesBeside(const QString& databasePath)
{
    Connection other(databasePath);
    sqlite3_busy_timeout(other.handle(), 0);
    other.beginRead();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(other.handle(), "SELECT 1 FROM sqlite_master LIMIT 1;", -1, &statement, nullptr) != SQLITE_OK) {
        return std::nullopt;
    }
    const int rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        return std::nullopt;
    }
    // The lock is held to the end of the read: nothing more to wait for.
    return readSideTables(other, databasePath);
}

void addSideTables(QList<ModelItem>& models, const SideTables& tables, const QString& modelIDPrefix)
{
    for (ModelItem& model : models) {
        const QString storedId = modelIDPrefix.isEmpty() ? model.id : model.id.mid(modelIDPrefix.size());
        const auto unread = tables.unreadThumbnails.constFind(storedId);
        if (unread != tables.unreadThumbnails.cend()) {
            model.unreadThumbnail = *unread;
            model.unreadThumbnail->storedId = storedId; // one copy of the id, shared
        } else if (!tables.firstImages.isEmpty()) {
            const auto image = tables.firstImages.constFind(storedId);
            if (image != tables.firstImages.cend()) {
                QString trimmed = image->imageBase64.trimmed();
                if (!trimmed.isEmpty()) {
                    model.thumbnailImageBase64 = std::move(trimmed);
                }
            }
        }
        if (!tables.upAxes.isEmpty()) {
            model.previewUpAxis = tables.upAxes.value(storedId);
        }
        if (!tables.slicerResults.isEmpty()) {
            const auto result = tables.slicerResults.constFind(storedId);
            if (result != tables.slicerResults.cend()) {
                model.slicerResult = *result;
            }
        }
    }
}

// Shared copies of texts that repeat across the rows of one batch: a large
// library holds each distinct folder, author, file type, tag... once per
// batch rather than once per model.
struct TextPools {
    TextPool fileTypes;
    TextPool tags;
    TextPool folders;
    TextPool authors;
    TextPool links;
    TextPool sources;
    TextPool settings;
    TextPool states;
    TextPool sizes;
};

ModelItem modelFromRow(const CopiedRow& row, const RowContext& context, TextPools& pools)
{
    static const QString unknownAuthor = QStringLiteral("Unknown author");
    static const QString noReviewStatus = QStringLiteral("None");
    static const QString fileStorage = QStringLiteral("File");

    ModelItem model;
    const QString storedId = rawText(row, 0);
    model.id = context.modelIDPrefix.isEmpty() ? storedId : context.modelIDPrefix + storedId;
    model.title = rawText(row, 1);
    model.author = pools.authors.intern(trimmedOr(optionalColumnText(row, 2), unknownAuthor));
    model.authorUrl = pools.links.intern(optionalColumnText(row, 3).value_or(QString()));

    QString folder = withForwardSlashes(rawText(row, 4));
    if (context.navigationRoot) {
        folder = folder.isEmpty() ? *context.navigationRoot : *context.navigationRoot + QLatin1Char('/') + folder;
    }
    model.folder = pools.folders.intern(std::move(folder));
    model.fileName = rawText(row, 5);
    model.relativePath = withForwardSlashes(rawText(row, 6));
    model.fileURL = QUrl::fromLocalFile(joinRootPath(context.libraryRoot, model.relativePath));

    std::optional<QString> sourceUrl = optionalColumnText(row, 7);
    model.source = pools.sources.intern(sourceDisplayName(sourceUrl));
    model.sourceUrl = sourceUrl.value_or(QString());

    model.fileType = pools.fileTypes.intern(rawText(row, 15).toUpper());
    model.fileSizeBytes = int64Column(row, 16);
    model.fileSize = pools.sizes.intern(fileSizeText(model.fileSizeBytes));

    if (context.thumbnailFromRow) {
        model.storedThumbnailImageBase64 = optionalColumnText(row, 8);
        model.thumbnailImageBase64 = model.storedThumbnailImageBase64; // shared, not copied
    }

    model.summary = optionalColumnText(row, 9).value_or(QString());
    model.richDescription = optionalColumnText(row, 10).value_or(QString());
    model.description = plainDescriptionText(model.richDescription);
    QStringList tags = splitTagText(rawText(row, 11));
    for (QString& tag : tags) {
        tag = pools.tags.intern(std::move(tag));
    }
    model.tags = std::move(tags);
    model.projectType = normalizedProjectType(optionalColumnText(row, 12));
    model.printSettings = pools.settings.intern(optionalColumnText(row, 13).value_or(QString()));
    model.packageInfo = pools.settings.intern(optionalColumnText(row, 14).value_or(QString()));
    // Flags and the printed status are 32-bit integers in the stored format.
    model.isPackage = static_cast<qint32>(int64Column(row, 20)) != 0;
    model.indexedAt = dateColumn(row, 18).value_or(ModelItem::distantPast());
    model.contentHash = optionalColumnText(row, 19);
    model.archiveReviewStatus = pools.states.intern(trimmedOr(optionalColumnText(row, 21), noReviewStatus));
    model.storageKind = pools.states.intern(trimmedOr(optionalColumnText(row, 22), fileStorage));
    model.archiveRelativePath = optionalColumnText(row, 23).value_or(QString());
    model.archiveEntryPath = optionalColumnText(row, 24).value_or(QString());
    switch (static_cast<qint32>(int64Column(row, 17))) {
    case 1:
        model.printedStatus = ModelItem::PrintedStatus::toPrint;
        break;
    case 2:
        model.printedStatus = ModelItem::PrintedStatus::printed;
        break;
    default:
        model.printedStatus = ModelItem::PrintedStatus::unknown;
        break;
    }
    return model;
}

// How many rows to make room for, so a large list is not moved several times
// while it grows (a hint: a failure counts as none).
qsizetype modelCountHint(Connection& db)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db.handle(), "SELECT COUNT(*) FROM Models;", -1, &statement, nullptr) != SQLITE_OK) {
        return 0;
    }
    qsizetype count = 0;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        count = static_cast<qsizetype>(std::max<sqlite3_int64>(0, sqlite3_column_int64(statement, 0)));
    }
    sqlite3_finalize(statement);
    return count;
}

// Whether the database is in WAL mode, where readers do not hold writers off.
bool isWriteAheadLogging(Connection& db)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db.handle(), "PRAGMA journal_mode;", -1, &statement, nullptr) != SQLITE_OK) {
        return true; // unknown: assume the mode that needs one connection
    }
    bool wal = true;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        wal = QByteArrayView(utf8Column(statement, 0)).compare("wal", Qt::CaseInsensitive) == 0;
    }
    sqlite3_finalize(statement);
    return wal;
}

// The result of detached work, waiting for it; what the work threw is thrown
// here as itself.
template <typename T>
T takeDetachedResult(QFuture<T> future)
{
    try {
        return future.takeResult();
    } catch (const QUnhandledException& wrapped) {
        if (wrapped.exception()) {
            std::rethrow_exception(wrapped.exception());
        }
        throw;
    }
}

// The Models columns that a record is made of, in the order modelFromRow
// reads them; without `withThumbnail` the thumbnail's place holds NULL.
std::string modelColumnsSelect(Connection& db, bool withThumbnail)
{
    std::string sql = "SELECT\n"
                      "    Id,\n"
                      "    Title,\n"
                      "    Author,\n"
                      "    AuthorUrl,\n"
                      "    Folder,\n"
                      "    FileName,\n"
                      "    RelativePath,\n"
                      "    SourceUrl,\n";
    sql += withThumbnail ? "    ThumbnailImageBase64,\n" : "    NULL,\n";
    sql += "    Summary,\n"
                      "    Description,\n"
                      "    Tags,\n"
                      "    ";
    sql += optionalColumnExpression(db, "ProjectType", "''");
    sql += ",\n"
           "    PrintSettingsJson,\n"
           "    PackageInfo,\n"
           "    FileType,\n"
           "    FileSizeBytes,\n"
           "    PrintedStatus,\n"
           "    IndexedUtc,\n"
           "    ContentHash,\n"
           "    IsPackage,\n"
           "    ";
    sql += optionalColumnExpression(db, "ArchiveReviewStatus", "'None'");
    sql += ",\n    ";
    sql += optionalColumnExpression(db, "StorageKind", "'File'");
    sql += ",\n    ";
    sql += optionalColumnExpression(db, "ArchiveRelativePath", "''");
    sql += ",\n    ";
    sql += optionalColumnExpression(db, "ArchiveEntryPath", "''");
    sql += "\nFROM Models";
    return sql;
}

QList<ModelItem> readModelRows(Connection& db, const RowContext& context, qsizetype countHint)
{
    const std::string sql = modelColumnsSelect(db, false) + "\nORDER BY Title COLLATE NOCASE;";

    SqliteStatement statement = db.prepare(sql);
    QList<ModelItem> models;
    models.reserve(countHint);

    // The statement steps on this thread while batches of copied rows become
    // records on the detached pool; batches are collected in statement order.
    // At most `maxPendingBatches` wait at a time, which bounds the copied bytes.
    constexpr qsizetype batchRows = 1024;
    constexpr qsizetype maxPendingBatches = 16;
    std::deque<QFuture<QList<ModelItem>>> pending;
    const auto collectOldest = [&] {
        models.append(pending.front().takeResult());
        pending.pop_front();
    };
    // Batches refer to `context`: wait for them however this function ends.
    const auto waitForAll = qScopeGuard([&] {
        for (auto& batch : pending) {
            batch.waitForFinished();
        }
    });
    const auto submit = [&](CopiedRows&& rows) {
        if (static_cast<qsizetype>(pending.size()) >= maxPendingBatches) {
            collectOldest();
        }
        pending.push_back(runDetached(TaskPriority::userInitiated, [rows = std::move(rows), &context] {
            TextPools pools;
            QList<ModelItem> batch;
            batch.reserve(rows.rowCount());
            for (qsizetype i = 0; i < rows.rowCount(); ++i) {
                batch.push_back(modelFromRow(CopiedRow{&rows, i}, context, pools));
            }
            return batch;
        }));
    };

    CopiedRows rows;
    db.forEachRow(statement, [&](sqlite3_stmt* row) {
        rows.append(row);
        if (rows.rowCount() == batchRows) {
            submit(std::exchange(rows, CopiedRows()));
        }
    });
    if (rows.rowCount() > 0) {
        submit(std::move(rows));
    }
    while (!pending.empty()) {
        collectOldest();
    }
    return models;
}

bool databaseFileExists(const QString& path)
{
    return QFileInfo::exists(path);
}

} // namespace

QString LocalLibraryReader::databaseFilePath() const
{
    if (databaseURL) {
        return databaseURL->toLocalFile();
    }
    return joinRootPath(libraryRootURL.toLocalFile(), QStringLiteral(".brimwell/brimwell.db"));
}

LibrarySnapshot LocalLibraryReader::readSnapshot() const
{
    const QString path = databaseFilePath();
    LibrarySnapshot snapshot;
    if (!databaseFileExists(path)) {
        snapshot.folders = buildFolders({});
        return snapshot;
    }
    {
        Connection db(path);
        db.beginRead();
        // The first statement takes the read's shared lock.
        const qsizetype countHint = modelCountHint(db);
        // The other tables are read on a second connection while the model
        // rows step on this one, where that second read is sure to see the
        // same committed state: a commit waits for every reader's shared lock
        // in rollback-journal mode, but not in WAL mode.
        std::optional<QFuture<std::optional<SideTables>>> side;
        if (!isWriteAheadLogging(db)) {
            side = runDetached(TaskPriority::userInitiated, [path] { return readSideTablesBeside(path); });
        }
        // Whatever happens here, the second read ends before this one does.
        const auto waitForSide = qScopeGuard([&] {
            if (side) {
                try {
                    side->waitForFinished();
                } catch (...) {
                    // This read is failing already; its own error is the one reported.
                }
            }
        });
        const RowContext context{libraryRootURL.toLocalFile(), modelIDPrefix, navigationRoot, false};
        snapshot.models = readModelRows(db, context, countHint);
        std::optional<QFuture<std::optional<SideTables>>> sideRead = std::exchange(side, std::nullopt);
        std::optional<SideTables> tables;
        if (sideRead) {
            tables = takeDetachedResult(std::move(*sideRead));
        }
        if (!tables) {
            tables = readSideTables(db, path);
        }
        addSideTables(snapshot.models, *tables, modelIDPrefix);
    }
    snapshot.folders = buildFolders(snapshot.models);
    // The read's temporary memory (copied rows, the other tables) is free by
    // now, scattered between the records' texts: it goes back to the system
    // rather than stay with the allocator, off this thread so the snapshot is
    // not held up.
    runDetached(TaskPriority::background, [] { malloc_trim(0); });
    return snapshot;
}

std::optional<ModelItem> LocalLibraryReader::readModel(const QString& relativePath) const
{
    const QString path = databaseFilePath();
    if (!databaseFileExists(path)) {
        return std::nullopt;
    }
    Connection db(path);
    db.beginRead();
    const RowContext context{libraryRootURL.toLocalFile(), modelIDPrefix, navigationRoot, true};
    QString anySlash = relativePath;
    anySlash.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The stored path as given, through the index; then the same path with
    // either slash and in any letter case, which reads the whole table but is
    // needed only when the first finds nothing.
    const std::pair<const char*, QString> lookups[] = {
        {"\nWHERE RelativePath = ?1 LIMIT 1;", relativePath},
        {"\nWHERE lower(replace(RelativePath, '\\', '/')) = lower(?1) ORDER BY RelativePath LIMIT 1;", anySlash},
    };
    for (const auto& [condition, value] : lookups) {
        SqliteStatement statement = db.prepare(modelColumnsSelect(db, true) + condition);
        try {
            statement.bind(1, value);
        } catch (const SqliteError& error) {
            throw LocalLibraryReaderError::queryFailed(error.message());
        }
        CopiedRows rows;
        db.forEachRow(statement, [&](sqlite3_stmt* row) { rows.append(row); });
        if (rows.rowCount() > 0) {
            TextPools pools;
            return modelFromRow(CopiedRow{&rows, 0}, context, pools);
        }
    }
    return std::nullopt;
}

QList<ModelImageItem> LocalLibraryReader::readImages(const QString& modelId) const
{
    const QString path = databaseFilePath();
    QList<ModelImageItem> images;
    if (!databaseFileExists(path)) {
        return images;
    }
    Connection db(path);
    db.beginRead();
    if (!db.tableExists(QStringLiteral("ModelImages"))) {
        return images;
    }
    SqliteStatement statement = db.prepare("SELECT Id, ImageBase64, Caption\n"
                                           "FROM ModelImages\n"
                                           "WHERE ModelId = ?\n"
                                           "ORDER BY SortOrder, Id COLLATE NOCASE;");
    try {
        statement.bind(1, modelId);
    } catch (const SqliteError& error) {
        throw LocalLibraryReaderError::queryFailed(error.message());
    }
    db.forEachRow(statement, [&](sqlite3_stmt* row) {
        const std::string_view image = utf8Column(row, 1);
        if (image.empty()) {
            return;
        }
        images.push_back(ModelImageItem{rawText(row, 0), modelId, toQString(image), captionText(row, 2), false});
    });
    return images;
}

QList<LibraryFolder> LocalLibraryReader::buildFolders(const QList<ModelItem>& models) const
{
    return buildLibraryFolders(models, libraryRootURL.toLocalFile(), navigationRoot);
}

std::optional<QString> readUnreadThumbnail(const UnreadThumbnail& thumbnail)
{
    if (!thumbnail.cacheFilePath.isEmpty()) {
        return readThumbnailFromDisk(thumbnail.cacheFilePath);
    }
    if (!databaseFileExists(thumbnail.databasePath)) {
        return std::nullopt;
    }
    Connection db(thumbnail.databasePath);
    db.beginRead();
    SqliteStatement statement = db.prepare("SELECT ThumbnailImageBase64 FROM Models WHERE Id = ?1;");
    try {
        statement.bind(1, thumbnail.storedId);
    } catch (const SqliteError& error) {
        throw LocalLibraryReaderError::queryFailed(error.message());
    }
    std::optional<QString> text;
    db.forEachRow(statement, [&](sqlite3_stmt* row) {
        if (!columnIsNull(row, 0)) {
            text = trimmedText(utf8Column(row, 0));
        }
    });
    return text;
}

ModelItem withThumbnailRead(ModelItem model)
{
    if (!model.unreadThumbnail) {
        return model;
    }
    model.storedThumbnailImageBase64 = readUnreadThumbnail(*model.unreadThumbnail);
    model.thumbnailImageBase64 = model.storedThumbnailImageBase64;
    model.unreadThumbnail.reset();
    return model;
}

QCoro::Task<ModelItem> loadThumbnail(ModelItem model)
{
    if (!model.unreadThumbnail) {
        co_return model;
    }
    QFuture<ModelItem> read = runDetached(TaskPriority::userInitiated, [model = std::move(model)] { return withThumbnailRead(model); });
    auto reading = awaitDetached(std::move(read));
    co_return co_await std::move(reading);
}

// Each future is made in its own statement: building the lambda inside the
// co_await expression miscompiles with GCC 12 (captured copies are destroyed early).
QCoro::Task<LibrarySnapshot> LocalLibraryReader::loadSnapshot() const
{
    QFuture<LibrarySnapshot> read = runDetached(TaskPriority::userInitiated, [reader = *this] { return reader.readSnapshot(); });
    auto reading = awaitDetached(std::move(read));
    co_return co_await std::move(reading);
}

QCoro::Task<std::optional<ModelItem>> LocalLibraryReader::loadModel(const QString& relativePath) const
{
    QFuture<std::optional<ModelItem>> read = runDetached(
        TaskPriority::userInitiated, [reader = *this, relativePath = QString(relativePath)] { return reader.readModel(relativePath); });
    auto reading = awaitDetached(std::move(read));
    co_return co_await std::move(reading);
}

QCoro::Task<QList<ModelImageItem>> LocalLibraryReader::loadImages(const QString& modelId) const
{
    QFuture<QList<ModelImageItem>> read =
        runDetached(TaskPriority::userInitiated, [reader = *this, modelId = QString(modelId)] { return reader.readImages(modelId); });
    auto reading = awaitDetached(std::move(read));
    co_return co_await std::move(reading);
}

} // namespace brimwell
