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
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

// The files of a folder item that its import would have brought in, walked
// as the import walks it (no links, no hidden or junk entries), as absolute
// paths; nothing when the folder cannot be read any more.
QStringList leftoverFolderItemFiles(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = QDir(folder).relativeFilePath(info.absoluteFilePath());
        const QStringList components = relative.split(QLatin1Char('/'));
        if (info.isSymLink() || std::any_of(components.cbegin(), components.cend(), isJunkPathComponent)) {
            continue;
        }
        if (isModelFileName(info.fileName()) || hasArchiveSuffix(info.fileName())) {
            files.append(info.absoluteFilePath());
        }
    }
    files.sort();
    return files;
}

// Why an item (or a file of a folder item) of a stopped import is not in the
// library whole, or nothing: a model file that was placed is in; files the
// import would not have taken are no loss.
std::optional<QString> notBroughtInText(const QString& shownName, const QString& source, bool anyPlaced)
{
    const QFileInfo info(source);
    const bool folder = info.isDir();
    const bool archive = !folder && hasArchiveSuffix(info.fileName());
    if (!folder && !archive && !isModelFileName(info.fileName())) {
        return std::nullopt;
    }
    if (anyPlaced) {
        if (!folder && !archive) {
            return std::nullopt;
        }
        return shownName + QStringLiteral(": the import was stopped before all of it was brought in");
    }
    return shownName + (folder ? QStringLiteral(": the import was stopped before this folder was brought in")
                               : QStringLiteral(": the import was stopped before this file was brought in"));
}

// What of item `source` (not gone through whole) never came in: the item
// itself, or, for a folder whose files are still there to compare, each of
// its files that had not gone through and placed nothing.
QStringList leftoverItemNotBroughtIn(const ImportJournalRecord& record, int source, const QSet<QString>& placedFiles,
                                     bool anyPlaced)
{
    const QString item = record.sources.at(source);
    const QFileInfo info(item);
    const QString name = info.fileName().isEmpty() ? item : info.fileName();
    const QSet<QString> done = record.doneFiles.value(source);
    if (!info.isDir() || (!anyPlaced && done.isEmpty())) {
        const std::optional<QString> text = notBroughtInText(name, item, anyPlaced);
        return text ? QStringList{*text} : QStringList();
    }
    QStringList texts;
    for (const QString& file : leftoverFolderItemFiles(info.absoluteFilePath())) {
        if (done.contains(file)) {
            continue;
        }
        const QString shown = name + QLatin1Char('/') + QDir(info.absoluteFilePath()).relativeFilePath(file);
        if (const std::optional<QString> text = notBroughtInText(shown, file, placedFiles.contains(file))) {
            texts.append(*text);
        }
    }
    return texts;
}

void finishImport(const LibraryRoot& root, SqliteDatabase& db, ReadingJournal& journal, const ImportJournalRecord& record,
                  LeftoverImportsSummary& summary)
{
    QStringList paths;
    QSet<QString> known;
    QHash<QString, std::optional<QString>> reviewStatuses;
    QSet<int> placedSources;
    QSet<QString> placedFiles;
    const auto take = [&](int source, const QString& path, const std::optional<QString>& reviewStatus,
                          const QString& sourceFile) {
        // Only a file where the import could have put it: inside the library
        // once its links are followed, as every other command takes files.
        QString relative;
        try {
            relative = normalizedLibraryFile(path);
            root.absolutePath(relative);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "finishing a stopped import: not taken: %s\n", error.what());
            return;
        }
        placedSources.insert(source);
        if (!sourceFile.isEmpty()) {
            placedFiles.insert(sourceFile);
        }
        if (!known.contains(relative)) {
            known.insert(relative);
            paths.append(relative);
            reviewStatuses.insert(relative, reviewStatus);
        }
    };
    for (const ImportJournalRecord::Placed& placed : record.placed) {
        take(placed.source, placed.relativePath, placed.reviewStatus, placed.sourceFile);
    }
    for (const ImportJournalRecord::Placing& placing : record.unconfirmed) {
        if (const std::optional<QString> found = placedWithoutNote(root, db, placing, known)) {
            take(placing.source, *found, placing.reviewStatus, placing.sourceFile);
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
        // Only an archive this import placed to be kept: no other file of the
        // library becomes a kept archive here.
        if (!known.contains(archivePath)) {
            continue;
        }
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
        summary.notBroughtIn += leftoverItemNotBroughtIn(record, static_cast<int>(source), placedFiles,
                                                         placedSources.contains(static_cast<int>(source)));
    }
    ++summary.finishedImports;
}

} // namespace

bool hasLeftoverImports(const QString& indexFolder)
{
    const QStringList folders =
        QDir(indexFolder).entryList({QStringLiteral("import-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& folder : folders) {
        // A link is no import's working folder: it is met here so that it goes.
        if (QFileInfo(indexFolder + QLatin1Char('/') + folder).isSymLink()
            || QFileInfo(indexFolder + QLatin1Char('/') + folder + QLatin1Char('/') + QLatin1String(kImportJournalName)).isFile()) {
            return true;
        }
    }
    return false;
}

namespace {

// A working folder of a stopped import, its lock held while it is finished.
struct HeldLeftoverImport {
    QString folder;
    QString journalPath;
    int lock = -1;
};

// What the items of the import whose journal is at `journalPath` were, for
// the user: their names, or the working folder's when none can be read.
QString leftoverImportItemsText(const QString& journalPath, const QString& workingFolderName)
{
    QFile file(journalPath);
    QStringList names;
    if (!QFileInfo(journalPath).isSymLink() && file.open(QIODevice::ReadOnly)) {
        for (const QString& source : readImportJournal(file.readAll()).sources) {
            const QString name = QFileInfo(source).fileName();
            names.append(name.isEmpty() ? source : name);
        }
    }
    constexpr qsizetype shownItems = 3;
    if (names.isEmpty()) {
        return workingFolderName;
    }
    QString text = names.mid(0, shownItems).join(QStringLiteral(", "));
    if (names.size() > shownItems) {
        text += QStringLiteral(" and %1 more").arg(names.size() - shownItems);
    }
    return text;
}

// Takes the working folders of stopped imports that can be finished now
// (their locks held); a live import's folder is left to it, and what cannot
// be finished is noted in `summary` with the reason.
QList<HeldLeftoverImport> takeLeftoverImports(const QString& indexFolder, LeftoverImportsSummary& summary)
{
    QList<HeldLeftoverImport> held;
    const QFileInfoList folders = QDir(indexFolder).entryInfoList(
        {QStringLiteral("import-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& folder : folders) {
        const QString path = folder.absoluteFilePath();
        const QFileInfo journalFile(path + QLatin1Char('/') + QLatin1String(kImportJournalName));
        if (folder.isSymLink() || journalFile.isSymLink()) {
            // An import makes its folder and journal itself, never as links: a
            // link leads where no import of this library wrote, and is not
            // read. It goes (the link, never what it leads to), so that no
            // start meets it again.
            const bool removed = folder.isSymLink() ? QFile::remove(path) : QDir(path).removeRecursively();
            summary.unfinished.append(folder.fileName() + QStringLiteral(": a stopped import's working folder is a link, "
                                                                       "which is not followed; nothing of it was finished")
                                      + (removed ? QString() : QStringLiteral(", and it could not be removed")));
            summary.unfinishedFolders.append(folder.fileName());
            continue;
        }
        if (!journalFile.isFile()) {
            continue;
        }
        // Held while it is finished: the lock of a live import is never free,
        // and two runs never finish one import twice.
        const int lock = lockFolderWithoutWaiting(path, false);
        if (lock < 0) {
            const int error = errno;
            // A live import holds its lock (EWOULDBLOCK). A lock file that the
            // library does not let be opened for writing is no live import's:
            // nothing of that import can be finished, and nothing of the
            // library is touched.
            if (error == EROFS || error == EACCES || error == EPERM) {
                summary.unfinished.append(leftoverImportItemsText(journalFile.absoluteFilePath(), folder.fileName())
                                          + QStringLiteral(": an import that was stopped could not be finished: ")
                                          + QString::fromLocal8Bit(std::strerror(error)));
                summary.unfinishedFolders.append(folder.fileName());
            }
            continue;
        }
        held.append(HeldLeftoverImport{path, journalFile.absoluteFilePath(), lock});
    }
    return held;
}

void finishHeldLeftoverImports(const QList<HeldLeftoverImport>& held, const LibraryRoot& root, SqliteDatabase& db,
                               ReadingJournal& journal, LeftoverImportsSummary& summary)
{
    for (const HeldLeftoverImport& import : held) {
        QFile file(import.journalPath);
        if (file.open(QIODevice::ReadOnly)) {
            finishImport(root, db, journal, readImportJournal(file.readAll()), summary);
            file.close();
            QDir(import.folder).removeRecursively();
        }
    }
}

void releaseLeftoverImports(const QList<HeldLeftoverImport>& held)
{
    for (const HeldLeftoverImport& import : held) {
        ::close(import.lock);
    }
}

// Runs `finish` with the stopped imports' locks held, and lets them go
// however it ends.
template <typename Finish>
void finishWhileHeld(const QList<HeldLeftoverImport>& held, Finish&& finish)
{
    try {
        finish();
    } catch (...) {
        releaseLeftoverImports(held);
        throw;
    }
    releaseLeftoverImports(held);
}

void reportLeftoverImports(const LeftoverImportsSummary& summary)
{
    for (const QString& failure : summary.failures) {
        std::fprintf(stderr, "finishing a stopped import: %s\n", failure.toLocal8Bit().constData());
    }
    for (const QString& text : summary.unfinished) {
        std::fprintf(stderr, "finishing a stopped import: %s\n", text.toLocal8Bit().constData());
    }
}

} // namespace

LeftoverImportsSummary finishLeftoverImports(const LibraryRoot& root, SqliteDatabase& db, ReadingJournal& journal)
{
    LeftoverImportsSummary summary;
    const QList<HeldLeftoverImport> held = takeLeftoverImports(root.path() + QStringLiteral("/.brimwell"), summary);
    finishWhileHeld(held, [&] { finishHeldLeftoverImports(held, root, db, journal, summary); });
    reportLeftoverImports(summary);
    return summary;
}

LeftoverImportsSummary finishLeftoverImports(const LibraryRoot& root)
{
    if (!hasLeftoverImports(root.path() + QStringLiteral("/.brimwell"))) {
        return {};
    }
    // What cannot be finished is known before the database is opened: a
    // library that cannot be written is told so, and left as it is.
    LeftoverImportsSummary summary;
    const QList<HeldLeftoverImport> held = takeLeftoverImports(root.path() + QStringLiteral("/.brimwell"), summary);
    if (held.isEmpty()) {
        reportLeftoverImports(summary);
        return summary;
    }
    finishWhileHeld(held, [&] {
        SqliteDatabase db = LibraryDatabase::open(LibraryDatabase::pathForLibraryRoot(root.path()));
        ReadingJournal journal(db);
        for (const InterruptedRead& read : journal.settleInterruptedReads()) {
            summary.interruptedReads.append(read.relativePath);
        }
        finishHeldLeftoverImports(held, root, db, journal, summary);
    });
    reportLeftoverImports(summary);
    return summary;
}

} // namespace brimwell::helper
