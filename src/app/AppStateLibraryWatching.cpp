// Library watching: while the setting is on, a file watcher on the library
// root reloads the snapshot from the database 1.6 seconds after the last
// reported change. It never scans: files added by hand enter the database with
// the next scan.

#include "app/AppState.h"

#include "app/ErrorDescription.h"
#include "services/library/AppSettings.h"
#include "services/local/LibraryFileWatcher.h"

#include <QPointer>

namespace brimwell {

namespace {

const QString watcherCategory = QStringLiteral("watcher");

QStringList localPaths(const QList<QUrl>& urls)
{
    // A URL that is not local becomes an empty string but keeps its place, so the number of paths
    // equals the number of reported URLs.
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
    // Only the first eight paths are named, which keeps the log line short; the caller logs the
    // full count beside them.
    for (QString path : paths.mid(0, 8)) {
        // Without this a folder path ending in "/" would give an empty name: "/lib/Gears/" becomes
        // "/lib/Gears" and then "Gears".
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
    // Starting also serves as restarting: the old watcher and any pending reload are stopped
    // first, so they cannot act alongside the new one.
    if (libraryWatcher) {
        libraryWatcher->stop();
    }
    if (watchScanTask) {
        watchScanTask->cancel();
    }
    const QString root = libraryRootPath();
    QPointer<AppState> self(this);
    // The callback holds a QPointer and not this, so a report that arrives after AppState is gone
    // does nothing.
    auto watcher = std::make_shared<LibraryFileWatcher>(QUrl::fromLocalFile(root), [self](const QList<QUrl>& urls) {
        if (self) {
            self->handleLibraryChanges(localPaths(urls));
        }
    }, fileWatcherOptions);
    try {
        watcher->start();
    } catch (...) {
        const QString error = currentErrorDescription();
        // Drops the previous watcher, which was already stopped above; the new one is still a
        // local and goes away on return.
        libraryWatcher.reset();
        setIsWatchingLibrary(false);
        setStatusText(error);
        log(watcherCategory, QStringLiteral("start failed root=%1 error=%2").arg(root, error));
        return;
    }
    // Stored only after start() succeeded, so a watcher held by this member is one that was
    // started.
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
    // A reload that is still waiting must be cancelled too, or it would run after watching was
    // switched off.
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
    if (changedPaths.isEmpty()) {
        return;
    }
    // Each new batch cancels the waiting reload and begins a new wait. With the 1.6 seconds named
    // above, changes at 0 and 1.0 seconds lead to one reload at 2.6 seconds.
    if (watchScanTask) {
        watchScanTask->cancel();
    }
    setStatusText(changedPaths.size() == 1 ? QStringLiteral("Library change detected")
                                           : QStringLiteral("%1 library changes detected").arg(changedPaths.size()));
    log(watcherCategory, QStringLiteral("changes detected count=%1 paths=%2").arg(changedPaths.size()).arg(lastComponents(changedPaths)));
    const CancellationToken token;
    // Kept in the member so that the next batch, a restart or a stop can cancel the wait that
    // begins below.
    watchScanTask = token;
    debouncedLibraryReload(token);
}

QCoro::Task<void> AppState::debouncedLibraryReload(CancellationToken token)
{
    QPointer<AppState> self(this);
    const bool slept = co_await cancellableSleep(token, changeDebounce);
    // The sleep may end by cancellation, or AppState may have gone meanwhile. The token is the
    // coroutine's own parameter, so it can be read before self is tested.
    if (!slept || token.isCancelled() || !self) {
        co_return;
    }
    log(watcherCategory, QStringLiteral("debounced refresh starting"));
    co_await loadLibrarySnapshot(statusText());
}

} // namespace brimwell
