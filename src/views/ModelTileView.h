#pragma once

#include "app/BrowserModes.h"
#include "app/ModelSelection.h"
#include "services/library/LibraryRecords.h"

#include <QHash>
#include <QPixmap>
#include <QSet>
#include <QStyledItemDelegate>

namespace brimwell {

class ModelBrowserListModel;
class ThumbnailLoader;

// What every tile of one paint reads of the controller, taken once per paint.
struct TileRenderState {
    ViewMode viewMode = ViewMode::large;
    bool showPrintedStatusMarkers = false;
    ModelSelectionState selection;
    QSet<QString> updatingPrintedStatusModelIDs;
    WatchedModelTest isWatchedModel;
    int hoveredRow = -1;
};

// Draws each visible model as a large tile, a compact tile or a list row,
// with its thumbnail (or the placeholder artwork), file-type badge, title,
// author or list columns, and its selection, hover and print-status marks.
class ModelTileView : public QStyledItemDelegate {
    Q_OBJECT

public:
    ModelTileView(ModelBrowserListModel& rows, ThumbnailLoader& thumbnails, QObject* parent = nullptr);

    void setRenderState(TileRenderState state);
    const TileRenderState& renderState() const { return m_state; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Geometry inside an item's rectangle (its top-left is the tile's or the
    // row's top-left).
    static QRectF tileRect(const QRectF& itemRect, ViewMode mode);
    static QRectF thumbnailRect(const QRectF& itemRect, ViewMode mode);
    static QRectF printStatusControlRect(const QRectF& itemRect, ViewMode mode);
    // Whether the print-status control stands on a model's thumbnail.
    static bool showsPrintStatusControl(bool showPrintedStatusMarkers, bool isSelectionMode, bool canDragModel);

    // A tile's title as it is drawn: at most `maximumLines` lines of `width`,
    // the last one cut with an ellipsis when the text needs more.
    static QStringList titleLines(const QString& title, const QFont& font, double width, int maximumLines);

private:
    void paintTile(QPainter& painter, const QRectF& rect, const ModelItem& model, int row) const;
    void paintListRow(QPainter& painter, const QRectF& rect, const ModelItem& model, int row) const;
    void paintThumbnail(QPainter& painter, const QRectF& rect, const ModelItem& model, int row, bool isList) const;
    void paintSelectionCheckmark(QPainter& painter, const QPointF& topLeft, double padding) const;
    const QPixmap& shadowPixmap(const QSizeF& size, double radius, const QColor& colour, qreal ratio) const;
    const QStringList& cachedTitleLines(const ModelItem& model) const;

    ModelBrowserListModel& m_rows;
    ThumbnailLoader& m_thumbnails;
    TileRenderState m_state;
    mutable QHash<QString, QPixmap> m_shadows;
    mutable QHash<QString, QStringList> m_titleLines;
};

} // namespace brimwell
