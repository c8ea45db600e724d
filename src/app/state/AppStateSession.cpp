// The library session: started once per launch, after the onboarding, it
// builds the watched folders, starts the browser connector, scans or loads the
// library (the library watcher started or stopped first) and indexes the
// watched folders.

#include "app/state/AppState.h"

#include "services/library/AppSettings.h"

#include <QPointer>

namespace brimwell {

QCoro::Task<void> AppState::startLibrarySession()
{
    if (isOnboardingVisible()) {
        log(QStringLiteral("onboarding"), QStringLiteral("library session deferred until setup is complete"));
        co_return;
    }
    if (hasStartedLibrarySession) {
        co_return;
    }
    hasStartedLibrarySession = true;
    log(QStringLiteral("app"), QStringLiteral("library session started"));
    QPointer<AppState> self(this);

    startWatchFolderSources();
    refreshConnectorFolderCache();
    localConnectorService().start();
    // Watching starts before the scan walks the tree: a file that lands while
    // the scan runs is reported, not taken into the watcher's first listing.
    applyLibraryWatchSetting();

    if (settings().scanOnStartup()) {
        shouldScanSelectedLibraryAtSessionStart = false;
        auto refreshing = refreshLibrary(true, true);
        co_await std::move(refreshing);
    } else {
        const bool scanChosenLibrary = shouldScanSelectedLibraryAtSessionStart;
        shouldScanSelectedLibraryAtSessionStart = false;
        if (scanChosenLibrary) {
            auto refreshing = refreshLibrary(true, true);
            co_await std::move(refreshing);
        } else {
            auto loading = loadInitialLibrary();
            co_await std::move(loading);
        }
    }
    if (!self) {
        co_return;
    }

    m_replaceableStatus = statusText();
    auto scanning = scanWatchedFolders(true);
    co_await std::move(scanning);
    if (self) {
        // What the start ended with is no user's outcome: a change notice may replace it.
        m_replaceableStatus = statusText();
    }
}

QCoro::Task<void> AppState::loadInitialLibrary(std::optional<QString> status)
{
    QPointer<AppState> self(this);
    setIsLoadingLibrary(true);
    setOperationStatusText(isRemoteLibraryActive()
                               ? QStringLiteral("Connecting to Brimwell Server and loading folders, models, and thumbnails.")
                               : QStringLiteral("Reading the local Brimwell database records."));
    auto loading = loadLibrarySnapshot(std::move(status));
    co_await std::move(loading);
    if (!self) {
        co_return;
    }
    setIsLoadingLibrary(false);
    setOperationStatusText(QString());
}

} // namespace brimwell
