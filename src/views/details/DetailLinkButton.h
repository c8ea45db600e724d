#pragma once

#include <QAbstractButton>

namespace brimwell {

// A link in the details column: accent-coloured text on up to a number of
// wrapped lines, optionally followed by a small arrow pointing up and out,
// that takes clicks.
class DetailLinkButton : public QAbstractButton {
    Q_OBJECT

public:
    DetailLinkButton(const QString& text, const QFont& font, int maximumLines, bool trailingArrow = false,
                     QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList lines(double width) const;
    QRectF textBounds(double width) const;
    double arrowSide() const;

    int m_maximumLines;
    bool m_arrow = false;
};

} // namespace brimwell
