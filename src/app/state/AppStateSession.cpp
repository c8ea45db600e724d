// The library session: started once per launch, after the onboarding, it
// builds the watched folders, starts the browser connector, finishes an import
// that a quit or a shutdown stopped, scans or loads the library (the library
// watcher started or stopped first) and indexes the watched folders.

#include "app/state/AppState.h"

#include "app/rules/BulkReports.h"
#include "app/state/ErrorDescription.h"
#include "app/state/ToldUnfinishedImports.h"
#include "services/corehelper/CoreHelperCommandLines.h"
#include "services/corehelper/LeftoverImportCheck.h"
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

    // An import stopped part-way (a quit, a shutdown) is finished before the
    // library is read or scanned: its files get their rows with what their
    // folder gives, its pictures are drawn, and what it never brought in is
    // reported as an import reports what it could not do.
    std::optional<CoreHelperImportResult> stoppedImport;
    if (!isRemoteLibraryActive() && libraryHasLeftoverImports(libraryRootPath())) {
        setIsLoadingLibrary(true);
        setOperationStatusText(QStringLiteral("Finishing an import that was stopped."));
        try {
            auto finishing = coreHelper().runCommand<CoreHelperImportResult>(commandline::finishImports(libraryRootPath()));
            stoppedImport = co_await std::move(finishing);
        } catch (...) {
            log(QStringLiteral("import"), QStringLiteral("finishing a stopped import failed error=%1").arg(currentErrorDescription()));
        }
        if (!self) {
            co_return;
        }
        if (stoppedImport) {
            log(QStringLiteral("import"), QStringLiteral("stopped import finished imported=%1 notImported=%2")
                                              .arg(stoppedImport->importedCount.value_or(0))
                                              .arg(stoppedImport->failedCount.value_or(0)));
        }
    }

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
    if (stoppedImport) {
        showImportReport(*stoppedImport);
        tellUnfinishedImports(*stoppedImport);
    }
    if (!isRemoteLibraryActive()) {
        tellUnfinishedMoves();
    }

    m_replaceableStatus = statusText();
    auto scanning = scanWatchedFolders(true);
    co_await std::move(scanning);
    if (self) {
        // What the start ended with is no user's outcome: a change notice may replace it.
        m_replaceableStatus = statusText();
    }
}

void AppState::tellUnfinishedImports(const CoreHelperImportResult& finished)
{
    const QStringList texts = finished.unfinishedImports.value_or(QStringList());
    const QStringList folders = finished.unfinishedImportFolders.value_or(QStringList());
    if (texts.size() != folders.size()) {
        return;
    }
    const QStringList untold = takeUntoldUnfinishedImports(toldUnfinishedImportsFilePath(), libraryRootPath(), folders);
    QStringList shown;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        if (untold.contains(folders.at(i))) {
            shown.append(texts.at(i));
        }
    }
    if (shown.isEmpty()) {
        return;
    }
    log(QStringLiteral("import"), QStringLiteral("stopped imports not finished: %1").arg(shown.join(QStringLiteral("; "))));
    showRunReport(QStringLiteral("import"), unfinishedImportsAlert(shown));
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
