#include "views/window/BrimwellMainWindow.h"

#include "app/state/AppState.h"
#include "views/browser/BrowserActions.h"
#include "views/window/BrimwellCommands.h"
#include "views/window/MainWindowFrame.h"
#include "views/window/MainWindowView.h"
#include "views/window/WebViewWindowSurface.h"

#include <QMenuBar>

namespace brimwell {

BrimwellMainWindow::BrimwellMainWindow(AppState& appState, QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Brimwell"));
    m_commands = new BrimwellCommands(appState, BrowserActions::forAppState(appState), menuBar());
    m_view = new MainWindowView(appState, this);
    // The content keeps its minimum size; the menu bar comes on top of it, so
    // the window's least (and first) size is the content's plus the menu bar.
    m_view->setMinimumSize(minimumWidth, minimumHeight);
    setCentralWidget(m_view);
    // The metadata editor's web view comes later, into a window already shown.
    prepareWindowForWebViews(this);
    const int menuBarHeight = menuBar()->isNativeMenuBar() ? 0 : menuBar()->sizeHint().height();
    setMinimumSize(minimumWidth, minimumHeight + menuBarHeight);
    resize(minimumSize());
    m_frame = new MainWindowFrameCoordinator(appState.settings(), this);
    m_frame->attach(this);
}

} // namespace brimwell
