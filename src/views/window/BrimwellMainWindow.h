#pragma once

#include <QMainWindow>

namespace brimwell {

class AppState;
class BrimwellCommands;
class MainWindowFrameCoordinator;
class MainWindowView;

// One window of the application: titled "Brimwell", its content never
// smaller than 1240 by 720 (or, on a smaller screen, than the screen holds),
// with the menu bar of the application's commands, the main window view as
// its content and its frame kept in the settings across launches.
class BrimwellMainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 1240;
    static constexpr int minimumHeight = 720;

    explicit BrimwellMainWindow(AppState& appState, QWidget* parent = nullptr);

    MainWindowView* mainView() const { return m_view; }
    MainWindowFrameCoordinator* frameCoordinator() const { return m_frame; }
    BrimwellCommands* commands() const { return m_commands; }

    // Sets the window's and the content's least sizes for the window's
    // screen (again when it moves to another one).
    void fitMinimumToScreen();

protected:
    bool event(QEvent* event) override;

private:
    bool m_followsScreen = false;
    MainWindowView* m_view = nullptr;
    MainWindowFrameCoordinator* m_frame = nullptr;
    BrimwellCommands* m_commands = nullptr;
};

} // namespace brimwell
