/*
 * Builds the main window's content: a fixed-height strip of controls, a one-pixel divider and the
 * model browser, stacked over a gradient. The controls and the browser receive the same set of
 * actions. The controls also get a callback into the browser's row model, so the browser has to be
 * created first although it stands lower in the column.
 */
#include "views/MainWindowView.h"
#include "views/DescriptionWindowPresenter.h"

#include "app/AppState.h"
#include "views/BrowserControlsView.h"
#include "views/ModelBrowserListModel.h"
#include "views/ModelBrowserView.h"
#include "views/ModelGridView.h"
#include "views/PaintBands.h"
#include "views/Palette.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace brimwell {

namespace {

QWidget* divider(QWidget* parent, Qt::Orientation orientation)
{
    auto* line = new QWidget(parent);
    line->setAttribute(Qt::WA_StyledBackground);
    // The HexArgb form keeps the border colour's alpha; the default name would drop it and draw
    // the line opaque.
    line->setStyleSheet(QStringLiteral("background: %1;").arg(Palette::border().name(QColor::HexArgb)));
    if (orientation == Qt::Horizontal) {
        line->setFixedHeight(1);
    } else {
        line->setFixedWidth(1);
    }
    return line;
}

} // namespace

// Delegates with the controller's own actions; the other constructor lets a caller supply
// different ones.
MainWindowView::MainWindowView(AppState& appState, QWidget* parent)
    : MainWindowView(appState, BrowserActions::forAppState(appState), parent)
{
}

MainWindowView::MainWindowView(AppState& appState, BrowserActions actions, QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
{
    // Full descriptions open in windows of their own.
    new DescriptionWindowPresenter(appState, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_browser = new ModelBrowserView(appState, actions, this);
    m_browser->setMinimumWidth(modelBrowserMinimumWidth);
    // The callback below captures this pointer by value, so the row model must exist whenever the
    // controls call it.
    ModelBrowserListModel* rows = &m_browser->grid()->rows();
    // The search and the duplicates filter reconcile the selection with the
    // list the browser computes anyway.
    m_controls = new BrowserControlsView(appState, actions, [rows] { rows->reconcileSelectionOnRefresh(); }, this);
    m_controls->setFixedHeight(browserControlsHeight);
    column->addWidget(m_controls);
    column->addWidget(divider(this, Qt::Horizontal));
    // Only the browser has a stretch factor, so it takes the height left over: at 800 pixels, 126
    // for the controls and 1 for the divider leave 673.
    column->addWidget(m_browser, 1);
}

void MainWindowView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // The gradient runs over the whole widget, not the exposed area, so a partial repaint matches
    // the pixels around it.
    QLinearGradient background(QPointF(0, 0), QPointF(width(), height()));
    background.setColorAt(0, Palette::backgroundTop());
    background.setColorAt(1, Palette::backgroundBottom());
    const QRectF area(event->rect());
    paintInBands(painter, area, [&] { painter.fillRect(area, background); });
}

} // namespace brimwell
