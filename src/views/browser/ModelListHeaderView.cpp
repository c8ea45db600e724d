/*
 * Paints the title bar over the list rows. The titles are placed with listRowColumns(), the same
 * function ModelTileView places its rows with, so a change in how the width is shared out reaches
 * both. The font set in the constructor feeds the height in sizeHint() and the measuring and
 * drawing in paintEvent().
 */
#include "views/browser/ModelListHeaderView.h"

#include "views/browser/ModelTileMetrics.h"
#include "views/style/Palette.h"
#include "views/style/TextStyles.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace brimwell {

namespace {

constexpr double headerPadding = 12;
constexpr double headerVerticalPadding = 7;

} // namespace

ModelListHeaderView::ModelListHeaderView(QWidget* parent)
    : QWidget(parent)
{
    setFont(textStyleFont(TextStyle::caption, QFont::DemiBold));
    // Takes the width the layout gives it, while the height stays at the one from sizeHint().
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QStringList ModelListHeaderView::columnTitles()
{
    return {QStringLiteral("Model"), QStringLiteral("Author"), QStringLiteral("Type"), QStringLiteral("Source"),
            QStringLiteral("Size")};
}

QSize ModelListHeaderView::sizeHint() const
{
    using namespace ListRowMetrics;
    // The width at which listRowColumns() just gives every column its full width: 12 + 54 + 12 +
    // 214 + 130 + 62 + 118 + 72 + 4 * 12 + 12 = 734.
    return QSize(int(horizontalPadding + thumbnailWidth + spacing + nameMinimumWidth + authorWidth + typeWidth
                     + sourceWidth + sizeWidth + 4 * spacing + horizontalPadding),
                 int(fontMetrics().height() + 2 * headerVerticalPadding));
}

void ModelListHeaderView::paintEvent(QPaintEvent*)
{
    using namespace ListRowMetrics;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.setClipPath(shape);
    painter.fillPath(shape, withOpacity(Palette::panel(), 0.52));
    painter.fillRect(QRectF(0, height() - 1, width(), 1), Palette::border());

    // The titles stand over the rows' own columns (the header is as wide as
    // the rows), so they narrow and go as the rows' columns do.
    const QStringList titles = columnTitles();
    // The name starts at 12 + 54 + 12 = 78, the same start paintListRow() derives from its picture
    // slot; another value here would move the titles off their columns.
    const ListRowColumns columns = listRowColumns(width(), horizontalPadding + thumbnailWidth + spacing);
    auto across = [&](const ListRowColumn& column) { return QRectF(column.left, 0, column.width, height()); };
    // The first title begins over the picture rather than over the name, and ends where the name
    // column ends.
    const QRectF model(headerPadding, 0, std::max(0.0, columns.name.right() - headerPadding), height());
    const QRectF author = across(columns.author);
    const QRectF type = across(columns.type);
    const QRectF source = across(columns.source);
    const QRectF size = across(columns.size);
    painter.setPen(Palette::secondaryText());
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    auto title = [&](const QRectF& rect, const QString& text, Qt::Alignment alignment) {
        // A column dropped for lack of room has no width, so its title goes with it.
        if (rect.width() > 0) {
            painter.drawText(rect, int(alignment | Qt::AlignVCenter | Qt::TextSingleLine),
                             metrics.elidedText(text.toUpper(), Qt::ElideRight, rect.width()));
        }
    };
    title(model, titles.at(0), Qt::AlignLeft);
    title(author, titles.at(1), Qt::AlignLeft);
    title(type, titles.at(2), Qt::AlignLeft);
    title(source, titles.at(3), Qt::AlignLeft);
    title(size, titles.at(4), Qt::AlignRight);
}

} // namespace brimwell
