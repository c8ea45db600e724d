#include "import/LibraryImporter.h"

#include "HelperError.h"
#include "common/ModelTypes.h"
#include "edit/CarriedFiles.h"
#include "edit/FolderDefaults.h"
#include "edit/BatchNamedFiles.h"
#include "edit/ModelFiles.h"
#include "archive/KeptArchiveLister.h"
#include "import/ArchiveModelEntry.h"
#include "import/ArchiveNamedEntries.h"
#include "import/ArchiveReader.h"
#include "import/ImportFiles.h"
#include "import/ImportJournal.h"
#include "import/InflatedBudget.h"
#include "import/LeftoverImports.h"
#include "import/ModelRows.h"
#include "import/StagedEntry.h"
#include "modelpreview/ModelNamedFiles.h"
#include "platform/FolderLock.h"
#include "platform/OutsideNames.h"
#include "safety/LibraryPaths.h"
#include "scan/ContentHasher.h"
#include "scan/LibraryIndexer.h"
#include "scan/ReadingJournal.h"
#include "thumbnail/JournaledThumbnail.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QScopeGuard>
#include <QUuid>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <exception>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

namespace brimwell::helper {

namespace {

// A name taken from disk or from an archive, made safe for the library; names
// that pass the path rules stay as they are.
QString safeName(const QString& name, const QString& fallback)
{
    try {
        return checkedName(name);
    } catch (const LibraryPathError&) {
        const QString cleaned = sanitizedFileName(name);
        return cleaned.isEmpty() ? fallback : cleaned;
    }
}

// The files a model file from outside names (a glTF's buffers and images,
// an OBJ's material libraries and textures), copied along with it. What it
// names is read only below `readRoot`: the folder being imported, or the
// model's own folder; a name that leads out of it is the exporter's, and in
// the library may lead elsewhere (placeFilesWhereNamesLead).
CarriedFiles namedFilesBesideModel(const QString& modelSource, const QString& readRoot)
{
    CarriedFiles files;
    const auto type = modelFileTypeForName(QFileInfo(modelSource).fileName());
    if (type && canNameFiles(type->fileType)) {
        files.sourceFolder = QFileInfo(modelSource).canonicalPath();
        // What may come with it is decided when it is placed.
        files.copied = namedFilesOnDisk(modelSource, type->fileType, readRoot, &files.kept, nullptr, &files.missing, nullptr,
                                        &files.leadingOut);
    }
    return files;
}

// The files an extracted model names through ".." (`files`, by their
// references), placed where the archive's layout puts them below
// `placementFolder`: the spot the model reaches them at from `modelFolder`.
// Throws HelperError, naming the file, when one would land outside the
// folder the archive's models go to: the model is not imported.
PlacedFiles placeEntriesAboveModel(const LibraryRoot& root, const QList<NamedFileSource>& files, const QString& modelFolder,
                                   const QString& placementFolder)
{
    QList<NamedFileSource> sources;
    for (const NamedFileSource& file : files) {
        const QString target = QDir::cleanPath(joinedLibraryPath(modelFolder, file.reference));
        const bool inside = placementFolder.isEmpty() ? target != QStringLiteral("..") && !target.startsWith(QStringLiteral("../"))
                                                      : target.startsWith(placementFolder + QLatin1Char('/'));
        if (!inside) {
            throw HelperError(QStringLiteral("the file it names, %1, lies outside the model's folder").arg(file.reference));
        }
        sources.append({file.path, placementFolder.isEmpty() ? target : target.mid(placementFolder.size() + 1), file.move});
    }
    return placeNamedFiles(root, sources, placementFolder);
}

bool isRegularFile(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

// Whether a file `name` in the library folder `folder` (with room for a
// " (n)" that a taken name gets) stays within the system's path limit.
bool fitsInPathLimit(const QString& root, const QString& folder, const QString& name)
{
    constexpr qsizetype kRoomForNumber = 12;
    const QString path = root + QLatin1Char('/') + folder + QLatin1Char('/') + name;
    return QFile::encodeName(path).size() + kRoomForNumber < PATH_MAX;
}

// Why the library folder `folder` may not be made, or nothing. The folders an
// import makes from outside names (an imported folder and those within it, an
// archive's own folder and the entry folders it keeps) are bounded as every
// folder path from outside is, counted from the folder the import was asked
// to place things in: that one the user chose, and it already exists.
std::optional<QString> madeFolderRefusal(const QString& importFolder, const QString& folder)
{
    const bool below = isSameOrBelowFolder(folder, importFolder) && !importFolder.isEmpty();
    return outsideFolderPathRefusal(below ? QStringView(folder).sliced(std::min(folder.size(), importFolder.size() + 1))
                                          : QStringView(folder));
}

// The files and folders of a folder an import goes through, each sorted.
// Links are not followed (they could lead anywhere, or in a circle), and
// leftovers of other systems are left behind.
struct ImportedFolderListing {
    QStringList files;
    QStringList folders;
};
ImportedFolderListing importedFolderListing(const QString& folder)
{
    ImportedFolderListing listing;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() || isJunkPathComponent(info.fileName())) {
            continue;
        }
        (info.isDir() ? listing.folders : listing.files).append(info.absoluteFilePath());
    }
    listing.files.sort();
    listing.folders.sort();
    return listing;
}

// Files placed before their rows are written together.
constexpr qsizetype kIndexBatch = 64;

} // namespace

namespace {

QJsonObject duplicateObject(const QString& fileName, const QString& firstCopy)
{
    QJsonObject object;
    object.insert(QStringLiteral("fileName"), fileName);
    object.insert(QStringLiteral("firstCopyRelativePath"), firstCopy);
    return object;
}

} // namespace

LibraryImporter::LibraryImporter(const LibraryRoot& root, SqliteDatabase& db, QString destinationFolder)
    : m_root(root)
    , m_db(db)
    , m_destination(std::move(destinationFolder))
    , m_journal(std::make_unique<ReadingJournal>(db))
    , m_staging(root.path() + QStringLiteral("/.brimwell"))
{
    // A run that died reading a file must not stop this one at the same file.
    for (const InterruptedRead& read : m_journal->settleInterruptedReads()) {
        std::fprintf(stderr, "import: the Core helper stopped while reading %s last time; it is not read again\n",
                     read.relativePath.toLocal8Bit().constData());
    }
    // What an earlier import placed before it was stopped gets what that
    // import would have given it, before this one looks for earlier copies.
    const LeftoverImportsSummary leftover = finishLeftoverImports(m_root, m_db, *m_journal);
    for (const QString& text : leftover.notBroughtIn) {
        std::fprintf(stderr, "import: an earlier import was stopped: %s\n", text.toLocal8Bit().constData());
    }
    removeStaleStagingFolders(m_root.path() + QStringLiteral("/.brimwell"));
}

LibraryImporter::~LibraryImporter()
{
    // Files this run placed whose rows were never written (the database stayed
    // locked, a later step failed) would sit in the library unknown to it:
    // each one still without its row is taken out again.
    for (const Placed& placed : m_placed) {
        try {
            if (!findModelByRelativePath(m_db, placed.relativePath)) {
                QFile::remove(m_root.absolutePath(placed.relativePath));
            }
        } catch (...) {
            // Not known either way: the file stays for the next scan.
        }
    }
}

void LibraryImporter::setArchiveOptions(const QString& archivePath, const ArchiveImportOptions& options)
{
    m_archiveOptions.insert(QDir::cleanPath(archivePath), options);
    const QString canonical = QFileInfo(archivePath).canonicalFilePath();
    if (!canonical.isEmpty()) {
        m_archiveOptions.insert(canonical, options);
    }
}

std::optional<ArchiveImportOptions> LibraryImporter::optionsFor(const QString& source, const QString& key) const
{
    for (const QString& candidate : {QDir::cleanPath(key), QDir::cleanPath(source)}) {
        const auto found = m_archiveOptions.constFind(candidate);
        if (found != m_archiveOptions.constEnd()) {
            return *found;
        }
    }
    return std::nullopt;
}

void LibraryImporter::fail(const QString& text)
{
    m_failed.append(text);
}

QString LibraryImporter::stagingFolder()
{
    if (!m_staging.isMade()) {
        const QString made = m_staging.path();
        m_importJournal = std::make_unique<ImportJournal>(made, m_thumbnailOptions);
    }
    return m_staging.path();
}

void LibraryImporter::noteRequestedSources(const QStringList& paths)
{
    stagingFolder();
    m_importJournal->noteSources(paths);
}

void LibraryImporter::notePlacing(const QString& folder, const QString& name, const QString& contentHash,
                                  const std::optional<QString>& reviewStatus)
{
    stagingFolder();
    m_importJournal->notePlacing(m_source, folder, name, contentHash, reviewStatus, m_sourceFile);
}

void LibraryImporter::importPath(const QString& path)
{
    m_source = m_nextSource++;
    importSource(path);
    if (m_importJournal) {
        m_importJournal->noteSourceDone(m_source);
    }
}

void LibraryImporter::importSource(const QString& path)
{
    const QFileInfo info(path);
    const QString displayName = info.fileName().isEmpty() ? path : info.fileName();
    if (!info.exists()) {
        // A name that is not UTF-8 reaches us already lost in decoding.
        const bool undecodable = displayName.contains(QChar::ReplacementCharacter)
            && undecodableNamesIn(info.absolutePath()).contains(displayName);
        fail(undecodable ? undecodableNameFailure(displayName) : displayName + QStringLiteral(": file not found"));
        return;
    }
    const QString canonical = info.canonicalFilePath();
    if (m_root.contains(canonical)) {
        ++m_skippedAlreadyInLibrary;
        return;
    }
    const QFileInfo target(canonical);
    if (target.isDir()) {
        m_importedFolder = canonical;
        m_importedFolderTarget = folderOnDisk(
            joinedLibraryPath(m_destination, safeName(target.fileName(), QStringLiteral("Folder"))));
        m_namedByFolderModels.clear();
        m_broughtByFolderModels.clear();
        // The models first, each with what it names; then every other file
        // of the folder that no model brought, at its own place.
        QList<FolderFile> otherFiles;
        importFolder(canonical, m_importedFolderTarget, otherFiles);
        bringOtherFolderFiles(otherFiles);
        return;
    }
    m_importedFolder.clear();
    m_importedFolderTarget.clear();
    importFile(canonical, m_destination, path);
}

QString LibraryImporter::folderOnDisk(const QString& folder)
{
    if (const auto known = m_foldersOnDisk.constFind(folder); known != m_foldersOnDisk.constEnd()) {
        return *known;
    }
    QString onDisk;
    try {
        onDisk = m_root.folderOnDisk(folder);
    } catch (const LibraryPathError&) {
        return folder;
    }
    m_foldersOnDisk.insert(folder, onDisk);
    return onDisk;
}

void LibraryImporter::importFolder(const QString& sourceFolder, const QString& targetFolder, QList<FolderFile>& otherFiles)
{
    if (const std::optional<QString> refusal = madeFolderRefusal(m_destination, targetFolder)) {
        fail(QFileInfo(sourceFolder).fileName()
             + QStringLiteral(": the folder is not imported: its path in the library would have ") + *refusal);
        return;
    }
    const auto [files, folders] = importedFolderListing(sourceFolder);
    for (const QString& name : undecodableNamesIn(sourceFolder)) {
        if (!name.startsWith(QLatin1Char('.')) && !isJunkPathComponent(name)) {
            fail(undecodableNameFailure(name));
        }
    }
    for (const QString& file : files) {
        const QString name = QFileInfo(file).fileName();
        if (!isRegularFile(file)) {
            fail(name + QStringLiteral(": not a regular file (devices, pipes and sockets are not imported)"));
            continue;
        }
        if (!hasArchiveSuffix(name) && !isModelFileName(name)) {
            otherFiles.append({file, targetFolder});
            continue;
        }
        importFile(file, targetFolder, file);
        // Gone through, whatever came of it: a stop from here on does not
        // count it among the files that never came in.
        if (m_importJournal) {
            m_importJournal->noteFileDone(m_source, file);
        }
    }
    for (const QString& folder : folders) {
        if (m_root.contains(folder)) {
            continue;
        }
        const QString name = safeName(QFileInfo(folder).fileName(), QStringLiteral("Folder"));
        importFolder(folder, folderOnDisk(joinedLibraryPath(targetFolder, name)), otherFiles);
    }
}

void LibraryImporter::bringOtherFolderFiles(const QList<FolderFile>& files)
{
    for (const FolderFile& file : files) {
        const QString canonical = QFileInfo(file.source).canonicalFilePath();
        if (m_broughtByFolderModels.contains(canonical)) {
            continue; // it came with a model that names it, where that model finds it
        }
        const QString name = QFileInfo(file.source).fileName();
        if (isCompanionFileName(name) || m_namedByFolderModels.contains(canonical)) {
            copyCompanionFile(file.source, file.targetFolder);
        } else {
            ++m_skippedUnsupported;
        }
    }
}

void LibraryImporter::importFile(const QString& source, const QString& givenFolder, const QString& optionsKey)
{
    const QString targetFolder = folderOnDisk(givenFolder);
    m_sourceFile = source;
    const QString name = QFileInfo(source).fileName();
    if (!isRegularFile(source)) {
        fail(name + QStringLiteral(": not a regular file (devices, pipes and sockets are not imported)"));
        return;
    }
    try {
        if (hasArchiveSuffix(name)) {
            importArchive(source, targetFolder, optionsKey);
        } else if (isModelFileName(name)) {
            importModelFile(source, targetFolder);
        } else if (isMaterialLibraryName(name)) {
            copyCompanionFile(source, targetFolder);
        } else {
            ++m_skippedUnsupported;
        }
    } catch (const std::exception& error) {
        fail(name + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    }
}

void LibraryImporter::copyCompanionFile(const QString& source, const QString& targetFolder)
{
    const QString name = QFileInfo(source).fileName();
    try {
        const QString folderPath = m_root.ensureFolder(targetFolder);
        copyToFreeName(source, folderPath, safeName(name, QStringLiteral("File")), stagingFolder());
        ++m_companions;
    } catch (const std::exception& error) {
        fail(name + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    }
}

std::optional<QString> LibraryImporter::firstCopyOf(const QString& contentHash)
{
    if (const auto placed = m_placedHashes.constFind(contentHash); placed != m_placedHashes.constEnd()) {
        return *placed;
    }
    if (m_forgottenHashes.contains(contentHash)) {
        return std::nullopt;
    }
    // Asked of the content hash index one file at a time: reading every
    // row's hash up front would go through the whole (wide) table of a large
    // library for a single upload. Rows this run wrote itself are no earlier
    // copies; those it placed were answered above.
    for (; m_ownPathsNoted < m_importedPaths.size(); ++m_ownPathsNoted) {
        m_ownPaths.insert(m_importedPaths.at(m_ownPathsNoted));
    }
    SqliteStatement statement = m_db.prepare(
        "SELECT RelativePath FROM Models WHERE ContentHash = ?1 ORDER BY COALESCE(CreatedUtc, ''), RelativePath;");
    statement.bind(1, contentHash);
    while (statement.step()) {
        const QString path = statement.columnText(0);
        if (!m_ownPaths.contains(path)) {
            return path;
        }
    }
    return std::nullopt;
}

bool LibraryImporter::isDuplicate(const QString& fileName, const QString& contentHash)
{
    const std::optional<QString> found = contentHash.isEmpty() ? std::nullopt : firstCopyOf(contentHash);
    if (!found) {
        return false;
    }
    m_duplicates.append(duplicateObject(fileName, *found));
    return true;
}

void LibraryImporter::addModelRow(const QString& relativePath, const QString& contentHash,
                                  const std::optional<QString>& reviewStatus)
{
    faultOnPlaceIfAsked(relativePath);
    if (m_importJournal) {
        m_importJournal->notePlaced(m_source, relativePath, reviewStatus);
    }
    m_placed.append({relativePath, reviewStatus});
    if (!contentHash.isEmpty() && !m_placedHashes.contains(contentHash)) {
        m_placedHashes.insert(contentHash, relativePath);
    }
    // Rows are written as files land: an import that is killed or times out
    // leaves at most one batch of files without rows.
    if (m_placed.size() >= kIndexBatch) {
        finish();
    }
}

bool LibraryImporter::adoptUnindexedCopy(const QString& folder, const QString& name, const QString& contentHash)
{
    // An earlier import that was cut short may have placed this very file
    // without writing its row: it is taken as it is instead of copied again.
    const QString relative = joinedLibraryPath(folder, name);
    const QString absolute = m_root.absolutePath(relative);
    if (!isRegularFile(absolute)) {
        return false;
    }
    const FileHash existing = hashFile(absolute);
    if (!existing.ok || existing.sha256 != contentHash) {
        return false;
    }
    // A scan running beside this import may have indexed that copy a moment
    // ago: its row is then this import's model, not a reason for a second copy.
    if (!findModelByRelativePath(m_db, relative)) {
        addModelRow(relative, contentHash, std::nullopt);
    }
    ++m_imported;
    m_importedPaths.append(relative);
    return true;
}

std::optional<QString> LibraryImporter::thumbnailFor(const QString& absolutePath, const QString& relativePath,
                                                     const QString& contentHash, const QString& readRoot)
{
    std::optional<QString> png = journaledThumbnail(*m_journal, m_thumbnailOptions, absolutePath, relativePath, contentHash, readRoot);
    if (png) {
        ++m_thumbnails;
    }
    return png;
}

void LibraryImporter::finish()
{
    if (m_placed.isEmpty()) {
        return;
    }
    QStringList paths;
    QHash<QString, std::optional<QString>> reviewStatuses;
    for (const Placed& placed : m_placed) {
        paths.append(placed.relativePath);
        reviewStatuses.insert(placed.relativePath, placed.reviewStatus);
    }
    // A model's review mark and its folder's defaults are written with its
    // row, before its picture is drawn: a run stopped while drawing leaves
    // no model without them.
    const IndexSummary summary = indexFiles(m_db, *m_journal, m_root.path(), paths, m_thumbnailOptions, [&](const IndexedFile& file) {
        if (const std::optional<QString> reviewStatus = reviewStatuses.value(file.relativePath)) {
            SqliteStatement statement = m_db.prepare("UPDATE Models SET ArchiveReviewStatus = ?1 WHERE Id = ?2;");
            statement.bind(1, *reviewStatus).bind(2, file.modelId);
            statement.run();
        }
        applyFolderDefaults(m_db, file.modelId, parentOfLibraryPath(file.relativePath));
    });
    m_thumbnails += static_cast<int>(summary.generatedThumbnailCount);
    for (const QString& failure : summary.failures) {
        fail(failure);
    }
    for (const IndexedFile& file : summary.files) {
        if (file.added) {
            ++m_added;
        }
    }
    m_placed.clear();
}

void LibraryImporter::importModelFile(const QString& source, const QString& targetFolder)
{
    const QString name = safeName(QFileInfo(source).fileName(), QStringLiteral("Model"));
    ++m_scanned;
    const QString hash = sha256OfFile(source);
    const QString sourceFolder = QFileInfo(source).canonicalPath();
    const bool inImportedFolder =
        !m_importedFolder.isEmpty() && (sourceFolder == m_importedFolder || liesWithin(sourceFolder, m_importedFolder));
    const bool duplicate = isDuplicate(QFileInfo(source).fileName(), hash);
    if (duplicate && !inImportedFolder) {
        return;
    }
    // What the model names goes first, under the names it gives them: a model
    // that cannot have them all stays out and leaves nothing behind.
    ModelArrival arrival;
    arrival.imported = inImportedFolder ? m_importedFolder : sourceFolder;
    arrival.importedTarget = inImportedFolder ? m_importedFolderTarget : targetFolder;
    arrival.importedName = inImportedFolder ? QStringLiteral("the imported folder") : QStringLiteral("the model's folder");
    const auto type = modelFileTypeForName(QFileInfo(source).fileName());
    arrival.followsClimbing = !type || followsClimbingReferences(type->fileType);
    CarriedFiles carried;
    try {
        carried = namedFilesBesideModel(source, arrival.imported);
    } catch (const NamedFilesBoundError&) {
        if (duplicate) {
            return;
        }
        throw;
    }
    if (inImportedFolder) {
        // The files of the folder it names come in whatever becomes of it:
        // with it where its names find them, or else at their own places.
        noteNamedByFolderModel(carried);
    }
    if (duplicate) {
        return;
    }
    // A model brought in draws with what its names find where it comes from,
    // brought to where they find it in the library, or is refused; it reads
    // nothing outside what is imported.
    PlacedFiles leading = placeFilesWhereNamesLead(m_root, carried, targetFolder, arrival);
    PlacedFiles named;
    try {
        named = carryFiles(m_root, carried, targetFolder);
    } catch (...) {
        leading.undo();
        throw;
    }
    try {
        const QString folderPath = m_root.ensureFolder(targetFolder);
        if (!adoptUnindexedCopy(targetFolder, name, hash)) {
            notePlacing(targetFolder, name, hash, std::nullopt);
            const QString finalName = copyToFreeName(source, folderPath, name, stagingFolder());
            const QString relative = joinedLibraryPath(targetFolder, finalName);
            addModelRow(relative, hash, std::nullopt);
            ++m_imported;
            m_importedPaths.append(relative);
        }
    } catch (...) {
        named.undo();
        leading.undo();
        throw;
    }
    m_companions += static_cast<int>(named.writtenCount() + leading.writtenCount());
    for (const QString& brought : leading.sources() + named.sources()) {
        m_broughtByFolderModels.insert(QFileInfo(brought).canonicalFilePath());
    }
    named.finish();
    leading.finish();
}

void LibraryImporter::noteNamedByFolderModel(const CarriedFiles& carried)
{
    QStringList named = carried.copied + carried.moved + carried.kept;
    for (const NameLeadingOut& name : carried.leadingOut) {
        named.append(name.beside);
    }
    for (const QString& reference : std::as_const(named)) {
        const QString path = QFileInfo(QDir(carried.sourceFolder).filePath(reference)).canonicalFilePath();
        if (liesWithin(path, m_importedFolder)) {
            m_namedByFolderModels.insert(path);
        }
    }
}

void LibraryImporter::importArchiveAsFile(const QString& source, const QString& folder, const QString& reviewStatus)
{
    ++m_scanned;
    const QString hash = sha256OfFile(source);
    if (isDuplicate(QFileInfo(source).fileName(), hash)) {
        return;
    }
    const QString folderPath = m_root.ensureFolder(folder);
    const QString name = safeName(QFileInfo(source).fileName(), QStringLiteral("Archive"));
    if (adoptUnindexedCopy(folder, name, hash)) {
        return;
    }
    notePlacing(folder, name, hash, reviewStatus);
    const QString finalName = copyToFreeName(source, folderPath, name, stagingFolder());
    const QString relative = joinedLibraryPath(folder, finalName);
    addModelRow(relative, hash, reviewStatus);
    ++m_imported;
    m_importedPaths.append(relative);
}

void LibraryImporter::importArchive(const QString& source, const QString& destinationFolder, const QString& optionsKey)
{
    const QString name = QFileInfo(source).fileName();
    const std::optional<ArchiveImportOptions> options = optionsFor(source, optionsKey);
    if (!options) {
        // No choice was made for it (a browser upload): keep it whole and let
        // the user decide later in the archive review.
        importArchiveAsFile(source, destinationFolder, kNeedsReviewStatus);
        return;
    }
    ArchivePlacement placement =
        archivePlacement(*options, destinationFolder, safeName(archiveStem(name), QStringLiteral("Archive")));
    placement.folder = folderOnDisk(placement.folder);
    switch (options->mode) {
    case ArchiveImportMode::importArchiveAsSingleModel:
        importArchiveAsFile(source, placement.folder, kReviewedStatus);
        return;
    case ArchiveImportMode::extractModelsFlat:
    case ArchiveImportMode::extractModelsToArchiveFolder:
    case ArchiveImportMode::extractModelsPreservingFolders:
        extractModels(source, name, *options, destinationFolder);
        return;
    case ArchiveImportMode::keepArchiveAndIndexModels: {
        ++m_scanned;
        const QString hash = sha256OfFile(source);
        if (isDuplicate(name, hash)) {
            return;
        }
        const QString folderPath = m_root.ensureFolder(placement.folder);
        const QString placedName = safeName(name, QStringLiteral("Archive"));
        notePlacing(placement.folder, placedName, hash, kReviewedStatus);
        const QString finalName = copyToFreeName(source, folderPath, placedName, stagingFolder());
        const QString relative = joinedLibraryPath(placement.folder, finalName);
        // The archive stays a model of its own (as a scan would list it), and
        // its models are listed beside it, each pointing into it.
        addModelRow(relative, hash, kReviewedStatus);
        ++m_imported;
        m_importedPaths.append(relative);
        m_importJournal->noteEntriesIndexing(relative);
        indexArchiveEntries(relative);
        m_importJournal->noteEntriesIndexed(relative);
        return;
    }
    }
}

int LibraryImporter::extractModels(const QString& archivePath, const QString& archiveName,
                                   const ArchiveImportOptions& options, const QString& destinationFolder)
{
    ArchivePlacement placement =
        archivePlacement(options, destinationFolder, safeName(archiveStem(archiveName), QStringLiteral("Archive")));
    placement.folder = folderOnDisk(placement.folder);
    const qsizetype failuresBefore = m_failed.size();
    int models = 0;
    InflatedBudget budget(archivePath);
    // Models that name files wait in their scratch files until the archive
    // has given what they name, which may lie anywhere in it: one request each.
    QList<NamedEntryRequest> namedRequests;
    QList<ModelAwaitingNamedFiles> waiting;
    try {
        ArchiveReader reader(archivePath);
        ArchiveEntryHeader header;
        while (reader.next(header)) {
            std::optional<QStringList> modelComponents = modelEntryComponents(header, archiveName);
            if (!modelComponents) {
                continue;
            }
            QStringList components = std::move(*modelComponents);
            ++models;
            ++m_scanned;
            const QString entryPath = components.join(QLatin1Char('/'));
            const QString entryFolder = parentOfLibraryPath(entryPath);
            const QString originalName = components.last();
            for (QString& component : components) {
                component = safeName(component, QStringLiteral("Model"));
            }
            const QString folder = folderOnDisk(
                joinedLibraryPath(placement.folder, extractedEntrySubfolder(options, placement, components)));
            if (const std::optional<QString> refusal = madeFolderRefusal(m_destination, folder)) {
                fail(archiveName + QStringLiteral(": ") + originalName
                     + QStringLiteral(" is not imported: its folder in the library would have ") + *refusal);
                continue;
            }
            if (!fitsInPathLimit(m_root.path(), folder, components.last())) {
                // Checked before any folder is made, so nothing is left behind.
                fail(archiveName + QStringLiteral(": the path of ") + originalName + QStringLiteral(" is too long for this system"));
                continue;
            }

            const StagedEntry entry = stageEntry(reader, budget, stagingFolder());
            if (!entry.openFailure.isEmpty()) {
                throw HelperError(QStringLiteral("Could not write %1: %2").arg(originalName, entry.openFailure));
            }
            const QString& staged = entry.path;
            if (budget.exceeded()) {
                QFile::remove(staged);
                fail(archiveName + QStringLiteral(": ") + budget.refusal());
                return models;
            }
            if (!entry.written) {
                QFile::remove(staged);
                fail(archiveName + QStringLiteral(": could not write ") + originalName);
                continue;
            }
            const QString& contentHash = entry.contentHash;
            if (isDuplicate(originalName, contentHash)) {
                QFile::remove(staged);
                continue;
            }
            const ModelAwaitingNamedFiles model{staged, contentHash, originalName, entryPath, folder, components.last()};
            const auto type = modelFileTypeForName(model.name);
            if (type && canNameFiles(type->fileType)) {
                QStringList climbing;
                QStringList named;
                QStringList elsewhere; // files of this machine, never the archive's
                try {
                    named = namedFilesOfModelFile(staged, type->fileType, &climbing, &elsewhere);
                } catch (const NamedFilesBoundError& error) {
                    QFile::remove(staged);
                    fail(archiveName + QStringLiteral(": could not place ") + originalName + QStringLiteral(": ") + error.message());
                    continue;
                }
                // A model that names itself has itself: a copy beside it
                // would be a second model of the same file.
                named.removeIf([&](const QString& reference) {
                    return archiveMatchingName(reference) == archiveMatchingName(originalName);
                });
                if (!named.isEmpty() || !climbing.isEmpty() || !elsewhere.isEmpty()) {
                    // Where the archive's folders are kept, a model reaches
                    // what it names through ".." just as in the archive;
                    // never outside the archive, where other files lie.
                    const bool climbingWritten = placement.keepsEntryFolders && followsClimbingReferences(type->fileType);
                    namedRequests.append({entryFolder, named, {}, {}, climbing, elsewhere, climbingWritten, true});
                    waiting.append(model);
                    continue;
                }
            }
            try {
                placeExtractedModel(model);
            } catch (const HelperError& error) {
                fail(archiveName + QStringLiteral(": could not place ") + originalName + QStringLiteral(": ") + error.message());
            }
        }
        extractNamedEntries(archivePath, namedRequests, [&](qsizetype, const QString& reference, ArchiveReader& entryReader) {
            const StagedEntry named = stageEntry(entryReader, budget, stagingFolder());
            if (!named.openFailure.isEmpty() || budget.exceeded() || !named.written) {
                QFile::remove(named.path);
                fail(archiveName + QStringLiteral(": ") + (budget.exceeded() ? budget.refusal() : QStringLiteral("could not write ") + reference));
                return QString();
            }
            return named.path;
        });
    } catch (const std::exception& error) {
        // The models still waiting stay out: what they name was not all read.
        fail(archiveName + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        return models;
    }

    // A file several models name is copied for each but the last, which takes it.
    QHash<QString, int> namers;
    for (const NamedEntryRequest& request : std::as_const(namedRequests)) {
        for (const FoundNamedEntry& found : request.found) {
            if (!found.written.isEmpty()) {
                ++namers[found.written];
            }
        }
    }
    for (qsizetype r = 0; r < waiting.size(); ++r) {
        const ModelAwaitingNamedFiles& model = waiting.at(r);
        const NamedEntryRequest& request = namedRequests.at(r);
        QList<NamedFileSource> files;
        QList<NamedFileSource> above; // reached through ".."
        QString unwritten;
        for (const FoundNamedEntry& found : request.found) {
            if (found.written.isEmpty()) {
                unwritten = unwritten.isEmpty() ? found.reference : unwritten;
                continue;
            }
            (isClimbingReference(found.reference) ? above : files)
                .append({found.written, found.reference, --namers[found.written] == 0});
        }
        // Another model of the archive with the same content may have gone in meanwhile.
        if (isDuplicate(model.originalName, model.contentHash)) {
            QFile::remove(model.staged);
            continue;
        }
        try {
            if (const std::optional<QString> refusal = namedEntryRefusal(request)) {
                throw HelperError(*refusal);
            }
            if (!unwritten.isEmpty()) {
                throw HelperError(QStringLiteral("the file it names, %1, could not be taken out of the archive").arg(unwritten));
            }
            QList<NameLeadingOut> findingNothing;
            for (const QString& reference : request.pending + request.absent) {
                findingNothing.append({reference, QFileInfo(reference).fileName()});
            }
            refuseNamesFindingAnotherFile(m_root, findingNothing, model.folder, QStringLiteral("is not in the archive"));
            PlacedFiles named = placeNamedFiles(m_root, files, model.folder);
            PlacedFiles placedAbove;
            try {
                placedAbove = placeEntriesAboveModel(m_root, above, model.folder, placement.folder);
                placeExtractedModel(model);
            } catch (...) {
                placedAbove.undo();
                named.undo();
                throw;
            }
            m_companions += static_cast<int>(named.writtenCount() + placedAbove.writtenCount());
            named.finish();
            placedAbove.finish();
        } catch (const std::exception& error) {
            QFile::remove(model.staged);
            fail(archiveName + QStringLiteral(": ") + model.entryPath + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        }
    }
    if (models == 0 && m_failed.size() == failuresBefore) {
        fail(archiveName + QStringLiteral(": the archive holds no supported model files"));
    }
    return models;
}

void LibraryImporter::placeExtractedModel(const ModelAwaitingNamedFiles& model)
{
    const QString folderPath = m_root.ensureFolder(model.folder);
    notePlacing(model.folder, model.name, model.contentHash, std::nullopt);
    const QString finalName = placeUnderFreeName(model.staged, folderPath, model.name);
    const QString relative = joinedLibraryPath(model.folder, finalName);
    addModelRow(relative, model.contentHash, std::nullopt);
    ++m_imported;
    m_importedPaths.append(relative);
}

std::optional<QStringList> LibraryImporter::modelEntryComponents(const ArchiveEntryHeader& header,
                                                                const QString& archiveName)
{
    return helper::modelEntryComponents(header, archiveName, m_failed);
}

int LibraryImporter::indexArchiveEntries(const QString& archiveRelativePath)
{
    stagingFolder();
    KeptArchiveListing listing;
    const auto count = qScopeGuard([&] {
        m_scanned += listing.scanned;
        m_added += static_cast<int>(listing.listedPaths.size());
        m_imported += static_cast<int>(listing.listedPaths.size());
        m_importedPaths += listing.listedPaths;
        m_thumbnails += listing.thumbnails;
        m_failed += listing.failures;
        for (const auto& [name, firstCopy] : std::as_const(listing.repeated)) {
            m_duplicates.append(duplicateObject(name, firstCopy));
        }
    });
    KeptArchiveLister(m_root, m_db, *m_journal, m_thumbnailOptions, m_staging).list(archiveRelativePath, listing);
    return static_cast<int>(listing.listedPaths.size());
}

QStringList LibraryImporter::reviewArchive(const ModelRow& archive, const ArchiveImportOptions& options)
{
    if (archive.isArchiveEntry() || !hasArchiveSuffix(archive.fileName)) {
        throw HelperError(QStringLiteral("%1 is not an archive.").arg(modelLabel(archive)));
    }
    const QString relative = normalizedLibraryFile(archive.relativePath, QStringLiteral("Stored model path"));
    const QString absolute = m_root.absolutePath(relative);
    if (!isRegularFile(absolute)) {
        throw HelperError(QStringLiteral("The archive file is missing: %1").arg(relative));
    }
    const QString folder = normalizedLibraryFolder(parentOfLibraryPath(relative));
    const ArchivePlacement placement =
        archivePlacement(options, folder, safeName(archiveStem(archive.fileName), QStringLiteral("Archive")));
    const auto markReviewed = [&] {
        SqliteStatement statement = m_db.prepare("UPDATE Models SET ArchiveReviewStatus = ?1 WHERE Id = ?2;");
        statement.bind(1, kReviewedStatus).bind(2, archive.id);
        statement.run();
    };

    if (extractsModels(options.mode)) {
        // The models come out next to the archive, which stays as it is.
        m_placedHashes.remove(archive.contentHash);
        m_forgottenHashes.insert(archive.contentHash);
        const qsizetype before = m_importedPaths.size();
        extractModels(absolute, archive.fileName, options, folder);
        finish();
        QStringList ids;
        for (const QString& path : m_importedPaths.mid(before)) {
            if (const auto row = findModelByRelativePath(m_db, path)) {
                ids.append(row->id);
            }
        }
        copyMissingMetadata(m_db, archive.id, ids);
        if (m_importedPaths.size() > before || m_failed.isEmpty()) {
            markReviewed();
        }
        return m_importedPaths.mid(before);
    }

    QString placed = relative;
    if (placement.folder != folder) {
        BatchNamedFiles batch;
        placed = moveModelFile(m_root, m_db, archive, placement.folder, batch);
    }
    QStringList produced = {placed};
    if (options.mode == ArchiveImportMode::keepArchiveAndIndexModels) {
        const qsizetype before = m_importedPaths.size();
        if (indexArchiveEntries(placed) > 0) {
            QStringList ids;
            for (const QString& path : m_importedPaths.mid(before)) {
                if (const auto row = findModelByRelativePath(m_db, path)) {
                    ids.append(row->id);
                }
            }
            copyMissingMetadata(m_db, archive.id, ids);
            produced += m_importedPaths.mid(before);
        }
    }
    markReviewed();
    finish();
    return produced;
}

QJsonObject LibraryImporter::importResult() const
{
    QJsonObject result;
    result.insert(QStringLiteral("importedCount"), m_imported);
    result.insert(QStringLiteral("skippedUnsupportedCount"), m_skippedUnsupported);
    result.insert(QStringLiteral("skippedAlreadyInLibraryCount"), m_skippedAlreadyInLibrary);
    result.insert(QStringLiteral("failedCount"), m_failed.size());
    result.insert(QStringLiteral("duplicateCount"), m_duplicates.size());
    result.insert(QStringLiteral("scannedCount"), m_scanned);
    result.insert(QStringLiteral("addedCount"), m_added);
    result.insert(QStringLiteral("generatedThumbnailCount"), m_thumbnails);
    result.insert(QStringLiteral("copiedCompanionFileCount"), m_companions);
    result.insert(QStringLiteral("importedRelativePaths"), QJsonArray::fromStringList(m_importedPaths));
    result.insert(QStringLiteral("failedImports"), QJsonArray::fromStringList(m_failed));
    result.insert(QStringLiteral("skippedDuplicates"), m_duplicates);
    return result;
}

} // namespace brimwell::helper
