#include "views/sidebar/SidebarView.h"

#include "app/state/AppState.h"
#include "views/sidebar/SidebarFolderList.h"
#include "views/sidebar/SidebarHeaderView.h"
#include "views/style/Palette.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace brimwell {

SidebarView::SidebarView(AppState& appState, BrowserActions actions, QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new SidebarHeaderView(appState, this);
    m_list = new SidebarFolderList(appState, std::move(actions), this);
    m_toolbar = new SidebarToolbarView(appState, this);
    column->addWidget(m_header);
    column->addWidget(m_list, 1);
    column->addWidget(m_toolbar);

    // The browser reconciles its selected model whenever the folder changes,
    // whoever changed it; later, so the change has settled.
    // The controller may be gone by then when the window closes with it.
    connect(
        &appState, &AppState::selectedFolderChanged, this,
        [state = QPointer<AppState>(&appState)] {
            if (state) {
                state->reconcileSelectionWithVisibleModels();
            }
        },
        Qt::QueuedConnection);
}

void SidebarView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect area = event->rect();
    painter.fillRect(area, withOpacity(Palette::backgroundBottom(), 0.34));
    // A frosted layer over the window's gradient, then the sidebar's tint.
    painter.fillRect(area, withOpacity(Palette::panel(), 0.86 * 0.6));
    painter.fillRect(area, withOpacity(Palette::sidebar(), 0.2));
    painter.fillRect(QRect(width() - 1, 0, 1, height()), QColor::fromRgbF(1, 1, 1, 0.09f));
}

} // namespace brimwell
