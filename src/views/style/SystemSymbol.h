#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace brimwell {

// The icons the views name by symbol ("checkmark", "square.grid.2x2", ...),
// drawn from the desktop's icon theme.
// The theme icon that stands for a symbol; a null icon when there is none.
QIcon systemSymbol(const QString& name);
// The symbol at a pixel size, drawn in one flat colour.
QPixmap systemSymbolPixmap(const QString& name, int pixelSize, const QColor& colour, qreal devicePixelRatio = 1.0);
// A symbol icon drawn in one flat colour, for buttons and menus.
QIcon tintedSystemSymbol(const QString& name, const QColor& colour);
// The theme icon names tried for a symbol, best first.
QStringList themeIconNames(const QString& symbol);

} // namespace brimwell
