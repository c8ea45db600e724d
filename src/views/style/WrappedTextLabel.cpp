/*
 * Draws wrapped plain text with a limit on its lines. The text is cut to what those lines can show
 * before it is stored, and wrappedTextLines then lays it out afresh both for the height the layout
 * asks for and for painting, so the two follow the same rule.
 */
#include "views/style/WrappedTextLabel.h"

#include "platform/ShownTextCut.h"
#include "views/style/WrappedTextLines.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace brimwell {

// The cut uses the argument, not m_maximumLines: m_text is declared first and so is initialised
// before that member has its value.
WrappedTextLabel::WrappedTextLabel(const QString& text, const QFont& font, const QColor& colour, int maximumLines,
                                   QWidget* parent)
    : QWidget(parent)
    , m_text(cutToShownWrappedText(text, maximumLines))
    , m_colour(colour)
    , m_maximumLines(maximumLines)
{
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrappedTextLabel::setText(const QString& text)
{
    // Comparing the cut texts means a change beyond the visible part causes no new layout.
    const QString shown = cutToShownWrappedText(text, m_maximumLines);
    if (shown == m_text) {
        return;
    }
    m_text = shown;
    updateGeometry();
    update();
}

QStringList WrappedTextLabel::shownLines() const
{
    return wrappedTextLines(m_text, font(), width(), m_maximumLines);
}

QSize WrappedTextLabel::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // The wrapping collapses white space, so the width is measured on the simplified text as well.
    return QSize(qCeil(metrics.horizontalAdvance(m_text.simplified())), qCeil(metrics.lineSpacing()));
}

QSize WrappedTextLabel::minimumSizeHint() const
{
    return QSize(qCeil(QFontMetricsF(font()).averageCharWidth()), qCeil(QFontMetricsF(font()).lineSpacing()));
}

int WrappedTextLabel::heightForWidth(int width) const
{
    // Empty text wraps to no lines; the minimum of 1 keeps a row's height for it.
    const qsizetype lines = qMax<qsizetype>(1, wrappedTextLines(m_text, font(), width, m_maximumLines).size());
    return qCeil(QFontMetricsF(font()).lineSpacing() * double(lines));
}

void WrappedTextLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_colour);
    const QFontMetricsF metrics(font());
    double top = 0;
    for (const QString& line : shownLines()) {
        painter.drawText(QRectF(0, top, width(), metrics.lineSpacing()), int(Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine),
                         line);
        top += metrics.lineSpacing();
    }
}

} // namespace brimwell
