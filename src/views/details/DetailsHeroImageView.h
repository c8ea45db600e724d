#pragma once

#include "services/library/LibraryRecords.h"

#include <QWidget>

#include <optional>

namespace brimwell {

class ThumbnailLoader;

// The details column's large picture: the chosen image filling the area
// (cropped to keep its aspect), or the placeholder artwork when there is no
// image or it does not decode, over the file type's colour, with the file
// type as a badge in the top-trailing corner. The picture is decoded off the
// main thread; until it arrives only the colour shows.
class DetailsHeroImageView : public QWidget {
    Q_OBJECT

public:
    static constexpr int pictureHeight = 240;

    DetailsHeroImageView(ThumbnailLoader& loader, QWidget* parent = nullptr);

    void setModel(const QString& fileType, bool isPackage);
    void setImage(const std::optional<ModelImageItem>& image);
    const std::optional<ModelImageItem>& image() const { return m_image; }

    // What the area shows at the moment: "image", "loading" or "placeholder".
    QString shownContent() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThumbnailLoader& m_loader;
    QString m_fileType;
    bool m_isPackage = false;
    std::optional<ModelImageItem> m_image;
};

} // namespace brimwell
