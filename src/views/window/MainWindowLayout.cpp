/*
 * Computes the rectangles of the window's layers from its size and the sidebar's width alone, so
 * it can run again at each step of the sidebar's animation. At 1240 by 720 with a sidebar of 286
 * the editors get 953 by 593 at (287, 127) and the options frame 940 by 692 at (300, 14).
 */
#include "views/window/MainWindowLayout.h"

#include <algorithm>

namespace brimwell {

MainWindowLayout mainWindowLayout(QSize window, int sidebarWidth)
{
    const int width = window.width();
    const int height = window.height();
    MainWindowLayout layout;
    layout.sidebar = QRect(0, 0, sidebarWidth, height);
    // Widths and heights stop at zero when the window is narrower than the sidebar.
    layout.browserColumn = QRect(sidebarWidth, 0, std::max(0, width - sidebarWidth), height);
    const int editorLeft = sidebarWidth + MainWindowLayout::dividerThickness;
    layout.editors = QRect(editorLeft, MainWindowLayout::editorTopInset, std::max(0, width - editorLeft),
                           std::max(0, height - MainWindowLayout::editorTopInset));
    const int optionsLeft = sidebarWidth + MainWindowLayout::optionsPanelInset;
    layout.optionsPanelFrame =
        QRect(optionsLeft, MainWindowLayout::optionsPanelInset, std::max(0, width - optionsLeft),
              std::max(0, height - 2 * MainWindowLayout::optionsPanelInset));
    const int inset = MainWindowLayout::dropOverlayInset;
    layout.dropOverlay = QRect(0, 0, width, height).adjusted(inset, inset, -inset, -inset);
    return layout;
}

} // namespace brimwell
