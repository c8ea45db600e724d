/*
 * Keeps the pane around the model grid in step with the application state. State signals and
 * resets of the grid's rows ask for a refresh, which waits for the event loop so that a burst of
 * changes costs one pass. That pass first brings the rows up to date, then uses their count to
 * choose between a card and the grid, and last sets the heading and the status line. Painting runs
 * apart from this: what lies behind the browser is drawn with a tint over it, from a kept picture
 * where the pixel ratio is whole.
 */
#include "views/browser/ModelBrowserView.h"

#include "app/rules/LibraryTexts.h"
#include "app/state/AppState.h"
#include "views/browser/BrowserStateView.h"
#include "views/browser/ModelBrowserListModel.h"
#include "views/browser/ModelGridView.h"
#include "views/browser/ModelListHeaderView.h"
#include "views/style/ElidedLabel.h"
#include "views/style/PaintBands.h"
#include "views/style/Palette.h"
#include "platform/ShownTextCut.h"
#include "views/style/TextStyles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace brimwell {

// The first test that holds wins, so the order decides overlaps: an empty library that is still
// loading gets the loading card, not "No models". No value means the grid is to be shown.
std::optional<BrowserCard> browserCard(const BrowserCardInput& input)
{
    if (input.isLoadingLibrary) {
        return BrowserCard{input.busyTitle, input.busyDetail, QStringLiteral("shippingbox"), true};
    }
    if (!input.hasModels) {
        return BrowserCard{QStringLiteral("No models"),
                           input.statusText.isEmpty()
                               ? QStringLiteral("Choose a Brimwell library or import models to get started.")
                               : input.statusText,
                           QStringLiteral("cube"), false};
    }
    if (!input.hasVisibleModels) {
        return BrowserCard{QStringLiteral("No matching models"), QStringLiteral("Try a different folder, search, sort, or filter."),
                           QStringLiteral("line.3.horizontal.decrease.circle"), false};
    }
    return std::nullopt;
}

// The list has a minimum of 10 and a maximum of 0, so its single column may grow to the full
// width, while the tile modes pin both to one number. The return after the switch is reached only
// by a value outside the three modes.
BrowserGridColumns browserGridColumns(ViewMode mode)
{
    switch (mode) {
    case ViewMode::large:
        return {true, 190, 190, 14, 14};
    case ViewMode::compact:
        return {true, 118, 118, 12, 14};
    case ViewMode::list:
        return {false, 10, 0, 8, 0};
    }
    return {};
}

ModelBrowserView::ModelBrowserView(AppState& appState, BrowserActions actions, QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_content = new QStackedWidget(this);
    m_browserPage = new QWidget(m_content);
    auto* page = new QVBoxLayout(m_browserPage);
    // The padding above and below is part of what scrolls (the grid keeps it).
    page->setContentsMargins(ModelGridView::contentPadding, 0, 0, 0);
    page->setSpacing(0);
    m_grid = new ModelGridView(appState, std::move(actions), m_browserPage);
    // The heading and the list's column titles scroll with the rows: nothing is pinned.
    auto* headingBlock = new QWidget(m_browserPage);
    headingBlock->setObjectName(QStringLiteral("browserHeading"));
    auto* headingColumn = new QVBoxLayout(headingBlock);
    headingColumn->setContentsMargins(0, 0, 0, 0);
    headingColumn->setSpacing(ModelGridView::headingSpacing);
    auto* heading = new QVBoxLayout;
    // The right padding belongs to the titles alone, so the column header below them can run on to
    // the scroll bar.
    heading->setContentsMargins(0, 0, ModelGridView::contentPadding, 0);
    heading->setSpacing(3);
    m_title = new QLabel(headingBlock);
    m_title->setObjectName(QStringLiteral("browserTitle"));
    m_title->setTextFormat(Qt::PlainText); // a folder name, possibly from a server
    m_title->setFont(textStyleFont(TextStyle::title3, QFont::DemiBold));
    m_title->setStyleSheet(QStringLiteral("color: white;"));
    m_subtitle = new ElidedLabel(Qt::ElideMiddle, headingBlock);
    m_subtitle->setFont(textStyleFont(TextStyle::caption));
    m_subtitle->setColour(Palette::secondaryText());
    heading->addWidget(m_title);
    heading->addWidget(m_subtitle);
    headingColumn->addLayout(heading);
    // The rows end where the scroll bar begins; so does the header.
    m_listHeaderRow = new QWidget(headingBlock);
    auto* headerRow = new QHBoxLayout(m_listHeaderRow);
    headerRow->setContentsMargins(0, 0, 0, 0);
    m_listHeader = new ModelListHeaderView(m_listHeaderRow);
    headerRow->addWidget(m_listHeader);
    headingColumn->addWidget(m_listHeaderRow);
    // The grid takes the block over as a child of its viewport; the page was only its first
    // parent.
    m_grid->setHeading(headingBlock);
    page->addWidget(m_grid, 1);

    m_card = new BrowserStateView(m_content);
    m_content->addWidget(m_browserPage);
    m_content->addWidget(m_card);
    layout->addWidget(m_content, 1);

    auto* statusBar = new QWidget(this);
    statusBar->setObjectName(QStringLiteral("browserStatusBar"));
    statusBar->setAttribute(Qt::WA_StyledBackground);
    // The colour is written with its alpha, since the plain #RRGGBB form has no place for the
    // 0.45.
    statusBar->setStyleSheet(QStringLiteral("#browserStatusBar { background: %1; }")
                                 .arg(withOpacity(Palette::panel(), 0.45).name(QColor::HexArgb)));
    auto* statusLayout = new QHBoxLayout(statusBar);
    statusLayout->setContentsMargins(18, 8, 18, 8);
    m_status = new ElidedLabel(Qt::ElideRight, statusBar);
    m_status->setFont(textStyleFont(TextStyle::caption));
    m_status->setColour(Palette::secondaryText());
    statusLayout->addWidget(m_status, 1);
    layout->addWidget(statusBar);

    // The rows can be reset without any of the signals below, and the card and status line both
    // depend on their count.
    connect(&m_grid->rows(), &QAbstractItemModel::modelReset, this, &ModelBrowserView::scheduleRefresh);
    for (auto signal : {&AppState::isLoadingLibraryChanged, &AppState::modelsChanged, &AppState::statusTextChanged,
                        &AppState::operationStatusTextChanged, &AppState::viewModeChanged, &AppState::selectedFolderChanged,
                        &AppState::isSelectionModeChanged, &AppState::selectedModelIDsChanged, &AppState::searchTextChanged,
                        &AppState::selectedTypeFiltersChanged, &AppState::selectedSourceFiltersChanged,
                        &AppState::isDuplicateFilterEnabledChanged, &AppState::favouriteModelKeysChanged}) {
        connect(&appState, signal, this, &ModelBrowserView::scheduleRefresh);
    }
    // Fills the pane at once instead of waiting for the event loop. It touches the grid, card,
    // heading and status widgets, so it must stay after all of them are built.
    refresh();
}

// Three signals in a row start one timer: the first sets the flag and the other two return early.
// The timer is tied to this widget and does not fire once it is destroyed.
void ModelBrowserView::scheduleRefresh()
{
    if (m_refreshPending) {
        return;
    }
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        // The flag is tested again because refreshNow() may have done the work, and cleared it,
        // while the timer was waiting.
        if (m_refreshPending) {
            refresh();
        }
    });
}

void ModelBrowserView::refreshNow()
{
    refresh();
}

void ModelBrowserView::refresh()
{
    // Cleared before the work, so that a row reset raised by the refresh below can queue another
    // pass instead of being swallowed.
    m_refreshPending = false;
    ModelBrowserListModel& rows = m_grid->rows();
    // Must come before the count is read, or the card and the status line would describe the old
    // rows.
    if (rows.hasPendingRefresh()) {
        rows.refresh();
    }
    const qsizetype visibleCount = rows.rowCount();

    BrowserCardInput input;
    input.isLoadingLibrary = m_appState.isLoadingLibrary();
    input.hasModels = !m_appState.models().isEmpty();
    input.hasVisibleModels = visibleCount > 0;
    input.statusText = m_appState.statusText();
    if (input.isLoadingLibrary) {
        input.busyTitle = m_appState.busyTitle();
        input.busyDetail = m_appState.busyDetail();
    }
    const std::optional<BrowserCard> card = browserCard(input);
    if (card) {
        m_card->setState(card->title, card->subtitle, card->systemImage, card->isLoading);
        m_content->setCurrentWidget(m_card);
    } else {
        // The heading and status below are set even while a card is up, so the grid's page is
        // already right when it comes back.
        m_content->setCurrentWidget(m_browserPage);
    }

    const std::optional<LibraryFolder>& folder = m_appState.selectedFolder();
    m_title->setText(folder ? cutToShownLine(folder->name, Qt::ElideRight) : QStringLiteral("Library"));
    m_subtitle->setText(m_appState.folderSubtitle());
    m_listHeaderRow->setVisible(m_appState.viewMode() == ViewMode::list);
    // Measures the heading again, so it has to follow the new texts and the header row's
    // visibility: showing the column titles makes the block taller and moves the rows down.
    m_grid->updateHeading();

    BrowserStatusInput status;
    status.statusText = m_appState.statusText();
    status.isSelectionMode = m_appState.isSelectionMode();
    status.selectedModelCount = m_appState.selectedModelIDs().size();
    status.loadedModelCount = m_appState.models().size();
    status.activeFilterCount = m_appState.activeFilterCount();
    status.searchText = m_appState.searchText();
    status.visibleModelCount = [visibleCount] { return visibleCount; };
    m_status->setText(browserStatusLine(status));
}

bool ModelBrowserView::isShowingCard() const
{
    return m_content->currentWidget() == m_card;
}

QString ModelBrowserView::headingTitle() const
{
    return m_title->text();
}

QString ModelBrowserView::statusLine() const
{
    return m_status->text();
}

bool ModelBrowserView::isShowingListHeader() const
{
    // Asks for the row's own hidden flag. isVisible() would also be false while a card covers the
    // page or the window is not yet shown.
    return !m_listHeaderRow->isHidden();
}

void ModelBrowserView::setBackdrop(BackdropPainter paintBackdrop)
{
    m_paintBackdrop = std::move(paintBackdrop);
    // A null picture is 0 by 0, which fails the size test in paintEvent(), so the next paint draws
    // with the new painter.
    m_backdrop = QImage();
    // With what shows through it in hand, the browser draws all of its area
    // and the window is not drawn again behind it.
    setAttribute(Qt::WA_OpaquePaintEvent, bool(m_paintBackdrop));
    update();
}

void ModelBrowserView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect area = event->rect();
    const QColor tint = withOpacity(Palette::backgroundBottom(), 0.2);
    const qreal ratio = devicePixelRatioF();
    // At a ratio of 1.5 the backdrop and tint are drawn directly for the exposed area; at 1 or 2
    // the kept picture is used.
    if (!m_paintBackdrop || ratio != std::round(ratio)) {
        // (Copying parts of a drawn picture would resample them at this ratio.)
        if (m_paintBackdrop) {
            m_paintBackdrop(painter, area);
        }
        const QRectF tinted(area);
        paintInBands(painter, tinted, [&] { painter.fillRect(tinted, tint); });
        return;
    }
    // The grid's viewport is see-through, so each scroll step would draw the
    // window's backdrop and this tint again under the tiles: they are drawn
    // once for the browser's place and size and copied from then on.
    const QPoint place = mapTo(window(), QPoint(0, 0));
    const QSize pixels = size() * int(ratio);
    // The picture holds for one size, ratio, place in the window and window size; a change in any
    // of them draws it again. Any other change to the backdrop needs setBackdrop() to drop it.
    if (m_backdrop.size() != pixels || m_backdrop.devicePixelRatio() != ratio || m_backdropPlace != place
        || m_backdropWindowSize != window()->size()) {
        // A new image starts with undefined pixels, so the backdrop painter has to cover the whole
        // rect it is given.
        m_backdrop = QImage(pixels, QImage::Format_RGB32);
        m_backdrop.setDevicePixelRatio(ratio);
        QPainter backdrop(&m_backdrop);
        m_paintBackdrop(backdrop, rect());
        const QRectF whole(rect());
        paintInBands(backdrop, whole, [&] { backdrop.fillRect(whole, tint); });
        m_backdropPlace = place;
        m_backdropWindowSize = window()->size();
    }
    // The target is in widget units, the source in image pixels: at ratio 2 an area at (10, 20) of
    // 100 by 50 is copied from (20, 40), 200 by 100.
    drawImageInBands(painter, area.topLeft(), m_backdrop, QRect(area.topLeft() * int(ratio), area.size() * int(ratio)));
}

} // namespace brimwell
