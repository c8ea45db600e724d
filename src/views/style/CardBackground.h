#pragma once

#include <QRectF>
#include <QWidget>

class QPainter;

namespace brimwell {

// The application's card look: a translucent dark panel with a hairline
// border, drawn over exactly `rect`. The fill (the panel colour, with a thin
// material over it) is clipped to the rounded shape and the 1-point border is
// centred on its edge, on all four sides.
void drawCardBackground(QPainter& painter, const QRectF& rect, qreal cornerRadius);
// The two parts of the card look apart, for content drawn between them.
void drawCardFill(QPainter& painter, const QRectF& rect, qreal cornerRadius);
void drawCardOutline(QPainter& painter, const QRectF& rect, qreal cornerRadius);

// A plain container drawn with the card look behind its children; the card
// is exactly as large as the widget. Its children are cut to the card's
// rounded shape and the border is drawn above them.
class CardBackground : public QWidget {
public:
    explicit CardBackground(qreal cornerRadius, QWidget* parent = nullptr);
    qreal cornerRadius() const { return m_cornerRadius; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    QRectF cardRect() const;

    qreal m_cornerRadius;
    QWidget* m_outline = nullptr;
};

} // namespace brimwell
