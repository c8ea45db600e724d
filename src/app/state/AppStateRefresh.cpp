// The refresh of the library: a Core helper scan of the main library followed
// by a reload, behind a one-deep queue (one scan at a time; requests during a
// scan give exactly one rerun), the indexing pass over the watched folders and
// the user's Refresh action.

#include "app/state/AppState.h"

#include "app/state/ErrorDescription.h"
#include "platform/Collation.h"
#include "services/library/AppSettings.h"
#include "app/rules/LibraryTexts.h"

#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>

namespace brimwell {

// Reloads the remote library, queues a rerun or scans the local library. The task of a queued
// request ends at once, so awaiting it does not mean that the library has been refreshed.
QCoro::Task<void> AppState::refreshLibrary(bool startup, bool showsLoading, bool announces, bool retrySetAside)
{
    QPointer<AppState> self(this);
    if (isRemoteLibraryActive()) {
        log(QStringLiteral("library"), QStringLiteral("remote refresh requested startup=%1 server=%2")
                                           .arg(flagText(startup), settings().remoteServerUrl()));
        if (showsLoading) {
            setIsLoadingLibrary(true);
        }
        setOperationStatusText(startup ? QStringLiteral("Connecting to Brimwell Server and loading the remote library.")
                                       : QStringLiteral("Refreshing Brimwell Server folders, models, and thumbnails."));
        // At startup no status text is passed on, so the reload is not announced as a refresh.
        const std::optional<QString> status
            = startup ? std::nullopt : std::optional<QString>(QStringLiteral("Remote library refreshed"));
        auto loading = loadLibrarySnapshot(status);
        co_await std::move(loading);
        if (!self) {
            co_return;
        }
        if (showsLoading) {
            setIsLoadingLibrary(false);
        }
        setOperationStatusText(QString());
        co_return;
    }

    if (isCoreScanRunning) {
        needsScanAfterCurrentScan = true;
        // The wishes of all queued requests are joined with "or". A silent request followed by an
        // announced one gives a single rerun that announces.
        m_rerunAnnounces = m_rerunAnnounces || announces;
        m_rerunRetriesSetAside = m_rerunRetriesSetAside || retrySetAside;
        // The rerun raises no loading overlay of its own. A start-up request
        // that shows loading can only be the choice of another library folder,
        // which has already shown its empty library as loading; its rerun
        // takes that down when it has reloaded. A Refresh or a change report
        // queued here leaves the overlay alone.
        m_rerunShowsLoading = m_rerunShowsLoading || (startup && showsLoading);
        log(QStringLiteral("library"), QStringLiteral("scan queued because another scan is running startup=%1").arg(flagText(startup)));
        co_return;
    }
    isCoreScanRunning = true;
    // Cleared before the scan and not after it, so a value set while the scan runs is not wiped
    // out.
    libraryChangesUnscanned = false;
    if (showsLoading) {
        setIsLoadingLibrary(true);
    }
    if (announces) {
        setStatusText(startup ? QStringLiteral("Checking library") : QStringLiteral("Refreshing library"));
    }
    // Both log lines read this timer before the reload, so they give the time of the scan alone.
    QElapsedTimer elapsed;
    elapsed.start();
    const QString root = libraryRootPath();
    log(QStringLiteral("library"), QStringLiteral("scan started startup=%1 root=%2").arg(flagText(startup), root));
    setOperationStatusText(settings().generateThumbnailOnImport()
                               ? QStringLiteral("Scanning models and generating any missing thumbnails.")
                               : QStringLiteral("Scanning models and updating the Brimwell database."));

    std::optional<CoreHelperScanResult> result;
    QString failure;
    try {
        auto scanning = coreHelper().scanLibrary(root, startup, settings().excludedLibraryFolders(), retrySetAside);
        result = co_await std::move(scanning);
    } catch (...) {
        failure = currentErrorDescription();
    }
    if (!self) {
        co_return;
    }
    // Success is judged by the result and not by the failure text, which could be empty even after
    // an exception.
    if (result) {
        const QString status = result->statusText();
        log(QStringLiteral("library"), QStringLiteral("scan succeeded elapsed=%1ms status=%2").arg(elapsed.elapsed()).arg(status));
        setOperationStatusText(QStringLiteral("Reloading the library view with updated model data."));
        // A rescan after outside changes keeps what the status line says.
        const QString shown = announces ? status : statusText();
        auto loading = loadLibrarySnapshot(shown);
        co_await std::move(loading);
    } else {
        // A scan error is shown even when the request was not to announce anything, and the
        // library is still reloaded from what is already stored.
        setStatusText(failure);
        log(QStringLiteral("library"), QStringLiteral("scan failed elapsed=%1ms error=%2").arg(elapsed.elapsed()).arg(failure));
        setOperationStatusText(QStringLiteral("Reloading the library after the scan error."));
        // Handed to the reload as its status, so that the error text is passed along and not
        // replaced by a success message.
        const QString shown = statusText();
        auto loading = loadLibrarySnapshot(shown);
        co_await std::move(loading);
    }
    if (!self) {
        co_return;
    }

    // Both flags must be cleared before the nested call. With isCoreScanRunning still true, the
    // rerun would only queue itself again and no scan would follow.
    if (needsScanAfterCurrentScan) {
        needsScanAfterCurrentScan = false;
        isCoreScanRunning = false;
        // Each wish is read and reset in one step, so requests that arrive during the rerun start
        // from a clean set and are served by a rerun of their own.
        const bool rerunAnnounces = std::exchange(m_rerunAnnounces, false);
        const bool rerunShowsLoading = std::exchange(m_rerunShowsLoading, false);
        const bool rerunRetriesSetAside = std::exchange(m_rerunRetriesSetAside, false);
        auto rerun = refreshLibrary(true, rerunShowsLoading, rerunAnnounces, rerunRetriesSetAside);
        co_await std::move(rerun);
        if (!self) {
            co_return;
        }
    }

    isCoreScanRunning = false;
    // Comes after the awaited rerun, so an overlay raised by this call is not taken down here
    // until the queued work is done as well.
    if (showsLoading) {
        setIsLoadingLibrary(false);
    }
    setOperationStatusText(QString());
}

QCoro::Task<void> AppState::scanWatchedFolders(bool reload, bool retrySetAside)
{
    QPointer<AppState> self(this);
    QList<std::shared_ptr<MacWatchFolderSource>> sources;
    // The shared pointers are copied so that the sources stay alive, and the loop below stays
    // valid, if the map changes during one of the waits.
    for (const auto& [key, source] : watchFolderSources) {
        sources.append(source);
    }
    // Without watched folders nothing happens, not even the reload when it was asked for.
    if (sources.isEmpty()) {
        co_return;
    }
    const LibraryCollator collator;
    std::stable_sort(sources.begin(), sources.end(),
                     [&collator](const auto& a, const auto& b) { return collator.lessThan(a->displayName, b->displayName); });

    setIsScanningWatchFolders(true);
    setOperationStatusText(QStringLiteral("Indexing watched folders without moving their files."));
    std::optional<QString> keptStatus;
    for (const std::shared_ptr<MacWatchFolderSource>& source : sources) {
        auto scanning = scanWatchedFolder(source, retrySetAside);
        std::optional<QString> status = co_await std::move(scanning);
        if (!self) {
            co_return;
        }
        // The last folder that reports a status wins. If the first of three reports one, the
        // second another and the third none, the second one's text is kept.
        if (status) {
            keptStatus = std::move(status);
        }
    }
    // One reload after all the folders, not one for each. Without it the kept status is not shown
    // by this method.
    if (reload) {
        auto loading = loadLibrarySnapshot(keptStatus);
        co_await std::move(loading);
        if (!self) {
            co_return;
        }
    }
    setIsScanningWatchFolders(false);
    setOperationStatusText(QString());
}

QCoro::Task<void> AppState::refreshLibraryManually()
{
    QPointer<AppState> self(this);
    // Comes first, because scanWatchedFolders below goes through the sources that exist by then.
    startWatchFolderSources();
    if (isRemoteLibraryActive()) {
        const QString status = QStringLiteral("Remote library refreshed");
        auto loading = loadLibrarySnapshot(status);
        co_await std::move(loading);
    } else {
        // Not a startup request; it shows loading, announces its result and retries what was set
        // aside.
        auto refreshing = refreshLibrary(false, true, true, true);
        co_await std::move(refreshing);
    }
    if (!self) {
        co_return;
    }
    // Follows the main library on both routes, so the watched folders are indexed for a remote
    // library too. Its own reload then brings their models into the view.
    auto scanning = scanWatchedFolders(true, true);
    co_await std::move(scanning);
}

} // namespace brimwell
