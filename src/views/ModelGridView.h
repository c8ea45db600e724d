#pragma once

#include "views/BrowserActions.h"

#include <QListView>
#include <QPersistentModelIndex>

class QMenu;
class QMimeData;

namespace brimwell {

class AppState;
class ModelBrowserListModel;
class ModelTileView;
class ThumbnailLoader;

// The scrolling grid (or list) of the browser: lays out the rows of the
// browser's list model in the current view mode and carries the tiles'
// interactions: a click selects (in selection mode it ticks), the print-status
// marker cycles the printed status, a right-click opens the tile's menu and a
// drag carries the model ids.
class ModelGridView : public QListView {
    Q_OBJECT

public:
    ModelGridView(AppState& appState, BrowserActions actions, QWidget* parent = nullptr);
    ~ModelGridView() override;

    ModelBrowserListModel& rows() const { return *m_rows; }
    ModelTileView& tiles() const { return *m_tiles; }
    ThumbnailLoader& thumbnails() const { return *m_thumbnails; }

    // The menu a right-click on a row opens, built from the state of now.
    QMenu* contextMenuForRow(int row);
    // The data a drag of a row carries.
    QMimeData* dragDataForRow(int row) const;
    // The rectangle of a row's print-status control, in viewport coordinates.
    QRect printStatusControlRect(int row) const;
    // The row under a viewport point, or -1.
    int rowAt(const QPoint& viewportPoint) const;

    // Lays the rows out for the controller's view mode.
    void applyViewMode();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    void refreshRenderState();
    bool isOnPrintStatusControl(int row, const QPoint& viewportPoint) const;
    void clickRow(int row);
    void pressPrintStatusControl(int row);
    void setHoveredRow(int row);

    AppState& m_appState;
    BrowserActions m_actions;
    ModelBrowserListModel* m_rows = nullptr;
    ThumbnailLoader* m_thumbnails = nullptr;
    ModelTileView* m_tiles = nullptr;
    int m_pressedRow = -1;
    bool m_pressedOnMarker = false;
    bool m_dragStarted = false;
    QPoint m_pressPoint;
    int m_hoveredRow = -1;
};

} // namespace brimwell
