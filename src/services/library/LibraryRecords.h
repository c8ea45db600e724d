#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace brimwell {

// One image of a model: a gallery row, or the thumbnail shown as an image.
struct ModelImageItem {
    QString id;
    QString modelId;
    QString imageBase64;
    QString caption;
    bool isThumbnail = false;

    bool operator==(const ModelImageItem&) const = default;
};

// One captured slicer estimate.
struct SlicerResultItem {
    QString slicerName;
    std::optional<qint64> estimatedPrintTimeSeconds;
    std::optional<double> filamentUsedMm;
    std::optional<double> filamentUsedGrams;
    std::optional<double> filamentVolumeCm3;
    std::optional<double> filamentCost;
    std::optional<qint64> filamentChangeCount;
    std::optional<qint64> filamentCount;
    std::optional<qint64> layerCount;
    std::optional<double> maxZHeightMm;
    std::optional<QDateTime> capturedAt;

    bool operator==(const SlicerResultItem&) const = default;

    // "<grams> g", "<metres> m" or both joined by " / ", in the current
    // locale's number style with up to two fraction digits; none without either.
    std::optional<QString> filamentSummaryText() const;
};

// A stored thumbnail that a library load left in its database (read by the
// model's stored id) or in a file of the thumbnail cache on disk (a remote
// library's, past its memory budget): it is read when a view needs it. Its
// size and a hash of its bytes stand for the text, so they change whenever
// the thumbnail does.
struct UnreadThumbnail {
    QString databasePath;
    QString storedId;
    qsizetype byteCount = 0;
    size_t hash = 0;
    QString cacheFilePath; // set for a file of the cache; then the two above are empty

    bool operator==(const UnreadThumbnail&) const = default;
};

// One model of the library.
struct ModelItem {
    enum class PrintedStatus : int {
        unknown = 0,
        toPrint = 1,
        printed = 2,
    };
    // Accepts exactly 0, 1 and 2.
    static std::optional<PrintedStatus> printedStatusFromRaw(qint64 raw);

    QString id;
    QString title;
    QString author;
    QString authorUrl;
    QString folder;
    QString fileName;
    QString relativePath;
    QUrl fileURL;
    QString source;
    QString sourceUrl;
    QString fileType;
    qint64 fileSizeBytes = 0;
    QString fileSize;
    std::optional<QString> thumbnailImageBase64;
    std::optional<QString> storedThumbnailImageBase64;
    // Set instead of both thumbnail texts when the stored thumbnail is still
    // in the database (see withThumbnailRead).
    std::optional<UnreadThumbnail> unreadThumbnail;
    QList<ModelImageItem> extraImages;
    QString summary;
    QString description;
    QString richDescription;
    QStringList tags;
    QString projectType;
    QString printSettings;
    QString packageInfo;
    bool isPackage = false;
    QDateTime indexedAt = distantPast();
    std::optional<QString> contentHash;
    QString archiveReviewStatus = QStringLiteral("None");
    QString storageKind = QStringLiteral("File");
    QString archiveRelativePath;
    QString archiveEntryPath;
    QString previewUpAxis;
    PrintedStatus printedStatus = PrintedStatus::unknown;
    std::optional<SlicerResultItem> slicerResult;

    bool operator==(const ModelItem&) const = default;

    ModelItem withPrintedStatus(PrintedStatus status) const;
    ModelItem withFileURL(const QUrl& url) const;
    // The thumbnail (when present and not empty) as the first image, then the
    // gallery. An unread stored thumbnail is not among them.
    QList<ModelImageItem> displayImages() const;
    // Whether the model has a thumbnail to show, read or not.
    bool hasThumbnail() const;

    // The point in time used when the database gives none.
    static QDateTime distantPast();
};

// One entry of the sidebar's folder list.
struct LibraryFolder {
    enum class Kind {
        all,
        recent,
        favourites,
        unsorted,
        folder,
    };

    QString id;
    QString name;
    QString path;
    qint64 count = 0;
    Kind kind = Kind::folder;
    qint64 depth = 0;

    bool operator==(const LibraryFolder&) const = default;
};

// The folders and models of one library load, applied whole.
struct LibrarySnapshot {
    QList<LibraryFolder> folders;
    QList<ModelItem> models;
    // Models whose thumbnails a remote library sends after the list: they
    // are fetched once the snapshot is shown and filled in as they arrive.
    QStringList pendingThumbnailIds;
};

// A number in the current locale with no more than `maximumFractionDigits`
// fraction digits and no trailing zeros ("12.35", "10", "0.5").
QString decimalNumberText(double value, int maximumFractionDigits = 2);

// "FDM", "Resin", "CNC" or the empty text.
QString normalizedProjectType(const std::optional<QString>& value);
// "Y" or "Z".
QString normalizedPreviewUpAxis(const std::optional<QString>& value);

// A model's tags are stored as one text, joined by ", ", and every comma in
// it parts two tags: a tag never holds one. The Core helper stores tags by
// these two, the library reads them back by the first, and whatever bounds or
// counts tags before they are stored counts them by them too, so a list of
// items that hold commas is counted as the tags it becomes.
// The tags of a text: its pieces between commas, trimmed, empty ones dropped.
QStringList splitTagText(QStringView text);
// The text stored for a text of tags: its tags (splitTagText) joined by ", ".
QString normalizedTagText(QStringView text);

size_t qHash(const ModelImageItem& item, size_t seed = 0) noexcept;
size_t qHash(const UnreadThumbnail& thumbnail, size_t seed = 0) noexcept;
size_t qHash(const SlicerResultItem& item, size_t seed = 0) noexcept;
size_t qHash(const ModelItem& item, size_t seed = 0) noexcept;
size_t qHash(const LibraryFolder& folder, size_t seed = 0) noexcept;
size_t qHash(ModelItem::PrintedStatus status, size_t seed = 0) noexcept;
size_t qHash(LibraryFolder::Kind kind, size_t seed = 0) noexcept;

} // namespace brimwell
