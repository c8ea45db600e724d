// Watched folders: folders outside the library whose models are indexed in
// place. Each has its own index in the settings folder and its own watcher; a
// change report leads, after a debounce, to a Core helper scan of that folder
// alone and a reload.

#include "app/state/AppState.h"

#include "app/state/ErrorDescription.h"
#include "app/rules/FolderPaths.h"
#include "app/rules/LibraryChangeNotice.h"
#include "platform/Collation.h"
#include "platform/StandardFolders.h"
#include "platform/UserDialogs.h"
#include "services/library/AppSettings.h"
#include "services/local/LibraryFileWatcher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>

namespace brimwell {

namespace {

const QString watchFolderCategory = QStringLiteral("watch-folder");


// The last path components of the first eight paths, joined by ",".
QString changedNames(const QStringList& paths)
{
    // Only eight names go into the log line, however long the report is; watchedFolderChanged logs
    // the full count beside them.
    QStringList names;
    for (const QString& path : paths.mid(0, 8)) {
        names.append(localPathName(path));
    }
    return names.join(QLatin1Char(','));
}

} // namespace

QString AppState::applicationSettingsFolder()
{
    return QDir(AppSettings::applicationSupportFolderURL().toLocalFile()).filePath(QStringLiteral("Settings"));
}

// Rebuilds both maps from the stored folder list: the old watchers stop, the waiting scans are
// cancelled, and each usable folder gets a new source object. Code that held a source from before
// the call must look it up again. No scan is scheduled here; addWatchedFolder does that for the
// folder it added.
void AppState::startWatchFolderSources()
{
    // A running scan may still own a source, so clearing the map does not necessarily destroy its
    // watcher; it has to be stopped explicitly.
    for (const auto& [key, source] : watchFolderSources) {
        stopWatchFolderWatcher(*source);
    }
    // Copies of a token share their state, so cancelling the one in the map reaches the coroutine
    // that holds the other copy. Clearing the map alone would tell it nothing.
    for (const auto& [key, token] : watchFolderScanTasks) {
        token.cancel();
    }
    watchFolderSources.clear();
    watchFolderScanTasks.clear();

    const QString supportFolder = AppSettings::applicationSupportFolderURL().toLocalFile();
    const QString libraryRoot = libraryRootPath();
    for (const QUrl& url : settings().watchFolderURLs()) {
        const QString path = standardizedFolderPath(url.toLocalFile());
        // A skipped folder stays in the settings, so one that is missing now is tried again at the
        // next rebuild.
        if (!QFileInfo::exists(path) || pathsOverlap(path, libraryRoot)) {
            log(watchFolderCategory, QStringLiteral("source unavailable or overlaps library root=%1").arg(path));
            continue;
        }
        auto source = std::make_shared<MacWatchFolderSource>(MacWatchFolderSource::make(path, supportFolder));
        startWatchFolderWatcher(source);
        watchFolderSources[source->key] = source;
    }

    // Two folders with the same name (ignoring case) are told apart by their paths.
    QHash<QString, int> nameCounts;
    // The names are all counted before one is changed. "Models" and "models" both count under
    // "models", which reaches 2, so each gets its path in brackets; a name counted once stays as
    // it is.
    for (const auto& [key, source] : watchFolderSources) {
        ++nameCounts[source->displayName.toLower()];
    }
    for (const auto& [key, source] : watchFolderSources) {
        if (nameCounts.value(source->displayName.toLower()) > 1) {
            source->displayName = QStringLiteral("%1 (%2)").arg(source->displayName, source->rootPath);
        }
    }
}

QCoro::Task<void> AppState::addWatchedFolder()
{
    OpenPanelRequest request;
    request.title = QStringLiteral("Add Watched Folder");
    request.message = QStringLiteral("Brimwell will index supported models in place without moving the original files.");
    request.prompt = QStringLiteral("Add Folder");
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    request.directory = StandardFolders::home();
    const QStringList chosen = UserDialogs::current().runOpenPanel(request);
    // Nothing chosen: settings and sources stay untouched.
    if (chosen.isEmpty() || chosen.first().isEmpty()) {
        co_return;
    }
    const QString path = standardizedFolderPath(chosen.first());

    bool overlaps = false;
    for (const QUrl& url : settings().watchFolderURLs()) {
        if (pathsOverlap(path, url.toLocalFile())) {
            overlaps = true;
            break;
        }
    }
    if (overlaps || pathsOverlap(path, libraryRootPath())) {
        AlertRequest alert;
        alert.style = AlertRequest::Style::informational;
        alert.message = QStringLiteral("Watched Folders");
        alert.informativeText = QStringLiteral("This folder overlaps the main library or another watched folder.");
        alert.buttons = {QStringLiteral("OK")};
        UserDialogs::current().runAlert(alert);
        co_return;
    }

    settings().addWatchFolder(QUrl::fromLocalFile(path));
    startWatchFolderSources();
    setStatusText(QStringLiteral("Added watched folder %1").arg(localPathName(path)));
    log(watchFolderCategory, QStringLiteral("added root=%1").arg(path));
    // The rebuild has made new source objects, so the added one is found by its path. If the
    // rebuild skipped the folder, nothing matches and no scan is scheduled.
    for (const auto& [key, source] : watchFolderSources) {
        if (source->rootPath == path) {
            scheduleWatchedFolderScan(source, true);
            break;
        }
    }
}

// Takes a folder out in a fixed order: watcher and waiting scan first, then the setting, the
// rebuild, the index on disk and finally the reload. A path that matches no source still goes
// through the settings, the rebuild and the reload.
void AppState::removeWatchedFolder(const QString& path)
{
    std::shared_ptr<MacWatchFolderSource> found;
    for (const auto& [key, source] : watchFolderSources) {
        if (localizedCaseInsensitiveCompare(source->rootPath, standardizedFolderPath(path)) == 0) {
            found = source;
            break;
        }
    }
    if (found) {
        stopWatchFolderWatcher(*found);
        if (const auto task = watchFolderScanTasks.find(found->key); task != watchFolderScanTasks.end()) {
            task->second.cancel();
        }
    }
    // Must come before the rebuild, which reads the stored list and would otherwise set the folder
    // up again.
    settings().removeWatchFolder(path);
    startWatchFolderSources();
    // The rebuild has emptied the map; this local reference is what keeps the source, and with it
    // the index path, alive until here.
    if (found) {
        // The index lives under our own key in the settings folder; a failure
        // to delete it is of no consequence to the library.
        QDir(found->indexFolderPath).removeRecursively();
    }
    loadLibrarySnapshot(QStringLiteral("Removed watched folder"));
    log(watchFolderCategory, QStringLiteral("removed root=%1").arg(path));
}

void AppState::watchedFolderChanged(const std::shared_ptr<MacWatchFolderSource>& source, const QStringList& changedPaths)
{
    if (changedPaths.isEmpty()) {
        return;
    }
    // Returns before the notice and the scheduling, so such a report neither touches the status
    // line nor restarts the debounce.
    if (isOwnWriteInFlight(source->rootPath)) {
        return;
    }
    // Like the library's own notice, it never replaces what the user's last action did.
    const QString notice = QStringLiteral("Change detected in %1").arg(source->displayName);
    if (libraryChangeNoticeMayReplace(statusText(), m_replaceableStatus)) {
        setStatusText(notice);
        // Remembered because the next check is given this text along with the current status, and
        // decides from the two whether it may be replaced.
        m_replaceableStatus = notice;
    }
    log(watchFolderCategory, QStringLiteral("changes detected root=%1 count=%2 paths=%3")
                                 .arg(source->rootPath)
                                 .arg(changedPaths.size())
                                 .arg(changedNames(changedPaths)));
    scheduleWatchedFolderScan(source, true);
}

// Debounces by replacement: each call cancels the folder's earlier token and starts a new wait.
// With a debounce of 2 seconds, say, reports at 0 and 1 seconds lead to one scan, at 3 seconds.
// Folders have separate entries, so they do not delay each other.
void AppState::scheduleWatchedFolderScan(const std::shared_ptr<MacWatchFolderSource>& source, bool reload)
{
    if (const auto pending = watchFolderScanTasks.find(source->key); pending != watchFolderScanTasks.end()) {
        pending->second.cancel();
    }
    const CancellationToken token;
    // Stored before the coroutine starts, because a QCoro task runs at once up to its first
    // suspension. The same token later tells the coroutine whether the entry is still its own.
    watchFolderScanTasks[source->key] = token;
    debouncedWatchedFolderScan(source, reload, token);
}

// Waits, scans, then reloads if asked. The arguments are taken by value because the coroutine
// outlives the call that started it, and the source is held weakly so that a waiting scan does not
// keep a removed folder's source alive.
QCoro::Task<void> AppState::debouncedWatchedFolderScan(std::weak_ptr<MacWatchFolderSource> weakSource, bool reload,
                                                       CancellationToken token)
{
    // The object may be destroyed during any of the waits below, so this pointer is checked after
    // each one before a member is used.
    QPointer<AppState> self(this);
    auto sleeping = cancellableSleep(token, changeDebounce);
    const bool slept = co_await std::move(sleeping);
    if (!slept || token.isCancelled() || !self) {
        co_return;
    }
    // Once the program's end has begun, no new scan starts.
    if (detachedWorkEnding().isCancelled()) {
        log(watchFolderCategory, QStringLiteral("scan not started at the end"));
        co_return;
    }
    // From here on the source is owned, so it stays valid during the scan even if a rebuild drops
    // it from the map.
    std::shared_ptr<MacWatchFolderSource> source = weakSource.lock();
    if (!source) {
        co_return;
    }
    setIsScanningWatchFolders(true);
    setOperationStatusText(QStringLiteral("Scanning watched folder %1.").arg(source->displayName));
    // The token is not handed on: a cancel during the scan lets it run to its end and only
    // prevents the reload below.
    auto scanning = scanWatchedFolder(source);
    const std::optional<QString> status = co_await std::move(scanning);
    if (!self) {
        co_return;
    }
    // Whether or not a newer change or a rebuild cancelled this scan while it
    // ran, the flag and the text it raised come down: a replacing scan raises
    // them again when it starts.
    setIsScanningWatchFolders(false);
    setOperationStatusText(QString());
    // The map entry is left alone here, since a replacing scan has put its own token there or a
    // rebuild has already removed it.
    if (token.isCancelled()) {
        co_return;
    }
    if (reload) {
        // What the scan found is news only where the status line holds no
        // newer outcome of the user's.
        const bool mayReplace = libraryChangeNoticeMayReplace(statusText(), m_replaceableStatus);
        // Where the line may not be replaced, the reload is given the text already shown instead
        // of the scan's.
        const std::optional<QString> shown = mayReplace ? status : std::optional<QString>(statusText());
        auto loading = loadLibrarySnapshot(shown);
        co_await std::move(loading);
        if (!self) {
            co_return;
        }
        if (mayReplace) {
            m_replaceableStatus = shown.value_or(QString());
        }
    }
    // A newer scan of the folder may have taken the entry meanwhile; it stays.
    if (const auto entry = watchFolderScanTasks.find(source->key); entry != watchFolderScanTasks.end() && entry->second == token) {
        watchFolderScanTasks.erase(entry);
    }
}

// Gives the text to show, or nothing when there is no news: the source is no longer current, this
// object has gone, or the scan changed nothing. A failed scan gives a failure text and does not
// throw the helper's error on.
QCoro::Task<std::optional<QString>> AppState::scanWatchedFolder(std::shared_ptr<MacWatchFolderSource> source,
                                                                  bool retrySetAside)
{
    const auto held = watchFolderSources.find(source->key);
    // Compares the object and not just the key, because a rebuild can put a new source under the
    // same key; a scan begun for the old one then ends here.
    if (held == watchFolderSources.end() || held->second != source || !QFileInfo::exists(source->rootPath)) {
        co_return std::nullopt;
    }
    QPointer<AppState> self(this);
    QElapsedTimer elapsed;
    elapsed.start();
    log(watchFolderCategory, QStringLiteral("scan started root=%1").arg(source->rootPath));

    // Stays empty when the helper throws, so an empty result means failure from here on and the
    // error text says why.
    std::optional<CoreHelperScanResult> result;
    QString error;
    try {
        auto scanning = coreHelper().scanExternalFolder(source->rootPath, applicationSettingsFolder(),
                                                        CoreHelperSettings::current(settings()), retrySetAside);
        result = co_await std::move(scanning);
    } catch (...) {
        error = currentErrorDescription();
    }
    if (!self) {
        co_return std::nullopt;
    }
    if (result && !result->ok) {
        // An answer that reports failure is a failed scan, whatever it counted.
        error = result->error.value_or(result->message.value_or(QStringLiteral("The scan reported a failure.")));
        // Dropping the result sends a reported failure down the same path as a thrown one.
        result.reset();
    }
    if (result) {
        log(watchFolderCategory, QStringLiteral("scan succeeded root=%1 elapsedMs=%2 indexed=%3 added=%4 deleted=%5 thumbnails=%6")
                                     .arg(source->rootPath)
                                     .arg(elapsed.elapsed())
                                     .arg(result->indexedCount.value_or(0))
                                     .arg(result->addedCount.value_or(0))
                                     .arg(result->deletedCount.value_or(0))
                                     .arg(result->generatedThumbnailCount.value_or(0)));
        const QString candidate = result->message.value_or(QStringLiteral("Watched folder refreshed"));
        // The indexed count alone is no news: 500 indexed with nothing added, deleted or drawn
        // gives no text, while one added model gives the message. Counts the helper left out are
        // taken as 0.
        const bool changed = result->addedCount.value_or(0) >= 1 || result->deletedCount.value_or(0) >= 1 ||
                             result->generatedThumbnailCount.value_or(0) >= 1;
        co_return changed ? std::optional<QString>(candidate) : std::nullopt;
    }
    const QString failure = QStringLiteral("Brimwell could not scan the watched folder %1.").arg(source->displayName);
    log(watchFolderCategory, QStringLiteral("scan failed root=%1 elapsedMs=%2 error=%3")
                                 .arg(source->rootPath)
                                 .arg(elapsed.elapsed())
                                 .arg(error));
    // Set here as well as returned, so the failure is shown even when the caller does not reload.
    setStatusText(failure);
    co_return failure;
}

} // namespace brimwell

namespace brimwell {

void AppState::startWatchFolderWatcher(const std::shared_ptr<MacWatchFolderSource>& source)
{
    QPointer<AppState> self(this);
    std::weak_ptr<MacWatchFolderSource> weakSource = source;
    // The source owns the watcher and the watcher owns this callback, so a strong reference to the
    // source would form a cycle and neither would be freed.
    source->watcher = std::make_shared<LibraryFileWatcher>(QUrl::fromLocalFile(source->rootPath), [self, weakSource](const QList<QUrl>& urls) {
        const std::shared_ptr<MacWatchFolderSource> held = weakSource.lock();
        if (!self || !held) {
            return;
        }
        QStringList paths;
        for (const QUrl& url : urls) {
            paths.append(url.toLocalFile());
        }
        self->watchedFolderChanged(held, paths);
    }, fileWatcherOptions);
    try {
        source->watcher->start();
    } catch (...) {
        // The source stays in use without a watcher: it can still be scanned, and the error is not
        // passed on, so the rebuild continues with the next folder.
        source->watcher.reset();
        log(watchFolderCategory, QStringLiteral("watcher start failed root=%1 error=%2").arg(source->rootPath, currentErrorDescription()));
        return;
    }
    log(watchFolderCategory, QStringLiteral("watcher started root=%1").arg(source->rootPath));
}

// Does nothing on a second call, which happens when removeWatchedFolder stops a source and the
// rebuild then meets it again.
void AppState::stopWatchFolderWatcher(MacWatchFolderSource& source)
{
    if (source.watcher) {
        source.watcher->stop();
        source.watcher.reset();
    }
}

} // namespace brimwell
