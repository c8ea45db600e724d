#pragma once

#include <QWidget>

namespace brimwell {

// One line of text that is cut with an ellipsis (at its end or in its middle)
// when it does not fit, in a given colour and font. With Qt::ElideNone it is
// never cut: it asks for its whole width, in whatever font it ends up with.
class ElidedLabel : public QWidget {
    Q_OBJECT

public:
    explicit ElidedLabel(Qt::TextElideMode mode = Qt::ElideRight, QWidget* parent = nullptr);

    void setText(const QString& text);
    // The text as given, cut to what one line can show.
    QString text() const { return m_text; }
    // The text as it is drawn at the current width.
    QString shownText() const;
    void setColour(const QColor& colour);
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_text;
    Qt::TextElideMode m_mode;
    QColor m_colour;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

} // namespace brimwell
