/*
 * Paints a blurred copy of a card's rounded shape in a sibling widget just beneath it. An event
 * filter on the card calls follow() whenever its place, size, visibility or stacking changes, and
 * follow() fits the shadow's geometry around the card. Painting then reuses a cached picture until
 * the pixel size or the device pixel ratio changes.
 */
#include "views/style/CardShadowView.h"

#include "views/style/ShadowBlur.h"

#include <QEvent>
#include <QPainter>
#include <QtMath>

namespace brimwell {

CardShadowView* CardShadowView::cast(QWidget* card, const Look& look)
{
    if (!card || !card->parentWidget() || card->isWindow()) {
        return nullptr;
    }
    // The card's parent owns the shadow, so the caller need not delete it.
    return new CardShadowView(card, look);
}

CardShadowView::CardShadowView(QWidget* card, const Look& look)
    : QWidget(card->parentWidget())
    , m_card(card)
    , m_look(look)
{
    setObjectName(card->objectName() + QStringLiteral("Shadow"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    card->installEventFilter(this);
    // The shadow is the card's sibling, not its child, so it has to delete itself when the card
    // goes.
    connect(card, &QObject::destroyed, this, [this] {
        hide();
        deleteLater();
    });
    follow();
}

double CardShadowView::margin() const
{
    // Room for the blur to fade out on each side: a radius of 20 gives 30.
    return m_look.radius * 1.5;
}

void CardShadowView::follow()
{
    if (!m_card) {
        return;
    }
    const double spread = margin();
    const QRectF area = QRectF(m_card->geometry()).translated(m_look.offset).adjusted(-spread, -spread, spread, spread);
    // Rounds outwards to whole coordinates, so a fractional offset or margin cuts nothing off.
    setGeometry(area.toAlignedRect());
    stackUnder(m_card);
    // Asks about visibility relative to the parent, so the shadow is set to show even while the
    // parent itself is still hidden.
    setVisible(m_card->isVisibleTo(parentWidget()));
}

bool CardShadowView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_card) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CardShadowView::paintEvent(QPaintEvent*)
{
    if (!m_card) {
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_picture.size() != pixels || m_picture.devicePixelRatio() != ratio) {
        // The card's shape, blurred: drawn once for each size of the card.
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the image's pixels are blurred.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(ratio, ratio);
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_look.colour);
            // The card's geometry is in the parent's coordinates; subtracting pos() moves it into
            // this widget's own.
            const QRectF card = QRectF(m_card->geometry()).translated(m_look.offset).translated(-QPointF(pos()));
            painter.drawRoundedRect(card, m_look.cornerRadius, m_look.cornerRadius);
        }
        // The blur works in device pixels: a radius of 20 at ratio 2 passes 20.
        blurImage(image, m_look.radius * ratio / 2.0);
        m_picture = QPixmap::fromImage(image);
        m_picture.setDevicePixelRatio(ratio);
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

} // namespace brimwell
