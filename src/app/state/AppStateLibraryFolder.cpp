// The library-folder choice and what follows it, the library-watch setter, the
// end of the onboarding and the main window's panel toggles.

#include "app/state/AppState.h"

#include "platform/StandardFolders.h"
#include "platform/UserDialogs.h"
#include "services/library/AppSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace brimwell {

QCoro::Task<void> AppState::chooseLibraryFolder()
{
    OpenPanelRequest request;
    request.title = QStringLiteral("Choose Library Folder");
    request.prompt = QStringLiteral("Choose");
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    request.directory = defaultLibraryPanelDirectory(libraryRootPath());
    const QStringList chosen = UserDialogs::current().runOpenPanel(request);
    if (chosen.isEmpty() || chosen.first().isEmpty()) {
        co_return;
    }
    libraryFolderSelected(chosen.first());
}

QString AppState::defaultLibraryPanelDirectory(const QString& path)
{
    QString current = QDir::cleanPath(QDir(path).absolutePath());
    if (current == QLatin1String("/")) {
        return StandardFolders::home();
    }
    // The nearest folder that still exists, but never the file-system root.
    while (true) {
        if (QFileInfo(current).isDir()) {
            return current;
        }
        current = QDir::cleanPath(current + QStringLiteral("/.."));
        if (current == QLatin1String("/")) {
            break;
        }
    }
    return StandardFolders::home();
}

void AppState::makeChosenLibraryFolder(const QString& path)
{
    if (path.isEmpty() || QFileInfo(path).isDir()) {
        return;
    }
    if (QDir().mkpath(path)) {
        log(QStringLiteral("library"), QStringLiteral("library folder created path=") + path);
    } else {
        // The session then says the folder is missing, as for any other.
        log(QStringLiteral("library"), QStringLiteral("library folder could not be created path=") + path);
    }
}

void AppState::libraryFolderSelected(const QString& path)
{
    const QString chosen = QDir::cleanPath(path);
    makeChosenLibraryFolder(chosen);
    settings().setLibraryFolderPath(chosen);
    shouldScanSelectedLibraryAtSessionStart = true;
    setStatusText(QStringLiteral("Library folder updated"));
    if (isOnboardingVisible()) {
        log(QStringLiteral("onboarding"), QStringLiteral("library folder selected path=%1 initialScan=true").arg(chosen));
        return;
    }
    if (hasStartedLibrarySession) {
        showEmptyLibraryWhileLoading();
        refreshConnectorFolderCache();
        localConnectorService().start();
        rescanSelectedLibrary();
        return;
    }
    startLibrarySession();
}

void AppState::showEmptyLibraryWhileLoading()
{
    // Nothing of the old library stays on show, and no load of it that is
    // still under way may bring it back.
    ++m_snapshotLoadGeneration;
    m_wantedModelID.reset();
    m_wantedFolderPath.reset();
    if (watchScanTask) {
        watchScanTask->cancel();
    }
    watchFolderModels.clear();
    setModels({});
    setFolders({});
    setSelectedModelIDs({});
    setIsSelectionMode(false);
    setSelectedFolder(std::nullopt);
    selectModel(std::nullopt);
    setIsLoadingLibrary(true);
}

QCoro::Task<void> AppState::rescanSelectedLibrary()
{
    shouldScanSelectedLibraryAtSessionStart = false;
    // The watcher follows the new root, watching before the scan walks it.
    applyLibraryWatchSetting();
    auto refreshing = refreshLibrary(true, true);
    co_await std::move(refreshing);
}

void AppState::setWatchLibraryFolder(bool on)
{
    settings().setWatchLibraryFolder(on);
    applyLibraryWatchSetting();
}

void AppState::completeOnboarding()
{
    // The first setup makes the library folder it offered (the default one
    // when the user kept it). Setup shown again later leaves a missing folder
    // missing: it may be on a disk that is not mounted now.
    if (!settings().hasCompletedOnboarding()) {
        makeChosenLibraryFolder(libraryRootPath());
    }
    settings().setHasCompletedOnboarding(true);
    setIsOnboardingVisible(false);
    startLibrarySession();
}

void AppState::toggleSidebar()
{
    setIsSidebarCollapsed(!isSidebarCollapsed());
}

void AppState::toggleOptionsPanel()
{
    setIsOptionsPanelOpen(!isOptionsPanelOpen());
}

void AppState::closeOptionsPanel()
{
    setIsOptionsPanelOpen(false);
}

void AppState::reopenOnboarding()
{
    setIsOptionsPanelOpen(false);
    setIsOnboardingVisible(true);
}

void AppState::openOptions(OptionsSection section)
{
    if (isOptionsPanelOpen()) {
        setSelectedOptionsSection(section);
        return;
    }
    // Let the current event finish, then open the panel directly on the section.
    QPointer<AppState> self(this);
    QTimer::singleShot(0, this, [self, section] {
        if (self) {
            self->setSelectedOptionsSection(section);
            self->setIsOptionsPanelOpen(true);
        }
    });
}

} // namespace brimwell
