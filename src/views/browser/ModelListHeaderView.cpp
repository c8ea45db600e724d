#include "views/browser/ModelListHeaderView.h"

#include "views/browser/ModelTileMetrics.h"
#include "views/style/Palette.h"
#include "views/style/TextStyles.h"

#include <QPainter>
#include <QPainterPath>

namespace brimwell {

namespace {

constexpr double headerPadding = 12;
constexpr double headerVerticalPadding = 7;
constexpr double headerSpacing = 14;

} // namespace

ModelListHeaderView::ModelListHeaderView(QWidget* parent)
    : QWidget(parent)
{
    setFont(textStyleFont(TextStyle::caption, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QStringList ModelListHeaderView::columnTitles()
{
    return {QStringLiteral("Model"), QStringLiteral("Author"), QStringLiteral("Type"), QStringLiteral("Source"),
            QStringLiteral("Size")};
}

QSize ModelListHeaderView::sizeHint() const
{
    return QSize(280 + 130 + 62 + 118 + 72 + 4 * headerSpacing + 2 * headerPadding,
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

    const QStringList titles = columnTitles();
    const double right = width() - headerPadding;
    const QRectF size(right - sizeWidth, 0, sizeWidth, height());
    const QRectF source(size.left() - headerSpacing - sourceWidth, 0, sourceWidth, height());
    const QRectF type(source.left() - headerSpacing - typeWidth, 0, typeWidth, height());
    const QRectF author(type.left() - headerSpacing - authorWidth, 0, authorWidth, height());
    const QRectF model(headerPadding, 0, std::max(280.0, author.left() - headerSpacing - headerPadding), height());
    painter.setPen(Palette::secondaryText());
    painter.setFont(font());
    painter.drawText(model, Qt::AlignLeft | Qt::AlignVCenter, titles.at(0).toUpper());
    painter.drawText(author, Qt::AlignLeft | Qt::AlignVCenter, titles.at(1).toUpper());
    painter.drawText(type, Qt::AlignLeft | Qt::AlignVCenter, titles.at(2).toUpper());
    painter.drawText(source, Qt::AlignLeft | Qt::AlignVCenter, titles.at(3).toUpper());
    painter.drawText(size, Qt::AlignRight | Qt::AlignVCenter, titles.at(4).toUpper());
}

} // namespace brimwell
