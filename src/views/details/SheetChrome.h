#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace brimwell {

// The pieces the archive and related-file sheets share: the translucent
// bars of their header and buttons, over the panel colour.
QWidget* makeSheetBar(QWidget* parent);
// The style of a sheet's root widget: the panel background and its buttons.
QString sheetStyleSheet();
// A plain-text label in a font and colour.
QLabel* makeSheetLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);

// The bottom bar of a sheet: the file count on the left, then a Close
// button; the sheet adds its own buttons to the row after Close.
struct SheetButtonBar {
    QWidget* bar = nullptr;
    QHBoxLayout* buttons = nullptr;
    QLabel* count = nullptr;
    QPushButton* close = nullptr;
};
SheetButtonBar makeSheetButtonBar(const QString& countText, QWidget* parent);

} // namespace brimwell
