#include "views/window/BrimwellMainWindow.h"

#include "app/state/AppState.h"
#include "views/browser/BrowserActions.h"
#include "views/window/BrimwellCommands.h"
#include "views/window/MainWindowFrame.h"
#include "views/window/MainWindowView.h"

#include <QMenuBar>
#include <QScreen>
#include <QWindow>
#include <QOpenGLWidget>

#include <algorithm>

namespace brimwell {

BrimwellMainWindow::BrimwellMainWindow(AppState& appState, QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Brimwell"));
    m_commands = new BrimwellCommands(appState, BrowserActions::forAppState(appState), menuBar());
    m_view = new MainWindowView(appState, this);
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
    fitMinimumToScreen();
    resize(minimumSize());
    m_frame = new MainWindowFrameCoordinator(appState.settings(), this);
    m_frame->attach(this);
    fitMinimumToScreen();
}

void BrimwellMainWindow::fitMinimumToScreen()
{
    // The content keeps its minimum size; the menu bar comes on top of it, so
    // the window's least (and first) size is the content's plus the menu bar.
    // On a screen too small for that, the least size is what the screen holds
    // with the window's frame, so that the status line stays in sight.
    const int menuBarHeight = menuBar()->isNativeMenuBar() ? 0 : menuBar()->sizeHint().height();
    const QSize wanted(minimumWidth, minimumHeight + menuBarHeight);
    QMargins frame;
    if (isVisible()) {
        const QRect outer = frameGeometry();
        const QRect inner = geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    }
    const QSize least = screen() ? windowMinimumOnScreen(wanted, screen()->availableGeometry(), frame) : wanted;
    const QSize content(least.width(), std::max(0, least.height() - menuBarHeight));
    if (m_view->minimumSize() != content) {
        m_view->setMinimumSize(content);
    }
    if (minimumSize() != least) {
        setMinimumSize(least);
    }
}

bool BrimwellMainWindow::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    switch (event->type()) {
    case QEvent::Show:
        if (QWindow* handle = windowHandle(); handle && !m_followsScreen) {
            m_followsScreen = true;
            connect(handle, &QWindow::screenChanged, this, &BrimwellMainWindow::fitMinimumToScreen);
        }
        fitMinimumToScreen();
        break;
    case QEvent::Move:
        // The frame's size is known once the window manager has framed it.
        fitMinimumToScreen();
        break;
    default:
        break;
    }
    return handled;
}

} // namespace brimwell
