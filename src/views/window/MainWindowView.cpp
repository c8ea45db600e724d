/*
 * Holds the window's content as overlapping child layers and keeps them in step with AppState.
 * User actions change the state; its change signals come back to the update methods, which create,
 * delete or fade the layers. These methods finish with relayout, which places the layers from one
 * computed layout, and restack, which puts them in drawing order. Opening and closing is played by
 * pictures over the live view, so a layer's real widget exists or is gone at once. File drags
 * follow the same path: they set a flag in the state, and its signal shows the overlay.
 */
#include "views/window/MainWindowView.h"

#include "app/state/AppState.h"
#include "views/browser/BrowserControlsView.h"
#include "views/browser/ModelBrowserListModel.h"
#include "views/browser/ModelBrowserView.h"
#include "views/browser/ModelGridView.h"
#include "views/editors/DescriptionWindowPresenter.h"
#include "views/sidebar/SidebarView.h"
#include "views/style/PaintBands.h"
#include "views/style/Palette.h"
#include "views/style/SystemSymbol.h"
#include "views/style/TextStyles.h"
#include "views/window/DropOverlayView.h"
#include "views/window/FadingLayer.h"
#include "views/window/ScrimView.h"
#include "views/window/SheetPresenter.h"

#include <QDragEnterEvent>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace brimwell {

namespace {

QWidget* columnDivider(QWidget* parent, Qt::Orientation orientation)
{
    auto* line = new QWidget(parent);
    line->setAttribute(Qt::WA_StyledBackground);
    // The colour is written with its alpha, so a translucent border colour stays translucent in
    // the style sheet.
    line->setStyleSheet(QStringLiteral("background: %1;").arg(Palette::border().name(QColor::HexArgb)));
    if (orientation == Qt::Horizontal) {
        line->setFixedHeight(MainWindowLayout::dividerThickness);
    } else {
        line->setFixedWidth(MainWindowLayout::dividerThickness);
    }
    return line;
}

// The springs of the window's panels, as an easing that settles without bouncing.
QEasingCurve panelEasing()
{
    return QEasingCurve(QEasingCurve::OutCubic);
}

// A missing state gives the null id, which the update methods read as nothing to show.
template <typename State>
QUuid idOf(const std::optional<State>& state)
{
    return state ? state->id : QUuid();
}

} // namespace

MainWindowView::MainWindowView(AppState& appState, QWidget* parent)
    : MainWindowView(appState, BrowserActions::forAppState(appState), MainWindowViewMakers::forAppState(appState), parent)
{
}

MainWindowView::MainWindowView(AppState& appState, BrowserActions actions, QWidget* parent)
    : MainWindowView(appState, std::move(actions), MainWindowViewMakers::forAppState(appState), parent)
{
}

// The other constructors end here. The fixed layers are built first, because relayout uses them
// without checking; then the signals are connected, and the update methods are called by hand,
// since signals report later changes only.
MainWindowView::MainWindowView(AppState& appState, BrowserActions actions, MainWindowViewMakers views, QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_actions(std::move(actions))
    , m_views(std::move(views))
{
    setAcceptDrops(true);
    // The width starts at its final value for the current state, so a window opened with a
    // collapsed sidebar does not animate into it.
    m_sidebarWidth = sidebarWidth(appState.isSidebarCollapsed());

    // Full descriptions open in windows of their own.
    new DescriptionWindowPresenter(appState, this);

    // Layers in creation order; restack() puts them in their drawing order.
    buildBrowserColumn();

    m_dropOverlay = new DropOverlayView(this);
    m_dropOverlay->hide();

    m_sidebar = new SidebarView(appState, m_actions, this);

    // A click on this scrim closes the options by way of the state, whose signal then removes the
    // panel. The onboarding scrim below is given an empty callback instead.
    m_optionsScrim = new ScrimView(0.10, [this] { m_appState.closeOptionsPanel(); }, this);
    m_onboardingScrim = new ScrimView(0.32, {}, this);

    m_expandButton = new QToolButton(this);
    m_expandButton->setAutoRaise(true);
    m_expandButton->setIcon(tintedSystemSymbol(QStringLiteral("sidebar.left"), Qt::white));
    m_expandButton->setIconSize(QSize(18, 18));
    m_expandButton->setToolTip(QStringLiteral("Expand Sidebar"));
    m_expandButton->setFixedSize(MainWindowLayout::expandButton.size());
    m_expandButton->setFont(systemFont(14, QFont::DemiBold));
    connect(m_expandButton, &QToolButton::clicked, this, [this] { m_appState.toggleSidebar(); });
    m_expandButton->setVisible(appState.isSidebarCollapsed());

    m_sidebarAnimation = new QVariantAnimation(this);
    m_sidebarAnimation->setDuration(sidebarAnimationMs);
    m_sidebarAnimation->setEasingCurve(panelEasing());
    // The sidebar's width is the one animated value; laying out again at each step carries along
    // the browser column, the editors and the options panel.
    connect(m_sidebarAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_sidebarWidth = value.toDouble();
        relayout();
    });

    // A sheet is described by three callables: the id of the wanted sheet, a maker for its view
    // and a dismissal that clears the state. The makers read the state when they are called, and
    // give null when it is empty or no view maker was supplied.
    auto sheet = [this](auto currentID, auto makeView, auto dismiss) {
        return new SheetPresenter(this, SheetPresenter::Sheet{currentID, makeView, dismiss}, this);
    };
    m_archiveSheet = sheet([this] { return idOf(m_appState.archiveContentsSheet()); },
                           [this](QWidget* parent) -> QWidget* {
                               const auto& state = m_appState.archiveContentsSheet();
                               return state && m_views.archiveContents ? m_views.archiveContents(*state, parent)
                                                                       : nullptr;
                           },
                           [this] { m_appState.setArchiveContentsSheet(std::nullopt); });
    m_relatedSheet = sheet([this] { return idOf(m_appState.relatedFilesSheet()); },
                           [this](QWidget* parent) -> QWidget* {
                               const auto& state = m_appState.relatedFilesSheet();
                               return state && m_views.relatedFiles ? m_views.relatedFiles(*state, parent) : nullptr;
                           },
                           [this] { m_appState.setRelatedFilesSheet(std::nullopt); });
    m_programsSheet = sheet([this] { return idOf(m_appState.detectedProgramsSheet()); },
                            [this](QWidget* parent) -> QWidget* {
                                const auto& state = m_appState.detectedProgramsSheet();
                                return state && m_views.detectedPrograms ? m_views.detectedPrograms(*state, parent)
                                                                         : nullptr;
                            },
                            [this] { m_appState.setDetectedProgramsSheet(std::nullopt); });

    connect(&appState, &AppState::isSidebarCollapsedChanged, this, &MainWindowView::sidebarCollapsedChanged);
    connect(&appState, &AppState::isImportDropTargetedChanged, this, &MainWindowView::updateDropOverlay);
    connect(&appState, &AppState::metadataEditorChanged, this, &MainWindowView::updateMetadataEditor);
    connect(&appState, &AppState::batchMetadataEditorChanged, this, &MainWindowView::updateBatchEditor);
    connect(&appState, &AppState::isOptionsPanelOpenChanged, this, &MainWindowView::updateOptions);
    connect(&appState, &AppState::isOnboardingVisibleChanged, this, &MainWindowView::updateOnboarding);
    connect(&appState, &AppState::archiveContentsSheetChanged, m_archiveSheet, &SheetPresenter::update);
    connect(&appState, &AppState::relatedFilesSheetChanged, m_relatedSheet, &SheetPresenter::update);
    connect(&appState, &AppState::detectedProgramsSheetChanged, m_programsSheet, &SheetPresenter::update);

    // The window is not visible yet, so these calls put their layers up without pictures. The
    // fades they may start are ended just below.
    updateDropOverlay();
    updateMetadataEditor();
    updateBatchEditor();
    updateOptions();
    updateOnboarding();
    // The window opens with its layers in place.
    finishAnimations();
    restack();
    relayout();
}

MainWindowView::~MainWindowView() = default;

// Stacks the controls, a divider and a row of browser, divider and details. The browser is made
// before the controls, although it stands below them, because the controls' callback needs its
// rows.
void MainWindowView::buildBrowserColumn()
{
    m_browserColumn = new QWidget(this);
    auto* column = new QVBoxLayout(m_browserColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_browser = new ModelBrowserView(m_appState, m_actions, m_browserColumn);
    m_browser->setBackdrop([this](QPainter& painter, const QRect& area) {
        // The browser asks in its own coordinates, and the shift finds the matching part of this
        // view's backdrop. With the browser at (286, 127), its area at (0, 0) shows the backdrop
        // from (286, 127), drawn at (0, 0).
        paintBackdrop(painter, area.translated(m_browser->mapTo(this, QPoint(0, 0))), area.topLeft());
    });
    m_browser->setMinimumWidth(modelBrowserMinimumWidth);
    ModelBrowserListModel* rows = &m_browser->grid()->rows();
    // The search and the duplicates filter reconcile the selection with the
    // list the browser computes anyway.
    m_controls =
        new BrowserControlsView(m_appState, m_actions, [rows] { rows->reconcileSelectionOnRefresh(); }, m_browserColumn);
    m_controls->setFixedHeight(browserControlsHeight);
    column->addWidget(m_controls);
    column->addWidget(columnDivider(m_browserColumn, Qt::Horizontal));

    auto* columns = new QHBoxLayout;
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    // The browser alone has a stretch factor and takes the spare width; the details column keeps
    // its fixed one, even when it has no panel.
    columns->addWidget(m_browser, 1);
    columns->addWidget(columnDivider(m_browserColumn, Qt::Vertical));
    m_detailsColumn = new QWidget(m_browserColumn);
    m_detailsColumn->setFixedWidth(MainWindowLayout::detailsColumnWidth);
    auto* details = new QVBoxLayout(m_detailsColumn);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(0);
    if (m_views.detailsPanel) {
        if (QWidget* panel = m_views.detailsPanel(m_detailsColumn)) {
            // A window on a short screen is shorter than the details need:
            // then the whole column scrolls, and nothing of it is cut off.
            auto* scroll = new QScrollArea(m_detailsColumn);
            scroll->setObjectName(QStringLiteral("detailsColumnScroll"));
            scroll->setFrameShape(QFrame::NoFrame);
            // The panel follows the viewport's size down to its own least height, and below that
            // the column scrolls.
            scroll->setWidgetResizable(true);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setAutoFillBackground(false);
            scroll->viewport()->setAutoFillBackground(false);
            scroll->verticalScrollBar()->setStyleSheet(QStringLiteral(
                "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
                "QScrollBar::handle:vertical { background: rgba(255,255,255,0.22); border-radius: 3px; min-height: 24px; }"
                "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
            scroll->setWidget(panel);
            // This has to follow setWidget, which switches the widget's background filling on;
            // before it, the call would be undone and the backdrop covered.
            panel->setAutoFillBackground(false);
            details->addWidget(scroll);
        }
    }
    columns->addWidget(m_detailsColumn);
    column->addLayout(columns, 1);
}

int MainWindowView::currentSidebarWidth() const
{
    // The animation gives fractions, and rounding in one place makes the layers that meet at the
    // sidebar's edge agree on the pixel: 179.6 becomes 180.
    return int(std::lround(m_sidebarWidth));
}

// Brings whatever is moving to its end state. Stopping the sidebar's animation leaves the width
// where it was, so it is set from the state; ending a transition shows the layer that waited for
// it.
void MainWindowView::finishAnimations()
{
    if (m_sidebarAnimation->state() == QAbstractAnimation::Running) {
        m_sidebarAnimation->stop();
    }
    m_sidebarWidth = sidebarWidth(m_appState.isSidebarCollapsed());
    for (LayerTransition* transition : layerTransitions()) {
        transition->finish();
    }
    for (FadingLayer* layer : std::initializer_list<FadingLayer*>{m_dropOverlay, m_optionsScrim, m_onboardingScrim}) {
        layer->finishFade();
    }
    relayout();
}

// Collects the transitions that still exist. One that has finished but awaits deletion may be
// among them, which does no harm because finishing twice has no effect.
QList<LayerTransition*> MainWindowView::layerTransitions() const
{
    QList<LayerTransition*> running;
    for (LayerTransition* transition : {m_metadataTransition.data(), m_batchTransition.data(),
                                        m_optionsTransition.data(), m_onboardingTransition.data()}) {
        if (transition) {
            running.append(transition);
        }
    }
    return running;
}

bool MainWindowView::transitionsPlay() const
{
    // A window not yet on screen simply shows its layers.
    return isVisible();
}

// Shows a layer by way of a picture going from the given look to its normal one. The layout comes
// first, since both the picture's content and its frame are taken from the layer's geometry.
// Returns null, with the layer shown, when no transition plays.
LayerTransition* MainWindowView::playEntrance(QWidget* layer, LayerTransition::Look from, int durationMs)
{
    relayout();
    if (!transitionsPlay()) {
        layer->show();
        return nullptr;
    }
    // Shown only for its picture (laid out, nothing painted on screen yet),
    // then hidden until the picture has arrived.
    layer->show();
    const QPixmap picture = layer->grab();
    layer->hide();
    // The layer may be deleted while its picture is still moving, so the callback holds a guarded
    // pointer. The picture takes the clicks meanwhile, as the hidden layer cannot.
    QPointer<QWidget> arriving(layer);
    return new LayerTransition(this, picture, layer->geometry(), from, LayerTransition::Look{}, durationMs, true,
                               [arriving] {
                                   if (arriving) {
                                       arriving->show();
                                   }
                               });
}

// Leaves a picture of the layer behind; the caller deletes the layer itself afterwards, so this
// has to run first. Clicks pass through the leaving picture. A layer that is not visible gives no
// transition.
LayerTransition* MainWindowView::playExit(QWidget* layer, LayerTransition::Look to, int durationMs)
{
    if (!layer || !transitionsPlay() || !layer->isVisible()) {
        return nullptr;
    }
    return new LayerTransition(this, layer->grab(), layer->geometry(), LayerTransition::Look{}, to, durationMs, false);
}

LayerTransition* MainWindowView::fadeFrom(const QPixmap& before, const QRect& area)
{
    // The callers take no picture when transitions do not play, and a null one then means a plain
    // switch.
    if (before.isNull()) {
        return nullptr;
    }
    return new LayerTransition(this, before, area, LayerTransition::Look{}, LayerTransition::Look{.opacity = 0},
                               panelAnimationMs, false);
}

void MainWindowView::sidebarCollapsedChanged()
{
    const bool collapsed = m_appState.isSidebarCollapsed();
    m_expandButton->setVisible(collapsed);
    m_sidebarAnimation->stop();
    // Starting from the present width lets a second toggle turn round midway: at 180 on the way to
    // 74 it runs from 180 back to 286.
    m_sidebarAnimation->setStartValue(m_sidebarWidth);
    m_sidebarAnimation->setEndValue(double(sidebarWidth(collapsed)));
    m_sidebarAnimation->start();
}

void MainWindowView::updateDropOverlay()
{
    m_dropOverlay->setPresent(m_appState.isImportDropTargeted());
}

void MainWindowView::updateMetadataEditor()
{
    const auto& state = m_appState.metadataEditor();
    const QUuid id = idOf(state);
    // The same id with its editor still there, or nothing wanted and nothing open, needs no work.
    // When the id matches but the editor is gone, it is built again.
    if (id == m_metadataEditorID && (m_metadataEditor || id.isNull())) {
        return;
    }
    // The editor fades in and out: the area as it was fades over the change.
    if (m_metadataTransition) {
        // A fade still running would be caught in the new picture, so it is ended before the area
        // is grabbed.
        m_metadataTransition->finish();
    }
    const QRect area = mainWindowLayout(size(), currentSidebarWidth()).editors;
    // The picture must be taken before the old editor is deleted, as it is what fades out over the
    // new content. It shows the area with the layers in it, so one path serves opening, closing
    // and changing editors.
    const QPixmap before = transitionsPlay() ? grab(area) : QPixmap();
    delete m_metadataEditor.data();
    m_metadataEditorID = id;
    if (state && m_views.metadataEditor) {
        m_metadataEditor = m_views.metadataEditor(*state, this);
        if (m_metadataEditor) {
            m_metadataEditor->show();
        }
    }
    m_metadataTransition = fadeFrom(before, area);
    restack();
    relayout();
}

// Works as updateMetadataEditor does, on its own state, id and transition. Both editors fill the
// same area, and restack puts this one on top when both are open.
void MainWindowView::updateBatchEditor()
{
    const auto& state = m_appState.batchMetadataEditor();
    const QUuid id = idOf(state);
    if (id == m_batchEditorID && (m_batchEditor || id.isNull())) {
        return;
    }
    if (m_batchTransition) {
        m_batchTransition->finish();
    }
    const QRect area = mainWindowLayout(size(), currentSidebarWidth()).editors;
    const QPixmap before = transitionsPlay() ? grab(area) : QPixmap();
    delete m_batchEditor.data();
    m_batchEditorID = id;
    if (state && m_views.batchMetadataEditor) {
        m_batchEditor = m_views.batchMetadataEditor(*state, this);
        if (m_batchEditor) {
            m_batchEditor->show();
        }
    }
    m_batchTransition = fadeFrom(before, area);
    restack();
    relayout();
}

namespace {

// Where the options panel comes from and goes to: just beyond the leading edge.
LayerTransition::Look offLeadingEdge(const QRect& frame)
{
    // The shift takes the right edge to the window's left edge: a frame at 300 that is 400 wide
    // moves by -700 and ends up from -400 to 0.
    return LayerTransition::Look{.opacity = 0, .offsetX = -double(frame.left() + frame.width())};
}

// The onboarding pages come and go a little smaller.
const LayerTransition::Look onboardingAway{.opacity = 0, .scale = 0.96};

} // namespace

// Opens or closes the panel to match the state. A running transition is finished first: that shows
// a panel still on its way in, and playExit needs it visible to picture it.
void MainWindowView::updateOptions()
{
    const bool open = m_appState.isOptionsPanelOpen();
    m_optionsScrim->setPresent(open);
    if (m_optionsTransition) {
        m_optionsTransition->finish();
    }
    if (!open) {
        if (m_optionsPanel) {
            m_optionsTransition = playExit(m_optionsPanel, offLeadingEdge(m_optionsPanel->geometry()), panelAnimationMs);
            // The keys go back where they were before the card came, before
            // the card holding them goes.
            const QWidget* focused = window()->focusWidget();
            // Focus is moved only if the panel or something inside it holds it; focus that has
            // gone elsewhere stays there.
            if (focused && (focused == m_optionsPanel || m_optionsPanel->isAncestorOf(focused))) {
                if (m_focusBeforeOptions) {
                    m_focusBeforeOptions->setFocus(Qt::OtherFocusReason);
                } else {
                    m_optionsPanel->clearFocus();
                }
            }
            delete m_optionsPanel.data();
            restack();
        }
        return;
    }
    if (!m_optionsPanel && m_views.optionsPanel) {
        m_optionsPanel = m_views.optionsPanel(this);
        if (m_optionsPanel) {
            restack();
            // The starting look below is computed from the panel's geometry before playEntrance
            // runs its own layout, so the panel needs its place already.
            relayout();
            m_optionsTransition = playEntrance(m_optionsPanel, offLeadingEdge(m_optionsPanel->geometry()),
                                               panelAnimationMs);
            // While the card is shown the keys act on it, not on the views it
            // covers (an arrow key would move the sidebar's selection). Taken
            // after the entrance has hidden the card for its picture: hiding
            // the focused widget would pass the focus on.
            m_focusBeforeOptions = window()->focusWidget();
            m_optionsPanel->setFocus(Qt::OtherFocusReason);
        }
    }
    restack();
    relayout();
}

// Follows the same course as the options panel, without moving the focus. The pages shrink or grow
// about their centre: at 800 by 600 the picture starts as 768 by 576.
void MainWindowView::updateOnboarding()
{
    const bool visible = m_appState.isOnboardingVisible();
    m_onboardingScrim->setPresent(visible);
    if (m_onboardingTransition) {
        m_onboardingTransition->finish();
    }
    if (!visible) {
        if (m_onboarding) {
            m_onboardingTransition = playExit(m_onboarding, onboardingAway, sidebarAnimationMs);
            delete m_onboarding.data();
            restack();
        }
        return;
    }
    if (!m_onboarding && m_views.onboarding) {
        m_onboarding = m_views.onboarding(this);
        if (m_onboarding) {
            restack();
            relayout();
            m_onboardingTransition = playEntrance(m_onboarding, onboardingAway, sidebarAnimationMs);
        }
    }
    restack();
    relayout();
}

// Places the layers for the current size and sidebar width. It can be called at any time after the
// fixed layers exist, and skips optional layers that are not open. Running transitions are not
// moved: they keep the frame they were created with.
void MainWindowView::relayout()
{
    const MainWindowLayout layout = mainWindowLayout(size(), currentSidebarWidth());
    m_browserColumn->setGeometry(layout.browserColumn);
    m_sidebar->setGeometry(layout.sidebar);
    m_dropOverlay->setGeometry(layout.dropOverlay);
    m_expandButton->setGeometry(MainWindowLayout::expandButton);
    if (m_metadataEditor) {
        m_metadataEditor->setGeometry(layout.editors);
    }
    if (m_batchEditor) {
        m_batchEditor->setGeometry(layout.editors);
    }
    m_optionsScrim->setGeometry(rect());
    if (m_optionsPanel) {
        const QRect frame = layout.optionsPanelFrame;
        // The panel gets the larger of its preferred and least widths, cut to the frame: a wish
        // for 1000 in a frame of 940 gives 940.
        const int wanted = std::max(m_optionsPanel->sizeHint().width(), m_optionsPanel->minimumWidth());
        const int width = std::clamp(wanted, 0, frame.width());
        m_optionsPanel->setGeometry(frame.left(), frame.top(), width, frame.height());
    }
    m_onboardingScrim->setGeometry(rect());
    if (m_onboarding) {
        // The preferred size is first raised to the least size and then cut to the window, so in a
        // small window the window's size wins.
        const QSize hint = m_onboarding->sizeHint().expandedTo(m_onboarding->minimumSize()).boundedTo(size());
        QRect area(QPoint(0, 0), hint);
        area.moveCenter(rect().center());
        m_onboarding->setGeometry(area);
    }
}

// A newly created child lies on top of its siblings, so this has to run after a layer or
// transition is added; otherwise a new editor would cover the scrims and the onboarding pages.
void MainWindowView::restack()
{
    // Drawing order, bottom to top; among equal places a later layer lies above.
    // A layer's transition lies where the layer does.
    const QList<QWidget*> layers{
        m_browserColumn,   m_dropOverlay,       m_sidebar,      m_metadataEditor,    m_metadataTransition,
        m_batchEditor,     m_batchTransition,   m_optionsScrim, m_optionsPanel,      m_optionsTransition,
        m_expandButton,    m_onboardingScrim,   m_onboarding,   m_onboardingTransition,
    };
    // Each raise puts a layer above those before it, which makes the last entry the topmost. Null
    // entries are layers that are not there at the moment.
    for (QWidget* layer : layers) {
        if (layer) {
            layer->raise();
        }
    }
}

void MainWindowView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    paintBackdrop(painter, event->rect(), event->rect().topLeft());
}

// Paints the part of the backdrop under `area`, given in this view's coordinates, at the point
// `at` in the painter's. The gradient spans the whole view, so parts painted by different widgets
// join without a seam.
void MainWindowView::paintBackdrop(QPainter& painter, const QRect& area, const QPoint& at)
{
    QLinearGradient background(QPointF(0, 0), QPointF(width(), height()));
    background.setColorAt(0, Palette::backgroundTop());
    background.setColorAt(1, Palette::backgroundBottom());
    const qreal ratio = devicePixelRatioF();
    if (ratio != std::round(ratio)) {
        // Copying parts of a drawn backdrop would resample them here.
        painter.save();
        // After this shift the view's coordinates can be used as they are: an area at (286, 127)
        // meant for (0, 0) moves by (-286, -127).
        painter.translate(at - area.topLeft());
        const QRectF drawn(area);
        paintInBands(painter, drawn, [&] { painter.fillRect(drawn, background); });
        painter.restore();
        return;
    }
    // The browser's viewport is see-through, so every scroll step shows the
    // backdrop behind it again: the gradient is drawn once per window size
    // and copied from then on, which costs a fraction of drawing it again.
    const QSize backdropSize = size() * int(ratio);
    // The ratio is compared as well as the size, because the same number of pixels can belong to a
    // different ratio: 2480 by 1440 is a 1240 by 720 view at 2 or a larger one at 1.
    if (m_backdrop.size() != backdropSize || m_backdrop.devicePixelRatio() != ratio) {
        m_backdrop = QImage(backdropSize, QImage::Format_RGB32);
        m_backdrop.setDevicePixelRatio(ratio);
        QPainter backdrop(&m_backdrop);
        const QRectF whole(rect());
        paintInBands(backdrop, whole, [&] { backdrop.fillRect(whole, background); });
    }
    // The source is counted in the image's pixels: at ratio 2 an area of 100 by 50 at (286, 127)
    // is read as 200 by 100 from (572, 254).
    drawImageInBands(painter, at, m_backdrop, QRect(area.topLeft() * int(ratio), area.size() * int(ratio)));
}

void MainWindowView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

// One local file among the URLs is enough; a drag of web links alone, or one without data, does
// not count.
bool MainWindowView::isFileDrag(const QMimeData* data) const
{
    if (!data || !data->hasUrls()) {
        return false;
    }
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl& url) { return url.isLocalFile(); });
}

void MainWindowView::dragEnterEvent(QDragEnterEvent* event)
{
    // Only files are imported; the tiles' model drags pass by.
    if (!m_actions.importDroppedItems || !isFileDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The overlay is not touched here: the state's signal shows it through updateDropOverlay.
    m_appState.setIsImportDropTargeted(true);
}

void MainWindowView::dragMoveEvent(QDragMoveEvent* event)
{
    // The same test as on entering, so both events give one answer for a drag; the state is
    // already set and stays as it is.
    if (!m_actions.importDroppedItems || !isFileDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void MainWindowView::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
    if (m_appState.isImportDropTargeted()) {
        m_appState.setIsImportDropTargeted(false);
    }
}

void MainWindowView::dropEvent(QDropEvent* event)
{
    // A drop is not followed by a leave event, so the overlay is taken down here, before the
    // import runs and also when the drop is refused.
    if (m_appState.isImportDropTargeted()) {
        m_appState.setIsImportDropTargeted(false);
    }
    if (!m_actions.importDroppedItems || !isFileDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    // The import's result decides the answer to the drag's source: the action is accepted only
    // when the import took the items.
    if (m_actions.importDroppedItems(*event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

} // namespace brimwell
