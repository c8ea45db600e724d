/*
 * Sets the look of the whole application: first the widget style, then a palette filled from the
 * views' own colours, and last a symbol lookup made only for its side effect. It works on
 * QApplication's global state, so one call covers all widgets that don't set their own style or
 * palette.
 */
#include "views/style/DarkAppearance.h"

#include "views/style/Palette.h"
#include "views/style/SystemSymbol.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace brimwell {

void applyDarkAppearance()
{
    // The factory returns null for a style it doesn't have; the current style then stays and the
    // palette still applies. QApplication takes ownership of the style.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
    }
    QPalette palette;
    const QColor text(Qt::white);
    // An alpha of 90 out of 255 leaves the white at about 35 percent.
    const QColor disabledText(255, 255, 255, 90);
    palette.setColor(QPalette::Window, Palette::backgroundTop());
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, Palette::field());
    palette.setColor(QPalette::AlternateBase, Palette::panel());
    palette.setColor(QPalette::ToolTipBase, Palette::panel());
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, Palette::secondaryText());
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, Palette::panel());
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Palette::destructiveStroke());
    palette.setColor(QPalette::Highlight, Palette::accent());
    palette.setColor(QPalette::HighlightedText, text);
    palette.setColor(QPalette::Link, Palette::accent());
    palette.setColor(QPalette::Light, QColor(255, 255, 255, 40));
    palette.setColor(QPalette::Midlight, QColor(255, 255, 255, 25));
    palette.setColor(QPalette::Mid, Palette::sidebar());
    palette.setColor(QPalette::Dark, Palette::backgroundBottom());
    palette.setColor(QPalette::Shadow, Qt::black);
    // setColor() without a group fills the disabled group too, so these dimmer text colours must
    // be set after the general ones.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabledText);
    }
    QApplication::setPalette(palette);
    // Resolves the icon theme before the first symbol is drawn.
    systemSymbol(QStringLiteral("checkmark"));
}

} // namespace brimwell
