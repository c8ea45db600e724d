/*
 * Paints the large picture in layers: the type's colour, then the image or the placeholder, then
 * the badge. The image comes from the shared ThumbnailLoader under a key made from the image
 * record, and the loader's imageReady signal triggers the repaint once it is there. The setters
 * store their values and ask for a repaint; the loader is asked when painting or when
 * shownContent() is called. The loader is held by reference and must outlive the view.
 */
#include "views/details/DetailsHeroImageView.h"

#include "views/thumbnails/ModelPlaceholderThumbnailView.h"
#include "views/thumbnails/ThumbnailLoader.h"
#include "views/details/DetailsPanelTexts.h"
#include "views/style/Palette.h"
#include "views/style/TextStyles.h"

#include <QPainter>
#include <QPainterPath>

namespace brimwell {

namespace {

constexpr double heroCornerRadius = 5;
constexpr double badgeInset = 10;

// The part of an image of `imageSize` that fills `area` when scaled to cover it.
QRectF coveringSource(const QSizeF& imageSize, const QSizeF& area)
{
    // The larger ratio makes the image cover both sides, and the overhang is cropped equally at
    // both ends. An image of 400 by 200 in an area of 300 by 240 gives a scale of 1.2, so the
    // source is 250 by 200, starting 75 from the left. Both image sides must be above zero, as
    // they are divisors.
    const double scale = std::max(area.width() / imageSize.width(), area.height() / imageSize.height());
    const QSizeF shown(area.width() / scale, area.height() / scale);
    return QRectF(QPointF((imageSize.width() - shown.width()) / 2.0, (imageSize.height() - shown.height()) / 2.0), shown);
}

} // namespace

DetailsHeroImageView::DetailsHeroImageView(ThumbnailLoader& loader, QWidget* parent)
    : QWidget(parent)
    , m_loader(loader)
{
    setFixedHeight(pictureHeight);
    // The signal carries a key for whichever image is ready, so it is compared with the current
    // image's key. Images that belong to other views cause no repaint here.
    connect(&m_loader, &ThumbnailLoader::imageReady, this, [this](const QString& key) {
        if (m_image && key == detailHeroCacheKey(*m_image)) {
            update();
        }
    });
}

void DetailsHeroImageView::setModel(const QString& fileType, bool isPackage)
{
    m_fileType = fileType;
    m_isPackage = isPackage;
    update();
}

void DetailsHeroImageView::setImage(const std::optional<ModelImageItem>& image)
{
    m_image = image;
    update();
}

QString DetailsHeroImageView::shownContent() const
{
    if (!m_image) {
        return QStringLiteral("placeholder");
    }
    const QString key = detailHeroCacheKey(*m_image);
    // Failure is asked about first, because an empty result from image() does not tell a failed
    // decode from one still pending.
    if (m_loader.hasFailed(key)) {
        return QStringLiteral("placeholder");
    }
    return m_loader.image(key, m_image->imageBase64, detailHeroPixelSize) ? QStringLiteral("image")
                                                                             : QStringLiteral("loading");
}

void DetailsHeroImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area(rect());
    QPainterPath shape;
    shape.addRoundedRect(area, heroCornerRadius, heroCornerRadius);
    // The clip stays set for the rest of the painting, so the picture and the placeholder get the
    // rounded corners too.
    painter.setClipPath(shape);
    painter.fillPath(shape, withOpacity(fileTypeColor(m_fileType, m_isPackage), 0.74));

    bool drawPlaceholder = !m_image;
    if (m_image) {
        const QString key = detailHeroCacheKey(*m_image);
        if (std::optional<QImage> picture = m_loader.image(key, m_image->imageBase64, detailHeroPixelSize)) {
            painter.drawImage(area, *picture, coveringSource(picture->size(), area.size()));
        } else {
            // A pending image leaves the flag false, so the bare colour stays visible and the
            // placeholder does not flash up before the picture.
            drawPlaceholder = m_loader.hasFailed(key);
        }
    }
    if (drawPlaceholder) {
        ModelPlaceholderThumbnailView::paint(painter, area, m_fileType, m_isPackage);
    }

    {
        // Always shown, also for a model without a type (an empty badge).
        const QFont font = textStyleFont(TextStyle::caption, QFont::Bold);
        const QFontMetricsF metrics(font);
        // The padding comes to 8 pixels at each side and 4 above and below, since the text is
        // centred in the badge.
        const QSizeF badgeSize(metrics.horizontalAdvance(m_fileType) + 16, metrics.height() + 8);
        // Placed from the right edge, so a longer type grows to the left. In an area 300 wide, a
        // badge of 46 starts at 244.
        const QRectF badge(area.right() - badgeInset - badgeSize.width(), area.top() + badgeInset, badgeSize.width(),
                           badgeSize.height());
        QPainterPath badgeShape;
        badgeShape.addRoundedRect(badge, 3, 3);
        // Black at 153 of 255, which is 60 percent, so the white text stays readable over a bright
        // picture.
        painter.fillPath(badgeShape, QColor(0, 0, 0, 153));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, m_fileType);
    }
}

} // namespace brimwell
