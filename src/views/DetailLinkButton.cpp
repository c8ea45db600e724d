/*
 * Draws a clickable text that wraps up to a line limit, with an optional symbol after it.
 * Measuring and painting share the same text bounds and symbol size, so the space reserved for the
 * symbol matches the place where it is drawn; a change to the gap of 5 has to be made in each of
 * these methods.
 */
#include "views/DetailLinkButton.h"

#include "views/Palette.h"
#include "views/SystemSymbol.h"
#include "views/TextStyles.h"

#include <QPainter>
#include <QTextLayout>

namespace brimwell {

DetailLinkButton::DetailLinkButton(const QString& text, const QFont& font, int maximumLines,
                                   const QString& trailingSymbol, QWidget* parent)
    : QAbstractButton(parent)
    , m_maximumLines(qMax(1, maximumLines))
    , m_symbol(trailingSymbol)
{
    setText(text);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

double DetailLinkButton::symbolSide() const
{
    return m_symbol.isEmpty() ? 0.0 : textStylePixelSize(TextStyle::caption2) + 1;
}

QRectF DetailLinkButton::textBounds(double width) const
{
    const QFontMetricsF metrics(font());
    // With a symbol side of 11, a width of 100 leaves 84 for the text. The lower limit of 1 keeps
    // the wrapping width positive when the button is narrower than its symbol and gap.
    const double available = std::max(1.0, width - (m_symbol.isEmpty() ? 0.0 : symbolSide() + 5));
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, available, 1e6), Qt::TextWordWrap | Qt::TextWrapAnywhere,
                                               text());
    // The very tall rectangle lets the text wrap freely before the limit applies: three lines with
    // a spacing of 16 measure 48, and a maximum of two cuts that to 32.
    const double height = std::min(bounds.height(), m_maximumLines * metrics.lineSpacing());
    return QRectF(0, 0, std::min(bounds.width(), available), height);
}

QSize DetailLinkButton::sizeHint() const
{
    // The preferred size is the whole text on one unwrapped line; wrapping starts when the button
    // gets less width than this.
    const QFontMetricsF metrics(font());
    const double textWidth = metrics.horizontalAdvance(text());
    const double width = textWidth + (m_symbol.isEmpty() ? 0 : symbolSide() + 5);
    return QSize(qCeil(width), qCeil(metrics.lineSpacing()));
}

QSize DetailLinkButton::minimumSizeHint() const
{
    return QSize(20, qCeil(QFontMetricsF(font()).lineSpacing()));
}

int DetailLinkButton::heightForWidth(int width) const
{
    return qCeil(textBounds(width).height());
}

void DetailLinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = isDown() ? Palette::accent().lighter(125) : Palette::accent();
    const QRectF bounds = textBounds(width());
    painter.setFont(font());
    painter.setPen(colour);
    // Text beyond the allowed lines is cut off here, without an ellipsis.
    painter.setClipRect(QRectF(0, 0, width(), bounds.height() + 1));
    painter.drawText(QRectF(0, 0, bounds.width() + 1, bounds.height()),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere, text());
    if (!m_symbol.isEmpty()) {
        const double side = symbolSide();
        const QFontMetricsF metrics(font());
        // The symbol is centred on the first line, even when the text wraps, and follows the
        // widest line's right edge.
        const QRectF symbolRect(bounds.width() + 5, (metrics.lineSpacing() - side) / 2.0, side, side);
        painter.drawPixmap(symbolRect.toRect(),
                           systemSymbolPixmap(m_symbol, qRound(side), colour, devicePixelRatioF()));
    }
}

} // namespace brimwell
