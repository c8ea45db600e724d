#pragma once

// The image part of the single-model metadata editor: the model's images as
// one ordered list of base64 texts (the first becomes the stored thumbnail
// when the editor saves with the thumbnail flag), replaced by the images
// stored in the library when the editor opens, then changed by Add, move and
// remove. It writes nothing itself: the list travels with the editor's Save.

#include "services/library/LibraryRecords.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QHBoxLayout;
class QPushButton;

namespace brimwell {

class AppState;
class MetadataImageTile;
class ThumbnailLoader;

class MetadataImageSection : public QWidget {
    Q_OBJECT

public:
    explicit MetadataImageSection(const ModelItem& model, QWidget* parent = nullptr);
    ~MetadataImageSection() override;

    const QStringList& imageBase64s() const { return m_images; }
    bool savesFirstImageAsStoredThumbnail() const { return m_savesFirstImageAsStoredThumbnail; }
    bool isLoadingImages() const { return m_isLoadingImages; }
    const std::optional<QString>& imageMessage() const { return m_imageMessage; }
    // The list to save: none while the library's images are not known here
    // (still loading, or the read failed), so a save never replaces them with
    // a list that lacks some.
    std::optional<QStringList> imagesToSave() const;
    // False once the stored images could not be read: what the list holds is
    // not the library's list, and a change would not be saved, so Add and the
    // images' buttons are off and the message says why.
    bool canChangeImages() const;

    // Replaces the list with the images stored in the library database, unless
    // the remote library is in use.
    QCoro::Task<void> loadStoredImages(AppState& appState);
    // Asks for image files and appends them.
    void addImages();
    // The files' bytes appended as base64, in order; unreadable files reported.
    void addImageFiles(const QStringList& paths);
    void moveImage(qsizetype index, int offset);
    void removeImage(qsizetype index);
    QString imageSummary() const;

    QPushButton* addButton() const { return m_addButton; }
    QList<MetadataImageTile*> tiles() const;
    QLabel* summaryLabel() const { return m_summary; }
    QLabel* messageLabel() const { return m_message; }
    bool showsPlaceholder() const;
    bool showsProgress() const;

signals:
    void imagesChanged();

private:
    void setImages(const QStringList& images);
    void rebuildStrip();
    void requestPictures();

    ModelItem m_model;
    QStringList m_images;
    bool m_savesFirstImageAsStoredThumbnail = false;
    bool m_isLoadingImages = false;
    // The list holds the library's images (loaded, or nothing to load).
    bool m_imagesKnown = true;
    // Files added while the stored images load; kept after the loaded ones.
    QStringList m_addedDuringLoad;
    std::optional<QString> m_imageMessage;

    ThumbnailLoader* m_loader = nullptr;
    QLabel* m_summary = nullptr;
    QPushButton* m_addButton = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_strip = nullptr;
    QHBoxLayout* m_stripLayout = nullptr;
    QLabel* m_message = nullptr;
};

} // namespace brimwell
