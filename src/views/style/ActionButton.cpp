/*
 * Builds push buttons and the style sheet that paints them, linked by a dynamic property rather
 * than a subclass. makeActionButton() writes "prominent" or "bordered" into actionStyle, and the
 * selectors in actionButtonStyleSheet() match those exact strings. A button therefore gets its
 * colours only below a widget that carries the sheet.
 */
#include "views/style/ActionButton.h"

#include "views/style/Palette.h"
#include "views/style/SystemSymbol.h"
#include "views/style/TextStyles.h"

namespace brimwell {

QPushButton* makeActionButton(const QString& title, const QString& symbol, ActionButtonStyle style, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    if (!symbol.isEmpty()) {
        // The icon is tinted once, here, so it stays white whatever state the sheet shows.
        button->setIcon(tintedSystemSymbol(symbol, Qt::white));
        button->setProperty("symbol", symbol);
    }
    button->setProperty("actionStyle", style == ActionButtonStyle::prominent ? "prominent" : "bordered");
    button->setFont(textStyleFont(TextStyle::callout, QFont::Medium));
    button->setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::TabFocus);
    button->setMinimumHeight(28);
    return button;
}

QString actionButtonStyleSheet()
{
    const QColor accent = Palette::accent();
    // The disabled rule ties in specificity with the plain rules for both styles, so it must stay
    // after them to win.
    return QStringLiteral(
               "QPushButton[actionStyle=\"bordered\"] { color: white; background: rgba(255,255,255,0.08);"
               " border: 1px solid rgba(255,255,255,0.14); border-radius: 6px; padding: 4px 10px; }"
               "QPushButton[actionStyle=\"bordered\"]:hover { background: rgba(255,255,255,0.13); }"
               "QPushButton[actionStyle=\"bordered\"]:pressed { background: rgba(255,255,255,0.18); }"
               "QPushButton[actionStyle=\"prominent\"] { color: white; background: %1; border: 1px solid %1;"
               " border-radius: 6px; padding: 4px 10px; font-weight: 600; }"
               "QPushButton[actionStyle=\"prominent\"]:hover { background: %2; }"
               "QPushButton:disabled { color: rgba(255,255,255,0.35); background: rgba(255,255,255,0.04);"
               " border-color: rgba(255,255,255,0.08); }")
        .arg(accent.name(), accent.lighter(112).name());
}

} // namespace brimwell
