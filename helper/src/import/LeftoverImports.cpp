#include "import/LeftoverImports.h"

#include "LibraryDatabase.h"
#include "edit/FolderDefaults.h"
#include "import/ImportFiles.h"
#include "import/ImportJournal.h"
#include "import/LibraryImporter.h"
#include "import/ModelRows.h"
#include "platform/FolderLock.h"
#include "safety/LibraryPaths.h"
#include "scan/ContentHasher.h"
#include "scan/LibraryIndexer.h"
#include "scan/ReadingJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cstdio>
#include <optional>

#include <unistd.h>

namespace brimwell::helper {

namespace {

// Whether `candidate` is a name a free-name search may have made from
// `name`: the name itself, or "<stem> (<n>)<suffix>".
bool isFreeNameOf(const QString& candidate, const QString& name)
{
    if (candidate == name) {
        return true;
    }
    const qsizetype open = candidate.lastIndexOf(QLatin1String(" ("));
    const qsizetype close = open < 0 ? -1 : candidate.indexOf(QLatin1Char(')'), open);
    if (close <= open + 2) {
        return false;
    }
    for (qsizetype i = open + 2; i < close; ++i) {
        if (!candidate.at(i).isDigit()) {
            return false;
        }
    }
    return candidate.left(open) + candidate.mid(close + 1) == name;
}

// The file a stopped import put in the library without noting where: one
// under a free name made from the name it was to take, with its content and
// without a row of its own.
std::optional<QString> placedWithoutNote(const LibraryRoot& root, SqliteDatabase& db, const ImportJournalRecord::Placing& placing,
                                         const QSet<QString>& known)
{
    QString folder;
    QString absoluteFolder;
    try {
        folder = normalizedLibraryFolder(placing.folder);
        absoluteFolder = folder.isEmpty() ? root.path() : root.absolutePath(folder);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const QStringList names = QDir(absoluteFolder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QString relative = joinedLibraryPath(folder, name);
        if (!isFreeNameOf(name, placing.name) || known.contains(relative) || findModelByRelativePath(db, relative)) {
            continue;
        }
        const FileHash hash = hashFile(absoluteFolder + QLatin1Char('/') + name);
        if (hash.ok && hash.sha256 == placing.contentHash) {
            return relative;
        }
    }
    return std::nullopt;
}

// Why an item of a stopped import is not in the library whole, or nothing:
// a model file that was placed is in; files the import would not have
// taken are no loss.
std::optional<QString> notBroughtInText(const QString& source, bool anyPlaced)
{
    const QFileInfo info(source);
    const QString name = info.fileName().isEmpty() ? source : info.fileName();
    const bool folder = info.isDir();
    const bool archive = !folder && hasArchiveSuffix(name);
    if (!folder && !archive && !isModelFileName(name)) {
        return std::nullopt;
    }
    if (anyPlaced) {
        if (!folder && !archive) {
            return std::nullopt;
        }
        return name + QStringLiteral(": the import was stopped before all of it was brought in");
    }
    return name + (folder ? QStringLiteral(": the import was stopped before this folder was brought in")
                          : QStringLiteral(": the import was stopped before this file was brought in"));
}

void finishImport(const LibraryRoot& root, SqliteDatabase& db, ReadingJournal& journal, const ImportJournalRecord& record,
                  LeftoverImportsSummary& summary)
{
    QStringList paths;
    QSet<QString> known;
    QHash<QString, std::optional<QString>> reviewStatuses;
    QSet<int> placedSources;
    const auto take = [&](int source, const QString& path, const std::optional<QString>& reviewStatus) {
        QString relative;
        try {
            relative = normalizedLibraryFile(path);
        } catch (const std::exception&) {
            return;
        }
        placedSources.insert(source);
        if (!known.contains(relative)) {
            known.insert(relative);
            paths.append(relative);
            reviewStatuses.insert(relative, reviewStatus);
        }
    };
    for (const ImportJournalRecord::Placed& placed : record.placed) {
        take(placed.source, placed.relativePath, placed.reviewStatus);
    }
    for (const ImportJournalRecord::Placing& placing : record.unconfirmed) {
        if (const std::optional<QString> found = placedWithoutNote(root, db, placing, known)) {
            take(placing.source, *found, placing.reviewStatus);
        }
    }

    // As the import writes them: the row, its review mark and its folder's
    // defaults in one transaction, then the picture. A row the import wrote
    // already has them.
    const IndexSummary index = indexFiles(db, journal, root.path(), paths, record.thumbnails, [&](const IndexedFile& file) {
        if (!file.added) {
            return;
        }
        if (const std::optional<QString> reviewStatus = reviewStatuses.value(file.relativePath)) {
            SqliteStatement statement = db.prepare("UPDATE Models SET ArchiveReviewStatus = ?1 WHERE Id = ?2;");
            statement.bind(1, *reviewStatus).bind(2, file.modelId);
            statement.run();
        }
        applyFolderDefaults(db, file.modelId, parentOfLibraryPath(file.relativePath));
    });
    for (const IndexedFile& file : index.files) {
        summary.placedPaths.append(file.relativePath);
        summary.addedCount += file.added ? 1 : 0;
    }
    summary.generatedThumbnailCount += index.generatedThumbnailCount;
    summary.failures += index.failures;
    // A kept archive lists its models from inside it, as the import would have.
    for (const QString& archivePath : record.archivesAwaitingEntries) {
        const std::optional<ModelRow> archive = findModelByRelativePath(db, archivePath);
        if (!archive) {
            continue;
        }
        try {
            LibraryImporter importer(root, db, archive->folder);
            importer.setThumbnailOptions(record.thumbnails);
            ArchiveImportOptions kept;
            kept.mode = ArchiveImportMode::keepArchiveAndIndexModels;
            const QStringList produced = importer.reviewArchive(*archive, kept);
            summary.placedPaths += produced.mid(1);
            summary.addedCount += std::max<qsizetype>(0, produced.size() - 1);
            summary.generatedThumbnailCount += importer.generatedThumbnailCount();
            summary.failures += importer.failures();
        } catch (const std::exception& error) {
            summary.failures.append(archivePath + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        }
    }
    for (qsizetype source = 0; source < record.sources.size(); ++source) {
        if (record.doneSources.contains(static_cast<int>(source))) {
            continue;
        }
        if (const std::optional<QString> text
            = notBroughtInText(record.sources.at(source), placedSources.contains(static_cast<int>(source)))) {
            summary.notBroughtIn.append(*text);
        }
    }
    ++summary.finishedImports;
}

} // namespace

bool hasLeftoverImports(const QString& indexFolder)
{
    const QStringList folders =
        QDir(indexFolder).entryList({QStringLiteral("import-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& folder : folders) {
        if (QFileInfo(indexFolder + QLatin1Char('/') + folder + QLatin1Char('/') + QLatin1String(kImportJournalName)).isFile()) {
            return true;
        }
    }
    return false;
}

LeftoverImportsSummary finishLeftoverImports(const LibraryRoot& root, SqliteDatabase& db, ReadingJournal& journal)
{
    LeftoverImportsSummary summary;
    const QString indexFolder = root.path() + QStringLiteral("/.brimwell");
    const QFileInfoList folders =
        QDir(indexFolder).entryInfoList({QStringLiteral("import-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& folder : folders) {
        const QFileInfo journalFile(folder.absoluteFilePath() + QLatin1Char('/') + QLatin1String(kImportJournalName));
        if (folder.isSymLink() || journalFile.isSymLink() || !journalFile.isFile()) {
            continue;
        }
        // Held while it is finished: the lock of a live import is never free,
        // and two runs never finish one import twice.
        const int lock = lockFolderWithoutWaiting(folder.absoluteFilePath(), false);
        if (lock < 0) {
            continue;
        }
        QFile file(journalFile.absoluteFilePath());
        if (file.open(QIODevice::ReadOnly)) {
            finishImport(root, db, journal, readImportJournal(file.readAll()), summary);
            file.close();
            QDir(folder.absoluteFilePath()).removeRecursively();
        }
        ::close(lock);
    }
    for (const QString& failure : std::as_const(summary.failures)) {
        std::fprintf(stderr, "finishing a stopped import: %s\n", failure.toLocal8Bit().constData());
    }
    return summary;
}

LeftoverImportsSummary finishLeftoverImports(const LibraryRoot& root)
{
    if (!hasLeftoverImports(root.path() + QStringLiteral("/.brimwell"))) {
        return {};
    }
    SqliteDatabase db = LibraryDatabase::open(LibraryDatabase::pathForLibraryRoot(root.path()));
    ReadingJournal journal(db);
    QStringList interrupted;
    for (const InterruptedRead& read : journal.settleInterruptedReads()) {
        interrupted.append(read.relativePath);
    }
    LeftoverImportsSummary summary = finishLeftoverImports(root, db, journal);
    summary.interruptedReads = interrupted;
    return summary;
}

} // namespace brimwell::helper
