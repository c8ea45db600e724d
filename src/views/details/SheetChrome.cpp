/*
 * Builds the common frame of a sheet: its bars, labels, button row and style. The style selects
 * widgets by object name, so "sheetBar" here and the "sheetRoot" that a sheet gives itself must
 * match the selectors in sheetStyleSheet.
 */
#include "views/details/SheetChrome.h"

#include "views/details/SheetRowDelegate.h"
#include "views/style/ActionButton.h"
#include "views/style/Palette.h"
#include "views/style/TextStyles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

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
    // The colour is filled in before the button and list styles are appended, so a percent sign in
    // those is left alone.
    return QStringLiteral("QWidget#sheetRoot { background: %1; }"
                          "QWidget#sheetBar { background: rgba(255,255,255,0.05); }")
               .arg(Palette::panel().name())
        + actionButtonStyleSheet() + sheetListStyleSheet();
}

QLabel* makeSheetLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // File names are shown in these labels; as plain text, markup characters in a name appear
    // literally.
    label->setTextFormat(Qt::PlainText);
    // HexArgb keeps the opacity, which name() alone would drop: half-transparent white becomes
    // #80ffffff.
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name(QColor::HexArgb)));
    return label;
}

SheetButtonBar makeSheetButtonBar(const QString& countText, QWidget* parent)
{
    SheetButtonBar made;
    made.bar = makeSheetBar(parent);
    made.buttons = new QHBoxLayout(made.bar);
    made.buttons->setContentsMargins(14, 14, 14, 14);
    made.buttons->setSpacing(10);
    made.count = makeSheetLabel(countText, textStyleFont(TextStyle::callout), Palette::secondaryText(), made.bar);
    made.count->setObjectName(QStringLiteral("fileCount"));
    made.buttons->addWidget(made.count);
    // Pushes Close, and whatever a sheet adds after it, to the right edge.
    made.buttons->addStretch(1);
    made.close = makeActionButton(QStringLiteral("Close"), {}, ActionButtonStyle::bordered, made.bar);
    made.close->setObjectName(QStringLiteral("closeButton"));
    made.buttons->addWidget(made.close);
    return made;
}

} // namespace brimwell
