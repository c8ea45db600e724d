// Loads a generated library of N models (default 100,000) with LocalLibraryReader
// and, in the same run, reads the same rows with a bare sqlite3 loop that only
// touches the columns. Prints the times, the peak memory of a load against the
// text it loaded, and last "ratio=<reader time / bare time>".
//
//   bench_library_reader [models] [--library <folder>]   (made once, then reused)

#include "LibraryDatabaseGenerator.h"
#include "ProgramArguments.h"

#include "platform/Sqlite.h"
#include "services/library/LocalLibraryReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <stdexcept>

using namespace brimwell;

namespace {

quint64 procStatusKilobytes(const char* key)
{
    QFile file("/proc/self/status");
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

// Lets the peak resident size start again from the current one.
bool resetPeakResidentSize()
{
    QFile file("/proc/self/clear_refs");
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

// The four statements of a snapshot load, stepping every row and touching
// every column, and nothing else.
quint64 bareRead(const QString& databasePath)
{
    sqlite3* db = nullptr;
    const QByteArray uri = SqliteDatabase::fileUri(databasePath, "mode=ro").toUtf8();
    if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        throw std::runtime_error("open failed");
    }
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
        "SELECT Id, Title, Author, AuthorUrl, Folder, FileName, RelativePath, SourceUrl, ThumbnailImageBase64, Summary,"
        " Description, Tags, COALESCE(ProjectType, ''), PrintSettingsJson, PackageInfo, FileType, FileSizeBytes, PrintedStatus,"
        " IndexedUtc, ContentHash, IsPackage, COALESCE(ArchiveReviewStatus, 'None'), COALESCE(StorageKind, 'File'),"
        " COALESCE(ArchiveRelativePath, ''), COALESCE(ArchiveEntryPath, '')\nFROM Models\nORDER BY Title COLLATE NOCASE;",
    };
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

struct TextSize {
    quint64 utf16Bytes = 0;
    quint64 utf8Bytes = 0;
    void add(const QString& text)
    {
        utf16Bytes += static_cast<quint64>(text.size()) * sizeof(QChar);
        utf8Bytes += static_cast<quint64>(QStringView(text).toUtf8().size());
    }
};

// The text the snapshot holds; a thumbnail shared between two fields counts once.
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

double milliseconds(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ProgramArguments arguments(QStringLiteral("Loads a library of generated models with the reader and with a bare sqlite3 loop."));
    arguments.addPositional(QStringLiteral("models"), QStringLiteral("How many models to generate (default 100000)."), QStringLiteral("[models]"));
    arguments.addValueOption(QStringLiteral("library"), QStringLiteral("Read this library instead of a generated one."), QStringLiteral("folder"));
    arguments.process(app);
    QString libraryRoot = arguments.value(QStringLiteral("library"));
    const int modelCount = arguments.count(0, 100000);

    QTemporaryDir scratch;
    if (libraryRoot.isEmpty()) {
        libraryRoot = scratch.path() + "/Library";
    }
    const LocalLibraryReader reader{QUrl::fromLocalFile(libraryRoot), std::nullopt, QString(), std::nullopt};
    const QString databasePath = reader.databaseFilePath();
    if (!QFileInfo::exists(databasePath)) {
        QElapsedTimer generation;
        generation.start();
        bench::generateLibraryDatabase(databasePath, modelCount);
        std::printf("generated %d models in %.0f ms (%.1f MB database)\n", modelCount, milliseconds(generation),
                    static_cast<double>(QFileInfo(databasePath).size()) / 1e6);
    }

    // Warm the file cache so both readers start from the same place.
    const quint64 checksum = bareRead(databasePath);

    const quint64 residentBefore = procStatusKilobytes("VmRSS:") * 1024;
    const bool peakReset = resetPeakResidentSize();
    TextSize text;
    qsizetype models = 0;
    quint64 peak = 0;
    double firstLoad = 0;
    {
        QElapsedTimer timer;
        timer.start();
        const LibrarySnapshot snapshot = reader.readSnapshot();
        firstLoad = milliseconds(timer);
        peak = procStatusKilobytes("VmHWM:") * 1024;
        models = snapshot.models.size();
        text = loadedText(snapshot);
    }

    double bestBare = 1e300;
    double bestReader = 1e300;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        if (bareRead(databasePath) != checksum) {
            std::fprintf(stderr, "bare read changed\n");
            return 1;
        }
        bestBare = std::min(bestBare, milliseconds(timer));
        timer.restart();
        const LibrarySnapshot snapshot = reader.readSnapshot();
        bestReader = std::min(bestReader, milliseconds(timer));
        if (snapshot.models.size() != models) {
            std::fprintf(stderr, "reader changed\n");
            return 1;
        }
    }

    const double peakGrowth = peak > residentBefore ? static_cast<double>(peak - residentBefore) : 0.0;
    std::printf("models=%lld\n", static_cast<long long>(models));
    std::printf("bare_sqlite_ms=%.1f (best of 5)\n", bestBare);
    std::printf("reader_ms=%.1f (first load, into fresh memory: %.1f)\n", bestReader, firstLoad);
    std::printf("loaded_text_utf16_mb=%.1f loaded_text_utf8_mb=%.1f\n", static_cast<double>(text.utf16Bytes) / 1e6,
                static_cast<double>(text.utf8Bytes) / 1e6);
    if (peakReset) {
        std::printf("peak_memory_growth_mb=%.1f\n", peakGrowth / 1e6);
        std::printf("memory_ratio=%.2f (peak growth / loaded text as held, UTF-16)\n", peakGrowth / static_cast<double>(text.utf16Bytes));
    } else {
        std::printf("memory_ratio=unavailable (cannot reset the peak resident size)\n");
    }
    std::printf("ratio=%.2f\n", bestReader / bestBare);
    return 0;
}
