#pragma once

#include "views/BrowserActions.h"

#include <QWidget>

namespace brimwell {

class AppState;
class BrowserControlsView;
class ModelBrowserView;

// The root content of the main window: the browser column, with the browser
// controls above the model browser, over the window's background gradient.
class MainWindowView : public QWidget {
    Q_OBJECT

public:
    static constexpr int browserControlsHeight = 126;
    static constexpr int modelBrowserMinimumWidth = 560;

    explicit MainWindowView(AppState& appState, QWidget* parent = nullptr);
    MainWindowView(AppState& appState, BrowserActions actions, QWidget* parent = nullptr);

    AppState& appState() const { return m_appState; }
    BrowserControlsView* browserControls() const { return m_controls; }
    ModelBrowserView* modelBrowser() const { return m_browser; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppState& m_appState;
    BrowserControlsView* m_controls = nullptr;
    ModelBrowserView* m_browser = nullptr;
};

} // namespace brimwell
