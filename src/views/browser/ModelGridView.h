#pragma once

#include "views/browser/BrowserActions.h"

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
// drag carries the model ids. The arrow, Home, End and Page keys move the
// selection (Shift ticks the rows passed in selection mode), Return previews
// and Delete deletes the selection after the usual confirmation.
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
    // The picture a drag of a row shows: the tile small and see-through,
    // beside the pointer (the pointer sits at the picture's top-left corner)
    // so that the folder under the pointer and its badge stay in sight.
    QPixmap dragPictureForRow(int row) const;
    // The rectangle of a row's print-status control, in viewport coordinates.
    QRect printStatusControlRect(int row) const;
    // The row under a viewport point, or -1.
    int rowAt(const QPoint& viewportPoint) const;

    // Lays the rows out for the controller's view mode.
    void applyViewMode();

    // A widget above the first row that scrolls with the rows (the browser's
    // heading), laid across the grid's width below a padding of its own.
    void setHeading(QWidget* heading);
    QWidget* heading() const { return m_heading; }
    // Measures and places the heading again after its content changed.
    void updateHeading();
    // The space from the top of the content to the first row.
    int headingSpace() const { return m_headingSpace; }

    static constexpr int contentPadding = 18;
    static constexpr int headingSpacing = 14;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    int verticalOffset() const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void refreshRenderState();
    bool isOnPrintStatusControl(int row, const QPoint& viewportPoint) const;
    void clickRow(int row);
    void moveSelectionTo(int row, bool extend);
    void pressPrintStatusControl(int row);
    void setHoveredRow(int row);
    void placeHeading();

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
    QWidget* m_heading = nullptr;
    int m_headingSpace = 0;
};

} // namespace brimwell
