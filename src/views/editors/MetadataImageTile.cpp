/*
 * Draws one fixed-size image tile and forwards clicks on its three buttons to the callbacks given
 * at construction. The position is set once and decides the caption, the frame colour and which
 * move buttons are enabled, so a reordered list needs new tiles. The picture comes separately
 * through setImage, which schedules a repaint; until then paintEvent draws a symbol in its place.
 */
#include "views/editors/MetadataImageTile.h"

#include "views/editors/MetadataEditorRules.h"
#include "views/style/Palette.h"
#include "views/style/RoundedBox.h"
#include "views/style/SystemSymbol.h"
#include "views/style/TextStyles.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace brimwell {

namespace {

// The fixed coordinates below share this height: the picture takes y 6 to 84, the caption 88 to
// 104 and the move buttons 106 to 126.
constexpr QSize tileSize(104, 132);
const QRectF imageArea(6, 6, 92, 78);

// The round dark "x" over the picture's corner.
class RemoveImageButton : public QToolButton {
public:
    explicit RemoveImageButton(QWidget* parent)
        : QToolButton(parent)
    {
        setFixedSize(21, 21);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(Qt::black, isDown() ? 0.75 : 0.58));
        painter.drawEllipse(rect());
        const QPixmap mark = systemSymbolPixmap(QStringLiteral("xmark"), 11, Qt::white, devicePixelRatioF());
        // Centres the 11 wide mark in the button of 21: (21 - 11) / 2.0 = 5 on both axes.
        painter.drawPixmap(QPointF((width() - 11) / 2.0, (height() - 11) / 2.0), mark);
    }
};

// The button shows an icon without text, so the help text also serves as its name for screen
// readers.
QToolButton* chevronButton(const QString& symbol, const QString& help, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(22, 20);
    button->setIconSize(QSize(12, 12));
    button->setIcon(tintedSystemSymbol(symbol, QColor(Qt::white)));
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

} // namespace

MetadataImageTile::MetadataImageTile(qsizetype index, qsizetype count, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_index(index)
{
    setFixedSize(tileSize);

    m_remove = new RemoveImageButton(this);
    m_remove->setToolTip(QStringLiteral("Remove image"));
    m_remove->setAccessibleName(QStringLiteral("Remove image"));
    // 104 - 2 - 21 puts the left edge at x 81 and the right edge 2 short of the tile's border,
    // overlapping the picture, which ends at x 98.
    m_remove->move(tileSize.width() - 2 - 21, 2);
    // The callback is copied into the connection and may be empty. It can lead the owner to
    // discard this tile, so nothing here uses the tile after the call.
    connect(m_remove, &QToolButton::clicked, this, [action = actions.remove] {
        if (action) {
            action();
        }
    });

    m_caption = new QLabel(metadataImageCaption(index), this);
    m_caption->setFont(textStyleFont(TextStyle::caption2, QFont::DemiBold));
    QPalette palette = m_caption->palette();
    palette.setColor(QPalette::WindowText, Palette::secondaryText());
    m_caption->setPalette(palette);
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setGeometry(4, 88, tileSize.width() - 8, 16);

    m_moveLeft = chevronButton(QStringLiteral("chevron.left"), QStringLiteral("Move left"), this);
    m_moveLeft->setEnabled(index > 0);
    // The two buttons sit around the middle at x 52: this one covers 28 to 50, the other 54 to 76.
    m_moveLeft->move(tileSize.width() / 2 - 22 - 2, 106);
    connect(m_moveLeft, &QToolButton::clicked, this, [action = actions.moveUp] {
        if (action) {
            action();
        }
    });
    m_moveRight = chevronButton(QStringLiteral("chevron.right"), QStringLiteral("Move right"), this);
    // With 3 images, positions 0 and 1 can move right and 2 cannot; a single image has both move
    // buttons off.
    m_moveRight->setEnabled(index < count - 1);
    m_moveRight->move(tileSize.width() / 2 + 2, 106);
    connect(m_moveRight, &QToolButton::clicked, this, [action = actions.moveDown] {
        if (action) {
            action();
        }
    });
}

QString MetadataImageTile::caption() const
{
    return m_caption->text();
}

// A null QImage inside the optional still counts for hasImage, so the section stops asking for
// this tile's picture while paintEvent goes on drawing the symbol.
void MetadataImageTile::setImage(const std::optional<QImage>& image)
{
    m_image = image;
    update();
}

void MetadataImageTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The accent frame marks the first image, the one captioned "Thumbnail".
    const QColor stroke = m_index == 0 ? withOpacity(Palette::accent(), 0.9) : Palette::border();
    paintRoundedBox(painter, rect(), withOpacity(Palette::panel(), 0.66), stroke);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(imageArea, 7, 7);
    // Saved so that the restore at the end lifts the clip again.
    painter.save();
    painter.setClipPath(clip);
    painter.fillPath(clip, withOpacity(Qt::black, 0.25));
    if (m_image && !m_image->isNull()) {
        // Scaled to fill the area, aspect kept, the overflow cut off.
        const QSizeF size = QSizeF(m_image->size()).scaled(imageArea.size(), Qt::KeepAspectRatioByExpanding);
        // Centred on the picture area's middle, (52, 45). A picture of 200 by 100 scales by 0.78
        // to 156 by 78 and starts at x 52 - 78 = -26, so the clip cuts 32 off each side.
        const QRectF target(imageArea.center().x() - size.width() / 2, imageArea.center().y() - size.height() / 2,
                            size.width(), size.height());
        painter.drawImage(target, *m_image);
    } else {
        const int side = 22;
        const QPixmap photo = systemSymbolPixmap(QStringLiteral("photo"), side, Palette::secondaryText(), devicePixelRatioF());
        painter.drawPixmap(QPointF(imageArea.center().x() - side / 2.0, imageArea.center().y() - side / 2.0), photo);
    }
    painter.restore();
}

} // namespace brimwell
