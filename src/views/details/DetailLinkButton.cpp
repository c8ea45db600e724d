/*
 * Draws a clickable link by hand: wrapped accent-coloured text with an optional arrow after it.
 * Measuring and painting share one path, from lines() to textBounds(), so the height a layout
 * reserves for a width matches what paintEvent draws at that width. A change to the arrow's gap
 * has to be made in lines(), sizeHint() and paintEvent() alike, as each adds it itself.
 */
#include "views/details/DetailLinkButton.h"

#include "views/style/Palette.h"
#include "platform/ShownTextCut.h"
#include "views/style/TextStyles.h"
#include "views/style/WrappedTextLines.h"

#include <QPainter>
#include <QTextLayout>

namespace brimwell {

// The line limit is raised to at least 1, and it is set before the body runs because the cut of
// the text depends on it.
DetailLinkButton::DetailLinkButton(const QString& text, const QFont& font, int maximumLines,
                                   bool trailingArrow, QWidget* parent)
    : QAbstractButton(parent)
    , m_maximumLines(qMax(1, maximumLines))
    , m_arrow(trailingArrow)
{
    setText(cutToShownWrappedText(text, m_maximumLines));
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Without an arrow the side is 0, and callers leave out the gap of 5 as well.
double DetailLinkButton::arrowSide() const
{
    return m_arrow ? textStylePixelSize(TextStyle::caption2) - 2 : 0.0;
}

QStringList DetailLinkButton::lines(double width) const
{
    // Room for the arrow is taken off the width of all lines, not just the last. With an arrow
    // side of 9, a width of 200 leaves 186 for text. The floor of 1 keeps the wrapping width
    // positive in a very narrow column.
    const double available = std::max(1.0, width - (m_arrow ? arrowSide() + 5 : 0.0));
    return wrappedTextLines(text(), font(), available, m_maximumLines);
}

QRectF DetailLinkButton::textBounds(double width) const
{
    const QFontMetricsF metrics(font());
    double widest = 0;
    const QStringList shown = lines(width);
    for (const QString& line : shown) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    // An empty text still counts as one line, so the button does not collapse to zero height.
    return QRectF(0, 0, widest, std::max<qsizetype>(1, shown.size()) * metrics.lineSpacing());
}

QSize DetailLinkButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const double textWidth = metrics.horizontalAdvance(text());
    const double width = textWidth + (m_arrow ? arrowSide() + 5 : 0.0);
    // The preferred size is the whole text on a single line; a narrower column gets its height
    // from heightForWidth() instead.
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
    const double lineSpacing = QFontMetricsF(font()).lineSpacing();
    double top = 0;
    for (const QString& line : lines(width())) {
        // One extra pixel of width leaves room for rounding in the measured advance of the widest
        // line.
        painter.drawText(QRectF(0, top, bounds.width() + 1, lineSpacing), int(Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine),
                         line);
        top += lineSpacing;
    }
    if (m_arrow) {
        // An arrow up and to the right, drawn bold at the caption size.
        const double side = arrowSide();
        const QFontMetricsF metrics(font());
        // The arrow stands 5 pixels right of the widest line and is centred on the first line,
        // also when the text wraps. With a line spacing of 16 and a side of 10 its top is at 3.
        const QRectF box(bounds.width() + 5, (metrics.lineSpacing() - side) / 2.0, side, side);
        painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawLine(box.bottomLeft(), box.topRight());
        painter.drawPolyline(QPolygonF{QPointF(box.left() + side * 0.3, box.top()), box.topRight(),
                                       QPointF(box.right(), box.top() + side * 0.7)});
    }
}

} // namespace brimwell
