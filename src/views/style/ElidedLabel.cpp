/*
 * Draws a single line of text and shortens it at paint time to the current width. setText() stores
 * an already bounded line, shownText() derives the visible form from it, and the size hints
 * measure the stored text. Changes to text or font ask the layout for a new size, while colour and
 * alignment only repaint.
 */
#include "views/style/ElidedLabel.h"

#include "platform/ShownTextCut.h"

#include <QEvent>
#include <QPainter>

namespace brimwell {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent)
    : QWidget(parent)
    , m_mode(mode)
    , m_colour(Qt::white)
{
    // Ignored lets a layout make the label narrower than its text, which is what brings the
    // ellipsis into play; a label that is never cut holds its full width instead.
    setSizePolicy(mode == Qt::ElideNone ? QSizePolicy::Fixed : QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& fullText)
{
    const QString text = cutToShownLine(fullText, m_mode);
    // Compares after the cut, so two long texts that shorten to the same line cause no new layout.
    if (text == m_text) {
        return;
    }
    m_text = text;
    setToolTip(QString());
    updateGeometry();
    update();
}

QString ElidedLabel::shownText() const
{
    if (m_mode == Qt::ElideNone) {
        return m_text;
    }
    return fontMetrics().elidedText(m_text, m_mode, width());
}

void ElidedLabel::setColour(const QColor& colour)
{
    m_colour = colour;
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

QSize ElidedLabel::sizeHint() const
{
    // Measures the whole text, not the elided one, so the hint doesn't depend on the current
    // width.
    return QSize(fontMetrics().horizontalAdvance(m_text), fontMetrics().height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    if (m_mode == Qt::ElideNone) {
        return sizeHint();
    }
    return QSize(0, fontMetrics().height());
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A style (sheet) applied after construction may change the font: the
    // size asked for follows.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateGeometry();
    }
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(m_colour);
    painter.setFont(font());
    painter.drawText(rect(), int(m_alignment | Qt::TextSingleLine), shownText());
}

} // namespace brimwell
