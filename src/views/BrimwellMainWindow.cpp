#include "views/BrimwellMainWindow.h"

#include "app/AppState.h"
#include "views/BrimwellCommands.h"
#include "views/BrowserActions.h"
#include "views/MainWindowFrame.h"
#include "views/MainWindowView.h"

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
    const int menuBarHeight = menuBar()->isNativeMenuBar() ? 0 : menuBar()->sizeHint().height();
    setMinimumSize(minimumWidth, minimumHeight + menuBarHeight);
    resize(minimumSize());
    m_frame = new MainWindowFrameCoordinator(appState.settings(), this);
    m_frame->attach(this);
}

} // namespace brimwell
