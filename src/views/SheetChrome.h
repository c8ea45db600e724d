#pragma once

#include <QWidget>

class QLabel;

namespace brimwell {

// The pieces the archive and related-file sheets share: the translucent
// bars of their header and buttons, over the panel colour.
QWidget* makeSheetBar(QWidget* parent);
// The style of a sheet's root widget: the panel background and its buttons.
QString sheetStyleSheet();
// A plain-text label in a font and colour.
QLabel* makeSheetLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);

} // namespace brimwell
