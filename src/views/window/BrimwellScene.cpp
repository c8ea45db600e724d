/*
 * Sets up application-wide state when it is built, then opens main windows that share one
 * AppState. A window is shown before its start-up task begins, and that task sets the icon before
 * it awaits the library session.
 */
#include "views/window/BrimwellScene.h"

#include "app/state/AppState.h"
#include "platform/ApplicationBundle.h"
#include "views/import/ArchiveImportWindow.h"
#include "views/style/DarkAppearance.h"
#include "views/window/BrimwellMainWindow.h"
#include "views/window/UpdateAvailableWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>

namespace brimwell {

BrimwellScene::BrimwellScene(AppState& appState)
    : m_appState(appState)
{
    applyDarkAppearance();
    m_appState.archiveImportWindowPresenter = &ArchiveImportWindow::run;
    UpdateAvailableWindow::showForUpdates(m_appState.directUpdateService());
}

BrimwellMainWindow* BrimwellScene::openWindow()
{
    auto* window = new BrimwellMainWindow(m_appState);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    // The returned task is dropped, not awaited: the coroutine runs here up to its first
    // suspension, and the window goes back to the caller meanwhile.
    runStartupTask();
    return window;
}

QString BrimwellScene::appIconPath()
{
    return ApplicationBundle::resourcesFolder() + QStringLiteral("/icons/BrimwellAppIcon.svg");
}

QCoro::Task<void> BrimwellScene::runStartupTask()
{
    const QString iconPath = appIconPath();
    if (QFileInfo::exists(iconPath)) {
        const QIcon icon(iconPath);
        if (!icon.isNull()) {
            QApplication::setWindowIcon(icon);
        }
    }
    co_await m_appState.startLibrarySession();
}

} // namespace brimwell
