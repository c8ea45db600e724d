#pragma once

#include <QWidget>

class QLabel;

namespace brimwell {

class AppState;

// The root content of the main window. Until the library browser is built it
// shows a summary of the controller's library state: the library folder, the
// folder and model counts and the status lines.
class MainWindowView : public QWidget {
    Q_OBJECT

public:
    explicit MainWindowView(AppState& appState, QWidget* parent = nullptr);

    QString summaryText() const;
    AppState& appState() const { return m_appState; }

private:
    void refresh();

    AppState& m_appState;
    QLabel* m_title = nullptr;
    QLabel* m_library = nullptr;
    QLabel* m_counts = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_operation = nullptr;
};

} // namespace brimwell
