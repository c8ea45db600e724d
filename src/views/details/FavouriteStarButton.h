#pragma once

#include <QAbstractButton>

namespace brimwell {

// The details column's favourite star: filled for a favourite, outlined
// otherwise, in the same gold either way, in a 32-point square that takes
// clicks anywhere. Its help text says what a click does.
class FavouriteStarButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit FavouriteStarButton(QWidget* parent = nullptr);

    void setFavourite(bool favourite);
    bool isFavourite() const { return m_favourite; }

    static QColor starColour();

    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_favourite = false;
};

} // namespace brimwell
