#pragma once

// A box with a filled, outlined rounded rectangle behind its children: the
// look of the editors' fields, cards, tiles and toolbar.

#include <QColor>
#include <QWidget>

class QPainter;

namespace brimwell {

// Fills and outlines `rect` (a 1-pt line inside it) as a rounded rectangle.
void paintRoundedBox(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& stroke, qreal radius = 8);

class RoundedBox : public QWidget {
    Q_OBJECT

public:
    RoundedBox(const QColor& fill, const QColor& stroke, QWidget* parent = nullptr);

    QColor fill() const { return m_fill; }
    QColor stroke() const { return m_stroke; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    QColor m_stroke;
    qreal m_radius = 8;
};

} // namespace brimwell
