/*
 * Gives the library benchmarks a lower limit for the time of a load and the figures for its memory
 * use. bareRead runs the queries straight through sqlite3 and folds the values into one sum, which
 * callers compare between reads. loadedText walks a finished snapshot and feeds its strings one by
 * one to a TextSize, which keeps the UTF-16 and UTF-8 totals side by side. The two process
 * functions work on counters under /proc: the peak has to be reset before a load and read after
 * it, or it still shows earlier use.
 */
#include "LibraryLoadMeasures.h"

#include "platform/Sqlite.h"

#include <QFile>

#include <sqlite3.h>

#include <stdexcept>

namespace brimwell::bench {

void TextSize::add(const QString& text)
{
    // Text is held as two bytes per QChar, while the UTF-8 size is known only by encoding it:
    // "abc" adds 6 and 3, "é" adds 2 and 2.
    utf16Bytes += static_cast<quint64>(text.size()) * sizeof(QChar);
    utf8Bytes += static_cast<quint64>(QStringView(text).toUtf8().size());
}

quint64 procStatusKilobytes(const char* key, const QString& statusFile)
{
    QFile file(statusFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(qstrlen(key)).simplified().split(' ').value(0).toULongLong();
        }
    }
    return 0;
}

bool resetPeakResidentSize()
{
    // Writing 5 here makes the kernel set VmHWM back to the present VmRSS. Callers need the false
    // result, since without the reset a peak may date from before the load.
    QFile file("/proc/self/clear_refs");
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

quint64 bareRead(const QString& databasePath)
{
    sqlite3* db = nullptr;
    // The mode is part of the URI, so the open below needs SQLITE_OPEN_URI; by default sqlite3
    // would otherwise take the whole string as a file name.
    const QByteArray uri = SqliteDatabase::fileUri(databasePath, "mode=ro").toUtf8();
    if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        throw std::runtime_error("open failed");
    }
    // The first query keeps one image per model, the lowest SortOrder and then the lowest Id. The
    // second can give a model two rows when two results share the latest CapturedUtc. The NULL in
    // the last one stands where a thumbnail would be, as the fourth query reads those.
    const char* statements[] = {
        "SELECT mi.Id, mi.ModelId, mi.ImageBase64, mi.Caption\nFROM ModelImages mi\nWHERE mi.Id = (\n"
        "    SELECT firstImage.Id\n    FROM ModelImages firstImage\n    WHERE firstImage.ModelId = mi.ModelId\n"
        "    ORDER BY firstImage.SortOrder, firstImage.Id COLLATE NOCASE\n    LIMIT 1\n)\n"
        "ORDER BY mi.ModelId COLLATE NOCASE, mi.Id COLLATE NOCASE;",
        "SELECT s.ModelId, s.SlicerName, s.EstimatedPrintTimeSeconds, s.FilamentUsedMm, s.FilamentUsedGrams, s.FilamentVolumeCm3,"
        " s.FilamentCost, s.FilamentChangeCount, s.FilamentCount, s.LayerCount, s.MaxZHeightMm, s.CapturedUtc\n"
        "FROM SlicerResults s\nINNER JOIN (\n    SELECT ModelId, MAX(CapturedUtc) AS LatestCapturedUtc\n    FROM SlicerResults\n"
        "    GROUP BY ModelId\n) latest ON latest.ModelId = s.ModelId AND latest.LatestCapturedUtc = s.CapturedUtc;",
        "SELECT ModelId, UpAxis FROM ModelPreviewSettings;",
        "SELECT Id, ThumbnailImageBase64 FROM Models WHERE ThumbnailImageBase64 IS NOT NULL;",
        "SELECT Id, Title, Author, AuthorUrl, Folder, FileName, RelativePath, SourceUrl, NULL, Summary,"
        " Description, Tags, COALESCE(ProjectType, ''), PrintSettingsJson, PackageInfo, FileType, FileSizeBytes, PrintedStatus,"
        " IndexedUtc, ContentHash, IsPackage, COALESCE(ArchiveReviewStatus, 'None'), COALESCE(StorageKind, 'File'),"
        " COALESCE(ArchiveRelativePath, ''), COALESCE(ArchiveEntryPath, '')\nFROM Models\nORDER BY Title COLLATE NOCASE;",
    };
    // Unsigned, so a large sum wraps around instead of overflowing, and the order of the rows does
    // not change it.
    quint64 touched = 0;
    for (const char* sql : statements) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db));
        }
        const int columns = sqlite3_column_count(statement);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(statement, c)) {
                case SQLITE_INTEGER:
                    touched += static_cast<quint64>(sqlite3_column_int64(statement, c));
                    break;
                case SQLITE_FLOAT:
                    touched += static_cast<quint64>(sqlite3_column_double(statement, c));
                    break;
                case SQLITE_NULL:
                    break;
                default:
                    if (const unsigned char* text = sqlite3_column_text(statement, c)) {
                        // Reading the first byte touches the text itself, not just its length:
                        // "abc" adds 97 + 3 = 100, and empty text adds 0. The length is asked for
                        // after the text, so it counts the UTF-8 form.
                        touched += text[0] + static_cast<quint64>(sqlite3_column_bytes(statement, c));
                    }
                }
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db);
    return touched;
}

TextSize loadedText(const LibrarySnapshot& snapshot)
{
    TextSize size;
    for (const ModelItem& m : snapshot.models) {
        for (const QString* text : {&m.id, &m.title, &m.author, &m.authorUrl, &m.folder, &m.fileName, &m.relativePath, &m.source,
                                    &m.sourceUrl, &m.fileType, &m.fileSize, &m.summary, &m.description, &m.richDescription,
                                    &m.projectType, &m.printSettings, &m.packageInfo, &m.archiveReviewStatus, &m.storageKind,
                                    &m.archiveRelativePath, &m.archiveEntryPath, &m.previewUpAxis}) {
            size.add(*text);
        }
        for (const QString& tag : m.tags) {
            size.add(tag);
        }
        if (m.thumbnailImageBase64) {
            size.add(*m.thumbnailImageBase64);
        }
        // Copies of a QString share one buffer until one is changed, so equal pointers mean the
        // text is in memory once. Equal text in two buffers is counted twice, because it takes the
        // room twice.
        if (m.storedThumbnailImageBase64 && (!m.thumbnailImageBase64 || m.storedThumbnailImageBase64->constData() != m.thumbnailImageBase64->constData())) {
            size.add(*m.storedThumbnailImageBase64);
        }
        if (m.contentHash) {
            size.add(*m.contentHash);
        }
        if (m.slicerResult) {
            size.add(m.slicerResult->slicerName);
        }
    }
    return size;
}

} // namespace brimwell::bench
