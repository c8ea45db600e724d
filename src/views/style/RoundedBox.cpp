/*
 * Paints an antialiased rounded rectangle, either through a free function on a given painter or as
 * the background of a widget.
 */
#include "views/style/RoundedBox.h"

#include <QPainter>
#include <QPainterPath>

namespace brimwell {

void paintRoundedBox(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& stroke, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen 1 wide straddles its path, so the half-unit inset keeps the stroke inside the
    // rectangle: an edge at 0 is stroked from 0 to 1.
    const QRectF outline = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(outline, radius, radius);
    painter.fillPath(path, fill);
    if (stroke.alpha() > 0) {
        painter.setPen(QPen(stroke, 1));
        painter.drawPath(path);
    }
    painter.restore();
}

RoundedBox::RoundedBox(const QColor& fill, const QColor& stroke, QWidget* parent)
    : QWidget(parent)
    , m_fill(fill)
    , m_stroke(stroke)
{
}

void RoundedBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintRoundedBox(painter, rect(), m_fill, m_stroke, m_radius);
}

} // namespace brimwell
