/*
 * Builds the header and divider of the editor overlays from plain Qt widgets and paints their
 * background. makeEditorHeader() returns raw pointers into a widget tree that belongs to the given
 * parent; the caller puts the header into its layout and connects both buttons, as nothing is
 * connected here. The style sheet and the check mark icon serve only the confirm button.
 */
#include "views/editors/EditorPanelChrome.h"

#include "views/style/ElidedLabel.h"
#include "views/style/Palette.h"
#include "views/style/TextStyles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimwell {

namespace {

// The second-title size, between title 3 and the window titles.
constexpr double title2PixelSize = 19;

// Fills one style sheet from the accent: %1 is the plain colour, %2 the lighter hover, %3 the
// darker press and %4 the accent at 35% opacity for the disabled state. %4 needs the HexArgb form,
// #AARRGGBB, because the default name() leaves the alpha out.
QString confirmButtonStyle()
{
    const QColor accent = Palette::accent();
    return QStringLiteral("QPushButton { color: white; background: %1; border: 1px solid %1; border-radius: 6px;"
                          " padding: 4px 12px; font-weight: 600; }"
                          "QPushButton:hover { background: %2; }"
                          "QPushButton:pressed { background: %3; }"
                          "QPushButton:disabled { color: rgba(255,255,255,0.4); background: %4; border-color: %4; }")
        .arg(accent.name(), accent.lighter(112).name(), accent.darker(115).name(),
             withOpacity(accent, 0.35).name(QColor::HexArgb));
}

// A white check mark drawn here: the icon theme's "checkmark" is a badge
// with its own background, which a tint turns into a square.
QIcon checkmarkIcon()
{
    QPixmap pixmap(32, 32);
    // A new pixmap holds undefined pixels, so it is cleared before the mark is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 3.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF{QPointF(7, 17), QPointF(13, 23), QPointF(25, 9)});
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

} // namespace

EditorHeader makeEditorHeader(QWidget* parent, const QString& title, const QString& subtitle, const QString& confirmTitle)
{
    EditorHeader header;
    header.widget = new QWidget(parent);
    auto* row = new QHBoxLayout(header.widget);
    row->setContentsMargins(22, 16, 22, 16);
    row->setSpacing(14);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    header.title = new QLabel(title, header.widget);
    // A title with markup characters is shown as it stands, not read as rich text.
    header.title->setTextFormat(Qt::PlainText);
    header.title->setFont(systemFont(title2PixelSize, QFont::Bold));
    QPalette palette = header.title->palette();
    palette.setColor(QPalette::WindowText, Palette::accent());
    header.title->setPalette(palette);
    titles->addWidget(header.title);
    auto* line = new ElidedLabel(Qt::ElideMiddle, header.widget);
    line->setText(subtitle);
    line->setFont(textStyleFont(TextStyle::callout));
    line->setColour(Palette::secondaryText());
    // Ignored keeps the text's width out of the layout, so a long subtitle is elided instead of
    // widening the header.
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header.subtitle = line;
    titles->addWidget(line);
    row->addLayout(titles, 1);

    header.cancelButton = new QPushButton(QStringLiteral("Cancel"), header.widget);
    row->addWidget(header.cancelButton, 0, Qt::AlignVCenter);
    header.confirmButton =
        new QPushButton(checkmarkIcon(), confirmTitle, header.widget);
    header.confirmButton->setStyleSheet(confirmButtonStyle());
    header.confirmButton->setDefault(true);
    row->addWidget(header.confirmButton, 0, Qt::AlignVCenter);
    return header;
}

QWidget* makeEditorDivider(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    // HexArgb keeps the border colour's alpha, which the plain name() would drop.
    line->setStyleSheet(QStringLiteral("background: %1;").arg(Palette::border().name(QColor::HexArgb)));
    return line;
}

void paintEditorPanelBackground(QPainter& painter, const QRect& rect)
{
    // Opaque: whatever lies under the panel (the browser's texts) must not
    // show through as ghost text.
    painter.fillRect(rect, Palette::panel());
    // Drawn after the fill, which would otherwise cover it.
    painter.fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), Palette::border());
}

} // namespace brimwell
