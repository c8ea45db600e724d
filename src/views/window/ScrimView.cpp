#include "views/window/ScrimView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace brimwell {

ScrimView::ScrimView(double opacity, std::function<void()> tapAction, QWidget* parent)
    : QWidget(parent)
    , m_opacity(opacity)
    , m_tapAction(std::move(tapAction))
{
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(fadeMs);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_fade = value.toDouble();
        update();
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        if (!m_present) {
            hide();
        }
    });
    hide();
}

void ScrimView::setPresent(bool present)
{
    if (present == m_present) {
        return;
    }
    m_present = present;
    m_pressed = false;
    m_animation->stop();
    m_animation->setStartValue(m_fade);
    m_animation->setEndValue(present ? 1.0 : 0.0);
    if (present) {
        show();
    }
    m_animation->start();
}

void ScrimView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor::fromRgbF(0, 0, 0, float(m_opacity * m_fade)));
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
    if (tapped && m_present && m_tapAction) {
        m_tapAction();
    }
}

} // namespace brimwell
