#pragma once

#include "app/state/AppStateError.h"
#include "app/state/ArchiveImportPreview.h"
#include "app/state/ConnectorImageDownload.h"
#include "app/rules/BrowserModes.h"
#include "app/state/DiagnosticsRecorder.h"
#include "app/rules/LibrarySnapshotMerge.h"
#include "app/state/MacWatchFolderSource.h"
#include "app/rules/OptionsSection.h"
#include "app/state/PresentationStates.h"
#include "app/rules/RelatedFileCommand.h"
#include "app/rules/SlicerPrograms.h"
#include "app/state/SlicerTrackingRun.h"
#include "app/rules/WatchedModelOrigin.h"
#include "platform/AcceptedWork.h"
#include "app/state/UnfinishedMoves.h"
#include "platform/CancellationToken.h"
#include "platform/Console.h"
#include "platform/DetachedTask.h"
#include "preview/ModelPreviewer.h"
#include "preview/QuickLookPreviewer.h"
#include "services/corehelper/CoreHelperClient.h"
#include "services/library/AppSettings.h"
#include "services/library/LibraryRecords.h"
#include "services/local/AnonymousFeedbackReporterService.h"
#include "services/local/DirectUpdateService.h"
#include "services/local/MacManufacturingProgramDetectionService.h"
#include "services/local/LibraryFileWatcher.h"
#include "services/local/LocalConnectorService.h"
#include "services/local/SlicerOutputTrackingService.h"
#include "services/remote/RemoteBrimwellServerClient.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QMimeData;
class QNetworkAccessManager;
class QWidget;

namespace brimwell {

class AppSettings;
struct AlertRequest;
class ConnectorUploadFolder;
class LibraryFileWatcher;
struct ConnectorPendingUpload;

// The application's one controller. It lives on the main thread from the first
// time a window needs it until the process ends, holds the library data the
// views show, the selection, the browse settings, the status texts and every
// service and task handle. Views read its published state (each property has a
// change signal, emitted after every assignment) and call its actions.
class AppState : public QObject {
    Q_OBJECT

public:
    using ViewMode = brimwell::ViewMode;
    using SortMode = brimwell::SortMode;

    explicit AppState(QObject* parent = nullptr);
    ~AppState() override;

    // The one instance, created on first use (the program entry creates it).
    static AppState& shared();

#define BRIMWELL_PUBLISHED(Type, name, Setter)                                                                       \
public:                                                                                                              \
    const Type& name() const { return m_##name; }                                                                    \
    void Setter(const Type& value)                                                                                   \
    {                                                                                                                \
        m_##name = value;                                                                                            \
        Q_EMIT name##Changed();                                                                                      \
        afterAssigning_##name();                                                                                     \
    }                                                                                                                \
                                                                                                                     \
private:                                                                                                             \
    Type m_##name

    // Published state, in declaration order.
    BRIMWELL_PUBLISHED(QList<LibraryFolder>, folders, setFolders){};
    BRIMWELL_PUBLISHED(QList<ModelItem>, models, setModels){};
    BRIMWELL_PUBLISHED(std::optional<LibraryFolder>, selectedFolder, setSelectedFolder){};
    BRIMWELL_PUBLISHED(std::optional<ModelItem>, selectedModel, setSelectedModel){};
    BRIMWELL_PUBLISHED(std::optional<QString>, selectedCarouselImageID, setSelectedCarouselImageID){};
    BRIMWELL_PUBLISHED(QList<ModelImageItem>, selectedModelExtraImages, setSelectedModelExtraImages){};
    BRIMWELL_PUBLISHED(QString, searchText, setSearchText){};
    BRIMWELL_PUBLISHED(ViewMode, viewMode, setViewMode){ViewMode::large};
    BRIMWELL_PUBLISHED(SortMode, sortMode, assignSortMode){SortMode::title};
    BRIMWELL_PUBLISHED(QSet<QString>, selectedTypeFilters, setSelectedTypeFilters){};
    BRIMWELL_PUBLISHED(QSet<QString>, selectedSourceFilters, setSelectedSourceFilters){};
    BRIMWELL_PUBLISHED(bool, isDuplicateFilterEnabled, setIsDuplicateFilterEnabled){false};
    BRIMWELL_PUBLISHED(bool, showPrintedStatusMarkers, setShowPrintedStatusMarkers){false};
    BRIMWELL_PUBLISHED(QSet<QString>, collapsedFolderIDs, setCollapsedFolderIDs){};
    BRIMWELL_PUBLISHED(QSet<QString>, favouriteModelKeys, setFavouriteModelKeys){};
    BRIMWELL_PUBLISHED(bool, isSelectionMode, setIsSelectionMode){false};
    BRIMWELL_PUBLISHED(QSet<QString>, selectedModelIDs, setSelectedModelIDs){};
    BRIMWELL_PUBLISHED(bool, isLoadingLibrary, setIsLoadingLibrary){false};
    BRIMWELL_PUBLISHED(bool, isWatchingLibrary, setIsWatchingLibrary){false};
    BRIMWELL_PUBLISHED(bool, isScanningWatchFolders, setIsScanningWatchFolders){false};
    BRIMWELL_PUBLISHED(bool, isImportDropTargeted, setIsImportDropTargeted){false};
    BRIMWELL_PUBLISHED(std::optional<ArchiveContentsSheet>, archiveContentsSheet, setArchiveContentsSheet){};
    BRIMWELL_PUBLISHED(std::optional<RelatedFilesSheet>, relatedFilesSheet, setRelatedFilesSheet){};
    BRIMWELL_PUBLISHED(std::optional<DetectedMacProgramsSheet>, detectedProgramsSheet, setDetectedProgramsSheet){};
    BRIMWELL_PUBLISHED(bool, isDetectingInstalledPrograms, setIsDetectingInstalledPrograms){false};
    BRIMWELL_PUBLISHED(std::optional<ModelDescriptionSheet>, descriptionSheet, setDescriptionSheet){};
    BRIMWELL_PUBLISHED(std::optional<MetadataEditorState>, metadataEditor, setMetadataEditor){};
    BRIMWELL_PUBLISHED(std::optional<BatchMetadataEditorState>, batchMetadataEditor, setBatchMetadataEditor){};
    BRIMWELL_PUBLISHED(bool, isSidebarCollapsed, setIsSidebarCollapsed){false};
    BRIMWELL_PUBLISHED(bool, isOptionsPanelOpen, setIsOptionsPanelOpen){false};
    BRIMWELL_PUBLISHED(OptionsSection, selectedOptionsSection, setSelectedOptionsSection){OptionsSection::app};
    BRIMWELL_PUBLISHED(bool, isOnboardingVisible, setIsOnboardingVisible){false};
    BRIMWELL_PUBLISHED(bool, isTestingRemoteServer, setIsTestingRemoteServer){false};
    BRIMWELL_PUBLISHED(bool, isDiscoveringRemoteServer, setIsDiscoveringRemoteServer){false};
    BRIMWELL_PUBLISHED(QString, remoteServerStatusText, setRemoteServerStatusText){QStringLiteral("Not connected")};
    BRIMWELL_PUBLISHED(bool, isSendingAnonymousFeedback, setIsSendingAnonymousFeedback){false};
    BRIMWELL_PUBLISHED(QString, anonymousFeedbackStatusText, setAnonymousFeedbackStatusText){};
    BRIMWELL_PUBLISHED(QString, statusText, setStatusText){};
    BRIMWELL_PUBLISHED(QString, operationStatusText, setOperationStatusText){};
    BRIMWELL_PUBLISHED(QSet<QString>, updatingPrintedStatusModelIDs, setUpdatingPrintedStatusModelIDs){};

#undef BRIMWELL_PUBLISHED

public:
    // Services, created in the construction order and held for the process's life.
    AppSettings& settings() const { return *m_settings; }
    DirectUpdateService& directUpdateService() { return m_directUpdateService; }
    CoreHelperClient& coreHelper() const { return *m_coreHelper; }
    QuickLookPreviewer& quickLookPreviewer() const { return m_quickLookPreviewer; }
    ModelPreviewer& modelPreviewer() const { return m_modelPreviewer; }
    const SlicerOutputTrackingService& slicerOutputTracker() const { return m_slicerOutputTracker; }
    RemoteBrimwellServerClient& remoteServerClient() { return m_remoteServerClient; }
    AnonymousFeedbackReporterService& anonymousFeedbackReporter() { return m_anonymousFeedbackReporter; }
    const MacManufacturingProgramDetectionService& programDetectionService() const { return m_programDetectionService; }

    // Up axis chosen for a model in a preview window during this run, by model id.
    QHash<QString, QString> previewUpAxisOverrides;
    bool hasStartedLibrarySession = false;
    bool shouldScanSelectedLibraryAtSessionStart = false;

    // The diagnostic logger every part of the controller logs through: written
    // only while diagnostic mode is on.
    void log(const QString& category, const QString& message);
    DiagnosticLogger logger();
    // Shows the report of a run that ended (its alert). Once the program's end
    // has begun, the report goes to the log under `category` instead: input
    // is held back then, so an alert would wait for an answer nobody can give
    // and hold the end past its bound.
    void showRunReport(const QString& category, const AlertRequest& alert);

    // The library root: a folder path made from the settings at each use.
    QString libraryRootPath() const;

    // Starts the library session once per launch.
    QCoro::Task<void> startLibrarySession();

    // Applies a diagnostic-mode value from the settings.
    void setDiagnosticsEnabled(bool enabled);
    // The diagnostic log, its service loggers and the runtime sampler.
    DiagnosticsRecorder& diagnostics() const { return *m_diagnostics; }

    // Change handlers that keep the persisted view state in the settings.
    void persistViewMode();
    void persistSortMode();
    void persistPrintedStatusMarkers();
    void persistCollapsedFolderIDs();

    // Library view (AppStateLibraryView.cpp): derived from the published state
    // at each read, never cached.
    QList<ModelItem> visibleModels() const;
    // The same list as positions in models(), for callers that need no copies.
    std::vector<qsizetype> visibleModelIndices() const;
    QList<ModelItem> recentModels() const;
    QStringList availableTypeFilters() const;
    QStringList availableSourceFilters() const;
    int activeFilterCount() const;
    void toggleTypeFilter(const QString& value);
    void toggleSourceFilter(const QString& value);
    void clearFilters();
    QList<LibraryFolder> visibleFolders() const;
    bool isHiddenByCollapsedFolder(const LibraryFolder& folder) const;
    QList<LibraryFolder> sidebarCollectionFolders() const;
    QList<LibraryFolder> sidebarLibraryFolders() const;
    QList<LibraryFolder> sidebarWatchedFolders() const;
    bool isRemoteLibraryActive() const;
    QList<ModelItem> modelsNeedingArchiveReview() const;
    // Its size, counted without copying the models (for controls that recount on every refresh).
    qsizetype modelsNeedingArchiveReviewCount() const;
    qsizetype importsToReviewCount() const;
    // Both kinds of imports waiting for review, each model counted once.
    qsizetype importsAwaitingReviewCount() const;
    QString folderSubtitle() const;
    QString browserStatusLine() const;
    QString busyTitle() const;
    QString busyDetail() const;

    // Selection and folder navigation (AppStateSelection.cpp).
    void selectModel(const std::optional<ModelItem>& model);
    void toggleModelSelection(const ModelItem& model);
    void selectModelForContextMenu(const ModelItem& model);
    void toggleSelectionMode();
    bool isModelSelected(const ModelItem& model) const;
    QList<ModelItem> actionTargetModels() const;
    QList<ModelItem> contextMenuModels(const ModelItem& model) const;
    QString dragModelIDs(const ModelItem& model) const;
    bool isInMultiSelection() const;
    bool canSendTargetsToSlicer() const;
    void reconcileSelectionWithVisibleModels();
    // The same with the visible list already computed (positions in models()).
    void reconcileSelectionWithVisibleModels(const std::vector<qsizetype>& visible);
    bool folderHasChildren(const LibraryFolder& folder) const;
    void toggleFolderCollapsed(const LibraryFolder& folder);
    // Takes effect on the event loop's next turn; the current mode does nothing.
    void setSortMode(SortMode mode);
    // Whether a model was merged in from a watched folder, and where from.
    bool isWatchedFolderModel(const QString& modelID) const;
    std::optional<WatchedModelOrigin> watchedModelOrigin(const QString& modelID) const;
    // The folder the application lists a model in, which every reader of the
    // model reads it against: its watched folder, else the local library;
    // none for no model or a remote library's model (a downloaded file).
    std::optional<QString> listedRootOf(const std::optional<QString>& modelID) const;

    // Loads a model's gallery images; the controller starts with
    // libraryImagesLoader(), and tests may replace it.
    using ModelImagesLoader = std::function<QCoro::Task<QList<ModelImageItem>>(ModelItem)>;
    void setModelImagesLoader(ModelImagesLoader loader);
    // The loader the controller starts with: the library database's images.
    ModelImagesLoader libraryImagesLoader();

    // Favourites (AppStateFavourites.cpp).
    QString favouriteKey(const ModelItem& model) const;
    std::optional<QString> storedFavouriteKey(const QString& key) const;
    bool isFavourite(const ModelItem& model) const;
    QList<ModelItem> favouriteModels() const;
    void updateFavourites(const QList<ModelItem>& models);
    QList<LibraryFolder> foldersWithFavourites(const QList<LibraryFolder>& folders) const;
    void refreshFavouritesFolder();

    // Which watched folder each merged watched-folder model came from, by
    // merged model id; filled when a snapshot is read.
    QHash<QString, WatchedModelOrigin> watchFolderModels;

    // ---- Library session: start, snapshot loading, refresh and scan queue,
    // watched folders (AppStateSession.cpp, AppStateSnapshot.cpp,
    // AppStateRefresh.cpp, AppStateWatchedFolders.cpp).

    // A library scan started by refreshLibrary is running; a local refresh
    // asked for during it is due as one rerun.
    bool isCoreScanRunning = false;
    bool needsScanAfterCurrentScan = false;
    // The watched folders in use, by key, and their pending debounced scans.
    std::map<QString, std::shared_ptr<MacWatchFolderSource>> watchFolderSources;
    std::map<QString, CancellationToken> watchFolderScanTasks;

    // The first load of a session without a scan, under the busy overlay.
    QCoro::Task<void> loadInitialLibrary(std::optional<QString> status = std::nullopt);
    // Reads the whole library afresh (the main library or the remote server,
    // then every watched folder) and replaces the published library with it,
    // keeping or moving the selection. Never throws: a failure empties the
    // library and shows its text. A load that started earlier than another
    // never applies over it.
    QCoro::Task<void> loadLibrarySnapshot(std::optional<QString> status = std::nullopt,
                                          std::optional<QString> preferredModelID = std::nullopt,
                                          std::optional<QString> preferredFolderPath = std::nullopt);
    // The merged library of one load; changes nothing. Throws the first read's error.
    QCoro::Task<MergedLibrarySnapshot> readLibrarySnapshot();
    // What a load reads: readLibrarySnapshot unless tests replace it.
    using SnapshotReader = std::function<QCoro::Task<MergedLibrarySnapshot>()>;
    void setSnapshotReader(SnapshotReader reader) { m_snapshotReader = std::move(reader); }

    // A Core helper library scan followed by a reload (a server reload in
    // remote mode). At most one scan runs; requests during it give one rerun.
    // `announces` false is the watcher's rescan: it leaves the status line
    // alone (a failure still shows) and queues like any other request.
    // `retrySetAside` is the user's own Refresh: the scan reads once more the
    // files the helper set aside after they stopped it.
    QCoro::Task<void> refreshLibrary(bool startup, bool showsLoading, bool announces = true, bool retrySetAside = false);
    // Indexes every watched folder, one after the other, then reloads when
    // asked; `retrySetAside` as for refreshLibrary.
    QCoro::Task<void> scanWatchedFolders(bool reload, bool retrySetAside = false);
    // The user's Refresh: rebuilds the watched folders, refreshes the library
    // and indexes the watched folders.
    QCoro::Task<void> refreshLibraryManually();

    // <support folder>/Settings, which holds the watched folders' indexes.
    static QString applicationSettingsFolder();
    // Rebuilds the watched-folder sources and their watchers from the settings,
    // cancelling every pending watched-folder scan.
    void startWatchFolderSources();
    // Indexes one watched folder; gives the status text to show, if any.
    QCoro::Task<std::optional<QString>> scanWatchedFolder(std::shared_ptr<MacWatchFolderSource> source,
                                                          bool retrySetAside = false);
    // Debounced scan of one watched folder (cancel and replace).
    void scheduleWatchedFolderScan(const std::shared_ptr<MacWatchFolderSource>& source, bool reload);
    void watchedFolderChanged(const std::shared_ptr<MacWatchFolderSource>& source, const QStringList& changedPaths);
    // Asks for a folder and adds it as a watched folder.
    QCoro::Task<void> addWatchedFolder();
    void removeWatchedFolder(const QString& path);
    // How long change reports settle before a reload or a watched-folder scan.
    std::chrono::milliseconds changeDebounce{1600};
    // The latency and poll of every file watcher the controller starts.
    LibraryFileWatcherOptions fileWatcherOptions;

    // ---- Library watching (AppStateLibraryWatching.cpp): a watcher on the
    // library root rescans the library (through the refresh queue) and
    // reloads after outside changes; Brimwell's own writes are not reported.
    std::shared_ptr<LibraryFileWatcher> libraryWatcher;
    // The pending debounced rescan.
    std::optional<CancellationToken> watchScanTask;
    void startLibraryWatcher();
    void stopLibraryWatcher();
    // Starts or stops the watcher as the setting says.
    void applyLibraryWatchSetting();
    void handleLibraryChanges(const QStringList& changedPaths);
    // Outside changes have been reported that no library scan has started
    // to read since.
    bool libraryChangesUnscanned = false;
    // Before a move, which decides from the files as they are: the changes
    // the watcher has seen and no scan has read yet (reported, waiting for
    // its latency, or queued in the system) are scanned first, the whole
    // library when no watcher runs, and a scan already running is waited
    // for. The wait leaves the library as it is shown (not loading) and puts
    // its reason in the status line. Once the program's end has begun it
    // neither scans nor waits.
    QCoro::Task<void> scanLibraryChangesBeforeMove();
    // Counts the Core helper commands that write into a library tree while
    // they run (installed as the helper client's command observer); once the
    // last one for a tree has ended, its watchers take the result as known.
    void noteHelperCommand(const QStringList& arguments, bool ended);
    // Whether a helper command is writing into the tree at `root` now.
    bool isOwnWriteInFlight(const QString& root) const;

    // ---- Library folder choice and panel toggles (AppStateLibraryFolder.cpp).
    QCoro::Task<void> chooseLibraryFolder();
    // The folder an open panel for `path` starts in: the nearest existing
    // folder at or above it, else the home folder (never "/").
    static QString defaultLibraryPanelDirectory(const QString& path);
    // Stores the chosen library and scans it now, or when the session starts.
    void libraryFolderSelected(const QString& path);
    // Makes a library folder the user chose or kept (with its parents) when
    // it does not exist; a failure is logged and left to the session to show.
    void makeChosenLibraryFolder(const QString& path);
    void setWatchLibraryFolder(bool on);
    void completeOnboarding();
    void toggleSidebar();
    void toggleOptionsPanel();
    void closeOptionsPanel();
    void reopenOnboarding();
    void openOptions(OptionsSection section);

    // ---- Browser connector (AppStateConnector.cpp).
    // How the connector listens; read when the service is first used.
    LocalConnectorOptions localConnectorOptions;
    // How long each picture linked from an upload may take to download, all of it.
    std::chrono::milliseconds connectorImageDownloadDeadline = defaultConnectorImageDownloadDeadline;
    // The library's sub-folders offered to the browser, "\" between components.
    QStringList localConnectorFolderCache;
    // Created on first use and kept for the controller's life.
    LocalConnectorService& localConnectorService();
    // Nothing while the remote library is active.
    std::optional<LocalConnectorState> localConnectorState() const;
    void refreshConnectorFolderCache();
    // Imports one uploaded file with its page metadata and pictures, then
    // reloads with the new model selected. Never throws.
    QCoro::Task<LocalConnectorUploadResult> importConnectorUpload(LocalConnectorUploadRequest request);
    // Writes the page metadata onto the imported model; gives its id, or
    // nothing when it is not found. Throws the reader's or the helper's error,
    // and when the helper reports that it wrote nothing.
    QCoro::Task<std::optional<QString>> applyConnectorMetadata(LocalConnectorImportMetadata metadata, QString relativePath);
    // The id of the model at `relativePath`, for an upload the library already
    // held; nothing when it is not found. Throws the reader's error.
    QCoro::Task<std::optional<QString>> connectorUploadCopyID(QString relativePath);
    // Stores the upload's pictures (base64 ones and at most six downloaded
    // links) as the model's thumbnail and gallery. Never fails its caller.
    QCoro::Task<void> downloadConnectorImages(LocalConnectorImportMetadata metadata, QString modelID);
    // Tests: an upload stops right after its import, as if the application
    // had been killed there (its folder stays, its lock is released).
    bool abandonConnectorUploadsAfterImportForTesting = false;
    // ... before the helper is started, and after the helper's import but
    // before the application has recorded where it landed.
    bool abandonConnectorUploadsBeforeImportForTesting = false;
    bool abandonConnectorUploadsBeforeRecordingImportForTesting = false;

    // ---- Manual import and archive import options (AppStateImport.cpp).
    // The menu actions: an open panel for files or for folders, then an import
    // of what was chosen.
    void importFiles();
    void importFolder();
    // The main window's drop: imports the local files of a "text/uri-list".
    // True when the drop was taken (anything but an empty drop).
    bool importDroppedItems(const QMimeData& data);
    // Starts an import of files, folders and archives and returns at once.
    void importItems(const QStringList& itemPaths);
    // The task importItems starts: the archive choices, then the import.
    QCoro::Task<void> runImportItems(QStringList itemPaths);
    // The library folder an import goes to; nothing for the library root.
    std::optional<QString> manualImportDestinationFolder() const;
    QString manualImportProgressText(const QStringList& itemPaths,
                                     const QMap<QString, ManualArchiveImportOptions>& archiveOptions) const;
    // One Core helper import into the selected folder, its report and the reload.
    QCoro::Task<void> runManualImport(QStringList itemPaths, QMap<QString, ManualArchiveImportOptions> archiveOptions);
    // Shows the "Import Finished With Issues" alert when there is anything to report.
    void showImportReport(const CoreHelperImportResult& result);
    // Tells once which stopped imports the start could not finish, and why.
    void tellUnfinishedImports(const CoreHelperImportResult& finished);
    // The archives among and below the items that hold at least one model.
    QCoro::Task<QList<ArchiveImportPreview>> inspectArchivesForImport(QStringList itemPaths);
    // Asks for each archive in turn; nothing when a window was cancelled.
    QCoro::Task<std::optional<QMap<QString, ManualArchiveImportOptions>>> chooseArchiveImportOptions(QStringList itemPaths);
    // One "Import Archive" window, started from the remembered choice.
    std::optional<ArchiveImportOptionsResult> runArchiveImportOptionsModal(const ArchiveImportPreview& archive,
                                                                          int archiveCount);
    // The remembered archive choice, and remembering a new one.
    ManualArchiveImportOptions archiveImportDefaults() const;
    void storeArchiveImportDefaults(const ManualArchiveImportOptions& options);
    // Shows the "Import Archive" window; installed by the views, answered by tests.
    ArchiveImportWindowPresenter archiveImportWindowPresenter;

    // ---- Archive review and the connector's review folder (AppStateImportReview.cpp).
    // Decides the archives that wait for review one by one, or opens the
    // "Imports to Review" folder when none waits. Returns at once.
    void reviewImports();
    // The task reviewImports starts.
    QCoro::Task<void> runArchiveReview();
    void openConnectorReviewFolder();
    void showConnectorReviewPrompt();

    // Manufacturing programs (AppStatePrograms.cpp): the three program slots,
    // chosen in a panel or filled from the installed programs found.
    void chooseProgramApplication(const QString& panelTitle, AppSettings::ProgramSlot slot);
    // Starts a search for the user; the result opens the detected-programs sheet.
    void detectInstalledPrograms();
    void applyDetectedPrograms(const std::optional<QUrl>& fdm, const std::optional<QUrl>& resin,
                               const std::optional<QUrl>& cnc);
    // The start-up search: fills each empty slot that exactly one program fits.
    QCoro::Task<void> autoApplyDetectedPrograms();
    // One search of the disk at a time; a request during a search shares its result.
    QCoro::Task<QList<DetectedMacManufacturingProgram>> runProgramDetection(TaskPriority priority);
    void logProgramDetection(const QList<DetectedMacManufacturingProgram>& programs, const QString& reason);
    // For tests: where the programs are looked for.
    void setProgramDetectionService(const MacManufacturingProgramDetectionService& service)
    {
        m_programDetectionService = service;
    }

    // Option actions (AppStateOptions.cpp): none returns a value or throws;
    // the outcome shows in the published texts and the log.
    void setSlicerOutputTracking(bool enabled);
    void sendAnonymousFeedback(AnonymousFeedbackKind kind, const QString& title, const QString& message,
                               bool includeDiagnostics);
    void revealLibraryFolder();
    void openAppSupportFolder();
    void clearImageCache();
    // A remote model's thumbnail file that a view found gone (the image cache
    // cleared, or the file evicted): fetched again from the server, once per
    // loss, and filled in like the library's other thumbnails.
    void fetchThumbnailAgain(const QString& modelID);
    // Asks the configured server for its status; a success turns the remote
    // library on. Tests and discoveries may overlap: the last to end writes last.
    void testRemoteServer();
    // Looks for servers on the local network; the first one found is stored,
    // turned on and tested.
    void discoverRemoteServers();
    // Writes or removes the desktop's autostart entry of the application.
    void applyStartAtLogin(bool enabled);
    // How long a discovery listens, in seconds.
    double remoteServerDiscoveryTimeout = 3.0;

    // ---- Model files (AppStateModelFiles.cpp): where a model's file lies. They
    // query the file system, change no state and never fail.
    // The library root as a directory URL, worked out afresh at each use.
    QUrl libraryRootURL() const;
    // The model's file: under its watched folder, as stored in remote mode,
    // else under the library root (an archive entry resolves to its archive).
    QUrl modelFileURL(const ModelItem& model) const;
    // A stored relative path rebuilt under `root` ("." and ".." dropped); when
    // nothing is there but the same path with forbidden characters replaced
    // exists, that one (logged). Otherwise the plain path, existing or not.
    QUrl resolvePortablePath(const QString& storedPath, const QUrl& root) const;

    // ---- Local files for actions (AppStateModelFetch.cpp). `reason` names the
    // calling action in the download log lines.
    // The model with a local fileURL: its file here, else (remote library
    // only) a fresh download. Throws the remote client's error.
    QCoro::Task<ModelItem> downloadRemoteArchive(ModelItem model, QString reason);
    QCoro::Task<QUrl> ensureLocalModelFile(ModelItem model, QString reason);
    // Writes one entry of a local archive to a file through the Core helper and
    // gives that file; `forDefaultApplication` keeps the entry's own name for
    // the program that opens it. Throws CoreHelperClientError.
    QCoro::Task<QUrl> extractArchiveEntry(QUrl archiveURL, QString modelID, QString entryPath,
                                          bool forDefaultApplication);

    // ---- Reveal and open (AppStateOpen.cpp): never throw; the outcome shows
    // in the status line and the log.
    void revealModelInFinder(const ModelItem& model);
    // Shows a file or folder in the file manager, or opens one with its
    // default application; when nothing takes it, the status line says so
    // and names it `name`.
    QCoro::Task<void> showInFileManager(QString path, QString name);
    QCoro::Task<void> openInDefaultApplication(QString path, QString name);
    void openModelInDefaultApplication(const ModelItem& model);
    QCoro::Task<void> openRemoteModelInDefaultApplication(ModelItem model);
    QCoro::Task<void> openArchiveBackedModel(ModelItem model, QString archiveRelativePath, QString entryPath);

    // ---- Preview routing (AppStatePreview.cpp): remote models are downloaded,
    // archive entries extracted, packages offer their previewable entries; the
    // file then goes by its extension to the default application (Blender),
    // the interactive preview (scene formats) or the quick preview panel.
    // Only previewArchiveEntry throws (to the archive contents sheet).
    void previewModel(const ModelItem& model);
    QCoro::Task<void> previewRemoteModel(ModelItem model);
    void previewModelFile(const ModelItem& model);
    QCoro::Task<void> previewArchiveBackedModel(ModelItem model, QString archiveRelativePath, QString entryPath);
    QCoro::Task<void> previewArchive(ModelItem model);
    QCoro::Task<void> previewArchiveEntry(ArchiveEntryItem entry, ModelItem model);
    // False when the routing has already ended in a failure text. A listed
    // model that is a link leading out of its folder (listedRootOf) is not
    // read by any preview.
    bool previewFile(const QUrl& fileURL, const QString& title, const std::optional<QString>& modelID,
                     const std::optional<QString>& upAxis);
    // Whether the file at `path`, listed in `root`, is a link leading out of
    // it: then its refusal is logged and shown, and nothing reads it.
    bool refusedAsLeadingOut(const QString& path, const std::optional<QString>& root, const QString& title);
    // "Y" or "Z": the given axis when not blank, else the settings' default.
    QString effectivePreviewUpAxis(const std::optional<QString>& value) const;
    // The axis chosen for the model earlier in this run, else its stored one.
    QString previewUpAxisOf(const ModelItem& model) const;

    // ---- Preview windows (AppStatePreviewWindows.cpp): the preview runtime's
    // window first, then the helper's web page, the native STL window, the
    // quick preview panel and last "Could not open preview".
    // `libraryRoot`: the folder the model is read against (listedRootOf).
    QCoro::Task<void> openCorePreviewScene(QUrl fileURL, std::optional<QString> libraryRoot, QString upAxis,
                                           std::chrono::steady_clock::time_point start, QString title,
                                           MeshPreviewTheme theme, std::optional<QString> modelID);
    // `refusal` is why the 3D preview did not open; the quick preview shows it.
    QCoro::Task<void> openFallbackPreview(QUrl fileURL, std::optional<QString> libraryRoot, QString title,
                                          MeshPreviewTheme theme, QString refusal);
    void previewUpAxisChanged(const QString& value, const std::optional<QString>& modelID, const QUrl& fileURL,
                              const QString& title);
    QCoro::Task<void> saveModelUpAxis(QString modelID, QString upAxis);
    // Makes the preview runtime's view of a scene file; throws
    // FilamentPreviewRuntimeError. Empty: the shared runtime library (tests
    // stand in for a missing or failing library).
    using PreviewRendererViewFactory
        = std::function<QWidget*(const QString& scenePath, const MeshPreviewTheme& theme, bool imperialUnits)>;
    PreviewRendererViewFactory previewRendererViewFactory;

    // The running slicer-output tracking of each model, by model id, and its run id.
    QHash<QString, CancellationToken> slicerTrackingTasks;
    QHash<QString, QUuid> slicerTrackingSessionIDs;

    // ---- Organising the library: folder actions (AppStateFolders.cpp), moves
    // and drops (AppStateMoves.cpp), deletes (AppStateDeletes.cpp) and the
    // printed status (AppStatePrintedStatus.cpp). The folder actions, moves and
    // deletes work on the local library through one Core helper command each
    // and reload with its outcome; they are refused while the remote library
    // is active.
    // Ask for a name (or a confirmation), then run the command in a task.
    void createFolder(const std::optional<LibraryFolder>& parent);
    void renameFolder(const LibraryFolder& folder);
    void deleteFolder(const LibraryFolder& folder);
    // Puts the folder on the list that library scans skip and refreshes.
    void hideFolderFromScans(const LibraryFolder& folder);
    QCoro::Task<void> runCreateFolder(QString newPath);
    QCoro::Task<void> runRenameFolder(QString oldPath, QString newPath);
    QCoro::Task<void> runDeleteFolder(LibraryFolder folder);
    // The loaded models in the folder and below it.
    qsizetype countModelsInFolder(const LibraryFolder& folder) const;
    // A collapsed folder stays collapsed under its new path.
    void rekeyCollapsedFolderID(const QString& oldPath, const QString& newPath);

    void moveSelectedModels(const LibraryFolder& folder);
    // Moves the models after the saves, updates and moves already running or
    // waiting; the program's end waits for it too. Ends when the move has.
    QCoro::Task<void> runMoveModels(QStringList modelIDs, QString folderPath);
    // Keeps the moves not made yet (at the program's end) for the next start,
    // which says which of their models were not moved.
    void keepUnfinishedMoves();
    // Reads the dropped ids at once and moves them in a task; false when the
    // folder takes no drops.
    bool handleModelDrop(const QMimeData& data, const LibraryFolder& folder);
    bool canDropOnFolder(const LibraryFolder& folder) const;
    bool canDragModel(const ModelItem& model) const;
    bool canMoveActionModels(const LibraryFolder& folder) const;

    // Asks for a confirmation and deletes the action targets from the disk
    // and the library.
    void deleteSelectedModels();
    QString deleteConfirmationText(const ModelItem& model) const;
    QCoro::Task<void> runDeleteModels(QList<ModelItem> models);

    // Shows the next status at once and stores it in the background (the
    // server's library in remote mode); a failure brings the old one back.
    void cyclePrintedStatus(const ModelItem& model);
    QCoro::Task<void> runPrintedStatusUpdate(ModelItem model, ModelItem::PrintedStatus newStatus,
                                             ModelItem::PrintedStatus previousStatus);
    void applyPrintedStatusLocally(const QString& modelID, ModelItem::PrintedStatus status);

    // ---- Related files (AppStateRelatedFiles.cpp).
    // Lists them in a task; a list with files opens the related files sheet.
    void showRelatedFiles(const ModelItem& model);
    // The path of a related file on this machine, written out by the Core
    // helper when it lies inside an archive. Throws.
    QCoro::Task<QString> materializeRelatedFile(RelatedFileItem file, RelatedFilesSheet sheet, bool defaultApplication);
    // Opens it with its default application; the outcome shows in the status line.
    QCoro::Task<void> openRelatedFile(RelatedFileItem file, RelatedFilesSheet sheet);
    // Which library, id and settings folder the commands name for a model.
    RelatedFileCommandContext relatedFileCommandContext(const ModelItem& model) const;

    // ---- Details carousel (AppStateImages.cpp): plain reads the details
    // panel calls while drawing, and the swap of a model refreshed by the server.
    QList<ModelImageItem> carouselImages(const ModelItem& model) const;
    std::optional<ModelImageItem> currentCarouselImage(const ModelItem& model) const;
    void replaceModel(const ModelItem& model);

    // ---- Slicer programs and output tracking (AppStateSlicer.cpp,
    // AppStateSlicerTracking.cpp).
    // "FDM", "Resin" or "CNC" for a model's project type, the default slicer
    // mode standing in for a missing one.
    QString effectiveProjectType(const QString& projectType) const;
    // The configured program of the project type's slot when it exists on
    // disk. Otherwise opens Options on Actions, shows "Configure your <program>
    // in Options." and throws AppStateError::configurationRequired with it.
    QUrl resolveSlicerApplication(const QString& projectType);
    // Starts capturing the G-code that the program exports for the model (a
    // new send of the same model replaces the earlier run). Does nothing but
    // log while tracking is switched off.
    void startSlicerOutputTracking(const ModelItem& model, const QUrl& sourceModelFile, const QUrl& programURL,
                                   const SlicerProcessSession& launched, const QDateTime& sendTime);
    // For tests: where and how often tracking runs look for output.
    void setSlicerOutputTracker(const SlicerOutputTrackingService& tracker) { m_slicerOutputTracker = tracker; }

    // ---- Sending to the slicer (AppStateSlicerSend.cpp). Failures end in the
    // status line and the log, never thrown to the views.
    // Slicer-ready models go to their program, anything else to its default application.
    void openModel(const ModelItem& model);
    // Sends the slicer-ready action targets.
    void sendSelectedToSlicer();
    // One after the other, each to the program of its project type; the first
    // failure ends the batch.
    QCoro::Task<void> sendModelsToSlicer(QList<ModelItem> models);
    // Opens the model's local file, its archive entry, or the one slicer-ready
    // entry of its archive with the program and starts tracking; true when the
    // program was opened. An archive with several such entries opens the
    // archive contents sheet when `offersChoice`. Throws.
    QCoro::Task<bool> sendModelToSlicer(ModelItem model, QUrl programURL, bool offersChoice);
    // Whether a ZIP without slicer-ready entries may go whole to OrcaSlicer.
    bool shouldSendZipDirectly(const ModelItem& model, const QUrl& archiveURL, const QUrl& programURL) const;

    // ---- Archive contents (AppStateArchiveContents.cpp): the listing of an
    // archive package and its entry actions. None throws.
    void openArchive(const ModelItem& model);
    QCoro::Task<void> loadArchiveContents(ModelItem model);
    QCoro::Task<void> previewArchiveSheetEntry(ArchiveEntryItem entry, ArchiveContentsSheet sheet);
    QCoro::Task<void> openArchiveEntry(ArchiveEntryItem entry, ArchiveContentsSheet sheet);
    // Starts the send and returns at once; an entry that cannot be sent does nothing.
    void sendArchiveEntryToSlicer(const ArchiveEntryItem& entry, const ArchiveContentsSheet& sheet);

    // ---- Metadata editing (AppStateMetadata.cpp): the description window,
    // the single-model editor, the batch and folder editors and their saves.
    void showDescription(const ModelItem& model);
    // Opens the editor and loads the model's images into its state.
    void editMetadata(const ModelItem& model);
    void editSelectedMetadata();
    void editFolderMetadata(const LibraryFolder& folder);
    // Both start the update and return at once; while one runs, another
    // Save or Apply does nothing.
    void applyBatchMetadata(const BatchMetadataEditorValues& values);
    void saveMetadata(const MetadataEditorValues& values);
    // A save counts as accepted from the moment the user presses Save: the
    // editor takes this then, before it reads its page, and hands it over
    // with the form, so a quit meanwhile waits for the save.
    static AcceptedWork acceptMetadataSave(const QString& modelID);
    void saveMetadata(const MetadataEditorValues& values, AcceptedWork accepted);
    bool isSavingMetadata() const { return m_isSavingMetadata; }
    // The issues alert of a batch update; nothing when nothing went wrong.
    void showMetadataUpdateReport(const CoreHelperBatchMetadataResult& result);

Q_SIGNALS:
    void foldersChanged();
    void modelsChanged();
    void selectedFolderChanged();
    void selectedModelChanged();
    void selectedCarouselImageIDChanged();
    void selectedModelExtraImagesChanged();
    void searchTextChanged();
    void viewModeChanged();
    void sortModeChanged();
    void selectedTypeFiltersChanged();
    void selectedSourceFiltersChanged();
    void isDuplicateFilterEnabledChanged();
    void showPrintedStatusMarkersChanged();
    void collapsedFolderIDsChanged();
    void favouriteModelKeysChanged();
    void isSelectionModeChanged();
    void selectedModelIDsChanged();
    void isLoadingLibraryChanged();
    void isWatchingLibraryChanged();
    void isScanningWatchFoldersChanged();
    void isImportDropTargetedChanged();
    void archiveContentsSheetChanged();
    void relatedFilesSheetChanged();
    void detectedProgramsSheetChanged();
    void isDetectingInstalledProgramsChanged();
    void descriptionSheetChanged();
    void metadataEditorChanged();
    void batchMetadataEditorChanged();
    void isSidebarCollapsedChanged();
    void isOptionsPanelOpenChanged();
    void selectedOptionsSectionChanged();
    void isOnboardingVisibleChanged();
    void isTestingRemoteServerChanged();
    void isDiscoveringRemoteServerChanged();
    void remoteServerStatusTextChanged();
    void isSendingAnonymousFeedbackChanged();
    void anonymousFeedbackStatusTextChanged();
    void statusTextChanged();
    void operationStatusTextChanged();
    void updatingPrintedStatusModelIDsChanged();

private:
    // What runs after each assignment of a published property; most have nothing.
    void afterAssigning_folders() {}
    void afterAssigning_models() {}
    void afterAssigning_selectedFolder() {}
    void afterAssigning_selectedModel() {}
    void afterAssigning_selectedCarouselImageID() {}
    void afterAssigning_selectedModelExtraImages() {}
    void afterAssigning_searchText() {}
    void afterAssigning_viewMode() { persistViewMode(); }
    void afterAssigning_sortMode() { persistSortMode(); }
    void afterAssigning_selectedTypeFilters() {}
    void afterAssigning_selectedSourceFilters() {}
    void afterAssigning_isDuplicateFilterEnabled() {}
    void afterAssigning_showPrintedStatusMarkers() { persistPrintedStatusMarkers(); }
    void afterAssigning_collapsedFolderIDs() { persistCollapsedFolderIDs(); }
    void afterAssigning_favouriteModelKeys() {}
    void afterAssigning_isSelectionMode() {}
    void afterAssigning_selectedModelIDs() {}
    void afterAssigning_isLoadingLibrary() {}
    void afterAssigning_isWatchingLibrary() {}
    void afterAssigning_isScanningWatchFolders() {}
    void afterAssigning_isImportDropTargeted() {}
    void afterAssigning_archiveContentsSheet() {}
    void afterAssigning_relatedFilesSheet() {}
    void afterAssigning_detectedProgramsSheet() {}
    void afterAssigning_isDetectingInstalledPrograms() {}
    void afterAssigning_descriptionSheet() {}
    void afterAssigning_metadataEditor() {}
    void afterAssigning_batchMetadataEditor() {}
    void afterAssigning_isSidebarCollapsed() {}
    void afterAssigning_isOptionsPanelOpen() {}
    void afterAssigning_selectedOptionsSection() {}
    void afterAssigning_isOnboardingVisible() {}
    void afterAssigning_isTestingRemoteServer() {}
    void afterAssigning_isDiscoveringRemoteServer() {}
    void afterAssigning_remoteServerStatusText() {}
    void afterAssigning_isSendingAnonymousFeedback() {}
    void afterAssigning_anonymousFeedbackStatusText() {}
    void afterAssigning_statusText() {}
    void afterAssigning_operationStatusText() {}
    void afterAssigning_updatingPrintedStatusModelIDs() {}

    QCoro::Task<void> runUserProgramDetection();
    QCoro::Task<void> runAnonymousFeedback(AnonymousFeedbackKind kind, QString title, QString message,
                                           bool includeDiagnostics, qint64 modelCount, QString libraryRoot);
    QCoro::Task<void> runRemoteServerTest(QString address, QString token);
    QCoro::Task<void> runRemoteServerDiscovery();
    QCoro::Task<void> loadSelectedModelImages(ModelItem model, CancellationToken token);
    // Fetches a remote library's thumbnails after its models are shown, and
    // fills them in as they arrive, a batch at a time.
    void startRemoteThumbnails(QStringList modelIDs);
    RemoteBrimwellServerClient::ThumbnailSink remoteThumbnailSink(CancellationToken cancel);
    void startFetchingThumbnailsAgain();
    void applyArrivedThumbnails();
    // Sets the status text and gives true when a local edit must not run
    // because the library comes from a server.
    bool refuseLocalEditInRemoteMode();
    QCoro::Task<void> promptAndCreateFolder(QString parentPath);
    QCoro::Task<void> promptAndRenameFolder(LibraryFolder folder);
    QCoro::Task<void> moveDroppedModels(QStringList modelIDs, QString folderPath);
    // The move itself, in its turn among the metadata runs.
    QCoro::Task<void> makeModelMove(QStringList modelIDs, QString folderPath, quint64 moveKey,
                                    std::shared_ptr<QPromise<void>> done);
    // Tells once, at the start, which models a move cut by the last end left where they were.
    void tellUnfinishedMoves();
    std::function<bool(const ModelItem&)> favouritePredicate() const;
    void restoreBrowserState();
    // Starts the file watcher of a watched folder (logging the outcome) and stops it.
    void startWatchFolderWatcher(const std::shared_ptr<MacWatchFolderSource>& source);
    void stopWatchFolderWatcher(MacWatchFolderSource& source);
    QCoro::Task<void> debouncedLibraryReload(CancellationToken token);
    QCoro::Task<void> rescanSelectedLibrary();
    // A new library folder is on its way in: the view is emptied and shows it loading.
    void showEmptyLibraryWhileLoading();
    QString connectorUploadsFolder() const;
    // The reload after a successful upload, with the new model selected, and
    // the upload's success log line once it is applied.
    QCoro::Task<void> reloadAfterConnectorUpload(QString status, std::optional<QString> modelID, QString relativePath,
                                                 QElapsedTimer elapsed);
    // Upload folders that no running upload owns: the page metadata kept in
    // one whose application was killed is applied to the model its import
    // made (the import is found, or done again); the folders are removed.
    QCoro::Task<void> recoverConnectorUploads();
    // The library path of the model that an interrupted upload's import made,
    // importing the kept file again when it never arrived; empty when the
    // upload gave no model of its own. Throws when the helper cannot be run.
    QCoro::Task<QString> importedConnectorUpload(ConnectorPendingUpload pending, const ConnectorUploadFolder& folder);
    QNetworkAccessManager& connectorImageNetwork();
    QCoro::Task<void> debouncedWatchedFolderScan(std::weak_ptr<MacWatchFolderSource> source, bool reload,
                                                 CancellationToken token);
    QCoro::Task<void> runSlicerOutputTracking(SlicerTrackingRun run, CancellationToken token);
    QCoro::Task<void> runArchiveEntrySend(ArchiveEntryItem entry, ArchiveContentsSheet sheet);
    // Gets the sheet's archive here and writes the entry out of it, logging
    // "entry <action> extract started" and "entry <action> extracted". Gives
    // the local archive's model and the written file; nothing when the
    // controller has gone meanwhile. Throws what the fetch or extraction throws.
    QCoro::Task<std::optional<std::pair<ModelItem, QUrl>>> extractSheetEntry(ArchiveEntryItem entry, ModelItem model,
                                                                             QString action, QString reason,
                                                                             bool forDefaultApplication);
    // Logs "entry <action> failed" for the entry and shows the failure.
    void reportSheetEntryFailure(const QString& action, const ArchiveEntryItem& entry, const ModelItem& model,
                                 const QString& failure);
    // Logs how getting a file for an action ended, as "<step> failed id=<id>
    // error=<failure>" (the failure also shown in the status line) or as
    // "<step> <doneWord> id=<id> <file facts>". True when the file is there.
    bool logFetchOutcome(const QString& category, const QString& step, const QString& doneWord, const QString& modelID,
                         const std::optional<QString>& failure, const QUrl& file);
    // Runs a save or batch update now, or after the ones already running and
    // waiting. Accepted is accepted: the program's end waits for it too
    // (`accepted` names it in the log should it not finish in time).
    void startMetadataRun(AcceptedWork accepted, std::function<void()> run);
    // Called by each save or batch update as it ends: starts the next one waiting.
    void finishMetadataRun();
    QCoro::Task<void> runBatchMetadata(BatchMetadataEditorValues values, std::optional<QUuid> editorID);
    QCoro::Task<void> runSaveMetadata(MetadataEditorValues values, std::optional<MetadataEditorState> editor);
    QCoro::Task<void> loadMetadataEditorImages(QUuid editorID, ModelItem model);
    // Marks the open editor of `editorID` as saving or not, with an error text.
    void updateMetadataEditor(const QUuid& editorID, bool isSaving, const QString& errorText);
    void updateBatchMetadataEditor(const QUuid& editorID, bool isSaving, const QString& errorText);

    QuickLookPreviewer& m_quickLookPreviewer;
    ModelPreviewer& m_modelPreviewer;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<DiagnosticsRecorder> m_diagnostics;
    DirectUpdateService m_directUpdateService;
    std::unique_ptr<CoreHelperClient> m_coreHelper;
    SlicerOutputTrackingService m_slicerOutputTracker;
    RemoteBrimwellServerClient m_remoteServerClient;
    AnonymousFeedbackReporterService m_anonymousFeedbackReporter;
    MacManufacturingProgramDetectionService m_programDetectionService;
    // The running search of the disk for programs, while one runs.
    std::optional<QFuture<QList<DetectedMacManufacturingProgram>>> m_programDetectionTask;
    bool m_diagnosticsEnabled = false;
    bool m_lastPublishedDiagnosticMode = false;
    // Cancels the running image load of the selected model.
    std::optional<CancellationToken> m_selectedModelImagesTask;
    ModelImagesLoader m_modelImagesLoader;

    // Counts snapshot loads as they start, so an earlier one never applies
    // its result over a later one.
    quint64 m_snapshotLoadGeneration = 0;
    // The thumbnails of the remote library shown, while they load, and those
    // that arrived and wait for the next batch.
    std::optional<CancellationToken> m_remoteThumbnailsTask;
    QHash<QString, RemoteBrimwellServerClient::RemoteThumbnail> m_arrivedThumbnails;
    bool m_arrivedThumbnailsScheduled = false;
    // Thumbnails asked for again and not arrived yet, and those waiting to be asked.
    QSet<QString> m_thumbnailsFetchedAgain;
    QStringList m_thumbnailsToFetchAgain;
    // The newest selection asked of a load that has not applied yet: the load
    // that wins carries it when it has none of its own.
    std::optional<QString> m_wantedModelID;
    std::optional<QString> m_wantedFolderPath;
    // A queued rerun shows its wording, and the busy overlay, only when a
    // request waiting for it asked for them (a library folder just chosen
    // shows loading until its own scan has ended).
    bool m_rerunAnnounces = false;
    bool m_rerunShowsLoading = false;
    bool m_rerunRetriesSetAside = false;
    // The status text the library itself put in the status line last (the
    // session start's outcome, a change notice): a change notice replaces only that.
    std::optional<QString> m_replaceableStatus;
    // Helper commands writing into each library tree now, by cleaned root.
    QHash<QString, int> m_ownWritesInFlight;
    SnapshotReader m_snapshotReader;
    std::unique_ptr<QNetworkAccessManager> m_connectorImageNetwork;
    // The model file and send time of each tracking run, by run id, kept
    // until no run is left, so each run can tell its own output from that of
    // the others (also of those whose program has already quit).
    QHash<QUuid, TrackedSlicerSend> m_activeSlicerSends;
    // A metadata save or batch update is running (or waiting its turn).
    bool m_isSavingMetadata = false;
    struct QueuedMetadataRun {
        std::function<void()> run;
        AcceptedWork accepted;
    };
    std::deque<QueuedMetadataRun> m_queuedMetadataRuns;
    std::optional<AcceptedWork> m_runningMetadataRun;
    // The moves asked for and not yet made, by the order they were asked in.
    QMap<quint64, UnfinishedMove> m_pendingMoves;
    quint64 m_lastMoveKey = 0;
    // Declared last so it goes first: no upload reaches a half-destroyed controller.
    std::unique_ptr<LocalConnectorService> m_localConnectorService;
};

} // namespace brimwell
