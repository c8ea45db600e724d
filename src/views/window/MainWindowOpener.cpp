/*
 * Makes the application-wide settings once per object, then creates main windows that share its
 * AppState. Opening goes from construction to showing to the start-up task, whose icon step comes
 * before the library session is awaited.
 */
#include "views/window/MainWindowOpener.h"

#include "app/state/AppState.h"
#include "platform/ApplicationBundle.h"
#include "views/import/ArchiveImportWindow.h"
#include "views/style/AppIcon.h"
#include "views/style/DarkAppearance.h"
#include "views/window/BrimwellMainWindow.h"
#include "views/window/UpdateAvailableWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>

namespace brimwell {

MainWindowOpener::MainWindowOpener(AppState& appState)
    : m_appState(appState)
{
    applyDarkAppearance();
    m_appState.archiveImportWindowPresenter = &ArchiveImportWindow::run;
    UpdateAvailableWindow::showForUpdates(m_appState.directUpdateService());
}

BrimwellMainWindow* MainWindowOpener::openWindow()
{
    auto* window = new BrimwellMainWindow(m_appState);
    // The window has no parent, so closing it is what deletes it, and the returned pointer is dead
    // from then on.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    runStartupTask();
    return window;
}

QCoro::Task<void> MainWindowOpener::runStartupTask()
{
    const QString iconPath = appIconPath();
    if (QFileInfo::exists(iconPath)) {
        const QIcon icon(iconPath);
        if (!icon.isNull()) {
            QApplication::setWindowIcon(icon);
        }
    }
    auto starting = m_appState.startLibrarySession();
    co_await std::move(starting);
}

} // namespace brimwell
