// Library watching: while the setting is on, a file watcher on the library
// root has the library rescanned (through the refresh queue, so a burst gives
// one scan) and reloaded 1.6 seconds after the last reported change, once no
// file is still being written. Files Brimwell itself writes through the Core
// helper are not outside changes: reports during such a write are dropped and
// the watchers take its result as known when it ends.

#include "app/state/AppState.h"

#include "app/state/ErrorDescription.h"
#include "app/rules/LibraryChangeNotice.h"
#include "app/rules/LibraryTexts.h"
#include "services/library/AppSettings.h"
#include "services/local/LibraryFileWatcher.h"

#include <QDir>
#include <QPointer>

namespace brimwell {

namespace {

const QString watcherCategory = QStringLiteral("watcher");

QStringList localPaths(const QList<QUrl>& urls)
{
    QStringList paths;
    paths.reserve(urls.size());
    for (const QUrl& url : urls) {
        paths.append(url.toLocalFile());
    }
    return paths;
}

QString lastComponents(const QStringList& paths)
{
    QStringList names;
    for (QString path : paths.mid(0, 8)) {
        while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
            path.chop(1);
        }
        names.append(path.section(QLatin1Char('/'), -1));
    }
    return names.join(QLatin1Char(','));
}

} // namespace

void AppState::startLibraryWatcher()
{
    if (libraryWatcher) {
        libraryWatcher->stop();
    }
    if (watchScanTask) {
        watchScanTask->cancel();
    }
    const QString root = libraryRootPath();
    QPointer<AppState> self(this);
    auto watcher = std::make_shared<LibraryFileWatcher>(QUrl::fromLocalFile(root), [self](const QList<QUrl>& urls) {
        if (self) {
            self->handleLibraryChanges(localPaths(urls));
        }
    }, fileWatcherOptions);
    try {
        watcher->start();
    } catch (...) {
        const QString error = currentErrorDescription();
        libraryWatcher.reset();
        setIsWatchingLibrary(false);
        setStatusText(error);
        log(watcherCategory, QStringLiteral("start failed root=%1 error=%2").arg(root, error));
        return;
    }
    libraryWatcher = std::move(watcher);
    setIsWatchingLibrary(true);
    log(watcherCategory, QStringLiteral("started root=%1").arg(root));
}

void AppState::stopLibraryWatcher()
{
    if (libraryWatcher) {
        libraryWatcher->stop();
        libraryWatcher.reset();
    }
    if (watchScanTask) {
        watchScanTask->cancel();
    }
    setIsWatchingLibrary(false);
    log(watcherCategory, QStringLiteral("stopped"));
}

void AppState::applyLibraryWatchSetting()
{
    if (settings().watchLibraryFolder()) {
        startLibraryWatcher();
    } else {
        stopLibraryWatcher();
    }
}

void AppState::handleLibraryChanges(const QStringList& changedPaths)
{
    // Reports from a watcher of a library that has since been replaced are not this library's.
    const QString root = QDir::cleanPath(libraryRootPath());
    QStringList paths;
    for (const QString& path : changedPaths) {
        if (isPathInTree(QDir::cleanPath(path), root)) {
            paths.append(path);
        }
    }
    if (paths.isEmpty()) {
        return;
    }
    if (isOwnWriteInFlight(root)) {
        log(watcherCategory, QStringLiteral("own changes ignored count=%1").arg(paths.size()));
        return;
    }
    if (watchScanTask) {
        watchScanTask->cancel();
    }
    const QString notice = libraryChangeNoticeText(paths.size());
    if (libraryChangeNoticeMayReplace(statusText(), m_replaceableStatus)) {
        setStatusText(notice);
        m_replaceableStatus = notice;
    }
    libraryChangesUnscanned = true;
    log(watcherCategory, QStringLiteral("changes detected count=%1 paths=%2").arg(paths.size()).arg(lastComponents(paths)));
    const CancellationToken token;
    watchScanTask = token;
    debouncedLibraryReload(token);
}

QCoro::Task<void> AppState::debouncedLibraryReload(CancellationToken token)
{
    QPointer<AppState> self(this);
    for (;;) {
        auto sleeping = cancellableSleep(token, changeDebounce);
        const bool slept = co_await std::move(sleeping);
        if (!slept || token.isCancelled() || !self) {
            co_return;
        }
        // Once the program's end has begun, no new scan starts.
        if (detachedWorkEnding().isCancelled()) {
            log(watcherCategory, QStringLiteral("refresh not started at the end"));
            co_return;
        }
        // A file still being copied in is indexed once it is complete, never half.
        if (!libraryWatcher || !libraryWatcher->hasUnfinishedWrites()) {
            break;
        }
    }
    log(watcherCategory, QStringLiteral("debounced refresh starting"));
    if (isRemoteLibraryActive()) {
        // The library shown comes from the server; the folder has nothing to index.
        const QString status = statusText();
        auto loading = loadLibrarySnapshot(status);
        co_await std::move(loading);
    } else {
        auto refreshing = refreshLibrary(false, false, false);
        co_await std::move(refreshing);
    }
}

QCoro::Task<void> AppState::scanLibraryChangesBeforeMove()
{
    if (isRemoteLibraryActive()) {
        co_return;
    }
    // Once the program's end has begun, no scan starts and none is waited
    // for, so that accepted work ends within the quit's bound: the helper
    // reads again, before it moves, every record whose files have changed.
    if (detachedWorkEnding().isCancelled()) {
        log(watcherCategory, QStringLiteral("no scan before a move at the end"));
        co_return;
    }
    QPointer<AppState> self(this);
    // What the system has queued is taken now too: a file saved a moment ago
    // may name a file the move would take. Without a watcher nothing has seen
    // what changed on disk since the last scan, so the library is scanned.
    const bool taken = libraryWatcher && libraryWatcher->takeChanges();
    const bool scans = !libraryWatcher || taken || libraryChangesUnscanned;
    if (!scans && !isCoreScanRunning) {
        co_return;
    }
    // The browser stays in view while the move waits; the status line says why.
    setStatusText(QString(libraryScanWaitText));
    if (scans) {
        if (watchScanTask) {
            watchScanTask->cancel();
        }
        log(watcherCategory, libraryWatcher ? QStringLiteral("changes scanned before a move")
                                            : QStringLiteral("unwatched library scanned before a move"));
        // Not awaited here: the wait below follows it (or the scan it is
        // queued behind, as that scan's one rerun) and lets go at the end.
        refreshLibrary(false, false, false);
    }
    while (isCoreScanRunning) {
        auto waiting = cancellableSleep(CancellationToken(), std::chrono::milliseconds(20));
        co_await std::move(waiting);
        if (!self) {
            co_return;
        }
        if (detachedWorkEnding().isCancelled()) {
            log(watcherCategory, QStringLiteral("move no longer waits for the scan at the end"));
            co_return;
        }
    }
}

void AppState::noteHelperCommand(const QStringList& arguments, bool ended)
{
    const std::optional<QString> root = libraryTreeWrittenByHelper(arguments);
    if (!root) {
        return;
    }
    if (!ended) {
        ++m_ownWritesInFlight[*root];
        return;
    }
    const auto entry = m_ownWritesInFlight.find(*root);
    if (entry == m_ownWritesInFlight.end() || --entry.value() > 0) {
        return;
    }
    m_ownWritesInFlight.erase(entry);
    // The helper has exited, so every change it made is already queued for the watchers.
    if (libraryWatcher && QDir::cleanPath(libraryWatcher->rootURL().toLocalFile()) == *root) {
        libraryWatcher->absorbChanges();
    }
    for (const auto& [key, source] : watchFolderSources) {
        if (source->watcher && QDir::cleanPath(source->rootPath) == *root) {
            source->watcher->absorbChanges();
        }
    }
}

bool AppState::isOwnWriteInFlight(const QString& root) const
{
    return m_ownWritesInFlight.value(QDir::cleanPath(root)) > 0;
}

} // namespace brimwell
