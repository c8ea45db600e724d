#pragma once

#include <QColor>
#include <QString>

namespace brimwell {

// The named colours every view draws with. Each is built once and shared;
// views that need another opacity apply it to these values themselves.
namespace Palette {
const QColor& accent();
const QColor& accentMuted();
const QColor& destructiveFill();
const QColor& destructiveStroke();
const QColor& backgroundTop();
const QColor& backgroundBottom();
const QColor& panel();
const QColor& sidebar();
const QColor& field();
const QColor& border();
const QColor& secondaryText();
} // namespace Palette

// An sRGB colour from components in 0...1 and an opacity.
QColor srgb(double red, double green, double blue, double opacity = 1.0);
// `colour` with its opacity replaced.
QColor withOpacity(const QColor& colour, double opacity);
// `colour` with its opacity multiplied by `factor` (a see-through colour made
// fainter still).
QColor multipliedOpacity(const QColor& colour, double factor);

// The colour of a model without a thumbnail, by its file type: violet for STL,
// teal for 3MF, orange for STEP; the muted accent otherwise (opaque for a
// package, slightly see-through for anything else). The type is lower-cased
// and compared whole, nothing trimmed.
QColor fileTypeColor(const QString& fileType, bool isPackage);

} // namespace brimwell
