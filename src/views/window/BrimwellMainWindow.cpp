#include "views/window/BrimwellMainWindow.h"

#include "app/state/AppState.h"
#include "views/browser/BrowserActions.h"
#include "views/window/BrimwellCommands.h"
#include "views/window/MainWindowFrame.h"
#include "views/window/MainWindowView.h"

#include <QMenuBar>
#include <QOpenGLWidget>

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
    // The metadata editor's web view draws through OpenGL. Added to a window
    // that was made without an OpenGL surface, it has the native window
    // destroyed and made again: a new window id, and a jump on screen. A
    // hidden OpenGL widget present before the window is first made gives it
    // that surface from the start.
    auto* surface = new QOpenGLWidget(this);
    surface->setObjectName(QStringLiteral("openGLSurface"));
    surface->setAttribute(Qt::WA_TransparentForMouseEvents);
    surface->hide();
    const int menuBarHeight = menuBar()->isNativeMenuBar() ? 0 : menuBar()->sizeHint().height();
    setMinimumSize(minimumWidth, minimumHeight + menuBarHeight);
    resize(minimumSize());
    m_frame = new MainWindowFrameCoordinator(appState.settings(), this);
    m_frame->attach(this);
}

} // namespace brimwell
