/*
 * Provides the painted parts that sit over a preview: a button, a rounded panel and a text label.
 * Each draws itself from the colours it was given instead of using the widget style. In the button
 * and the label, sizeHint and paintEvent must agree on the same insets and line breaks, or text
 * would be cut off. The label either wraps within m_wrapWidth or, when that is not positive, stays
 * on one line and is elided.
 */
#include "preview/PreviewToolbarButton.h"

#include "platform/ShownTextCut.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace brimwell {

namespace {

QFont captionFont(bool semibold)
{
    QFont font;
    // Scaled from the application's default font, so captions follow the user's text size: 10
    // points become 8.5.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    if (semibold) {
        font.setWeight(QFont::DemiBold);
    }
    return font;
}

} // namespace

PreviewToolbarButton::PreviewToolbarButton(const QString& text, const QString& iconName, const MeshPreviewTheme& theme,
    QWidget* parent)
    : QPushButton(text, parent)
    , m_theme(theme)
    , m_iconName(iconName)
{
    setFont(captionFont(true));
    setIcon(QIcon::fromTheme(iconName));
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the button when the pointer enters or leaves.
    setAttribute(Qt::WA_Hover);
}

void PreviewToolbarButton::setBadge(bool shown)
{
    m_badge = shown;
    // Only the symbol changes: a check mark while the badge shows.
    setIcon(shown ? QIcon::fromTheme(QStringLiteral("checkmark"), QIcon::fromTheme(QStringLiteral("dialog-ok")))
                  : QIcon::fromTheme(m_iconName));
    update();
}

QSize PreviewToolbarButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The 24 is the inset of 12 on either side that paintEvent uses, and the 20 below is a 16
    // pixel icon plus a gap of 4. A text 60 wide with an icon asks for 104.
    int width = metrics.horizontalAdvance(text()) + 24;
    if (!icon().isNull()) {
        width += 20;
    }
    return {width, 34};
}

void PreviewToolbarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool pressed = isDown();
    painter.setOpacity(pressed ? 0.92 : 1.0);
    QPainterPath path;
    // The half pixel inset puts the middle of the 1 wide border on pixel centres, so its straight
    // edges stay sharp and inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    painter.fillPath(path, pressed ? m_theme.buttonHover : m_theme.button);
    painter.setPen(QPen(m_theme.buttonBorder, 1));
    painter.drawPath(path);

    painter.setPen(isEnabled() ? m_theme.buttonText : m_theme.mutedText);
    QRect content = rect().adjusted(12, 0, -12, 0);
    const QString label = text();
    if (!icon().isNull()) {
        icon().paint(&painter, QRect(content.left(), (height() - 16) / 2, 16, 16));
        content.setLeft(content.left() + 20);
    }
    painter.drawText(content, Qt::AlignVCenter | Qt::AlignLeft, label);
}

PreviewPanel::PreviewPanel(const MeshPreviewTheme& theme, int radius, QWidget* parent)
    : QWidget(parent)
    , m_fill(theme.panel)
    , m_radius(radius)
{
}

void PreviewPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(path, m_fill);
}

PreviewLabel::PreviewLabel(const QString& text, Style style, const QColor& color, bool semibold, QWidget* parent)
    : QWidget(parent)
    , m_text(cutToShownLines(text, 0))
    , m_color(color)
{
    QFont font;
    switch (style) {
    case Style::headline:
        font.setPointSizeF(font.pointSizeF() * 1.1);
        font.setWeight(QFont::DemiBold);
        break;
    case Style::caption:
        font = captionFont(semibold);
        break;
    case Style::captionMonospacedDigits:
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // The size is taken from the default font, not the fixed one, whose own size may differ;
        // this keeps the digits as large as other captions.
        font.setPointSizeF(QFont().pointSizeF() * 0.85);
        if (semibold) {
            font.setWeight(QFont::DemiBold);
        }
        break;
    case Style::caption2:
        font = captionFont(semibold);
        // Together with captionFont this makes 0.85 x 0.9 = 0.765 of the default size.
        font.setPointSizeF(font.pointSizeF() * 0.9);
        break;
    }
    setFont(font);
    // Clicks and drags go through the label to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void PreviewLabel::setText(const QString& text)
{
    m_text = cutToShownLines(text, 0);
    // A new text can change the size hint, so the layout has to ask again; the repaint is still
    // needed when the size stays the same.
    updateGeometry();
    update();
}

void PreviewLabel::setWrapWidth(int width)
{
    m_wrapWidth = width;
    updateGeometry();
}

namespace {

// The height one line of text needs: some fonts draw the underscore and
// descenders below the descent they state, where a label of the stated
// height would cut them off.
int lineHeight(const QFontMetrics& metrics)
{
    // QRect's bottom is the last row inside the rectangle, hence the 1. With an ascent of 12, a
    // stated descent of 3 and a bottom of 4, the line needs 12 + 5 = 17 instead of 15.
    const int below = std::max(metrics.descent(), metrics.boundingRect(QStringLiteral("_gjpqy")).bottom() + 1);
    return metrics.ascent() + below;
}

// Lays wrapped text out in lines of `width`: breaks between words, and inside
// a word (a long path) only where the word alone is wider than the line.
// Gives the width of the widest line and the height of all.
QSizeF layOutWrapped(QTextLayout& layout, int width)
{
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    qreal widest = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width comes first, because it decides how much text the line takes, and with that
        // its height and natural width.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return {widest, height};
}

} // namespace

QSize PreviewLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    if (m_wrapWidth > 0) {
        QTextLayout layout(m_text, font());
        const QSizeF wrapped = layOutWrapped(layout, m_wrapWidth);
        // Only the last line needs the extra depth below the descent, so the difference is added
        // once: 17 - 15 = 2 in the example at lineHeight.
        return {int(std::ceil(wrapped.width())), int(std::ceil(wrapped.height())) + lineHeight(metrics) - metrics.height()};
    }
    return {metrics.horizontalAdvance(m_text) + 1, lineHeight(metrics)};
}

QSize PreviewLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    if (m_wrapWidth > 0) {
        // Wrapped text can't be elided, so a layout may not squeeze it below its full size.
        return sizeHint();
    }
    return {std::min(sizeHint().width(), 40), lineHeight(metrics)};
}

void PreviewLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(m_color);
    if (m_wrapWidth > 0) {
        QTextLayout layout(m_text, font());
        // Lines are laid out again for the actual width. At the hinted width, that of the widest
        // line rounded up, the breaks come out as sizeHint found them.
        layOutWrapped(layout, width());
        layout.draw(&painter, QPointF(0, 0));
        return;
    }
    const QFontMetrics metrics(font());
    // From the top: the room below the baseline is the line's own.
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, metrics.elidedText(m_text, Qt::ElideRight, width()));
}

} // namespace brimwell
