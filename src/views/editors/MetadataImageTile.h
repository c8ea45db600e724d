#pragma once

// One image of the metadata editor's image strip: the picture (or a "photo"
// symbol when the text is no image), a remove button over its corner, its
// caption by position, and buttons that move it left and right.

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace brimwell {

class MetadataImageTile : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> moveUp;
        std::function<void()> moveDown;
        std::function<void()> remove;
    };

    MetadataImageTile(qsizetype index, qsizetype count, Actions actions, QWidget* parent = nullptr);

    // The decoded picture; none draws the "photo" symbol.
    void setImage(const std::optional<QImage>& image);
    bool hasImage() const { return m_image.has_value(); }

    qsizetype index() const { return m_index; }
    QString caption() const;
    QToolButton* moveLeftButton() const { return m_moveLeft; }
    QToolButton* moveRightButton() const { return m_moveRight; }
    QToolButton* removeButton() const { return m_remove; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qsizetype m_index = 0;
    std::optional<QImage> m_image;
    QLabel* m_caption = nullptr;
    QToolButton* m_moveLeft = nullptr;
    QToolButton* m_moveRight = nullptr;
    QToolButton* m_remove = nullptr;
};

} // namespace brimwell
