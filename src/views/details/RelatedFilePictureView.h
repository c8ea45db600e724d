#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace brimwell {

// The picture box of the related files sheet: a local image file fitted
// inside it, or a large file symbol while there is none. The file is read
// and decoded off the main thread, at no more than the box's size.
class RelatedFilePictureView : public QWidget {
    Q_OBJECT

public:
    static constexpr int boxHeight = 270;

    explicit RelatedFilePictureView(QWidget* parent = nullptr);

    // The symbol shown while no picture is.
    void setPlaceholderSymbol(const QString& symbol);
    QString placeholderSymbol() const { return m_symbol; }
    // Shows the picture in the file; an empty path, or a file that is no
    // picture, leaves the symbol.
    void setPicturePath(const QString& path);
    QString picturePath() const { return m_path; }
    bool isShowingPicture() const { return !m_picture.isNull(); }

Q_SIGNALS:
    // The picture of the current path was read (or found to be none).
    void pictureLoaded();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol = QStringLiteral("doc");
    QString m_path;
    QImage m_picture;
    quint64 m_generation = 0;
};

} // namespace brimwell
