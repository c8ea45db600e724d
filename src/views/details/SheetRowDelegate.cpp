/*
 * Paints one row of a sheet's list: a rounded background, a symbol on the left and, beside it, a
 * title above a line of detail parts. The content comes from the index's roles and the measures
 * from the Metrics given at construction. sizeHint and paint work out the text height separately
 * from the same fonts and line gap, so a change to one needs the same change in the other.
 */
#include "views/details/SheetRowDelegate.h"

#include "views/thumbnails/ModelPlaceholderThumbnailView.h"
#include "platform/ShownTextCut.h"
#include "views/style/Palette.h"
#include "views/style/SystemSymbol.h"
#include "views/style/TextStyles.h"

#include <QPainter>
#include <QPainterPath>

namespace brimwell {

namespace {

constexpr double horizontalInset = 8;
constexpr double rowSpacing = 12;
constexpr double lineSpacing = 3;

} // namespace

SheetRowDelegate::SheetRowDelegate(Metrics metrics, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_metrics(metrics)
{
}

QSize SheetRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const double title = QFontMetricsF(textStyleFont(TextStyle::callout, QFont::Medium)).height();
    const double detail = QFontMetricsF(textStyleFont(TextStyle::caption)).height();
    // The taller of text and symbol decides. With text heights of 16 and 13, a symbol of 17 and a
    // padding of 5 this gives 10 + 32 = 42, and 46 with the 4 added below, of which the inset in
    // paint uses 2.
    const double height = 2 * m_metrics.verticalPadding + std::max(title + lineSpacing + detail, m_metrics.symbolPointSize);
    // A width of 200 serves as long as the option carries none.
    return QSize(option.rect.width() > 0 ? option.rect.width() : 200, qCeil(height + 4));
}

void SheetRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The view uses one painter for its rows, so the font, pen and render hint set here must not
    // carry over to the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF row = QRectF(option.rect).adjusted(4, 1, -4, -1);
    QPainterPath shape;
    shape.addRoundedRect(row, 5, 5);
    // Selection takes precedence over striping; otherwise the second, fourth and further even rows
    // get the faint tint.
    if (option.state & QStyle::State_Selected) {
        painter->fillPath(shape, withOpacity(Palette::accent(), 0.45));
    } else if (index.row() % 2 == 1) {
        painter->fillPath(shape, QColor(255, 255, 255, 10));
    }

    const QString symbol = index.data(symbolRole).toString();
    const QColor colour = index.data(symbolColourRole).value<QColor>();
    const double side = m_metrics.symbolPointSize;
    // The symbol is centred in a frame of fixed width, so titles start at the same x whatever the
    // symbol's size.
    const QRectF frame(row.left() + horizontalInset, row.top(), m_metrics.symbolFrameWidth, row.height());
    const QRectF symbolRect(frame.center().x() - side / 2.0, frame.center().y() - side / 2.0, side, side);
    if (symbol == QLatin1String("cube")) {
        // The theme has no cube; the placeholder artwork's outline cube stands in.
        ModelPlaceholderThumbnailView::drawSymbol(*painter, QStringLiteral("cube.transparent"), symbolRect.center(),
                                                  side * 1.2, colour);
    } else {
        painter->drawPixmap(symbolRect.toRect(),
                            systemSymbolPixmap(symbol, qRound(side), colour, painter->device()->devicePixelRatioF()));
    }

    const double textLeft = frame.right() + rowSpacing;
    // A row too narrow for any text gives zero here instead of a negative width.
    const double textWidth = std::max(0.0, row.right() - horizontalInset - textLeft);
    const QFont titleFont = textStyleFont(TextStyle::callout, QFont::Medium);
    const QFont detailFont = textStyleFont(TextStyle::caption);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF detailMetrics(detailFont);
    const double blockHeight = titleMetrics.height() + lineSpacing + detailMetrics.height();
    const double top = row.center().y() - blockHeight / 2.0;
    painter->setFont(titleFont);
    painter->setPen(Qt::white);
    painter->drawText(QRectF(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(cutToShownLine(index.data(Qt::DisplayRole).toString(), Qt::ElideRight), Qt::ElideRight,
                                              textWidth));
    painter->setFont(detailFont);
    painter->setPen(Palette::secondaryText());
    double x = textLeft;
    const double detailTop = top + titleMetrics.height() + lineSpacing;
    for (const QString& part : index.data(detailPartsRole).toStringList()) {
        // Each part gets the width that is left. With 200 in all, a first part 60 wide and a
        // spacing of 10, the second has 130; a part that doesn't fit is elided, and once nothing
        // is left the remaining parts are dropped.
        const double available = textLeft + textWidth - x;
        if (available <= 0) {
            break;
        }
        const QString shown = detailMetrics.elidedText(cutToShownLine(part, Qt::ElideRight), Qt::ElideRight, available);
        painter->drawText(QRectF(x, detailTop, available, detailMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          shown);
        // Advances by the width of the text as drawn, after eliding, so the next part follows
        // directly on it.
        x += detailMetrics.horizontalAdvance(shown) + m_metrics.detailSpacing;
    }
    painter->restore();
}

QString sheetListStyleSheet()
{
    return QStringLiteral(
        "QListView { background: transparent; border: none; outline: 0; }"
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,0.22); border-radius: 3px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");
}

} // namespace brimwell
