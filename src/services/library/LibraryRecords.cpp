/*
 * Gives the library's records their hashes, display texts and normalised values. The record hashes
 * run through one private running hash, which takes a record's fields one after another and also
 * handles optionals, lists and nested records. They cover the same fields as the defaulted
 * equality in the header, so equal records hash alike. The text functions turn loosely written
 * input into a small set of spellings or a clean tag list, falling back to a default rather than
 * failing. Apart from one constant date built on first use, nothing here keeps state between
 * calls.
 */
#include "LibraryRecords.h"

#include <QLocale>

namespace brimwell {

namespace {

// Feeds values into one running hash, in order.
class Hasher {
public:
    explicit Hasher(size_t seed)
        : m_seed(seed)
    {
    }
    template <typename T>
    Hasher& add(const T& value)
    {
        // The combination depends on order, so the same values fed in another sequence generally
        // give another hash.
        m_seed = QtPrivate::QHashCombine()(m_seed, value);
        return *this;
    }
    template <typename T>
    Hasher& add(const std::optional<T>& value)
    {
        // The flag goes in first so that an absent value differs from a present zero or empty
        // text: none adds false, while a present 0 adds true and then 0.
        add(value.has_value());
        if (value) {
            add(*value);
        }
        return *this;
    }
    template <typename T>
    Hasher& addList(const QList<T>& list)
    {
        // Without the size, the last elements of a list could not be told from the fields that
        // follow it: tags "a", "b" before a field "c" would feed the same values as tag "a" before
        // "b", "c".
        add(list.size());
        for (const T& element : list) {
            add(element);
        }
        return *this;
    }
    Hasher& add(double value)
    {
        // +0 and -0 compare equal, so they must hash alike.
        return add(value == 0.0 ? qint64(0) : qHashBits(&value, sizeof value));
    }
    size_t value() const { return m_seed; }

private:
    size_t m_seed;
};

} // namespace

QString decimalNumberText(double value, int maximumFractionDigits)
{
    const QLocale locale;
    // A negative digit count is taken as 0. The text then has no decimal point, so the trimming
    // below is skipped and 100 keeps its zeros.
    QString text = locale.toString(value, 'f', qMax(0, maximumFractionDigits));
    const QString decimal = locale.decimalPoint();
    const qsizetype point = text.lastIndexOf(decimal);
    if (point >= 0) {
        qsizetype end = text.size();
        // Stops right after the decimal point: "12.50" becomes "12.5", while "10.00" is left as
        // "10." for the next step to cut to "10".
        while (end > point + decimal.size() && text.at(end - 1) == locale.zeroDigit().at(0)) {
            --end;
        }
        if (end == point + decimal.size()) {
            end = point;
        }
        text.truncate(end);
    }
    // Rounding can leave a negative zero ("-0"), which reads as zero.
    if (text == locale.negativeSign() + locale.zeroDigit()) {
        text = locale.zeroDigit();
    }
    return text;
}

// A present zero still counts as a value and shows as "0 g". With 10 grams and 2500 mm the result
// is "10 g / 2.5 m".
std::optional<QString> SlicerResultItem::filamentSummaryText() const
{
    QStringList parts;
    if (filamentUsedGrams) {
        parts << decimalNumberText(*filamentUsedGrams) + QStringLiteral(" g");
    }
    if (filamentUsedMm) {
        parts << decimalNumberText(*filamentUsedMm / 1000.0) + QStringLiteral(" m");
    }
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    return parts.join(QStringLiteral(" / "));
}

// An undefined number such as 3 gives none, not unknown, so a caller can tell bad input from a
// stored 0. The local reader maps its rows with a switch of its own, so a new status has to be
// added there as well.
std::optional<ModelItem::PrintedStatus> ModelItem::printedStatusFromRaw(qint64 raw)
{
    switch (raw) {
    case 0:
        return PrintedStatus::unknown;
    case 1:
        return PrintedStatus::toPrint;
    case 2:
        return PrintedStatus::printed;
    default:
        return std::nullopt;
    }
}

QDateTime ModelItem::distantPast()
{
    // The far-past sentinel: 1 January of year 1, UTC.
    static const QDateTime value(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return value;
}

// The original stays as it is. Qt's texts and lists are shared between both copies until one is
// written to, so a large thumbnail text is not duplicated here.
ModelItem ModelItem::withPrintedStatus(PrintedStatus status) const
{
    ModelItem copy = *this;
    copy.printedStatus = status;
    return copy;
}

ModelItem ModelItem::withFileURL(const QUrl& url) const
{
    ModelItem copy = *this;
    copy.fileURL = url;
    return copy;
}

QList<ModelImageItem> ModelItem::displayImages() const
{
    QList<ModelImageItem> images;
    images.reserve(extraImages.size() + 1);
    if (thumbnailImageBase64 && !thumbnailImageBase64->isEmpty()) {
        images.push_back(ModelImageItem{id + QStringLiteral(":thumbnail"), id, *thumbnailImageBase64,
                                        QStringLiteral("Thumbnail"), true});
    }
    images.append(extraImages);
    return images;
}

// Can be true while displayImages() gives no thumbnail, namely while it is still unread. It turns
// false after withThumbnailRead if that read finds nothing.
bool ModelItem::hasThumbnail() const
{
    return (thumbnailImageBase64 && !thumbnailImageBase64->isEmpty()) || unreadThumbnail.has_value();
}

QString normalizedProjectType(const std::optional<QString>& value)
{
    if (!value) {
        return {};
    }
    const QString text = value->trimmed().toUpper();
    if (text == QLatin1String("FDM")) {
        return QStringLiteral("FDM");
    }
    if (text == QLatin1String("RESIN")) {
        return QStringLiteral("Resin");
    }
    if (text == QLatin1String("CNC")) {
        return QStringLiteral("CNC");
    }
    return {};
}

// Anything unrecognised, such as "X", gives "Z"; the result is never empty.
QString normalizedPreviewUpAxis(const std::optional<QString>& value)
{
    if (!value) {
        return QStringLiteral("Z");
    }
    const QString text = value->trimmed().toUpper();
    if (text == QLatin1String("Y") || text == QLatin1String("YUP") || text == QLatin1String("Y-UP")
        || text == QLatin1String("Y_UP")) {
        return QStringLiteral("Y");
    }
    return QStringLiteral("Z");
}

QStringList splitTagText(QStringView text)
{
    QStringList tags;
    // The pieces are views into the caller's text, hence the copy made for each tag kept. Skipping
    // empty parts does not catch blank ones, so "a, ,b" needs the check after trimming to give "a"
    // and "b". Repeated tags are kept.
    for (const QStringView piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringView tag = piece.trimmed();
        if (!tag.isEmpty()) {
            tags.push_back(tag.toString());
        }
    }
    return tags;
}

QString normalizedTagText(QStringView text)
{
    return splitTagText(text).join(QStringLiteral(", "));
}

size_t qHash(ModelItem::PrintedStatus status, size_t seed) noexcept
{
    // The leading :: is needed: inside this namespace the plain name finds the overloads declared
    // here, which hide Qt's overload for int.
    return ::qHash(static_cast<int>(status), seed);
}

size_t qHash(LibraryFolder::Kind kind, size_t seed) noexcept
{
    return ::qHash(static_cast<int>(kind), seed);
}

size_t qHash(const ModelImageItem& item, size_t seed) noexcept
{
    return Hasher(seed).add(item.id).add(item.modelId).add(item.imageBase64).add(item.caption).add(item.isThumbnail).value();
}

size_t qHash(const UnreadThumbnail& thumbnail, size_t seed) noexcept
{
    return Hasher(seed).add(thumbnail.databasePath).add(thumbnail.storedId).add(thumbnail.byteCount).add(thumbnail.hash).add(thumbnail.cacheFilePath).value();
}

size_t qHash(const SlicerResultItem& item, size_t seed) noexcept
{
    return Hasher(seed)
        .add(item.slicerName)
        .add(item.estimatedPrintTimeSeconds)
        .add(item.filamentUsedMm)
        .add(item.filamentUsedGrams)
        .add(item.filamentVolumeCm3)
        .add(item.filamentCost)
        .add(item.filamentChangeCount)
        .add(item.filamentCount)
        .add(item.layerCount)
        .add(item.maxZHeightMm)
        .add(item.capturedAt)
        .value();
}

// Every compared field takes part, so a model hashes differently after a status change or once its
// thumbnail is read. A field added to the struct belongs here too; leaving it out keeps equal
// models hashing alike but lets models that differ only there collide. Thumbnail and gallery texts
// already read are hashed in full on each call.
size_t qHash(const ModelItem& m, size_t seed) noexcept
{
    Hasher h(seed);
    h.add(m.id).add(m.title).add(m.author).add(m.authorUrl).add(m.folder).add(m.fileName).add(m.relativePath);
    h.add(m.fileURL).add(m.source).add(m.sourceUrl).add(m.fileType).add(m.fileSizeBytes).add(m.fileSize);
    h.add(m.thumbnailImageBase64).add(m.storedThumbnailImageBase64).add(m.unreadThumbnail).addList(m.extraImages);
    h.add(m.summary).add(m.description).add(m.richDescription).addList(m.tags).add(m.projectType);
    h.add(m.printSettings).add(m.packageInfo).add(m.isPackage).add(m.indexedAt).add(m.contentHash);
    h.add(m.archiveReviewStatus).add(m.storageKind).add(m.archiveRelativePath).add(m.archiveEntryPath);
    h.add(m.previewUpAxis).add(m.printedStatus).add(m.slicerResult);
    return h.value();
}

size_t qHash(const LibraryFolder& f, size_t seed) noexcept
{
    return Hasher(seed).add(f.id).add(f.name).add(f.path).add(f.count).add(f.kind).add(f.depth).value();
}

} // namespace brimwell
