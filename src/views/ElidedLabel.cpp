/*
 * Paints one line of text and shortens it with an ellipsis to the current width. The full text is
 * kept and elided anew at each paint, so a resize needs no extra bookkeeping.
 */
#include "views/ElidedLabel.h"

#include <QPainter>

namespace brimwell {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent)
    : QWidget(parent)
    , m_mode(mode)
    , m_colour(Qt::white)
{
    // Ignored lets a layout give the label less or more width than its text needs, so a long text
    // can't widen the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text)
{
    if (text == m_text) {
        return;
    }
    m_text = text;
    // A tooltip belongs to the old text, so set a new one after this call; setting an equal text
    // returns earlier and keeps it.
    setToolTip(QString());
    updateGeometry();
    update();
}

QString ElidedLabel::shownText() const
{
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
    return QSize(fontMetrics().horizontalAdvance(m_text), fontMetrics().height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(0, fontMetrics().height());
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(m_colour);
    painter.setFont(font());
    painter.drawText(rect(), int(m_alignment | Qt::TextSingleLine), shownText());
}

} // namespace brimwell
