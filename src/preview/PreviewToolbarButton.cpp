#include "preview/PreviewToolbarButton.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace brimwell {

namespace {

QFont captionFont(bool semibold)
{
    QFont font;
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
    , m_text(text)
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
        font.setPointSizeF(QFont().pointSizeF() * 0.85);
        if (semibold) {
            font.setWeight(QFont::DemiBold);
        }
        break;
    case Style::caption2:
        font = captionFont(semibold);
        font.setPointSizeF(font.pointSizeF() * 0.9);
        break;
    }
    setFont(font);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void PreviewLabel::setText(const QString& text)
{
    m_text = text;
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
    const int below = std::max(metrics.descent(), metrics.boundingRect(QStringLiteral("_gjpqy")).bottom() + 1);
    return metrics.ascent() + below;
}

} // namespace

QSize PreviewLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    if (m_wrapWidth > 0) {
        const QSize wrapped = metrics.boundingRect(QRect(0, 0, m_wrapWidth, 10000), Qt::TextWordWrap, m_text).size();
        return {wrapped.width(), wrapped.height() + lineHeight(metrics) - metrics.height()};
    }
    return {metrics.horizontalAdvance(m_text) + 1, lineHeight(metrics)};
}

QSize PreviewLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    if (m_wrapWidth > 0) {
        return sizeHint();
    }
    return {std::min(sizeHint().width(), 40), lineHeight(metrics)};
}

void PreviewLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(m_color);
    if (m_wrapWidth > 0) {
        painter.drawText(rect(), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_text);
        return;
    }
    const QFontMetrics metrics(font());
    // From the top: the room below the baseline is the line's own.
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, metrics.elidedText(m_text, Qt::ElideRight, width()));
}

} // namespace brimwell
