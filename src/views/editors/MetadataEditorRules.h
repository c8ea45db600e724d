#pragma once

// The texts and list rules of the two metadata editors, as plain functions of
// their inputs so they can be checked without a window.

#include "services/library/LibraryRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace brimwell {

// The Author field's first text: the placeholder author the library writes
// for models without one is not offered as a name to keep.
QString editableAuthor(const QString& author);

// The caption under the description editor: its visible character count, or
// "Description not set" when the HTML holds no text.
QString metadataDescriptionSummary(const QString& html);

// The images a newly opened editor starts with: the stored thumbnail and the
// gallery when there are any, the shown thumbnail otherwise.
QStringList metadataInitialImages(const ModelItem& model);

// The image list once the library's stored images are read: the stored
// thumbnail (or, with nothing stored, the shown thumbnail) first, then every
// stored image not already in the list.
QStringList metadataStoredImages(const ModelItem& model, const QList<ModelImageItem>& stored);

// The caption under "Images".
QString metadataImageSummary(qsizetype count, bool savesFirstImageAsStoredThumbnail);

// "Thumbnail" for the first tile, "Image <n>" for the others.
QString metadataImageCaption(qsizetype index);

// The thumbnail cache key of one tile: position, text length and text hash.
QString metadataImageCacheKey(qsizetype index, const QString& imageBase64);

// The message after files were added: "1 image added", "3 images added".
QString metadataAddedImagesMessage(int count);

// Swaps the entry at `index` with its neighbour at `index + offset`; nothing
// when either lies outside the list.
void moveMetadataImage(QStringList& images, qsizetype index, int offset);
// Removes the entry at `index`; nothing when it lies outside the list.
void removeMetadataImage(QStringList& images, qsizetype index);

// The line above the batch editor's fields, by the number of models it changes.
QString batchMetadataCountLine(qint64 targetCount);

} // namespace brimwell
