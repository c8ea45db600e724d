/*
 * Animates a still picture between two looks on a widget that covers just the area the picture
 * passes through. The animation's steps set the progress, from which painting works out the look
 * of the moment. Reaching the end, or a call to finish, hides the picture, runs the callback and
 * schedules the widget's deletion.
 */
#include "views/window/LayerTransition.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace brimwell {

LayerTransition::LayerTransition(QWidget* parent, const QPixmap& picture, const QRect& frame, Look from, Look to,
                                 int durationMs, bool blocksClicks, std::function<void()> arrived)
    : QWidget(parent)
    , m_picture(picture)
    , m_frame(frame)
    , m_from(from)
    , m_to(to)
    , m_arrived(std::move(arrived))
{
    setAttribute(Qt::WA_TransparentForMouseEvents, !blocksClicks);
    setAttribute(Qt::WA_NoSystemBackground);
    // Wherever the picture is drawn during the transition.
    setGeometry(pictureRect(from).united(pictureRect(to)).toAlignedRect().intersected(parent->rect()));
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(durationMs);
    // The progress handed on is already eased: at half the time it is 0.875, so an offset going
    // from -400 to 0 stands at -50.
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setProgress(value.toDouble()); });
    connect(m_animation, &QVariantAnimation::finished, this, &LayerTransition::finish);
    show();
    m_animation->start();
}

LayerTransition::Look LayerTransition::lookAt(const Look& from, const Look& to, double progress)
{
    const auto between = [progress](double a, double b) { return a + (b - a) * progress; };
    return Look{between(from.opacity, to.opacity), between(from.scale, to.scale), between(from.offsetX, to.offsetX)};
}

void LayerTransition::setProgress(double progress)
{
    m_progress = std::clamp(progress, 0.0, 1.0);
    update();
}

void LayerTransition::finish()
{
    // The animation's end and an outside call can both come here, and deletion waits for the event
    // loop; the flag keeps the callback to one run.
    if (m_finished) {
        return;
    }
    m_finished = true;
    m_animation->stop();
    m_progress = 1;
    // The picture goes before the callback shows the real layer, so the two are not on screen
    // together.
    hide();
    if (m_arrived) {
        m_arrived();
    }
    deleteLater();
}

QRectF LayerTransition::pictureRect(const Look& look) const
{
    QRectF rect(m_frame);
    const QPointF centre = rect.center();
    // Resizing keeps the top-left corner, so the centre is put back afterwards: a 400 by 200 frame
    // at scale 0.96 becomes 384 by 192 about the same centre.
    rect.setSize(rect.size() * look.scale);
    rect.moveCenter(centre + QPointF(look.offsetX, 0));
    return rect;
}

void LayerTransition::paintEvent(QPaintEvent*)
{
    const Look now = look();
    if (now.opacity <= 0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(now.opacity);
    // The rect is in the parent's coordinates and the painter in this widget's, hence the shift by
    // its position.
    painter.drawPixmap(pictureRect(now).translated(-pos()), m_picture, QRectF(m_picture.rect()));
}

} // namespace brimwell
