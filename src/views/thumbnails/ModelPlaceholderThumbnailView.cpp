#include "views/thumbnails/ModelPlaceholderThumbnailView.h"

#include "views/style/Palette.h"
#include "views/style/ShadowBlur.h"
#include "views/style/TextStyles.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

namespace brimwell {

namespace {

// The comparison is case-sensitive; callers pass the type in upper case.
bool isOneOf(const QString& value, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (value == QLatin1String(name)) {
            return true;
        }
    }
    return false;
}

// The floor grid's frame corners after tilting it back about its horizontal
// axis with a perspective whose eye stands one frame size away.
QPointF tiltedPoint(const QPointF& point, double angleDegrees, double eyeDistance)
{
    const double angle = qDegreesToRadians(angleDegrees);
    // Points above the axis have a negative y and so a positive depth, which shrinks them. At 58
    // degrees with the eye at 100, a point 50 above the axis has a depth of about 42 and a scale
    // of about 0.70, and ends up about 19 above it.
    const double depth = -point.y() * std::sin(angle); // the far edge (top) recedes
    const double scale = eyeDistance / (eyeDistance + depth);
    return {point.x() * scale, point.y() * std::cos(angle) * scale};
}

void drawFloorGrid(QPainter& painter, double w, double h)
{
    const double gridWidth = w * 0.74;
    const double gridHeight = h * 0.55;
    const double eye = std::max(gridWidth, gridHeight);
    QTransform place;
    // QTransform applies the latest call first, so the grid is turned about its own centre and
    // then moved to 0.68 of the height.
    place.translate(w / 2.0, h / 2.0 + h * 0.18);
    place.rotate(-12.0);
    // Takes fractions of the grid from 0 to 1, centres them on the origin, tilts them and places
    // them in the picture.
    auto map = [&](double fx, double fy) {
        const QPointF local((fx - 0.5) * gridWidth, (fy - 0.5) * gridHeight);
        return place.map(tiltedPoint(local, 58.0, eye));
    };
    QPen pen(QColor(255, 255, 255, qRound(0.08 * 255)), 1.0);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    // Five lines each way bound a grid of four by four cells. Straight lines stay straight under
    // the perspective, so mapping their end points is enough.
    for (int i = 0; i <= 4; ++i) {
        const double f = i / 4.0;
        painter.drawLine(map(f, 0.0), map(f, 1.0));
        painter.drawLine(map(0.0, f), map(1.0, f));
    }
}

} // namespace

ModelPlaceholderThumbnailView::ModelPlaceholderThumbnailView(const QString& fileType, bool isPackage, QWidget* parent)
    : QWidget(parent)
    , m_fileType(fileType)
    , m_isPackage(isPackage)
{
}

void ModelPlaceholderThumbnailView::setModel(const QString& fileType, bool isPackage)
{
    m_fileType = fileType;
    m_isPackage = isPackage;
    update();
}

// The type is checked before the package flag: a package of type STL keeps the STL colour, and the
// package colour serves only types not listed here.
QColor ModelPlaceholderThumbnailView::accentColor(const QString& fileType, bool isPackage)
{
    const QString type = fileType.toUpper();
    if (type == QLatin1String("3MF")) {
        return srgb(0.50, 0.74, 1.00);
    }
    if (type == QLatin1String("STL")) {
        return srgb(0.60, 0.49, 1.00);
    }
    if (isOneOf(type, {"STEP", "STP"})) {
        return srgb(0.42, 0.86, 0.74);
    }
    if (isOneOf(type, {"GCODE", "GCO", "NC"})) {
        return srgb(1.00, 0.68, 0.36);
    }
    if (type == QLatin1String("OBJ")) {
        return srgb(0.97, 0.54, 0.72);
    }
    return isPackage ? srgb(0.78, 0.63, 1.00) : Palette::accent();
}

QString ModelPlaceholderThumbnailView::symbolName(const QString& fileType, bool isPackage)
{
    // Here the package flag wins over the type, unlike in accentColor, so a packaged STL combines
    // the STL colour with the box symbol.
    if (isPackage) {
        return QStringLiteral("archivebox.fill");
    }
    const QString type = fileType.toUpper();
    if (isOneOf(type, {"GCODE", "GCO", "NC"})) {
        return QStringLiteral("printer.fill");
    }
    if (isOneOf(type, {"STEP", "STP"})) {
        return QStringLiteral("cube.fill");
    }
    return QStringLiteral("cube.transparent");
}

QString ModelPlaceholderThumbnailView::typeLabel(const QString& fileType)
{
    return fileType.toUpper();
}

// Draws the shapes as vector paths, without the icon theme, so they scale to any side. The names
// handled here must cover what symbolName returns; another name draws nothing.
void ModelPlaceholderThumbnailView::drawSymbol(QPainter& painter, const QString& symbol, const QPointF& centre,
                                               double side, const QColor& colour)
{
    painter.save();
    painter.translate(centre);
    // Pen widths scale too: with a side of 32, the cube's 6-unit outline comes out 1.92 wide.
    painter.scale(side / 100.0, side / 100.0);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 100 by 100 square centred on the origin.
    if (symbol == QLatin1String("cube.transparent") || symbol == QLatin1String("cube.fill")) {
        const QPointF top(0, -46), upperRight(40, -23), lowerRight(40, 23), bottom(0, 46), lowerLeft(-40, 23),
            upperLeft(-40, -23), middle(0, 0);
        if (symbol == QLatin1String("cube.fill")) {
            QColor topFace = colour;
            QColor leftFace = colour;
            // The faces differ only in opacity. With a colour at 0.92, the top has 0.92, the left
            // about 0.72 and the right about 0.55.
            leftFace.setAlphaF(colour.alphaF() * 0.78f);
            QColor rightFace = colour;
            rightFace.setAlphaF(colour.alphaF() * 0.6f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(topFace);
            painter.drawPolygon(QPolygonF{top, upperRight, middle, upperLeft});
            painter.setBrush(leftFace);
            painter.drawPolygon(QPolygonF{upperLeft, middle, bottom, lowerLeft});
            painter.setBrush(rightFace);
            painter.drawPolygon(QPolygonF{middle, upperRight, lowerRight, bottom});
        } else {
            QPen solid(colour, 6.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.setPen(solid);
            painter.setBrush(Qt::NoBrush);
            painter.drawPolygon(QPolygonF{top, upperRight, lowerRight, bottom, lowerLeft, upperLeft});
            painter.drawLine(upperLeft, middle);
            painter.drawLine(upperRight, middle);
            painter.drawLine(middle, bottom);
            QPen hidden(colour, 4.0, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin);
            // Dash lengths count in pen widths, so at a width of 4 this means dashes of 6 units
            // and gaps of 10, before the round caps.
            hidden.setDashPattern({1.5, 2.5});
            painter.setPen(hidden);
            // The hidden corner lies behind the front one, in the middle.
            painter.drawLine(middle, lowerLeft);
            painter.drawLine(middle, lowerRight);
            painter.drawLine(middle, top);
        }
    } else if (symbol == QLatin1String("archivebox.fill")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(-44, -38, 88, 22), 5, 5);
        QPainterPath body;
        body.addRoundedRect(QRectF(-38, -10, 76, 48), 6, 6);
        QPainterPath handle;
        handle.addRoundedRect(QRectF(-14, 0, 28, 8), 4, 4);
        // Subtracting the handle leaves a real hole, through which the background shows.
        painter.drawPath(body.subtracted(handle));
    } else if (symbol == QLatin1String("printer.fill")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(-26, -44, 52, 22), 3, 3);
        QPainterPath body;
        body.addRoundedRect(QRectF(-46, -18, 92, 44), 8, 8);
        QPainterPath slot;
        // The slot reaches below the body's lower edge at 26, so it is open at the bottom. The
        // sheet drawn into it afterwards leaves a gap of 4 units at the top and sides.
        slot.addRect(QRectF(-30, 10, 60, 20));
        painter.drawPath(body.subtracted(slot));
        painter.drawRoundedRect(QRectF(-26, 14, 52, 32), 3, 3);
    }
    painter.restore();
}

QImage ModelPlaceholderThumbnailView::render(const QSizeF& size, qreal devicePixelRatio, const QString& fileType,
                                             bool isPackage)
{
    // Rounding up leaves no part of a fractional size uncovered: 100.5 wide at a ratio of 1 needs
    // 101 pixels. The minimum of 1 avoids a null image, which cannot be painted on.
    const QSize pixels(qMax(1, qCeil(size.width() * devicePixelRatio)), qMax(1, qCeil(size.height() * devicePixelRatio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // From here on the painter works in logical units, so w and h need no scaling by the ratio.
    image.setDevicePixelRatio(devicePixelRatio);
    const double w = size.width();
    const double h = size.height();
    const QColor accent = accentColor(fileType, isPackage);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(QRectF(0, 0, w, h));

    QLinearGradient base(QPointF(0, 0), QPointF(w, h));
    base.setColorAt(0, withOpacity(accent, 0.46));
    base.setColorAt(1, srgb(0.10, 0.09, 0.14));
    painter.fillRect(QRectF(0, 0, w, h), base);

    const double reach = std::max(w, h) * 0.95;
    // Gradient stops must lie between 0 and 1, and the first one sits 4 units from the corner. For
    // 120 by 90 the reach is 114 and that stop about 0.035; with a reach of 4 or less it would not
    // fall before the last stop.
    if (reach > 4.0) {
        QRadialGradient glow(QPointF(w, 0), reach);
        glow.setColorAt(4.0 / reach, withOpacity(accent, 0.52));
        glow.setColorAt(1.0, withOpacity(accent, 0.0));
        painter.fillRect(QRectF(0, 0, w, h), glow);
    }

    drawFloorGrid(painter, w, h);

    const QString symbol = symbolName(fileType, isPackage);
    const double side = std::min(w, h) * 0.32;
    const QPointF centre(w / 2.0, h / 2.0 - h * 0.03);
    {
        // The symbol's glow: the shape in the accent, blurred, 8 lower.
        QImage shadow(pixels, QImage::Format_ARGB32_Premultiplied);
        shadow.fill(Qt::transparent);
        shadow.setDevicePixelRatio(devicePixelRatio);
        {
            // The inner scope ends this painter before blurImage, which may replace the image and
            // writes straight to its pixels.
            QPainter shadowPainter(&shadow);
            drawSymbol(shadowPainter, symbol, centre + QPointF(0, 8), side, withOpacity(accent, 0.55));
        }
        // blurImage counts in physical pixels, hence the ratio: 9 at a ratio of 1 and 18 at 2 look
        // equally soft.
        blurImage(shadow, 18.0 * devicePixelRatio / 2.0);
        painter.drawImage(QPointF(0, 0), shadow);
    }
    // Drawn after the blurred copy, so the sharp symbol lies on top of its glow.
    drawSymbol(painter, symbol, centre, side, QColor(255, 255, 255, qRound(0.92 * 255)));

    const QString label = typeLabel(fileType);
    if (!label.isEmpty()) {
        QFont font = systemFont(10, QFont::Bold);
        painter.setFont(font);
        painter.setPen(QColor(255, 255, 255, qRound(0.72 * 255)));
        const QFontMetricsF metrics(font);
        // Anchored to the lower edge: the box ends 5 above it and keeps 8 free on either side,
        // whatever height the font has.
        const QRectF labelRect(8, h - 5 - metrics.height(), w - 16, metrics.height());
        painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter, label);
    }
    return image;
}

// Returns the cached drawing or renders it first. QImage shares its data implicitly, so returning
// it by value copies no pixels.
QImage ModelPlaceholderThumbnailView::image(const QSizeF& size, qreal ratio, const QString& fileType, bool isPackage)
{
    static QHash<QString, QImage> drawings;
    const QColor accent = accentColor(fileType, isPackage);
    // The type enters only through its colour, symbol and label, so "stl" and "STL" share one
    // drawing. Anything else render comes to depend on must join the key.
    const QString key = QStringLiteral("%1|%2|%3|%4x%5|%6")
                            .arg(accent.rgba())
                            .arg(symbolName(fileType, isPackage), typeLabel(fileType))
                            .arg(size.width())
                            .arg(size.height())
                            .arg(ratio);
    auto found = drawings.find(key);
    if (found == drawings.end()) {
        // The cache is emptied as a whole once it holds 257 drawings, which bounds memory while a
        // view is being resized. This happens before the insertion, so the iterator returned by
        // insert stays valid.
        if (drawings.size() > 256) {
            drawings.clear();
        }
        found = drawings.insert(key, render(size, ratio, fileType, isPackage));
    }
    return found.value();
}

void ModelPlaceholderThumbnailView::paint(QPainter& painter, const QRectF& rect, const QString& fileType,
                                          bool isPackage)
{
    // Rendering at the target's own ratio keeps the drawing sharp; without a device it falls back
    // to 1.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The image carries its ratio, so it covers the rectangle in logical units and needs only the
    // top-left corner.
    painter.drawImage(rect.topLeft(), image(rect.size(), ratio, fileType, isPackage));
}

void ModelPlaceholderThumbnailView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_fileType, m_isPackage);
}

} // namespace brimwell
