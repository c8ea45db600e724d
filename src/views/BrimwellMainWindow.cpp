#include "views/BrimwellMainWindow.h"

#include "app/AppState.h"
#include "views/MainWindowFrame.h"
#include "views/MainWindowView.h"

namespace brimwell {

BrimwellMainWindow::BrimwellMainWindow(AppState& appState, QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Brimwell"));
    setMinimumSize(minimumWidth, minimumHeight);
    resize(minimumWidth, minimumHeight);
    m_view = new MainWindowView(appState, this);
    setCentralWidget(m_view);
    m_frame = new MainWindowFrameCoordinator(appState.settings(), this);
    m_frame->attach(this);
}

} // namespace brimwell
