#include "views/style/CardBackground.h"

#include "views/style/Palette.h"

#include <QChildEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

namespace brimwell {

namespace {

// The thin material over the panel colour: a faint lift of whatever lies behind.
const QColor& ultraThinMaterial()
{
    static const QColor colour = srgb(0.22, 0.22, 0.25, 0.35);
    return colour;
}

QPainterPath cardShape(const QRectF& rect, qreal cornerRadius)
{
    QPainterPath shape;
    shape.addRoundedRect(rect, cornerRadius, cornerRadius);
    return shape;
}

// The border of a card widget, kept above the card's other children.
class CardOutline : public QWidget {
public:
    CardOutline(qreal cornerRadius, QWidget* parent)
        : QWidget(parent)
        , m_cornerRadius(cornerRadius)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        drawCardOutline(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_cornerRadius);
    }

private:
    qreal m_cornerRadius;
};

} // namespace

void drawCardFill(QPainter& painter, const QRectF& rect, qreal cornerRadius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = cardShape(rect, cornerRadius);
    // The panel colour lies under the material.
    painter.fillPath(shape, withOpacity(Palette::panel(), 0.72));
    painter.fillPath(shape, ultraThinMaterial());
    painter.restore();
}

void drawCardOutline(QPainter& painter, const QRectF& rect, qreal cornerRadius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The border is centred on the edge, so half of it lies outside the fill;
    // the outline follows the same curve the fill is cut along.
    painter.setPen(QPen(Palette::border(), 1.0, Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(cardShape(rect, cornerRadius));
    painter.restore();
}

void drawCardBackground(QPainter& painter, const QRectF& rect, qreal cornerRadius)
{
    drawCardFill(painter, rect, cornerRadius);
    drawCardOutline(painter, rect, cornerRadius);
}

CardBackground::CardBackground(qreal cornerRadius, QWidget* parent)
    : QWidget(parent)
    , m_cornerRadius(cornerRadius)
{
    m_outline = new CardOutline(cornerRadius, this);
}

QRectF CardBackground::cardRect() const
{
    // Inset by half a point so the centred border stays inside the widget.
    return QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
}

void CardBackground::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawCardFill(painter, cardRect(), m_cornerRadius);
}

void CardBackground::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Children are cut along the card's curve (the outer half of the border
    // included); the antialiased border drawn above covers the cut's steps.
    setMask(QRegion(cardShape(QRectF(rect()), m_cornerRadius + 0.5).toFillPolygon().toPolygon()));
    m_outline->setGeometry(rect());
    m_outline->raise();
}

void CardBackground::childEvent(QChildEvent* event)
{
    QWidget::childEvent(event);
    if (event->added() && m_outline && event->child() != m_outline) {
        m_outline->raise();
    }
}

} // namespace brimwell
