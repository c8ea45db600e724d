/*
 * Draws one square tile of an image strip, fetching its picture by cache key from a shared loader
 * while painting. If the picture is not there yet, the tile paints without it and repaints when
 * the loader announces the same key. The placeholder artwork appears only for a tile without an
 * image or after decoding failed.
 */
#include "views/details/DetailsStripTileView.h"

#include "platform/ShownTextCut.h"
#include "views/thumbnails/ModelPlaceholderThumbnailView.h"
#include "views/thumbnails/ThumbnailLoader.h"
#include "views/details/DetailsPanelTexts.h"
#include "views/style/Palette.h"

#include <QPainter>
#include <QPainterPath>

namespace brimwell {

namespace {

constexpr double stripCornerRadius = 4;

} // namespace

DetailsStripTileView::DetailsStripTileView(ThumbnailLoader& loader, std::optional<ModelImageItem> image,
                                           const QString& fileType, bool isPackage, QWidget* parent)
    : QAbstractButton(parent)
    , m_loader(loader)
    , m_image(std::move(image))
    , m_fileType(fileType)
    , m_isPackage(isPackage)
{
    setFixedSize(side, side);
    if (m_image) {
        setToolTip(shownToolTip(m_image->caption));
        setCursor(Qt::PointingHandCursor);
        const QString key = detailStripCacheKey(*m_image);
        // The loader is shared and announces each picture to all its listeners, so the tile
        // repaints only for its own key.
        connect(&m_loader, &ThumbnailLoader::imageReady, this, [this, key](const QString& ready) {
            if (ready == key) {
                update();
            }
        });
    } else {
        // The stand-in tile is artwork only.
        setEnabled(false);
        setFocusPolicy(Qt::NoFocus);
    }
}

void DetailsStripTileView::setHighlighted(bool highlighted)
{
    if (m_highlighted != highlighted) {
        m_highlighted = highlighted;
        update();
    }
}

void DetailsStripTileView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area(rect());
    QPainterPath shape;
    shape.addRoundedRect(area, stripCornerRadius, stripCornerRadius);
    painter.save();
    // Cuts the corners of picture and placeholder; the restore below lifts the clip before the
    // outline is drawn.
    painter.setClipPath(shape);
    painter.fillPath(shape, QColor(0, 0, 0, 61));
    bool drawPlaceholder = !m_image;
    if (m_image) {
        const QString key = detailStripCacheKey(*m_image);
        if (std::optional<QImage> picture = m_loader.image(key, m_image->imageBase64, detailStripPixelSize)) {
            const QSizeF size = picture->size();
            // The larger ratio fills the tile and crops the excess evenly. A 400 by 200 picture on
            // 78 by 78 gives scale 0.39, so the source part is 200 by 200 starting at x 100.
            const double scale = std::max(area.width() / size.width(), area.height() / size.height());
            const QSizeF shown(area.width() / scale, area.height() / scale);
            painter.drawImage(area, *picture,
                              QRectF(QPointF((size.width() - shown.width()) / 2, (size.height() - shown.height()) / 2),
                                     shown));
        } else {
            // While decoding is still pending this stays false, leaving just the dark backing.
            drawPlaceholder = m_loader.hasFailed(key);
        }
    }
    if (drawPlaceholder) {
        ModelPlaceholderThumbnailView::paint(painter, area, m_fileType, m_isPackage);
    }
    painter.restore();
    if (m_image) {
        const double stroke = m_highlighted ? 2.0 : 1.0;
        // Inset by half the stroke, so the 2.0 outline is not cut off at the widget's edge.
        const QRectF outline = area.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
        painter.setPen(QPen(m_highlighted ? Palette::accent() : Palette::border(), stroke));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(outline, stripCornerRadius, stripCornerRadius);
    }
}

} // namespace brimwell
