#include "views/BrimwellMainWindow.h"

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
}

} // namespace brimwell
