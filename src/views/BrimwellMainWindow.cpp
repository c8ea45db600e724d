#include "views/BrimwellMainWindow.h"

#include "app/AppState.h"
#include "views/BrimwellCommands.h"
#include "views/BrowserActions.h"
#include "views/MainWindowFrame.h"
#include "views/MainWindowView.h"

namespace brimwell {

BrimwellMainWindow::BrimwellMainWindow(AppState& appState, QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Brimwell"));
    setMinimumSize(minimumWidth, minimumHeight);
    resize(minimumWidth, minimumHeight);
    m_commands = new BrimwellCommands(appState, BrowserActions::forAppState(appState), menuBar());
    m_view = new MainWindowView(appState, this);
    // The content keeps its minimum size; the menu bar comes on top of it.
    m_view->setMinimumSize(minimumWidth, minimumHeight);
    setCentralWidget(m_view);
    m_frame = new MainWindowFrameCoordinator(appState.settings(), this);
    m_frame->attach(this);
}

} // namespace brimwell
