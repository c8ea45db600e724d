#pragma once

#include "app/rules/BrowserModes.h"
#include "app/rules/ModelSelection.h"
#include "views/browser/ModelTileMetrics.h"
#include "services/library/LibraryRecords.h"

#include <QHash>
#include <QPixmap>
#include <QSet>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <memory>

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
    // A tile's shadow, background and edge stroke, drawn once for each look.
    struct TileFrame {
        TileAppearance look;
        QSizeF tileSize;
        qreal ratio = 1;
        QImage image;
        QPointF tileOrigin; // the tile's top-left in the image
        QRect inside;       // image pixels that are the plain background colour; may be empty
    };

    // The fonts of a tile's texts in the current view mode.
    struct TileFonts {
        ViewMode mode = ViewMode::large;
        QFont title;
        QFont author;
        QFont badge;
        bool operator==(const TileFonts&) const = default;
    };

    // A tile's texts, laid out once: drawing them again only places glyphs.
    struct TileTexts {
        QList<QStaticText> titleLines;
        QStaticText author;
    };

    void updateFonts();
    const TileTexts& tileTexts(const ModelItem& model) const;
    struct BadgeText {
        std::shared_ptr<QTextLayout> layout;
        double advance = 0;
        double height = 0;
    };

    const BadgeText& badgeText(const QString& fileType) const;

    void paintTile(QPainter& painter, const QRectF& rect, const ModelItem& model, int row) const;
    void paintListRow(QPainter& painter, const QRectF& rect, const ModelItem& model, int row) const;
    void paintThumbnail(QPainter& painter, const QRectF& rect, const ModelItem& model, int row) const;
    void paintSelectionCheckmark(QPainter& painter, const QPointF& topLeft, double padding) const;
    bool paintTileFrame(QPainter& painter, const QRectF& tile, const TileAppearance& look) const;
    const TileFrame& tileFrame(const TileAppearance& look, const QSizeF& tileSize, qreal ratio) const;
    const QImage& placeholderSlot(const ModelItem& model, const QSizeF& size, qreal ratio, const QColor& ground) const;
    const QPixmap& shadowPixmap(const QSizeF& size, double radius, const QColor& colour, qreal ratio) const;

    ModelBrowserListModel& m_rows;
    ThumbnailLoader& m_thumbnails;
    TileRenderState m_state;
    mutable QHash<QString, QPixmap> m_shadows;
    TileFonts m_fonts;
    mutable QHash<QString, TileTexts> m_tileTexts;
    mutable QHash<QString, BadgeText> m_badgeTexts;
    mutable QList<TileFrame> m_frames;
    mutable QHash<QString, QImage> m_placeholderSlots;
};

} // namespace brimwell
