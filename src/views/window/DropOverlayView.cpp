/*
 * Paints the drop hint in one pass: a tinted, outlined area over the whole widget, then a centred
 * card with a symbol above the title. The fade value is set once as the painter's opacity, so it
 * scales the outline, the tint and the card together.
 */
#include "views/window/DropOverlayView.h"

#include "views/style/Palette.h"
#include "views/style/SystemSymbol.h"
#include "views/style/TextStyles.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace brimwell {

DropOverlayView::DropOverlayView(QWidget* parent)
    : FadingLayer(parent)
{
    // Mouse and drag events have to reach the view underneath, which accepts the drops, even while
    // this layer covers it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAcceptDrops(false);
}

void DropOverlayView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(fade());
    // The 2 wide pen is centred on the path, so pulling the edge in by 1 keeps the whole stroke
    // inside the widget.
    const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(withOpacity(Palette::accent(), 0.78), 2));
    painter.setBrush(withOpacity(Palette::accent(), 0.16));
    painter.drawRoundedRect(area, 12, 12);

    // The card: the symbol over the title, padded 28, on a dark translucent plate.
    const QFont titleFont = textStyleFont(TextStyle::title3, QFont::DemiBold);
    const QFontMetrics metrics(titleFont);
    const int symbolSize = 34;
    const int spacing = 10;
    const int padding = 28;
    const int textWidth = metrics.horizontalAdvance(title());
    // With a title 120 wide and 20 high the card is 176 by 120: 120 + 56 across and 34 + 10 + 20 +
    // 56 down.
    const QSizeF cardSize(std::max(textWidth, symbolSize) + 2 * padding,
                          symbolSize + spacing + metrics.height() + 2 * padding);
    const QRectF card(QPointF(width() / 2.0 - cardSize.width() / 2, height() / 2.0 - cardSize.height() / 2), cardSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(Palette::panel(), 0.72));
    painter.drawRoundedRect(card, 10, 10);

    const QPixmap symbol = systemSymbolPixmap(QStringLiteral("square.and.arrow.down"), symbolSize, Qt::white,
                                              devicePixelRatioF());
    const QPointF symbolOrigin(card.center().x() - symbolSize / 2.0, card.top() + padding);
    painter.drawPixmap(symbolOrigin, symbol);
    painter.setPen(Qt::white);
    painter.setFont(titleFont);
    const QRectF textRect(card.left(), symbolOrigin.y() + symbolSize + spacing, card.width(), metrics.height());
    painter.drawText(textRect, Qt::AlignCenter, title());
}

} // namespace brimwell
