#pragma once

#include <QRectF>
#include <QWidget>

class QPainter;

namespace brimwell {

// The application's card look: a translucent dark panel with a hairline
// border, drawn over exactly `rect`. The fill is clipped to the rounded shape
// and the 1-point border is centred on its edge, on all four sides.
void drawCardBackground(QPainter& painter, const QRectF& rect, qreal cornerRadius);

// A plain container drawn with the card look behind its children; the card
// is exactly as large as the widget.
class CardBackground : public QWidget {
public:
    explicit CardBackground(qreal cornerRadius, QWidget* parent = nullptr);
    qreal cornerRadius() const { return m_cornerRadius; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_cornerRadius;
};

} // namespace brimwell
