/*
 * Lays out the visible models as tiles or list rows and turns clicks, keys and drags into changes
 * of the application state, which holds the selection in place of the view. Each paint first
 * applies pending row changes and hands the delegate a new render state, then drops waiting
 * thumbnail work for rows out of sight. The heading is a child of the viewport that scrolls with
 * the rows, so the view's offset and scroll range are shifted by its height. A mouse press stores
 * the row and point by which the later move and release are judged.
 */
#include "views/browser/ModelGridView.h"

#include "app/state/AppState.h"
#include "views/browser/ModelBrowserListModel.h"
#include "views/browser/ModelTileContextMenu.h"
#include "views/browser/ModelTileMetrics.h"
#include "views/browser/ModelTileView.h"
#include "views/thumbnails/ThumbnailLoader.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

namespace brimwell {

namespace {

// The grid's column entries by view mode: the tile width and the gaps.
struct GridSpacing {
    int columnSpacing;
    int rowSpacing;
};

// These gaps are added to the tile size to make one grid cell. A value outside the three modes
// gets the gaps of the large tiles.
GridSpacing gridSpacing(brimwell::ViewMode mode)
{
    switch (mode) {
    case brimwell::ViewMode::large:
        return {14, 14};
    case brimwell::ViewMode::compact:
        return {12, 14};
    case brimwell::ViewMode::list:
        return {8, 0};
    }
    return {14, 14};
}

} // namespace

ModelGridView::ModelGridView(AppState& appState, BrowserActions actions, QWidget* parent)
    : QListView(parent)
    , m_appState(appState)
    , m_actions(std::move(actions))
{
    m_rows = new ModelBrowserListModel(appState, this);
    m_thumbnails = new ThumbnailLoader(this);
    m_tiles = new ModelTileView(*m_rows, *m_thumbnails, this);
    setModel(m_rows);
    setItemDelegate(m_tiles);
    // The view marks nothing as selected itself. Its current index serves only as the starting
    // point for key moves.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar always there, the viewport keeps its width when the rows begin to overflow, so
    // the columns do not reflow.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Lets the view measure one item for all, which holds only while every row in a mode has the
    // same size.
    setUniformItemSizes(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setFrameShape(QFrame::NoFrame);
    // Brings move events with no button held, which the hover state depends on.
    setMouseTracking(true);
    // Takes the focus like any list, so the selection follows the keys.
    setFocusPolicy(Qt::StrongFocus);
    setDragEnabled(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,0.22); border-radius: 3px; min-height: 32px;"
        " margin: 2px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));

    connect(m_thumbnails, &ThumbnailLoader::imageReady, this, [this](const QString& key) {
        const int row = m_rows->rowOfThumbnailKey(key);
        // The row is negative when the picture arrives for a model that is no longer among the
        // rows.
        if (row >= 0) {
            update(m_rows->index(row));
        }
    });
    // A stored picture whose file is gone (the image cache cleared, or the
    // file evicted) is fetched again, and read again once the models change.
    connect(m_thumbnails, &ThumbnailLoader::pictureFileMissing, this, [this](const QString& key) {
        const int row = m_rows->rowOfThumbnailKey(key);
        if (row >= 0) {
            m_appState.fetchThumbnailAgain(m_rows->modelAt(row).id);
        }
    });
    connect(&appState, &AppState::modelsChanged, m_thumbnails, &ThumbnailLoader::retryMissing);
    connect(&appState, &AppState::viewModeChanged, this, &ModelGridView::applyViewMode);
    // A repaint is enough for these, because paintEvent() collects the render state anew each
    // time.
    for (auto signal : {&AppState::selectedModelChanged, &AppState::selectedModelIDsChanged,
                        &AppState::isSelectionModeChanged, &AppState::showPrintedStatusMarkersChanged,
                        &AppState::updatingPrintedStatusModelIDsChanged}) {
        connect(&appState, signal, viewport(), qOverload<>(&QWidget::update));
    }
    applyViewMode();
}

ModelGridView::~ModelGridView() = default;

// Switches between one unwrapped column and a wrapping grid. The render state goes first, so the
// delegate already knows the new mode when items are measured.
void ModelGridView::applyViewMode()
{
    const brimwell::ViewMode mode = m_appState.viewMode();
    refreshRenderState();
    const GridSpacing spacing = gridSpacing(mode);
    if (mode == brimwell::ViewMode::list) {
        setFlow(QListView::TopToBottom);
        setWrapping(false);
        // An empty grid size turns the fixed cells off, and each row takes the size the delegate
        // asks for.
        setGridSize(QSize());
    } else {
        setFlow(QListView::LeftToRight);
        setWrapping(true);
        const QSizeF tile = ModelTileMetrics::forMode(mode).tileSize;
        // The cell is the tile plus its gap: a large tile 190 wide would get a cell of 204.
        setGridSize(QSize(int(tile.width()) + spacing.columnSpacing, int(tile.height()) + spacing.rowSpacing));
    }
    scheduleDelayedItemsLayout();
    viewport()->update();
}

// Hands the delegate a snapshot. State that changes afterwards shows only after the next call,
// which each paint makes.
void ModelGridView::refreshRenderState()
{
    TileRenderState state;
    state.viewMode = m_appState.viewMode();
    state.showPrintedStatusMarkers = m_appState.showPrintedStatusMarkers();
    state.selection = {m_appState.selectedModel(), m_appState.isSelectionMode(), m_appState.selectedModelIDs()};
    state.updatingPrintedStatusModelIDs = m_appState.updatingPrintedStatusModelIDs();
    AppState* appState = &m_appState;
    // Asked at the moment of use, not copied, so the application state must outlive the delegate's
    // use of it.
    state.isWatchedModel = [appState](const QString& id) { return appState->isWatchedFolderModel(id); };
    state.hoveredRow = m_hoveredRow;
    m_tiles->setRenderState(std::move(state));
}

void ModelGridView::paintEvent(QPaintEvent* event)
{
    // Keeps stale rows from being painted. A reset raised here reaches ModelBrowserView only as a
    // put-off refresh, so the heading is not laid out again in the middle of a paint.
    if (m_rows->hasPendingRefresh()) {
        m_rows->refresh();
    }
    refreshRenderState();
    QListView::paintEvent(event);
    // What scrolled out of view before its turn came is not decoded. A paint
    // may cover a single tile (the one whose picture just arrived), so what
    // counts is the viewport, not what this paint drew.
    const QRect visible = viewport()->rect();
    // The test is true for a key whose row still touches the viewport; a key with no row counts as
    // out of sight.
    m_thumbnails->dropWaiting([this, visible](const QString& key) {
        const int row = m_rows->rowOfThumbnailKey(key);
        return row >= 0 && visualRect(m_rows->index(row)).intersects(visible);
    });
}

void ModelGridView::setHeading(QWidget* heading)
{
    m_heading = heading;
    if (m_heading) {
        m_heading->setParent(viewport());
        // Changing the parent hides a widget, so it has to be shown again.
        m_heading->show();
    }
    updateHeading();
}

// Gives the heading the viewport's width and reserves its height above the rows. Were the padding
// 18, the height 50 and the spacing 12, the rows would start 80 down. Without a heading the space
// is 0.
void ModelGridView::updateHeading()
{
    int space = 0;
    if (m_heading) {
        const int width = viewport()->width();
        const int height = m_heading->hasHeightForWidth() ? m_heading->heightForWidth(width)
                                                          : m_heading->sizeHint().height();
        m_heading->resize(width, height);
        space = contentPadding + height + headingSpacing;
    }
    if (space != m_headingSpace) {
        // Set before updateGeometries(), which reads it both for the scroll range and through
        // verticalOffset().
        m_headingSpace = space;
        updateGeometries();
        viewport()->update();
    }
    placeHeading();
}

void ModelGridView::placeHeading()
{
    if (m_heading) {
        // With a padding of 18 and the bar at 100 the heading sits at -82, scrolled out by the
        // same distance as the rows.
        m_heading->move(0, contentPadding - verticalScrollBar()->value());
    }
}

// The rows lie below the heading: the view's offset into its rows is the
// scrolled distance less the heading's space, and the scroll range grows by
// that space and the padding below the last row.
int ModelGridView::verticalOffset() const
{
    // With 80 reserved and nothing scrolled the offset is -80, which puts the first row 80 below
    // the viewport's top.
    return QListView::verticalOffset() - m_headingSpace;
}

void ModelGridView::updateGeometries()
{
    QScrollBar* bar = verticalScrollBar();
    // The base class sets a range that knows nothing of the heading and may pull the value back.
    // With rows 1000 high, a viewport of 400, 80 reserved and a padding of 18, its maximum is 600
    // and the right one 698, so a value of 690 would be lost without being put back below.
    const int value = bar->value();
    QListView::updateGeometries();
    if (m_headingSpace > 0) {
        const int content = contentsSize().height() + m_headingSpace + contentPadding;
        bar->setRange(0, qMax(0, content - viewport()->height()));
        bar->setPageStep(viewport()->height());
        bar->setValue(value);
    }
    placeHeading();
}

void ModelGridView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    // Worked out from the bar's value, not moved by dy, so the heading cannot drift from the rows.
    placeHeading();
}

void ModelGridView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    updateHeading();
    // List rows span the viewport, so a new width means a new layout. The tile modes leave this to
    // the Adjust resize mode.
    if (m_appState.viewMode() == brimwell::ViewMode::list) {
        scheduleDelayedItemsLayout();
    }
}

// Gives -1 where there is no row, a value the mouse handlers and isOnPrintStatusControl() accept.
// In the list the whole row counts as hit.
int ModelGridView::rowAt(const QPoint& viewportPoint) const
{
    const QModelIndex index = indexAt(viewportPoint);
    if (!index.isValid()) {
        return -1;
    }
    if (m_appState.viewMode() != brimwell::ViewMode::list) {
        // Only the tile itself, not the gap around it, is the hit area.
        const QRectF tile = ModelTileView::tileRect(QRectF(visualRect(index)), m_appState.viewMode());
        if (!tile.contains(viewportPoint)) {
            return -1;
        }
    }
    return index.row();
}

QRect ModelGridView::printStatusControlRect(int row) const
{
    const QRect item = visualRect(m_rows->index(row));
    // Rounds outwards, so pixels the control covers only in part belong to it too.
    return ModelTileView::printStatusControlRect(QRectF(item), m_appState.viewMode()).toAlignedRect();
}

// Accepts -1 from rowAt(). Whether the control is shown is settled before its rect is looked at,
// so a hidden one cannot be hit; the model's place in a watched folder is part of that test.
bool ModelGridView::isOnPrintStatusControl(int row, const QPoint& viewportPoint) const
{
    if (row < 0) {
        return false;
    }
    const ModelItem& model = m_rows->modelAt(row);
    if (!ModelTileView::showsPrintStatusControl(m_appState.showPrintedStatusMarkers(), m_appState.isSelectionMode(),
                                                !m_appState.isWatchedFolderModel(model.id))) {
        return false;
    }
    return printStatusControlRect(row).contains(viewportPoint);
}

// The base class is not called, so it neither moves its current index nor begins a drag of its
// own. Other buttons are taken without touching the stored press.
void ModelGridView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    m_pressPoint = event->position().toPoint();
    m_pressedRow = rowAt(m_pressPoint);
    m_pressedOnMarker = isOnPrintStatusControl(m_pressedRow, m_pressPoint);
    m_dragStarted = false;
    event->accept();
}

void ModelGridView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    setHoveredRow(rowAt(point));
    // A drag needs a press on a row, off the marker, and enough travel. With a start distance of
    // 10, moving by (6, 4) starts it and (6, 3) does not.
    if ((event->buttons() & Qt::LeftButton) && m_pressedRow >= 0 && !m_pressedOnMarker && !m_dragStarted
        && (point - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
        // Set before startDrag(), which does not return until the drop: moves arriving meanwhile
        // cannot start a second drag, and the release is not taken for a click.
        m_dragStarted = true;
        startDrag(Qt::MoveAction | Qt::CopyAction);
    }
    event->accept();
}

void ModelGridView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && !m_dragStarted && m_pressedRow >= 0) {
        const QPoint point = event->position().toPoint();
        const int row = rowAt(point);
        // A click counts only if it ends on the row where it began, and one begun on the marker
        // must also end on the marker.
        if (row == m_pressedRow) {
            if (m_pressedOnMarker) {
                if (isOnPrintStatusControl(row, point)) {
                    pressPrintStatusControl(row);
                }
            } else {
                clickRow(row);
            }
        }
    }
    m_pressedRow = -1;
    m_pressedOnMarker = false;
    m_dragStarted = false;
    event->accept();
}

// Qt sends this event in place of the second press. Without passing it on, the second release
// would find no pressed row and that click would be lost.
void ModelGridView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click is two single clicks: no action of its own.
    mousePressEvent(event);
}

void ModelGridView::leaveEvent(QEvent* event)
{
    setHoveredRow(-1);
    QListView::leaveEvent(event);
}

void ModelGridView::keyPressEvent(QKeyEvent* event)
{
    const int count = m_rows->rowCount();
    const std::optional<ModelItem>& selected = m_appState.selectedModel();
    // Stays -1 when nothing is selected or the selected model is not among the visible rows.
    const int current = selected ? m_rows->rowOfModel(selected->id) : -1;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (current >= 0 && m_actions.previewModel) {
            m_actions.previewModel(m_rows->modelAt(current));
        }
        event->accept();
        return;
    }
    // Delete goes through the same confirmation as the menu's item. It is
    // handled here, not as a window shortcut: with the focus in a text field
    // the key belongs to the text.
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        if (m_actions.deleteSelectedModels && !m_appState.actionTargetModels().isEmpty()) {
            m_actions.deleteSelectedModels();
        }
        event->accept();
        return;
    }
    std::optional<CursorAction> move;
    switch (event->key()) {
    case Qt::Key_Left: move = MoveLeft; break;
    case Qt::Key_Right: move = MoveRight; break;
    case Qt::Key_Up: move = MoveUp; break;
    case Qt::Key_Down: move = MoveDown; break;
    case Qt::Key_Home: move = MoveHome; break;
    case Qt::Key_End: move = MoveEnd; break;
    case Qt::Key_PageUp: move = MovePageUp; break;
    case Qt::Key_PageDown: move = MovePageDown; break;
    default: break;
    }
    if (!move || count == 0) {
        QListView::keyPressEvent(event);
        return;
    }
    event->accept();
    // With no current row, whichever move key was pressed leads to the first row.
    int target = 0;
    if (current >= 0) {
        // The list's own layout knows the columns and the page height.
        selectionModel()->setCurrentIndex(m_rows->index(current), QItemSelectionModel::NoUpdate);
        const QModelIndex next = moveCursor(*move, event->modifiers());
        target = next.isValid() ? next.row() : current;
    }
    moveSelectionTo(target, event->modifiers().testFlag(Qt::ShiftModifier));
}

void ModelGridView::moveSelectionTo(int row, bool extend)
{
    // Copied, so the model stays valid whatever the change of state does to the rows.
    const ModelItem model = m_rows->modelAt(row);
    // In selection mode Shift ticks the row reached, as a click there would.
    if (extend && m_appState.isSelectionMode() && !m_appState.selectedModelIDs().contains(model.id)) {
        m_appState.toggleModelSelection(model);
    } else {
        m_appState.selectModel(model);
    }
    selectionModel()->setCurrentIndex(m_rows->index(row), QItemSelectionModel::NoUpdate);
    scrollTo(m_rows->index(row));
}

void ModelGridView::setHoveredRow(int row)
{
    if (row == m_hoveredRow) {
        return;
    }
    const int previous = m_hoveredRow;
    m_hoveredRow = row;
    for (int r : {previous, row}) {
        // The previous row may be past the end if the rows have shrunk since it was hovered.
        if (r >= 0 && r < m_rows->rowCount()) {
            // Widened by 24 on each side, so that anything drawn just outside the item is renewed
            // with it.
            viewport()->update(visualRect(m_rows->index(r)).adjusted(-24, -24, 24, 24));
        }
    }
}

void ModelGridView::clickRow(int row)
{
    // Modifier keys change nothing: a click is a click.
    const ModelItem model = m_rows->modelAt(row);
    if (m_appState.isSelectionMode()) {
        m_appState.toggleModelSelection(model);
    } else {
        m_appState.selectModel(model);
    }
}

void ModelGridView::pressPrintStatusControl(int row)
{
    const ModelItem model = m_rows->modelAt(row);
    // While an update for this model is still running, further presses are ignored.
    if (m_appState.updatingPrintedStatusModelIDs().contains(model.id) || !m_actions.cyclePrintedStatus) {
        return;
    }
    m_actions.cyclePrintedStatus(model);
}

QMenu* ModelGridView::contextMenuForRow(int row)
{
    if (row < 0 || row >= m_rows->rowCount()) {
        return nullptr;
    }
    return buildTileMenu(modelTileContextMenuItems(m_appState, m_actions, m_rows->modelAt(row)), this);
}

void ModelGridView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = contextMenuForRow(rowAt(viewport()->mapFrom(this, event->pos())));
    if (!menu) {
        return;
    }
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

bool ModelGridView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int row = rowAt(help->pos());
        if (isOnPrintStatusControl(row, help->pos())) {
            // Given the control's rect, the tip goes away once the pointer leaves it.
            QToolTip::showText(help->globalPos(), printStatusHelpText(m_rows->modelAt(row).printedStatus), viewport(),
                               printStatusControlRect(row));
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QListView::viewportEvent(event);
}

// Offers the same IDs under the application's own type and as plain text. The row must be valid,
// and the caller owns the result until a drag takes it.
QMimeData* ModelGridView::dragDataForRow(int row) const
{
    const QByteArray payload = m_appState.dragModelIDs(m_rows->modelAt(row)).toUtf8();
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(modelIDMimeType), payload);
    data->setData(QStringLiteral("text/plain"), payload);
    return data;
}

void ModelGridView::startDrag(Qt::DropActions supportedActions)
{
    // The drag goes by the pressed row, since the view has no selection of its own to drag.
    if (m_pressedRow < 0) {
        return;
    }
    const int row = m_pressedRow;
    auto* drag = new QDrag(this);
    drag->setMimeData(dragDataForRow(row));
    drag->setPixmap(dragPictureForRow(row));
    drag->setHotSpot(QPoint(0, 0));
    drag->exec(supportedActions, Qt::MoveAction);
}

// Draws the item once at full size, then scales the wanted part into a second, half-transparent
// picture.
QPixmap ModelGridView::dragPictureForRow(int row) const
{
    constexpr int offset = 14; // from the pointer to the picture
    constexpr double largestSide = 96;
    constexpr double opacity = 0.7;
    const QRect item = visualRect(m_rows->index(row));
    const qreal ratio = devicePixelRatioF();
    // The tile (or the list row) as the grid draws it...
    QImage drawn(item.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(ratio);
    drawn.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the image is read below.
        QPainter painter(&drawn);
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        // Moved to the origin, because the image holds just this item and not its place in the
        // viewport.
        option.rect = QRect(QPoint(0, 0), item.size());
        m_tiles->paint(&painter, option, m_rows->index(row));
    }
    // ...of which a list row shows its thumbnail, a tile all of itself.
    const QRectF part = m_appState.viewMode() == brimwell::ViewMode::list
        ? ModelTileView::thumbnailRect(QRectF(QPointF(0, 0), QSizeF(item.size())), brimwell::ViewMode::list)
        : QRectF(QPointF(0, 0), ModelTileMetrics::forMode(m_appState.viewMode()).tileSize);
    // A part of 190 by 240 is scaled by 0.4 to 76 by 96; one of 40 by 40 keeps its size, as the
    // factor stops at 1.
    const double scale = std::min(1.0, largestSide / std::max(part.width(), part.height()));
    const QRectF shown(QPointF(offset, offset), part.size() * scale);
    // The hot spot is the picture's corner, so the clear margin of 14 is what sets the tile off
    // from the pointer. A shown size of 76 by 96 ends at (90, 110), which at ratio 2 makes 181 by
    // 221 pixels; the extra one keeps rounding from cutting the edge.
    QPixmap picture((shown.bottomRight() * ratio).toPoint().x() + 1, int(shown.bottom() * ratio) + 1);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(opacity);
    // The target is in logical units, but the source rect counts the image's pixels and so is
    // multiplied by the ratio.
    painter.drawImage(shown, drawn, QRectF(part.topLeft() * ratio, part.size() * ratio));
    return picture;
}

} // namespace brimwell
