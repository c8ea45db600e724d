// The controller's side of the browser connector: the service it creates, what
// it tells the service about the library, and the import of every uploaded
// file with the page metadata and pictures that came with it.

#include "app/state/AppState.h"

#include "app/rules/ConnectorUploadNames.h"
#include "app/rules/ImportTexts.h"
#include "app/state/ErrorDescription.h"
#include "app/state/ConnectorImageDownload.h"
#include "app/state/ConnectorUploadFolder.h"
#include "platform/Console.h"
#include "platform/DetachedTask.h"
#include "services/library/AppSettings.h"
#include "services/library/LocalLibraryReader.h"
#include "services/library/LocalModelImageWriter.h"
#include "services/local/LocalConnectorService.h"
#include "services/local/LocalConnectorSpoolFile.h"
#include "app/rules/LibraryTexts.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QPointer>

namespace brimwell {

namespace {

const QString connectorCategory = QStringLiteral("connector");

QCoro::Task<LocalConnectorUploadResult> handleConnectorUpload(QPointer<AppState> self, LocalConnectorUploadRequest request)
{
    if (!self) {
        co_return LocalConnectorUploadResult{false, std::nullopt, std::nullopt, QStringLiteral("Brimwell is not ready.")};
    }
    auto importing = self->importConnectorUpload(std::move(request));
    co_return co_await std::move(importing);
}

LocalConnectorUploadResult failedUpload(const QString& error)
{
    return LocalConnectorUploadResult{false, std::nullopt, std::nullopt, error};
}

} // namespace

LocalConnectorService& AppState::localConnectorService()
{
    if (!m_localConnectorService) {
        QPointer<AppState> self(this);
        m_localConnectorService = std::make_unique<LocalConnectorService>(
            [self]() -> std::optional<LocalConnectorState> {
                return self ? self->localConnectorState() : std::nullopt;
            },
            [self](LocalConnectorUploadRequest request) { return handleConnectorUpload(self, std::move(request)); },
            localConnectorOptions);
        // Once per launch, as the connector comes into being: what earlier
        // uploads left behind is applied or cleared.
        recoverConnectorUploads();
    }
    return *m_localConnectorService;
}

std::optional<LocalConnectorState> AppState::localConnectorState() const
{
    if (isRemoteLibraryActive()) {
        return std::nullopt;
    }
    const QString root = libraryRootPath();
    return LocalConnectorState{root, root + QStringLiteral("/.brimwell/brimwell.db"), localConnectorFolderCache};
}

void AppState::refreshConnectorFolderCache()
{
    localConnectorFolderCache = listLibrarySubfolders(libraryRootPath());
    log(connectorCategory, QStringLiteral("folder cache refreshed folders=%1").arg(localConnectorFolderCache.size()));
}

QString AppState::connectorUploadsFolder() const
{
    // Inside the user's private spool folder rather than the shared temporary
    // directory, where another user could have prepared the folder's name.
    const QString spool =
        localConnectorOptions.spoolFolder.isEmpty() ? LocalConnectorSpoolFile::defaultFolder() : localConnectorOptions.spoolFolder;
    return QDir(spool).filePath(QStringLiteral("BrimwellConnectorUploads"));
}

QCoro::Task<LocalConnectorUploadResult> AppState::importConnectorUpload(LocalConnectorUploadRequest request)
{
    QPointer<AppState> self(this);
    // Once the program's end has begun it starts no new work: the upload is
    // refused as by a program that is gone, and the browser keeps its file.
    if (detachedWorkEnding().isCancelled()) {
        log(connectorCategory, QStringLiteral("upload refused at the end file=%1").arg(loggedName(request.fileName)));
        co_return failedUpload(QStringLiteral("Brimwell is not ready."));
    }
    if (request.fileData.isEmpty()) {
        log(connectorCategory, QStringLiteral("upload rejected empty file=%1").arg(loggedName(request.fileName)));
        co_return failedUpload(QStringLiteral("Upload did not contain a file."));
    }
    const LocalConnectorImportMetadata& metadata = request.metadata;
    const QString destination = connectorUploadDestinationFolder(metadata, request.folder);
    if (const std::optional<QString> refusal = connectorUploadFolderRefusal(destination)) {
        // The folder itself is not logged: it may be megabytes long.
        log(connectorCategory, QStringLiteral("upload rejected folder reason=%1").arg(*refusal));
        co_return failedUpload(*refusal);
    }
    const QString candidateName = request.fileName.isEmpty() ? metadata.fileName : request.fileName;
    QString usableName = folderNameFromPath(candidateName, QString());
    if (usableName.isEmpty()) {
        usableName = connectorUploadFallbackName(request.fileData.view(), QDateTime::currentDateTime());
    }
    const QString safeName = shortenedFileName(usableName, maximumUploadFileNameBytes);
    const QString root = libraryRootPath();
    QElapsedTimer elapsed;
    elapsed.start();
    log(connectorCategory, QStringLiteral("upload import started file=%1 bytes=%2 destination=%3 images=%4 thumbnailUrlSet=%5")
                               .arg(safeName)
                               .arg(request.fileData.size())
                               .arg(destination)
                               .arg(metadata.imageUrls.size())
                               .arg(flagText(!metadata.thumbnailUrl.isEmpty())));

    std::optional<QString> failure;
    bool removeUploadFolder = false;
    // Locked while this upload runs; released however the flow ends, so a
    // folder left behind is cleared (or its metadata applied) at the next start.
    std::unique_ptr<ConnectorUploadFolder> uploadFolder;
    const auto removeFolder = [&uploadFolder] {
        if (uploadFolder) {
            uploadFolder->remove();
        }
    };
    std::optional<CoreHelperImportResult> imported;
    ConnectorPendingUpload pending;
    try {
        const QString spool = QFileInfo(connectorUploadsFolder()).path();
        const QString privateFolderError = LocalConnectorSpoolFile::preparePrivateFolder(spool);
        if (!privateFolderError.isEmpty()) {
            throw AppStateError::message(privateFolderError);
        }
        uploadFolder = ConnectorUploadFolder::create(connectorUploadsFolder());
        const QString uploadFile = uploadFolder->filePath(safeName);
        const LocalConnectorUploadData data = request.fileData;
        // Large uploads are written off the main thread.
        auto writing = awaitDetached(runDetached(TaskPriority::userInitiated, [data, uploadFile] { data.saveToFile(uploadFile); }));
        co_await std::move(writing);
        if (!self) {
            removeFolder();
            co_return failedUpload(QStringLiteral("Brimwell is not ready."));
        }
        // The page metadata waits beside the upload until it is on the model,
        // with what a later start needs to find or redo the import should
        // this one be killed before its path is recorded.
        pending = ConnectorPendingUpload{root, QString(), metadata, destination, safeName, QDateTime::currentDateTimeUtc()};
        if (!uploadFolder->writePending(pending)) {
            throw AppStateError::message(
                QStringLiteral("Could not store the upload's page metadata in %1.").arg(uploadFolder->path()));
        }
        if (abandonConnectorUploadsBeforeImportForTesting) {
            uploadFolder.reset();
            co_return failedUpload(QStringLiteral("Brimwell is not ready."));
        }
        setIsLoadingLibrary(true);
        setStatusText(QStringLiteral("Importing browser download"));
        removeUploadFolder = true;
        auto importing = coreHelper().importFiles(root, destination, {uploadFile}, {});
        imported = co_await std::move(importing);
        if (abandonConnectorUploadsBeforeRecordingImportForTesting) {
            uploadFolder.reset();
            co_return failedUpload(QStringLiteral("Brimwell is not ready."));
        }
    } catch (...) {
        failure = currentErrorDescription();
    }
    if (!self) {
        removeFolder();
        co_return failedUpload(QStringLiteral("Brimwell is not ready."));
    }

    if (!failure && !imported->ok) {
        setIsLoadingLibrary(false);
        const QString message = imported->error ? *imported->error
                                                : imported->message.value_or(QStringLiteral("Import failed"));
        auto loading = loadLibrarySnapshot(message);
        co_await std::move(loading);
        removeFolder();
        co_return failedUpload(message);
    }

    QString relativePath;
    std::optional<QString> modelID;
    // Nothing was added: the library holds this content already, and the
    // upload is that copy. Its model keeps its own metadata and pictures.
    bool alreadyInLibrary = false;
    if (!failure) {
        if (imported->importedRelativePaths && !imported->importedRelativePaths->isEmpty()) {
            relativePath = imported->importedRelativePaths->first();
        } else if (imported->skippedDuplicates && !imported->skippedDuplicates->isEmpty()) {
            relativePath = imported->skippedDuplicates->first().firstCopyRelativePath;
            alreadyInLibrary = !relativePath.isEmpty();
        }
        if (!relativePath.isEmpty() && !alreadyInLibrary) {
            // From here a kill loses nothing: the next start finds the model
            // by this path and applies what is kept. Should the record fail to
            // be written, the metadata is still applied right now.
            pending.relativePath = relativePath;
            uploadFolder->writePending(pending);
        }
        if (abandonConnectorUploadsAfterImportForTesting) {
            // As a kill here would: the folder stays, its lock goes.
            uploadFolder.reset();
            co_return failedUpload(QStringLiteral("Brimwell is not ready."));
        }
        try {
            if (alreadyInLibrary) {
                auto finding = connectorUploadCopyID(relativePath);
                modelID = co_await std::move(finding);
            } else {
                auto applying = applyConnectorMetadata(metadata, relativePath);
                modelID = co_await std::move(applying);
            }
        } catch (...) {
            failure = currentErrorDescription();
        }
        if (!self) {
            removeFolder();
            co_return failedUpload(QStringLiteral("Brimwell is not ready."));
        }
    }

    if (failure) {
        if (removeUploadFolder) {
            removeFolder();
        }
        setIsLoadingLibrary(false);
        auto loading = loadLibrarySnapshot(*failure);
        co_await std::move(loading);
        if (self) {
            log(connectorCategory, QStringLiteral("upload import failed file=%1 error=%2").arg(safeName, *failure));
        }
        co_return failedUpload(*failure);
    }

    if (modelID && !alreadyInLibrary) {
        auto downloading = downloadConnectorImages(metadata, *modelID);
        co_await std::move(downloading);
        if (!self) {
            removeFolder();
            co_return failedUpload(QStringLiteral("Brimwell is not ready."));
        }
    }
    removeFolder();
    setIsLoadingLibrary(false);
    // The extension gets its answer now; the reload (which selects the new
    // model) follows on its own, however long a large library takes.
    const QString status = alreadyInLibrary ? connectorUploadAlreadyInLibraryText(relativePath) : imported->statusText();
    reloadAfterConnectorUpload(status, modelID, relativePath, elapsed);
    co_return LocalConnectorUploadResult{true, relativePath, modelID, std::nullopt};
}

QCoro::Task<void> AppState::reloadAfterConnectorUpload(QString status, std::optional<QString> modelID, QString relativePath,
                                                       QElapsedTimer elapsed)
{
    QPointer<AppState> self(this);
    auto loading = loadLibrarySnapshot(status, modelID);
    co_await std::move(loading);
    if (self) {
        log(connectorCategory, QStringLiteral("upload import succeeded elapsed=%1ms relativePath=%2 modelID=%3 status=%4")
                                   .arg(QString::number(elapsed.elapsed()), relativePath,
                                        modelID.value_or(QStringLiteral("nil")), status));
    }
}

QCoro::Task<void> AppState::recoverConnectorUploads()
{
    QPointer<AppState> self(this);
    // Only inside the user's own private folder is anything removed.
    if (!LocalConnectorSpoolFile::preparePrivateFolder(QFileInfo(connectorUploadsFolder()).path()).isEmpty()) {
        co_return;
    }
    const std::vector<std::unique_ptr<ConnectorUploadFolder>> abandoned
        = ConnectorUploadFolder::claimAbandoned(connectorUploadsFolder(), QDateTime::currentDateTimeUtc());
    bool applied = false;
    for (const std::unique_ptr<ConnectorUploadFolder>& folder : abandoned) {
        std::optional<ConnectorPendingUpload> pending = folder->readPending();
        const bool owedHere = pending && !isRemoteLibraryActive()
            && QDir::cleanPath(pending->libraryRoot) == QDir::cleanPath(libraryRootPath());
        if (owedHere) {
            // An upload whose application was killed before its page metadata
            // was on the model: it still goes there, with its pictures.
            try {
                if (pending->relativePath.isEmpty()) {
                    auto finding = importedConnectorUpload(*pending, *folder);
                    pending->relativePath = co_await std::move(finding);
                    if (!self) {
                        co_return;
                    }
                }
                std::optional<QString> modelID;
                if (!pending->relativePath.isEmpty()) {
                    // Recorded before the metadata goes on, so that a kill
                    // from here on needs no second import.
                    folder->writePending(*pending);
                    auto applying = applyConnectorMetadata(pending->metadata, pending->relativePath);
                    modelID = co_await std::move(applying);
                    if (!self) {
                        co_return;
                    }
                    applied = true;
                }
                if (modelID) {
                    auto downloading = downloadConnectorImages(pending->metadata, *modelID);
                    co_await std::move(downloading);
                    if (!self) {
                        co_return;
                    }
                }
                if (!pending->relativePath.isEmpty()) {
                    log(connectorCategory, QStringLiteral("upload metadata recovered relativePath=%1 modelID=%2")
                                               .arg(pending->relativePath, modelID.value_or(QStringLiteral("nil"))));
                }
            } catch (...) {
                if (!self) {
                    co_return;
                }
                // Kept for the next start.
                log(connectorCategory, QStringLiteral("upload metadata recovery failed folder=%1 relativePath=%2 error=%3")
                                           .arg(folder->path(), pending->relativePath, currentErrorDescription()));
                continue;
            }
        }
        folder->remove();
    }
    if (applied) {
        auto loading = loadLibrarySnapshot();
        co_await std::move(loading);
    }
}

QCoro::Task<QString> AppState::importedConnectorUpload(ConnectorPendingUpload pending, const ConnectorUploadFolder& folder)
{
    QPointer<AppState> self(this);
    const QString name = QFileInfo(pending.fileName).fileName();
    const QFileInfo upload(folder.filePath(name));
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || !pending.importStartedUtc.isValid() || upload.isSymLink()
        || !upload.isFile()) {
        // Nothing to import again: a record written before imports could be
        // redone, or one without its file.
        co_return QString();
    }
    // The same file imported again to the same place: the helper takes a copy
    // that an interrupted import placed without its row, imports one that
    // never arrived, and names the model that already holds this content.
    auto importing = coreHelper().importFiles(pending.libraryRoot, pending.destination, {upload.filePath()}, {});
    const CoreHelperImportResult imported = co_await std::move(importing);
    if (!self) {
        co_return QString();
    }
    if (!imported.ok) {
        log(connectorCategory, QStringLiteral("upload import not recovered file=%1 error=%2")
                                   .arg(name, imported.error.value_or(imported.message.value_or(QStringLiteral("Import failed")))));
        co_return QString();
    }
    if (imported.importedRelativePaths && !imported.importedRelativePaths->isEmpty()) {
        co_return imported.importedRelativePaths->first();
    }
    if (!imported.skippedDuplicates || imported.skippedDuplicates->isEmpty()) {
        co_return QString();
    }
    // The content is in the library already. It is this upload's own import
    // when that file was written after the import started (the helper writes
    // every copy anew); a model the library held before keeps its own
    // metadata, as it would have had the upload run to its end.
    const QString candidate = imported.skippedDuplicates->first().firstCopyRelativePath;
    const QFileInfo copy(QDir(pending.libraryRoot).filePath(candidate));
    if (!copy.isFile() || copy.lastModified().toUTC() < pending.importStartedUtc) {
        co_return QString();
    }
    co_return candidate;
}

QCoro::Task<std::optional<QString>> AppState::connectorUploadCopyID(QString relativePath)
{
    LocalLibraryReader reader;
    reader.libraryRootURL = QUrl::fromLocalFile(libraryRootPath());
    auto reading = reader.loadModel(relativePath);
    const std::optional<ModelItem> model = co_await std::move(reading);
    co_return model ? std::optional<QString>(model->id) : std::nullopt;
}

QCoro::Task<std::optional<QString>> AppState::applyConnectorMetadata(LocalConnectorImportMetadata metadata, QString relativePath)
{
    if (relativePath.isEmpty()) {
        co_return std::nullopt;
    }
    QPointer<AppState> self(this);
    const QString root = libraryRootPath();
    LocalLibraryReader reader;
    reader.libraryRootURL = QUrl::fromLocalFile(root);
    // The one row, by its path: a large library is not read whole for it.
    auto reading = reader.loadModel(relativePath);
    const std::optional<ModelItem> model = co_await std::move(reading);
    if (!self || !model) {
        co_return std::nullopt;
    }

    const QString title = metadata.title.trimmed();
    const QString author = metadata.author.trimmed();
    const QString authorUrl = metadata.authorUrl.trimmed();
    const QString sourceUrl = metadata.sourceUrl.trimmed();
    const QString sourceSite = metadata.sourceSite.trimmed();
    const QString summary = metadata.summary.trimmed();
    const QString description = metadata.description.trimmed();
    const QString printSettings = metadata.printSettingsJson.trimmed();
    const QString packageInfo = metadata.packageInfo.trimmed();
    // The tags as the library stores them, so what the upload's bounds
    // counted is what is written.
    const QString tags = normalizedTagText(metadata.tags.join(QLatin1Char(',')));
    const bool nothingGiven = title.isEmpty() && author.isEmpty() && authorUrl.isEmpty() && sourceUrl.isEmpty() &&
                              sourceSite.isEmpty() && summary.isEmpty() && description.isEmpty() && printSettings.isEmpty() &&
                              packageInfo.isEmpty() && tags.isEmpty();
    if (nothingGiven) {
        co_return model->id;
    }

    CoreHelperImportedMetadataUpdate update;
    update.relativePath = relativePath;
    update.title = title.isEmpty() ? model->title : title;
    update.author = author.isEmpty() ? model->author : author;
    update.authorUrl = authorUrl.isEmpty() ? model->authorUrl : authorUrl;
    update.sourceUrl = sourceUrl.isEmpty() ? model->sourceUrl : sourceUrl;
    update.sourceSite = sourceSite;
    update.summary = summary.isEmpty() ? model->summary : summary;
    update.description = description.isEmpty() ? model->description : description;
    update.tags = tags.isEmpty() ? model->tags.join(QStringLiteral(", ")) : tags;
    update.printSettings = printSettings.isEmpty() ? model->printSettings : printSettings;
    update.packageInfo = packageInfo;
    const QString modelID = model->id;

    auto updating = coreHelper().updateImportedMetadata(root, update);
    const CoreHelperMetadataUpdateResult result = co_await std::move(updating);
    if (!result.ok) {
        // The page metadata was not written: that is a failed upload, not a
        // success with the model's old metadata.
        throw AppStateError::message(result.error.value_or(result.message.value_or(
            QStringLiteral("Could not save the page metadata of the browser download."))));
    }
    co_return result.id.value_or(modelID);
}

QCoro::Task<void> AppState::downloadConnectorImages(LocalConnectorImportMetadata metadata, QString modelID)
{
    QPointer<AppState> self(this);
    QStringList sent;
    if (const auto thumbnail = trimmedNonEmpty(metadata.thumbnailImageBase64)) {
        sent.append(*thumbnail);
    }
    for (const QString& extra : metadata.extraImageDataBase64) {
        if (!extra.trimmed().isEmpty()) {
            sent.append(extra);
        }
    }
    QStringList links;
    if (const auto thumbnailUrl = trimmedNonEmpty(metadata.thumbnailUrl)) {
        links.append(*thumbnailUrl);
    }
    for (const QString& link : metadata.imageUrls) {
        if (!link.trimmed().isEmpty()) {
            links.append(link);
        }
    }
    links = uniqueImageURLs(links).mid(0, maximumConnectorImageLinks);
    if (sent.isEmpty() && links.isEmpty()) {
        co_return;
    }

    // Pictures sent as text pass the same checks as downloaded ones before
    // anything is stored; every later library load reads what is stored.
    const qsizetype sentCount = sent.size();
    auto checking = awaitDetached(runDetached(TaskPriority::userInitiated, [sent = std::move(sent)] {
        QStringList accepted;
        for (const QString& text : sent) {
            if (accepted.size() >= maximumConnectorImages) {
                break;
            }
            if (std::optional<QString> picture = checkedConnectorImageBase64(text)) {
                accepted.append(std::move(*picture));
            }
        }
        return accepted;
    }));
    QStringList images = co_await std::move(checking);
    if (!self) {
        co_return;
    }
    if (images.size() < sentCount) {
        consoleMessage(QStringLiteral("Brimwell connector image data refused: %1 of %2 pictures sent with the upload "
                                      "are not pictures Brimwell can show, are too large or are too many")
                           .arg(sentCount - images.size())
                           .arg(sentCount));
    }

    for (const QString& link : links) {
        try {
            auto downloading = downloadImageAsBase64(connectorImageNetwork(), link, metadata.sourceUrl,
                                                     connectorImageDownloadDeadline);
            images.append(co_await std::move(downloading));
        } catch (...) {
            consoleMessage(QStringLiteral("Brimwell connector image download failed: %1 %2").arg(link, currentErrorDescription()));
        }
        if (!self) {
            co_return;
        }
    }
    if (images.isEmpty()) {
        co_return;
    }
    try {
        LocalModelImageWriter writer;
        writer.libraryRootURL = QUrl::fromLocalFile(libraryRootPath());
        auto writing = writer.replaceImages(modelID, images.first(), images.mid(1));
        co_await std::move(writing);
    } catch (...) {
        consoleMessage(QStringLiteral("Brimwell connector image database update failed: %1").arg(currentErrorDescription()));
    }
}

QNetworkAccessManager& AppState::connectorImageNetwork()
{
    if (!m_connectorImageNetwork) {
        m_connectorImageNetwork = std::make_unique<QNetworkAccessManager>();
    }
    return *m_connectorImageNetwork;
}

} // namespace brimwell
