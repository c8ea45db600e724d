/*
 * Builds the texts and image lists the metadata editors show, without keeping any state between
 * calls. An image list is made in two stages: first from the model record alone, then again once
 * the library's stored images have been read. The move and remove helpers change the caller's list
 * in place and leave it alone for a position outside it, so callers need no range check of their
 * own.
 */
#include "views/editors/MetadataEditorRules.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace brimwell {

namespace {

// Characters as the user sees them: a letter with its combining marks, or an
// emoji sequence, counts once.
qsizetype perceivedCharacterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder starts at 0 and returns -1 once no boundary is left, so each positive position
    // closes one character. An empty text gives -1 at once and counts 0.
    while (finder.toNextBoundary() > 0) {
        ++count;
    }
    return count;
}

} // namespace

QString editableAuthor(const QString& author)
{
    // The match is exact and case sensitive; another spelling is kept as a real name.
    return author == QLatin1String("Unknown author") ? QString() : author;
}

QString metadataDescriptionSummary(const QString& html)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QString text = html;
    // A tag becomes a space so that words on its two sides stay apart. "<p>ab</p><p>cd</p>" turns
    // into " ab  cd ", the next step makes that " ab cd ", and trimming leaves "ab cd", counted as
    // 5.
    text.replace(tag, QStringLiteral(" "));
    text.replace(space, QStringLiteral(" "));
    text = text.trimmed();
    if (text.isEmpty()) {
        return QStringLiteral("Description not set");
    }
    return QString::number(perceivedCharacterCount(text)) + QStringLiteral(" description characters");
}

QStringList metadataInitialImages(const ModelItem& model)
{
    QStringList images;
    // Trimming makes a thumbnail of nothing but white space count as absent.
    const QString stored = model.storedThumbnailImageBase64.value_or(QString()).trimmed();
    if (!stored.isEmpty()) {
        images.append(stored);
        for (const ModelImageItem& image : model.extraImages) {
            images.append(image.imageBase64);
        }
    } else if (!model.extraImages.isEmpty()) {
        for (const ModelImageItem& image : model.extraImages) {
            images.append(image.imageBase64);
        }
    } else {
        // Reached when the record has neither a stored thumbnail nor extra images.
        for (const ModelImageItem& image : model.displayImages()) {
            images.append(image.imageBase64);
        }
    }
    return images;
}

QStringList metadataStoredImages(const ModelItem& model, const QList<ModelImageItem>& stored)
{
    QStringList images;
    const QString thumbnail = model.storedThumbnailImageBase64.value_or(QString()).trimmed();
    const QString shown = model.thumbnailImageBase64.value_or(QString()).trimmed();
    if (!thumbnail.isEmpty()) {
        // The shown thumbnail steps in only when the library holds neither a stored thumbnail nor
        // images; otherwise it would join a list it is not stored in.
        images.append(thumbnail);
    } else if (stored.isEmpty() && !shown.isEmpty()) {
        images.append(shown);
    }
    for (const ModelImageItem& image : stored) {
        // The texts are compared exactly, which also drops repeats within `stored`: thumbnail A
        // with stored A, B, B gives A, B.
        if (!images.contains(image.imageBase64)) {
            images.append(image.imageBase64);
        }
    }
    return images;
}

QString metadataImageSummary(qsizetype count, bool savesFirstImageAsStoredThumbnail)
{
    if (count <= 0) {
        return QStringLiteral("No images yet");
    }
    if (savesFirstImageAsStoredThumbnail) {
        if (count == 1) {
            return QStringLiteral("1 thumbnail");
        }
        // The first image is the thumbnail, so the extras are one fewer: 3 gives "1 thumbnail. 2
        // extra images."
        return QStringLiteral("1 thumbnail. %1 extra image%2.").arg(count - 1).arg(count == 2 ? "" : "s");
    }
    if (count == 1) {
        return QStringLiteral("1 ordered image");
    }
    return QStringLiteral("%1 ordered images").arg(count);
}

QString metadataImageCaption(qsizetype index)
{
    return index == 0 ? QStringLiteral("Thumbnail") : QStringLiteral("Image %1").arg(index + 1);
}

QString metadataImageCacheKey(qsizetype index, const QString& imageBase64)
{
    // Length and hash stand in for the long base64 text. As the position is part of the key, a
    // moved image gets a new one.
    return QStringLiteral("metadata-image:%1:%2:%3").arg(index).arg(imageBase64.size()).arg(qHash(imageBase64));
}

QString metadataAddedImagesMessage(int count)
{
    return QStringLiteral("%1 image%2 added").arg(count).arg(count == 1 ? "" : "s");
}

void moveMetadataImage(QStringList& images, qsizetype index, int offset)
{
    // The offset may be negative: index 0 with -1 gives target -1, which the check below turns
    // away.
    const qsizetype target = index + offset;
    if (index < 0 || index >= images.size() || target < 0 || target >= images.size()) {
        return;
    }
    images.swapItemsAt(index, target);
}

void removeMetadataImage(QStringList& images, qsizetype index)
{
    if (index >= 0 && index < images.size()) {
        images.removeAt(index);
    }
}

QString batchMetadataCountLine(qint64 targetCount)
{
    if (targetCount == 1) {
        return QStringLiteral("Checked fields will update 1 model. Unchecked fields are left unchanged.");
    }
    if (targetCount == 0) {
        return QStringLiteral("No existing models are in this folder. You can still save defaults for future imports.");
    }
    return QStringLiteral("Checked fields will update %1 models. Unchecked fields are left unchanged.").arg(targetCount);
}

} // namespace brimwell
