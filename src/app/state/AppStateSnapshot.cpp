// Snapshot loading: every change of the library the user sees ends here. A
// load reads the whole library afresh (the main library's database or the
// remote server, then each watched folder's own index) and replaces the
// published folders and models wholesale.

#include "app/state/AppState.h"

#include "app/state/ErrorDescription.h"
#include "app/state/RemoteServerErrorMessage.h"
#include "platform/Collation.h"
#include "services/library/AppSettings.h"
#include "services/library/LocalLibraryReader.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace brimwell {

namespace {

// The server token as the remote client takes it: none when blank.
std::optional<QString> usableRemoteToken(const QString& token)
{
    return token.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(token);
}

QString textOrNil(const std::optional<QString>& value)
{
    return value ? *value : QStringLiteral("nil");
}

QList<std::shared_ptr<MacWatchFolderSource>> sourcesByDisplayName(
    const std::map<QString, std::shared_ptr<MacWatchFolderSource>>& sources)
{
    QList<std::shared_ptr<MacWatchFolderSource>> ordered;
    for (const auto& [key, source] : sources) {
        ordered.append(source);
    }
    const LibraryCollator collator;
    std::stable_sort(ordered.begin(), ordered.end(), [&collator](const auto& a, const auto& b) {
        return collator.lessThan(a->displayName, b->displayName);
    });
    return ordered;
}

} // namespace

QCoro::Task<void> AppState::loadLibrarySnapshot(std::optional<QString> status, std::optional<QString> preferredModelID,
                                                std::optional<QString> preferredFolderPath)
{
    QPointer<AppState> self(this);
    QElapsedTimer elapsed;
    elapsed.start();
    const quint64 generation = ++m_snapshotLoadGeneration;
    const QString source = isRemoteLibraryActive() ? QStringLiteral("remote") : QStringLiteral("local");
    log(QStringLiteral("library"), QStringLiteral("load snapshot started source=%1 preferredModel=%2 preferredFolder=%3")
                                       .arg(source, loggedName(textOrNil(preferredModelID)), loggedName(textOrNil(preferredFolderPath))));

    // A load that a later one overtakes never applies, so the selection it
    // was asked for (the model just imported or uploaded) goes on to the load
    // that does, unless that one asks for its own.
    if (preferredModelID) {
        m_wantedModelID = preferredModelID;
    }
    if (preferredFolderPath) {
        m_wantedFolderPath = preferredFolderPath;
    }
    const std::optional<QString> selectedAtStart = selectedModel() ? std::optional<QString>(selectedModel()->id)
                                                                   : std::nullopt;

    QElapsedTimer dataLoad;
    dataLoad.start();
    std::optional<MergedLibrarySnapshot> merged;
    std::optional<QString> failure;
    QString failureStatus;
    try {
        auto reading = m_snapshotReader ? m_snapshotReader() : readLibrarySnapshot();
        merged = co_await std::move(reading);
    } catch (const std::exception& error) {
        failure = errorDescription(error);
        failureStatus = source == QLatin1String("remote") && self
            ? remoteServerErrorMessage(error, settings().remoteServerUrl())
            : *failure;
    } catch (...) {
        failure = currentErrorDescription();
        failureStatus = *failure;
    }
    if (!self) {
        co_return;
    }
    const qint64 dataLoadMs = dataLoad.elapsed();

    if (generation != m_snapshotLoadGeneration) {
        // A load that started later owns the published library now; this
        // older result must not replace it when it arrives last.
        log(QStringLiteral("library"), QStringLiteral("load snapshot discarded source=%1 elapsedMs=%2 reason=newer load started")
                                           .arg(source)
                                           .arg(elapsed.elapsed()));
        co_return;
    }

    // The thumbnails of the library shown until now are no longer wanted.
    if (m_remoteThumbnailsTask) {
        m_remoteThumbnailsTask->cancel();
        m_remoteThumbnailsTask.reset();
    }
    m_arrivedThumbnails.clear();
    m_thumbnailsFetchedAgain.clear();
    m_thumbnailsToFetchAgain.clear();

    const std::optional<QString> wantedModel = std::exchange(m_wantedModelID, std::nullopt);
    const std::optional<QString> wantedFolder = std::exchange(m_wantedFolderPath, std::nullopt);
    if (!preferredModelID) {
        preferredModelID = wantedModel;
    }
    if (!preferredFolderPath) {
        preferredFolderPath = wantedFolder;
    }
    const std::optional<QString> modelToKeep = preferredModelID ? preferredModelID : selectedAtStart;

    if (failure) {
        setModels({});
        setFolders({});
        m_diagnostics->setLibraryPayloadMetrics({});
        setSelectedFolder(std::nullopt);
        selectModel(std::nullopt);
        setStatusText(failureStatus);
        log(QStringLiteral("library"), QStringLiteral("load snapshot failed source=%1 elapsed=%2ms error=%3")
                                           .arg(source)
                                           .arg(elapsed.elapsed())
                                           .arg(*failure));
        co_return;
    }

    QElapsedTimer apply;
    apply.start();
    const std::optional<LibraryFolder> previousFolder = selectedFolder();
    watchFolderModels = std::move(merged->watchFolderModels);
    setModels(merged->snapshot.models);
    setFolders(foldersWithFavourites(merged->snapshot.folders));
    m_diagnostics->setLibraryPayloadMetrics(diagnosticLibraryPayloadMetrics(models()));
    refreshConnectorFolderCache();
    if (!merged->snapshot.pendingThumbnailIds.isEmpty()) {
        startRemoteThumbnails(merged->snapshot.pendingThumbnailIds);
    }

    if (!selectedModelIDs().isEmpty()) {
        QSet<QString> loadedIDs;
        loadedIDs.reserve(models().size());
        for (const ModelItem& model : models()) {
            loadedIDs.insert(model.id);
        }
        QSet<QString> retained;
        for (const QString& id : selectedModelIDs()) {
            if (loadedIDs.contains(id)) {
                retained.insert(id);
            }
        }
        setSelectedModelIDs(retained);
    }

    std::optional<LibraryFolder> folder;
    if (preferredFolderPath) {
        // The folder itself first: the collation takes a name in either
        // Unicode form alike, and two such folders may both be on disk.
        const auto found = std::find_if(folders().cbegin(), folders().cend(), [&](const LibraryFolder& candidate) {
            return candidate.path == *preferredFolderPath;
        });
        if (found != folders().cend()) {
            folder = *found;
        }
        for (const LibraryFolder& candidate : folders()) {
            if (!folder && localizedCaseInsensitiveCompare(candidate.path, *preferredFolderPath) == 0) {
                folder = candidate;
            }
        }
    }
    if (!folder && previousFolder) {
        for (const LibraryFolder& candidate : folders()) {
            if (candidate.id == previousFolder->id) {
                folder = candidate;
                break;
            }
        }
    }
    if (!folder && !folders().isEmpty()) {
        folder = folders().first();
    }
    setSelectedFolder(folder);

    const std::vector<qsizetype> visible = visibleModelIndices();
    std::optional<ModelItem> modelToSelect;
    if (modelToKeep) {
        for (qsizetype index : visible) {
            if (models().at(index).id == *modelToKeep) {
                modelToSelect = models().at(index);
                break;
            }
        }
    }
    if (!modelToSelect && !visible.empty()) {
        modelToSelect = models().at(visible.front());
    }
    selectModel(modelToSelect);

    if (isSelectionMode() && selectedModelIDs().isEmpty()) {
        setIsSelectionMode(false);
    }
    setStatusText(status.value_or(QString()));

    log(QStringLiteral("library"),
        QStringLiteral("load snapshot succeeded source=%1 elapsedMs=%2 dataLoadMs=%3 stateApplyMs=%4 folders=%5 models=%6 "
                       "visible=%7 selected=%8 status=%9")
            .arg(source)
            .arg(elapsed.elapsed())
            .arg(dataLoadMs)
            .arg(apply.elapsed())
            .arg(folders().size())
            .arg(models().size())
            .arg(visible.size())
            .arg(selectedModel() ? loggedName(selectedModel()->id) : QStringLiteral("nil"), statusText()));
}

void AppState::startRemoteThumbnails(QStringList modelIDs)
{
    const CancellationToken cancel;
    m_remoteThumbnailsTask = cancel;
    // Runs on by itself; the token stops it when another library is shown.
    auto loading = m_remoteServerClient.loadThumbnails(settings().remoteServerUrl(),
        usableRemoteToken(settings().remoteServerToken()), std::move(modelIDs), remoteThumbnailSink(cancel), cancel);
}

void AppState::fetchThumbnailAgain(const QString& modelID)
{
    if (!isRemoteLibraryActive() || isWatchedFolderModel(modelID) || m_thumbnailsFetchedAgain.contains(modelID)) {
        return;
    }
    m_thumbnailsFetchedAgain.insert(modelID);
    m_thumbnailsToFetchAgain.append(modelID);
    if (m_thumbnailsToFetchAgain.size() == 1) {
        // The tiles of one paint ask together, and are fetched together.
        QTimer::singleShot(0, this, [this] { startFetchingThumbnailsAgain(); });
    }
}

void AppState::startFetchingThumbnailsAgain()
{
    QStringList modelIDs = std::exchange(m_thumbnailsToFetchAgain, {});
    if (modelIDs.isEmpty()) {
        return;
    }
    // Stopped with the library's other thumbnails when another library is shown.
    if (!m_remoteThumbnailsTask) {
        m_remoteThumbnailsTask = CancellationToken();
    }
    const CancellationToken cancel = *m_remoteThumbnailsTask;
    // They were files before, and go back to files: what a library keeps
    // in memory stays within its budget however often pictures come back.
    auto loading = m_remoteServerClient.loadThumbnails(settings().remoteServerUrl(),
        usableRemoteToken(settings().remoteServerToken()), std::move(modelIDs), remoteThumbnailSink(cancel), cancel,
        RemoteBrimwellServerClient::ThumbnailPlace::onDisk);
}

RemoteBrimwellServerClient::ThumbnailSink AppState::remoteThumbnailSink(CancellationToken cancel)
{
    QPointer<AppState> self(this);
    return [self, cancel](const QString& modelID, const RemoteBrimwellServerClient::RemoteThumbnail& thumbnail) {
        if (!self || cancel.isCancelled()) {
            return;
        }
        self->m_arrivedThumbnails.insert(modelID, thumbnail);
        if (!self->m_arrivedThumbnailsScheduled) {
            // Thumbnails that arrive together are applied together.
            self->m_arrivedThumbnailsScheduled = true;
            QTimer::singleShot(std::chrono::milliseconds(50), self.data(), [self] {
                if (self) {
                    self->applyArrivedThumbnails();
                }
            });
        }
    };
}

void AppState::applyArrivedThumbnails()
{
    m_arrivedThumbnailsScheduled = false;
    if (m_arrivedThumbnails.isEmpty()) {
        return;
    }
    const QHash<QString, RemoteBrimwellServerClient::RemoteThumbnail> arrived = std::exchange(m_arrivedThumbnails, {});
    // A picture that came back may be lost and fetched again later.
    for (auto it = arrived.cbegin(); it != arrived.cend(); ++it) {
        m_thumbnailsFetchedAgain.remove(it.key());
    }
    const auto withThumbnail = [&arrived](ModelItem& model) {
        const auto found = arrived.constFind(model.id);
        if (found == arrived.cend()) {
            return false;
        }
        if (const QString* base64 = std::get_if<QString>(&*found)) {
            model.thumbnailImageBase64 = *base64;
            model.storedThumbnailImageBase64 = *base64;
        } else {
            // Kept on disk: read where it is shown.
            model.unreadThumbnail = std::get<UnreadThumbnail>(*found);
        }
        return true;
    };
    QList<ModelItem> list = models();
    bool changed = false;
    for (ModelItem& model : list) {
        changed = withThumbnail(model) || changed;
    }
    if (changed) {
        setModels(list);
    }
    if (std::optional<ModelItem> selected = selectedModel(); selected && !selected->thumbnailImageBase64
                                                             && withThumbnail(*selected)) {
        setSelectedModel(selected);
        if (!selectedCarouselImageID()) {
            setSelectedCarouselImageID(selected->displayImages().isEmpty()
                                           ? std::nullopt
                                           : std::optional<QString>(selected->displayImages().first().id));
        }
    }
}

QCoro::Task<MergedLibrarySnapshot> AppState::readLibrarySnapshot()
{
    MergedLibrarySnapshot merged;
    // Everything this read needs is taken now: the controller is not touched
    // again once the first read is under way.
    const QList<std::shared_ptr<MacWatchFolderSource>> sources = sourcesByDisplayName(watchFolderSources);
    if (isRemoteLibraryActive()) {
        auto loading = m_remoteServerClient.loadLibrary(settings().remoteServerUrl(),
            usableRemoteToken(settings().remoteServerToken()));
        merged.snapshot = co_await std::move(loading);
    } else {
        LocalLibraryReader reader;
        reader.libraryRootURL = QUrl::fromLocalFile(libraryRootPath());
        auto primary = reader.loadSnapshot();
        merged.snapshot = co_await std::move(primary);
    }

    // One watched folder after the other, in the order of their names; any
    // failure fails the whole load rather than showing a partial library.
    for (const std::shared_ptr<MacWatchFolderSource>& source : sources) {
        LocalLibraryReader reader;
        reader.libraryRootURL = QUrl::fromLocalFile(source->rootPath);
        reader.databaseURL = QUrl::fromLocalFile(source->databasePath);
        reader.modelIDPrefix = watchedModelIDPrefix(source->key);
        reader.navigationRoot = watchedNavigationRoot(source->displayName);
        auto reading = reader.loadSnapshot();
        const LibrarySnapshot watched = co_await std::move(reading);
        appendWatchedFolderSnapshot(merged, watched, source->key);
    }

    recountMergedFolders(merged.snapshot.folders, merged.snapshot.models);
    co_return merged;
}

} // namespace brimwell
