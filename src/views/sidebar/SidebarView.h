#pragma once

#include "views/browser/BrowserActions.h"

#include <QWidget>

namespace brimwell {

class AppState;
class SidebarFolderList;
class SidebarHeaderView;
class SidebarToolbarView;

// The left column of the main window: the header, the folder list and the
// toolbar, over the sidebar's tinted background. It follows the controller's
// collapsed flag; the main window gives it its width.
class SidebarView : public QWidget {
    Q_OBJECT

public:
    SidebarView(AppState& appState, BrowserActions actions, QWidget* parent = nullptr);

    SidebarHeaderView* header() const { return m_header; }
    SidebarFolderList* folderList() const { return m_list; }
    SidebarToolbarView* toolbar() const { return m_toolbar; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppState& m_appState;
    SidebarHeaderView* m_header = nullptr;
    SidebarFolderList* m_list = nullptr;
    SidebarToolbarView* m_toolbar = nullptr;
};

} // namespace brimwell
