/*
 * Decodes one related file from the helper's JSON, classifies it by its kind and hashes it for use
 * in Qt's hash containers. Equality and hash cover the same fields, so a new field that takes part
 * in the comparison should be added to the hash as well.
 */
#include "RelatedFileItem.h"

#include <QHashFunctions>

namespace brimwell {

bool RelatedFileItem::isImage() const
{
    // "Image" and "IMAGE" both count here, although two items that differ in that spelling are
    // unequal and feed different text to the hash.
    return kind.compare(QLatin1String("image"), Qt::CaseInsensitive) == 0;
}

bool RelatedFileItem::isDocument() const
{
    return kind.compare(QLatin1String("document"), Qt::CaseInsensitive) == 0;
}

// The size and the archive entry path are read as optional and stay without a value when absent.
// isArchiveEntry is read on its own, not derived from the entry path.
RelatedFileItem RelatedFileItem::decode(const JsonObjectReader& reader)
{
    RelatedFileItem item;
    item.id = reader.requiredString(QStringLiteral("id"));
    item.modelId = reader.requiredString(QStringLiteral("modelId"));
    item.displayName = reader.requiredString(QStringLiteral("displayName"));
    item.relativePath = reader.requiredString(QStringLiteral("relativePath"));
    item.fileType = reader.requiredString(QStringLiteral("fileType"));
    item.kind = reader.requiredString(QStringLiteral("kind"));
    item.fileSizeBytes = reader.optionalInt(QStringLiteral("fileSizeBytes"));
    item.containerPath = reader.requiredString(QStringLiteral("containerPath"));
    item.archiveEntryPath = reader.optionalString(QStringLiteral("archiveEntryPath"));
    item.isArchiveEntry = reader.requiredBool(QStringLiteral("isArchiveEntry"));
    return item;
}

size_t qHash(const RelatedFileItem& item, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, item.id);
    seed = combine(seed, item.modelId);
    seed = combine(seed, item.displayName);
    seed = combine(seed, item.relativePath);
    seed = combine(seed, item.fileType);
    seed = combine(seed, item.kind);
    // Presence is mixed in besides the value, so an unknown size (false, 0) is told apart from a
    // known size of zero (true, 0).
    seed = combine(seed, item.fileSizeBytes.has_value());
    seed = combine(seed, item.fileSizeBytes.value_or(0));
    seed = combine(seed, item.containerPath);
    seed = combine(seed, item.archiveEntryPath.has_value());
    seed = combine(seed, item.archiveEntryPath.value_or(QString()));
    seed = combine(seed, item.isArchiveEntry);
    return seed;
}

} // namespace brimwell
