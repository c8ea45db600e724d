/*
 * Paints a centred card with a symbol or a turning ring above a title and a subtitle. setState
 * stores the content and runs the ring's timer while loading; timerEvent advances the step, and
 * paintEvent draws from the stored fields. cardRect measures the texts with the fonts paintEvent
 * uses, so the spacings in both methods must change together.
 */
#include "views/browser/BrowserStateView.h"

#include "views/thumbnails/ModelPlaceholderThumbnailView.h"
#include "views/style/CardBackground.h"
#include "views/style/Palette.h"
#include "platform/ShownTextCut.h"
#include "views/style/SystemSymbol.h"
#include "views/style/TextStyles.h"

#include <QPainter>
#include <QTimerEvent>

namespace brimwell {

namespace {

constexpr double cardPadding = 28;
constexpr double cardMaximumWidth = 440;
constexpr double indicatorSize = 42;

} // namespace

BrowserStateView::BrowserStateView(QWidget* parent)
    : QWidget(parent)
{
}

void BrowserStateView::setState(const QString& title, const QString& subtitle, const QString& systemImage, bool isLoading)
{
    // A status line may name a model: its text is cut to what the card shows.
    m_title = cutToShownLine(title, Qt::ElideRight);
    // Cut before it is stored, so cardRect measures the same text that paintEvent draws, and
    // subtitle() returns the cut text too.
    m_subtitle = cutToShownWrappedText(subtitle, 4);
    m_systemImage = systemImage;
    m_isLoading = isLoading;
    // A timer id of 0 means no timer runs. Calling this again while loading keeps the running
    // timer, so the ring neither restarts nor speeds up.
    if (isLoading && m_spinnerTimer == 0) {
        m_spinnerTimer = startTimer(80);
    } else if (!isLoading && m_spinnerTimer != 0) {
        killTimer(m_spinnerTimer);
        m_spinnerTimer = 0;
    }
    update();
}

void BrowserStateView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_spinnerTimer) {
        // The step stays within 0 to 11, which the age calculation in paintEvent relies on. At 80
        // ms a step, a full turn takes about 960 ms.
        m_spinnerStep = (m_spinnerStep + 1) % 12;
        update();
    }
}

QRectF BrowserStateView::cardRect() const
{
    // A view 600 wide gets a card of 440 with 384 for text; a view 300 wide gets a card of 300
    // with 244.
    const double width = std::min(cardMaximumWidth, double(this->width()));
    const double textWidth = width - 2 * cardPadding;
    const QFontMetricsF titleMetrics(textStyleFont(TextStyle::title3, QFont::DemiBold));
    const QFontMetricsF subtitleMetrics(textStyleFont(TextStyle::callout));
    // The tall rectangle leaves the height open, so the wrapped subtitle alone decides how high
    // the bounds become.
    const QRectF subtitleBounds
        = subtitleMetrics.boundingRect(QRectF(0, 0, textWidth, 10000), Qt::AlignHCenter | Qt::TextWordWrap, m_subtitle);
    // The same stack paintEvent draws, from top to bottom: the fixed parts add up to 118, plus the
    // heights of the title and the subtitle.
    const double height = cardPadding + indicatorSize + 14 + titleMetrics.height() + 6 + subtitleBounds.height() + cardPadding;
    return QRectF((this->width() - width) / 2.0, (this->height() - height) / 2.0, width, height);
}

void BrowserStateView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    drawCardBackground(painter, card, 8);

    const QRectF indicator(card.center().x() - indicatorSize / 2.0, card.top() + cardPadding, indicatorSize, indicatorSize);
    if (m_isLoading) {
        // A ring of twelve fading spokes, turning.
        painter.save();
        painter.translate(indicator.center());
        for (int i = 0; i < 12; ++i) {
            // The spoke at the current step has age 0 and full opacity, and those behind it fade.
            // At step 3, spoke 3 has alpha 255, spoke 2 has 237, and spoke 4, with age 11, has 57.
            // Adding 12 keeps the remainder from going negative.
            const int age = (m_spinnerStep - i + 12) % 12;
            painter.setPen(QPen(QColor(255, 255, 255, 255 - age * 18), 3.0, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -10), QPointF(0, -18));
            painter.rotate(30);
        }
        painter.restore();
    } else if (m_systemImage == QLatin1String("cube")) {
        ModelPlaceholderThumbnailView::drawSymbol(painter, QStringLiteral("cube.transparent"), indicator.center(),
                                                  indicatorSize, Palette::accent());
    } else {
        painter.drawPixmap(indicator.toRect(), systemSymbolPixmap(m_systemImage, int(indicatorSize), Palette::accent(),
                                                                  devicePixelRatioF()));
    }

    const QFont titleFont = textStyleFont(TextStyle::title3, QFont::DemiBold);
    const QFontMetricsF titleMetrics(titleFont);
    const double textWidth = card.width() - 2 * cardPadding;
    const QRectF titleRect(card.left() + cardPadding, indicator.bottom() + 14, textWidth, titleMetrics.height());
    painter.setFont(titleFont);
    painter.setPen(Qt::white);
    painter.drawText(titleRect, Qt::AlignHCenter | Qt::TextSingleLine, m_title);
    painter.setFont(textStyleFont(TextStyle::callout));
    painter.setPen(Palette::secondaryText());
    painter.drawText(QRectF(titleRect.left(), titleRect.bottom() + 6, textWidth, card.bottom() - titleRect.bottom()),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_subtitle);
}

} // namespace brimwell
