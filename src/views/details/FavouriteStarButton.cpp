/*
 * Draws a star whose fill follows one stored flag. setFavourite stores the flag, rewrites the help
 * text and schedules a repaint, in which paintEvent reads the flag back. A click alone leaves the
 * flag as it is; the owner has to call setFavourite.
 */
#include "views/details/FavouriteStarButton.h"

#include "views/style/Palette.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace brimwell {

FavouriteStarButton::FavouriteStarButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setFixedSize(32, 32);
    setCursor(Qt::PointingHandCursor);
    // Called although the flag is already false, because it also sets the first tool tip and
    // accessible name.
    setFavourite(false);
}

QColor FavouriteStarButton::starColour()
{
    return srgb(1.0, 0.84, 0.31);
}

void FavouriteStarButton::setFavourite(bool favourite)
{
    m_favourite = favourite;
    const QString help = favourite ? QStringLiteral("Remove from Favourites") : QStringLiteral("Add to Favourites");
    setToolTip(help);
    setAccessibleName(help);
    update();
}

void FavouriteStarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A five-pointed star the size of a 19-point symbol, centred.
    const QPointF centre = QRectF(rect()).center();
    const double outer = 9.5;
    const double inner = outer * 0.45;
    QPainterPath star;
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 == 0 ? outer : inner;
        // Starts at the top, since y grows downward, and steps 36 degrees: i = 5 gives 90 degrees,
        // the notch at the bottom, on the inner radius 4.275.
        const double angle = -M_PI / 2 + i * M_PI / 5;
        const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + 0.6 + radius * std::sin(angle));
        if (i == 0) {
            star.moveTo(point);
        } else {
            star.lineTo(point);
        }
    }
    star.closeSubpath();
    const QColor colour = starColour();
    painter.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(m_favourite ? QBrush(colour) : QBrush(Qt::NoBrush));
    painter.drawPath(star);
}

} // namespace brimwell
