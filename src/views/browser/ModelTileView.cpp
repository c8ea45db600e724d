/*
 * Paints the browser's rows as tiles or list rows from the state last given to setRenderState().
 * paint() picks the layout for the view mode, and both layouts share paintThumbnail() for the
 * picture, type badge and print-status marker. Frames, shadows, placeholder slots and laid-out
 * texts are made once and kept in caches, so most of a repaint is copying. Copying needs a
 * position on a whole device pixel; elsewhere the same parts are drawn directly, and the two ways
 * must give the same look. The text caches depend on the fonts, so updateFonts() empties them when
 * the fonts change.
 */
#include "views/browser/ModelTileView.h"

#include "views/style/PaintBands.h"

#include "views/browser/ModelBrowserListModel.h"
#include "views/thumbnails/ModelPlaceholderThumbnailView.h"
#include "views/browser/ModelTileMetrics.h"
#include "views/thumbnails/ThumbnailLoader.h"
#include "views/style/Palette.h"
#include "views/style/ShadowBlur.h"
#include "platform/ShownTextCut.h"
#include "views/style/TextStyles.h"
#include "views/style/WrappedTextLines.h"

#include "services/library/ThumbnailImageCache.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace brimwell {

namespace {

QColor white(double opacity)
{
    // Opacity runs from 0 to 1 and is rounded to the nearest step: 0.94 gives 239.7, so 240.
    return QColor(255, 255, 255, qRound(opacity * 255));
}

QColor black(double opacity)
{
    return QColor(0, 0, 0, qRound(opacity * 255));
}

void drawElided(QPainter& painter, const QRectF& rect, const QString& text, Qt::Alignment alignment,
                Qt::TextElideMode mode = Qt::ElideRight)
{
    // Measures with the font the painter has now, so callers set the font before calling.
    const QFontMetricsF metrics(painter.font());
    // Eliding measures all it is given: outside text is cut to a line first.
    painter.drawText(rect, int(alignment | Qt::TextSingleLine),
                     metrics.elidedText(cutToShownLine(text, mode), mode, rect.width()));
}

// The symbol "checkmark" drawn as a stroke in a square.
void drawCheckmark(QPainter& painter, const QRectF& box, const QColor& colour, double width)
{
    // Replaces the painter's pen and brush and does not put them back. The points are fractions of
    // the box: in a box of side 10 the stroke runs from (1.8, 5.5) through (4.2, 7.8) to (8.4,
    // 2.4).
    QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(box.left() + box.width() * 0.18, box.top() + box.height() * 0.55);
    path.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.78);
    path.lineTo(box.left() + box.width() * 0.84, box.top() + box.height() * 0.24);
    painter.drawPath(path);
}

// Whether the painter only shifts (and scales by the device's ratio) and a
// point falls on a whole device pixel: a picture made at the device's ratio
// is then copied there one to one, as drawn.
bool onWholeDevicePixel(const QPainter& painter, const QPointF& point, qreal ratio)
{
    // Transform types are ordered by complexity, so anything beyond scaling, such as rotation or
    // shear, is turned down here. The small tolerances absorb floating-point noise.
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxScale || std::abs(transform.m11() - ratio) > 1e-9
        || std::abs(transform.m22() - ratio) > 1e-9) {
        return false;
    }
    // With ratio 1.5 and no shift, x = 10 lands on pixel 15 and passes, while x = 11 lands on 16.5
    // and does not.
    const QPointF mapped = transform.map(point);
    return std::abs(mapped.x() - qRound(mapped.x())) <= 1e-6 && std::abs(mapped.y() - qRound(mapped.y())) <= 1e-6;
}

// How artwork sits in a picture slot: a decoded picture covers the slot,
// centred; placeholder artwork is drawn for the slot's size at its corner.
QTransform artworkPlacement(const QImage& artwork, bool isPlaceholder, const QRectF& rect)
{
    QTransform place;
    if (isPlaceholder) {
        // Scales the artwork's pixels back to logical units, so artwork made at ratio 2 covers the
        // slot once and not at double size.
        const double ratio = artwork.devicePixelRatio();
        place.translate(rect.left(), rect.top());
        place.scale(1.0 / ratio, 1.0 / ratio);
        return place;
    }
    const QSizeF source = artwork.size();
    // The larger of the two scales leaves no gap, and the overflow is cut by the shape being
    // filled. A 224 x 224 picture in a 174 x 128 slot is scaled to 174 x 174 and loses 23 above
    // and below. An empty picture would divide by zero, so callers test for null first.
    const double scale = std::max(rect.width() / source.width(), rect.height() / source.height());
    place.translate(rect.center().x() - source.width() * scale / 2.0, rect.center().y() - source.height() * scale / 2.0);
    place.scale(scale, scale);
    return place;
}

// A picture slot as it is drawn, made once: the slot's ground colour and the
// artwork over it, cropped to the slot's rounded shape. A decoded thumbnail
// fills the slot; placeholder artwork is drawn at its size.
QImage renderThumbnailSlot(const QImage& artwork, bool isPlaceholder, const QSizeF& size, qreal ratio, const QColor& ground)
{
    // Whole pixels, rounded up so that the slot's edge is not lost: 54 x 40 at ratio 1.25 needs
    // 67.5 x 50 and gets 68 x 50. The ratio is set before the painter opens, so the drawing below
    // is in logical units.
    QImage image(QSize(qCeil(size.width() * ratio), qCeil(size.height() * ratio)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    const QRectF rect(QPointF(0, 0), size);
    painter.setBrush(ground);
    painter.drawRoundedRect(rect, 6, 6);
    // Without artwork the ground alone remains. It also shows through wherever the artwork is
    // transparent.
    if (!artwork.isNull()) {
        QBrush brush(artwork);
        brush.setTransform(artworkPlacement(artwork, isPlaceholder, rect));
        painter.setBrush(brush);
        painter.drawRoundedRect(rect, 6, 6);
    }
    return image;
}

// A picture slot's ground: the file type's colour, a little see-through.
QColor slotGround(const ModelItem& model)
{
    const QColor typeColour = fileTypeColor(model.fileType, model.isPackage);
    return withOpacity(typeColour, typeColour.alphaF() * 0.74);
}

bool sameLook(const TileAppearance& a, const TileAppearance& b)
{
    // Leaves out showsSelectionCheckmark: paintTile() draws the checkmark over the frame, so looks
    // differing only in that can share one frame picture.
    return a.fill == b.fill && a.stroke == b.stroke && a.strokeWidth == b.strokeWidth && a.shadow == b.shadow
        && a.shadowRadius == b.shadowRadius;
}

QStaticText laidOutText(const QString& text, const QFont& font)
{
    QStaticText laidOut(text);
    // Otherwise Qt guesses the format, and a title containing tags could be laid out as rich text.
    laidOut.setTextFormat(Qt::PlainText);
    // Prepared for this font without a transform; drawing with another font set on the painter
    // would lay the text out again.
    laidOut.prepare(QTransform(), font);
    return laidOut;
}

void strokeTile(QPainter& painter, const QRectF& tile, const TileAppearance& look)
{
    QPen stroke(look.stroke, look.strokeWidth);
    stroke.setMiterLimit(10);
    painter.setPen(stroke);
    painter.setBrush(Qt::NoBrush);
    // A pen straddles its path, so moving the path in by half the width keeps the stroke inside
    // the tile. A width of 1.4 gives inset 0.7 and corner radius 7.3, which keeps the outer edge
    // on the radius 8 of the fill.
    const double inset = look.strokeWidth / 2.0;
    painter.drawRoundedRect(tile.adjusted(inset, inset, -inset, -inset), 8 - inset, 8 - inset);
}

} // namespace

ModelTileView::ModelTileView(ModelBrowserListModel& rows, ThumbnailLoader& thumbnails, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_rows(rows)
    , m_thumbnails(thumbnails)
{
    // Sets up the fonts for the default state, so they are ready before the first
    // setRenderState().
    updateFonts();
}

// Stores what the next paint reads and brings the fonts into line with its view mode. It does not
// ask for a repaint; that is left to the caller.
void ModelTileView::setRenderState(TileRenderState state)
{
    m_state = std::move(state);
    updateFonts();
}

void ModelTileView::updateFonts()
{
    const ModelTileMetrics m = ModelTileMetrics::forMode(m_state.viewMode);
    TileFonts fonts;
    fonts.mode = m_state.viewMode;
    fonts.title = systemFont(m.titleFontSize, QFont::DemiBold);
    fonts.author = systemFont(m.authorFontSize);
    fonts.badge = systemFont(m.badgeFontSize, QFont::Bold);
    // The keys of both text caches name neither font nor mode, so after a change the old entries
    // would be found and drawn at the wrong size. With unchanged fonts the caches survive, which
    // keeps a mere change of hover or selection cheap.
    if (!(fonts == m_fonts)) {
        m_fonts = fonts;
        m_tileTexts.clear();
        m_badgeTexts.clear();
    }
}

QRectF ModelTileView::tileRect(const QRectF& itemRect, ViewMode mode)
{
    return QRectF(itemRect.topLeft(), ModelTileMetrics::forMode(mode).tileSize);
}

QRectF ModelTileView::thumbnailRect(const QRectF& itemRect, ViewMode mode)
{
    if (mode == ViewMode::list) {
        // A row lower than the minimum is treated as 56 high, as in paintListRow(). The 40 high
        // picture then starts (56 - 40) / 2 = 8 below the top.
        const double height = std::max(itemRect.height(), ListRowMetrics::minimumHeight);
        return QRectF(itemRect.left() + ListRowMetrics::horizontalPadding,
                      itemRect.top() + (height - ListRowMetrics::thumbnailHeight) / 2.0, ListRowMetrics::thumbnailWidth,
                      ListRowMetrics::thumbnailHeight);
    }
    const ModelTileMetrics m = ModelTileMetrics::forMode(mode);
    return QRectF(itemRect.topLeft() + QPointF(m.padding, m.padding), m.thumbnailSize);
}

QRectF ModelTileView::printStatusControlRect(const QRectF& itemRect, ViewMode mode)
{
    const ModelTileMetrics m = ModelTileMetrics::forMode(mode);
    const QRectF thumbnail = thumbnailRect(itemRect, mode);
    // paintThumbnail() places the marker with the same inset and side, so the two must change
    // together for this rectangle to match what is drawn.
    return QRectF(thumbnail.topLeft() + QPointF(m.printStatusInset, m.printStatusInset),
                  QSizeF(m.markerSide, m.markerSide));
}

bool ModelTileView::showsPrintStatusControl(bool showPrintedStatusMarkers, bool isSelectionMode, bool canDragModel)
{
    // The marker needs all three: markers switched on, no selection mode, and a model that can be
    // dragged, which paintThumbnail() takes to mean one not in a watched folder.
    return showPrintedStatusMarkers && !isSelectionMode && canDragModel;
}

QStringList ModelTileView::titleLines(const QString& title, const QFont& font, double width, int maximumLines)
{
    return wrappedTextLines(title, font, width, maximumLines);
}

const ModelTileView::TileTexts& ModelTileView::tileTexts(const ModelItem& model) const
{
    // Laid out from what two lines and one line can show, whatever the texts' length.
    const QString title = cutToShownWrappedText(model.title, 2);
    const QString author = tileAuthorText(model);
    // The separator keeps title and author apart in the key. Models with the same shown texts
    // share one entry, even if their full titles differ beyond the cut.
    const QString key = title + QChar(0x1f) + author;
    auto found = m_tileTexts.find(key);
    if (found == m_tileTexts.end()) {
        // Emptied as a whole once it has grown past the limit, which bounds the memory without
        // tracking use. The returned reference is therefore good only until the cache next
        // changes.
        if (m_tileTexts.size() > 4096) {
            m_tileTexts.clear();
        }
        const ModelTileMetrics m = ModelTileMetrics::forMode(m_fonts.mode);
        // The text is as wide as the picture: 190 - 2 * 8 = 174 in large mode and 118 - 2 * 6 =
        // 106 in compact.
        const double width = m.tileSize.width() - 2 * m.padding;
        TileTexts texts;
        for (const QString& line : titleLines(title, m_fonts.title, width, 2)) {
            texts.titleLines.append(laidOutText(line, m_fonts.title));
        }
        texts.author = laidOutText(QFontMetricsF(m_fonts.author).elidedText(author, Qt::ElideRight, width), m_fonts.author);
        found = m_tileTexts.insert(key, texts);
    }
    return found.value();
}

const ModelTileView::BadgeText& ModelTileView::badgeText(const QString& fileType) const
{
    // Keyed by the type alone; updateFonts() empties this cache when the badge font changes.
    auto found = m_badgeTexts.find(fileType);
    if (found == m_badgeTexts.end()) {
        if (m_badgeTexts.size() > 256) {
            m_badgeTexts.clear();
        }
        const QFontMetricsF metrics(m_fonts.badge);
        // Drawn from its laid-out line, as centred text is: the label sits
        // between pixels, where glyphs land by the line's own arithmetic.
        auto layout = std::make_shared<QTextLayout>(fileType, m_fonts.badge);
        layout->setCacheEnabled(true); // keeps the shaped glyphs for every draw
        layout->beginLayout();
        // Far wider than a type's name, so the text stays on the one line that paintThumbnail()
        // draws with lineAt(0).
        layout->createLine().setLineWidth(1e6);
        layout->endLayout();
        found = m_badgeTexts.insert(fileType, BadgeText{layout, metrics.horizontalAdvance(fileType), metrics.height()});
    }
    return found.value();
}

const QPixmap& ModelTileView::shadowPixmap(const QSizeF& size, double radius, const QColor& colour, qreal ratio) const
{
    // Holds everything the picture depends on, the device ratio included, so a screen with another
    // ratio gets a shadow of its own.
    const QString key = QStringLiteral("%1x%2|%3|%4|%5").arg(size.width()).arg(size.height()).arg(radius).arg(colour.rgba()).arg(ratio);
    auto found = m_shadows.find(key);
    if (found == m_shadows.end()) {
        // Room on each side for the blur to spread into. A 190 x 226 tile with radius 12 gets a
        // margin of 18 and a picture of 226 x 262. The callers work out the same margin to place
        // the shadow, so the factor must match theirs.
        const double margin = radius * 1.5;
        const QSizeF full(size.width() + 2 * margin, size.height() + 2 * margin);
        QImage image(QSize(qCeil(full.width() * ratio), qCeil(full.height() * ratio)), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            // The image carries no device ratio yet, so the painter is scaled by hand. The
            // painter's scope closes before the blur works on the pixels directly.
            p.scale(ratio, ratio);
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawRoundedRect(QRectF(QPointF(margin, margin), size), 8, 8);
        }
        // Works in pixels, hence the ratio: radius 12 at ratio 2 passes 12.
        blurImage(image, radius * ratio / 2.0);
        QPixmap pixmap = QPixmap::fromImage(image);
        // Set last, so that the finished picture is drawn at its logical size.
        pixmap.setDevicePixelRatio(ratio);
        found = m_shadows.insert(key, pixmap);
    }
    return found.value();
}

const QImage& ModelTileView::placeholderSlot(const ModelItem& model, const QSizeF& size, qreal ratio,
                                             const QColor& ground) const
{
    // No model id is in the key: models of the same type and package flag share one slot at a
    // given size, ratio and ground.
    const QString key = QStringLiteral("%1|%2|%3x%4|%5|%6")
                            .arg(model.fileType)
                            .arg(model.isPackage)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(ratio)
                            .arg(ground.rgba());
    auto found = m_placeholderSlots.find(key);
    if (found == m_placeholderSlots.end()) {
        if (m_placeholderSlots.size() > 128) {
            m_placeholderSlots.clear();
        }
        const QImage artwork = ModelPlaceholderThumbnailView::image(size, ratio, model.fileType, model.isPackage);
        found = m_placeholderSlots.insert(key, renderThumbnailSlot(artwork, true, size, ratio, ground));
    }
    return found.value();
}

const ModelTileView::TileFrame& ModelTileView::tileFrame(const TileAppearance& look, const QSizeF& tileSize,
                                                         qreal ratio) const
{
    // At most 16 frames are kept, so a plain search is enough. The returned reference lasts until
    // a later call adds a frame or empties the list.
    for (const TileFrame& frame : m_frames) {
        if (frame.ratio == ratio && frame.tileSize == tileSize && sameLook(frame.look, look)) {
            return frame;
        }
    }
    if (m_frames.size() >= 16) {
        m_frames.clear();
    }
    TileFrame frame;
    frame.look = look;
    frame.tileSize = tileSize;
    frame.ratio = ratio;
    const QPixmap& shadow = shadowPixmap(tileSize, look.shadowRadius, look.shadow, ratio);
    const double margin = look.shadowRadius * 1.5;
    // The shadow is dropped 8 below the tile. In large mode with radius 12 it starts at (-18,
    // -10).
    const QPointF shadowOrigin(-margin, -margin + 8);
    const QRectF tile(QPointF(0, 0), tileSize);
    // Covers tile and shadow together. For that same tile the bounds are 226 x 262 from (-18,
    // -10), so the tile's own corner sits at (18, 10) in the picture.
    const QRectF bounds = tile.united(QRectF(shadowOrigin, shadow.deviceIndependentSize()));
    frame.tileOrigin = -bounds.topLeft();
    frame.image = QImage(QSize(qCeil(bounds.width() * ratio), qCeil(bounds.height() * ratio)),
                         QImage::Format_ARGB32_Premultiplied);
    frame.image.fill(Qt::transparent);
    frame.image.setDevicePixelRatio(ratio);
    {
        QPainter painter(&frame.image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(frame.tileOrigin);
        painter.drawPixmap(shadowOrigin, shadow);
        painter.setPen(Qt::NoPen);
        painter.setBrush(look.fill);
        painter.drawRoundedRect(tile, 8, 8);
        strokeTile(painter, tile, look);
    }
    // Clear of the rounded corners and the stroke, an opaque background is
    // one colour: that part is filled rather than blended.
    if (look.fill.alpha() == 255) {
        // Eight units in from each edge clears the corner radius of 8 and the stroke, at most 1.4
        // wide.
        const QRectF insideArea = QRectF(frame.tileOrigin, tileSize).adjusted(8, 8, -8, -8);
        // Rounded inwards to whole pixels, and the last pixel is one less because QRect includes
        // it. At ratio 1 the large tile above gives x 26 to 199 and y 18 to 227, which is 174 x
        // 210.
        const QRect inside(QPoint(qCeil(insideArea.left() * ratio), qCeil(insideArea.top() * ratio)),
                           QPoint(qFloor(insideArea.right() * ratio) - 1, qFloor(insideArea.bottom() * ratio) - 1));
        const QRgb colour = look.fill.rgba();
        // The pixels themselves decide: if any differs from the fill colour, `inside` stays empty
        // and paintTileFrame() copies the whole picture. The plain comparison works because an
        // opaque colour is the same premultiplied or not.
        bool plain = inside.isValid();
        for (int y = inside.top(); plain && y <= inside.bottom(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(frame.image.constScanLine(y));
            for (int x = inside.left(); x <= inside.right(); ++x) {
                if (line[x] != colour) {
                    plain = false;
                    break;
                }
            }
        }
        if (plain) {
            frame.inside = inside;
        }
    }
    m_frames.append(frame);
    return m_frames.constLast();
}

bool ModelTileView::paintTileFrame(QPainter& painter, const QRectF& tile, const TileAppearance& look) const
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const TileFrame& frame = tileFrame(look, tile.size(), ratio);
    const QPointF origin = tile.topLeft() - frame.tileOrigin;
    // Off the pixel grid a copy would be resampled and blurred. Nothing has been drawn at this
    // point, so on false the caller draws the shadow, fill and stroke itself.
    if (!onWholeDevicePixel(painter, origin, ratio)) {
        return false;
    }
    auto copy = [&](const QRect& pixels) {
        if (!pixels.isEmpty()) {
            // Source pixels are divided by the ratio because the painter's coordinates are
            // logical.
            drawImageInBands(painter, origin + QPointF(pixels.topLeft()) / ratio, frame.image, pixels);
        }
    };
    const QRect inside = frame.inside;
    if (inside.isEmpty()) {
        copy(frame.image.rect());
        return true;
    }
    const int width = frame.image.width();
    const int height = frame.image.height();
    // Four strips around the plain middle, together with it covering each pixel once so that
    // nothing is blended twice. For a 226 x 262 picture with the middle at (26, 18) sized 174 x
    // 210 they are 18 high above, 26 wide left and right, and 34 high below.
    copy(QRect(0, 0, width, inside.top()));
    copy(QRect(0, inside.top(), inside.left(), inside.height()));
    copy(QRect(inside.right() + 1, inside.top(), width - inside.right() - 1, inside.height()));
    copy(QRect(0, inside.bottom() + 1, width, height - inside.bottom() - 1));
    // Starts and ends on whole device pixels, since both the origin and the middle do, so it meets
    // the strips without a seam.
    const QRectF plain(origin + QPointF(inside.topLeft()) / ratio, QSizeF(inside.size()) / ratio);
    paintInBands(painter, plain, [&] { painter.fillRect(plain, look.fill); });
    return true;
}

QSize ModelTileView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    if (m_state.viewMode == ViewMode::list) {
        // A list row takes the width the view offers, but at least 1 so that the size is never
        // empty.
        return QSize(qMax(option.rect.width(), 1), int(ListRowMetrics::minimumHeight));
    }
    return ModelTileMetrics::forMode(m_state.viewMode).tileSize.toSize();
}

void ModelTileView::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // An index past the model's present rows draws nothing, as modelAt() needs an existing row.
    if (!index.isValid() || index.row() >= m_rows.rowCount()) {
        return;
    }
    const ModelItem& model = m_rows.modelAt(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_state.viewMode == ViewMode::list) {
        paintListRow(*painter, QRectF(option.rect), model, index.row());
    } else {
        paintTile(*painter, QRectF(option.rect), model, index.row());
    }
    painter->restore();
}

void ModelTileView::paintTile(QPainter& painter, const QRectF& itemRect, const ModelItem& model, int row) const
{
    const ModelTileMetrics m = ModelTileMetrics::forMode(m_state.viewMode);
    const QRectF tile = tileRect(itemRect, m_state.viewMode);
    const bool selected = isModelSelected(m_state.selection, model);
    const TileAppearance look = tileAppearance(m_state.selection.isSelectionMode, selected, row == m_state.hoveredRow);

    // The frame's picture carries the edge stroke too: nothing drawn inside
    // the tile afterwards reaches its edge, so the order makes no difference.
    const bool framed = paintTileFrame(painter, tile, look);
    if (!framed) {
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QPixmap& shadow = shadowPixmap(tile.size(), look.shadowRadius, look.shadow, ratio);
        const double margin = look.shadowRadius * 1.5;
        // The same margin and drop of 8 as in tileFrame(); if they differed, the shadow would jump
        // between the two ways of drawing.
        const QPointF shadowOrigin = tile.topLeft() + QPointF(-margin, -margin + 8);
        paintInBands(painter, QRectF(shadowOrigin, shadow.deviceIndependentSize()),
                     [&] { painter.drawPixmap(shadowOrigin, shadow); });

        painter.setPen(Qt::NoPen);
        painter.setBrush(look.fill);
        paintInBands(painter, tile, [&] { painter.drawRoundedRect(tile, 8, 8); });
    }
    // Confines the fonts and pens of the content, so the stroke and the checkmark below do not
    // inherit them.
    painter.save();

    const QRectF thumbnail = thumbnailRect(itemRect, m_state.viewMode);
    paintThumbnail(painter, thumbnail, model, row);

    // Stacked below the picture. In large mode the title starts at 8 + 128 + 8 = 144 and keeps its
    // 36 even with one line, so the author line stands at 188 on every tile.
    const QRectF title(tile.left() + m.padding, thumbnail.bottom() + m.stackSpacing, tile.width() - 2 * m.padding,
                       m.titleFrameHeight);
    const TileTexts& texts = tileTexts(model);
    // Must be the font the lines were laid out with in tileTexts(), or the prepared layout is of
    // no use. The same goes for the author font below.
    painter.setFont(m_fonts.title);
    painter.setPen(white(0.94));
    const double lineSpacing = QFontMetricsF(m_fonts.title).lineSpacing();
    double y = title.top();
    for (const QStaticText& line : texts.titleLines) {
        painter.drawStaticText(QPointF(title.left(), y), line);
        y += lineSpacing;
    }
    painter.setFont(m_fonts.author);
    painter.setPen(Palette::secondaryText());
    painter.drawStaticText(QPointF(title.left(), title.bottom() + m.stackSpacing), texts.author);
    painter.restore();

    // Drawn last in this way of painting; with a copied frame the stroke is already there, and a
    // second one would darken a translucent colour.
    if (!framed) {
        paintInBands(painter, tile, [&] { strokeTile(painter, tile, look); });
    }

    if (look.showsSelectionCheckmark) {
        paintSelectionCheckmark(painter, tile.topLeft(), m.selectionCheckmarkPadding);
    }
}

void ModelTileView::paintListRow(QPainter& painter, const QRectF& itemRect, const ModelItem& model, int row) const
{
    using namespace ListRowMetrics;
    const bool selected = isModelSelected(m_state.selection, model);
    const ListRowAppearance look = listRowAppearance(m_state.selection.isSelectionMode, selected, row == m_state.hoveredRow);
    // Everything in the row is placed from this rectangle, so a row that is too low is laid out as
    // if it were 56 high.
    const QRectF rowRect(itemRect.topLeft(), QSizeF(itemRect.width(), std::max(itemRect.height(), minimumHeight)));
    if (look.fill.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(look.fill);
        painter.drawRoundedRect(rowRect, cornerRadius, cornerRadius);
    }

    const QRectF slot = thumbnailRect(rowRect, ViewMode::list);
    paintThumbnail(painter, slot, model, row);
    if (look.showsSelectionCheckmark) {
        paintSelectionCheckmark(painter, slot.topLeft(), ModelTileMetrics::forMode(ViewMode::list).selectionCheckmarkPadding + 3);
    }

    // Columns are counted from the row's left edge, so that edge is taken off the name's start: 12
    // + 54 + 12 = 78. The lambda below adds it again.
    const ListRowColumns columns = listRowColumns(rowRect.width(), slot.right() + spacing - rowRect.left());
    auto across = [&](const ListRowColumn& column) {
        return QRectF(rowRect.left() + column.left, rowRect.top(), column.width, rowRect.height());
    };
    const QRectF sizeColumn = across(columns.size);
    const QRectF sourceColumn = across(columns.source);
    const QRectF typeColumn = across(columns.type);
    const QRectF authorColumn = across(columns.author);
    const QRectF nameColumn = across(columns.name);

    const QFont titleFont = textStyleFont(TextStyle::subheadline, QFont::DemiBold);
    const QFont captionFont = textStyleFont(TextStyle::caption);
    const double titleHeight = QFontMetricsF(titleFont).height();
    const double captionHeight = QFontMetricsF(captionFont).height();
    // Centres title, gap of 3 and file name as one block. With line heights 18 and 14 the block is
    // 35 high and starts 10.5 below the top of a 56 high row.
    const double nameTop = rowRect.center().y() - (titleHeight + 3 + captionHeight) / 2.0;
    painter.setFont(titleFont);
    painter.setPen(Qt::white);
    drawElided(painter, QRectF(nameColumn.left(), nameTop, nameColumn.width(), titleHeight), model.title,
               Qt::AlignLeft | Qt::AlignVCenter);
    painter.setFont(captionFont);
    painter.setPen(Palette::secondaryText());
    drawElided(painter, QRectF(nameColumn.left(), nameTop + titleHeight + 3, nameColumn.width(), captionHeight),
               model.fileName, Qt::AlignLeft | Qt::AlignVCenter);
    // A dropped column has neither width nor a place of its own, so its text is skipped.
    if (columns.author.shown()) {
        drawElided(painter, authorColumn, listAuthorText(model), Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (columns.source.shown()) {
        drawElided(painter, sourceColumn, listSourceText(model), Qt::AlignLeft | Qt::AlignVCenter);
    }
    QFont sizeFont = captionFont;
    sizeFont.setStyleHint(QFont::Monospace);
    painter.setFont(sizeFont);
    drawElided(painter, sizeColumn, model.fileSize, Qt::AlignRight | Qt::AlignVCenter);

    const QFont typeFont = textStyleFont(TextStyle::caption2, QFont::Bold);
    const double typeHeight = QFontMetricsF(typeFont).height() + 6;
    // Centred in the row's height; half the height as corner radius gives it fully round ends.
    const QRectF capsule(typeColumn.left(), typeColumn.center().y() - typeHeight / 2.0, typeCapsuleWidth, typeHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(black(0.34));
    painter.drawRoundedRect(capsule, typeHeight / 2.0, typeHeight / 2.0);
    painter.setFont(typeFont);
    painter.setPen(white(0.92));
    drawElided(painter, QRectF(capsule.left() + 7, capsule.top(), typeColumn.width() - 14, capsule.height()),
               model.fileType, Qt::AlignLeft | Qt::AlignVCenter);

    if (look.stroke.alpha() > 0) {
        // Half a unit inwards puts the 1 wide pen inside the row rather than across its edge.
        painter.setPen(QPen(look.stroke, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rowRect.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    }
    if (look.separator.alpha() > 0) {
        // The inset of 78 lines the separator up with the start of the name, leaving the part
        // under the picture clear.
        painter.fillRect(QRectF(rowRect.left() + separatorInset, rowRect.bottom() - 1, rowRect.width() - separatorInset, 1),
                         look.separator);
    }
}

void ModelTileView::paintThumbnail(QPainter& painter, const QRectF& rect, const ModelItem& model, int row) const
{
    const ViewMode mode = m_state.viewMode;
    const ModelTileMetrics m = ModelTileMetrics::forMode(mode);
    painter.save();
    painter.setPen(Qt::NoPen);
    const QColor ground = slotGround(model);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Where the slot starts on a whole device pixel, it is copied from a slot
    // drawn once (for a thumbnail, scaled and cropped off the main thread).
    const bool copies = onWholeDevicePixel(painter, rect.topLeft(), ratio);
    const bool hasPicture = model.hasThumbnail();
    // Choices in order: the finished slot, the decoded picture, the placeholder. `slot` is copied
    // as it is, whereas `picture` still has to be scaled and cropped here.
    std::optional<QImage> slot;
    std::optional<QImage> picture;
    if (hasPicture) {
        // The text in memory is preferred to the unread one. Dereferencing the latter relies on
        // hasThumbnail() being true only when one of the two is there.
        const ThumbnailText text = model.thumbnailImageBase64 && !model.thumbnailImageBase64->isEmpty()
            ? ThumbnailText(*model.thumbnailImageBase64)
            : ThumbnailText(*model.unreadThumbnail);
        const QString& key = m_rows.thumbnailKey(row, mode);
        const int pixelSize = thumbnailPixelSize(mode);
        if (copies) {
            const QSizeF size = rect.size();
            // A finished slot also depends on size, ratio and ground colour, so these extend the
            // key. The plain key still names the decoded picture, which slots of different sizes
            // can be made from.
            const QString finishedKey = key
                + QStringLiteral("|%1x%2|%3|%4").arg(size.width()).arg(size.height()).arg(ratio).arg(ground.rgba(), 0, 16);
            // The function captures by value because it can run after this paint has returned.
            slot = m_thumbnails.finishedImage(finishedKey, key, text, pixelSize,
                                              [size, ratio, ground](const QImage& decoded) {
                                                  return renderThumbnailSlot(decoded, false, size, ratio, ground);
                                              });
            if (!slot) {
                // Until its slot is made, the picture is drawn here if it is decoded.
                picture = findCachedThumbnailImage(key);
            }
        } else {
            picture = m_thumbnails.image(key, text, pixelSize);
        }
    }
    // A null picture counts as none. Off the pixel grid no slot is made, and the placeholder is
    // drawn by the branch below instead.
    if (!slot && copies && !(picture && !picture->isNull())) {
        slot = placeholderSlot(model, rect.size(), ratio, ground);
    }
    if (slot) {
        drawImageInBands(painter, rect.topLeft(), *slot, slot->rect());
    } else {
        // Rounded corners come from filling the shape with the picture as a
        // brush: clipping to a path for every tile costs far more.
        painter.setBrush(ground);
        paintInBands(painter, rect, [&] { painter.drawRoundedRect(rect, 6, 6); });
        // Here the picture has the same placement as in a finished slot, so nothing moves when the
        // slot takes over.
        const bool isPlaceholder = !(picture && !picture->isNull());
        const QImage artwork = isPlaceholder
            ? ModelPlaceholderThumbnailView::image(rect.size(), ratio, model.fileType, model.isPackage)
            : *picture;
        QBrush brush(artwork);
        brush.setTransform(artworkPlacement(artwork, isPlaceholder, rect));
        painter.setBrush(brush);
        paintInBands(painter, rect, [&] { painter.drawRoundedRect(rect, 6, 6); });
    }

    if (!model.fileType.isEmpty()) {
        const BadgeText& label = badgeText(model.fileType);
        // Grows with the text from the badge's fixed right edge: in large mode a label 24 wide
        // makes a badge of 24 + 2 * 6 = 36.
        const QSizeF badgeSize(label.advance + 2 * m.badgeHorizontalPadding, label.height + 2 * m.badgeVerticalPadding);
        const QRectF badge(rect.right() - m.badgeInset - badgeSize.width(), rect.top() + m.badgeInset, badgeSize.width(),
                           badgeSize.height());
        // A long type on a list row's small picture is cut at the picture's edge.
        painter.setClipRect(rect, Qt::IntersectClip);
        painter.setBrush(black(0.6));
        painter.drawRoundedRect(badge, 4, 4);
        painter.setFont(m_fonts.badge);
        painter.setPen(Qt::white);
        // Centred: the badge is the label's size plus its padding.
        label.layout->lineAt(0).draw(&painter, badge.topLeft() + QPointF(m.badgeHorizontalPadding, m.badgeVerticalPadding));
    }
    // Also ends the badge's clip before the marker is drawn.
    painter.restore();

    // With no callback set, no model counts as watched.
    const bool canDrag = !(m_state.isWatchedModel && m_state.isWatchedModel(model.id));
    if (!showsPrintStatusControl(m_state.showPrintedStatusMarkers, m_state.selection.isSelectionMode, canDrag)) {
        return;
    }
    const QRectF marker(rect.topLeft() + QPointF(m.printStatusInset, m.printStatusInset), QSizeF(m.markerSide, m.markerSide));
    painter.save();
    // Half opacity for the whole marker shows that a change to its status is still under way.
    if (m_state.updatingPrintedStatusModelIDs.contains(model.id)) {
        painter.setOpacity(0.5);
    }
    painter.setPen(Qt::NoPen);
    // Clear for an unmarked model, so only the outline from the switch below is seen.
    painter.setBrush(printStatusMarkerFill(model.printedStatus));
    painter.drawRoundedRect(marker, 3, 3);
    switch (model.printedStatus) {
    case ModelItem::PrintedStatus::unknown: {
        QPen outline(printStatusMarkerOutline(), 1.5);
        outline.setMiterLimit(10);
        painter.setPen(outline);
        painter.setBrush(Qt::NoBrush);
        // Inset by half the 1.5 wide pen, which keeps the outline within the marker's square.
        painter.drawRoundedRect(marker.adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
        break;
    }
    case ModelItem::PrintedStatus::toPrint: {
        const double d = m.markerDotDiameter;
        painter.setBrush(white(0.92));
        painter.drawEllipse(QRectF(marker.center() - QPointF(d / 2, d / 2), QSizeF(d, d)));
        break;
    }
    case ModelItem::PrintedStatus::printed: {
        // The box is 2 larger than the nominal size, 12 in large mode, because the stroke's points
        // stay well inside it.
        const double side = m.markerCheckmarkSize + 2;
        drawCheckmark(painter, QRectF(marker.center() - QPointF(side / 2, side / 2), QSizeF(side, side)), Qt::white, 2.0);
        break;
    }
    }
    painter.restore();
}

void ModelTileView::paintSelectionCheckmark(QPainter& painter, const QPointF& topLeft, double padding) const
{
    const double symbol = 18;
    // Three nested shapes: a dark circle of 22, an accent disc of 18 that leaves a rim of 2, and a
    // mark in a box of 10. The padding is counted from the given corner, which is the tile's in
    // the grid and the picture's in a list row.
    const QRectF circle(topLeft + QPointF(padding, padding), QSizeF(symbol + 4, symbol + 4));
    painter.setPen(Qt::NoPen);
    painter.setBrush(black(0.35));
    painter.drawEllipse(circle);
    const QRectF disc = circle.adjusted(2, 2, -2, -2);
    painter.setBrush(Palette::accent());
    painter.drawEllipse(disc);
    drawCheckmark(painter, disc.adjusted(4, 4, -4, -4), QColor(20, 16, 30), 2.2);
}

} // namespace brimwell
