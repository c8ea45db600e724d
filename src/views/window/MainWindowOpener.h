#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace brimwell {

class AppState;
class BrimwellMainWindow;

// The application's one scene: every main window shows the shared controller,
// and each window's start-up task sets the application icon and starts the
// library session (which does its work once per launch).
class MainWindowOpener {
public:
    explicit MainWindowOpener(AppState& appState);

    // Opens a new main window and starts its start-up task.
    BrimwellMainWindow* openWindow();

private:
    QCoro::Task<void> runStartupTask();

    AppState& m_appState;
};

} // namespace brimwell
