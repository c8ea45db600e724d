/*
 * Paints a black layer whose strength follows the fade, and turns a left press and release inside
 * it into one call of the tap action.
 */
#include "views/window/ScrimView.h"

#include <QMouseEvent>
#include <QPainter>

namespace brimwell {

ScrimView::ScrimView(double opacity, std::function<void()> tapAction, QWidget* parent)
    : FadingLayer(parent)
    , m_opacity(opacity)
    , m_tapAction(std::move(tapAction))
{
}

void ScrimView::presentChanged(bool)
{
    // A press made before the change must not complete as a tap after it.
    m_pressed = false;
}

void ScrimView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // With an opacity of 0.4, a fade of 0.5 paints at alpha 0.2.
    painter.fillRect(event->rect(), QColor::fromRgbF(0, 0, 0, float(m_opacity * fade())));
}

void ScrimView::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ScrimView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    const bool tapped = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (tapped && isPresent() && m_tapAction) {
        m_tapAction();
    }
}

} // namespace brimwell
