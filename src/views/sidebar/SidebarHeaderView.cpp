/*
 * Draws the two fixed ends of the sidebar around the folder list. Each view builds its widgets
 * once in its constructor and then calls refresh(), which fits margins, spacing and visibility to
 * the collapsed state; the same refresh() runs again on the controller's signals. Clicks go
 * straight to the controller, and the layout changes when its signal comes back, not in the click
 * handler.
 */
#include "views/sidebar/SidebarHeaderView.h"

#include "app/state/AppState.h"
#include "views/sidebar/SidebarFolderStyle.h"
#include "views/style/Palette.h"
#include "views/style/SystemSymbol.h"
#include "views/style/TextStyles.h"
#include "views/style/AppIcon.h"

#include <QBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSpacerItem>
#include <QToolButton>

namespace brimwell {

namespace {

// The application icon on its muted tile, with a hairline border.
class AppIconView : public QWidget {
public:
    explicit AppIconView(QWidget* parent)
        : QWidget(parent)
        , m_icon(appIconPath())
    {
        setFixedSize(34, 34);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards puts the one-pixel border on pixel centres: in the 34-pixel square
        // the line runs from 0.5 to 33.5 and stays sharp and inside the widget.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(area, 7, 7);
        painter.fillPath(shape, Palette::accentMuted());
        // The clip rounds the icon's corners. It has to be gone before the border is drawn, or the
        // outer half of the line would be cut away.
        painter.save();
        painter.setClipPath(shape);
        m_icon.paint(&painter, rect());
        painter.restore();
        painter.setPen(QPen(Palette::border(), 1));
        painter.drawPath(shape);
    }

private:
    QIcon m_icon;
};

// The button shows no text, so the tooltip is what names it. The fixed size keeps the layouts from
// stretching it.
QToolButton* symbolButton(const QString& symbol, const QString& toolTip, QSize frame, int iconSize, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(tintedSystemSymbol(symbol, Qt::white));
    button->setIconSize(QSize(iconSize, iconSize));
    button->setFixedSize(frame);
    button->setToolTip(toolTip);
    button->setCursor(Qt::ArrowCursor);
    return button;
}

// Writes the colour as #AARRGGBB, so a translucent palette colour keeps its alpha in the style
// sheet; opaque white becomes "#ffffffff".
QString labelStyle(const QColor& colour)
{
    return QStringLiteral("color: %1; background: transparent;").arg(colour.name(QColor::HexArgb));
}

} // namespace

SidebarHeaderView::SidebarHeaderView(AppState& appState, QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
{
    m_stack = new QVBoxLayout(this);
    m_stack->setSpacing(11);

    m_topRow = new QWidget(this);
    m_topRow->setFixedHeight(28);
    auto* top = new QHBoxLayout(m_topRow);
    top->setContentsMargins(0, 0, 0, 0);
    top->addStretch(1);
    m_collapseButton = symbolButton(QStringLiteral("sidebar.leading"), QStringLiteral("Collapse Sidebar"), {34, 32}, 18,
                                    m_topRow);
    m_collapseButton->setFont(systemFont(14, QFont::DemiBold));
    top->addWidget(m_collapseButton);
    connect(m_collapseButton, &QToolButton::clicked, this, [this] { m_appState.toggleSidebar(); });
    m_stack->addWidget(m_topRow);

    m_identity = new QHBoxLayout;
    m_identity->setContentsMargins(0, 0, 0, 0);
    m_icon = new AppIconView(this);
    m_identity->addWidget(m_icon);
    // The name and the count share one widget so that refresh() can hide both at once.
    m_texts = new QWidget(this);
    auto* texts = new QVBoxLayout(m_texts);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(5);
    m_title = new QLabel(QStringLiteral("Brimwell"), m_texts);
    m_title->setFont(textStyleFont(TextStyle::title3, QFont::Bold));
    m_title->setStyleSheet(labelStyle(Palette::accent()));
    m_count = new QLabel(m_texts);
    m_count->setFont(textStyleFont(TextStyle::caption, QFont::Medium));
    m_count->setStyleSheet(labelStyle(Palette::secondaryText()));
    texts->addWidget(m_title);
    texts->addWidget(m_count);
    m_identity->addWidget(m_texts, 1);
    m_stack->addLayout(m_identity);

    connect(&appState, &AppState::modelsChanged, this, &SidebarHeaderView::refresh);
    connect(&appState, &AppState::isSidebarCollapsedChanged, this, &SidebarHeaderView::refresh);
    // Comes last because refresh() uses the layouts and widgets made above.
    refresh();
}

// Serves both signals, so a change of models also sets the layout again, to the same values. The
// count is kept up to date while it is hidden.
void SidebarHeaderView::refresh()
{
    const bool collapsed = m_appState.isSidebarCollapsed();
    m_count->setText(sidebarModelCountText(m_appState.models().size()));
    m_topRow->setVisible(!collapsed);
    m_texts->setVisible(!collapsed);
    m_identity->setSpacing(collapsed ? 0 : 12);
    m_identity->setAlignment(m_icon, collapsed ? Qt::AlignHCenter : Qt::AlignLeft);
    // The larger top margin stands in for the hidden button row. Expanded, the icon's row starts
    // at 10 + 28 + 11 = 49; collapsed, the hidden row takes no space and it starts at 52, so the
    // icon hardly moves.
    m_stack->setContentsMargins(collapsed ? 10 : 18, collapsed ? 52 : 10, collapsed ? 10 : 18, collapsed ? 12 : 14);
}

// The line sits in the bottom margin, where no child widget covers it.
void SidebarHeaderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), withOpacity(Palette::border(), Palette::border().alphaF() * 0.58));
}

SidebarToolbarView::SidebarToolbarView(AppState& appState, QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
{
    m_row = new QHBoxLayout(this);
    m_options = symbolButton(QStringLiteral("gearshape"), QStringLiteral("Options"), {32, 32}, 18, this);
    m_refresh = symbolButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh"), {32, 32}, 18, this);
    // The layout owns the spacer once it is added; the pointer is kept so that refresh() can
    // change it.
    m_space = new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_row->addWidget(m_options);
    m_row->addSpacerItem(m_space);
    m_row->addWidget(m_refresh);
    connect(m_options, &QToolButton::clicked, this, [this] { m_appState.toggleOptionsPanel(); });
    // Each press starts a refresh of its own; the controller decides what runs.
    connect(m_refresh, &QToolButton::clicked, this, [this] { m_appState.refreshLibraryManually(); });
    connect(&appState, &AppState::isSidebarCollapsedChanged, this, &SidebarToolbarView::refresh);
    refresh();
}

void SidebarToolbarView::refresh()
{
    const bool collapsed = m_appState.isSidebarCollapsed();
    // Collapsed, the two 32-point buttons just fit side by side in the narrow column.
    m_row->setContentsMargins(collapsed ? 5 : 16, 14, collapsed ? 5 : 16, 14);
    m_row->setSpacing(collapsed ? 0 : 6);
    // Expanding, the spacer pushes Refresh to the far end; fixed at zero, it lets the buttons
    // touch, and the row needs 5 + 32 + 32 + 5 = 74 pixels.
    m_space->changeSize(0, 0, collapsed ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Minimum);
    // A layout doesn't notice a spacer's new size by itself, so without this the old arrangement
    // could stay.
    m_row->invalidate();
}

// The separator towards the list, drawn in the row's top margin, clear of the buttons.
void SidebarToolbarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), 1), Palette::border());
}

} // namespace brimwell
