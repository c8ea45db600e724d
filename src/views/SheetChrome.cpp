/*
 * Supplies the bar, label and style sheet that sheets build on; the object name set on a bar and
 * the QWidget#sheetBar rule must stay the same for its background to show.
 */
#include "views/SheetChrome.h"

#include "views/ActionButton.h"
#include "views/Palette.h"
#include "views/SheetRowDelegate.h"

#include <QLabel>

namespace brimwell {

QWidget* makeSheetBar(QWidget* parent)
{
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("sheetBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    return bar;
}

QString sheetStyleSheet()
{
    return QStringLiteral("QWidget#sheetRoot { background: %1; }"
                          "QWidget#sheetBar { background: rgba(255,255,255,0.05); }")
               .arg(Palette::panel().name())
        + actionButtonStyleSheet() + sheetListStyleSheet();
}

QLabel* makeSheetLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    // HexArgb keeps the alpha of translucent colours, which a plain name() would drop.
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name(QColor::HexArgb)));
    return label;
}

} // namespace brimwell
