/*
 * Shows a path on one or two lines and keeps measuring, height and painting in step by sending all
 * three through layoutLines. A new text refreshes the tooltip, asks the parent layout for a new
 * geometry and schedules a repaint. The layout then asks heightForWidth for the height, and
 * paintEvent splits the text again at the real width, so no lines are stored.
 */
#include "views/style/PathLabel.h"

#include "platform/ShownTextCut.h"

#include <QPainter>

namespace brimwell {

PathLabel::PathLabel(QWidget* parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void PathLabel::setText(const QString& text)
{
    if (text == m_text) {
        return;
    }
    m_text = text;
    setToolTip(shownToolTip(text));
    updateGeometry();
    update();
}

void PathLabel::setColour(const QColor& colour)
{
    m_colour = colour;
    update();
}

namespace {

// How many characters of `text` from `from` fit in `width`.
qsizetype fittingPrefix(const QString& text, qsizetype from, const QFontMetrics& metrics, int width)
{
    qsizetype count = 0;
    while (from + count < text.size()
           && metrics.horizontalAdvance(text.mid(from, count + 1)) <= width) {
        ++count;
    }
    return count;
}

} // namespace

QStringList PathLabel::layoutLines(const QString& text, const QFontMetrics& metrics, int width)
{
    // An empty text still gives one empty line, so heightForWidth reserves at least one row.
    if (text.isEmpty() || width <= 0 || metrics.horizontalAdvance(text) <= width) {
        return {text};
    }
    // One character is taken even when none fits, so the first line is not left empty.
    const qsizetype first = std::max<qsizetype>(1, fittingPrefix(text, 0, metrics, width));
    const QString rest = text.mid(first);
    if (metrics.horizontalAdvance(rest) <= width) {
        return {text.left(first), rest};
    }
    // The end of the text after an ellipsis, as much as fits.
    const QString ellipsis = QStringLiteral("\u2026");
    qsizetype tail = 0;
    // With every glyph 10 wide and a width of 40, "abcdefghij" becomes "abcd" and "…hij".
    while (tail < rest.size() && metrics.horizontalAdvance(ellipsis + rest.right(tail + 1)) <= width) {
        ++tail;
    }
    return {text.left(first), ellipsis + rest.right(tail)};
}

QStringList PathLabel::shownLines() const
{
    return layoutLines(m_text, fontMetrics(), contentsRect().width());
}

QSize PathLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(m_text), fontMetrics().lineSpacing()};
}

QSize PathLabel::minimumSizeHint() const
{
    return {fontMetrics().averageCharWidth() * 6, fontMetrics().lineSpacing()};
}

int PathLabel::heightForWidth(int width) const
{
    return int(layoutLines(m_text, fontMetrics(), width).size()) * fontMetrics().lineSpacing();
}

void PathLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(m_colour);
    painter.setFont(font());
    const QStringList lines = shownLines();
    const int spacing = fontMetrics().lineSpacing();
    // Centred vertically in the row.
    int y = (height() - int(lines.size()) * spacing) / 2 + fontMetrics().ascent();
    for (const QString& line : lines) {
        // drawText places the baseline at y, which is why the starting value includes the ascent.
        painter.drawText(0, y, line);
        y += spacing;
    }
}

} // namespace brimwell
