#include "views/style/CardBackground.h"

#include "views/style/Palette.h"

#include <QPainter>
#include <QPainterPath>

namespace brimwell {

namespace {

// The thin material under the panel colour: a faint lift of whatever lies behind.
const QColor& ultraThinMaterial()
{
    static const QColor colour = srgb(0.22, 0.22, 0.25, 0.35);
    return colour;
}

} // namespace

void drawCardBackground(QPainter& painter, const QRectF& rect, qreal cornerRadius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.fillPath(shape, ultraThinMaterial());
    painter.fillPath(shape, withOpacity(Palette::panel(), 0.72));
    // The border is centred on the edge, so half of it lies outside the fill;
    // the outline follows the same curve the fill is cut along.
    painter.setPen(QPen(Palette::border(), 1.0, Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.restore();
}

CardBackground::CardBackground(qreal cornerRadius, QWidget* parent)
    : QWidget(parent)
    , m_cornerRadius(cornerRadius)
{
}

void CardBackground::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Inset by half a point so the centred border stays inside the widget.
    drawCardBackground(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_cornerRadius);
}

} // namespace brimwell
