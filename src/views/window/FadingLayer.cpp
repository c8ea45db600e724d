/*
 * Drives one opacity value with a single reusable animation and ties the widget's visibility to
 * it. The layer starts hidden at 0, is shown before a fade in starts and is hidden when a fade out
 * has finished.
 */
#include "views/window/FadingLayer.h"

#include <QVariantAnimation>

namespace brimwell {

FadingLayer::FadingLayer(QWidget* parent)
    : QWidget(parent)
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

void FadingLayer::setPresent(bool present)
{
    if (present == m_present) {
        return;
    }
    m_present = present;
    presentChanged(present);
    m_animation->stop();
    // Starting from the present value lets a fade turn round midway without a jump, for example
    // from 0.4 back to 0.
    m_animation->setStartValue(m_fade);
    m_animation->setEndValue(present ? 1.0 : 0.0);
    if (present) {
        show();
    }
    m_animation->start();
}

void FadingLayer::finishFade()
{
    if (m_animation->state() != QAbstractAnimation::Running) {
        return;
    }
    // Stopping midway does not emit finished, so the end value and the visibility are set here.
    m_animation->stop();
    m_fade = m_present ? 1.0 : 0.0;
    setVisible(m_present);
    update();
}

} // namespace brimwell
