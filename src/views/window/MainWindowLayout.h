#pragma once

#include <QRect>
#include <QSize>

namespace brimwell {

// Where the main window's layers sit, in points from the window's top-left
// corner. Everything that depends on the sidebar follows its width, which
// runs between the expanded and the collapsed width while it animates.
struct MainWindowLayout {
    static constexpr int expandedSidebarWidth = 286;
    static constexpr int collapsedSidebarWidth = 74;
    static constexpr int browserControlsHeight = 126;
    static constexpr int dividerThickness = 1;
    static constexpr int modelBrowserMinimumWidth = 560;
    static constexpr int detailsColumnWidth = 360;
    static constexpr int editorTopInset = browserControlsHeight + dividerThickness;
    static constexpr int optionsPanelInset = 14;
    static constexpr int dropOverlayInset = 18;
    // The expand button stands in the free top of the collapsed sidebar, level
    // with the header's collapse button. Further right it would cover the
    // browser controls' "Library" heading: the window's own buttons are not
    // inside the content here, so nothing needs the space it would leave.
    static constexpr QRect expandButton{(collapsedSidebarWidth - 34) / 2, 10, 34, 32};

    QRect sidebar;
    // The browser controls with the browser and details columns under them.
    QRect browserColumn;
    // The area each metadata editor covers: right of the sidebar, under the
    // browser controls and their divider.
    QRect editors;
    // The options panel's frame; the panel takes its own width from the left.
    QRect optionsPanelFrame;
    QRect dropOverlay;
};

MainWindowLayout mainWindowLayout(QSize window, int sidebarWidth);

// The sidebar's width in either form.
inline int sidebarWidth(bool collapsed)
{
    return collapsed ? MainWindowLayout::collapsedSidebarWidth : MainWindowLayout::expandedSidebarWidth;
}

} // namespace brimwell
