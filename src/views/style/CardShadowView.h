#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

namespace brimwell {

// The soft shadow of a card that floats over the window. A widget draws only
// inside its own bounds, so the shadow is a sibling lying just under the
// card: it follows the card's place, size, visibility and stacking, lets
// every click through to what lies under it, and goes with the card.
class CardShadowView : public QWidget {
    Q_OBJECT

public:
    struct Look {
        QColor colour;
        double radius = 0; // how far the shadow spreads
        QPointF offset;
        double cornerRadius = 0; // of the card's shape
    };

    // Casts the shadow of `card` in its parent; a card without a parent (a
    // window of its own) casts none, and nothing is made.
    static CardShadowView* cast(QWidget* card, const Look& look);

    const Look& look() const { return m_look; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    CardShadowView(QWidget* card, const Look& look);
    void follow();
    double margin() const;

    QPointer<QWidget> m_card;
    Look m_look;
    QPixmap m_picture;
};

} // namespace brimwell
