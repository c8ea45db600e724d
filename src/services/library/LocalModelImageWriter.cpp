/*
 * Replaces a model's stored thumbnail and gallery images in the library's SQLite database. The
 * synchronous writeImages does the work in one transaction, so the old set is never left half
 * replaced; replaceImages runs it on a detached task and awaits it.
 */
#include "LocalModelImageWriter.h"

#include "platform/DetachedTask.h"
#include "platform/InternetDateTime.h"
#include "platform/Sqlite.h"

#include <QDateTime>
#include <QFileInfo>


namespace brimwell {

QString LocalModelImageWriter::databaseFilePath() const
{
    QString root = libraryRootURL.toLocalFile();
    // Roots "/lib" and "/lib/" both give "/lib/.brimwell/brimwell.db".
    if (!root.endsWith(QLatin1Char('/'))) {
        root += QLatin1Char('/');
    }
    return root + QStringLiteral(".brimwell/brimwell.db");
}

void LocalModelImageWriter::writeImages(const QString& modelId, const std::optional<QString>& thumbnail,
                                        const QStringList& images) const
{
    const QString path = databaseFilePath();
    // Checked before opening so that a missing file gets its own error instead of a general open
    // failure.
    if (!QFileInfo::exists(path)) {
        throw LocalModelImageWriterError::databaseNotFound(path);
    }

    SqliteDatabase db;
    try {
        db = SqliteDatabase::openReadWrite(path, false);
    } catch (const SqliteError& error) {
        throw LocalModelImageWriterError::openFailed(error.message());
    }
    // The Core helper may be writing; wait for it rather than failing at once.
    db.setBusyTimeout(static_cast<int>(busyTimeout.count()));

    try {
        // Rolls back (discarding the rollback's own error) unless committed.
        SqliteTransaction transaction(db, "BEGIN IMMEDIATE;");

        // Absent and blank thumbnails both stay nullopt, and the UPDATE still runs, so the
        // previous thumbnail is not kept.
        std::optional<QString> storedThumbnail;
        if (thumbnail) {
            QString trimmed = thumbnail->trimmed();
            if (!trimmed.isEmpty()) {
                storedThumbnail = std::move(trimmed);
            }
        }
        const QString now = internetDateTimeText(QDateTime::currentDateTimeUtc());
        db.prepare("UPDATE Models\n"
                   "SET\n"
                   "    ThumbnailImageBase64 = ?,\n"
                   "    ModifiedUtc = ?,\n"
                   "    IndexedUtc = ?\n"
                   "WHERE Id = ?;")
            .bind(1, storedThumbnail)
            .bind(2, now)
            .bind(3, now)
            .bind(4, modelId)
            .run();

        // Must come before the inserts: new ids count from 0 again and would repeat those of the
        // old rows. With an empty list, this leaves the model without gallery rows.
        db.prepare("DELETE FROM ModelImages WHERE ModelId = ?;").bind(1, modelId).run();

        SqliteStatement insert = db.prepare("INSERT INTO ModelImages (Id, ModelId, ImageBase64, SortOrder, Caption)\n"
                                            "VALUES (?, ?, ?, ?, NULL);");
        // Counts stored images, not list positions: for model "m", the list "a", " ", "b" gives
        // "m:extra:0" and "m:extra:1", with no gap in SortOrder.
        int index = 0;
        for (const QString& image : images) {
            // Trimming only tests for blankness; the image itself is stored as given, unlike the
            // thumbnail.
            if (image.trimmed().isEmpty()) {
                continue;
            }
            // The statement is reused, and SQLite refuses new bindings on one that has run until
            // it is reset.
            insert.reset();
            insert.bind(1, modelId + QStringLiteral(":extra:") + QString::number(index))
                .bind(2, modelId)
                .bind(3, image)
                .bind(4, index)
                .run();
            ++index;
        }
        transaction.commit();
    } catch (const SqliteError& error) {
        throw LocalModelImageWriterError::queryFailed(error.message());
    }
}

// The task captures copies of the writer and arguments, so it doesn't rely on the caller's
// references while the coroutine is suspended.
QCoro::Task<void> LocalModelImageWriter::replaceImages(const QString& modelId, const std::optional<QString>& thumbnail,
                                                       const QStringList& images) const
{
    // The future is made in its own statement: building the lambda inside the
    // co_await expression miscompiles with GCC 12 (captured copies are destroyed early).
    QFuture<void> write = runDetached(TaskPriority::utility, [writer = *this, modelId = QString(modelId), thumbnail = thumbnail,
                                                              images = images] { writer.writeImages(modelId, thumbnail, images); });
    auto writing = awaitDetached(std::move(write));
    co_await std::move(writing);
}

} // namespace brimwell
