#pragma once

#include "services/library/LibraryRecords.h"

#include <QAbstractButton>

#include <optional>

namespace brimwell {

class ThumbnailLoader;

// One 78-point tile of the details column's image strip. With an image it is
// a button showing the picture (or the placeholder artwork when the picture
// does not decode), outlined in the accent colour while it is the chosen
// image; without one it is the single placeholder tile, which takes no clicks.
class DetailsStripTileView : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int side = 78;

    DetailsStripTileView(ThumbnailLoader& loader, std::optional<ModelImageItem> image, const QString& fileType,
                         bool isPackage, QWidget* parent = nullptr);

    const std::optional<ModelImageItem>& image() const { return m_image; }
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return m_highlighted; }

    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThumbnailLoader& m_loader;
    std::optional<ModelImageItem> m_image;
    QString m_fileType;
    bool m_isPackage = false;
    bool m_highlighted = false;
};

} // namespace brimwell
