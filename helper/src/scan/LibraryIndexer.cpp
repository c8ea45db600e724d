#include "scan/LibraryIndexer.h"

#include "AnswerWriter.h"
#include "HelperError.h"
#include "LibraryDatabase.h"
#include "common/ModelTypes.h"
#include "edit/FolderDefaults.h"
#include "import/NamedFilesRecord.h"
#include "modelpreview/ModelNamedFiles.h"
#include "safety/LibraryPaths.h"
#include "scan/ContentHasher.h"
#include "scan/GoneModelMatch.h"
#include "scan/KeptArchiveListings.h"
#include "scan/LibraryWalker.h"
#include "scan/ReadingJournal.h"
#include "scan/VanishedModels.h"
#include "thumbnail/ArchiveMembers.h"
#include "thumbnail/ThumbnailRenderer.h"

#include "platform/DetachedTask.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace brimwell::helper {

namespace {

// Drawn thumbnails are written at least every interval, and at once when a
// batch is drawn, so the database lock is held only briefly; drawing waits
// while more than a few batches wait to be written.
constexpr qsizetype kThumbnailBatch = 64;
constexpr std::chrono::milliseconds kThumbnailStoreInterval{1000};
constexpr qsizetype kMaxUnstoredThumbnails = 4 * kThumbnailBatch;
constexpr qint64 kLargeModelBytes = 64LL << 20;

void progress(const QString& line)
{
    writeProgressLine(line);
}

// What the database knows of one model named to be indexed, as far as
// deciding whether to read it again needs. The id is looked up only for the
// rows that are kept.
struct KnownRow {
    qint64 sizeBytes = 0;
    qint64 modifiedNs = 0;
    qint64 thumbnailCheckedNs = 0;
    bool hasContentHash = false;
};

QString textOf(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The archive a model row lives in, when it stands for an archive entry:
// the ArchiveRelativePath/ArchiveEntryPath columns, else "<archive>::<entry>".
QString archivePathOf(std::string_view relativePath, std::string_view archiveColumn, std::string_view entryColumn)
{
    QString archive = textOf(archiveColumn);
    QString entry = textOf(entryColumn);
    if (archive.isEmpty() || entry.isEmpty()) {
        const std::size_t separator = relativePath.find("::");
        if (separator == std::string_view::npos) {
            return {};
        }
        archive = textOf(relativePath.substr(0, separator));
        entry = textOf(relativePath.substr(separator + 2));
        if (archive.isEmpty() || entry.isEmpty()) {
            return {};
        }
    }
    return normalizedFolderPath(archive);
}

KnownRow knownRowFrom(const SqliteStatement& statement)
{
    KnownRow row;
    row.sizeBytes = statement.columnInt64(1);
    row.modifiedNs = statement.columnInt64(2);
    row.hasContentHash = statement.columnInt64(3) != 0;
    row.thumbnailCheckedNs = statement.columnInt64(4);
    return row;
}

// Only what the scan index covers, so a rescan never reads the wide rows.
constexpr std::string_view kKnownColumns =
    "SELECT RelativePath, FileSizeBytes, FileModifiedNs, COALESCE(ContentHash, '') <> '', ThumbnailCheckedNs "
    "FROM Models INDEXED BY ModelsScanState";

// The archive of a model that stands for an archive entry by its archive
// columns, for the few rows a scan did not find on disk.
QString archivePathFromColumns(SqliteDatabase& db, const QString& relativePath)
{
    SqliteStatement statement = db.prepare(
        "SELECT COALESCE(ArchiveRelativePath, ''), COALESCE(ArchiveEntryPath, '') FROM Models WHERE RelativePath = ?;");
    statement.bind(1, relativePath);
    if (!statement.step()) {
        return {};
    }
    const QByteArray path = relativePath.toUtf8();
    return archivePathOf(std::string_view(path.constData(), static_cast<std::size_t>(path.size())), statement.columnUtf8(0),
                         statement.columnUtf8(1));
}

// What the database knows of every model, as far as a rescan needs it. The
// paths sit in one UTF-8 buffer, so reading ten thousand rows makes a handful
// of allocations rather than several each: on a rescan of an unchanged
// library this read is much of the work. Read through the scan index, the
// rows come in path order (SQLite compares text bytewise); should they not,
// they are sorted for the lookups.
class KnownRowTable {
public:
    struct Row {
        qsizetype pathStart = 0;
        qsizetype pathSize = 0;
        qint64 sizeBytes = 0;
        qint64 modifiedNs = 0;
        qint64 thumbnailCheckedNs = 0;
        bool hasContentHash = false;
    };

    void read(SqliteDatabase& db)
    {
        SqliteStatement count = db.prepare("SELECT COUNT(*) FROM Models;");
        const qint64 expected = count.step() ? count.columnInt64(0) : 0;
        m_rows.reserve(static_cast<std::size_t>(expected));
        m_paths.reserve(static_cast<std::size_t>(expected) * 48);
        SqliteStatement statement = db.prepare(std::string(kKnownColumns) + ";");
        bool ordered = true;
        while (statement.step()) {
            const std::string_view path = statement.columnUtf8(0);
            if (!m_rows.empty() && path <= this->path(size() - 1)) {
                ordered = false;
            }
            Row row;
            row.pathStart = static_cast<qsizetype>(m_paths.size());
            row.pathSize = static_cast<qsizetype>(path.size());
            m_paths.append(path);
            row.sizeBytes = statement.columnInt64(1);
            row.modifiedNs = statement.columnInt64(2);
            row.hasContentHash = statement.columnInt64(3) != 0;
            row.thumbnailCheckedNs = statement.columnInt64(4);
            m_rows.push_back(row);
        }
        if (!ordered) {
            m_order.resize(m_rows.size());
            std::iota(m_order.begin(), m_order.end(), qsizetype(0));
            std::sort(m_order.begin(), m_order.end(), [this](qsizetype a, qsizetype b) { return path(a) < path(b); });
        }
    }

    qsizetype size() const { return static_cast<qsizetype>(m_rows.size()); }
    const Row& row(qsizetype index) const { return m_rows[static_cast<std::size_t>(index)]; }

    std::string_view path(qsizetype index) const
    {
        const Row& known = row(index);
        return std::string_view(m_paths).substr(static_cast<std::size_t>(known.pathStart), static_cast<std::size_t>(known.pathSize));
    }

    // The row of a library-relative path, or -1.
    qsizetype indexOf(std::string_view relativePath) const
    {
        qsizetype low = 0;
        qsizetype high = size();
        while (low < high) {
            const qsizetype middle = low + (high - low) / 2;
            if (path(ordered(middle)) < relativePath) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        return low < size() && path(ordered(low)) == relativePath ? ordered(low) : -1;
    }

private:
    qsizetype ordered(qsizetype position) const
    {
        return m_order.empty() ? position : m_order[static_cast<std::size_t>(position)];
    }

    std::string m_paths;
    std::vector<Row> m_rows;
    std::vector<qsizetype> m_order; // path order, when the rows did not come in it
};

std::optional<KnownRow> loadKnownRow(SqliteDatabase& db, const QString& relativePath)
{
    SqliteStatement statement = db.prepare(std::string(kKnownColumns) + " WHERE RelativePath = ?;");
    statement.bind(1, relativePath);
    if (statement.step()) {
        return knownRowFrom(statement);
    }
    return std::nullopt;
}

// Model ids by library-relative path, for the rows a scan touches.
class ModelIdLookup {
public:
    explicit ModelIdLookup(SqliteDatabase& db)
        : m_statement(db.prepare("SELECT Id, COALESCE(ContentHash, '') FROM Models WHERE RelativePath = ?;"))
    {
    }

    QString operator()(const QString& relativePath)
    {
        m_statement.bind(1, relativePath);
        const bool found = m_statement.step();
        const QString id = found ? m_statement.columnText(0) : QString();
        m_lastHash = found ? m_statement.columnText(1) : QString();
        // Reset at once: a statement left open would hold a read lock, and
        // the application's image writes fail rather than wait for it.
        m_statement.reset();
        return id;
    }

    // The content hash of the row last looked up.
    const QString& lastHash() const { return m_lastHash; }

private:
    SqliteStatement m_statement;
    QString m_lastHash;
};

// One file to bring into the database.
struct FileJob {
    FoundFile file;
    ModelFileType type;
    bool known = false;    // the path already has a model row
    QString modelId;       // filled when the row is written
    FileHash hash;         // filled by hashing
    bool written = false;  // the row now holds this version of the file
    bool inserted = false; // ... as a new model
    bool needsThumbnail = true; // false when a row taken over has it already
    bool namesFiles = false;    // of a type that names files: `namedPaths` was read
    NamedFilesRead namedPaths;  // the library paths of the files it names, and what they were read from
};

struct ThumbnailJob {
    QString modelId;
    QString relativePath;
    ModelFileType type;
    qint64 modifiedNs = 0;
    QString contentHash;
    QByteArray png; // filled by rendering
    bool skipped = false; // its content once stopped the helper: not read
};

QString folderOf(const QString& relativePath)
{
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : relativePath.left(slash);
}

QString fileNameOf(const QString& relativePath)
{
    return relativePath.mid(relativePath.lastIndexOf(QLatin1Char('/')) + 1);
}

void hashAll(const QString& root, QList<FileJob>& jobs)
{
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    // A description is read whole and parsed (an OBJ only streamed): a large
    // one costs several times its size in memory, so one at a time.
    constexpr qint64 kLargeDescriptionBytes = 8LL << 20;
    std::mutex largeDescription;
    QtConcurrent::blockingMap(&detachedTaskPool(), jobs, [&root, &canonicalRoot, &largeDescription](FileJob& job) {
        const QString path = root + QLatin1Char('/') + job.file.relativePath;
        job.hash = hashFile(path);
        // What a new or changed model names is read with it, off the write
        // lock, for the record that moves ask.
        job.namesFiles = job.hash.ok && !canonicalRoot.isEmpty() && canNameFiles(job.type.fileType);
        if (!job.namesFiles) {
            return;
        }
        std::unique_lock<std::mutex> oneAtATime(largeDescription, std::defer_lock);
        if (job.type.fileType != QLatin1String("OBJ") && job.hash.sizeBytes > kLargeDescriptionBytes) {
            oneAtATime.lock();
        }
        job.namedPaths = namedLibraryPaths(root, path, job.type.fileType);
    });
}

// Records what each written job's model names. Must run inside the
// transaction that wrote the jobs.
void recordNamedFilesOfJobs(SqliteDatabase& db, const QList<FileJob>& jobs)
{
    QList<RecordedModel> models;
    for (const FileJob& job : jobs) {
        if (job.written && job.namesFiles && !job.modelId.isEmpty()) {
            models.append({job.modelId, job.namedPaths});
        }
    }
    recordNamedFiles(db, models);
}

// Writes hashed jobs: inserts new models and refreshes changed ones. A new
// file whose content is that of a vanished model takes that model back. Jobs
// whose file could not be read are skipped (and reported). Fills in the model
// ids of new rows. Must run inside a transaction.
void writeFileJobs(SqliteDatabase& db, QList<FileJob>& jobs, QStringList& unreadable)
{
    VanishedModels vanished(db);
    const QString now = utcTimestampNow();
    SqliteStatement insert = db.prepare(
        "INSERT INTO Models (Id, Title, Folder, FileName, RelativePath, FileType, FileSizeBytes, PrintedStatus, "
        "IndexedUtc, ModifiedUtc, CreatedUtc, ContentHash, IsPackage, StorageKind, FileModifiedNs, ThumbnailCheckedNs) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, 'File', ?, 0) "
        "ON CONFLICT(RelativePath) DO NOTHING;");
    SqliteStatement update = db.prepare(
        "UPDATE Models SET FileSizeBytes = ?, FileModifiedNs = ?, ContentHash = ?, IndexedUtc = ?, ModifiedUtc = ? "
        "WHERE Id = ?;");
    ModelIdLookup idForPath(db);

    for (FileJob& job : jobs) {
        if (job.written) {
            continue; // took over the row of a file that is gone
        }
        if (!job.hash.ok) {
            if (job.hash.missing) {
                continue; // removed since the walk; the next scan settles it
            }
            unreadable.append(QStringLiteral("%1 (%2)").arg(job.file.relativePath, job.hash.error));
            progress(QStringLiteral("scan: could not read %1: %2").arg(job.file.relativePath, job.hash.error));
            continue;
        }
        job.file.sizeBytes = job.hash.sizeBytes;
        job.file.modifiedNs = job.hash.modifiedNs;
        if (job.known) {
            job.modelId = idForPath(job.file.relativePath);
            if (job.modelId.isEmpty()) {
                continue; // removed by another writer meanwhile
            }
            update.reset();
            update.bind(1, job.hash.sizeBytes)
                .bind(2, job.hash.modifiedNs)
                .bind(3, job.hash.sha256)
                .bind(4, now)
                .bind(5, now)
                .bind(6, job.modelId);
            update.run();
            job.written = db.changes() > 0;
            continue;
        }
        const QString fileName = fileNameOf(job.file.relativePath);
        const std::optional<ReturnedModel> returned = vanished.takeBack({job.file.relativePath, job.type.fileType,
                                                                         titleForFileName(fileName, job.type), job.type.isArchive,
                                                                         job.hash.sizeBytes, job.hash.modifiedNs, job.hash.sha256});
        if (returned) {
            job.modelId = returned->id;
            job.written = true;
            job.needsThumbnail = !returned->thumbnailCurrent;
            progress(QStringLiteral("scan: %1 is back; it keeps its model").arg(job.file.relativePath));
            continue;
        }
        const QString id = newModelId();
        insert.reset();
        insert.bind(1, id)
            .bind(2, titleForFileName(fileName, job.type))
            .bind(3, folderOf(job.file.relativePath))
            .bind(4, fileName)
            .bind(5, job.file.relativePath)
            .bind(6, job.type.fileType)
            .bind(7, job.hash.sizeBytes)
            .bind(8, now)
            .bind(9, now)
            .bind(10, now)
            .bind(11, job.hash.sha256)
            .bind(12, job.type.isArchive ? 1 : 0)
            .bind(13, job.hash.modifiedNs);
        insert.run();
        if (db.changes() > 0) {
            job.modelId = id;
            job.written = true;
            job.inserted = true;
        } else {
            // Another writer indexed the same path meanwhile; its row stands.
            job.modelId = idForPath(job.file.relativePath);
        }
    }
}

QString sha256Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Stores drawn thumbnails (and the attempts that drew none). A thumbnail is
// written only where the model has none, or has the one this program
// rendered before; one the user chose is left alone. Gives how many were
// written.
qint64 storeThumbnails(SqliteDatabase& db, QList<ThumbnailJob>& jobs, const QList<qsizetype>& drawn)
{
    qint64 written = 0;
    SqliteTransaction transaction(db);
    SqliteStatement current = db.prepare(
        "SELECT ThumbnailImageBase64, GeneratedThumbnailSha256, FileModifiedNs FROM Models WHERE Id = ?;");
    SqliteStatement store = db.prepare(
        "UPDATE Models SET ThumbnailImageBase64 = ?, GeneratedThumbnailSha256 = ?, ThumbnailCheckedNs = ? WHERE Id = ?;");
    SqliteStatement checkedOnly = db.prepare("UPDATE Models SET ThumbnailCheckedNs = ? WHERE Id = ?;");
    ThumbnailJob* const jobData = jobs.data();
    for (const qsizetype index : drawn) {
        ThumbnailJob& job = jobData[index];
        const QByteArray png = std::exchange(job.png, QByteArray());
        current.reset();
        current.bind(1, job.modelId);
        if (!current.step() || current.columnInt64(2) != job.modifiedNs) {
            continue; // gone or changed since; the next scan sees it again
        }
        const QString existing = current.columnText(0).trimmed();
        const QString generatedSha = current.columnText(1);
        current.reset();
        const bool replaceable = existing.isEmpty() || sha256Hex(existing) == generatedSha;
        if (replaceable && !png.isEmpty()) {
            const QString base64 = QString::fromLatin1(png.toBase64());
            store.reset();
            store.bind(1, base64).bind(2, sha256Hex(base64)).bind(3, job.modifiedNs).bind(4, job.modelId);
            store.run();
            ++written;
        } else if (replaceable && !existing.isEmpty()) {
            // Our old picture of a file that no longer yields one.
            store.reset();
            store.bindNull(1).bindNull(2).bind(3, job.modifiedNs).bind(4, job.modelId);
            store.run();
        } else {
            checkedOnly.reset();
            checkedOnly.bind(1, job.modifiedNs).bind(2, job.modelId);
            checkedOnly.run();
        }
    }
    transaction.commit();
    return written;
}

// Renders and stores thumbnails (see storeThumbnails). Each attempt is
// remembered per file version, so files without a picture or mesh are not
// read again until they change. Content that once stopped the helper is not
// read at all (and named in `skipped`); every other read is noted in the
// journal first. Pictures are stored as they are drawn, a second's worth or
// a batch at a time, so a slow file holds back no other file's picture and a
// run that is stopped keeps what it drew.
qint64 renderThumbnails(SqliteDatabase& db, const QString& root, QList<ThumbnailJob>& jobs, const ThumbnailOptions& options,
                        ReadingJournal& journal, QStringList& skipped)
{
    if (!options.enabled || jobs.isEmpty() || !thumbnailRendererAvailable()) {
        return 0; // without a painter nothing is marked as tried, so a later scan draws them
    }
    for (ThumbnailJob& job : jobs) {
        if (journal.isUnreadable(job.contentHash)) {
            job.skipped = true;
            skipped.append(job.relativePath);
            progress(QStringLiteral("scan: skipped reading %1: it stopped the Core helper before").arg(job.relativePath));
        }
    }

    // Drawn and not yet stored, by position in `jobs`. Drawing waits while
    // many pictures wait to be stored (the database may be busy), so a large
    // scan never holds many images in memory.
    struct Drawn {
        std::mutex mutex;
        std::condition_variable ready;    // a batch is drawn, or the last picture
        std::condition_variable hasRoom;  // pictures were stored
        QList<qsizetype> waiting;
        qsizetype unstored = 0;           // drawn or being drawn, not stored
        qsizetype finished = 0;
        bool stopping = false;            // storing failed: draw nothing more
    } drawn;
    QList<qsizetype> order(jobs.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    ThumbnailJob* const jobData = jobs.data(); // the list is not touched as a whole while threads draw
    QFuture<void> drawing = QtConcurrent::map(&detachedTaskPool(), order, [&, jobData](qsizetype index) {
        ThumbnailJob& job = jobData[index];
        bool stopping = false;
        {
            std::unique_lock lock(drawn.mutex);
            drawn.hasRoom.wait(lock, [&drawn] { return drawn.unstored < kMaxUnstoredThumbnails || drawn.stopping; });
            ++drawn.unstored;
            stopping = drawn.stopping;
        }
        if (!job.skipped && !stopping) {
            // A large mesh takes several times its file size in memory while it
            // is drawn; such files are drawn one at a time.
            static std::mutex largeFiles;
            const QString path = root + QLatin1Char('/') + job.relativePath;
            std::unique_lock<std::mutex> lock(largeFiles, std::defer_lock);
            // A 3MF is a zip: what counts is what it unpacks to.
            const qint64 weight = job.type.fileType == QLatin1String("3MF") ? std::max(QFileInfo(path).size(), declaredUnpackedSize(path))
                                                                            : QFileInfo(path).size();
            if (weight > kLargeModelBytes) {
                lock.lock();
            }
            const ReadingJournal::Read reading(journal, job.relativePath, job.contentHash);
            job.png = renderThumbnailPng(path, job.type, options.size, root);
        }
        {
            std::lock_guard lock(drawn.mutex);
            drawn.waiting.append(index);
            ++drawn.finished;
        }
        drawn.ready.notify_one();
    });

    qint64 written = 0;
    qsizetype stored = 0;
    qsizetype reported = 0;
    for (bool last = false; !last;) {
        // A file may keep its reader busy long after the program that asked
        // for the pictures is gone, and nothing is written meanwhile.
        stopIfProgramGone();
        QList<qsizetype> batch;
        {
            std::unique_lock lock(drawn.mutex);
            drawn.ready.wait_for(lock, kThumbnailStoreInterval, [&drawn, &jobs] {
                return drawn.waiting.size() >= kThumbnailBatch || drawn.finished == jobs.size();
            });
            batch.swap(drawn.waiting);
            last = drawn.finished == jobs.size();
        }
        if (batch.isEmpty()) {
            continue;
        }
        try {
            written += storeThumbnails(db, jobs, batch);
            journal.clearFinishedSuspects();
        } catch (...) {
            // The drawing threads use what lives here: they end first.
            {
                std::lock_guard lock(drawn.mutex);
                drawn.stopping = true;
            }
            drawn.hasRoom.notify_all();
            drawing.waitForFinished();
            throw;
        }
        stored += batch.size();
        {
            std::lock_guard lock(drawn.mutex);
            drawn.unstored -= batch.size();
        }
        drawn.hasRoom.notify_all();
        if (jobs.size() > kThumbnailBatch && (stored - reported >= kThumbnailBatch || last)) {
            reported = stored;
            progress(QStringLiteral("scan: thumbnails %1/%2").arg(stored).arg(jobs.size()));
        }
    }
    drawing.waitForFinished();
    return written;
}

// Takes the model of a file that is gone out of the library: kept aside as a
// vanished model when its content can be known again, else deleted with its
// images, preview settings and slicer results.
void deleteModel(SqliteDatabase& db, VanishedModels& vanished, ModelIdLookup& idForPath, const QString& relativePath,
                 qint64& deleted)
{
    const QString id = idForPath(relativePath);
    if (id.isEmpty()) {
        return; // moved or removed by another writer meanwhile
    }
    if (vanished.keep(id)) {
        ++deleted;
        return;
    }
    SqliteStatement remove = db.prepare("DELETE FROM Models WHERE Id = ?;");
    remove.bind(1, id).run();
    ++deleted;
    for (const char* sql : {"DELETE FROM ModelImages WHERE ModelId = ?;", "DELETE FROM ModelPreviewSettings WHERE ModelId = ?;",
                            "DELETE FROM SlicerResults WHERE ModelId = ?;"}) {
        SqliteStatement related = db.prepare(sql);
        related.bind(1, id).run();
    }
}

// A model row whose file a scan did not find.
struct GoneRow {
    QString relativePath;
    QString archivePath;   // the archive, for a row that stands for one of its entries
    bool excluded = false; // below an excluded folder: left out, not gone
};

// Rows whose file is gone are taken over by new files of the same content
// (hash, size and kind), by the rule a vanished model is taken back by
// (matchGoneModel): a file renamed or moved outside the program, or by a
// command stopped before it wrote its rows, keeps its row and id, and with the
// id its metadata, images, preview settings, slicer results, printed status
// and favourite. Each gone row goes to at most one new file and each new file
// takes at most one row, so two models never become one; files of a row's
// name go first, then path order decides. Must run inside a transaction,
// before the other jobs are written. Gives the new path of every row taken
// over, by its old path.
QHash<QString, QString> takeOverGoneRows(SqliteDatabase& db, QList<FileJob>& jobs, const QList<GoneRow>& gone)
{
    QHash<QString, QString> movedTo;
    const auto keyOf = [](const QString& hash, qint64 size, const QString& fileName) {
        const std::optional<ModelFileType> type = modelFileTypeForName(fileName);
        return hash + QLatin1Char(':') + QString::number(size) + (type && type->isArchive ? QStringLiteral(":a") : QString());
    };
    QHash<QString, QList<qsizetype>> newFiles; // key -> jobs, in path order
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        const FileJob& job = jobs[i];
        if (!job.known && job.hash.ok) {
            newFiles[keyOf(job.hash.sha256, job.hash.sizeBytes, fileNameOf(job.file.relativePath))].append(i);
        }
    }
    if (newFiles.isEmpty()) {
        return movedTo;
    }
    for (QList<qsizetype>& candidates : newFiles) {
        std::sort(candidates.begin(), candidates.end(),
                  [&](qsizetype a, qsizetype b) { return jobs[a].file.relativePath < jobs[b].file.relativePath; });
    }

    struct Candidate {
        QString id;
        QString relativePath;
        QString key;
        QString contentHash;
        qint64 sizeBytes = 0;
        qint64 modifiedNs = 0;
        qint64 thumbnailCheckedNs = 0;
    };
    QList<Candidate> rows;
    QSet<QString> gonePaths;
    SqliteStatement select = db.prepare(
        "SELECT Id, COALESCE(ContentHash, ''), FileSizeBytes, FileModifiedNs, ThumbnailCheckedNs FROM Models WHERE RelativePath = ?;");
    for (const GoneRow& row : gone) {
        gonePaths.insert(row.relativePath);
        if (row.excluded || !row.archivePath.isEmpty()) {
            continue;
        }
        select.reset();
        select.bind(1, row.relativePath);
        if (!select.step() || select.columnText(1).isEmpty()) {
            continue;
        }
        const QString key = keyOf(select.columnText(1), select.columnInt64(2), fileNameOf(row.relativePath));
        if (newFiles.contains(key)) {
            rows.append({select.columnText(0), row.relativePath, key, select.columnText(1), select.columnInt64(2), select.columnInt64(3),
                         select.columnInt64(4)});
        }
    }
    select.reset();
    if (rows.isEmpty()) {
        return movedTo;
    }
    std::sort(rows.begin(), rows.end(), [](const Candidate& a, const Candidate& b) { return a.relativePath < b.relativePath; });
    QHash<QString, QList<qsizetype>> rowsOfKey; // in path order
    for (qsizetype i = 0; i < rows.size(); ++i) {
        rowsOfKey[rows[i].key].append(i);
    }

    // Whether a model that stays in the library holds the content: a file
    // found unchanged, or one changed to it in this scan. Rows taken over
    // count from then on.
    QHash<QString, bool> inLibrary;
    SqliteStatement holders = db.prepare("SELECT RelativePath FROM Models WHERE ContentHash = ?1 AND FileSizeBytes = ?2;");
    const auto contentInLibrary = [&](const Candidate& row) {
        const auto known = inLibrary.constFind(row.key);
        if (known != inLibrary.constEnd()) {
            return *known;
        }
        bool held = std::any_of(jobs.cbegin(), jobs.cend(), [&](const FileJob& job) {
            return job.known && job.hash.ok && job.hash.sha256 == row.contentHash && job.hash.sizeBytes == row.sizeBytes;
        });
        holders.reset();
        holders.bind(1, row.contentHash).bind(2, row.sizeBytes);
        while (!held && holders.step()) {
            held = !gonePaths.contains(holders.columnText(0));
        }
        holders.reset();
        inLibrary.insert(row.key, held);
        return held;
    };

    SqliteStatement update = db.prepare(
        "UPDATE OR IGNORE Models SET Folder = ?1, FileName = ?2, RelativePath = ?3, FileType = ?4, "
        "Title = CASE WHEN Title = ?5 THEN ?6 ELSE Title END, FileSizeBytes = ?7, FileModifiedNs = ?8, "
        "ThumbnailCheckedNs = CASE WHEN ThumbnailCheckedNs = FileModifiedNs THEN ?8 ELSE ThumbnailCheckedNs END, "
        "IndexedUtc = ?9, ModifiedUtc = ?9 WHERE Id = ?10 AND RelativePath = ?11;");
    const QString now = utcTimestampNow();
    QList<bool> rowTaken(rows.size(), false);
    const auto takeOver = [&](qsizetype rowIndex, qsizetype jobIndex) {
        const Candidate& row = rows[rowIndex];
        FileJob& job = jobs[jobIndex];
        const QString oldName = fileNameOf(row.relativePath);
        const QString newName = fileNameOf(job.file.relativePath);
        const std::optional<ModelFileType> oldType = modelFileTypeForName(oldName);
        update.reset();
        update.bind(1, folderOf(job.file.relativePath))
            .bind(2, newName)
            .bind(3, job.file.relativePath)
            .bind(4, job.type.fileType)
            .bind(5, oldType ? titleForFileName(oldName, *oldType) : oldName)
            .bind(6, titleForFileName(newName, job.type))
            .bind(7, job.hash.sizeBytes)
            .bind(8, job.hash.modifiedNs)
            .bind(9, now)
            .bind(10, row.id)
            .bind(11, row.relativePath);
        update.run();
        rowTaken[rowIndex] = true; // taken or not, it is settled
        if (db.changes() == 0) {
            return;
        }
        inLibrary.insert(row.key, true);
        job.file.sizeBytes = job.hash.sizeBytes;
        job.file.modifiedNs = job.hash.modifiedNs;
        job.modelId = row.id;
        job.written = true;
        job.needsThumbnail = row.thumbnailCheckedNs != row.modifiedNs;
        movedTo.insert(row.relativePath, job.file.relativePath);
        progress(QStringLiteral("scan: %1 is now %2").arg(row.relativePath, job.file.relativePath));
    };
    // Files of a row's name first, so content alone never takes a row from
    // the file that bears its name.
    for (const bool namesOnly : {true, false}) {
        for (auto group = rowsOfKey.constBegin(); group != rowsOfKey.constEnd(); ++group) {
            for (const qsizetype jobIndex : newFiles.value(group.key())) {
                const FileJob& job = jobs[jobIndex];
                if (job.written) {
                    continue;
                }
                QList<qsizetype> free;
                QStringList paths;
                for (const qsizetype rowIndex : *group) {
                    if (!rowTaken[rowIndex]) {
                        free.append(rowIndex);
                        paths.append(rows[rowIndex].relativePath);
                    }
                }
                if (free.isEmpty()) {
                    break;
                }
                const GoneModelMatch match =
                    matchGoneModel(job.file.relativePath, job.hash.sizeBytes, paths, !namesOnly && contentInLibrary(rows[free.first()]));
                if (match.index >= 0 && !(namesOnly && match.tie == GoneModelMatch::Tie::contentAlone)) {
                    takeOver(free[match.index], jobIndex);
                }
            }
        }
    }
    return movedTo;
}

// Moves the row of an archive entry along with its archive; false when it
// could not follow (it is then removed with the gone rows).
bool followArchive(SqliteDatabase& db, const QString& entryRelativePath, const QString& newArchive)
{
    SqliteStatement select = db.prepare(
        "SELECT Id, COALESCE(ArchiveEntryPath, ''), COALESCE(ArchiveRelativePath, '') FROM Models WHERE RelativePath = ?;");
    select.bind(1, entryRelativePath);
    if (!select.step()) {
        return false;
    }
    const QString id = select.columnText(0);
    QString entry = select.columnText(1);
    const bool hasArchiveColumn = !select.columnText(2).isEmpty();
    select.reset();
    if (entry.isEmpty()) {
        const qsizetype separator = entryRelativePath.indexOf(QLatin1String("::"));
        if (separator < 0) {
            return false;
        }
        entry = entryRelativePath.mid(separator + 2);
    }
    SqliteStatement update = db.prepare(
        "UPDATE OR IGNORE Models SET RelativePath = ?1, Folder = ?2, ArchiveRelativePath = ?3, ModifiedUtc = ?4 WHERE Id = ?5;");
    update.bind(1, newArchive + QStringLiteral("::") + entry).bind(2, folderOf(newArchive));
    if (hasArchiveColumn) {
        update.bind(3, newArchive);
    } else {
        update.bindNull(3);
    }
    update.bind(4, utcTimestampNow()).bind(5, id);
    update.run();
    return db.changes() > 0;
}

// Whether the file system says there is nothing at the folder's path (not:
// its state could not be read).
bool folderIsAbsent(const QString& root, const QString& relativeFolder)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(root + QLatin1Char('/') + relativeFolder).constData(), &status) != 0 && errno == ENOENT;
}

bool isUnderExcludedFolder(const QString& relativePath, const QSet<QString>& excluded)
{
    if (excluded.isEmpty()) {
        return false;
    }
    const QString folded = relativePath.toCaseFolded();
    for (qsizetype slash = folded.indexOf(QLatin1Char('/')); slash >= 0; slash = folded.indexOf(QLatin1Char('/'), slash + 1)) {
        if (excluded.contains(folded.left(slash))) {
            return true;
        }
    }
    return false;
}

} // namespace

qint64 countDuplicateModels(SqliteDatabase& db)
{
    SqliteStatement statement = db.prepare(
        "SELECT COALESCE(SUM(copies - 1), 0) FROM ("
        "SELECT COUNT(*) AS copies FROM Models WHERE ContentHash IS NOT NULL AND ContentHash <> '' "
        "GROUP BY ContentHash HAVING COUNT(*) > 1);");
    return statement.step() ? statement.columnInt64(0) : 0;
}

ScanSummary scanLibrary(const QString& databasePath, const QString& root, const QStringList& excludedFolders,
                        const ThumbnailOptions& thumbnails, bool retrySetAside)
{
    ScanSummary summary;
    QElapsedTimer timer;
    timer.start();
    const bool timing = qEnvironmentVariableIsSet("BRIMWELL_HELPER_TIMING");
    const auto phase = [&](const char* name) {
        if (timing) {
            progress(QStringLiteral("timing %1 %2 ms").arg(QLatin1String(name)).arg(timer.nsecsElapsed() / 1e6));
        }
    };

    // The database is opened and read while the folders are walked: the walk
    // needs nothing from it. What is known is read before the walk ends, so a
    // model another writer adds meanwhile is simply not ours to judge; the
    // writes below re-check what they change.
    struct Opened {
        std::optional<SqliteDatabase> db;
        KnownRowTable rows;
        std::exception_ptr failure;
    };
    QFuture<Opened> opening = runDetached(TaskPriority::userInitiated, [databasePath] {
        Opened opened;
        try {
            opened.db.emplace(LibraryDatabase::open(databasePath));
            opened.rows.read(*opened.db);
        } catch (...) {
            opened.failure = std::current_exception();
        }
        return opened;
    });
    std::optional<LibraryWalk> walked;
    std::exception_ptr walkFailure;
    try {
        walked.emplace(findModelFiles(root, excludedFolders));
    } catch (...) {
        walkFailure = std::current_exception();
    }
    Opened opened = opening.takeResult();
    // A database that cannot be opened is the first failure, as it always was.
    if (opened.failure) {
        std::rethrow_exception(opened.failure);
    }
    if (walkFailure) {
        std::rethrow_exception(walkFailure);
    }
    SqliteDatabase& db = *opened.db;
    ReadingJournal journal(db);
    for (const InterruptedRead& read : journal.settleInterruptedReads()) {
        summary.interruptedReads.append(read.relativePath);
        progress(QStringLiteral("scan: the Core helper stopped while reading %1 last time; it is not read again").arg(read.relativePath));
    }
    const LibraryWalk& walk = *walked;
    const QList<FoundFile>& found = walk.files;
    for (qsizetype i = 0; i < walk.unreadable.size(); ++i) {
        const QString path = walk.unreadable[i].isEmpty() ? QStringLiteral(".") : walk.unreadable[i];
        summary.unreadableFiles.append(QStringLiteral("%1 (%2)").arg(path, walk.unreadableReasons[i]));
        progress(QStringLiteral("scan: could not read %1: %2").arg(path, walk.unreadableReasons[i]));
    }
    summary.undecodableNames = walk.undecodableNames;
    for (const QString& name : walk.undecodableNames) {
        progress(QStringLiteral("scan: skipped %1: the name is not valid UTF-8").arg(name));
    }
    phase("walk");
    const KnownRowTable& knownRows = opened.rows;

    std::vector<bool> knownRowFound(static_cast<std::size_t>(knownRows.size()), false);
    QList<FileJob> fileJobs;
    // At least this many files are new (all of them on a first scan).
    fileJobs.reserve(std::max<qsizetype>(0, found.size() - knownRows.size()));
    QList<FoundFile> unchangedNeedingThumbnails;
    for (const FoundFile& file : found) {
        const QByteArray path = file.relativePath.toUtf8();
        const qsizetype index = knownRows.indexOf(std::string_view(path.constData(), static_cast<std::size_t>(path.size())));
        const KnownRowTable::Row* known = nullptr;
        if (index >= 0) {
            known = &knownRows.row(index);
            knownRowFound[static_cast<std::size_t>(index)] = true;
        }
        if (known && known->sizeBytes == file.sizeBytes && known->modifiedNs == file.modifiedNs && known->hasContentHash) {
            if (thumbnails.enabled && known->thumbnailCheckedNs != file.modifiedNs) {
                unchangedNeedingThumbnails.append(file);
            }
            continue;
        }
        const std::optional<ModelFileType> type = modelFileTypeForName(fileNameOf(file.relativePath));
        fileJobs.append({file, *type, known != nullptr, {}, {}});
    }
    phase("compare");
    if (!fileJobs.isEmpty()) {
        progress(QStringLiteral("scan: %1 files found, %2 to read").arg(found.size()).arg(fileJobs.size()));
    }
    hashAll(root, fileJobs);
    phase("hash");

    QSet<QString> excluded;
    for (const QString& folder : excludedFolders) {
        const QString normalized = normalizedFolderPath(folder);
        if (!normalized.isEmpty()) {
            excluded.insert(normalized.toCaseFolded());
        }
    }
    // Gone only when the file system says so: a path whose state cannot be
    // read (below a folder the walk could not open, or a failing stat) stays.
    const auto isGone = [&](const QString& relativePath) {
        if (isUnderExcludedFolder(relativePath, excluded)) {
            return true;
        }
        if (walk.isUnderUnreadable(relativePath)) {
            return false;
        }
        FoundFile ignored;
        return statModelFile(root, relativePath, ignored) == FileState::absent;
    };

    // Models whose file is gone. A file the walk did not list but that is there
    // after all (hidden, not a model type, or added during the walk) keeps its
    // model; an archive entry stays while its archive is in the library.
    // Only rows that were not found need the found paths as a set (to look up
    // their archive), and an unchanged library has none.
    std::optional<QSet<QString>> foundPaths;
    const auto wasFound = [&](const QString& relativePath) {
        if (!foundPaths) {
            foundPaths.emplace();
            foundPaths->reserve(found.size());
            for (const FoundFile& file : found) {
                foundPaths->insert(file.relativePath);
            }
        }
        return foundPaths->contains(relativePath);
    };
    QList<GoneRow> vanished;
    for (qsizetype i = 0; i < knownRows.size(); ++i) {
        if (knownRowFound[static_cast<std::size_t>(i)]) {
            continue;
        }
        const std::string_view path = knownRows.path(i);
        const QString relativePath = textOf(path);
        QString archivePath = archivePathOf(path, {}, {});
        if (archivePath.isEmpty()) {
            archivePath = archivePathFromColumns(db, relativePath);
        }
        const bool gone = archivePath.isEmpty()
            ? isGone(relativePath)
            : !wasFound(archivePath) && isGone(archivePath);
        if (gone) {
            vanished.append({relativePath, archivePath, isUnderExcludedFolder(relativePath, excluded)});
        }
    }

    QList<ThumbnailJob> thumbnailJobs;
    ModelIdLookup idForPath(db);
    for (const FoundFile& file : unchangedNeedingThumbnails) {
        const QString id = idForPath(file.relativePath);
        if (!id.isEmpty()) {
            thumbnailJobs.append({id, file.relativePath, *modelFileTypeForName(fileNameOf(file.relativePath)), file.modifiedNs,
                                  idForPath.lastHash(), {}});
        }
    }
    // An unchanged library takes no write lock at all.
    VanishedModels vanishedModels(db);
    const bool trimming = vanishedModels.needsTrimming();
    if (!fileJobs.isEmpty() || !vanished.isEmpty() || trimming) {
        SqliteTransaction transaction(db);
        const QHash<QString, QString> movedTo = vanished.isEmpty() ? QHash<QString, QString>() : takeOverGoneRows(db, fileJobs, vanished);
        // A folder renamed outside the program (or by a command killed before
        // it wrote its rows) takes its defaults along with its models.
        const QHash<QString, QString> renamedFolders = folderRenamesOf(movedTo);
        for (auto rename = renamedFolders.constBegin(); rename != renamedFolders.constEnd(); ++rename) {
            if (folderIsAbsent(root, rename.key()) && QFileInfo(root + QLatin1Char('/') + rename.value()).isDir()) {
                renameFolderDefaults(db, rename.key(), rename.value(), false);
            }
        }
        writeFileJobs(db, fileJobs, summary.unreadableFiles);
        recordNamedFilesOfJobs(db, fileJobs);
        for (const FileJob& job : fileJobs) {
            if (job.inserted) {
                ++summary.addedCount;
            }
            if (job.written && job.needsThumbnail && thumbnails.enabled) {
                thumbnailJobs.append({job.modelId, job.file.relativePath, job.type, job.file.modifiedNs, job.hash.sha256, {}});
            }
        }
        for (const GoneRow& row : vanished) {
            if (movedTo.contains(row.relativePath)) {
                continue;
            }
            const auto archive = movedTo.constFind(row.archivePath);
            if (!row.archivePath.isEmpty() && archive != movedTo.constEnd() && followArchive(db, row.relativePath, *archive)) {
                continue;
            }
            deleteModel(db, vanishedModels, idForPath, row.relativePath, summary.deletedCount);
        }
        vanishedModels.trim();
        transaction.commit();
    }
    phase("write");

    // Entries of kept archives listed by an earlier rule of reading entry
    // names take the names the archive gives them today, so they open.
    // Model entries that an earlier rule could not list at all are listed
    // now, as their import would have.
    const RelistedArchives relisted = relistArchiveEntries(root, db, journal, thumbnails);
    summary.addedCount += relisted.listedCount;
    for (const QString& failure : relisted.failures) {
        std::fprintf(stderr, "scan: %s\n", failure.toLocal8Bit().constData());
    }
    phase("archive listings");

    // Models indexed before the record of named files was kept are read for
    // it here, once, in the scan a session starts with, rather than by the
    // first move that asks the record; so are those whose record was read
    // from a file that changed since (a material library edited, a named file
    // that came), or by an earlier naming rule. Takes no lock when none is
    // unread. A model whose record was read from a file that changed (so it
    // was drawn from what that file held then), or that names other files
    // now, is drawn again: its picture shows what its preview reads.
    const QStringList namingOtherFiles = completeNamedFilesRecord(root, db);
    if (thumbnails.enabled && !namingOtherFiles.isEmpty()) {
        QSet<QString> queued;
        for (const ThumbnailJob& job : std::as_const(thumbnailJobs)) {
            queued.insert(job.modelId);
        }
        SqliteStatement model = db.prepare("SELECT RelativePath, FileModifiedNs, COALESCE(ContentHash, '') FROM Models WHERE Id = ?1;");
        for (const QString& id : namingOtherFiles) {
            model.reset();
            model.bind(1, id);
            if (queued.contains(id) || !model.step()) {
                continue;
            }
            const QString relativePath = model.columnText(0);
            if (const std::optional<ModelFileType> type = modelFileTypeForName(fileNameOf(relativePath))) {
                thumbnailJobs.append({id, relativePath, *type, model.columnInt64(1), model.columnText(2), {}});
            }
        }
        model.reset();
    }
    phase("named files");

    // Content read once more after it was set aside is read last, once all
    // else is stored: should it end this run again, nothing else is lost.
    thumbnailJobs.removeIf([&journal](const ThumbnailJob& job) { return journal.awaitsRetry(job.contentHash); });
    summary.generatedThumbnailCount = renderThumbnails(db, root, thumbnailJobs, thumbnails, journal, summary.skippedUnreadable);
    phase("thumbnails");

    const QStringList retrying = journal.retrySetAside(retrySetAside);
    if (thumbnails.enabled && !retrying.isEmpty()) {
        QList<ThumbnailJob> retryJobs;
        SqliteStatement models = db.prepare("SELECT Id, RelativePath, FileModifiedNs FROM Models WHERE ContentHash = ?;");
        for (const QString& hash : retrying) {
            models.reset();
            models.bind(1, hash);
            while (models.step()) {
                const QString relativePath = models.columnText(1);
                const std::optional<ModelFileType> type = modelFileTypeForName(fileNameOf(relativePath));
                if (type && wasFound(relativePath)) {
                    retryJobs.append({models.columnText(0), relativePath, *type, models.columnInt64(2), hash, {}});
                }
            }
        }
        models.reset();
        summary.generatedThumbnailCount += renderThumbnails(db, root, retryJobs, thumbnails, journal, summary.skippedUnreadable);
        phase("read once more");
    }

    SqliteStatement count = db.prepare("SELECT COUNT(*) FROM Models;");
    summary.indexedCount = count.step() ? count.columnInt64(0) : 0;
    summary.duplicateCount = countDuplicateModels(db);
    phase("counts");
    return summary;
}

IndexSummary indexFiles(SqliteDatabase& db, ReadingJournal& journal, const QString& root, const QStringList& relativePaths,
                        const ThumbnailOptions& thumbnails, const IndexedRowStep& withRow)
{
    IndexSummary summary;
    QList<FileJob> fileJobs;
    QList<ThumbnailJob> thumbnailJobs;
    QStringList order;
    QHash<QString, IndexedFile> results;
    ModelIdLookup idForPath(db);
    for (const QString& path : relativePaths) {
        const QString relativePath = normalizedFolderPath(path);
        FoundFile file;
        if (relativePath.isEmpty() || statModelFile(root, relativePath, file) != FileState::present) {
            summary.failures.append(QStringLiteral("%1: not a file in the library").arg(path));
            continue;
        }
        const std::optional<ModelFileType> type = modelFileTypeForName(fileNameOf(relativePath));
        if (!type) {
            summary.failures.append(QStringLiteral("%1: not a model file").arg(path));
            continue;
        }
        if (results.contains(relativePath)) {
            continue;
        }
        order.append(relativePath);
        const std::optional<KnownRow> known = loadKnownRow(db, relativePath);
        if (known && known->sizeBytes == file.sizeBytes && known->modifiedNs == file.modifiedNs && known->hasContentHash) {
            const QString id = idForPath(relativePath);
            results.insert(relativePath, {relativePath, id, false});
            if (thumbnails.enabled && known->thumbnailCheckedNs != file.modifiedNs) {
                thumbnailJobs.append({id, relativePath, *type, file.modifiedNs, idForPath.lastHash(), {}});
            }
            continue;
        }
        results.insert(relativePath, {relativePath, QString(), false});
        fileJobs.append({file, *type, known.has_value(), {}, {}});
    }
    hashAll(root, fileJobs);
    {
        SqliteTransaction transaction(db);
        QStringList unreadable;
        writeFileJobs(db, fileJobs, unreadable);
        recordNamedFilesOfJobs(db, fileJobs);
        for (const FileJob& job : fileJobs) {
            if (!job.modelId.isEmpty()) {
                results[job.file.relativePath] = {job.file.relativePath, job.modelId, job.inserted};
            }
        }
        if (withRow) {
            for (const QString& relativePath : std::as_const(order)) {
                if (const IndexedFile& file = results[relativePath]; !file.modelId.isEmpty()) {
                    withRow(file);
                }
            }
        }
        transaction.commit();
    }
    for (const FileJob& job : fileJobs) {
        if (job.modelId.isEmpty()) {
            results.remove(job.file.relativePath);
            order.removeOne(job.file.relativePath);
            summary.failures.append(QStringLiteral("%1: %2").arg(
                job.file.relativePath, job.hash.error.isEmpty() ? QStringLiteral("could not be indexed") : job.hash.error));
            continue;
        }
        if (job.written && thumbnails.enabled) {
            thumbnailJobs.append({job.modelId, job.file.relativePath, job.type, job.file.modifiedNs, job.hash.sha256, {}});
        }
    }
    for (const QString& relativePath : order) {
        summary.files.append(results.value(relativePath));
    }
    summary.generatedThumbnailCount = renderThumbnails(db, root, thumbnailJobs, thumbnails, journal, summary.skippedUnreadable);
    return summary;
}

} // namespace brimwell::helper
